// The desktop shell: windows with an embedded web view, the script bridge
// through which pages call native commands, the application protocol that
// serves the embedded pages, plug-in services and the event loop.
//
// This header is the whole surface the rest of the program sees; one backend
// (gtk/ on this platform) implements it. Everything here is bound to the main
// thread (the thread that calls Builder::build and App::run) unless a comment
// says "any thread".
#pragma once

#include "common/result.h"
#include "bridge/access_control.h"
#include "bridge/command_table.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <variant>
#include <vector>

namespace valdora::platform {

// The scheme and host under which embedded pages are served; a page whose
// top-frame address has this scheme is one of the program's own.
inline constexpr std::string_view app_scheme = "valdora";
inline constexpr std::string_view app_origin = "valdora://localhost";

struct Colour {
    std::uint8_t red, green, blue, alpha;
};

struct Size {
    int width;
    int height;
    bool operator==(Size const&) const = default;
};

struct Position {
    int x;
    int y;
    bool operator==(Position const&) const = default;
};

struct Rectangle {
    int x;
    int y;
    int width;
    int height;
};

struct EmbeddedPage {
    std::string path; // "index.html"
};

struct RemotePage {
    std::string address;
};

struct WindowSettings {
    std::string label;
    std::variant<EmbeddedPage, RemotePage> content;
    std::string title;
    Size inner_size { 800, 600 }; // logical pixels
    std::optional<Size> minimum_size;
    bool centred { false };
    bool resizable { true };
    bool maximisable { true };
    bool minimisable { true };
    bool closable { true };
    bool decorations { true };
    bool visible { true }; // and focused
    bool maximised { false };
    // While nobody can see the window (fully covered, minimised, on another
    // workspace) its page is hidden: nothing is drawn, timers slow down and
    // the page's motion stops; it shows again as soon as the window is seen.
    bool hidden_when_unseen { false };
    std::optional<Colour> background; // on the window and its web view
    std::string browser_arguments;
    // Run at the start of every document of the top frame, before the page's own scripts.
    std::vector<std::string> initialisation_scripts;
    // Every navigation of the top frame, judged before its document is shown
    // (when navigation_guard stopped it before its request, when its response
    // arrives, or when it fails without one); false stops it and the current
    // page stays. Sub-frame loads are not shown to it.
    std::function<bool(std::string const& address)> on_navigation;
    // A page asked for a new window (window.open, target=_blank). The shell
    // never opens one; this hook sees the address.
    std::function<void(std::string const& address)> on_new_window;
    // Names the rule the web process applies to the top frame's requests
    // before they are sent (platform/navigation_guard.h): a navigation it
    // refuses never leaves the program and comes to on_navigation instead.
    // Empty: nothing is stopped before its response.
    std::string navigation_guard;
};

class App;

// A top-level window holding exactly one web view.
class Window {
public:
    ~Window();
    Window(Window const&) = delete;
    Window& operator=(Window const&) = delete;

    std::string const& label() const;
    // Brings the window to the user and gives it the keyboard. A display
    // server raises a window for another program's start only with the
    // token that start was given (`XDG_ACTIVATION_TOKEN` on Wayland,
    // `DESKTOP_STARTUP_ID` on X11); without one it may only flash it.
    void focus(std::string const& activation_token = {});
    void show();
    void unminimise();
    void minimise();
    void maximise();
    Result<void> set_fullscreen(bool);
    bool is_fullscreen() const;
    bool is_maximised() const;
    bool is_minimised() const;
    bool is_visible() const;
    Size inner_size() const;      // logical pixels
    // Where the display server does not tell (App::window_positions_known),
    // 0, 0; and setting a position does nothing there.
    Position outer_position() const;
    void set_inner_size(Size);
    void set_outer_position(Position);
    // The same in physical pixels: logical pixels times the scale factor.
    int scale_factor() const;
    Size physical_inner_size() const;
    Position physical_outer_position() const;
    void set_physical_inner_size(Size);
    void set_physical_outer_position(Position);
    bool is_decorated() const;
    void set_decorations(bool);
    // Asks the window to close, as its close button would.
    void close();
    // Ends the window at once.
    void destroy();
    // Starts moving the window with the pointer, from a button press on a drag region.
    void start_dragging();
    // The address of the page in the top frame.
    std::string page_address() const;
    // Runs `body` as the body of an async function in the top frame's page
    // and hands its awaited result, as JSON text, to `done` (on the main thread).
    void evaluate(std::string const& body, std::function<void(Result<std::string>)> done);

    struct Impl;
    Impl& impl() { return *m_impl; }

private:
    friend class App;
    explicit Window(std::unique_ptr<Impl>);
    std::unique_ptr<Impl> m_impl;
};

// What a service hears about a window. Sizes and positions are physical
// pixels: the inner size and the outer (frame) position.
struct WindowEvent {
    enum class Kind {
        // On screen for the first time, with the geometry it was made with
        // (and any a service gave it in window_created).
        Settled,
        Resized,
        Moved,
        // The user (or close()) asked the window to close; it will.
        CloseRequested,
    };
    Kind kind;
    Size size { 0, 0 };
    Position position { 0, 0 };
};

// Plug-in services are initialised in registration order when the
// application is built, before the toolkit starts (so initialise() must not
// touch windows or the display), and told just before the process ends.
class Service {
public:
    virtual ~Service() = default;
    virtual std::string_view name() const = 0;
    virtual Result<void> initialise(App&) = 0;
    // A window has been made with its settings and is not shown yet.
    virtual void window_created(App&, Window&) { }
    // Geometry changes arrive once the window's state has caught up with
    // them (after the event loop has drained the toolkit's events), so
    // is_maximised() and the like agree with the event.
    virtual void window_event(App&, Window&, WindowEvent const&) { }
    // The last window has closed; the process is about to end.
    virtual void before_exit(App&) { }
    // The process is about to be ended by the program itself without the
    // event loop finishing (an installer takes over): give up
    // what a successor would need. Called from any thread.
    virtual void cleanup(App&) { }
};

// What an embedded page request is answered with.
struct ServedPage {
    std::string bytes;
    std::string media_type;
};

// Built into the program and handed over when the application is built.
struct Context {
    // Names the folders of the web views' storage (local storage, caches).
    std::string application_identifier;
    access::AccessTable access;
    std::function<ServedPage(std::string_view path)> serve_embedded;
};

// Receives every call that passed the access check; returns false for a
// name it has no command for.
using InvokeHandler = std::function<bool(Invocation&&, App&, Window&)>;
using SetupHook = std::function<Result<void>(App&)>;

class App {
public:
    ~App();
    App(App const&) = delete;
    App& operator=(App const&) = delete;

    Window* window(std::string_view label);
    Result<Window*> create_window(WindowSettings);
    // The attached monitors' areas, in physical pixels.
    std::vector<Rectangle> monitors() const;
    // Whether the display server tells the program where its windows are and
    // lets it put them somewhere. X11 does; on Wayland the compositor places
    // every window and keeps its place to itself.
    bool window_positions_known() const;

    // Sends an event to every page that subscribed to it. Any thread.
    void emit(std::string_view event, nlohmann::json const& payload);
    // Runs `task` on the main thread, soon. Any thread.
    void post(std::function<void()> task);

    // Adds a capability at run time (before windows exist).
    Result<void> add_capability(access::Capability);

    // Managed state, one value per type: a second value of a type is refused.
    template<typename T>
    bool manage(std::shared_ptr<T> value)
    {
        return m_state.try_emplace(std::type_index(typeid(T)), std::move(value)).second;
    }
    template<typename T>
    T* state() const
    {
        auto it = m_state.find(std::type_index(typeid(T)));
        return it == m_state.end() ? nullptr : static_cast<T*>(it->second.get());
    }

    // Ends the event loop; run() then returns `code`.
    void exit(int code);
    // Lets every service clean up before the program ends the process on its
    // own (Service::cleanup), in registration order. Any thread.
    void cleanup_before_exit();
    // The process's command line, the program's path first. Any thread.
    std::span<std::string const> arguments() const;

    // Runs the event loop until the last window closes or exit() is called;
    // the setup hook runs on the loop's first event. Returns the exit status.
    int run();

    struct Impl;
    Impl& impl() { return *m_impl; }

private:
    friend class Builder;
    explicit App(std::unique_ptr<Impl>);
    std::unique_ptr<Impl> m_impl;
    std::unordered_map<std::type_index, std::shared_ptr<void>> m_state;
};

// The asynchronous runtime: runs `task` on a worker thread; any number run at
// once. Any thread.
void spawn(std::function<void()> task);

class Builder {
public:
    Builder(int argc, char** argv);
    ~Builder();
    Builder& service(std::unique_ptr<Service>);
    Builder& invoke_handler(InvokeHandler);
    Builder& setup(SetupHook);
    // Initialises the services in registration order, then makes the context
    // (only then: a launcher that only hands over to a running one, see
    // single_instance.h, ends before paying for it), starts the toolkit and
    // creates the event loop on this thread; any failure comes back as one
    // error.
    Result<std::unique_ptr<App>> build(std::function<Context()> materialise);

private:
    int m_argc;
    char** m_argv;
    std::vector<std::unique_ptr<Service>> m_services;
    InvokeHandler m_invoke_handler;
    SetupHook m_setup;
};

}
