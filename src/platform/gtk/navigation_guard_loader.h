// The program side of the navigation guard (platform/navigation_guard.h):
// loads the web extension into every web process and tells it which pages
// to guard. A navigation it stopped comes back as a failed top-frame load
// (navigation_guard_protocol.h).
#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace valdora::platform::gtk {

// Before the context's first web process starts. Without the extension
// beside the program, nothing is stopped early and the response check alone
// keeps refused pages out.
void install_navigation_guard(WebKitWebContext*);

// Before the web view's first load: its top-frame requests are judged by the
// rule named by `guard` from now on, in whichever web process serves it.
void guard_navigations(WebKitWebContext*, WebKitWebView*, std::string const& guard);

}
