// Version texts and their precedence (SemVer 2.0.0), and RFC 3339 dates.
#include "update/rfc3339.h"
#include "update/semver.h"

#include <gtest/gtest.h>

namespace valdora::update {
namespace {

TEST(SemVer, ParsesWhatTheStandardAllowsAndNothingElse)
{
    struct Case {
        char const* text;
        bool valid;
    };
    // The number cases sit on the edge of 64 bits: 18446744073709551615 is the largest value that
    // fits, and one more is refused rather than wrapped round. A lone `0` is a valid pre-release
    // identifier, as in `1.0.0-0.3.7`, but `01` has a leading zero and is not. Hyphens may stand
    // anywhere in an identifier, even alone as in `--`, while an empty identifier, as in `a..b`,
    // is refused before and after the plus sign.
    Case const cases[] = {
        { "0.1.3", true },
        { "1.0.0-alpha", true },
        { "1.0.0-alpha.1", true },
        { "1.0.0-0.3.7", true },
        { "1.0.0-x.7.z.92", true },
        { "1.0.0-x-y-z.--", true },
        { "1.0.0+20130313144700", true },
        { "1.0.0-beta+exp.sha.5114f85", true },
        { "1.0.0+21AF26D3----117B344092BD", true },
        { "18446744073709551615.0.0", true },
        { "", false },
        { "1", false },
        { "1.2", false },
        { "1.2.3.4", false },
        { "01.2.3", false },
        { "1.02.3", false },
        { "1.2.03", false },
        { "1.2.3-", false },
        { "1.2.3-01", false },
        { "1.2.3-a..b", false },
        { "1.2.3+", false },
        { "1.2.3-a_b", false },
        { " 1.2.3", false },
        { "1.2.3 ", false },
        { "v1.2.3", false },
        { "1.2.-3", false },
        { "18446744073709551616.0.0", false },
        { "1.2.3+a..b", false },
    };
    for (auto const& c : cases)
        EXPECT_EQ(parse_semver(c.text).ok(), c.valid) << c.text;
}

TEST(SemVer, LeadingVsAreDroppedBeforeParsing)
{
    // `parse_version_text` drops any run of lowercase `v`, here none, one or two, while
    // `parse_semver` refuses `v1.2.3` in the table above. A capital `V` is not dropped, so the
    // parse after it fails.
    for (char const* text : { "v0.2.0", "vv0.2.0", "0.2.0" }) {
        auto parsed = parse_version_text(text);
        ASSERT_TRUE(parsed.ok()) << text;
        EXPECT_EQ(to_string(*parsed), "0.2.0");
    }
    EXPECT_FALSE(parse_version_text("V0.2.0").ok());
    // The pre-release and build parts survive parsing and come back in the text, though the build
    // part has no weight in comparisons.
    EXPECT_EQ(to_string(*parse_version_text("v1.0.0-rc.1+build.7")), "1.0.0-rc.1+build.7");
}

TEST(SemVer, PrecedenceFollowsTheStandardsOrder)
{
    // Each is lower than the next (the standard's own example, and more).
    char const* ascending[] = {
        "0.1.2",
        "0.1.3-beta.1",
        "0.1.3",
        "0.2.0",
        "0.10.0",
        "1.0.0-0",
        "1.0.0-1",
        "1.0.0-2",
        "1.0.0-10",
        "1.0.0-alpha",
        "1.0.0-alpha.1",
        "1.0.0-alpha.beta",
        "1.0.0-beta",
        "1.0.0-beta.2",
        "1.0.0-beta.11",
        "1.0.0-rc.1",
        "1.0.0",
        "2.0.0",
        "10.0.0",
    };
    // Only neighbours are compared, so a new version has to go in at its place in the order. The
    // list covers these rules: numeric identifiers compare as numbers (`2` below `10`, where text
    // order would say the reverse), numbers rank below words (`10` below `alpha`), a longer list
    // of identifiers ranks above its own beginning (`alpha` below `alpha.1`), and a pre-release
    // ranks below its release.
    for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
        auto lower = *parse_semver(ascending[i]);
        auto higher = *parse_semver(ascending[i + 1]);
        EXPECT_EQ(compare_precedence(lower, higher), std::strong_ordering::less) << ascending[i] << " < " << ascending[i + 1];
        // The reverse is checked as well, so a comparison that answered `less` whatever its
        // arguments would fail.
        EXPECT_EQ(compare_precedence(higher, lower), std::strong_ordering::greater) << ascending[i + 1] << " > " << ascending[i];
    }
    // Build metadata plays no part.
    EXPECT_EQ(compare_precedence(*parse_semver("1.0.0+a"), *parse_semver("1.0.0+b")), std::strong_ordering::equal);
}

TEST(Rfc3339, AcceptsDateTimesAndNamesWhatIsWrong)
{
    // Edge cases that must pass: a lowercase `t` and `z`, nine digits of subseconds, the offset
    // `-00:00`, 29 February in the leap year 2024, and the leap second `:60`.
    char const* valid[] = {
        "2026-12-16T03:27:16Z",
        "2026-12-16t03:27:16z",
        "2026-12-16T03:27:16.123456789Z",
        "2026-12-16T03:27:16+05:30",
        "2026-12-16T03:27:16-00:00",
        "2024-02-29T00:00:00Z",
        "2026-12-31T23:59:60Z",
    };
    for (auto text : valid)
        EXPECT_TRUE(check_rfc3339(text).ok()) << text;
    struct Case {
        char const* text;
        char const* error;
    };
    // The error names the first component that fails, reading from the left. An empty text already
    // stops at the year, and a date alone stops at the separator after the day. `+0530` has a
    // readable offset hour but lacks the colon, hence the time separator. 29 February is refused
    // here because 2026 is not a leap year.
    Case const invalid[] = {
        { "", "the 'year' component could not be parsed" },
        { "2026-13-01T00:00:00Z", "the 'month' component is out of range" },
        { "2026-02-29T00:00:00Z", "the 'day' component is out of range" },
        { "2026-04-31T00:00:00Z", "the 'day' component is out of range" },
        { "2026-12-16 03:27:16Z", "a date and time separator could not be parsed" },
        { "2026-12-16T24:00:00Z", "the 'hour' component is out of range" },
        { "2026-12-16T03:60:00Z", "the 'minute' component is out of range" },
        { "2026-12-16T03:27:16", "the 'offset hour' component could not be parsed" },
        { "2026-12-16T03:27:16+0530", "a time separator could not be parsed" },
        { "2026-12-16T03:27:16.Z", "the 'subsecond' component could not be parsed" },
        { "2026-12-16T03:27:16Zjunk", "unexpected trailing characters; the end of input was expected" },
        { "2026-12-16", "a date and time separator could not be parsed" },
    };
    for (auto const& c : invalid) {
        auto checked = check_rfc3339(c.text);
        ASSERT_FALSE(checked.ok()) << c.text;
        // The whole text is compared, so rewording an error in `check_rfc3339` means changing it
        // here too.
        EXPECT_EQ(checked.error(), c.error) << c.text;
    }
}

}
}
