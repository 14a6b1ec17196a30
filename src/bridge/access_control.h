// Who may call which command: permissions, capabilities and the check made
// before every call reaches the dispatcher. Immutable once the application
// runs, so it is read from any thread without a lock.
#pragma once

#include "common/result.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace valdora::access {

// The shell's own commands that pages reach through the bridge.
inline constexpr std::string_view event_listen = "plugin:event|listen";
inline constexpr std::string_view event_unlisten = "plugin:event|unlisten";
inline constexpr std::string_view window_minimize = "plugin:window|minimize";
inline constexpr std::string_view window_close = "plugin:window|close";
inline constexpr std::string_view window_start_dragging = "plugin:window|start_dragging";

// "allow-" or "deny-" followed by the command name with "_" turned into "-".
std::string allow_permission(std::string_view command);
std::string deny_permission(std::string_view command);
// The shell's own permissions, "window:allow-minimize" and the like; empty
// for a name that is not a shell command.
std::string shell_permission(std::string_view shell_command, bool allow);

enum class PageKind {
    Local,  // the program's own embedded pages
    Remote, // pages loaded from the network
};

// The page making a call, as the shell saw it: the window it is shown in and
// the address of that page's top frame.
struct Caller {
    std::string_view window_label;
    PageKind page_kind;
    std::string_view page_address; // top-frame address; checked against patterns for remote pages
};

struct Capability {
    std::string name;
    std::vector<std::string> windows;         // window labels
    bool local_pages { false };
    std::vector<std::string> remote_patterns; // "<origin>/*"
    std::vector<std::string> permissions;     // permission identifiers
};

class AccessTable {
public:
    // Fails when the capability names an unknown permission, uses an address
    // pattern of another form than "<origin>/*", or reuses a name.
    Result<void> add(Capability);

    bool allows(std::string_view command, Caller const&) const;

    // Identifiers of every permission the table knows.
    std::vector<std::string> const& permission_identifiers() const { return m_permission_identifiers; }

    // The program's permission manifest (allow and deny for each of `commands`)
    // and the shell's own permissions. Capabilities are added afterwards.
    static AccessTable with_permissions_for(std::vector<std::string_view> const& commands);

private:
    struct OriginPattern {
        std::string scheme;
        std::string host;
        std::optional<unsigned> port;
    };
    struct Grant {
        std::vector<std::string> windows;
        bool local_pages;
        std::vector<OriginPattern> remote;
        std::string command;
        bool allow;
    };
    bool grant_matches(Grant const&, Caller const&) const;

    std::vector<std::string> m_permission_identifiers;
    std::vector<std::pair<std::string, std::pair<std::string, bool>>> m_permissions; // identifier -> (command, allow)
    std::vector<std::string> m_capability_names;
    std::vector<Grant> m_grants;
};

// The configured capabilities and, when the site origin in effect is not the
// built-in one, the run-time one for its origin.
Capability launcher_capability();
Capability game_capability();
Capability game_dev_capability(std::string_view site_origin);

// The permission manifest of the eight commands with the two configured
// capabilities; the run-time one is added by startup when it applies.
AccessTable configured_access_table();

}
