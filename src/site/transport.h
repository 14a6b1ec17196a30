// How every request of the program to the site travels: libcurl with the
// built-in roots (parsed once), TLS 1.2 or newer, TCP keep-alive and the
// environment's proxies. The exchange (site/exchange.h) sets every handle up
// with it.
#pragma once

#include "site/http_library.h"
#include "site/root_store.h"

#include <string>
#include <string_view>

namespace valdora::site {

// Sets the TLS rules, the roots to verify against (nothing is read from the
// system), keep-alive and the no-proxy list on a fresh handle. The exchange
// sets the address, the proxy of each request, callbacks and limits.
void configure_transport(HttpLibrary const&, CURL*, TrustAnchors const& roots);

// The environment's proxy for an address, in either letter case ("" for
// none). libcurl alone ignores upper-case HTTP_PROXY, so the choice is made
// here for every request.
std::string proxy_for(std::string_view address);

}
