/*
 * Holds the fixed list of commands and carries each call to its body. A body is registered under a
 * listed name; dispatch then checks the arguments against that command's spec and either runs the
 * body at once or hands it to the spawner. The answer travels through a reply channel that passes
 * on one result at most, and reports an error if it is destroyed unanswered.
 */
#include "bridge/command_table.h"

#include "common/json_type_name.h"

#include <algorithm>
#include <array>

namespace valdora {

namespace {

constexpr ArgumentSpec open_external_arguments[] { { "url", ArgumentType::String } };
constexpr ArgumentSpec play_arguments[] { { "fullscreen", ArgumentType::Boolean } };

constexpr std::array<CommandSpec, 8> commands { {
    { "app_update", CommandKind::Asynchronous, {} },
    { "launcher_info", CommandKind::Synchronous, {} },
    { "news", CommandKind::Asynchronous, {} },
    { "open_external", CommandKind::Synchronous, open_external_arguments },
    { "play", CommandKind::Asynchronous, play_arguments },
    { "server_status", CommandKind::Asynchronous, {} },
    { "start_update", CommandKind::Asynchronous, {} },
    { "toggle_fullscreen", CommandKind::Synchronous, {} },
} };

}

std::span<CommandSpec const> command_specs()
{
    return commands;
}

// The pointer leads into the static table, so Dispatcher can keep it beside the body.
CommandSpec const* find_command(std::string_view name)
{
    auto it = std::find_if(commands.begin(), commands.end(), [&](CommandSpec const& spec) { return spec.name == name; });
    return it == commands.end() ? nullptr : &*it;
}

Result<void> check_arguments(CommandSpec const& spec, nlohmann::json const& arguments)
{
    for (auto const& argument : spec.arguments) {
        // Anything but an object counts as lacking the key, yet a command without arguments
        // accepts any value, as the loop never runs. Extra keys are ignored. For "play", a
        // "fullscreen" of "yes" is refused because a boolean is expected.
        auto it = arguments.is_object() ? arguments.find(argument.key) : arguments.end();
        if (!arguments.is_object() || it == arguments.end())
            return Error { "command " + std::string(spec.name) + " missing required key " + std::string(argument.key) };
        bool fits = argument.type == ArgumentType::String ? it->is_string() : it->is_boolean();
        if (!fits) {
            std::string_view expected = argument.type == ArgumentType::String ? "a string" : "a boolean";
            return Error { "invalid type for key " + std::string(argument.key) + " of command " + std::string(spec.name)
                + ": expected " + std::string(expected) + ", got " + std::string(json_type_name(*it, JsonTypeWords::Json)) };
        }
    }
    return {};
}

ReplyChannel::ReplyChannel(Sink sink)
    : m_sink(std::move(sink))
{
}

ReplyChannel::~ReplyChannel()
{
    if (m_sink)
        send(Error { "the command ended without an answer" });
}

void ReplyChannel::send(Result<nlohmann::json> result)
{
    if (!m_sink)
        return;
    auto sink = std::move(m_sink);
    // A moved-from std::function has no specified state, so it is cleared by hand, and before the
    // sink runs: a second send or the destructor then finds nothing to call.
    m_sink = nullptr;
    sink(std::move(result));
}

Dispatcher::Dispatcher(Spawner spawn)
    : m_spawn(std::move(spawn))
{
}

Result<void> Dispatcher::add(std::string_view name, CommandBody body)
{
    auto const* spec = find_command(name);
    if (!spec)
        return Error { "no command named " + std::string(name) };
    // Adding a name again replaces its body, while tasks already spawned keep the old one alive
    // through their shared pointer.
    m_bodies[std::string(name)] = { spec, std::make_shared<CommandBody const>(std::move(body)) };
    return {};
}

// False means no body is registered, and the invocation is then left unmoved and unanswered for
// the caller. Refused arguments still give true, because the error has been sent as the reply.
bool Dispatcher::dispatch(Invocation&& invocation, StartupSettings const& cfg, platform::App* app, platform::Window* window) const
{
    auto it = m_bodies.find(invocation.command);
    if (it == m_bodies.end())
        return false;
    auto const& [spec, body] = it->second;
    if (auto checked = check_arguments(*spec, invocation.arguments); !checked) {
        invocation.reply.send(Error { checked.error() });
        return true;
    }
    if (spec->kind == CommandKind::Synchronous) {
        invocation.reply.send((*body)(CommandCall { invocation.arguments, cfg, app, window }));
        return true;
    }
    // std::function needs a copyable task; the call itself moves only.
    auto call = std::make_shared<Invocation>(std::move(invocation));
    // The task holds cfg by reference and app as a plain pointer, so both must outlive it. The
    // body gets a null window here, unlike a synchronous one.
    m_spawn([body = body, call, &cfg, app] {
        call->reply.send((*body)(CommandCall { call->arguments, cfg, app, nullptr }));
    });
    return true;
}

}
