// The navigation guard's web extension, loaded into every web process of
// the program (platform/navigation_guard.h). For each page it was told to
// guard it watches the requests the page is about to send; a request for the
// top frame's document that the guard's rule refuses is sent to a stopped
// address instead (navigation_guard_protocol.h), so it never leaves the
// program. It runs in the web process's main thread, where page scripts
// cannot reach it: nothing a page does switches it off.

#include "platform/gtk/navigation_guard_protocol.h"
#include "platform/navigation_guard.h"

#include <webkit2/webkit-web-extension.h>

#include <map>
#include <string>

namespace {

using namespace valdora::platform;
namespace protocol = valdora::platform::gtk::navigation_guard;

// The guard of each page the program guards, by page id, whether the page
// exists in this process yet or not.
std::map<guint64, std::string>& guards()
{
    static std::map<guint64, std::string> pages;
    return pages;
}

constexpr char guard_key[] = "valdora-navigation-guard";

gboolean on_send_request(WebKitWebPage* page, WebKitURIRequest* request, WebKitURIResponse* redirected_response, gpointer data)
{
    auto const& guard = *static_cast<std::string const*>(data);
    char const* uri = webkit_uri_request_get_uri(request);
    if (!uri)
        return FALSE;
    SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
    char const* destination = headers ? soup_message_headers_get_one(headers, "Sec-Fetch-Dest") : nullptr;
    char const* redirected_from = redirected_response ? webkit_uri_response_get_uri(redirected_response) : nullptr;
    char const* top_frame = webkit_web_page_get_uri(page);
    bool top_frame_document = is_top_frame_document_request(uri,
        destination ? std::optional<std::string_view>(destination) : std::nullopt,
        redirected_from ? std::optional<std::string_view>(redirected_from) : std::nullopt,
        top_frame ? top_frame : "");
    if (!top_frame_document || navigation_guard_keeps(guard, uri))
        return FALSE;
    webkit_uri_request_set_uri(request, protocol::stopped_address(uri).c_str());
    // FALSE: the changed request goes on (TRUE would cancel it, and the engine
    // would show an empty document instead of keeping the page).
    return FALSE;
}

// Judges the page's requests by `guard` from now on.
void watch(WebKitWebPage* page, std::string const& guard)
{
    if (g_object_get_data(G_OBJECT(page), guard_key))
        return;
    auto* kept = new std::string(guard);
    g_object_set_data_full(G_OBJECT(page), guard_key, kept, [](gpointer data) { delete static_cast<std::string*>(data); });
    g_signal_connect(page, "send-request", G_CALLBACK(on_send_request), kept);
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer)
{
    auto found = guards().find(webkit_web_page_get_id(page));
    if (found != guards().end())
        watch(page, found->second);
}

gboolean on_message(WebKitWebExtension* extension, WebKitUserMessage* message, gpointer)
{
    if (g_strcmp0(webkit_user_message_get_name(message), protocol::guard_page_message) != 0)
        return FALSE;
    GVariant* parameters = webkit_user_message_get_parameters(message);
    if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(protocol::guard_page_type)))
        return TRUE;
    guint64 id = 0;
    char const* guard = nullptr;
    g_variant_get(parameters, "(t&s)", &id, &guard);
    guards()[id] = guard;
    if (WebKitWebPage* page = webkit_web_extension_get_page(extension, id))
        watch(page, guard);
    return TRUE;
}

}

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension, GVariant const* data)
{
    auto* pages = const_cast<GVariant*>(data);
    if (pages && g_variant_is_of_type(pages, G_VARIANT_TYPE(protocol::guarded_pages_type))) {
        GVariantIter iter;
        g_variant_iter_init(&iter, pages);
        guint64 id = 0;
        char const* guard = nullptr;
        while (g_variant_iter_loop(&iter, "{t&s}", &id, &guard))
            guards()[id] = guard;
    }
    g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
    g_signal_connect(extension, "user-message-received", G_CALLBACK(on_message), nullptr);
}
