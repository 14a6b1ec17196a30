/*
 * Works out the values the program starts with from its command line and environment. read_setting
 * finds the raw text, a `--name=value` argument coming before the environment variable, and
 * clean_setting_value trims it; text with nothing left counts as no setting. resolve_site_origin
 * then parses the text and takes it only for an accepted scheme and host, so a refused or missing
 * override gives the built-in origin. The UTF-8 check comes before cleaning because the trimming
 * decodes whole code points.
 */
#include "lib/startup_settings.h"

#include "lib/config.h"
#include "url/url.h"

#include <unicode/uchar.h>

#include <cstdlib>
#include <cstring>

namespace valdora {

namespace {

// Decodes the UTF-8 sequence at `text[index]`; returns its length, or 0 when
// the bytes there are not well-formed UTF-8 (overlong forms, surrogates and
// values past U+10FFFF included).
size_t decode_utf8(std::string_view text, size_t index, char32_t& code_point)
{
    // Plain char may be signed, which would turn bytes from 0x80 up negative and break the
    // comparisons below.
    auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(index);
    size_t length;
    char32_t value;
    char32_t minimum;
    if (lead < 0x80)
        return code_point = lead, 1;
    // The lead byte's high bits give the length, its low bits the start of the value. E2 82 AC has
    // length 3 and starts at 2; the next two bytes add six bits each, giving 0x82 and then 0x20AC,
    // which is above the three-byte minimum of 0x800.
    if ((lead & 0xE0) == 0xC0)
        length = 2, value = lead & 0x1F, minimum = 0x80;
    else if ((lead & 0xF0) == 0xE0)
        length = 3, value = lead & 0x0F, minimum = 0x800;
    else if ((lead & 0xF8) == 0xF0)
        length = 4, value = lead & 0x07, minimum = 0x10000;
    else
        return 0;
    if (index + length > text.size())
        return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(index + i) & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (byte(index + i) & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    code_point = value;
    return length;
}

bool is_valid_utf8(std::string_view text)
{
    char32_t ignored;
    for (size_t i = 0; i < text.size();) {
        size_t length = decode_utf8(text, i, ignored);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

bool is_white_space(char32_t code_point)
{
    return u_hasBinaryProperty(static_cast<UChar32>(code_point), UCHAR_WHITE_SPACE);
}

bool is_accepted_override(url::Url const& address)
{
    auto const& host = address.host();
    if (!host)
        return false;
    if (address.scheme() == "http")
        return *host == "127.0.0.1" || *host == "localhost";
    if (address.scheme() == "https") {
        std::string_view domain = config::site_domain;
        if (*host == domain)
            return true;
        // With a domain of 11 characters, a host of 15 must have a dot at index 3. Without that
        // test, a longer name merely ending in the same letters would pass.
        return host->size() > domain.size() + 1 && host->ends_with(domain)
            && (*host)[host->size() - domain.size() - 1] == '.';
    }
    return false;
}

}

std::optional<std::string> process_environment(char const* name)
{
    char const* value = std::getenv(name);
    if (!value)
        return std::nullopt;
    return std::string(value);
}

std::string clean_setting_value(std::string_view raw)
{
    // Only well-formed text reaches here; trim whole code points.
    size_t begin = 0;
    size_t end = raw.size();
    char32_t code_point;
    while (begin < end) {
        size_t length = decode_utf8(raw, begin, code_point);
        if (length == 0 || !is_white_space(code_point))
            break;
        begin += length;
    }
    while (end > begin) {
        // Step back to the start of the last code point.
        size_t start = end - 1;
        // For a value ending in E3 80 80 (U+3000) this goes back two bytes to E3, so the space is
        // dropped whole.
        while (start > begin && (static_cast<unsigned char>(raw[start]) & 0xC0) == 0x80)
            --start;
        size_t length = decode_utf8(raw, start, code_point);
        if (length == 0 || start + length != end || !is_white_space(code_point))
            break;
        end = start;
    }
    // Slashes go after the white space, so a value ending in a slash and then a space loses both.
    while (end > begin && raw[end - 1] == '/')
        --end;
    return std::string(raw.substr(begin, end - begin));
}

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
        break;
    }
    // A matching argument wins even when it cleans to nothing: the environment is then not asked,
    // and the caller gets no setting.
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
    if (!address || !is_accepted_override(*address))
        return std::string(config::built_in_origin);
    // Only scheme, host and port are carried over: scheme http, host localhost, port 8080 and a
    // path give an origin ending in ":8080".
    std::string origin = address->scheme() + "://" + *address->host();
    if (auto port = address->port())
        origin += ":" + std::to_string(*port);
    return origin;
}

std::optional<std::string> resolve_update_url(SettingSources const& sources)
{
    return read_setting(sources, "update-url", "VALDORA_UPDATE_URL");
}

bool is_built_in_origin(std::string_view origin)
{
    return origin == config::built_in_origin;
}

}
