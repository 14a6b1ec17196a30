// The launcher with a test driver: the real startup, windows and bridge, plus
// a line protocol on standard input to open windows, run page scripts and emit
// events, and stand-in bodies that report on standard output when they run.
//
// Requests (one JSON object a line):
//   {"id":1,"op":"open","label":"game","url":"http://..."}
//     (optional: "width", "height", "centred", "maximised"; "same_origin_only": true
//     refuses top-frame navigations to other origins, with no navigation guard)
//   {"id":2,"op":"eval","label":"launcher","script":"return 1 + 1;"}
//   {"id":3,"op":"emit","event":"update-found","payload":{...}}
//   {"id":4,"op":"restart"} (the new process prints its own "ready" line)
//   {"id":5,"op":"window","label":"game"}  (its state, or null when there is none;
//                                           answered when the loop is next idle)
// Answers: {"id":1,"ok":true,"value":...} or {"id":1,"ok":false,"error":"..."}.
// A stand-in body prints {"body":"play","args":{...}} before it answers null.
// Tests mark their own calls with an argument key the commands do not read;
// "hold_ms" keeps a stand-in busy for that long. With VALDORA_PROBE_REAL_BODIES=1
// in the environment every command keeps its real body. With
// VALDORA_PROBE_GAME_LAUNCHED set, the game-launched flag is set at setup.
// VALDORA_PROBE_SAVE_PAUSE_MS=<n> pauses the window-state save n ms after each
// line it writes, so that a test can end the process in the middle of it.

#include "bridge/command_table.h"
#include "app/startup.h"
#include "platform/shell.h"
#include "url/url.h"

#include <glib-unix.h>
#include <glib.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <cstdio>
#include <thread>
#include <vector>
#include <unistd.h>

namespace {

void print_line(nlohmann::json const& line)
{
    std::printf("%s\n", line.dump().c_str());
    std::fflush(stdout);
}

void answer(nlohmann::json const& id, valdora::Result<nlohmann::json> const& result)
{
    nlohmann::json line { { "id", id }, { "ok", result.ok() } };
    if (result.ok())
        line["value"] = result.value();
    else
        line["error"] = result.error();
    print_line(line);
}

// What an installer's hand-over does, then the program started again with
// the same arguments, as the installer would: the new process must find the
// single-instance lock free.
[[noreturn]] void restart(valdora::platform::App& app)
{
    app.cleanup_before_exit();
    std::vector<char*> argv;
    for (auto const& argument : app.arguments())
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    GError* error = nullptr;
    g_spawn_async(nullptr, argv.data(), nullptr, GSpawnFlags(0), nullptr, nullptr, nullptr, &error);
    if (error)
        g_error_free(error);
    std::fflush(nullptr);
    _exit(0);
}

void handle(valdora::platform::App& app, nlohmann::json const& request)
{
    auto id = request.value("id", nlohmann::json());
    std::string op = request.value("op", "");
    if (op == "open") {
        valdora::platform::WindowSettings settings {
            .label = request.value("label", ""),
            .content = valdora::platform::RemotePage { request.value("url", "") },
            .title = "probe",
            .inner_size = { request.value("width", 800), request.value("height", 600) },
            .centred = request.value("centred", false),
            .maximised = request.value("maximised", false),
        };
        if (request.value("same_origin_only", false)) {
            auto origin_of = [](std::string const& address) {
                auto parsed = valdora::url::parse(address);
                return parsed ? parsed->origin() : std::string();
            };
            settings.on_navigation = [origin_of, origin = origin_of(request.value("url", ""))](std::string const& address) {
                return origin_of(address) == origin;
            };
        }
        auto window = app.create_window(std::move(settings));
        answer(id, window ? valdora::Result<nlohmann::json>(nullptr) : valdora::Error { window.error() });
    } else if (op == "eval") {
        auto* window = app.window(request.value("label", ""));
        if (!window) {
            answer(id, valdora::Error { "no such window" });
            return;
        }
        window->evaluate(request.value("script", ""), [id](valdora::Result<std::string> result) {
            if (!result)
                return answer(id, valdora::Error { result.error() });
            answer(id, nlohmann::json::parse(result.value(), nullptr, false));
        });
    } else if (op == "restart") {
        restart(app); // answers nothing: the process ends
    } else if (op == "window") {
        // Answered once the loop is idle: the window events handled before
        // the answer have then reached the services too, so a test that saw
        // this geometry knows the program has taken it in.
        struct Ask {
            valdora::platform::App* app;
            nlohmann::json id;
            std::string label;
        };
        auto* ask = new Ask { &app, id, request.value("label", "") };
        g_idle_add_full(
            G_PRIORITY_DEFAULT_IDLE, [](gpointer data) {
                std::unique_ptr<Ask> asked(static_cast<Ask*>(data));
                auto* window = asked->app->window(asked->label);
                if (!window) {
                    answer(asked->id, nlohmann::json(nullptr));
                    return G_SOURCE_REMOVE;
                }
                auto size = window->inner_size();
                auto position = window->outer_position();
                answer(asked->id, nlohmann::json {
                    { "fullscreen", window->is_fullscreen() },
                    { "maximised", window->is_maximised() },
                    { "size", { size.width, size.height } },
                    { "position", { position.x, position.y } },
                    { "address", window->page_address() },
                });
                return G_SOURCE_REMOVE;
            },
            ask, nullptr);
    } else if (op == "emit") {
        app.emit(request.value("event", ""), request.value("payload", nlohmann::json()));
        answer(id, nlohmann::json(nullptr));
    } else {
        answer(id, valdora::Error { "unknown op " + op });
    }
}

gboolean on_input(gint fd, GIOCondition, gpointer data)
{
    static std::string buffer;
    char chunk[4096];
    ssize_t count = read(fd, chunk, sizeof chunk);
    if (count <= 0)
        return G_SOURCE_REMOVE;
    buffer.append(chunk, static_cast<size_t>(count));
    for (size_t end; (end = buffer.find('\n')) != std::string::npos;) {
        auto request = nlohmann::json::parse(buffer.substr(0, end), nullptr, false);
        buffer.erase(0, end + 1);
        if (request.is_object())
            handle(*static_cast<valdora::platform::App*>(data), request);
    }
    return G_SOURCE_CONTINUE;
}

}

int main(int argc, char** argv)
{
    valdora::LauncherHooks hooks;
    hooks.add_commands = [](valdora::Dispatcher& dispatcher) {
        if (char const* real = std::getenv("VALDORA_PROBE_REAL_BODIES"); real && std::string_view(real) == "1")
            return;
        // Stand-ins that say when they run, so a test can tell that a refused
        // call ran nothing. launcher_info and start_update keep their real bodies.
        for (auto name : { "app_update", "news", "open_external", "play", "server_status", "toggle_fullscreen" }) {
            (void)dispatcher.add(name, [name](valdora::CommandCall const& call) -> valdora::Result<nlohmann::json> {
                print_line({ { "body", name }, { "args", call.arguments } });
                // A test can keep a call busy to see what else runs meanwhile.
                if (auto hold = call.arguments.find("hold_ms"); hold != call.arguments.end() && hold->is_number_unsigned())
                    std::this_thread::sleep_for(std::chrono::milliseconds(hold->get<unsigned>()));
                return nlohmann::json(nullptr);
            });
        }
    };
    if (char const* pause = std::getenv("VALDORA_PROBE_SAVE_PAUSE_MS")) {
        hooks.after_state_file_line = [pause = std::chrono::milliseconds(std::atoi(pause))] { std::this_thread::sleep_for(pause); };
    }
    hooks.after_setup = [](valdora::platform::App& app) {
        // What a Play in this process leaves behind, before any page can call:
        // lets a test see the updater defer a found update.
        if (std::getenv("VALDORA_PROBE_GAME_LAUNCHED"))
            app.state<valdora::StartupSettings>()->game_launched = true;
        g_unix_fd_add(STDIN_FILENO, G_IO_IN, on_input, &app);
        print_line({ { "ready", true } });
    };
    int status = valdora::run_launcher(argc, argv, hooks);
    std::fflush(nullptr);
    _exit(status);
}
