// The display server of the run, as a user and the window manager see it:
// finding the program's windows, their geometry and state, the active window,
// keys, the pointer, screenshots, and the window manager's own
// actions (move, maximise, full screen, minimise, close). Tests use only this
// interface; `display()` picks the implementation for the run's display
// server (today X11: DISPLAY set; a Wayland implementation goes beside
// X11Display in display.h's factory, the tests stay as they are).
//
// Windows are named by an opaque WindowId (empty: none). Positions and sizes
// are in the screen's pixels; `Geometry` is a window's inner (client) area.
#pragma once

#include "harness/process.h"

#include <cstring>
#include <memory>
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
    virtual std::string name() const = 0; // "x11"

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

// The display server of this run.
inline Display& display()
{
    static std::unique_ptr<Display> const instance = []() -> std::unique_ptr<Display> {
        // GTK's own choice: Wayland when WAYLAND_DISPLAY is set, unless GDK_BACKEND says otherwise.
        char const* backend = std::getenv("GDK_BACKEND");
        bool wayland = std::getenv("WAYLAND_DISPLAY") && !(backend && std::string_view(backend).starts_with("x11"));
        if (wayland)
            ADD_FAILURE() << "the desktop tests have no Wayland implementation of Display yet";
        else if (!std::getenv("DISPLAY"))
            ADD_FAILURE() << "no display: run the desktop tests under scripts/with-display.sh";
        return std::make_unique<X11Display>();
    }();
    return *instance;
}

}
