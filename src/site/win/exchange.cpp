// The exchange on Windows: WinHTTP, Windows' own HTTP client, one synchronous
// session per call. Everything the libcurl form decides stays decided here:
// redirects are followed by this code one request at a time, each server's
// certificate is checked against the built-in roots alone before the request
// is sent to it, and the limits are kept by giving every blocking call only
// the time that is left.
#include "site/exchange.h"

#include "site/root_store.h"
#include "site/win/server_certificate.h"
#include "site/win/text.h"
#include "url/url.h"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace valdora::site {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// As in the libcurl form: a redirect's body is read to its end and dropped.
constexpr std::uint64_t max_redirect_body = 8 * 1024 * 1024;
// libcurl's default piece, so that readers see the same sizes.
constexpr DWORD default_piece_size = 16 * 1024;

struct HandleClose {
    void operator()(HINTERNET handle) const { WinHttpCloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleClose>;

bool is_redirect(int status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

std::string winhttp_error_text(DWORD code)
{
    switch (code) {
    case ERROR_WINHTTP_TIMEOUT:
        return "the operation timed out";
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
        return "the server's name could not be resolved";
    case ERROR_WINHTTP_CANNOT_CONNECT:
        return "could not connect to the server";
    case ERROR_WINHTTP_CONNECTION_ERROR:
        return "the connection to the server was reset or closed";
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
        return "the server's response could not be read";
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
        return "the secure connection to the server failed (error " + std::to_string(code) + ")";
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
        return "the address's scheme is not supported";
    default:
        break;
    }
    wchar_t* text = nullptr;
    DWORD const length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        GetModuleHandleW(L"winhttp.dll"), code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message = length ? win::narrow(std::wstring_view(text, length)) : std::string();
    if (text)
        LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ' || message.back() == '.'))
        message.pop_back();
    return (message.empty() ? std::string("the HTTP client failed") : message) + " (error " + std::to_string(code) + ")";
}

// The session of one call: the user agent, the system's proxy, TLS 1.2 and 1.3.
Handle open_session(std::wstring const& user_agent)
{
    // The automatic proxy (Windows 8.1 and later) follows the player's proxy
    // settings, including automatic configuration; older systems take the
    // one set for WinHTTP.
    HINTERNET session = WinHttpOpen(user_agent.c_str(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
    if (!session)
        session = WinHttpOpen(user_agent.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
    if (!session)
        return Handle();
    DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
    if (!WinHttpSetOption(session, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols)) {
        // Systems without TLS 1.3 refuse its flag.
        protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
        if (!WinHttpSetOption(session, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols)) {
            WinHttpCloseHandle(session);
            return Handle();
        }
    }
    return Handle(session);
}

// Where the exchange's time goes: the whole exchange's deadline, and the
// stall window in which at least `minimum_rate` bytes a second must arrive.
class Pace {
public:
    explicit Pace(ExchangeLimits const& limits, Clock::time_point start)
        : m_limits(limits)
    {
        if (limits.time_limit)
            m_deadline = start + *limits.time_limit;
        restart(start);
    }

    void restart(Clock::time_point now)
    {
        m_window_start = now;
        m_window_bytes = 0;
    }

    bool out_of_time(Clock::time_point now) const { return m_deadline && now >= *m_deadline; }

    // After bytes arrive: false when the window that just ended was too slow.
    bool received(std::uint64_t bytes, Clock::time_point now)
    {
        m_window_bytes += bytes;
        if (!m_limits.stall_limit || now - m_window_start < *m_limits.stall_limit)
            return true;
        if (m_window_bytes < needed())
            return false;
        restart(now);
        return true;
    }

    // The time the next blocking call may take: up to the deadline, and up
    // to the end of the stall window, or of the next one when this one has
    // had enough already. 0: no limit.
    DWORD call_timeout(Clock::time_point now) const
    {
        std::optional<Clock::time_point> until = m_deadline;
        if (m_limits.stall_limit) {
            auto window_end = m_window_start + *m_limits.stall_limit;
            if (m_window_bytes >= needed())
                window_end += *m_limits.stall_limit;
            until = until ? std::min(*until, window_end) : window_end;
        }
        if (!until)
            return 0;
        auto const left = std::chrono::ceil<milliseconds>(*until - now).count();
        return static_cast<DWORD>(std::clamp<long long>(left, 1, 0x7fffffff));
    }

    // Whether a call that timed out ran into the deadline rather than a stall.
    bool deadline_reached(Clock::time_point now) const { return m_deadline && now + milliseconds(10) >= *m_deadline; }

    std::string stall_text() const
    {
        return "the transfer stalled: under " + std::to_string(m_limits.minimum_rate) + " bytes a second for " + std::to_string(m_limits.stall_limit->count()) + " s";
    }

private:
    std::uint64_t needed() const
    {
        auto const seconds = static_cast<std::uint64_t>(m_limits.stall_limit->count());
        return std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::max(0L, m_limits.minimum_rate)) * seconds);
    }

    ExchangeLimits const& m_limits;
    std::optional<Clock::time_point> m_deadline;
    Clock::time_point m_window_start;
    std::uint64_t m_window_bytes { 0 };
};

// Gives the next blocking call on `request` the time that is left.
void set_call_timeouts(HINTERNET request, DWORD timeout)
{
    int const value = static_cast<int>(timeout);
    WinHttpSetTimeouts(request, value, value, value, value);
    WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &timeout, sizeof timeout);
}

std::optional<std::wstring> query_text_header(HINTERNET request, DWORD query)
{
    DWORD size = 0;
    WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size, WINHTTP_NO_HEADER_INDEX);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0)
        return std::nullopt;
    std::wstring value(size / sizeof(wchar_t), L'\0');
    if (!WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &size, WINHTTP_NO_HEADER_INDEX))
        return std::nullopt;
    value.resize(size / sizeof(wchar_t));
    return value;
}

// The address as WinHTTP takes it apart.
struct Target {
    bool https { false };
    std::wstring host;
    INTERNET_PORT port { 0 };
    std::wstring path; // path and query; the fragment is never sent
};

std::optional<Target> target_of(url::Url const& address)
{
    Target target;
    if (address.scheme() == "https")
        target.https = true;
    else if (address.scheme() != "http")
        return std::nullopt;
    if (!address.host() || address.host()->empty())
        return std::nullopt;
    std::string host = *address.host();
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    target.host = win::wide(host);
    target.port = address.port().value_or(target.https ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT);
    target.path = win::wide(address.pathname() + address.search());
    return target;
}

// What the status callback of one https request learns and decides.
struct SecureWatch {
    HCERTSTORE roots { nullptr };
    std::wstring const* host { nullptr };
    DWORD failure_flags { 0 };            // of WinHTTP's own failed check
    bool checked { false };               // the certificate was checked before sending
    std::optional<std::string> refused;   // why it failed that check
    bool closed { false };                // the request handle was closed then
};

// The server's certificate is checked once the handshake is done and before
// the request's first byte goes out; one that fails closes the request there,
// so that the server never sees the request line.
void CALLBACK watch_secure_request(HINTERNET request, DWORD_PTR context, DWORD status, void* information, DWORD)
{
    auto* watch = reinterpret_cast<SecureWatch*>(context);
    if (!watch)
        return;
    if (status == WINHTTP_CALLBACK_STATUS_SECURE_FAILURE && information)
        watch->failure_flags = *static_cast<DWORD*>(information);
    // Every sending is checked: WinHTTP may send again on a new connection.
    if (status == WINHTTP_CALLBACK_STATUS_SENDING_REQUEST && !watch->refused) {
        watch->checked = true;
        watch->refused = win::check_server_certificate(request, watch->roots, *watch->host);
        if (watch->refused)
            watch->closed = WinHttpCloseHandle(request) != FALSE;
    }
}

ExchangeResult ended(ExchangeEnd end, std::string error, std::optional<ResponseHead> head = {})
{
    return { end, std::move(head), std::move(error) };
}

}

ExchangeResult exchange(ExchangeRequest const& request)
{
    Clock::time_point const start = Clock::now();
    Pace pace(request.limits, start);

    TrustAnchors const& roots = request.roots ? *request.roots : built_in_roots();
    Handle session = open_session(win::wide(request.user_agent));
    if (!session || !roots.store())
        return ended(ExchangeEnd::failed, "the HTTP client could not be set up");

    std::wstring const accept = win::wide(request.accept.empty() ? std::string("*/*") : request.accept);
    std::vector<std::uint8_t> buffer(request.limits.piece_size > 0 ? static_cast<std::size_t>(request.limits.piece_size) : default_piece_size);

    std::string address = request.address;
    for (int redirects = 0;; ++redirects) {
        auto parsed = url::parse(address);
        if (!parsed)
            return ended(ExchangeEnd::failed, "the address " + address + " cannot be read: " + parsed.error());
        auto target = target_of(*parsed);
        if (!target || (request.schemes == Schemes::https_only && !target->https))
            return ended(ExchangeEnd::failed, "the address " + address + " is not " + (request.schemes == Schemes::https_only ? "https" : "http or https"));

        Clock::time_point now = Clock::now();
        if (pace.out_of_time(now))
            return ended(ExchangeEnd::time_limit_passed, "timed out after " + std::to_string(request.limits.time_limit->count()) + " milliseconds, before the request for " + address);
        pace.restart(now);

        Handle connection(WinHttpConnect(session.get(), target->host.c_str(), target->port, 0));
        wchar_t const* accept_types[] = { accept.c_str(), nullptr };
        // The path is sent as the URL parser wrote it: already escaped.
        Handle handle(connection ? WinHttpOpenRequest(connection.get(), L"GET", target->path.c_str(), L"HTTP/1.1", WINHTTP_NO_REFERER, accept_types,
                                                      WINHTTP_FLAG_ESCAPE_DISABLE | WINHTTP_FLAG_ESCAPE_DISABLE_QUERY | (target->https ? WINHTTP_FLAG_SECURE : 0))
                                 : nullptr);
        if (!handle)
            return ended(ExchangeEnd::failed, winhttp_error_text(GetLastError()));
        HINTERNET const http = handle.get();

        // Redirects are ours to follow; no cookies are kept and no
        // credentials of the player are offered.
        DWORD features = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_COOKIES;
        WinHttpSetOption(http, WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof features);
        DWORD logon = WINHTTP_AUTOLOGON_SECURITY_LEVEL_HIGH;
        WinHttpSetOption(http, WINHTTP_OPTION_AUTOLOGON_POLICY, &logon, sizeof logon);
        SecureWatch watch { static_cast<HCERTSTORE>(roots.store()), &target->host };
        if (target->https) {
            // WinHTTP's own check would ask the system's roots, which may
            // lack the built-in ones: an unknown authority is let through it
            // and the chain is checked below against the built-in roots
            // alone. Names, dates and everything else it still checks.
            DWORD security = SECURITY_FLAG_IGNORE_UNKNOWN_CA;
            WinHttpSetOption(http, WINHTTP_OPTION_SECURITY_FLAGS, &security, sizeof security);
            DWORD_PTR context = reinterpret_cast<DWORD_PTR>(&watch);
            WinHttpSetOption(http, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context);
            WinHttpSetStatusCallback(http, watch_secure_request, WINHTTP_CALLBACK_FLAG_SECURE_FAILURE | WINHTTP_CALLBACK_FLAG_SEND_REQUEST, 0);
        }

        // A blocking call gets only the time that is left. One that fails
        // having used it all ran out of time, whatever its error says
        // (Wine, for one, reports the socket's own timeout, or a handshake
        // cut short by it as a failed handshake).
        Clock::time_point call_start = Clock::now();
        DWORD call_timeout = 0;
        auto give_time = [&] {
            call_start = Clock::now();
            call_timeout = pace.call_timeout(call_start);
            set_call_timeouts(http, call_timeout);
        };
        auto call_failed = [&](DWORD code) {
            Clock::time_point const when = Clock::now();
            bool const timed_out = code == ERROR_WINHTTP_TIMEOUT || code == WSAETIMEDOUT
                || (call_timeout != 0 && when + milliseconds(10) >= call_start + milliseconds(call_timeout));
            if (timed_out && pace.deadline_reached(when))
                return ended(ExchangeEnd::time_limit_passed, "timed out after " + std::to_string(request.limits.time_limit->count()) + " milliseconds");
            if (timed_out && request.limits.stall_limit)
                return ended(ExchangeEnd::failed, pace.stall_text());
            if ((code == ERROR_WINHTTP_SECURE_FAILURE || code == ERROR_WINHTTP_SECURE_CHANNEL_ERROR) && watch.failure_flags != 0)
                return ended(ExchangeEnd::failed, win::secure_failure_text(watch.failure_flags));
            if (code == ERROR_WINHTTP_SECURE_FAILURE || code == ERROR_WINHTTP_SECURE_CHANNEL_ERROR)
                return ended(ExchangeEnd::failed, "the secure connection to the server failed (error " + std::to_string(code) + ")");
            return ended(ExchangeEnd::failed, winhttp_error_text(code));
        };

        give_time();
        bool const sent = WinHttpSendRequest(http, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0);
        DWORD const send_error = sent ? 0 : GetLastError();
        if (watch.closed)
            handle.release(); // closed by the callback
        if (watch.refused)
            return ended(ExchangeEnd::failed, *watch.refused);
        if (!sent)
            return call_failed(send_error);
        // A WinHTTP that never called back before sending: the check still
        // runs before anything the server says is read.
        if (target->https && !watch.checked) {
            if (auto refused = win::check_server_certificate(http, watch.roots, target->host))
                return ended(ExchangeEnd::failed, *refused);
        }
        give_time();
        if (!WinHttpReceiveResponse(http, nullptr))
            return call_failed(GetLastError());
        now = Clock::now();
        if (!pace.received(1, now))
            return ended(ExchangeEnd::failed, pace.stall_text());

        DWORD status = 0;
        DWORD size = sizeof status;
        if (!WinHttpQueryHeaders(http, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
            return ended(ExchangeEnd::failed, "the response ended without a head");
        // WinHTTP reads informational heads past; one that comes out here
        // (Wine lets 103 through) has no final head behind it to give.
        if (status < 200)
            return ended(ExchangeEnd::failed, "the server's answer ended at an informational head (" + std::to_string(status) + ")");
        std::optional<std::uint64_t> content_length;
        if (auto value = query_text_header(http, WINHTTP_QUERY_CONTENT_LENGTH))
            content_length = parse_content_length(win::narrow(*value));
        ResponseHead const head { static_cast<int>(status), content_length, now };

        // A redirect's target, when it has one: then its body is read and
        // dropped, and the head is not the final one.
        std::optional<std::string> next;
        if (is_redirect(head.status)) {
            if (auto location = query_text_header(http, WINHTTP_QUERY_LOCATION); location && !location->empty())
                next = win::narrow(*location);
        }
        std::optional<ResponseHead> final_head;
        if (!next) {
            final_head = head;
            if (request.on_head && !request.on_head(head))
                return ended(ExchangeEnd::refused_at_head, std::string(), final_head);
            if (content_length && *content_length > request.limits.max_body)
                return ended(ExchangeEnd::body_too_large, std::string(), final_head);
        }

        std::uint64_t taken = 0;
        for (;;) {
            give_time();
            DWORD available = 0;
            if (!WinHttpQueryDataAvailable(http, &available)) {
                auto failed = call_failed(GetLastError());
                failed.head = final_head;
                return failed;
            }
            if (available == 0)
                break;
            DWORD read = 0;
            give_time();
            if (!WinHttpReadData(http, buffer.data(), std::min<DWORD>(available, static_cast<DWORD>(buffer.size())), &read)) {
                auto failed = call_failed(GetLastError());
                failed.head = final_head;
                return failed;
            }
            if (read == 0)
                break;
            if (!pace.received(read, Clock::now()))
                return ended(ExchangeEnd::failed, pace.stall_text(), final_head);
            if (!final_head) {
                taken += read;
                if (taken > max_redirect_body)
                    return ended(ExchangeEnd::failed, "a redirect's body passed " + std::to_string(max_redirect_body) + " bytes");
                continue;
            }
            if (taken + read > request.limits.max_body)
                return ended(ExchangeEnd::body_too_large, std::string(), final_head);
            taken += read;
            if (request.on_piece && !request.on_piece(std::string_view(reinterpret_cast<char const*>(buffer.data()), read)))
                return ended(ExchangeEnd::stopped_by_reader, std::string(), final_head);
        }
        if (content_length && taken < *content_length)
            return ended(ExchangeEnd::failed, "the body ended after " + std::to_string(taken) + " of its " + std::to_string(*content_length) + " bytes", final_head);
        if (final_head)
            return { ExchangeEnd::complete, final_head, {} };

        if (redirects == max_redirects)
            return ended(ExchangeEnd::failed, "more than " + std::to_string(max_redirects) + " redirects in a row");
        auto resolved = url::parse(*next, &*parsed);
        if (!resolved)
            return ended(ExchangeEnd::failed, "redirected to " + *next + ", which cannot be read: " + resolved.error());
        std::string const href = resolved->href();
        if (request.schemes == Schemes::https_only && resolved->scheme() != "https")
            return ended(ExchangeEnd::failed, "redirected to " + href + ", which is not https");
        address = href;
    }
}

}
