// The web view environment's options, as the SDK's interfaces ask for them:
// the browser-arguments text and the program's own scheme. The SDK's own
// implementation of these needs WRL, which mingw-w64 does not have.
#pragma once

#include "platform/win/com_win.h"

#include <windows.h>

#include "WebView2.h"

#include <string>

namespace valdora::platform::win {

// Options with `browser_arguments` and one custom scheme: the program's
// (app_scheme), treated as secure, with an authority ("valdora://localhost"),
// requested by no other origin. One reference, which the pointer holds.
ComPtr<ICoreWebView2EnvironmentOptions> environment_options(std::wstring browser_arguments);

}
