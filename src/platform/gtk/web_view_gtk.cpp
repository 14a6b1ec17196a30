// The web view: its settings, the page's address, and scripts run in pages.

#include "platform/gtk/shell_gtk.h"

#include "platform/browser_arguments.h"

#include <memory>
#include <string>

namespace valdora::platform {

namespace {

// The GPUs the web processes can draw with (DRM render nodes), counted once.
int render_nodes()
{
    static int const count = [] {
        int found = 0;
        if (GDir* devices = g_dir_open("/dev/dri", 0, nullptr)) {
            while (char const* name = g_dir_read_name(devices))
                found += g_str_has_prefix(name, "renderD") ? 1 : 0;
            g_dir_close(devices);
        }
        return found;
    }();
    return count;
}

// Asks for the discrete GPU of a machine with two (hybrid graphics): Mesa's
// render offload, which the web processes started from now on inherit. A
// machine with one GPU, or a user who chose already, is left alone.
void prefer_discrete_gpu()
{
    if (!g_getenv("DRI_PRIME") && render_nodes() >= 2)
        g_setenv("DRI_PRIME", "1", FALSE);
}

}

namespace gtk {

WebKitWebView* new_web_view(WebKitWebContext* context, WebKitUserContentManager* manager, std::string const& browser_arguments)
{
    auto browser = parse_browser_arguments(browser_arguments);
    if (browser.high_performance_gpu)
        prefer_discrete_gpu();

    WebKitSettings* web_settings = webkit_settings_new();
    // Drawn by the GPU wherever the screen allows it. Without a compositor,
    // parts of the page uncovered by another window are only repainted when
    // the page is drawn in software; without a GPU, GL is drawn in software
    // anyway, and under Wayland the engine's GPU path then shows nothing.
    bool gpu = gdk_screen_is_composited(gdk_screen_get_default()) && render_nodes() > 0;
    webkit_settings_set_hardware_acceleration_policy(web_settings,
        gpu ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_enable_webgl(web_settings, TRUE);
    webkit_settings_set_enable_developer_extras(web_settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(web_settings, FALSE);

    WebKitWebsitePolicies* policies = webkit_website_policies_new_with_policies(
        "autoplay", browser.autoplay_without_gesture ? WEBKIT_AUTOPLAY_ALLOW : WEBKIT_AUTOPLAY_ALLOW_WITHOUT_SOUND, nullptr);

    auto* web_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW,
        "web-context", context,
        "user-content-manager", manager,
        "settings", web_settings,
        "website-policies", policies,
        nullptr));
    g_object_unref(policies);
    g_object_unref(web_settings);
    g_object_unref(manager); // the web view holds it
    return web_view;
}

}

std::string Window::page_address() const
{
    char const* uri = m_impl->web_view ? webkit_web_view_get_uri(m_impl->web_view) : nullptr;
    return uri ? uri : "";
}

void Window::evaluate(std::string const& body, std::function<void(Result<std::string>)> done)
{
    if (!m_impl->web_view) {
        done(Error { "window not found" });
        return;
    }
    // The result crosses as JSON text so that any value, undefined included, survives.
    // The body is compiled in the page's global scope (indirect eval): names
    // such as `window` and `location` then mean the page's own.
    std::string wrapped = "const run = (0, eval)('(async () => {' + " + nlohmann::json(body).dump() + " + '\\n})');"
        "const value = await run(); return JSON.stringify(value === undefined ? null : value);";
    webkit_web_view_call_async_javascript_function(m_impl->web_view, wrapped.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::function<void(Result<std::string>)>> callback(static_cast<std::function<void(Result<std::string>)>*>(data));
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
            if (!value) {
                std::string message = error ? error->message : "script failed";
                if (error)
                    g_error_free(error);
                (*callback)(Error { message });
                return;
            }
            char* text = jsc_value_to_string(value);
            std::string json = text ? text : "null";
            g_free(text);
            g_object_unref(value);
            (*callback)(json);
        },
        new std::function<void(Result<std::string>)>(std::move(done)));
}

}
