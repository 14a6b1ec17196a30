// The web view's extra browser arguments, a command-line style text, and the
// part of it this platform's web view has an equivalent for.
#pragma once

#include <string_view>

namespace valdora::platform {

struct BrowserArguments {
    // "--autoplay-policy=no-user-gesture-required": media may play without a
    // user gesture. The other arguments (feature switches and GPU choice of
    // another engine) have no equivalent here and are left unused.
    bool autoplay_without_gesture { false };
};

BrowserArguments parse_browser_arguments(std::string_view text);

}
