// The navigation guard: a window's top-frame navigations that its rule
// refuses are stopped in the web process before their request is sent (a
// one-time link is not spent, a local service is not called), and come to the
// window's on_navigation hook instead, which hands them on. The check when a
// response arrives stays behind it, for what the guard does not see.
//
// The web process side is a WebKit web extension (gtk/web_process/); it asks
// navigation_guard_keeps() about every request it takes for the top frame's
// document, and the program that composes the extension (src/app/) defines
// that function with the rule it mirrors.
#pragma once

#include <optional>
#include <string_view>

namespace valdora::platform {

// Whether the top frame of a window made with WindowSettings::navigation_guard
// `guard` may request `address`: true lets the request go; false stops it,
// and the window's on_navigation hears of the address. Runs in the web
// process; defined by the program that builds the web extension.
bool navigation_guard_keeps(std::string_view guard, std::string_view address);

// Whether a request a page is about to send is its top frame's document
// request (a navigation of the top frame, or a redirect of one), and not a
// frame's, a picture's or a script's. `destination` is the request's
// Sec-Fetch-Dest header, which the engine sets on requests to trustworthy
// addresses only; `redirected_from` is the address whose response redirected
// to this request; `top_frame_address` is the top frame's address as the
// engine reports it at that moment: it changes to the address of a top-frame
// load before that load sends its request, and to a redirect's target only
// after the redirected request has been judged.
bool is_top_frame_document_request(std::string_view address, std::optional<std::string_view> destination,
    std::optional<std::string_view> redirected_from, std::string_view top_frame_address);

}
