// open_external and open_outside: what reaches the desktop's opener, in what
// form, and what is refused with which message.

#include "game/external_links.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace valdora::game {
namespace {

// Records addresses in call order instead of opening them. Comparing the whole vector catches a
// missing, an extra and an altered call alike.
struct RecordingOpener final : platform::Opener {
    std::vector<std::string> opened;
    void open(std::string const& address) override { opened.push_back(address); }
};

// One call of open_external, with both its result and its effect on the opener. A row fills in
// either `error` or `opened`, since a refused address must not reach the desktop.
struct ExternalCase {
    std::string input;
    std::string error;  // empty: resolves
    std::string opened; // what the opener receives; empty: nothing
};

TEST(OpenExternal, HandsOnNormalisedHttpsAddressesAndRefusesTheRest)
{
    // Two stages can refuse. An address that parses but has another scheme gets "only https
    // links"; one that does not parse gets the parser's own message, as with port 65536, one above
    // the highest port. Accepted rows expect the normalised form: the scheme and host in lower
    // case, port 443 removed, a space in the path written as "%20" and outer white space gone.
    std::vector<ExternalCase> const cases {
        { "HTTPS://Valdora-Online.GAME", "", "https://valdora-online.game/" },
        { "https://valdora-online.game/termos", "", "https://valdora-online.game/termos" },
        { "https://example.com:443/a b?q=1#x", "", "https://example.com/a%20b?q=1#x" },
        { "https://example.com:8443/", "", "https://example.com:8443/" },
        { "  https://example.com/\n", "", "https://example.com/" },
        // A link whose handler then fails still resolves: the opening is not observed.
        { "https://no-handler.invalid/", "", "https://no-handler.invalid/" },
        { "http://valdora-online.game/", "only https links", "" },
        { "HTTP://example.com/", "only https links", "" },
        { "mailto:suporte@valdora-online.game", "only https links", "" },
        { "ws://example.com/", "only https links", "" },
        { "javascript:alert(1)", "only https links", "" },
        { "file:///etc/passwd", "only https links", "" },
        { "/termos", "relative URL without a base", "" },
        { "", "relative URL without a base", "" },
        { "https://", "empty host", "" },
        { "https://example.com:65536/", "invalid port number", "" },
        { "https://1.2.3.256/", "invalid IPv4 address", "" },
        { "https://[::1/", "invalid IPv6 address", "" },
        { "https://exa<mple.com/", "invalid domain character", "" },
        { "https://xn--a.\xC3\x9F/", "invalid international domain name", "" },
    };
    for (auto const& c : cases) {
        // A new opener for each row keeps addresses recorded by earlier rows out of the
        // comparison.
        RecordingOpener opener;
        auto result = open_external(c.input, opener);
        // error() is read only when the call failed. In a row that expects a refusal, "resolved"
        // stands in for the message, so an unexpected success shows up as a mismatch.
        if (c.error.empty())
            EXPECT_TRUE(result.ok()) << c.input << ": " << (result.ok() ? "" : result.error());
        else
            EXPECT_EQ(result.ok() ? std::string("resolved") : result.error(), c.error) << c.input;
        // Checked for refused rows too: the right message is not enough if the address was also
        // handed on.
        EXPECT_EQ(opener.opened, c.opened.empty() ? std::vector<std::string> {} : std::vector<std::string> { c.opened }) << c.input;
    }
}

// Calls open_outside directly, so http and mailto, which open_external refuses, can be seen to
// pass.
TEST(OpenOutside, HandsOnHttpHttpsAndMailtoOnly)
{
    struct Case {
        std::string input;
        bool handed_on;
    } const cases[] {
        { "http://localhost:8080/x", true },
        { "https://example.com/", true },
        { "MAILTO:someone@example.com", true },
        { "ws://example.com/", false },
        { "wss://example.com/", false },
        { "file:///tmp/x", false },
        { "javascript:alert(1)", false },
        { "data:text/html,hi", false },
        { "valdora://localhost/index.html", false },
        { "steam://run/1", false },
        { "ftp://example.com/", false },
    };
    for (auto const& c : cases) {
        auto parsed = url::parse(c.input);
        // Makes sure the rows marked false are dropped because of their scheme and not because
        // they failed to parse.
        ASSERT_TRUE(parsed.ok()) << c.input;
        RecordingOpener opener;
        open_outside(*parsed, opener);
        // href() also fits the mailto row, because that address has no fields or fragment for the
        // rebuilding to drop.
        EXPECT_EQ(opener.opened, c.handed_on ? std::vector<std::string> { parsed->href() } : std::vector<std::string> {}) << c.input;
    }
}

TEST(OpenOutside, MailAddressesKeepOnlySubjectBodyCcAndBcc)
{
    // Field names are matched in decoded lower case but copied as written, so "BODY=y" and
    // "%73ubject=x" come out unchanged, and "%0D%0A" in a body stays encoded. Separators are
    // written afresh: "?&&subject=x&&" yields "?subject=x", and dropping "attach" from between two
    // kept fields leaves a single '&'. The fragment disappears because only the path and the query
    // are read. An address without recipients still goes through.
    struct Case {
        std::string input;
        std::string opened;
    } const cases[] {
        { "mailto:a@example.com", "mailto:a@example.com" },
        { "mailto:a@example.com?subject=Oi&body=Linha%201%0D%0ALinha%202", "mailto:a@example.com?subject=Oi&body=Linha%201%0D%0ALinha%202" },
        { "mailto:a@example.com?cc=b@example.com&bcc=c@example.com", "mailto:a@example.com?cc=b@example.com&bcc=c@example.com" },
        { "mailto:a@example.com,b@example.com?Subject=x&BODY=y", "mailto:a@example.com,b@example.com?Subject=x&BODY=y" },
        // Files the mail program would attach, however the name is written.
        { "mailto:a@example.com?attach=/etc/passwd", "mailto:a@example.com" },
        { "mailto:a@example.com?subject=x&attach=~/.ssh/id_ed25519&body=y", "mailto:a@example.com?subject=x&body=y" },
        { "mailto:a@example.com?ATTACHMENT=file:///home&subject=x", "mailto:a@example.com?subject=x" },
        { "mailto:a@example.com?%61ttach=/etc/passwd&%73ubject=x", "mailto:a@example.com?%73ubject=x" },
        { "mailto:a@example.com?attach", "mailto:a@example.com" },
        // Every other field, empty ones and the fragment.
        { "mailto:a@example.com?to=b@example.com&in-reply-to=%3Cid%3E&x-mailer=z", "mailto:a@example.com" },
        { "mailto:a@example.com?&&subject=x&&", "mailto:a@example.com?subject=x" },
        { "mailto:a@example.com?subject=x#attach=/etc/passwd", "mailto:a@example.com?subject=x" },
        { "mailto:?body=only", "mailto:?body=only" },
    };
    for (auto const& c : cases) {
        auto parsed = url::parse(c.input);
        ASSERT_TRUE(parsed.ok()) << c.input;
        RecordingOpener opener;
        open_outside(*parsed, opener);
        // Expects exactly one call in each row: dropping fields shortens the address but does not
        // stop it from being opened.
        EXPECT_EQ(opener.opened, std::vector<std::string> { c.opened }) << c.input;
    }
}

}
}
