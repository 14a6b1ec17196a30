// A URL parser that follows the WHATWG URL Standard (https://url.spec.whatwg.org/):
// the basic URL parser, the serialiser and the origin.
#pragma once

#include "common/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace valdora::url {

// https://url.spec.whatwg.org/#concept-url
class Url {
public:
    std::string const& scheme() const { return m_scheme; }
    std::string const& username() const { return m_username; }
    std::string const& password() const { return m_password; }
    // The serialised host ("example.com", "127.0.0.1", "[::1]", "" for an
    // empty host), or nothing when the URL has no host.
    std::optional<std::string> const& host() const { return m_host; }
    // Nothing when the port is absent or is the scheme's default.
    std::optional<std::uint16_t> port() const { return m_port; }
    bool is_special() const;
    bool has_opaque_path() const { return m_has_opaque_path; }

    std::string pathname() const;
    std::string search() const;   // "" or "?" + query
    std::string hash() const;     // "" or "#" + fragment
    std::string href() const;     // the URL serialiser
    std::string origin() const;   // the ASCII serialisation of the origin; "null" when opaque

private:
    friend class Parser;
    std::string m_scheme;
    std::string m_username;
    std::string m_password;
    std::optional<std::string> m_host;
    std::optional<std::uint16_t> m_port;
    std::vector<std::string> m_path;
    std::string m_opaque_path;
    bool m_has_opaque_path { false };
    std::optional<std::string> m_query;
    std::optional<std::string> m_fragment;
};

// The default port of a special scheme ("http" 80, "https" 443, "ws" 80,
// "wss" 443, "ftp" 21), or nothing.
std::optional<std::uint16_t> default_port(std::string_view scheme);

// Parses `input` (UTF-8; a malformed sequence reads as U+FFFD), relative to
// `base` when given. On failure the error text says why, for example
// "invalid port number".
Result<Url> parse(std::string_view input, Url const* base = nullptr);

}
