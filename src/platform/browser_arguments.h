// The web view's extra browser arguments, a command-line style text written
// for another engine, and what each of its switches became on this platform:
//
//   --disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection
//       nothing: this web view has no mini menus for web or PDF content and no
//       SmartScreen check to turn off.
//   --autoplay-policy=no-user-gesture-required
//       `autoplay_without_gesture`: the web view's autoplay policy "allow".
//   --force_high_performance_gpu
//       `high_performance_gpu`: on a machine with two GPUs (two DRM render
//       nodes, as hybrid graphics have) the web processes are started with
//       Mesa's render offload to the discrete GPU (DRI_PRIME=1), unless the
//       user set DRI_PRIME already. Pages are drawn by the GPU whenever the
//       screen is composited, whatever the arguments say.
#pragma once

#include <string_view>

namespace valdora::platform {

struct BrowserArguments {
    bool autoplay_without_gesture { false };
    bool high_performance_gpu { false };
};

BrowserArguments parse_browser_arguments(std::string_view text);

}
