// The two start-time overrides (site origin, update-manifest address), the
// record through which startup hands them to every command, and the two
// arguments that only print a text.
#pragma once

#include <atomic>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace valdora {

// Immutable after the setup hook publishes it, apart from `game_launched`,
// which only ever goes from false to true. Safe to read from any thread.
struct StartupSettings {
    std::string server;                       // site origin in effect, never empty, no trailing "/"
    std::optional<std::string> update_url;    // trimmed, no trailing "/", not validated
    // Set by `play` through a shared read-only record, hence mutable.
    mutable std::atomic<bool> game_launched { false };
};

// Where the settings reader looks: the process's arguments (the program's own
// path first) and an environment lookup.
struct SettingSources {
    std::span<char const* const> arguments;
    // Returns the variable's value, or nothing when it is not set.
    std::optional<std::string> (*environment)(char const* name);
};

// The process's own environment.
std::optional<std::string> process_environment(char const* name);

// Removes Unicode White_Space from both ends of UTF-8 text, then every "/"
// from the end.
std::string clean_setting_value(std::string_view raw);

// "--<name>=" on the command line (first match wins), else the environment
// variable; cleaned; nothing when absent or empty after cleaning.
std::optional<std::string> read_setting(SettingSources const&, std::string_view name, char const* environment_variable);

// The site origin in effect: an accepted override (http on 127.0.0.1 or
// localhost, https on the site's domain or a subdomain of it), else the
// built-in origin.
std::string resolve_site_origin(SettingSources const&);

// The update-manifest address override, stored as read.
std::optional<std::string> resolve_update_url(SettingSources const&);

// True when `origin` is the built-in origin, byte for byte.
bool is_built_in_origin(std::string_view origin);

// What the command line asks for before anything starts.
enum class CommandLineRequest {
    run,     // the launcher
    help,    // the usage text, then the end
    version, // "Valdora <version>", then the end
};

// The first argument after the program's own path that is exactly "--help"
// or "--version" decides; with neither, the launcher runs. Other arguments
// do not matter here.
CommandLineRequest command_line_request(std::span<char const* const> arguments);

// The texts the two requests print, each ending with a line feed.
std::string usage_text();
std::string version_text();

}
