// The parser's own failure texts, which reach pages as they are.
#include "url/url.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#endif

#include <cstddef>
#include <string_view>

namespace {

// One input that must fail to parse, and the text its error has to equal character for character.
struct ErrorCase {
    char const* input;
    char const* message;
};

TEST(UrlErrors, EachFailureHasItsText)
{
    ErrorCase const cases[] = {
        { "http://", "empty host" },
        { "https://user@/path", "empty host" },
        { "http://:80/", "empty host" },
        { "http://a:99999", "invalid port number" },
        { "http://a:8o", "invalid port number" },
        { "http://1.2.3.4.5", "invalid IPv4 address" },
        { "http://1.256.0.0", "invalid IPv4 address" },
        { "http://0x100000000", "invalid IPv4 address" },
        { "http://[::1", "invalid IPv6 address" },
        { "http://[1:2:3:4:5:6:7:8:9]", "invalid IPv6 address" },
        { "http://a<b", "invalid domain character" },
        { "http://a%25b", "invalid domain character" },
        { "foo://a<b/", "invalid domain character" },
        { "foo", "relative URL without a base" },
        { "/termos", "relative URL without a base" },
        // A label of only ASCII is just lower-cased; non-ASCII text sends every
        // label through UTS #46, which rejects the bad Punycode.
        { "https://xn--a.\xC3\x9F/", "invalid international domain name" },
        { "https://\xC2\xAD/", "invalid international domain name" },
        { "https://a\xEF\xBF\xBD" "b/", "invalid international domain name" },
        { "file://a:1/", "invalid domain character" },
    };
    for (auto const& [input, message] : cases) {
        auto const result = valdora::url::parse(input);
        // Ends the test at the first input that parses, since there is then no error to compare; a
        // wrong text only marks the test as failed and the loop goes on.
        ASSERT_FALSE(result.ok()) << input << " parsed to " << result->href();
        EXPECT_EQ(result.error(), message) << input;
    }
}

TEST(UrlErrors, RelativeInputAgainstAnOpaquePathBase)
{
    // No slash follows "mailto:", so the rest is kept as one opaque path with no segments to
    // resolve against.
    auto const base = valdora::url::parse("mailto:someone@example.com");
    ASSERT_TRUE(base.ok());
    auto const result = valdora::url::parse("other", &*base);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "relative URL against a base with an opaque path");
    // A bare fragment is the one relative form such a base accepts: scheme and path come from the
    // base.
    EXPECT_EQ(valdora::url::parse("#top", &*base)->href(), "mailto:someone@example.com#top");
}

TEST(UrlErrors, InputOfFourGibibytesIsRefused)
{
    // Reserved, never touched: the parser has to refuse before reading it.
    std::size_t const size = std::size_t { 1 } << 32;
#ifdef _WIN32
    // Reserved without access: any read faults.
    void* memory = VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_NOACCESS);
    if (!memory)
        GTEST_SKIP() << "cannot reserve 4 GiB of address space";
    auto const result = valdora::url::parse(std::string_view(static_cast<char const*>(memory), size));
    // Released before the assertions, because a failing ASSERT returns from the test at once.
    VirtualFree(memory, 0, MEM_RELEASE);
#else
    void* memory = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    // mmap reports failure as MAP_FAILED, which is not null.
    if (memory == MAP_FAILED)
        GTEST_SKIP() << "cannot reserve 4 GiB of address space";
    auto const result = valdora::url::parse(std::string_view(static_cast<char const*>(memory), size));
    munmap(memory, size);
#endif
    ASSERT_FALSE(result.ok());
    // The size is exactly 2^32, the smallest that parse() refuses.
    EXPECT_EQ(result.error(), "URLs more than 4 GB are not supported");
}

TEST(UrlErrors, MalformedUtf8ReadsAsReplacementCharacters)
{
    // A lone continuation byte and a truncated sequence: one U+FFFD each.
    auto const result = valdora::url::parse("https://example.com/\x80\xE2\x82?\xFF");
    ASSERT_TRUE(result.ok());
    // U+FFFD is EF BF BD in UTF-8, hence three escapes each. The '?' that cuts the sequence short
    // is not swallowed: it still starts the query, where \xFF becomes the third replacement.
    EXPECT_EQ(result->href(), "https://example.com/%EF%BF%BD%EF%BF%BD?%EF%BF%BD");
}

}
