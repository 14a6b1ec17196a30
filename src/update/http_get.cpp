/*
 * Performs one https GET through libcurl and hands the response to the request's callbacks as it
 * arrives. http_get sets up the handle and runs the transfer; receive_header and receive_body are
 * called from inside it and share one Exchange on its stack. The head is delivered once, before
 * the first piece, or after the transfer when no piece came. Flags in the Exchange tell a stop
 * wanted by a callback from a real transfer error.
 */
#include "update/http_get.h"

#include "config/config.h"
#include "site/fetch.h"
#include "site/http_library.h"
#include "site/transport.h"
#include "update/download.h"

#include <algorithm>
#include <memory>

namespace valdora::update {

namespace {

// Handles exist only once the library is open.
struct CurlDeleter {
    void operator()(CURL* handle) const { site::http_library()->easy_cleanup(handle); }
};

// State of one transfer, reached by both libcurl callbacks through their user pointer. It must
// outlive easy_perform.
struct Exchange {
    HttpGet const* request;
    site::HttpLibrary const* library;
    CURL* handle;
    std::optional<std::uint64_t> content_length; // of the head being received
    bool head_delivered { false };
    bool stopped_at_head { false };
    bool stopped_by_reader { false };
    int status { 0 };
};

// Folds only A to Z, so the result does not depend on the locale. The sizes are compared first,
// which keeps std::equal within `b`.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b)
{
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// Header lines arrive with their line ending: " 1234\r\n" becomes "1234".
std::string_view trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

bool deliver_head(Exchange& exchange)
{
    // Set before on_head is asked, so the head counts as delivered even when it is refused.
    exchange.head_delivered = true;
    long code = 0;
    exchange.library->easy_getinfo(exchange.handle, CURLINFO_RESPONSE_CODE, &code);
    exchange.status = static_cast<int>(code);
    if (exchange.request->on_head && !exchange.request->on_head(exchange.status, exchange.content_length)) {
        exchange.stopped_at_head = true;
        return false;
    }
    return true;
}

// libcurl calls this for every header line of every response, redirects included. Returning
// anything but the full length would abort the transfer.
size_t receive_header(char* data, size_t size, size_t count, void* user)
{
    auto& exchange = *static_cast<Exchange*>(user);
    std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        // A status line starts a new response. Without the reset, a redirect with a length of 154
        // would lend it to a final response that announces none.
        exchange.content_length.reset();
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
        std::string_view name = line.substr(0, colon);
        if (equal_ignoring_ascii_case(name, "content-length"))
            exchange.content_length = parse_content_length(trim(line.substr(colon + 1)));
    }
    return size * count;
}

size_t receive_body(char* data, size_t size, size_t count, void* user)
{
    auto& exchange = *static_cast<Exchange*>(user);
    std::size_t const length = size * count;
    long code = 0;
    exchange.library->easy_getinfo(exchange.handle, CURLINFO_RESPONSE_CODE, &code);
    // The body of a redirect being followed is not ours.
    if (code >= 300 && code <= 399)
        return length;
    // The first piece of the body shows that the headers are complete, so the head goes out here,
    // ahead of on_piece.
    if (!exchange.head_delivered && !deliver_head(exchange))
        return CURL_WRITEFUNC_ERROR;
    if (exchange.request->on_piece && !exchange.request->on_piece(std::string_view(data, length))) {
        exchange.stopped_by_reader = true;
        // Makes easy_perform fail; the flag set just before lets http_get name the cause.
        return CURL_WRITEFUNC_ERROR;
    }
    return length;
}

}

std::string updater_user_agent()
{
    return "valdora-updater/" + std::string(config::version);
}

Result<int> http_get(HttpGet const& request)
{
    std::string const failure_prefix = "error sending request for url (" + request.address + "): ";
    site::HttpLibrary const* library = site::http_library();
    if (!library)
        return Error { failure_prefix + site::http_library_error() };
    site::TrustAnchors const& roots = request.roots ? *request.roots : site::built_in_roots();
    std::unique_ptr<CURL, CurlDeleter> handle(library->easy_init());
    if (!handle || !roots.store())
        return Error { failure_prefix + "the HTTP client could not be set up" };

    CURL* curl = handle.get();
    Exchange exchange { &request, library, curl };
    site::configure_transport(*library, curl, roots);
    // Only https, also after a redirect: the updater never reads anything
    // an observer of the network could change.
    library->easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    library->easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    library->easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    library->easy_setopt(curl, CURLOPT_MAXREDIRS, static_cast<long>(site::max_redirects));
    library->easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    library->easy_setopt(curl, CURLOPT_URL, request.address.c_str());
    // Redirects keep the scheme, so the proxy chosen for the first request
    // holds for all of them.
    std::string const proxy = site::proxy_for(request.address);
    // An empty string tells libcurl to use no proxy at all, even when its environment variables
    // name one.
    library->easy_setopt(curl, CURLOPT_PROXY, proxy.c_str());
    std::string const user_agent = updater_user_agent();
    library->easy_setopt(curl, CURLOPT_USERAGENT, user_agent.c_str());
    curl_slist* headers = nullptr;
    if (!request.accept.empty())
        headers = library->slist_append(headers, ("Accept: " + request.accept).c_str());
    // libcurl does not copy the list, so it has to stay alive until the transfer is over.
    std::unique_ptr<curl_slist, decltype(library->slist_free_all)> header_list(headers, library->slist_free_all);
    library->easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    if (request.time_limit)
        library->easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.time_limit->count()));
    if (request.stall_limit) {
        // The low-speed rule measures the transfer, so connecting gets a limit of its own. With a
        // limit of 30 seconds and a rate of 1024, a connection may take 30 seconds, and then 30
        // seconds below 1024 bytes a second end the transfer.
        library->easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(request.stall_limit->count()));
        library->easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, request.minimum_rate);
        library->easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.stall_limit->count()));
    }
    if (request.piece_size > 0)
        library->easy_setopt(curl, CURLOPT_BUFFERSIZE, request.piece_size);
    // Starts empty so that, after a failure, an empty text means libcurl left no details and
    // easy_strerror is used instead.
    char error_text[CURL_ERROR_SIZE] = {};
    library->easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
    library->easy_setopt(curl, CURLOPT_HEADERFUNCTION, receive_header);
    library->easy_setopt(curl, CURLOPT_HEADERDATA, &exchange);
    library->easy_setopt(curl, CURLOPT_WRITEFUNCTION, receive_body);
    library->easy_setopt(curl, CURLOPT_WRITEDATA, &exchange);

    CURLcode const result = library->easy_perform(curl);
    // Must come before the result is checked: a refused head makes easy_perform fail, yet the
    // caller is to get the status, not an error.
    if (exchange.stopped_at_head)
        return exchange.status;
    if (result != CURLE_OK) {
        if (exchange.stopped_by_reader)
            return Error { "the download was stopped" };
        return Error { failure_prefix + (error_text[0] ? std::string(error_text) : std::string(library->easy_strerror(result))) };
    }
    // A response without a body never reaches receive_body, and a 3xx body is skipped there, so
    // the head is delivered now. The answer of on_head no longer matters, as nothing is left to
    // stop.
    if (!exchange.head_delivered)
        deliver_head(exchange);
    return exchange.status;
}

}
