// One HTTP GET exchange: the program's only owner of a libcurl handle, for the
// site documents and the updater alike. A fresh handle per call, set up by the
// transport (built-in roots, TLS rules, proxies), HTTP/1.1 only, redirects
// followed here one request at a time under one policy, and the limits the
// caller passes. Nothing here throws; callbacks run on the calling thread,
// inside the call, and nothing they are given outlives it. On Windows the
// client is WinHTTP (win/exchange.cpp), with the same ends and limits.
#pragma once

#include "site/root_store.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace valdora::site {

// Redirects followed in a row; one more ends the exchange.
inline constexpr int max_redirects = 10;

// Which schemes the first address and every redirect target may have.
enum class Schemes {
    http_and_https,
    // Nothing an observer of the network could change is read.
    https_only,
};

struct ExchangeLimits {
    // The whole exchange, from the call to the end of the body, redirects
    // included. None: no limit.
    std::optional<std::chrono::milliseconds> time_limit;
    // Fewer than `minimum_rate` bytes a second, on average over this long (and
    // a connection that takes longer), end the exchange: a server that
    // trickles a byte at a time ends too. None: no limit.
    std::optional<std::chrono::seconds> stall_limit;
    long minimum_rate { 1 };
    // The largest body of the final response taken. A larger announced
    // "Content-Length" ends the exchange before any of the body is read; a
    // body without one ends as it passes this.
    std::uint64_t max_body { 8 * 1024 * 1024 };
    // The largest piece handed over at once; 0 keeps libcurl's default.
    long piece_size { 0 };
};

// The final response's head: after every redirect, and never an informational one.
struct ResponseHead {
    int status { 0 };
    // "Content-Length" when it is a plain decimal number.
    std::optional<std::uint64_t> content_length;
    std::chrono::steady_clock::time_point arrived;
};

struct ExchangeRequest {
    std::string address;
    std::string user_agent;
    // The Accept header; empty sends libcurl's "*/*" in its usual place.
    std::string accept;
    Schemes schemes { Schemes::https_only };
    TrustAnchors const* roots { nullptr }; // nullptr: the built-in roots
    ExchangeLimits limits;
    // Called once, with the final head, before any of its body. Returning
    // false ends the exchange without reading the body.
    std::function<bool(ResponseHead const&)> on_head;
    // A piece of the final body; returning false ends the exchange.
    std::function<bool(std::string_view piece)> on_piece;
};

// How an exchange ended.
enum class ExchangeEnd {
    complete,              // the final body was read to its end
    refused_at_head,       // `on_head` said no: the body was not read
    body_too_large,        // the final body was, or was announced as, larger than `max_body`
    stopped_by_reader,     // `on_piece` said no
    time_limit_passed,     // the exchange's time limit passed
    failed,                // anything else: the library, name resolution, connection, TLS,
                           // proxy, a redirect not followed, a body cut off or stalled
};

struct ExchangeResult {
    ExchangeEnd end { ExchangeEnd::failed };
    // The final response's head, when one arrived.
    std::optional<ResponseHead> head;
    // Why, for `failed` and `time_limit_passed`: the HTTP client's own words.
    std::string error;
};

// Runs one GET of `request.address`, following redirects, and says how it ended.
ExchangeResult exchange(ExchangeRequest const&);

// The value of a "Content-Length" header if it holds only decimal digits,
// optionally after one "+", and fits in 64 bits.
std::optional<std::uint64_t> parse_content_length(std::string_view value);

// The standard reason phrase of an HTTP status ("Not Found"), or "" for an
// unknown one.
std::string_view reason_phrase(int status);

}
