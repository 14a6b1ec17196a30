#include "site/fetch.h"

#include "config/config.h"
#include "site/json_document.h"
#include "site/transport.h"


#include <memory>
#include <optional>
#include <string>

namespace valdora::site {

namespace {

using Clock = std::chrono::steady_clock;

// Bodies larger than this are not held in memory; such a body is unreadable.
// Site documents are a few kilobytes.
constexpr std::size_t max_body_size = 8 * 1024 * 1024;

// Handles exist only once the library is open.
struct CurlDeleter {
    void operator()(CURL* handle) const { http_library()->easy_cleanup(handle); }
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
    std::size_t discarded { 0 };            // bytes of a redirect's body, dropped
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
    // A redirect's body (servers send a short page) is read to its end and
    // dropped, so that the exchange completes and its Location is known.
    if (is_redirect(reception.head_status)) {
        reception.discarded += length;
        return reception.discarded > max_body_size ? CURL_WRITEFUNC_ERROR : length;
    }
    // The body of a refusal is not read: stop the transfer.
    if (!is_success(reception.head_status))
        return CURL_WRITEFUNC_ERROR;
    if (reception.body.size() + length > max_body_size) {
        reception.body_too_large = true;
        return CURL_WRITEFUNC_ERROR;
    }
    reception.body.append(data, length);
    return length;
}

void configure_client(HttpLibrary const& library, CURL* handle, Reception& reception, TrustAnchors const& roots)
{
    configure_transport(library, handle, roots);
    library.easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    library.easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    library.easy_setopt(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    library.easy_setopt(handle, CURLOPT_USERAGENT, std::string(config::user_agent).c_str());
    // Redirects are followed by the exchange loop, one request at a time.
    library.easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);

    library.easy_setopt(handle, CURLOPT_HEADERFUNCTION, receive_header);
    library.easy_setopt(handle, CURLOPT_HEADERDATA, &reception);
    library.easy_setopt(handle, CURLOPT_WRITEFUNCTION, receive_body);
    library.easy_setopt(handle, CURLOPT_WRITEDATA, &reception);
}

HeadTime time_since(Clock::time_point start, Clock::time_point instant)
{
    return instant < start ? HeadTime::zero() : std::chrono::duration_cast<HeadTime>(instant - start);
}

}

FetchOutcome fetch_site_document(std::string_view origin, std::string_view path, FetchOptions const& options)
{
    Reception reception;
    reception.start = Clock::now();
    Clock::time_point const deadline = reception.start + options.exchange_bound;
    std::string address;
    address.reserve(origin.size() + path.size());
    address.append(origin).append(path);

    HttpLibrary const* library = http_library();
    if (!library)
        return NoResponse {};
    TrustAnchors const& roots = options.roots ? *options.roots : built_in_roots();
    CurlHandle handle(library->easy_init());
    if (!handle || !roots.store())
        return NoResponse {};
    configure_client(*library, handle.get(), reception, roots);

    for (int redirects = 0;; ++redirects) {
        auto const remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (remaining.count() <= 0)
            return NoResponse {};
        std::string const proxy = proxy_for(address);
        library->easy_setopt(handle.get(), CURLOPT_URL, address.c_str());
        library->easy_setopt(handle.get(), CURLOPT_PROXY, proxy.c_str());
        library->easy_setopt(handle.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(remaining.count()));

        reception.status_line_code = 0;
        reception.head_status = 0;
        reception.head_arrived.reset();
        reception.body.clear();
        reception.discarded = 0;
        CURLcode const result = library->easy_perform(handle.get());

        if (!reception.head_arrived || result == CURLE_OPERATION_TIMEDOUT)
            return NoResponse {};
        HeadTime const head_time = time_since(reception.start, *reception.head_arrived);
        int const status = reception.head_status;

        if (is_redirect(status)) {
            // A redirect that broke off, or whose body passed the bound, is
            // not followed.
            if (result != CURLE_OK)
                return NoResponse {};
            char* next = nullptr;
            if (library->easy_getinfo(handle.get(), CURLINFO_REDIRECT_URL, &next) == CURLE_OK && next && *next) {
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
