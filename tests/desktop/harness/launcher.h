// The launcher under test, in a process of its own for one Home.
//
// Options pick the program (the probe: the real startup with a line-protocol
// driver, tests/desktop/probe_main.cpp; or the real `valdora`, the build's or
// another such as an installed release), its site
// origin and update address (dead local addresses unless the test sets them;
// "" for the built-in ones, which only the offline tests may reach), more
// arguments and environment, the probe's real command bodies, and a wrapper
// program that runs the launcher in its place (unshare, env ...).
// desktop_entry_command(entry) reads the command of an installed desktop
// entry, for a Launcher over the program a player's menu starts.
#pragma once

#include "harness/display.h"
#include "harness/home.h"
#include "harness/sites.h"

#include <glib.h>

namespace desktop {

// The command of a desktop entry's Exec line, as a desktop runs it (GLib's
// reading of the value and its quoting), without field codes (%u, %f, ...)
// and with "%%" made "%". Empty when there is no Exec line.
inline std::vector<std::string> desktop_entry_command(fs::path const& entry)
{
    std::vector<std::string> words;
    GKeyFile* file = g_key_file_new();
    gchar* exec = g_key_file_load_from_file(file, entry.c_str(), G_KEY_FILE_NONE, nullptr)
        ? g_key_file_get_string(file, G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_EXEC, nullptr)
        : nullptr;
    gchar** argv = nullptr;
    if (exec && g_shell_parse_argv(exec, nullptr, &argv, nullptr)) {
        for (gchar** word = argv; *word; ++word) {
            std::string text = *word;
            if (text.size() == 2 && text[0] == '%' && text[1] != '%')
                continue;
            for (size_t at = 0; (at = text.find("%%", at)) != std::string::npos; ++at)
                text.erase(at, 1);
            words.push_back(text);
        }
        g_strfreev(argv);
    }
    g_free(exec);
    g_key_file_free(file);
    return words;
}

struct LauncherOptions {
    enum class Program {
        Probe,   // valdora_probe: every window and page reachable through requests
        Valdora, // the program as a player starts it
    };
    Program program { Program::Probe };
    std::string executable;                           // another build of `program` (an installed release); "": the build's
    std::string server { dead_origin() };             // --server; "": the built-in origin
    std::string update_url { dead_update_address() }; // --update-url; "": the built-in endpoint
    std::vector<std::string> arguments;               // after those two
    Environment environment;                          // after the Home's
    bool real_bodies { false };                       // the probe keeps every command's real body
    std::vector<std::string> wrapper;                 // runs as `wrapper... program arguments...`
    bool wait_ready { true };                         // the probe: waits for its "ready" line
};

class Launcher : public Process {
public:
    using Options = LauncherOptions;
    using Program = LauncherOptions::Program;

    explicit Launcher(Home const& home, Options options = {})
        : Launcher(home, options, command_line(options))
    {
    }

    // The launcher's own arguments, as it was given them.
    std::vector<std::string> const& arguments() const { return m_arguments; }

    // A window of this process, by its exact title ("Valdora", or "probe" for
    // windows the probe opens), waiting up to `limit` for it to be shown.
    WindowId window(std::string const& title = "Valdora", std::chrono::milliseconds limit = 20s)
    {
        return display().find(pid(), title, limit);
    }

    // --- The probe's requests (see probe_main.cpp) ---

    // Runs `script` as an async function body in the page of window `label`:
    // its value, or {"eval-error": text}.
    json eval(std::string const& label, std::string const& script)
    {
        auto reply = request({ { "op", "eval" }, { "label", label }, { "script", script } });
        return reply.value("ok", false) ? reply.value("value", json()) : json { { "eval-error", reply.value("error", "") } };
    }
    // Waits until `script` returns true in the page.
    bool wait_for(std::string const& label, std::string const& script, std::chrono::milliseconds limit = 15s)
    {
        return eventually([&] { return eval(label, script) == true; }, limit);
    }
    // Calls `command` from the page's top frame: "resolved: <json>" or the rejection text.
    std::string invoke(std::string const& label, std::string const& command, json const& arguments)
    {
        auto outcome = eval(label, "try { return 'resolved: ' + JSON.stringify(await window.__VALDORA__.invoke("
                + json(command).dump() + ", " + arguments.dump() + ")); } catch (e) { return String(e); }");
        return outcome.is_string() ? outcome.get<std::string>() : outcome.dump();
    }
    // The window's state as the program knows it ({fullscreen, maximised,
    // size, position, address}), or null when there is no such window.
    json window_state(std::string const& label) { return request({ { "op", "window" }, { "label", label } }).value("value", json()); }
    // Waits until the window's state satisfies `holds`.
    template<typename Predicate>
    bool wait_for_window(std::string const& label, Predicate holds, std::chrono::milliseconds limit = 10s)
    {
        return eventually([&] { return holds(window_state(label)); }, limit, 100ms);
    }
    // Opens a window titled "probe" with `address` (options: width, height,
    // centred, maximised) and returns it as the display shows it.
    WindowId open(std::string const& label, std::string const& address, json options = json::object())
    {
        options["op"] = "open";
        options["label"] = label;
        options["url"] = address;
        auto answer = request(options);
        EXPECT_TRUE(answer.value("ok", false)) << answer.dump();
        return window("probe");
    }
    WindowId open_game(std::string const& address, json options = json::object()) { return open("game", address, std::move(options)); }
    // Emits an event to the pages that listen to it.
    void emit(std::string const& event, json const& payload) { request({ { "op", "emit" }, { "event", event }, { "payload", payload } }); }
    // Whether a stand-in body ran for a call whose arguments carry "probe": `mark`.
    bool body_ran(std::string const& mark)
    {
        emit("sync", nullptr); // its answer comes after every line printed before it
        for (auto const& line : lines()) {
            if (line.contains("body") && line["args"].value("probe", json()) == mark)
                return true;
        }
        return false;
    }

private:
    Launcher(Home const& home, Options const& options, std::pair<std::string, std::vector<std::string>> const& command)
        : Process(command.first, command.second, environment(home, options), options.program == Program::Probe ? Io::LineProtocol : Io::Captured, home.logs())
        , m_arguments(own_arguments(options))
    {
        if (options.program == Program::Probe && options.wait_ready) {
            EXPECT_TRUE(wait_ready()) << "the launcher did not start";
        }
    }

    static std::vector<std::string> own_arguments(Options const& options)
    {
        std::vector<std::string> arguments;
        if (!options.server.empty())
            arguments.push_back("--server=" + options.server);
        if (!options.update_url.empty())
            arguments.push_back("--update-url=" + options.update_url);
        arguments.insert(arguments.end(), options.arguments.begin(), options.arguments.end());
        return arguments;
    }

    static std::pair<std::string, std::vector<std::string>> command_line(Options const& options)
    {
        std::string program = !options.executable.empty() ? options.executable : options.program == Program::Probe ? VALDORA_PROBE : VALDORA;
        std::vector<std::string> arguments = own_arguments(options);
        if (options.wrapper.empty())
            return { program, arguments };
        std::vector<std::string> wrapped(options.wrapper.begin() + 1, options.wrapper.end());
        wrapped.push_back(program);
        wrapped.insert(wrapped.end(), arguments.begin(), arguments.end());
        return { options.wrapper.front(), wrapped };
    }

    static Environment environment(Home const& home, Options const& options)
    {
        Environment environment = home.environment();
        // Only what the test gives: no setting or proxy of the machine running it.
        for (auto name : { "VALDORA_SERVER", "VALDORA_UPDATE_URL", "VALDORA_PROBE_REAL_BODIES", "http_proxy", "https_proxy", "all_proxy",
                 "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY" })
            environment.emplace_back(name, std::nullopt);
        if (options.real_bodies)
            environment.emplace_back("VALDORA_PROBE_REAL_BODIES", "1");
        environment.insert(environment.end(), options.environment.begin(), options.environment.end());
        return environment;
    }

    std::vector<std::string> m_arguments;
};

}
