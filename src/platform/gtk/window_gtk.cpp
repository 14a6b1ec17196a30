// Windows: making one around its web view, its geometry and state, and the
// events services hear about it.

#include "platform/gtk/shell_gtk.h"

#include "platform/gtk/navigation_guard_loader.h"
#include "platform/pixels.h"

#include <gdk/gdkwayland.h>

#include <algorithm>
#include <utility>

namespace valdora::platform {

namespace {

void schedule_geometry(Window::Impl&);

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data)
{
    auto& impl = *static_cast<Window::Impl*>(data);
    impl.state = event->new_window_state;
    // A window manager may send a window's new size before its new state:
    // the size then reached services while the window still counted as
    // maximised (or full screen), and they had nothing to keep. When such a
    // state changes, the size is told again, with the state it goes with.
    constexpr auto modes = GdkWindowState(GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_ICONIFIED);
    if (event->changed_mask & modes && impl.settled) {
        impl.told_size = { 0, 0 };
        schedule_geometry(impl);
    }
    return FALSE;
}

void on_realize(GtkWidget* widget, gpointer data)
{
    auto& window = *static_cast<Window::Impl*>(data);
    int functions = GDK_FUNC_MOVE | GDK_FUNC_CLOSE;
    if (window.minimisable)
        functions |= GDK_FUNC_MINIMIZE;
    if (window.maximisable)
        functions |= GDK_FUNC_MAXIMIZE;
    if (window.resizable)
        functions |= GDK_FUNC_RESIZE;
    gdk_window_set_functions(gtk_widget_get_window(widget), GdkWMFunction(functions));
}

void on_destroy(GtkWidget*, gpointer data)
{
    auto* window = static_cast<Window::Impl*>(data);
    if (window->geometry_idle)
        g_source_remove(std::exchange(window->geometry_idle, 0));
    window->app->impl().window_destroyed(window);
}

Window* public_window(Window::Impl& impl)
{
    for (auto& window : impl.app->impl().windows) {
        if (&window->impl() == &impl)
            return window.get();
    }
    return nullptr;
}

// Services hear of geometry changes from an idle callback rather than from
// the configure event itself: the window manager reports a maximise or full
// screen as a configure followed by a state change, and by the time the loop
// is idle both have arrived, so the window's state agrees with its geometry.
//
// Under X11 the position is asked of the server, while the size and the
// state come from the events handled so far, and a window manager that
// maximises a window sends several (the frame's new extents, the new
// geometry, the new state), which can be handled across more than one idle
// moment. So after reading the position, a round trip to the server: any
// event it made before answering is then waiting, and while one is, the
// report waits for it to be handled (up to a bound, so that a stream of
// other events cannot hold it back for ever).
gboolean on_geometry_idle(gpointer data)
{
    auto& impl = *static_cast<Window::Impl*>(data);
    Window* window = public_window(impl);
    if (!window || !impl.window || !gtk_widget_get_mapped(GTK_WIDGET(impl.window))) {
        impl.geometry_idle = 0;
        impl.geometry_waits = 0;
        return G_SOURCE_REMOVE;
    }
    Position position = window->outer_position();
    if (impl.app->window_positions_known() && impl.geometry_waits < 50) {
        gdk_display_sync(gtk_widget_get_display(GTK_WIDGET(impl.window)));
        if (gdk_events_pending()) {
            ++impl.geometry_waits;
            return G_SOURCE_CONTINUE;
        }
    }
    impl.geometry_idle = 0;
    impl.geometry_waits = 0;
    Size size = window->inner_size();
    int scale = window->scale_factor();
    WindowEvent event { WindowEvent::Kind::Settled, physical(size, scale), physical(position, scale) };
    auto& app = impl.app->impl();
    if (!impl.settled) {
        impl.settled = true;
        app.tell_services(*window, event);
    } else {
        if (size.width != impl.told_size.width || size.height != impl.told_size.height) {
            event.kind = WindowEvent::Kind::Resized;
            app.tell_services(*window, event);
        }
        if ((position.x != impl.told_position.x || position.y != impl.told_position.y) && impl.app->window_positions_known()) {
            event.kind = WindowEvent::Kind::Moved;
            app.tell_services(*window, event);
        }
    }
    impl.told_size = size;
    impl.told_position = position;
    return G_SOURCE_REMOVE;
}

void schedule_geometry(Window::Impl& impl)
{
    if (!impl.geometry_idle)
        // After the pending toolkit events, before the toolkit's own resizing
        // and redrawing: a busy page does not hold it back.
        impl.geometry_idle = g_idle_add_full(G_PRIORITY_HIGH_IDLE, on_geometry_idle, &impl, nullptr);
}

gboolean on_configure(GtkWidget*, GdkEvent*, gpointer data)
{
    schedule_geometry(*static_cast<Window::Impl*>(data));
    return FALSE;
}

gboolean on_map_event(GtkWidget*, GdkEvent*, gpointer data)
{
    schedule_geometry(*static_cast<Window::Impl*>(data));
    return FALSE;
}

// A site's page has its first control focused once it has first loaded, as
// if the player had tabbed into it, unless it has put the focus somewhere
// itself: a screen reader then reads that control when the window opens,
// where it would find nothing focused in the page and say only the window.
constexpr char const* focus_first_control = R"(
if (!document.activeElement || document.activeElement === document.body) {
  const first = [...document.querySelectorAll('a[href], button, input, select, textarea, [tabindex]')]
    .find((e) => e.tabIndex >= 0 && !e.disabled && e.getClientRects().length > 0);
  if (first) first.focus();
})";

void on_first_load(WebKitWebView* view, WebKitLoadEvent event, gpointer)
{
    if (event != WEBKIT_LOAD_FINISHED)
        return;
    g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(on_first_load), nullptr);
    webkit_web_view_evaluate_javascript(view, focus_first_control, -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data)
{
    auto& impl = *static_cast<Window::Impl*>(data);
    if (Window* window = public_window(impl))
        impl.app->impl().tell_services(*window, { WindowEvent::Kind::CloseRequested });
    return FALSE; // and close
}

}

// ---------------------------------------------------------------------------
// Window

Window::Window(std::unique_ptr<Impl> impl)
    : m_impl(std::move(impl))
{
}

Window::~Window() = default;

std::string const& Window::label() const { return m_impl->label; }

void Window::focus(std::string const& activation_token)
{
    if (!m_impl->window)
        return;
    // GTK hands the token to the display server: an xdg-activation request
    // on Wayland; on X11 the startup id, which also ends the starting
    // program's startup notification.
    if (!activation_token.empty() && g_utf8_validate(activation_token.c_str(), -1, nullptr))
        gtk_window_set_startup_id(m_impl->window, activation_token.c_str());
    gtk_window_present(m_impl->window);
}

void Window::show()
{
    if (!m_impl->window)
        return;
    gtk_widget_show_all(GTK_WIDGET(m_impl->window));
    if (m_impl->web_view && !gtk_window_get_focus(m_impl->window))
        gtk_widget_grab_focus(GTK_WIDGET(m_impl->web_view));
}

void Window::unminimise()
{
    if (m_impl->window)
        gtk_window_deiconify(m_impl->window);
}

void Window::minimise()
{
    if (m_impl->window)
        gtk_window_iconify(m_impl->window);
}

void Window::maximise()
{
    if (m_impl->window)
        gtk_window_maximize(m_impl->window);
}

Result<void> Window::set_fullscreen(bool fullscreen)
{
    if (!m_impl->window)
        return Error { "window not found" };
    if (fullscreen)
        gtk_window_fullscreen(m_impl->window);
    else
        gtk_window_unfullscreen(m_impl->window);
    return {};
}

bool Window::is_fullscreen() const { return m_impl->state & GDK_WINDOW_STATE_FULLSCREEN; }
bool Window::is_maximised() const { return m_impl->state & GDK_WINDOW_STATE_MAXIMIZED; }
bool Window::is_minimised() const { return m_impl->state & GDK_WINDOW_STATE_ICONIFIED; }
bool Window::is_visible() const { return m_impl->window && gtk_widget_get_visible(GTK_WIDGET(m_impl->window)); }

Size Window::inner_size() const
{
    Size size { 0, 0 };
    if (m_impl->window)
        gtk_window_get_size(m_impl->window, &size.width, &size.height);
    return size;
}

Position Window::outer_position() const
{
    Position position { 0, 0 };
    if (m_impl->window)
        gtk_window_get_position(m_impl->window, &position.x, &position.y);
    return position;
}

void Window::set_inner_size(Size size)
{
    if (m_impl->window)
        gtk_window_resize(m_impl->window, size.width, size.height);
}

void Window::set_outer_position(Position position)
{
    if (m_impl->window)
        gtk_window_move(m_impl->window, position.x, position.y);
}

int Window::scale_factor() const
{
    return m_impl->window ? std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(m_impl->window))) : 1;
}

Size Window::physical_inner_size() const
{
    return physical(inner_size(), scale_factor());
}

Position Window::physical_outer_position() const
{
    return physical(outer_position(), scale_factor());
}

void Window::set_physical_inner_size(Size size)
{
    set_inner_size(logical(size, scale_factor()));
}

void Window::set_physical_outer_position(Position position)
{
    set_outer_position(logical(position, scale_factor()));
}

bool Window::is_decorated() const
{
    return m_impl->window && gtk_window_get_decorated(m_impl->window);
}

void Window::set_decorations(bool decorated)
{
    if (m_impl->window)
        gtk_window_set_decorated(m_impl->window, decorated);
}

void Window::close()
{
    if (m_impl->window)
        gtk_window_close(m_impl->window);
}

void Window::destroy()
{
    if (m_impl->window)
        gtk_widget_destroy(GTK_WIDGET(m_impl->window));
}

void Window::start_dragging()
{
    if (!m_impl->window)
        return;
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(m_impl->window));
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer)
        return;
    int x = 0;
    int y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(m_impl->window, 1, x, y, GDK_CURRENT_TIME);
}

// ---------------------------------------------------------------------------
// Making a window

Result<Window*> App::create_window(WindowSettings settings)
{
    if (window(settings.label))
        return Error { "a window with label `" + settings.label + "` already exists" };

    auto impl = std::make_unique<Window::Impl>();
    impl->app = this;
    impl->label = settings.label;
    impl->on_navigation = std::move(settings.on_navigation);
    impl->on_new_window = std::move(settings.on_new_window);
    impl->maximisable = settings.maximisable;
    impl->minimisable = settings.minimisable;
    impl->resizable = settings.resizable;

    WebKitUserContentManager* manager = gtk::new_content_manager(*m_impl, settings.initialisation_scripts);
    impl->content_manager = manager;
    auto* web_view = gtk::new_web_view(m_impl->web_context, manager, settings.browser_arguments);
    impl->web_view = web_view;

    auto* gtk_window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    impl->window = gtk_window;
    gtk_window_set_title(gtk_window, settings.title.c_str());
    gtk_window_set_decorated(gtk_window, settings.decorations);
    gtk_window_set_resizable(gtk_window, settings.resizable);
    gtk_window_set_deletable(gtk_window, settings.closable);
    if (settings.resizable) {
        gtk_window_set_default_size(gtk_window, settings.inner_size.width, settings.inner_size.height);
        if (settings.minimum_size) {
            GdkGeometry geometry {};
            geometry.min_width = settings.minimum_size->width;
            geometry.min_height = settings.minimum_size->height;
            gtk_window_set_geometry_hints(gtk_window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
        }
    } else {
        // A window that cannot be resized takes its content's requested size.
        gtk_widget_set_size_request(GTK_WIDGET(web_view), settings.inner_size.width, settings.inner_size.height);
    }
    // Where the compositor places windows itself, it is left to.
    if (settings.centred && window_positions_known())
        gtk_window_set_position(gtk_window, GTK_WIN_POS_CENTER);
    if (settings.background) {
        auto const& c = *settings.background;
        GdkRGBA rgba { c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha / 255.0 };
        webkit_web_view_set_background_color(web_view, &rgba);
        GtkCssProvider* css = gtk_css_provider_new();
        char* rule = g_strdup_printf("window { background-color: rgba(%d,%d,%d,%g); }", c.red, c.green, c.blue, c.alpha / 255.0);
        gtk_css_provider_load_from_data(css, rule, -1, nullptr);
        g_free(rule);
        gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(gtk_window)), GTK_STYLE_PROVIDER(css), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        g_object_unref(css);
    }
    gtk_container_add(GTK_CONTAINER(gtk_window), GTK_WIDGET(web_view));

    Window::Impl* raw = impl.get();
    gtk::connect_navigation(web_view, *raw);
    gtk::connect_bridge(web_view, *raw);
    g_signal_connect(gtk_window, "window-state-event", G_CALLBACK(on_window_state), raw);
    g_signal_connect(gtk_window, "configure-event", G_CALLBACK(on_configure), raw);
    g_signal_connect(gtk_window, "map-event", G_CALLBACK(on_map_event), raw);
    g_signal_connect(gtk_window, "delete-event", G_CALLBACK(on_delete), raw);
    g_signal_connect(gtk_window, "realize", G_CALLBACK(on_realize), raw);
    g_signal_connect(gtk_window, "destroy", G_CALLBACK(on_destroy), raw);
    gtk::follow_motion_setting(web_view);
    if (settings.hidden_when_unseen)
        gtk::hide_page_when_unseen(gtk_window, web_view);

    m_impl->windows.push_back(std::unique_ptr<Window>(new Window(std::move(impl))));
    Window* window = m_impl->windows.back().get();

    if (!settings.navigation_guard.empty())
        gtk::guard_navigations(m_impl->web_context, web_view, settings.navigation_guard);
    if (auto const* page = std::get_if<EmbeddedPage>(&settings.content))
        window->impl().start_address = std::string(app_origin) + "/" + page->path;
    else {
        window->impl().start_address = std::get<RemotePage>(settings.content).address;
        g_signal_connect(web_view, "load-changed", G_CALLBACK(on_first_load), nullptr);
    }
    webkit_web_view_load_uri(web_view, window->impl().start_address.c_str());

    if (settings.maximised)
        gtk_window_maximize(gtk_window);
    // Services may put the window where it was last time before it is shown.
    for (auto& service : m_impl->services)
        service->window_created(*this, *window);
    if (settings.visible) {
        gtk_widget_show_all(GTK_WIDGET(gtk_window));
        // The page has the keyboard from the start, so a screen reader reads
        // it as it opens instead of the bare window.
        gtk_widget_grab_focus(GTK_WIDGET(web_view));
        gtk_window_present(gtk_window);
    } else {
        gtk_widget_realize(GTK_WIDGET(gtk_window));
    }
    return window;
}

bool App::window_positions_known() const
{
    GdkDisplay* display = gdk_display_get_default();
    return display && !GDK_IS_WAYLAND_DISPLAY(display);
}

std::vector<Rectangle> App::monitors() const
{
    std::vector<Rectangle> monitors;
    GdkDisplay* display = gdk_display_get_default();
    int count = display ? gdk_display_get_n_monitors(display) : 0;
    for (int i = 0; i < count; ++i) {
        GdkMonitor* monitor = gdk_display_get_monitor(display, i);
        GdkRectangle area;
        gdk_monitor_get_geometry(monitor, &area);
        monitors.push_back(physical(Rectangle { area.x, area.y, area.width, area.height }, gdk_monitor_get_scale_factor(monitor)));
    }
    return monitors;
}

}
