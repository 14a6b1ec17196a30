// One https GET of the updater over the site client's transport, following
// redirects, with the body handed over piece by piece.
#pragma once

#include "common/result.h"
#include "site/root_store.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace valdora::update {

// The updater's own user agent: the component and its version.
std::string updater_user_agent();

struct HttpGet {
    std::string address;
    std::string accept;
    std::optional<std::chrono::milliseconds> time_limit; // the whole exchange
    // Fewer than `minimum_rate` bytes a second, on average over this long,
    // end the exchange: a server that trickles a byte at a time ends too.
    std::optional<std::chrono::seconds> stall_limit;
    long minimum_rate { 1 };
    site::TrustAnchors const* roots { nullptr }; // nullptr: the built-in roots
    // The largest piece handed over at once; 0 keeps libcurl's default.
    long piece_size { 0 };
    // The final response's head, before any of its body: its status and its
    // plain "Content-Length". Returning false stops without reading the body.
    std::function<bool(int status, std::optional<std::uint64_t> content_length)> on_head;
    // A piece of the body; returning false stops the transfer as failed.
    std::function<bool(std::string_view piece)> on_piece;
};

// The final status, or the transport's error text ("error sending request
// for url (...)" and the reason).
Result<int> http_get(HttpGet const&);

}
