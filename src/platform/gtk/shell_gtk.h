// What the files of the GTK shell share: the private state behind shell.h's
// App and Window, and the one entry each file offers the others. Each file
// has one job:
//   app_gtk.cpp         the builder, the application, its event loop
//   window_gtk.cpp      windows: creation, geometry, state and their events
//   web_view_gtk.cpp    the web view and its settings, scripts run in pages
//   bridge_gtk.cpp      the bridge transport: messages from pages, replies,
//                       events into pages, the embedded pages' scheme
//   navigation_gtk.cpp  the top-frame navigation and new-window policy
//   occlusion_gtk.cpp   a window nobody can see draws nothing
//   motion_setting_gtk.cpp  the desktop's less-motion setting reaches pages at once
// Only these files include it.
#pragma once

#include "platform/app_core.h"
#include "platform/shell.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace valdora::platform {

struct Window::Impl {
    App* app { nullptr };
    std::string label;
    GtkWindow* window { nullptr };
    WebKitWebView* web_view { nullptr };
    WebKitUserContentManager* content_manager { nullptr };
    std::function<bool(std::string const&)> on_navigation;
    std::function<void(std::string const&)> on_new_window;
    // The address the window was made with: loaded again when its web process ends.
    std::string start_address;
    std::vector<gint64> web_process_ends; // monotonic times, the recent ones only
    bool showing_stop_message { false };
    std::set<std::string> subscriptions; // events the current page listens to
    GdkWindowState state { GdkWindowState(0) };
    bool maximisable { true };
    bool minimisable { true };
    bool resizable { true };
    // Geometry last told to services (logical pixels); see on_geometry_idle.
    bool settled { false };
    Size told_size { 0, 0 };
    Position told_position { 0, 0 };
    guint geometry_idle { 0 };
    int geometry_waits { 0 }; // times the report waited for the server's events
};

struct App::Impl : AppCore {
    WebKitWebContext* web_context { nullptr };

    Window* find(WebKitUserContentManager* manager)
    {
        for (auto& window : windows) {
            if (window->impl().content_manager == manager)
                return window.get();
        }
        return nullptr;
    }

    void window_destroyed(Window::Impl* destroyed);
};

namespace gtk {

// bridge_gtk.cpp: a content manager with the bridge's relay and page scripts,
// then the window's own initialisation scripts, all at document start.
WebKitUserContentManager* new_content_manager(App::Impl& app, std::vector<std::string> const& initialisation_scripts);
// bridge_gtk.cpp: forgets the page's event subscriptions when a new document commits.
void connect_bridge(WebKitWebView* web_view, Window::Impl& window);
// bridge_gtk.cpp: answers a request for the embedded pages' scheme.
void serve_embedded_request(WebKitURISchemeRequest* request, gpointer app);

// web_view_gtk.cpp: a web view of the application's context with the
// shell's settings and the window's browser arguments applied; it takes over
// the caller's reference to `manager`.
WebKitWebView* new_web_view(WebKitWebContext* context, WebKitUserContentManager* manager, std::string const& browser_arguments);

// navigation_gtk.cpp: judges the window's top-frame navigations and new
// windows, refuses every download, and brings the start address back when
// the web process ends.
void connect_navigation(WebKitWebView* web_view, Window::Impl& window);

// occlusion_gtk.cpp: hides the page of `view` while nobody can see `window`;
// before the window is realised.
void hide_page_when_unseen(GtkWindow* window, WebKitWebView* view);
// motion_setting_gtk.cpp: a change of GTK's animations setting reaches the
// page of `view` at once.
void follow_motion_setting(WebKitWebView* view);

}

}
