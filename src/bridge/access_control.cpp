/*
 * Decides whether the page making a call may use a command. The table is first filled with
 * permission identifiers, each standing for one command and an allow or deny flag. Adding a
 * capability looks its identifiers up there and flattens it into grants, and the check for a call
 * then reads the grants alone. Permissions therefore have to be declared before a capability that
 * names them is added, which is the order configured_access_table follows.
 */
#include "bridge/access_control.h"

#include "bridge/command_table.h"
#include "config/config.h"
#include "url/url.h"

#include <algorithm>

namespace valdora::access {

namespace {

std::string permission_suffix(std::string_view command)
{
    std::string suffix(command);
    std::replace(suffix.begin(), suffix.end(), '_', '-');
    return suffix;
}

// The shell's own commands and the stems of their permission identifiers.
struct ShellCommand {
    std::string_view command;
    std::string_view area;
    std::string_view action;
};
// The action is stored apart from the command because the two are spelled differently:
// "plugin:window|start_dragging" yields "window:allow-start-dragging", with a hyphen for the
// underscore.
constexpr ShellCommand shell_commands[] {
    { event_listen, "event", "listen" },
    { event_unlisten, "event", "unlisten" },
    { window_minimize, "window", "minimize" },
    { window_close, "window", "close" },
    { window_start_dragging, "window", "start-dragging" },
};

}

std::string allow_permission(std::string_view command)
{
    return "allow-" + permission_suffix(command);
}

std::string deny_permission(std::string_view command)
{
    return "deny-" + permission_suffix(command);
}

std::string shell_permission(std::string_view command, bool allow)
{
    for (auto const& shell : shell_commands) {
        if (shell.command == command)
            return std::string(shell.area) + (allow ? ":allow-" : ":deny-") + std::string(shell.action);
    }
    // No permission is declared under an empty identifier, so a capability that carries this
    // result is refused by add.
    return {};
}

AccessTable AccessTable::with_permissions_for(std::vector<std::string_view> const& commands)
{
    AccessTable table;
    auto declare = [&](std::string identifier, std::string_view command, bool allow) {
        // Copied before the next line moves the identifier away; swapping the two would record an
        // emptied string.
        table.m_permission_identifiers.push_back(identifier);
        table.m_permissions.push_back({ std::move(identifier), { std::string(command), allow } });
    };
    for (auto command : commands) {
        declare(allow_permission(command), command, true);
        declare(deny_permission(command), command, false);
    }
    for (auto const& shell : shell_commands) {
        declare(shell_permission(shell.command, true), shell.command, true);
        declare(shell_permission(shell.command, false), shell.command, false);
    }
    return table;
}

// Works on local vectors and touches the members only after every check has passed, so a refused
// capability leaves the table as it was.
Result<void> AccessTable::add(Capability capability)
{
    if (std::find(m_capability_names.begin(), m_capability_names.end(), capability.name) != m_capability_names.end())
        return Error { "capability " + capability.name + " is already defined" };

    std::vector<OriginPattern> patterns;
    for (auto const& pattern : capability.remote_patterns) {
        if (!pattern.ends_with("/*"))
            return Error { "unsupported address pattern " + pattern };
        auto origin = url::parse(std::string_view(pattern).substr(0, pattern.size() - 2));
        if (!origin || !origin->host() || origin->host()->empty() || origin->pathname() != "/" || !origin->search().empty()
            || !origin->username().empty() || !origin->password().empty())
            return Error { "unsupported address pattern " + pattern };
        patterns.push_back({ origin->scheme(), *origin->host(), origin->port() });
    }

    std::vector<Grant> grants;
    for (auto const& identifier : capability.permissions) {
        auto it = std::find_if(m_permissions.begin(), m_permissions.end(), [&](auto const& entry) { return entry.first == identifier; });
        if (it == m_permissions.end())
            return Error { "capability " + capability.name + " names unknown permission " + identifier };
        // One grant per permission, each with its own copy of the windows and patterns: the
        // launcher's twelve permissions become twelve grants.
        grants.push_back({ capability.windows, capability.local_pages, patterns, it->second.first, it->second.second });
    }
    m_capability_names.push_back(capability.name);
    m_grants.insert(m_grants.end(), grants.begin(), grants.end());
    return {};
}

// The window label must match in either case. A local page is then judged by the flag alone,
// without reading its address; a remote page needs a pattern with the same scheme, host and port,
// whatever its path. A remote address that does not parse matches no grant, so the call is
// refused.
bool AccessTable::grant_matches(Grant const& grant, Caller const& caller) const
{
    if (std::find(grant.windows.begin(), grant.windows.end(), caller.window_label) == grant.windows.end())
        return false;
    if (caller.page_kind == PageKind::Local)
        return grant.local_pages;
    auto address = url::parse(caller.page_address);
    if (!address || !address->host())
        return false;
    return std::any_of(grant.remote.begin(), grant.remote.end(), [&](OriginPattern const& pattern) {
        // The ports are optionals, so a pattern without a port matches only an address whose
        // parsed port is absent too.
        return pattern.scheme == address->scheme() && pattern.host == *address->host() && pattern.port == address->port();
    });
}

bool AccessTable::allows(std::string_view command, Caller const& caller) const
{
    bool allowed = false;
    for (auto const& grant : m_grants) {
        if (grant.command != command || !grant_matches(grant, caller))
            continue;
        if (!grant.allow)
            return false; // a matching denial always wins
        // The scan goes on after a match, since a later grant may still deny the command. With no
        // match at all the answer stays false.
        allowed = true;
    }
    return allowed;
}

Capability launcher_capability()
{
    Capability capability { .name = std::string(config::launcher_capability), .windows = { std::string(config::launcher_label) }, .local_pages = true };
    for (auto command : { event_listen, event_unlisten, window_minimize, window_close, window_start_dragging })
        capability.permissions.push_back(shell_permission(command, true));
    // Every entry of the command table except "toggle_fullscreen", which the game capability
    // grants. A new command stays refused to the launcher until it is listed here.
    for (auto command : { "app_update", "launcher_info", "news", "open_external", "play", "server_status", "start_update" })
        capability.permissions.push_back(allow_permission(command));
    return capability;
}

Capability game_capability()
{
    return {
        .name = std::string(config::game_capability),
        .windows = { std::string(config::game_label) },
        .local_pages = true,
        .remote_patterns = { std::string(config::built_in_origin) + "/*" },
        .permissions = { allow_permission("toggle_fullscreen") },
    };
}

// Replaces the remote pattern of the game capability rather than adding to it, and keeps its
// windows, local access and permission. The name changes because add refuses one already in use.
Capability game_dev_capability(std::string_view site_origin)
{
    auto capability = game_capability();
    capability.name = "game-dev";
    capability.remote_patterns = { std::string(site_origin) + "/*" };
    return capability;
}

AccessTable configured_access_table()
{
    std::vector<std::string_view> names;
    for (auto const& spec : command_specs())
        names.push_back(spec.name);
    auto table = AccessTable::with_permissions_for(names);
    // The configured capabilities are fixed data; they cannot fail to add.
    (void)table.add(launcher_capability());
    (void)table.add(game_capability());
    return table;
}

}
