// The bridge on the web view's web messages, without the web view: what the
// page side runs, and how one message from a page becomes a call or a refusal.
//
// The page-facing script posts each call as a string with
// chrome.webview.postMessage; the native side takes the sending document's
// address from the web view (the message's source), never from the page,
// and checks it against the top frame's current address before the access
// table sees it. Replies go back as a string message to the top document.
#pragma once

#include "bridge/access_control.h"
#include "common/result.h"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <variant>

namespace valdora::platform::win {

// The page-facing script's way to native code (platform/bridge_script.h):
// chrome.webview's messages, taken at document start.
extern char const page_transport[];

// For a window without a frame: an element with the drag-region attribute
// (not its children) moves the window, as the web view's non-client regions.
extern char const drag_region_script[];

// A call that passed the access check.
struct RoutedCall {
    nlohmann::json id;
    std::string command;
    nlohmann::json arguments;
    std::string page_address;
};

// A call refused before any command ran; the reply carries `error`.
struct RefusedCall {
    nlohmann::json id; // null when the message could not be read that far
    std::string error;
};

// The origin the access table knows a page by: the program's own origin for
// an address of its scheme, otherwise the address's origin; empty for an
// address that does not parse.
std::string origin_of(std::string_view address);

// `call` is the text the page posted; `source` the address the web view
// reports for the document that posted it, `top_address` the web view's
// current top-frame address. Refused unless both have the same origin and
// the table allows the command to `window_label` for that page.
std::variant<RoutedCall, RefusedCall> route_message(std::string_view call, std::string_view source, std::string_view top_address,
    std::string_view window_label, access::AccessTable const& access);

// The reply to a call, as the page-facing script reads it.
std::string reply_text(nlohmann::json const& id, Result<nlohmann::json> const& result);

// An event for the pages that subscribed to it, as a script to run in the page.
std::string emit_script(std::string_view event, nlohmann::json const& payload);

// The web view runs document-creation scripts in every frame; the shell's
// contract is the top frame's documents only.
std::string top_frame_only(std::string_view script);

}
