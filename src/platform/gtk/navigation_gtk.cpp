// The window's navigation policy: which top-frame navigations the window's
// rule lets through, what becomes of the new windows pages ask for, that no
// page ever saves a file, and what follows the end of a window's web process.

#include "platform/gtk/shell_gtk.h"

#include "platform/gtk/navigation_guard_protocol.h"
#include "platform/navigation_guard.h"
#include "platform/support_log.h"

#include <algorithm>
#include <string>
#include <utility>

namespace valdora::platform {

namespace {

// A response the engine would save rather than show: marked as an
// attachment, or of a type it cannot show.
bool is_download(WebKitResponsePolicyDecision* response)
{
    if (!webkit_response_policy_decision_is_mime_type_supported(response))
        return true;
    WebKitURIResponse* answer = webkit_response_policy_decision_get_response(response);
    SoupMessageHeaders* headers = answer ? webkit_uri_response_get_http_headers(answer) : nullptr;
    char* disposition = nullptr;
    bool attachment = headers && soup_message_headers_get_content_disposition(headers, &disposition, nullptr)
        && g_ascii_strcasecmp(disposition, "attachment") == 0;
    g_free(disposition);
    return attachment;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data)
{
    auto& window = *static_cast<Window::Impl*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        // No page, and no frame in it, saves anything into the player's
        // folders: what the engine would download is not even fetched on.
        if (is_download(response)) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        // A navigation action does not say which frame it is for; a response
        // does. A top-frame navigation that the navigation guard let through is
        // judged here, before anything of the new document is shown; sub-frame
        // loads are the engine's business.
        if (!window.on_navigation || !webkit_response_policy_decision_is_main_frame_main_resource(response))
            return FALSE;
        char const* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
        // The message shown after repeated ends of the web process is the shell's own.
        bool const own_message = std::exchange(window.showing_stop_message, false);
        if (own_message && g_strcmp0(uri, "about:blank") == 0)
            return FALSE;
        if (!window.on_navigation(uri ? uri : "")) {
            // The navigation guard let it through: its extension is missing,
            // or it judged otherwise. Worth a line for whoever reads the log.
            log_line("navigation: a top-frame navigation was refused only at its response");
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        return FALSE;
    }
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    char const* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string address = uri ? uri : "";
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        if (window.on_new_window)
            window.on_new_window(address);
        return TRUE;
    }
    return FALSE;
}

// A top-frame load that ends without a response (one the navigation guard
// stopped, an address the engine cannot show, such as mailto:, or a host that
// does not answer) is judged here; when the navigation rule refuses it, no
// error page replaces the current one.
gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, char* uri, GError* error, gpointer data)
{
    auto& window = *static_cast<Window::Impl*>(data);
    if (!window.on_navigation || !uri)
        return FALSE;
    // Stopped by the navigation guard before its request: judged, and handed on, here.
    if (auto stopped = gtk::navigation_guard::address_of_stopped(uri)) {
        window.on_navigation(*stopped);
        return TRUE;
    }
    // Stopped on purpose: by the response rule above, or by a newer load.
    if (g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)
        || g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED))
        return FALSE;
    return window.on_navigation(uri) ? FALSE : TRUE;
}

// Whatever starts a download (a response above, a link with a download
// attribute, a page's own request) ends here, before a file is chosen.
void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer)
{
    g_signal_connect(download, "decide-destination", G_CALLBACK(+[](WebKitDownload* refused, char*, gpointer) -> gboolean {
        webkit_download_cancel(refused);
        return TRUE;
    }), nullptr);
    webkit_download_cancel(download);
}

// Ends closer together than this count as repeated.
constexpr gint64 repeated_ends_window_us = 60 * G_USEC_PER_SEC;
// The end that, with those before it in the window, stops the reloading.
constexpr std::size_t ends_before_message = 3;

std::string escape_html(std::string_view text)
{
    char* escaped = g_markup_escape_text(text.data(), static_cast<gssize>(text.size()));
    std::string result = escaped;
    g_free(escaped);
    return result;
}

// Both languages of the launcher, as the page is not there to choose.
std::string stop_message(std::string const& retry_address)
{
    return R"(<!doctype html><html><head><meta charset="utf-8"><title>Valdora</title><style>
body{margin:0;height:100vh;display:flex;align-items:center;justify-content:center;background:#170d33;color:#fff;font:16px/1.5 sans-serif;text-align:center}
a{display:inline-block;margin-top:16px;padding:10px 22px;border-radius:8px;background:#7b4dff;color:#fff;text-decoration:none;font-weight:bold}
</style></head><body><main>
<p lang="pt">A página parou várias vezes seguidas.</p>
<p lang="en">The page stopped several times in a row.</p>
<a id="retry" href=")" + escape_html(retry_address) + R"("><span lang="pt">Tentar de novo</span> · <span lang="en">Try again</span></a>
</main></body></html>)";
}

// The page's web process ended (it crashed, ran out of memory, or the engine
// ended it): the window would stay blank and deaf. Its start address is
// loaded again; after repeated ends in a short time a short message with a
// retry link takes its place instead of loading it over and over.
void on_web_process_terminated(WebKitWebView* web_view, WebKitWebProcessTerminationReason, gpointer data)
{
    auto& window = *static_cast<Window::Impl*>(data);
    gint64 const now = g_get_monotonic_time();
    std::erase_if(window.web_process_ends, [now](gint64 end) { return now - end > repeated_ends_window_us; });
    window.web_process_ends.push_back(now);
    if (window.web_process_ends.size() >= ends_before_message) {
        window.web_process_ends.clear();
        window.showing_stop_message = true;
        webkit_web_view_load_html(web_view, stop_message(window.start_address).c_str(), nullptr);
        return;
    }
    webkit_web_view_load_uri(web_view, window.start_address.c_str());
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data)
{
    auto& window = *static_cast<Window::Impl*>(data);
    char const* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (window.on_new_window)
        window.on_new_window(uri ? uri : "");
    return nullptr; // no new window: window.open() gets null
}

}

namespace gtk {

void connect_navigation(WebKitWebView* web_view, Window::Impl& window)
{
    g_signal_connect(web_view, "decide-policy", G_CALLBACK(on_decide_policy), &window);
    g_signal_connect(web_view, "create", G_CALLBACK(on_create), &window);
    g_signal_connect(web_view, "load-failed", G_CALLBACK(on_load_failed), &window);
    g_signal_connect(web_view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &window);
    // Downloads belong to the context, which every window shares: refused once for all.
    WebKitWebContext* context = webkit_web_view_get_context(web_view);
    if (!g_object_get_data(G_OBJECT(context), "valdora-downloads-refused")) {
        g_object_set_data(G_OBJECT(context), "valdora-downloads-refused", GINT_TO_POINTER(1));
        g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
    }
}

}

}
