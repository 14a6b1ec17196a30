// The program side of the navigation guard (platform/navigation_guard.h):
// loads the web extension into every web process and tells it which pages
// to guard, and reads a stopped navigation back from the failed load.
#pragma once

#include <webkit2/webkit2.h>

#include <optional>
#include <string>
#include <string_view>

namespace valdora::platform::gtk {

// Before the context's first web process starts. Without the extension
// beside the program, nothing is stopped early and the response check alone
// keeps refused pages out.
void install_navigation_guard(WebKitWebContext*);

// Before the web view's first load: its top-frame requests are judged by the
// rule named by `guard` from now on, in whichever web process serves it.
void guard_navigations(WebKitWebContext*, WebKitWebView*, std::string const& guard);

// The address of a top-frame navigation the guard stopped, when a failed
// load's address is one.
std::optional<std::string> stopped_navigation(std::string_view failed_address);

}
