// The program's eight commands: names, argument keys, how each runs, and the
// dispatch routine that runs a call once access control has let it through.
#pragma once

#include "common/result.h"
#include "config/startup_settings.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace valdora::platform {
class App;
class Window;
}

namespace valdora {

enum class CommandKind {
    Synchronous,  // runs on the event-loop thread and replies before dispatch returns
    Asynchronous, // runs as a task on a worker thread
};

enum class ArgumentType {
    String,
    Boolean,
};

struct ArgumentSpec {
    std::string_view key;
    ArgumentType type;
};

struct CommandSpec {
    std::string_view name;
    CommandKind kind;
    std::span<ArgumentSpec const> arguments; // required keys; other keys are ignored
};

// The eight commands, in name order.
std::span<CommandSpec const> command_specs();
CommandSpec const* find_command(std::string_view name);

// Checks the page's argument object against the command's keys: "command {}
// missing required key {}", or the decoder's message for a wrong type.
Result<void> check_arguments(CommandSpec const&, nlohmann::json const& arguments);

// Answers a call exactly once, from any thread. Dropping a channel that was
// never answered rejects the call, so no promise is left unsettled.
class ReplyChannel {
public:
    using Sink = std::function<void(Result<nlohmann::json>)>;
    explicit ReplyChannel(Sink);
    ReplyChannel(ReplyChannel&&) noexcept = default;
    ReplyChannel& operator=(ReplyChannel&&) noexcept = default;
    ~ReplyChannel();

    void send(Result<nlohmann::json>);

private:
    Sink m_sink;
};

// One call from a page that passed the access check.
struct Invocation {
    std::string command;
    nlohmann::json arguments; // an object
    std::string window_label;
    ReplyChannel reply;
};

// What a command body receives.
struct CommandCall {
    nlohmann::json const& arguments;
    StartupSettings const& cfg;
    platform::App* app;       // the running application
    platform::Window* window; // the calling window; valid in synchronous commands only
};

using CommandBody = std::function<Result<nlohmann::json>(CommandCall const&)>;

class Dispatcher {
public:
    // `spawn` starts a task on a worker thread; tasks may run any number at once.
    using Spawner = std::function<void(std::function<void()>)>;
    explicit Dispatcher(Spawner);

    // Gives a body to one of the eight commands. Names outside the table are refused.
    Result<void> add(std::string_view name, CommandBody);

    // Runs the call and returns true, or returns false for a name that has
    // no body (the shell then answers "Command {} not found").
    // `cfg` must outlive every task the dispatcher starts.
    bool dispatch(Invocation&&, StartupSettings const& cfg, platform::App*, platform::Window*) const;

private:
    Spawner m_spawn;
    std::map<std::string, std::pair<CommandSpec const*, std::shared_ptr<CommandBody const>>, std::less<>> m_bodies;
};

}
