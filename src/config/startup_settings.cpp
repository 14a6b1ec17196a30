/*
 * Works out the launcher's startup choices from the command line and the environment. A setting is
 * found by read_setting, cleaned of surrounding white space and trailing slashes, and counts as
 * unset if nothing is left. The site address must then also pass a check of scheme and host, or
 * the built-in origin is used. The help and version requests are read separately, straight from
 * the arguments.
 */
#include "config/startup_settings.h"

#include "config/config.h"
#include "url/unicode_library.h"
#include "url/url.h"
#include "url/utf8.h"

#include <cstdint>
#include <cstdlib>

namespace valdora {

namespace {

bool is_valid_utf8(std::string_view text)
{
    // Well-formed text is the only text that survives repair unchanged.
    return url::sanitize_utf8(text) == text;
}

bool is_white_space(char32_t code_point)
{
    // Without ICU the program does not start (main); nothing is trimmed then.
    auto const* library = url::unicode_library();
    return library && library->u_has_binary_property(static_cast<std::int32_t>(code_point), url::icu::property_white_space);
}

bool is_accepted_override(url::Url const& address)
{
    auto const& host = address.host();
    // An address without a host has nothing to compare, so it is refused before the scheme is
    // looked at.
    if (!host)
        return false;
    if (address.scheme() == "http")
        return *host == "127.0.0.1" || *host == "localhost";
    if (address.scheme() == "https") {
        std::string_view domain = config::site_domain;
        if (*host == domain)
            return true;
        // The character before the domain must be a dot. With example.com (11 characters),
        // play.example.com has 16 and index 4 is the dot, while myexample.com has 13 and index 1
        // is a letter. The size test requires at least one character before the dot and keeps the
        // index from wrapping below zero.
        return host->size() > domain.size() + 1 && host->ends_with(domain)
            && (*host)[host->size() - domain.size() - 1] == '.';
    }
    return false;
}

}

// A variable that is set but empty gives an empty string, not nullopt. The value is copied because
// later changes to the environment may overwrite the text getenv points to.
std::optional<std::string> process_environment(char const* name)
{
    char const* value = std::getenv(name);
    if (!value)
        return std::nullopt;
    return std::string(value);
}

std::string clean_setting_value(std::string_view raw)
{
    // Trimming works on whole code points, since a white space character may take several bytes in
    // UTF-8.
    std::u32string text = url::decode_utf8(raw);
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && is_white_space(text[begin]))
        ++begin;
    while (end > begin && is_white_space(text[end - 1]))
        --end;
    while (end > begin && text[end - 1] == U'/')
        --end;
    std::string cleaned;
    for (size_t i = begin; i < end; ++i)
        url::append_utf8(cleaned, text[i]);
    return cleaned;
}

// Once a usable argument is found the environment is not asked, even if cleaning leaves nothing:
// "--server=" gives nullopt although the variable may be set.
std::optional<std::string> read_setting(SettingSources const& sources, std::string_view name, char const* environment_variable)
{
    std::string prefix = "--" + std::string(name) + "=";
    std::string raw;
    bool found = false;
    for (char const* argument : sources.arguments) {
        if (!argument)
            continue;
        std::string_view text = argument;
        // An argument that is not UTF-8 text cannot carry a setting: it is
        // passed over as if it were not there, like such an environment value.
        if (!text.starts_with(prefix) || !is_valid_utf8(text))
            continue;
        raw = text.substr(prefix.size());
        found = true;
        // The first readable match wins over later repeats.
        break;
    }
    if (!found) {
        auto value = sources.environment(environment_variable);
        if (!value || !is_valid_utf8(*value))
            return std::nullopt;
        raw = std::move(*value);
    }
    std::string cleaned = clean_setting_value(raw);
    if (cleaned.empty())
        return std::nullopt;
    return cleaned;
}

std::string resolve_site_origin(SettingSources const& sources)
{
    auto value = read_setting(sources, "server", "VALDORA_SERVER");
    if (!value)
        return std::string(config::built_in_origin);
    auto address = url::parse(*value);
    // A refused address leads straight to the built-in origin. A refused argument does not bring
    // the environment variable back into play.
    if (!address || !is_accepted_override(*address))
        return std::string(config::built_in_origin);
    std::string origin = address->scheme() + "://" + *address->host();
    if (auto port = address->port())
        origin += ":" + std::to_string(*port);
    return origin;
}

std::optional<std::string> resolve_update_url(SettingSources const& sources)
{
    // The text is returned cleaned but not parsed as an address.
    return read_setting(sources, "update-url", "VALDORA_UPDATE_URL");
}

bool is_built_in_origin(std::string_view origin)
{
    // This compares plain text, so it expects the form resolve_site_origin returns, without a path
    // or a trailing slash.
    return origin == config::built_in_origin;
}

CommandLineRequest command_line_request(std::span<char const* const> arguments)
{
    // Index 0 is the program's name. The first of the two options decides, so "--version --help"
    // prints the version, and anything else is passed over.
    for (size_t i = 1; i < arguments.size(); ++i) {
        if (!arguments[i])
            continue;
        std::string_view argument = arguments[i];
        if (argument == "--help")
            return CommandLineRequest::help;
        if (argument == "--version")
            return CommandLineRequest::version;
    }
    return CommandLineRequest::run;
}

std::string usage_text()
{
    // The defaults shown come from the same constants the program uses, so the help follows when
    // they change.
    std::string const origin(config::built_in_origin);
    std::string const domain(config::site_domain);
    std::string const endpoint(config::update_endpoint);
    return "Usage: valdora [--server=URL] [--update-url=URL]\n"
           "       valdora --help | --version\n"
           "\n"
           "The launcher of the online game Valdora: server status, news, its own\n"
           "updates, and the game in a window of its own.\n"
           "\n"
           "  --server=URL      the game site: http on 127.0.0.1 or localhost, or https\n"
           "                    on " + domain + " or a subdomain of it; any other\n"
           "                    value is ignored (default " + origin + ",\n"
           "                    environment VALDORA_SERVER)\n"
           "  --update-url=URL  the update manifest (default\n"
           "                    " + endpoint + ",\n"
           "                    environment VALDORA_UPDATE_URL)\n"
           "  --help            print this text and exit\n"
           "  --version         print the version and exit\n"
           "\n"
           "An argument wins over its environment variable. One launcher runs per\n"
           "user: starting another brings the running one forward. See valdora(6).\n";
}

std::string version_text()
{
    return std::string(config::product_name) + " " + std::string(config::version) + "\n";
}

}
