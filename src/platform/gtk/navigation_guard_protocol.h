// What the two sides of the navigation guard (navigation_guard.h) agree on:
// the program side, which tells web processes which pages to guard, and the
// web extension in each web process (web_process/), which stops refused
// top-frame requests.
//
// A stopped request is not cancelled (the engine would then show an empty
// document in place of the page) but sent to an address of a scheme no one
// handles, which carries the refused address: the top-frame load then fails
// before anything leaves the program, the page stays, and the program reads
// the address from the failed load. A page that navigates to such an address
// itself only gets what navigating to the carried address would get.
#pragma once

#include <glib.h>

#include <optional>
#include <string>
#include <string_view>

namespace valdora::platform::gtk::navigation_guard {

// The web extension's file name, in a folder of its own (the engine loads
// every module of that folder).
inline constexpr char module_name[] = "valdora-navigation-guard.so";

// The message that tells web processes already running to guard a page:
// (page id, guard). Processes started later get every guarded page as their
// initialisation data: a{page id, guard}.
inline constexpr char guard_page_message[] = "valdora-guard-page";
inline constexpr char guard_page_type[] = "(ts)";
inline constexpr char guarded_pages_type[] = "a{ts}";

inline constexpr std::string_view stopped_prefix = "valdora-stopped:";

inline std::string stopped_address(std::string_view address)
{
    char* escaped = g_uri_escape_string(std::string(address).c_str(), nullptr, FALSE);
    std::string stopped = std::string(stopped_prefix) + escaped;
    g_free(escaped);
    return stopped;
}

// The refused address a failed top-frame load carries, if it is a stopped one.
inline std::optional<std::string> address_of_stopped(std::string_view failed_address)
{
    if (!failed_address.starts_with(stopped_prefix))
        return std::nullopt;
    char* address = g_uri_unescape_string(std::string(failed_address.substr(stopped_prefix.size())).c_str(), nullptr);
    if (!address)
        return std::string();
    std::string result = address;
    g_free(address);
    return result;
}

}
