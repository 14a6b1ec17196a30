// The desktop shell on GTK 3 and WebKitGTK 4.1.

#include "platform/shell.h"

#include "bridge/message.h"
#include "platform/browser_arguments.h"
#include "platform/gtk/bridge_scripts.h"
#include "platform/gtk/program_identity.h"
#include "url/url.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <thread>
#include <utility>

namespace valdora::platform {


// ---------------------------------------------------------------------------
// Impl types

struct Window::Impl {
    // Back pointer to the App that made the window; the signal handlers get only this Impl and
    // reach the window list and the services through it.
    App* app { nullptr };
    std::string label;
    // Null from the moment the window is destroyed, as is web_view. The Window methods test for
    // it, because a caller may still hold the Window for a short while after.
    GtkWindow* window { nullptr };
    WebKitWebView* web_view { nullptr };
    // Serves as the key by which App::Impl::find tells which window a bridge message came from. No
    // reference is kept here: the web view holds the manager.
    WebKitUserContentManager* content_manager { nullptr };
    // Answers true to let a top-frame navigation go on and false to refuse it. Left unset, the
    // engine decides.
    std::function<bool(std::string const&)> on_navigation;
    std::function<void(std::string const&)> on_new_window;
    std::set<std::string> subscriptions; // events the current page listens to
    // The full state last reported by the toolkit, not what was last asked for; is_fullscreen,
    // is_maximised and is_minimised read it.
    GdkWindowState state { GdkWindowState(0) };
    bool maximisable { true };
    bool minimisable { true };
    bool resizable { true };
    // Geometry last told to services (logical pixels); see on_geometry_idle.
    bool settled { false };
    Size told_size { 0, 0 };
    Position told_position { 0, 0 };
    // Source id of the pending geometry report, 0 when none is waiting. It keeps a burst of events
    // down to one report and lets on_destroy withdraw it.
    guint geometry_idle { 0 };
};

struct App::Impl {
    // The public object around this Impl, set by App's constructor. Toolkit callbacks receive the
    // Impl but have to hand services and handlers an App.
    App* self { nullptr };
    Context context;
    std::vector<std::unique_ptr<Service>> services;
    InvokeHandler invoke_handler;
    SetupHook setup;
    WebKitWebContext* web_context { nullptr };
    std::vector<std::unique_ptr<Window>> windows;
    std::vector<std::string> arguments;
    int exit_code { 0 };
    // Tells end_loop whether there is a loop to quit. An exit asked for earlier leaves just
    // `exiting` set, and run() then does not enter the loop.
    bool loop_running { false };
    bool exiting { false };

    // Null when no listed window uses this manager, for instance because the window was already
    // taken off the list; on_bridge_message then answers with an error.
    Window* find(WebKitUserContentManager* manager)
    {
        for (auto& window : windows) {
            if (window->impl().content_manager == manager)
                return window.get();
        }
        return nullptr;
    }

    void window_destroyed(Window::Impl* destroyed);
    void end_loop(int code);
    // Services hear of an event one after the other, in the order they were given to the Builder,
    // and on the calling thread.
    void tell_services(Window& window, WindowEvent const& event)
    {
        for (auto& service : services)
            service->window_event(*self, window, event);
    }
};

// ---------------------------------------------------------------------------
// Bridge: messages from pages

namespace {

// A request still waiting for its answer. It owns one reference to the reply and one to the script
// context, and copying it takes no further ones, so exactly one send_reply call must consume it.
struct PendingReply {
    WebKitScriptMessageReply* reply;
    JSCContext* context;
    nlohmann::json id;
};

// Sends {id, ok, value} or {id, ok, error} to the page as JSON text and then gives back both
// references. Must run on the main thread, since it makes a value in the page's script context.
void send_reply(PendingReply pending, Result<nlohmann::json> const& result)
{
    nlohmann::json message { { "id", pending.id }, { "ok", result.ok() } };
    if (result.ok())
        message["value"] = result.value();
    else
        message["error"] = result.error();
    // With the replace handler, bytes that are not valid UTF-8 become replacement characters; the
    // default handler would throw and the page would get no answer.
    std::string text = message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    JSCValue* value = jsc_value_new_string(pending.context, text.c_str());
    webkit_script_message_reply_return_value(pending.reply, value);
    g_object_unref(value);
    webkit_script_message_reply_unref(pending.reply);
    g_object_unref(pending.context);
}

// Reduces an address to what the access check compares. Every address of the app scheme counts as
// app_origin, whatever follows the scheme, and one that does not parse gives an empty string,
// which on_bridge_message refuses.
std::string origin_of(std::string_view address)
{
    auto parsed = url::parse(address);
    if (!parsed)
        return {};
    if (parsed->scheme() == app_scheme)
        return std::string(app_origin);
    return parsed->origin();
}

// Carries out the commands the shell answers itself. The caller has already passed the access
// check, so nothing is checked here but the arguments.
Result<nlohmann::json> run_shell_command(Window& window, std::string_view command, nlohmann::json const& arguments)
{
    auto& impl = window.impl();
    // Subscribing only records the event's name for this window; App::emit looks it up when it
    // sends. The names form a set, so listening twice and unlistening once leaves no subscription.
    if (command == access::event_listen || command == access::event_unlisten) {
        auto event = arguments.find("event");
        if (event == arguments.end() || !event->is_string())
            return Error { "command " + std::string(command) + " missing required key event" };
        if (command == access::event_listen)
            impl.subscriptions.insert(event->get<std::string>());
        else
            impl.subscriptions.erase(event->get<std::string>());
        return nlohmann::json(nullptr);
    }
    // Minimising, closing and dragging are requests to the toolkit and are answered with null
    // without waiting for their effect. A command that matches none of the names gets null too.
    if (command == access::window_minimize)
        window.minimise();
    else if (command == access::window_close)
        window.close();
    else if (command == access::window_start_dragging)
        window.start_dragging();
    return nlohmann::json(nullptr);
}

// Takes a page's message through decoding, the origin and access checks, and then to the shell's
// own commands or the program's handler. It returns TRUE on every path, which tells the engine
// that the reply is taken care of, now or later.
gboolean on_bridge_message(WebKitUserContentManager* manager, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data)
{
    auto& app = *static_cast<App::Impl*>(data);
    // Both references are taken at once because the answer may be sent long after this handler has
    // returned.
    PendingReply pending { webkit_script_message_reply_ref(reply), JSC_CONTEXT(g_object_ref(jsc_value_get_context(value))), nullptr };

    Window* window = app.find(manager);
    if (!window) {
        send_reply(std::move(pending), Error { "malformed bridge message" });
        return TRUE;
    }
    // A message that is not a string is decoded as empty text, so it takes the same path as any
    // other text the decoder has to judge.
    char* raw = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
    std::string text = raw ? raw : "";
    g_free(raw);
    auto decoded = bridge::decode_message(text);
    // The id is taken over before the result is looked at, so that an error answer also carries
    // whatever id the decoder came up with.
    pending.id = std::move(decoded.id);
    if (!decoded.message) {
        send_reply(std::move(pending), Error { decoded.message.error() });
        return TRUE;
    }
    std::string command = std::move(decoded.message->command);
    nlohmann::json arguments = std::move(decoded.message->arguments);

    // The relay reports its own frame's address. The web view's address is
    // the top frame's as the shell knows it: both must agree, which also
    // drops messages of a page that is being replaced.
    std::string page_address = std::move(decoded.message->href);
    // Origins are compared rather than whole addresses, so a page that changes its path or
    // fragment without a new load keeps its access.
    std::string page_origin = origin_of(page_address);
    std::string top_origin = origin_of(window->page_address());
    access::Caller caller {
        window->label(),
        page_origin == app_origin ? access::PageKind::Local : access::PageKind::Remote,
        page_address,
    };
    // The test for an empty origin is needed on its own: two addresses that both fail to parse
    // would otherwise compare equal and pass.
    if (page_origin.empty() || page_origin != top_origin || !app.context.access.allows(command, caller)) {
        send_reply(std::move(pending), Error { "Command " + command + " not allowed by ACL" });
        return TRUE;
    }

    // Names with this prefix are answered here, on the main thread, and do not reach the program's
    // invoke handler.
    if (command.starts_with("plugin:")) {
        send_reply(std::move(pending), run_shell_command(*window, command, arguments));
        return TRUE;
    }

    // Replies may come from worker threads; they are carried to the main
    // thread, where the page's script context may be touched.
    App* self = app.self;
    // Shared because the channel's function and the posted task may be copied on their way; all
    // copies then refer to the one pending reply and its single pair of references.
    auto shared = std::make_shared<PendingReply>(std::move(pending));
    ReplyChannel channel([self, shared](Result<nlohmann::json> result) {
        self->post([shared, result = std::move(result)] { send_reply(std::move(*shared), result); });
    });
    Invocation invocation { command, std::move(arguments), window->label(), std::move(channel) };
    // A handler that does not know the name leaves the invocation untouched.
    if (!app.invoke_handler || !app.invoke_handler(std::move(invocation), *self, *window))
        invocation.reply.send(Error { "Command " + command + " not found" });
    return TRUE;
}

// ---------------------------------------------------------------------------
// Application protocol: the embedded pages

void serve_embedded_request(WebKitURISchemeRequest* request, gpointer data)
{
    // Answers a request for the app scheme from the pages built into the program. A request
    // without a path is looked up as the empty path.
    auto& app = *static_cast<App::Impl*>(data);
    char const* path = webkit_uri_scheme_request_get_path(request);
    ServedPage page = app.context.serve_embedded(path ? path : "");
    // Copies the page's bytes: the engine reads the stream after this function has returned, when
    // `page` is gone.
    GBytes* bytes = g_bytes_new(page.bytes.data(), page.bytes.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(page.bytes.size()));
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    webkit_uri_scheme_response_set_content_type(response, page.media_type.c_str());
    // The response takes these headers over when they are set, which is why they are missing from
    // the releases at the end.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", page.media_type.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

// ---------------------------------------------------------------------------
// Window signals

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data)
{
    // TRUE means the decision was made here; FALSE leaves it to the engine, which by default goes
    // on. A top-frame load passes through twice, first as a navigation action and later as a
    // response, and the rule is asked at the response.
    auto& window = *static_cast<Window::Impl*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        // A navigation action does not say which frame it is for; a response
        // does. The top frame's navigations are judged here, before anything
        // of the new document is shown; sub-frame loads are the engine's business.
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        if (!window.on_navigation || !webkit_response_policy_decision_is_main_frame_main_resource(response))
            return FALSE;
        char const* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
        if (!window.on_navigation(uri ? uri : "")) {
            // The refused load then ends in on_load_failed with the policy-change error, which is
            // let through there so that the rule is not asked a second time.
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        return FALSE;
    }
    // The two kinds left, a navigation and a new window, share this decision class, so the cast
    // holds for both.
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    char const* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string address = uri ? uri : "";
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        // A link that wants a new window does not get one from the engine; its address goes to the
        // program's callback, or nowhere when none is set.
        webkit_policy_decision_ignore(decision);
        if (window.on_new_window)
            window.on_new_window(address);
        return TRUE;
    }
    return FALSE;
}

// A top-frame load that ends without a response (an address the engine cannot
// show, such as mailto:, or a host that does not answer) is judged here; when
// the navigation rule refuses it, no error page replaces the current one.
gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, char* uri, GError* error, gpointer data)
{
    auto& window = *static_cast<Window::Impl*>(data);
    if (!window.on_navigation || !uri)
        return FALSE;
    // Stopped on purpose: by the response rule above, or by a newer load.
    if (g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)
        || g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED))
        return FALSE;
    // TRUE tells the engine the failure was handled, so the current page stays. FALSE, for an
    // address the rule accepts, lets the engine show its error page.
    return window.on_navigation(uri) ? FALSE : TRUE;
}

// Reached when the engine is about to make a new web view for a page. The address goes to the same
// callback as in on_decide_policy.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data)
{
    auto& window = *static_cast<Window::Impl*>(data);
    char const* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (window.on_new_window)
        window.on_new_window(uri ? uri : "");
    return nullptr; // no new window: window.open() gets null
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data)
{
    // A new document has no subscriptions yet.
    if (event == WEBKIT_LOAD_COMMITTED)
        static_cast<Window::Impl*>(data)->subscriptions.clear();
}

// The event carries the complete new state, so it replaces the old one instead of being merged
// into it.
gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data)
{
    static_cast<Window::Impl*>(data)->state = event->new_window_state;
    return FALSE;
}

// Tells the window manager which operations to offer. This waits for realize because the
// underlying GDK window does not exist before. With minimisable false and the other two true,
// move, close, maximise and resize remain.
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

// Runs for every way a window can go: by the user, by close() or by destroy().
void on_destroy(GtkWidget*, gpointer data)
{
    auto* window = static_cast<Window::Impl*>(data);
    // The waiting idle callback holds a raw pointer to this Impl, which is freed soon after, so it
    // has to be withdrawn first.
    if (window->geometry_idle)
        g_source_remove(std::exchange(window->geometry_idle, 0));
    window->app->impl().window_destroyed(window);
}

// Finds the Window that owns an Impl by searching the app's list. Null once window_destroyed has
// taken it off, so callers must test the result.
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
gboolean on_geometry_idle(gpointer data)
{
    auto& impl = *static_cast<Window::Impl*>(data);
    // Cleared before the services are told: if one of them moves or resizes the window, the
    // configure event that follows can then schedule a new report.
    impl.geometry_idle = 0;
    Window* window = public_window(impl);
    // Geometry from before the window is on screen is not reported; on_map_event schedules another
    // pass once it is.
    if (!window || !impl.window || !gtk_widget_get_mapped(GTK_WIDGET(impl.window)))
        return G_SOURCE_REMOVE;
    // These three are in logical pixels, while services get physical ones. At scale 2, a window of
    // 800 by 600 at (10, 20) is reported as 1600 by 1200 at (20, 40).
    Size size = window->inner_size();
    Position position = window->outer_position();
    int scale = window->scale_factor();
    WindowEvent event { WindowEvent::Kind::Settled, { size.width * scale, size.height * scale }, { position.x * scale, position.y * scale } };
    auto& app = impl.app->impl();
    // The first report is a single Settled event with both size and position. Later passes compare
    // with what was told last and send Resized, Moved, both or neither; each event still carries
    // the full geometry.
    if (!impl.settled) {
        impl.settled = true;
        app.tell_services(*window, event);
    } else {
        if (size.width != impl.told_size.width || size.height != impl.told_size.height) {
            event.kind = WindowEvent::Kind::Resized;
            app.tell_services(*window, event);
        }
        if (position.x != impl.told_position.x || position.y != impl.told_position.y) {
            event.kind = WindowEvent::Kind::Moved;
            app.tell_services(*window, event);
        }
    }
    // Remembers the values read before the services ran, not what a service may have changed
    // since, so such a change shows up as a difference in the next pass.
    impl.told_size = size;
    impl.told_position = position;
    return G_SOURCE_REMOVE;
}

// Configure events come in bursts while a window is dragged or resized. As long as one report is
// waiting, further calls add nothing, and the report reads the geometry as it is when it runs.
void schedule_geometry(Window::Impl& impl)
{
    if (!impl.geometry_idle)
        // After the pending toolkit events, before the toolkit's own resizing
        // and redrawing: a busy page does not hold it back.
        impl.geometry_idle = g_idle_add_full(G_PRIORITY_HIGH_IDLE, on_geometry_idle, &impl, nullptr);
}

// FALSE lets the toolkit's own handling of the event go on; a window that swallowed it would not
// follow its new size.
gboolean on_configure(GtkWidget*, GdkEvent*, gpointer data)
{
    schedule_geometry(*static_cast<Window::Impl*>(data));
    return FALSE;
}

// Needed besides on_configure because a configure that comes before the window is mapped is
// dropped by on_geometry_idle.
gboolean on_map_event(GtkWidget*, GdkEvent*, gpointer data)
{
    schedule_geometry(*static_cast<Window::Impl*>(data));
    return FALSE;
}

// Services hear of the request while the window still exists, but cannot refuse it: the toolkit
// destroys the window next, which leads to on_destroy. Window::destroy() does not come through
// here.
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data)
{
    auto& impl = *static_cast<Window::Impl*>(data);
    if (Window* window = public_window(impl))
        impl.app->impl().tell_services(*window, { WindowEvent::Kind::CloseRequested });
    return FALSE; // and close
}

// Asks for the discrete GPU of a machine with two (hybrid graphics): Mesa's
// render offload, which the web processes started from now on inherit. A
// machine with one GPU, or a user who chose already, is left alone.
void prefer_discrete_gpu()
{
    // A variable that is set but empty counts as the user's choice too, since only an unset one
    // gives null.
    if (g_getenv("DRI_PRIME"))
        return;
    int render_nodes = 0;
    if (GDir* devices = g_dir_open("/dev/dri", 0, nullptr)) {
        // Each GPU with a render node has one renderD entry. A folder with card0, card1,
        // renderD128 and renderD129 gives 2 and turns the offload on; a missing folder leaves the
        // count at 0.
        while (char const* name = g_dir_read_name(devices))
            render_nodes += g_str_has_prefix(name, "renderD") ? 1 : 0;
        g_dir_close(devices);
    }
    if (render_nodes >= 2)
        g_setenv("DRI_PRIME", "1", FALSE);
}

}

// Takes a destroyed window off the list and ends the loop after the last one. A repeated destroy
// signal finds no entry and does nothing.
void App::Impl::window_destroyed(Window::Impl* destroyed)
{
    auto it = std::find_if(windows.begin(), windows.end(), [&](auto& window) { return &window->impl() == destroyed; });
    if (it == windows.end())
        return;
    // From here on the Window's methods do nothing or return defaults, which matters to anyone
    // still holding the pointer until it is freed.
    destroyed->window = nullptr;
    destroyed->web_view = nullptr;
    // Keep the Window object alive until the signal handlers have returned.
    std::shared_ptr<Window> dying(std::move(*it));
    // The label is free again at once, so a new window may use it even before the old object is
    // gone.
    windows.erase(it);
    // The idle callback owns the last shared pointer, and deleting it frees the Window and its
    // Impl.
    g_idle_add_full(G_PRIORITY_HIGH, [](gpointer p) -> gboolean { delete static_cast<std::shared_ptr<Window>*>(p); return G_SOURCE_REMOVE; },
        new std::shared_ptr<Window>(std::move(dying)), nullptr);
    if (windows.empty())
        end_loop(0);
}

// The one way out of the loop, for exit(), restart() and the last window's end. The first call
// wins: after exit(3), the windows closing meanwhile do not turn the code back into 0.
void App::Impl::end_loop(int code)
{
    if (exiting)
        return;
    // Set before the services are told, so a service that calls exit() or closes the last window
    // from before_exit returns at once instead of starting over.
    exiting = true;
    exit_code = code;
    for (auto& service : services)
        service->before_exit(*self);
    // Without a running loop there is nothing to quit; run() sees `exiting` later and returns the
    // code straight away.
    if (loop_running)
        gtk_main_quit();
}

// ---------------------------------------------------------------------------
// Window

Window::Window(std::unique_ptr<Impl> impl)
    : m_impl(std::move(impl))
{
}

// Defined here, where Impl is a complete type, because the unique_ptr needs that to delete it.
Window::~Window() = default;

std::string const& Window::label() const { return m_impl->label; }

void Window::focus()
{
    if (m_impl->window)
        gtk_window_present(m_impl->window);
}

// Shows the children as well: for a window created hidden, the web view inside has not been shown
// either.
void Window::show()
{
    if (m_impl->window)
        gtk_widget_show_all(GTK_WIDGET(m_impl->window));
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

// Success means the window manager was asked. is_fullscreen() changes later, when the window-state
// event arrives.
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

// Logical pixels, as used by the toolkit; 0 by 0 once the window is destroyed.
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

// Both sides must be at least 1, as the toolkit rejects a resize to zero or less.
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

// At least 1 in every case, also for a destroyed window, so the physical setters can divide by it.
int Window::scale_factor() const
{
    return m_impl->window ? std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(m_impl->window))) : 1;
}

Size Window::physical_inner_size() const
{
    Size size = inner_size();
    int scale = scale_factor();
    return { size.width * scale, size.height * scale };
}

Position Window::physical_outer_position() const
{
    Position position = outer_position();
    int scale = scale_factor();
    return { position.x * scale, position.y * scale };
}

// Rounds down to whole logical pixels but keeps at least 1 on each side. At scale 2, 1281 becomes
// 640, and 1 becomes 1 rather than 0.
void Window::set_physical_inner_size(Size size)
{
    int scale = scale_factor();
    set_inner_size({ std::max(1, size.width / scale), std::max(1, size.height / scale) });
}

// Integer division rounds towards zero, which would shift negative positions the other way. At
// scale 2, 5 becomes 2 and -5 becomes -((5 + 1) / 2) = -3, while -4 stays exact at -2.
void Window::set_physical_outer_position(Position position)
{
    int scale = scale_factor();
    // Rounded down, also for positions left of or above the origin.
    auto logical = [scale](int value) { return value >= 0 ? value / scale : -((-value + scale - 1) / scale); };
    set_outer_position({ logical(position.x), logical(position.y) });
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

// Acts like the window's close button: the delete event follows, so services are told
// CloseRequested before the window goes.
void Window::close()
{
    if (m_impl->window)
        gtk_window_close(m_impl->window);
}

// Destroys at once, without CloseRequested. on_destroy runs inside this call; the Window object
// itself outlives it until the loop is next idle.
void Window::destroy()
{
    if (m_impl->window)
        gtk_widget_destroy(GTK_WIDGET(m_impl->window));
}

// Hands the window to the window manager to be moved with the pointer. The page's message carries
// no button event, so the pointer's place is asked from the device, in the screen coordinates the
// drag call expects, with button 1 and the current time filled in.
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

// Empty when nothing has been loaded or the window is gone. The bridge takes this, not the page's
// own word, as the top frame's address.
std::string Window::page_address() const
{
    char const* uri = m_impl->web_view ? webkit_web_view_get_uri(m_impl->web_view) : nullptr;
    return uri ? uri : "";
}

// Runs the body as an async function and hands its result to `done` as JSON text, so `return 1 +
// 1` gives "2" and no return value gives "null". Quoting the body as a JSON string keeps its
// quotes from ending the literal, and the line break before the closing brace keeps a last line
// comment from swallowing it.
void Window::evaluate(std::string const& body, std::function<void(Result<std::string>)> done)
{
    if (!m_impl->web_view) {
        // Called before evaluate() returns in this case; otherwise `done` is called later from the
        // main loop.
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
            // Takes over the copy of `done` allocated for this call, so it is freed on both the
            // failure and the success path.
            std::unique_ptr<std::function<void(Result<std::string>)>> callback(static_cast<std::function<void(Result<std::string>)>*>(data));
            GError* error = nullptr;
            // Null when the script threw, was rejected or could not be run; the engine's message
            // then becomes the error.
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

// ---------------------------------------------------------------------------
// App

App::App(std::unique_ptr<Impl> impl)
    : m_impl(std::move(impl))
{
    // Set here so that services can already use the App while Builder::build initialises them. The
    // App is held by pointer and does not move, so the address stays good.
    m_impl->self = this;
}

App::~App() = default;

Window* App::window(std::string_view label)
{
    for (auto& window : m_impl->windows) {
        if (window->label() == label)
            return window.get();
    }
    return nullptr;
}

// Builds the window hidden, connects its signals, lists it, starts the first load and shows it
// last. Needs the web context, so it cannot be used before Builder::build has finished.
Result<Window*> App::create_window(WindowSettings settings)
{
    // Labels identify windows in lookups and in access checks, so two open windows may not share
    // one.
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

    // The bridge: a relay in a private world, the page's object in its own world.
    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    impl->content_manager = manager;
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, gtk::bridge_handler, gtk::bridge_world);
    // The part after the colons must be the name registered as the bridge handler, or the messages
    // do not arrive. The handler gets the app's Impl and finds the window by its manager.
    g_signal_connect(manager, "script-message-with-reply-received::valdora", G_CALLBACK(on_bridge_message), m_impl.get());
    // Adds a script that runs before any of the page's own. Without a world it shares the page's
    // global scope; with one it is kept apart from the page's variables. Unless told otherwise it
    // runs in the top frame alone.
    auto add_script = [&](char const* source, char const* world, WebKitUserContentInjectedFrames frames = WEBKIT_USER_CONTENT_INJECT_TOP_FRAME) {
        WebKitUserScript* script = world
            ? webkit_user_script_new_for_world(source, frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, nullptr, nullptr)
            : webkit_user_script_new(source, frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(manager, script);
        webkit_user_script_unref(script);
    };
    // The relay goes into the top frame only, while the page's object below is put into every
    // frame.
    add_script(gtk::relay_script, gtk::bridge_world);
    add_script(gtk::page_script, nullptr, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES);
    for (auto const& source : settings.initialisation_scripts)
        add_script(source.c_str(), nullptr);

    auto browser = parse_browser_arguments(settings.browser_arguments);
    // Has to come before the web view exists, since a web process takes its environment from the
    // program when it starts.
    if (browser.high_performance_gpu)
        prefer_discrete_gpu();

    WebKitSettings* web_settings = webkit_settings_new();
    // Drawn by the GPU wherever the screen allows it. Without a compositor,
    // parts of the page uncovered by another window are only repainted when
    // the page is drawn in software.
    webkit_settings_set_hardware_acceleration_policy(web_settings,
        gdk_screen_is_composited(gdk_screen_get_default()) ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_enable_webgl(web_settings, TRUE);
    webkit_settings_set_enable_developer_extras(web_settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(web_settings, FALSE);

    // Without the browser argument, media may still start by itself as long as it is silent.
    WebKitWebsitePolicies* policies = webkit_website_policies_new_with_policies(
        "autoplay", browser.autoplay_without_gesture ? WEBKIT_AUTOPLAY_ALLOW : WEBKIT_AUTOPLAY_ALLOW_WITHOUT_SOUND, nullptr);

    // Context, content manager and policies can only be given while the view is constructed, so
    // all of them are prepared above.
    auto* web_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW,
        "web-context", m_impl->web_context,
        "user-content-manager", manager,
        "settings", web_settings,
        "website-policies", policies,
        nullptr));
    g_object_unref(policies);
    g_object_unref(web_settings);
    g_object_unref(manager); // the web view holds it
    impl->web_view = web_view;

    auto* gtk_window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    impl->window = gtk_window;
    gtk_window_set_title(gtk_window, settings.title.c_str());
    gtk_window_set_decorated(gtk_window, settings.decorations);
    gtk_window_set_resizable(gtk_window, settings.resizable);
    gtk_window_set_deletable(gtk_window, settings.closable);
    // The inner size is a starting size here, and the optional minimum limits later resizing by
    // the user.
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
    if (settings.centred)
        gtk_window_set_position(gtk_window, GTK_WIN_POS_CENTER);
    // Given to both the web view and the window around it, so the same colour shows before the
    // page has painted and wherever the view does not cover the window.
    if (settings.background) {
        auto const& c = *settings.background;
        // The toolkit wants fractions from 0 to 1: 255 becomes 1.0 and 51 becomes 0.2.
        GdkRGBA rgba { c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha / 255.0 };
        webkit_web_view_set_background_color(web_view, &rgba);
        GtkCssProvider* css = gtk_css_provider_new();
        char* rule = g_strdup_printf("window { background-color: rgba(%d,%d,%d,%g); }", c.red, c.green, c.blue, c.alpha / 255.0);
        gtk_css_provider_load_from_data(css, rule, -1, nullptr);
        g_free(rule);
        gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(gtk_window)), GTK_STYLE_PROVIDER(css), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        g_object_unref(css);
    }
    // The window now owns the web view, and destroying the window destroys the view with it.
    gtk_container_add(GTK_CONTAINER(gtk_window), GTK_WIDGET(web_view));

    // Stays valid when the unique_ptr moves into the Window below, since the Impl itself stays
    // where it is. It is freed from an idle callback after the destroy signal.
    Window::Impl* raw = impl.get();
    g_signal_connect(web_view, "decide-policy", G_CALLBACK(on_decide_policy), raw);
    g_signal_connect(web_view, "create", G_CALLBACK(on_create), raw);
    g_signal_connect(web_view, "load-changed", G_CALLBACK(on_load_changed), raw);
    g_signal_connect(web_view, "load-failed", G_CALLBACK(on_load_failed), raw);
    g_signal_connect(gtk_window, "window-state-event", G_CALLBACK(on_window_state), raw);
    g_signal_connect(gtk_window, "configure-event", G_CALLBACK(on_configure), raw);
    g_signal_connect(gtk_window, "map-event", G_CALLBACK(on_map_event), raw);
    g_signal_connect(gtk_window, "delete-event", G_CALLBACK(on_delete), raw);
    g_signal_connect(gtk_window, "realize", G_CALLBACK(on_realize), raw);
    g_signal_connect(gtk_window, "destroy", G_CALLBACK(on_destroy), raw);

    // Listed before the load starts and the services are told, because the signal and bridge
    // handlers find the Window through this list.
    m_impl->windows.push_back(std::unique_ptr<Window>(new Window(std::move(impl))));
    Window* window = m_impl->windows.back().get();

    // A slash is put between origin and path, so an embedded page's path is given without one in
    // front.
    if (auto const* page = std::get_if<EmbeddedPage>(&settings.content))
        webkit_web_view_load_uri(web_view, (std::string(app_origin) + "/" + page->path).c_str());
    else
        webkit_web_view_load_uri(web_view, std::get<RemotePage>(settings.content).address.c_str());

    // Asked before the window is shown, so it appears maximised instead of growing afterwards.
    if (settings.maximised)
        gtk_window_maximize(gtk_window);
    // Services may put the window where it was last time before it is shown.
    for (auto& service : m_impl->services)
        service->window_created(*this, *window);
    if (settings.visible) {
        gtk_widget_show_all(GTK_WIDGET(gtk_window));
        gtk_window_present(gtk_window);
    } else {
        // Creates the underlying GDK window without showing it, so on_realize runs now;
        // Window::show() brings the window up later.
        gtk_widget_realize(GTK_WIDGET(gtk_window));
    }
    return window;
}

// Each monitor's area in physical pixels, multiplied by its own scale: 1920 by 1080 at (1920, 0)
// with scale 2 becomes 3840 by 2160 at (3840, 0). Empty without a display.
std::vector<Rectangle> App::monitors() const
{
    std::vector<Rectangle> monitors;
    GdkDisplay* display = gdk_display_get_default();
    int count = display ? gdk_display_get_n_monitors(display) : 0;
    for (int i = 0; i < count; ++i) {
        GdkMonitor* monitor = gdk_display_get_monitor(display, i);
        GdkRectangle area;
        gdk_monitor_get_geometry(monitor, &area);
        int scale = gdk_monitor_get_scale_factor(monitor);
        monitors.push_back({ area.x * scale, area.y * scale, area.width * scale, area.height * scale });
    }
    return monitors;
}

// Sends an event to every window whose current page listens to it. An event "saved" with {"n":1}
// becomes a call with "saved", {"n":1}; non-ASCII characters are escaped so the JSON is also a
// valid script literal. A page without the receiving function ignores it.
void App::emit(std::string_view event, nlohmann::json const& payload)
{
    std::string name(event);
    std::string script = "window.__VALDORA_EMIT__ && window.__VALDORA_EMIT__("
        + nlohmann::json(name).dump(-1, ' ', true) + ", " + payload.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace) + ");";
    // The script text is finished before this point; the windows and their subscriptions are
    // looked at in the posted task, since they belong to the main thread.
    post([this, name, script] {
        for (auto& window : m_impl->windows) {
            auto& impl = window->impl();
            if (impl.web_view && impl.subscriptions.contains(name))
                webkit_web_view_evaluate_javascript(impl.web_view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
        }
    });
}

// Runs the task on the main loop's thread. Called from that thread it runs the task at once,
// before returning; from a worker thread it queues it for the loop. Do not hold a lock here that
// the task needs.
void App::post(std::function<void()> task)
{
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(task)), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// The thread is detached, so nothing waits for it and it ends with the process. The task must
// catch its own exceptions, as one that escapes ends the program, and must go through App::post to
// touch windows.
void spawn(std::function<void()> task)
{
    std::thread(std::move(task)).detach();
}

// Takes effect for later bridge messages, as on_bridge_message asks the access rules anew for each
// command.
Result<void> App::add_capability(access::Capability capability)
{
    return m_impl->context.access.add(std::move(capability));
}

// Returns to the caller: the loop stops once the current handler is done, and run() then returns
// the code.
void App::exit(int code)
{
    m_impl->end_loop(code);
}

// Separate from before_exit, which end_loop sends: run() does not call this on its own.
void App::cleanup_before_exit()
{
    for (auto& service : m_impl->services)
        service->cleanup(*this);
}

std::span<std::string const> App::arguments() const
{
    return m_impl->arguments;
}

void App::restart()
{
    // Gives the services their before_exit call, unless an exit is already under way. The loop
    // does not get to return, since the process ends below.
    m_impl->end_loop(0);
    // The new process must find the single-instance lock free.
    for (auto& service : m_impl->services)
        service->cleanup(*this);
    // The pointers refer to the strings kept in `arguments`, which must not change until the new
    // process is started. The list has to end with a null pointer.
    std::vector<char*> argv;
    for (auto& argument : m_impl->arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    GError* error = nullptr;
    g_spawn_async(nullptr, argv.data(), nullptr, GSpawnFlags(0), nullptr, nullptr, nullptr, &error);
    if (error)
        g_error_free(error);
    // _exit skips destructors and the usual flushing of output, so buffered text is written out
    // first.
    std::fflush(nullptr);
    _exit(0);
}

// Blocks until end_loop is called and returns its code. When an exit was asked for before this
// point, the loop is not entered and the setup hook does not run.
int App::run()
{
    // The setup hook is the loop's first event, before any other is handled.
    g_idle_add_full(G_PRIORITY_HIGH - 100, [](gpointer data) -> gboolean {
        auto& app = *static_cast<App::Impl*>(data);
        if (app.setup) {
            // A failed setup ends the process with code 1 on the spot, without before_exit or
            // cleanup for the services.
            auto result = app.setup(*app.self);
            if (!result) {
                std::fprintf(stderr, "Failed to setup app: %s\n", result.error().c_str());
                std::fflush(stderr);
                _exit(1);
            }
        }
        return G_SOURCE_REMOVE;
    }, m_impl.get(), nullptr);
    m_impl->loop_running = true;
    if (!m_impl->exiting)
        gtk_main();
    m_impl->loop_running = false;
    return m_impl->exit_code;
}

// ---------------------------------------------------------------------------
// Builder

Builder::Builder(int argc, char** argv)
    : m_argc(argc)
    , m_argv(argv)
{
}

Builder::~Builder() = default;

// The order of these calls is the order in which services are initialised, told of events and
// cleaned up.
Builder& Builder::service(std::unique_ptr<Service> service)
{
    m_services.push_back(std::move(service));
    return *this;
}

// There is one handler for all commands; a second call replaces the first.
Builder& Builder::invoke_handler(InvokeHandler handler)
{
    m_invoke_handler = std::move(handler);
    return *this;
}

Builder& Builder::setup(SetupHook hook)
{
    m_setup = std::move(hook);
    return *this;
}

Result<std::unique_ptr<App>> Builder::build(Context context)
{
    // The parameter is captured by reference, which holds because the other build() calls the
    // function before it returns.
    return build([&context] { return std::move(context); });
}

// Moves the services, the handler and the hook out of the builder, so a builder can build one app.
Result<std::unique_ptr<App>> Builder::build(std::function<Context()> materialise)
{
    auto impl = std::make_unique<App::Impl>();
    impl->invoke_handler = std::move(m_invoke_handler);
    impl->setup = std::move(m_setup);
    // Copied so that arguments() and restart() do not depend on the caller's array.
    for (int i = 0; i < m_argc; ++i)
        impl->arguments.emplace_back(m_argv[i]);
    auto app = std::unique_ptr<App>(new App(std::move(impl)));

    // Services first: a second launcher hands over and ends here, before the
    // toolkit has cost anything.
    app->m_impl->services = std::move(m_services);
    // The first failure stops the build, and the error is prefixed with the service's name. At
    // this stage the app has no context, display or web context yet, so initialise must not rely
    // on them.
    for (auto& service : app->m_impl->services) {
        if (auto initialised = service->initialise(*app); !initialised)
            return Error { std::string(service->name()) + ": " + initialised.error() };
    }

    auto& impl_ref = *app->m_impl;
    // Called after the services have agreed to go on, so a launch that ends above does not pay for
    // making the context.
    impl_ref.context = materialise();

    // Must come before gtk_init_check, which takes up the program name; the class and icon need
    // the started toolkit and follow it.
    gtk::set_program_name(impl_ref.context.application_identifier);
    // The program's own arguments are not the toolkit's to interpret.
    if (!gtk_init_check(nullptr, nullptr))
        return Error { "cannot open the display" };
    gtk::set_program_class_and_icon(impl_ref.context.application_identifier);

    // The identifier names the folders under the user's data and cache directories, so changing it
    // makes the program start with empty storage and no cookies.
    std::string const& name = impl_ref.context.application_identifier;
    std::string data_folder = std::string(g_get_user_data_dir()) + "/" + name;
    std::string cache_folder = std::string(g_get_user_cache_dir()) + "/" + name;
    WebKitWebsiteDataManager* data_manager = webkit_website_data_manager_new(
        "base-data-directory", data_folder.c_str(), "base-cache-directory", cache_folder.c_str(), nullptr);
    // Cookies are kept on disk with the local storage, so a login survives a restart.
    std::string cookie_file = data_folder + "/cookies.sqlite";
    webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(data_manager),
        cookie_file.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    impl_ref.web_context = webkit_web_context_new_with_website_data_manager(data_manager);
    g_object_unref(data_manager);
    // Registered before a window can load an embedded page. The handler keeps a pointer to the
    // app's Impl, and the scheme's name must end with a null character because it is passed as a C
    // string.
    webkit_web_context_register_uri_scheme(impl_ref.web_context, app_scheme.data(), serve_embedded_request, &impl_ref, nullptr);
    // Makes the engine treat the embedded pages as it treats https ones where it asks for a secure
    // origin.
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(impl_ref.web_context), app_scheme.data());
    return app;
}

}
