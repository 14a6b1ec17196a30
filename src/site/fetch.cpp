#include "site/fetch.h"

#include "config/config.h"
#include "site/json_document.h"

#include <curl/curl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <sys/socket.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace valdora::site {

namespace {

using Clock = std::chrono::steady_clock;

// Bodies larger than this are not held in memory; such a body is unreadable.
// Site documents are a few kilobytes.
constexpr std::size_t max_body_size = 8 * 1024 * 1024;

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;

// What one request of the exchange has received so far.
struct Reception {
    Clock::time_point start;
    int status_line_code { 0 };             // code of the head being received
    int head_status { 0 };                  // code of the last complete final head
    std::optional<Clock::time_point> head_arrived;
    std::string body;
    bool body_too_large { false };
};

bool is_success(int status) { return status >= 200 && status <= 299; }

// The statuses whose Location is followed; other 3xx answers are final.
bool is_redirect(int status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

size_t receive_header(char* data, size_t size, size_t count, void* user)
{
    auto& reception = *static_cast<Reception*>(user);
    std::size_t const length = size * count;
    std::string_view line(data, length);
    if (line.starts_with("HTTP/")) {
        auto space = line.find(' ');
        int code = 0;
        if (space != std::string_view::npos && line.size() >= space + 4) {
            for (std::size_t i = space + 1; i < space + 4; ++i)
                code = code * 10 + (line[i] >= '0' && line[i] <= '9' ? line[i] - '0' : 0);
        }
        reception.status_line_code = code;
    } else if (line == "\r\n" || line == "\n") {
        // Informational heads (1xx) are followed by the real one; a blank line
        // after chunked trailers ends no head.
        if (reception.status_line_code >= 200 && !reception.head_arrived) {
            reception.head_status = reception.status_line_code;
            reception.head_arrived = Clock::now();
        }
    }
    return length;
}

size_t receive_body(char* data, size_t size, size_t count, void* user)
{
    auto& reception = *static_cast<Reception*>(user);
    std::size_t const length = size * count;
    // The body of a refusal or a redirect is not read: stop the transfer.
    if (!is_success(reception.head_status))
        return CURL_WRITEFUNC_ERROR;
    if (reception.body.size() + length > max_body_size) {
        reception.body_too_large = true;
        return CURL_WRITEFUNC_ERROR;
    }
    reception.body.append(data, length);
    return length;
}

// Verification uses the shared, already parsed root store in place of whatever
// the TLS library would load; no file or system store is read.
CURLcode install_roots(CURL*, void* ssl_context, void* user)
{
    auto* store = static_cast<X509_STORE*>(user);
    if (!store || X509_STORE_up_ref(store) != 1)
        return CURLE_SSL_CACERT_BADFILE;
    SSL_CTX_set_cert_store(static_cast<SSL_CTX*>(ssl_context), store);
    return CURLE_OK;
}

// The probe count has no libcurl option in the versions we build against.
int set_socket_options(void*, curl_socket_t socket, curlsocktype purpose)
{
    if (purpose == CURLSOCKTYPE_IPCXN) {
        int const probes = 3;
        setsockopt(socket, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
    }
    return CURL_SOCKOPT_OK;
}

std::optional<std::string> environment_value(char const* lower, char const* upper)
{
    for (char const* name : { lower, upper }) {
        char const* value = std::getenv(name);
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

// The environment's proxy for an address, in either letter case. libcurl
// alone ignores upper-case HTTP_PROXY, so the choice is made here for every
// request of the exchange (a redirect may change the scheme).
std::string proxy_for(std::string_view address)
{
    std::optional<std::string> proxy = has_scheme(address, "https")
        ? environment_value("https_proxy", "HTTPS_PROXY")
        : environment_value("http_proxy", "HTTP_PROXY");
    if (!proxy)
        proxy = environment_value("all_proxy", "ALL_PROXY");
    return proxy.value_or(std::string());
}

void configure_client(CURL* handle, Reception& reception, X509_STORE* roots)
{
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(handle, CURLOPT_USERAGENT, std::string(config::user_agent).c_str());
    // Redirects are followed by the exchange loop, one request at a time.
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);

    curl_easy_setopt(handle, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2) | static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_3));
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(handle, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(handle, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(handle, CURLOPT_PROXY_CAINFO, nullptr);
    curl_easy_setopt(handle, CURLOPT_PROXY_CAPATH, nullptr);
    curl_easy_setopt(handle, CURLOPT_CA_CACHE_TIMEOUT, 0L);
    curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, install_roots);
    curl_easy_setopt(handle, CURLOPT_SSL_CTX_DATA, roots);

    curl_easy_setopt(handle, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(handle, CURLOPT_TCP_KEEPIDLE, 15L);
    curl_easy_setopt(handle, CURLOPT_TCP_KEEPINTVL, 15L);
    curl_easy_setopt(handle, CURLOPT_SOCKOPTFUNCTION, set_socket_options);

    // A proxy's answer to CONNECT is not the site's response head.
    curl_easy_setopt(handle, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    auto no_proxy = environment_value("no_proxy", "NO_PROXY");
    curl_easy_setopt(handle, CURLOPT_NOPROXY, no_proxy ? no_proxy->c_str() : "");

    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, receive_header);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &reception);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, receive_body);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &reception);
}

HeadTime time_since(Clock::time_point start, Clock::time_point instant)
{
    return instant < start ? HeadTime::zero() : std::chrono::duration_cast<HeadTime>(instant - start);
}

}

void initialise()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

FetchOutcome fetch_site_document(std::string_view origin, std::string_view path, FetchOptions const& options)
{
    Reception reception;
    reception.start = Clock::now();
    Clock::time_point const deadline = reception.start + options.exchange_bound;
    std::string address;
    address.reserve(origin.size() + path.size());
    address.append(origin).append(path);

    initialise();
    TrustAnchors const& roots = options.roots ? *options.roots : built_in_roots();
    CurlHandle handle(curl_easy_init());
    if (!handle || !roots.store())
        return NoResponse {};
    configure_client(handle.get(), reception, roots.store());

    for (int redirects = 0;; ++redirects) {
        auto const remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (remaining.count() <= 0)
            return NoResponse {};
        std::string const proxy = proxy_for(address);
        curl_easy_setopt(handle.get(), CURLOPT_URL, address.c_str());
        curl_easy_setopt(handle.get(), CURLOPT_PROXY, proxy.c_str());
        curl_easy_setopt(handle.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(remaining.count()));

        reception.status_line_code = 0;
        reception.head_status = 0;
        reception.head_arrived.reset();
        reception.body.clear();
        CURLcode const result = curl_easy_perform(handle.get());

        if (!reception.head_arrived || result == CURLE_OPERATION_TIMEDOUT)
            return NoResponse {};
        HeadTime const head_time = time_since(reception.start, *reception.head_arrived);
        int const status = reception.head_status;

        if (is_redirect(status)) {
            char* next = nullptr;
            if (curl_easy_getinfo(handle.get(), CURLINFO_REDIRECT_URL, &next) == CURLE_OK && next && *next) {
                if (redirects == max_redirects)
                    return NoResponse {};
                address = next;
                continue;
            }
        }
        if (!is_success(status))
            return Refused { static_cast<std::uint16_t>(status), head_time };
        if (result != CURLE_OK || reception.body_too_large)
            return Unreadable { head_time };
        if (auto value = read_json_document(reception.body))
            return Document { std::move(*value), head_time };
        return Unreadable { head_time };
    }
}

FetchOutcome fetch_site_document(StartupSettings const& cfg, std::string_view path, FetchOptions const& options)
{
    return fetch_site_document(cfg.server, path, options);
}

}
