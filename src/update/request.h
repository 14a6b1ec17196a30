// What the updater's requests share: each is one https-only exchange of the
// site client (site/exchange.h), with the updater's own user agent.
#pragma once

#include "site/exchange.h"

#include <string>

namespace valdora::update {

// The updater's own user agent: the component and its version.
std::string updater_user_agent();

// An https-only GET of `address` with the updater's user agent; the caller
// adds the Accept value, the roots, the limits and the callbacks.
site::ExchangeRequest updater_request(std::string address);

// The text of a request that failed: "error sending request for url (...)"
// and the HTTP client's reason.
std::string request_error(std::string const& address, site::ExchangeResult const&);

}
