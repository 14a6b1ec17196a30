// The window's navigation policy: which top-frame navigations the window's
// rule lets through, and what becomes of the new windows pages ask for.

#include "platform/gtk/shell_gtk.h"

#include "platform/gtk/navigation_guard_protocol.h"
#include "platform/navigation_guard.h"

#include <string>

namespace valdora::platform {

namespace {

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data)
{
    auto& window = *static_cast<Window::Impl*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        // A navigation action does not say which frame it is for; a response
        // does. A top-frame navigation that the navigation guard let through is
        // judged here, before anything of the new document is shown; sub-frame
        // loads are the engine's business.
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        if (!window.on_navigation || !webkit_response_policy_decision_is_main_frame_main_resource(response))
            return FALSE;
        char const* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
        if (!window.on_navigation(uri ? uri : "")) {
            count_navigation_refused_at_response(); // the navigation guard let it through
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
}

}

}
