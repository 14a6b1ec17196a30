// The display server of the run, as a user and the window manager see it:
// finding the program's windows, their geometry and state, the active window,
// keys, the pointer, screenshots, and the window manager's own
// actions (move, maximise, full screen, minimise, close). Tests use only this
// interface; `display()` picks the implementation for the run's display
// server, as GTK does: Wayland (WaylandDisplay, a headless sway from
// scripts/with-wayland.sh) when WAYLAND_DISPLAY is set and GDK_BACKEND does
// not say x11, else X11 (X11Display, scripts/with-display.sh).
//
// Windows are named by an opaque WindowId (empty: none). Positions and sizes
// are in the screen's pixels; `Geometry` is a window's inner (client) area.
//
// What the display server cannot do or tell, a test asks first:
// positions_known() (Wayland keeps windows' places to itself),
// has_pointer() and can_minimise() (not under headless sway).
#pragma once

#include "harness/process.h"

#include <cstring>
#include <memory>
#include <regex>
#include <string_view>

namespace desktop {

using WindowId = std::string;

struct WindowQuery {
    pid_t pid { 0 };       // the process that owns the window; 0: any
    std::string title;     // an extended regular expression ("^Valdora$"); empty: any
    std::string app_id;    // X11 class / Wayland app id, exactly; empty: any
    bool shown_only { true }; // only windows that are mapped (on screen)
};

struct Geometry {
    int x, y, width, height;
    bool operator==(Geometry const&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, Geometry const& g)
{
    return out << g.width << "x" << g.height << "+" << g.x << "+" << g.y;
}

class X11Display;

class Display {
public:
    virtual ~Display() = default;
    virtual std::string name() const = 0; // "x11", "wayland"
    // What this display server lets a program and a test do.
    virtual bool positions_known() const { return true; }
    virtual bool has_pointer() const { return true; }
    virtual bool can_minimise() const { return true; }
    // The token a desktop's launcher would give a program it starts, and the
    // variable it is given in; "" where the test needs none.
    virtual std::pair<std::string, std::string> activation_token() { return {}; }

    // The windows that match, now.
    virtual std::vector<WindowId> windows(WindowQuery const& query) = 0;
    // The first window that matches, waiting up to `limit` for it to be shown; empty if none.
    WindowId find(WindowQuery const& query, std::chrono::milliseconds limit = 20s)
    {
        WindowId found;
        eventually([&] {
            auto all = windows(query);
            found = all.empty() ? WindowId() : all.front();
            return !found.empty();
        },
            limit, 100ms);
        return found;
    }
    // A window of process `pid` titled exactly `title`.
    WindowId find(pid_t pid, std::string const& title, std::chrono::milliseconds limit = 20s)
    {
        return find(WindowQuery { .pid = pid, .title = "^" + title + "$" }, limit);
    }

    virtual std::optional<Geometry> geometry(WindowId const& window) = 0;
    // Waits until the window's geometry has stopped changing (five equal
    // readings 100 ms apart, for up to 10 s) and returns it.
    Geometry settled_geometry(WindowId const& window)
    {
        std::optional<Geometry> last;
        int same = 0;
        eventually([&] {
            auto now = geometry(window);
            same = now && last && *now == *last ? same + 1 : 0;
            last = now;
            return same >= 4;
        },
            10s, 100ms);
        return last.value_or(Geometry {});
    }
    virtual bool is_maximised(WindowId const& window) = 0;
    virtual bool is_fullscreen(WindowId const& window) = 0;
    virtual bool is_minimised(WindowId const& window) = 0;
    virtual WindowId active_window() = 0;
    virtual pid_t owner(WindowId const& window) = 0; // the process of the window, or 0

    // As a user would: bring it forward and give it the keyboard; keys in
    // xdotool's names, "+" between held keys ("F11", "alt+Return", "a").
    virtual void activate(WindowId const& window) = 0;
    virtual void send_keys(WindowId const& window, std::string const& keys) = 0;
    // The pointer: a click at a point of the window's inner area; moves,
    // presses and releases (button 1) in screen coordinates, as a drag is made.
    virtual void click(WindowId const& window, int x, int y) = 0;
    virtual void move_pointer(int x, int y) = 0;
    virtual void press_pointer() = 0;
    virtual void release_pointer() = 0;
    // A PNG of the window as shown; false if none could be taken.
    virtual bool screenshot(WindowId const& window, fs::path const& file) = 0;

    // The window manager's actions.
    virtual void move_resize(WindowId const& window, int x, int y, int width, int height) = 0;
    virtual void set_maximised(WindowId const& window, bool maximised) = 0;
    virtual void set_fullscreen(WindowId const& window, bool fullscreen) = 0;
    virtual void minimise(WindowId const& window) = 0;
    virtual void close(WindowId const& window) = 0; // as its close button would

    // What only X11 can say (window properties); nullptr on another display server.
    virtual X11Display* x11() { return nullptr; }
};

// X11 through the tools a user of it would have: xdotool, wmctrl, xwininfo,
// xprop and ImageMagick's import.
class X11Display final : public Display {
public:
    std::string name() const override { return "x11"; }
    // A startup id as a desktop's launcher makes one (no timestamp: the
    // window manager then judges the request by its own rules).
    std::pair<std::string, std::string> activation_token() override
    {
        static int count = 0;
        return { "DESKTOP_STARTUP_ID", "valdora-tests-" + std::to_string(getpid()) + "-" + std::to_string(count++) };
    }

    std::vector<WindowId> windows(WindowQuery const& query) override
    {
        std::string command = "xdotool search --all";
        if (query.shown_only)
            command += " --onlyvisible";
        if (query.pid)
            command += " --pid " + std::to_string(query.pid);
        if (!query.title.empty())
            command += " --name " + quoted(query.title);
        if (!query.app_id.empty())
            command += " --classname " + quoted("^" + query.app_id + "$");
        if (query.pid == 0 && query.title.empty() && query.app_id.empty())
            command += " --name ''";
        std::vector<WindowId> found;
        std::istringstream lines(run(command + " 2>/dev/null"));
        for (std::string line; std::getline(lines, line);) {
            if (!line.empty())
                found.push_back(line);
        }
        return found;
    }

    std::optional<Geometry> geometry(WindowId const& window) override
    {
        std::string info = run("xwininfo -id " + window + " 2>/dev/null");
        Geometry g {};
        int found = 0;
        std::istringstream lines(info);
        for (std::string line; std::getline(lines, line);) {
            auto value = [&](char const* key, int& out) {
                if (auto at = line.find(key); at != std::string::npos) {
                    out = std::stoi(line.substr(at + std::strlen(key)));
                    ++found;
                }
            };
            value("Absolute upper-left X:", g.x);
            value("Absolute upper-left Y:", g.y);
            value("  Width:", g.width);
            value("  Height:", g.height);
        }
        return found == 4 ? std::optional(g) : std::nullopt;
    }

    bool is_maximised(WindowId const& window) override { return has_state(window, "_NET_WM_STATE_MAXIMIZED_HORZ"); }
    bool is_fullscreen(WindowId const& window) override { return has_state(window, "_NET_WM_STATE_FULLSCREEN"); }
    bool is_minimised(WindowId const& window) override { return has_state(window, "_NET_WM_STATE_HIDDEN"); }
    WindowId active_window() override { return trimmed(run("xdotool getactivewindow 2>/dev/null")); }
    pid_t owner(WindowId const& window) override
    {
        std::string pid = trimmed(run("xdotool getwindowpid " + window + " 2>/dev/null"));
        return pid.empty() ? 0 : std::stoi(pid);
    }

    void activate(WindowId const& window) override { run("xdotool windowactivate --sync " + window + " 2>/dev/null"); }
    void send_keys(WindowId const& window, std::string const& keys) override
    {
        run("xdotool windowactivate --sync " + window + " key --clearmodifiers " + keys + " 2>/dev/null");
    }
    void click(WindowId const& window, int x, int y) override
    {
        auto g = geometry(window).value_or(Geometry {});
        run("xdotool mousemove --sync " + std::to_string(g.x + x) + " " + std::to_string(g.y + y) + " click 1");
    }
    void move_pointer(int x, int y) override { run("xdotool mousemove --sync " + std::to_string(x) + " " + std::to_string(y)); }
    void press_pointer() override { run("xdotool mousedown 1"); }
    void release_pointer() override { run("xdotool mouseup 1"); }
    bool screenshot(WindowId const& window, fs::path const& file) override
    {
        return run("import -window " + window + " " + quoted(file.string()) + " >/dev/null 2>&1; echo $?") == "0\n";
    }

    void move_resize(WindowId const& window, int x, int y, int width, int height) override
    {
        wmctrl(window, "-e 0," + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(width) + "," + std::to_string(height));
    }
    void set_maximised(WindowId const& window, bool maximised) override
    {
        wmctrl(window, std::string("-b ") + (maximised ? "add" : "remove") + ",maximized_vert,maximized_horz");
    }
    void set_fullscreen(WindowId const& window, bool fullscreen) override
    {
        wmctrl(window, std::string("-b ") + (fullscreen ? "add" : "remove") + ",fullscreen");
    }
    void minimise(WindowId const& window) override { run("xdotool windowminimize " + window); }
    void close(WindowId const& window) override { run("wmctrl -i -c " + window); }

    X11Display* x11() override { return this; }
    // A window property as xprop prints it ("WM_CLASS(STRING) = ..."); all of them without a name.
    std::string property(WindowId const& window, std::string const& name = "")
    {
        return run("xprop -id " + window + (name.empty() ? "" : " " + name) + " 2>/dev/null");
    }

private:
    static std::string quoted(std::string const& text)
    {
        std::string out = "'";
        for (char c : text)
            out += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return out + "'";
    }
    bool has_state(WindowId const& window, char const* state)
    {
        return property(window, "_NET_WM_STATE").find(state) != std::string::npos;
    }
    static void wmctrl(WindowId const& window, std::string const& action) { run("wmctrl -i -r " + window + " " + action); }
};

// Wayland through a headless sway, asked from outside as its user would:
// swaymsg (the window tree: app id, title, place, full screen, focus; and
// sway's own actions), grim (screenshots) and wtype (a virtual keyboard).
// Sway tiles a window that may be resized, which GTK is told is maximised,
// and floats one of fixed size; so "maximised" here is tiled, and
// un-maximising floats the window. Headless sway has no pointer, and sway no
// minimised state.
class WaylandDisplay final : public Display {
public:
    std::string name() const override { return "wayland"; }
    bool positions_known() const override { return false; }
    bool has_pointer() const override { return false; }
    bool can_minimise() const override { return false; }
    std::pair<std::string, std::string> activation_token() override
    {
        return { "XDG_ACTIVATION_TOKEN", trimmed(run(std::string(VALDORA_ACTIVATION_TOKEN) + " 2>/dev/null")) };
    }

    std::vector<WindowId> windows(WindowQuery const& query) override
    {
        std::vector<WindowId> found;
        std::optional<std::regex> title;
        if (!query.title.empty())
            title.emplace(query.title, std::regex::extended);
        for (auto const& view : views()) {
            if ((query.pid && view.value("pid", 0) != query.pid) || (title && !std::regex_search(view.value("name", ""), *title))
                || (!query.app_id.empty() && view.value("app_id", "") != query.app_id))
                continue;
            // Every view in the tree is mapped (shown); sway's own "visible"
            // says whether it is uncovered, which X11's mapped state does not.
            found.push_back(std::to_string(view.value("id", 0)));
        }
        return found;
    }

    std::optional<Geometry> geometry(WindowId const& window) override
    {
        auto view = find_view(window);
        if (!view)
            return std::nullopt;
        json const& outer = (*view)["rect"];
        json const& inner = (*view)["window_rect"];
        return Geometry { outer.value("x", 0) + inner.value("x", 0), outer.value("y", 0) + inner.value("y", 0), inner.value("width", 0), inner.value("height", 0) };
    }

    bool is_maximised(WindowId const& window) override
    {
        auto view = find_view(window);
        return view && view->value("type", "") == "con";
    }
    bool is_fullscreen(WindowId const& window) override
    {
        auto view = find_view(window);
        return view && view->value("fullscreen_mode", 0) != 0;
    }
    bool is_minimised(WindowId const&) override { return false; }
    WindowId active_window() override
    {
        for (auto const& view : views()) {
            if (view.value("focused", false))
                return std::to_string(view.value("id", 0));
        }
        return {};
    }
    pid_t owner(WindowId const& window) override
    {
        auto view = find_view(window);
        return view ? view->value("pid", 0) : 0;
    }

    void activate(WindowId const& window) override { command(window, "focus"); }
    void send_keys(WindowId const& window, std::string const& keys) override
    {
        activate(window);
        // xdotool's "alt+Return": held modifiers around the last key.
        std::vector<std::string> parts;
        std::istringstream split(keys);
        for (std::string part; std::getline(split, part, '+');)
            parts.push_back(part == "ctrl" ? "ctrl" : part == "super" ? "logo" : part);
        // Each run of wtype is a new keyboard with a keymap of its own, and
        // keys sent at once after it can be lost before the compositor has
        // taken that keymap; a moment's start lets it.
        std::string line = "wtype -s 200";
        for (size_t i = 0; i + 1 < parts.size(); ++i)
            line += " -M " + parts[i];
        line += " -k " + parts.back();
        for (size_t i = parts.size() - 1; i-- > 0;)
            line += " -m " + parts[i];
        EXPECT_EQ(system((line + " 2>&1").c_str()), 0) << line;
    }
    void click(WindowId const&, int, int) override { no_pointer(); }
    void move_pointer(int, int) override { no_pointer(); }
    void press_pointer() override { no_pointer(); }
    void release_pointer() override { no_pointer(); }
    bool screenshot(WindowId const& window, fs::path const& file) override
    {
        auto g = geometry(window);
        if (!g)
            return false;
        std::string area = std::to_string(g->x) + "," + std::to_string(g->y) + " " + std::to_string(g->width) + "x" + std::to_string(g->height);
        return run("grim -g '" + area + "' '" + file.string() + "' >/dev/null 2>&1; echo $?") == "0\n";
    }

    // Sway's own actions: a floating window is moved and resized; a tiled one is sway's "maximised".
    void move_resize(WindowId const& window, int x, int y, int width, int height) override
    {
        command(window, "floating enable, resize set " + std::to_string(width) + " " + std::to_string(height) + ", move absolute position "
                + std::to_string(x) + " " + std::to_string(y));
    }
    void set_maximised(WindowId const& window, bool maximised) override { command(window, maximised ? "floating disable" : "floating enable"); }
    void set_fullscreen(WindowId const& window, bool fullscreen) override { command(window, fullscreen ? "fullscreen enable" : "fullscreen disable"); }
    void minimise(WindowId const&) override { ADD_FAILURE() << "sway has no minimised state (ask can_minimise())"; }
    void close(WindowId const& window) override { command(window, "kill"); }

private:
    static void no_pointer() { ADD_FAILURE() << "headless sway has no pointer (ask has_pointer())"; }
    static void command(WindowId const& window, std::string const& action)
    {
        run("swaymsg '[con_id=" + window + "] " + action + "' >/dev/null 2>&1");
    }
    // Every view (a window of a program) in the tree, tiled and floating.
    static std::vector<json> views()
    {
        std::vector<json> found;
        json tree = json::parse(run("swaymsg -t get_tree 2>/dev/null"), nullptr, false);
        std::vector<json const*> pending { &tree };
        while (!pending.empty()) {
            json const& node = *pending.back();
            pending.pop_back();
            if (!node.is_object())
                continue;
            if (node.contains("pid") && node["pid"].is_number())
                found.push_back(node);
            for (auto key : { "nodes", "floating_nodes" }) {
                if (auto children = node.find(key); children != node.end() && children->is_array()) {
                    for (auto const& child : *children)
                        pending.push_back(&child);
                }
            }
        }
        return found;
    }
    static std::optional<json> find_view(WindowId const& window)
    {
        for (auto& view : views()) {
            if (std::to_string(view.value("id", 0)) == window)
                return view;
        }
        return std::nullopt;
    }
};

// The display server of this run.
inline Display& display()
{
    static std::unique_ptr<Display> const instance = []() -> std::unique_ptr<Display> {
        // GTK's own choice: Wayland when WAYLAND_DISPLAY is set, unless GDK_BACKEND says otherwise.
        char const* backend = std::getenv("GDK_BACKEND");
        bool wayland = std::getenv("WAYLAND_DISPLAY") && !(backend && std::string_view(backend).starts_with("x11"));
        if (wayland) {
            if (!std::getenv("SWAYSOCK"))
                ADD_FAILURE() << "Wayland without sway: run the desktop tests under scripts/with-wayland.sh";
            return std::make_unique<WaylandDisplay>();
        }
        if (!std::getenv("DISPLAY"))
            ADD_FAILURE() << "no display: run the desktop tests under scripts/with-display.sh";
        return std::make_unique<X11Display>();
    }();
    return *instance;
}

}
