// Reading a JSON document from the game site: one exchange per call (a fresh
// HTTP client, one GET), and one of four outcomes. Nothing here throws or
// fails as a whole.
#pragma once

#include "config/startup_settings.h"
#include "site/root_store.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <string_view>
#include <variant>

namespace valdora::site {

// The longest a whole exchange may take, from making the client to the end of
// the body, redirects included. A site that accepts the connection and never
// answers gives No response once this passes, so every call settles.
inline constexpr std::chrono::milliseconds default_exchange_bound { 30'000 };

struct FetchOptions {
    std::chrono::milliseconds exchange_bound { default_exchange_bound };
    // Roots to verify the site against; nullptr means `built_in_roots()`.
    TrustAnchors const* roots { nullptr };
};

// The time from the start of the call to the arrival of the final response head.
using HeadTime = std::chrono::nanoseconds;

// No response head arrived: name resolution, connection, TLS, proxy or
// redirect failure, or the exchange bound passed.
struct NoResponse { };

// The final response had a status outside 200 to 299; its body was not read.
struct Refused {
    std::uint16_t status;
    HeadTime head_time;
};

// The final response had a 2xx status and its body is one JSON value.
struct Document {
    nlohmann::json value;
    HeadTime head_time;
};

// The final response had a 2xx status but its body could not be read to its
// end or is not one JSON value.
struct Unreadable {
    HeadTime head_time;
};

using FetchOutcome = std::variant<NoResponse, Refused, Document, Unreadable>;

// GETs `origin` followed directly by `path` (nothing is escaped or inserted).
FetchOutcome fetch_site_document(std::string_view origin, std::string_view path, FetchOptions const& = {});

// The same, with the site origin in effect.
FetchOutcome fetch_site_document(StartupSettings const& cfg, std::string_view path, FetchOptions const& = {});

}
