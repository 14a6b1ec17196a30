/*
 * Prepares libcurl handles for requests and picks the proxy for an address. configure_transport
 * stores the options and two callbacks, which libcurl runs later: one as it opens a socket, the
 * other as it builds a TLS context. The root store is shared between handles by reference count,
 * and proxy choice reads the environment afresh on each call.
 */
#include "site/transport.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cstdlib>
#include <optional>

namespace valdora::site {

namespace {

// Verification uses the shared, already parsed root store in place of whatever
// the TLS library would load; no file or system store is read.
CURLcode install_roots(CURL*, void* ssl_context, void* user)
{
    // Only called on a handle the library made, so the library is open.
    HttpLibrary const& library = *http_library();
    auto* store = static_cast<X509_STORE*>(user);
    // The context takes over one reference and drops it when freed; without this extra one, that
    // would release the store other handles still use.
    if (!store || library.x509_store_up_ref(store) != 1)
        return CURLE_SSL_CACERT_BADFILE;
    library.ssl_ctx_set_cert_store(static_cast<SSL_CTX*>(ssl_context), store);
    return CURLE_OK;
}

// The probe count has no libcurl option in the versions we build against.
int set_socket_options(void*, curl_socket_t socket, curlsocktype purpose)
{
    if (purpose == CURLSOCKTYPE_IPCXN) {
        // With the 15 s idle time and 15 s interval set below, a silent peer is given up after
        // about 15 + 3 * 15 = 60 s.
        int const probes = 3;
        setsockopt(socket, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
    }
    return CURL_SOCKOPT_OK;
}

std::optional<std::string> environment_value(char const* lower, char const* upper)
{
    for (char const* name : { lower, upper }) {
        char const* value = std::getenv(name);
        // An empty variable counts as unset, so an empty lower-case one still lets the upper-case
        // one through.
        if (value && *value)
            return std::string(value);
    }
    return std::nullopt;
}

bool has_scheme(std::string_view address, std::string_view scheme)
{
    if (address.size() <= scheme.size() || address[scheme.size()] != ':')
        return false;
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        char c = address[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != scheme[i])
            return false;
    }
    return true;
}

}

void configure_transport(HttpLibrary const& library, CURL* handle, TrustAnchors const& roots)
{
    library.easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);

    library.easy_setopt(handle, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2) | static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_3));
    library.easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    library.easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    library.easy_setopt(handle, CURLOPT_CAINFO, nullptr);
    library.easy_setopt(handle, CURLOPT_CAPATH, nullptr);
    library.easy_setopt(handle, CURLOPT_PROXY_CAINFO, nullptr);
    library.easy_setopt(handle, CURLOPT_PROXY_CAPATH, nullptr);
    library.easy_setopt(handle, CURLOPT_CA_CACHE_TIMEOUT, 0L);
    library.easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, install_roots);
    // Only the pointer is kept, so `roots` must outlive the handle's transfers.
    library.easy_setopt(handle, CURLOPT_SSL_CTX_DATA, roots.store());

    library.easy_setopt(handle, CURLOPT_TCP_KEEPALIVE, 1L);
    library.easy_setopt(handle, CURLOPT_TCP_KEEPIDLE, 15L);
    library.easy_setopt(handle, CURLOPT_TCP_KEEPINTVL, 15L);
    library.easy_setopt(handle, CURLOPT_SOCKOPTFUNCTION, set_socket_options);

    // A proxy's answer to CONNECT is not the site's response head.
    library.easy_setopt(handle, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    auto no_proxy = environment_value("no_proxy", "NO_PROXY");
    // An empty string, unlike null, keeps libcurl from consulting the environment itself. libcurl
    // copies the string, so the local may go.
    library.easy_setopt(handle, CURLOPT_NOPROXY, no_proxy ? no_proxy->c_str() : "");
}

std::string proxy_for(std::string_view address)
{
    std::optional<std::string> proxy = has_scheme(address, "https")
        ? environment_value("https_proxy", "HTTPS_PROXY")
        : environment_value("http_proxy", "HTTP_PROXY");
    if (!proxy)
        proxy = environment_value("all_proxy", "ALL_PROXY");
    return proxy.value_or(std::string());
}

}
