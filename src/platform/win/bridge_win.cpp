/*
 * Turns text posted by a page into a routed call or a refusal, and results and events back into
 * text for the page. route_message wraps the posted text with its source address, has the bridge
 * decode it and compares origins through origin_of before the access table is asked. No state is
 * kept between calls.
 */
#include "platform/win/bridge_win.h"

#include "bridge/message.h"
#include "platform/shell.h"
#include "url/url.h"

namespace valdora::platform::win {

// An expression that is not run here: its caller passes receive and gets the posting function, or
// null outside the web view. The bind keeps webview as the receiver when post is called on its
// own.
char const page_transport[] = R"JS((receive) => {
  const webview = window.chrome && window.chrome.webview;
  if (!webview) return null;
  // Taken before any script of the page runs, so a page that replaces them
  // later does not see the calls or the replies.
  const post = webview.postMessage.bind(webview);
  webview.addEventListener('message', (event) => {
    if (typeof event.data === 'string') receive(event.data);
  });
  return post;
})JS";

char const drag_region_script[] = R"JS((() => {
  const rules = '[data-valdora-drag-region]{app-region:drag}[data-valdora-drag-region] *{app-region:no-drag}';
  const add = () => {
    const style = document.createElement('style');
    style.textContent = rules;
    (document.head || document.documentElement).appendChild(style);
  };
  if (document.documentElement) add(); else document.addEventListener('DOMContentLoaded', add, { once: true });
})();)JS";

std::string origin_of(std::string_view address)
{
    auto parsed = url::parse(address);
    if (!parsed)
        return {};
    // Comes before origin(), since the URL standard gives a scheme it does not know an opaque
    // origin, written "null", which route_message refuses.
    if (parsed->scheme() == app_scheme)
        return std::string(app_origin);
    return parsed->origin();
}

std::variant<RoutedCall, RefusedCall> route_message(std::string_view call, std::string_view source, std::string_view top_address,
    std::string_view window_label, access::AccessTable const& access)
{
    // The envelope is made here from what the web view reports, so the
    // bridge's one reader (and its limits) applies to it as on every platform.
    std::string envelope = nlohmann::json { { "href", source }, { "call", call } }.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    auto decoded = bridge::decode_message(envelope);
    if (!decoded.message)
        return RefusedCall { std::move(decoded.id), decoded.message.error() };
    auto& message = *decoded.message;
    // Unrelated documents with opaque origins all read "null" and would compare equal, so that
    // text is refused like an empty one. The table is asked last.
    std::string const page_origin = origin_of(message.href);
    access::Caller const caller {
        window_label,
        page_origin == app_origin ? access::PageKind::Local : access::PageKind::Remote,
        message.href,
    };
    // A message of a page that is being replaced, or of a frame, has another
    // origin than the top frame's current one.
    if (page_origin.empty() || page_origin == "null" || page_origin != origin_of(top_address) || !access.allows(message.command, caller))
        return RefusedCall { std::move(decoded.id), "Command " + message.command + " not allowed by ACL" };
    return RoutedCall { std::move(decoded.id), std::move(message.command), std::move(message.arguments), std::move(message.href) };
}

std::string reply_text(nlohmann::json const& id, Result<nlohmann::json> const& result)
{
    nlohmann::json message { { "id", id }, { "ok", result.ok() } };
    if (result.ok())
        message["value"] = result.value();
    else
        message["error"] = result.error();
    return message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string emit_script(std::string_view event, nlohmann::json const& payload)
{
    // ASCII-only JSON is also a JavaScript literal, so quotes and line separators in the data stay
    // inside it.
    return "window.__VALDORA_EMIT__ && window.__VALDORA_EMIT__(" + nlohmann::json(std::string(event)).dump(-1, ' ', true) + ", "
        + payload.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace) + ");";
}

std::string top_frame_only(std::string_view script)
{
    // The line break before the brace keeps a script ending in a line comment from swallowing it.
    return "if (window === window.top) {\n" + std::string(script) + "\n}";
}

}
