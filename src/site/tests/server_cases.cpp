/*
 * Holds the tables of exchange and TLS cases and runs one exchange case against a server.
 * check_exchange_case turns a row into request options, counts the body bytes handed to the
 * reader, and compares the end, head and error with the row. The rows hold no server: the caller
 * passes the origin of one that plays the case.
 */
#include "server_cases.h"

#include <gtest/gtest.h>

namespace valdora::site::testing {

std::span<ExchangeCase const> exchange_cases()
{
    // Static, because the returned span only points at the rows. A row's label also selects its
    // script in exchange_case_script, which aborts on a label it does not know, so both must
    // change together.
    static ExchangeCase const cases[] {
        { "an informational head first", Schemes::https_only, false, ExchangeEnd::complete, 200, 2, "" },
        { "a refusal", Schemes::https_only, false, ExchangeEnd::refused_at_head, 404, 9, "" },
        { "a size announced beyond the cap", Schemes::https_only, false, ExchangeEnd::body_too_large, 200, exchange_case_cap + 1, "" },
        { "a body that passes the cap", Schemes::https_only, false, ExchangeEnd::body_too_large, 200, std::nullopt, "" },
        { "a reader that stops", Schemes::https_only, true, ExchangeEnd::stopped_by_reader, 200, 1000, "" },
        { "a redirect to http, https only", Schemes::https_only, false, ExchangeEnd::failed, std::nullopt, std::nullopt, "which is not https" },
        { "a redirect to http, both allowed", Schemes::http_and_https, false, ExchangeEnd::complete, 200, 2, "" },
        { "a redirect without end", Schemes::https_only, false, ExchangeEnd::failed, std::nullopt, std::nullopt, "more than 10 redirects in a row" },
    };
    return cases;
}

void check_exchange_case(ExchangeCase const& c, std::string const& origin)
{
    std::uint64_t taken = 0;
    auto result = exchange({
        .address = origin + "/start",
        .user_agent = "test",
        .schemes = c.schemes,
        .limits = { .max_body = exchange_case_cap },
        .on_head = [](ResponseHead const& head) { return head.status >= 200 && head.status <= 299; },
        .on_piece = [&](std::string_view piece) {
            taken += piece.size();
            return !c.reader_stops; },
    });
    EXPECT_EQ(result.end, c.end) << c.label << ": " << result.error;
    // Fatal on a mismatch, since the block below dereferences c.status whenever a head arrived.
    ASSERT_EQ(result.head.has_value(), c.status.has_value()) << c.label;
    if (result.head) {
        EXPECT_EQ(result.head->status, *c.status) << c.label;
        EXPECT_EQ(result.head->content_length, c.content_length) << c.label;
    }
    EXPECT_NE(result.error.find(c.error), std::string::npos) << c.label << ": " << result.error;
    EXPECT_LE(taken, exchange_case_cap) << c.label;
    // A refused head or an announced size of 65537 bytes, one over the cap, must end the exchange
    // before any body is taken. Without an announced size, pieces up to the cap may arrive first.
    if (c.end == ExchangeEnd::refused_at_head || (c.end == ExchangeEnd::body_too_large && c.content_length)) {
        EXPECT_EQ(taken, 0u) << c.label << ": a piece of the body was taken";
    }
}

std::span<TlsCase const> tls_cases()
{
    static TlsCase const cases[] {
        { "TLS 1.2 only", Certificate::localhost, TlsRange::tls12_only, true },
        { "TLS 1.3 only", Certificate::localhost, TlsRange::tls13_only, true },
        { "TLS 1.1 at most", Certificate::localhost, TlsRange::up_to_tls11, false },
        { "untrusted root", Certificate::stray, TlsRange::any, false },
        { "host name mismatch", Certificate::mismatch, TlsRange::any, false },
        { "expired certificate", Certificate::expired, TlsRange::any, false },
    };
    return cases;
}

}
