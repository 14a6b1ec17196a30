#include "site/exchange.h"

#include "site/http_library.h"
#include "site/transport.h"

#include <algorithm>
#include <limits>
#include <memory>

namespace valdora::site {

namespace {

using Clock = std::chrono::steady_clock;

// A redirect's body (servers send a short page) is read to its end and
// dropped, so that the request completes and its Location is known; a longer
// one is not a redirect worth following.
constexpr std::size_t max_redirect_body = 8 * 1024 * 1024;

// Handles exist only once the library is open.
struct HandleDeleter {
    void operator()(CURL* handle) const { http_library()->easy_cleanup(handle); }
};
using Handle = std::unique_ptr<CURL, HandleDeleter>;

// The statuses whose Location is followed; other 3xx answers are final.
bool is_redirect(int status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b)
{
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

std::string_view trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

bool has_https_scheme(std::string_view address)
{
    return address.size() > 6 && equal_ignoring_ascii_case(address.substr(0, 6), "https:");
}

// What one call has received. `start_request` clears what belongs to one
// request of the exchange; the final head and the end belong to the call.
struct Reception {
    ExchangeRequest const* request;
    HttpLibrary const* library;
    CURL* handle;
    std::optional<std::uint64_t> content_length; // of the head being received
    bool head_complete { false };                // of this request (1xx heads do not count)
    int status { 0 };
    Clock::time_point arrived;
    std::size_t discarded { 0 };                 // bytes of a redirect's body
    std::uint64_t taken { 0 };                   // bytes of the final body

    std::optional<ResponseHead> final_head;
    std::optional<ExchangeEnd> stopped;          // why a callback ended the transfer

    void start_request()
    {
        content_length.reset();
        head_complete = false;
        status = 0;
        discarded = 0;
    }

    // Hands the final head over; false when the body is not to be read.
    bool deliver_head()
    {
        final_head = ResponseHead { status, content_length, arrived };
        if (request->on_head && !request->on_head(*final_head)) {
            stopped = ExchangeEnd::refused_at_head;
            return false;
        }
        if (content_length && *content_length > request->limits.max_body) {
            stopped = ExchangeEnd::body_too_large;
            return false;
        }
        return true;
    }
};

size_t receive_header(char* data, size_t size, size_t count, void* user)
{
    auto& reception = *static_cast<Reception*>(user);
    std::size_t const length = size * count;
    if (reception.head_complete)
        return length; // a chunked body's trailers
    std::string_view const line(data, length);
    if (line == "\r\n" || line == "\n") {
        long code = 0;
        reception.library->easy_getinfo(reception.handle, CURLINFO_RESPONSE_CODE, &code);
        if (code < 200) {
            // An informational head; the real one follows.
            reception.content_length.reset();
            return length;
        }
        reception.head_complete = true;
        reception.status = static_cast<int>(code);
        reception.arrived = Clock::now();
        // A redirect's head is handed over only when it is not followed,
        // which is known once its request ends.
        if (!is_redirect(reception.status) && !reception.deliver_head())
            return CURL_WRITEFUNC_ERROR;
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
        if (equal_ignoring_ascii_case(line.substr(0, colon), "content-length"))
            reception.content_length = parse_content_length(trim(line.substr(colon + 1)));
    }
    return length;
}

size_t receive_body(char* data, size_t size, size_t count, void* user)
{
    auto& reception = *static_cast<Reception*>(user);
    std::size_t const length = size * count;
    if (!reception.final_head) {
        reception.discarded += length;
        return reception.discarded > max_redirect_body ? CURL_WRITEFUNC_ERROR : length;
    }
    if (reception.taken + length > reception.request->limits.max_body) {
        reception.stopped = ExchangeEnd::body_too_large;
        return CURL_WRITEFUNC_ERROR;
    }
    reception.taken += length;
    if (reception.request->on_piece && !reception.request->on_piece(std::string_view(data, length))) {
        reception.stopped = ExchangeEnd::stopped_by_reader;
        return CURL_WRITEFUNC_ERROR;
    }
    return length;
}

void configure(HttpLibrary const& library, CURL* handle, ExchangeRequest const& request, TrustAnchors const& roots, Reception& reception)
{
    configure_transport(library, handle, roots);
    library.easy_setopt(handle, CURLOPT_PROTOCOLS_STR, request.schemes == Schemes::https_only ? "https" : "http,https");
    library.easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    library.easy_setopt(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    library.easy_setopt(handle, CURLOPT_USERAGENT, request.user_agent.c_str());
    // Redirects are followed by the exchange, one request at a time.
    library.easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);

    auto const& limits = request.limits;
    if (limits.stall_limit) {
        library.easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, static_cast<long>(limits.stall_limit->count()));
        library.easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, limits.minimum_rate);
        library.easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.stall_limit->count()));
    }
    if (limits.piece_size > 0)
        library.easy_setopt(handle, CURLOPT_BUFFERSIZE, limits.piece_size);

    library.easy_setopt(handle, CURLOPT_HEADERFUNCTION, receive_header);
    library.easy_setopt(handle, CURLOPT_HEADERDATA, &reception);
    library.easy_setopt(handle, CURLOPT_WRITEFUNCTION, receive_body);
    library.easy_setopt(handle, CURLOPT_WRITEDATA, &reception);
}

ExchangeResult failure(ExchangeEnd end, std::string error, std::optional<ResponseHead> head = {})
{
    return { end, std::move(head), std::move(error) };
}

}

ExchangeResult exchange(ExchangeRequest const& request)
{
    Clock::time_point const start = Clock::now();
    std::optional<Clock::time_point> deadline;
    if (request.limits.time_limit)
        deadline = start + *request.limits.time_limit;

    HttpLibrary const* library = http_library();
    if (!library)
        return failure(ExchangeEnd::failed, http_library_error());
    TrustAnchors const& roots = request.roots ? *request.roots : built_in_roots();
    Handle handle(library->easy_init());
    if (!handle || !roots.store())
        return failure(ExchangeEnd::failed, "the HTTP client could not be set up");
    Reception reception { &request, library, handle.get() };
    configure(*library, handle.get(), request, roots, reception);

    // Only what the caller asked for replaces libcurl's own Accept.
    curl_slist* headers = nullptr;
    if (!request.accept.empty())
        headers = library->slist_append(headers, ("Accept: " + request.accept).c_str());
    std::unique_ptr<curl_slist, decltype(library->slist_free_all)> header_list(headers, library->slist_free_all);
    library->easy_setopt(handle.get(), CURLOPT_HTTPHEADER, headers);

    char error_text[CURL_ERROR_SIZE] = {};
    library->easy_setopt(handle.get(), CURLOPT_ERRORBUFFER, error_text);

    std::string address = request.address;
    for (int redirects = 0;; ++redirects) {
        if (deadline) {
            auto const remaining = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now());
            if (remaining.count() <= 0)
                return failure(ExchangeEnd::time_limit_passed, "timed out after " + std::to_string(request.limits.time_limit->count()) + " milliseconds, before the request for " + address);
            library->easy_setopt(handle.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(remaining.count()));
        }
        std::string const proxy = proxy_for(address);
        library->easy_setopt(handle.get(), CURLOPT_URL, address.c_str());
        library->easy_setopt(handle.get(), CURLOPT_PROXY, proxy.c_str());

        reception.start_request();
        error_text[0] = '\0';
        CURLcode const result = library->easy_perform(handle.get());

        if (reception.stopped)
            return failure(*reception.stopped, std::string(), reception.final_head);
        if (result != CURLE_OK) {
            std::string reason = error_text[0] ? std::string(error_text) : std::string(library->easy_strerror(result));
            // libcurl says "timed out" for the stall limit too; the time
            // limit is the one whose end has come (give or take the
            // millisecond the remaining time was rounded down by).
            bool const out_of_time = result == CURLE_OPERATION_TIMEDOUT && deadline && Clock::now() + std::chrono::milliseconds(10) >= *deadline;
            return failure(out_of_time ? ExchangeEnd::time_limit_passed : ExchangeEnd::failed, std::move(reason), reception.final_head);
        }
        if (reception.final_head)
            return { ExchangeEnd::complete, reception.final_head, {} };
        if (!reception.head_complete)
            return failure(ExchangeEnd::failed, "the response ended without a head");

        // A redirect, read to its end.
        char* next = nullptr;
        if (library->easy_getinfo(handle.get(), CURLINFO_REDIRECT_URL, &next) != CURLE_OK || !next || !*next) {
            // Without a target it is the final answer; its body is gone.
            if (!reception.deliver_head())
                return failure(*reception.stopped, std::string(), reception.final_head);
            return { ExchangeEnd::complete, reception.final_head, {} };
        }
        if (redirects == max_redirects)
            return failure(ExchangeEnd::failed, "more than " + std::to_string(max_redirects) + " redirects in a row");
        if (request.schemes == Schemes::https_only && !has_https_scheme(next))
            return failure(ExchangeEnd::failed, "redirected to " + std::string(next) + ", which is not https");
        address = next;
    }
}

}
