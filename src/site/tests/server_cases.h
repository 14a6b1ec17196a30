// Cases of servers and how an exchange with them ends, shared by the tests
// that run the servers in their own process and by the Windows client tests,
// which reach the same servers run by a native program (site_test_servers).
#pragma once

#include "site/exchange.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace valdora::site::testing {

enum class Certificate {
    none,        // plain http
    localhost,   // 127.0.0.1, issued by the test authority
    mismatch,    // another host name, issued by the test authority
    stray,       // 127.0.0.1, issued by an authority nobody trusts
    expired,     // 127.0.0.1, issued by the test authority, no longer valid
};

enum class TlsRange { any, tls12_only, tls13_only, up_to_tls11 };

// The cap on the body in the exchange cases.
inline constexpr std::uint64_t exchange_case_cap = 64 * 1024;

// A server that answers "/start" in one set way (its script:
// exchange_case_script in test_servers.h), and how the exchange ends.
struct ExchangeCase {
    char const* label;
    Schemes schemes;
    bool reader_stops;
    ExchangeEnd end;
    std::optional<int> status;                  // of the final head, when one arrived
    std::optional<std::uint64_t> content_length;
    char const* error;                          // a part of the error text
};
std::span<ExchangeCase const> exchange_cases();

// Runs the exchange of `c` against its server at `origin` and checks its end.
void check_exchange_case(ExchangeCase const& c, std::string const& origin);

// A server's certificate and TLS versions, and whether a site document can
// be read from it.
struct TlsCase {
    char const* label;
    Certificate certificate;
    TlsRange range;
    bool reachable;
};
std::span<TlsCase const> tls_cases();

}
