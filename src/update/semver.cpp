/*
 * Parses semantic versions strictly, writes them back as text and orders them. Parsing cuts the
 * build metadata and pre-release off the text before splitting the three numbers. Comparison
 * relies on what parsing has guaranteed: identifiers are not empty, and numeric pre-release
 * identifiers have no leading zeros. A SemVer filled in by hand must keep to the same rules.
 */
#include "update/semver.h"

#include "common/try.h"

#include <charconv>

namespace valdora::update {

namespace {

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

bool is_identifier_character(char c)
{
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool is_numeric(std::string_view text)
{
    for (char c : text) {
        if (!is_digit(c))
            return false;
    }
    // Empty text is not a number, although the loop finds nothing wrong with it.
    return !text.empty();
}

Result<std::uint64_t> parse_number(std::string_view text, char const* what)
{
    if (text.empty())
        return Error { std::string("empty ") + what + " version number" };
    if (!is_numeric(text))
        return Error { std::string("invalid character in ") + what + " version number" };
    if (text.size() > 1 && text[0] == '0')
        return Error { std::string("invalid leading zero in ") + what + " version number" };
    // Only digits are left at this point, so from_chars can fail only on overflow:
    // 18446744073709551615 is accepted and 18446744073709551616 is not.
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return Error { std::string("value of ") + what + " version number exceeds 64 bits" };
    return value;
}

Result<std::vector<std::string>> parse_identifiers(std::string_view text, bool pre_release)
{
    char const* what = pre_release ? "pre-release" : "build metadata";
    std::vector<std::string> identifiers;
    std::size_t start = 0;
    while (true) {
        std::size_t dot = text.find('.', start);
        // A trailing dot leaves `start` at the end of the text, which yields an empty identifier
        // and an error; "a..b" fails the same way.
        std::string_view identifier = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (identifier.empty())
            return Error { std::string("empty identifier segment in ") + what };
        for (char c : identifier) {
            if (!is_identifier_character(c))
                return Error { std::string("unexpected character in ") + what };
        }
        // "01" is refused, while "0" and "0a" are fine. Build metadata may hold "001", since it is
        // never compared as a number.
        if (pre_release && identifier.size() > 1 && identifier[0] == '0' && is_numeric(identifier))
            return Error { "invalid leading zero in pre-release identifier" };
        identifiers.emplace_back(identifier);
        if (dot == std::string_view::npos)
            return identifiers;
        start = dot + 1;
    }
}

}

Result<SemVer> parse_semver(std::string_view text)
{
    if (text.empty())
        return Error { "empty string, expected a semver version" };
    SemVer version;
    std::string_view core = text;
    // The plus sign must be cut off first, because build metadata may contain hyphens: in
    // "1.0.0+a-b" there is no pre-release.
    if (auto plus = core.find('+'); plus != std::string_view::npos) {
        version.build = TRY(parse_identifiers(core.substr(plus + 1), false));
        core = core.substr(0, plus);
    }
    // Only the first hyphen separates; "1.0.0-rc-1" has the single identifier "rc-1".
    if (auto hyphen = core.find('-'); hyphen != std::string_view::npos) {
        version.pre_release = TRY(parse_identifiers(core.substr(hyphen + 1), true));
        core = core.substr(0, hyphen);
    }
    std::size_t first = core.find('.');
    std::size_t second = first == std::string_view::npos ? first : core.find('.', first + 1);
    if (second == std::string_view::npos || core.find('.', second + 1) != std::string_view::npos)
        return Error { "expected major.minor.patch" };
    version.major = TRY(parse_number(core.substr(0, first), "major"));
    version.minor = TRY(parse_number(core.substr(first + 1, second - first - 1), "minor"));
    version.patch = TRY(parse_number(core.substr(second + 1), "patch"));
    return version;
}

Result<SemVer> parse_version_text(std::string_view text)
{
    // Drops any number of lower-case "v"s, so "vv1.2.3" reads as 1.2.3; a capital "V" stays and
    // fails to parse.
    while (text.starts_with('v'))
        text.remove_prefix(1);
    return parse_semver(text);
}

std::string to_string(SemVer const& version)
{
    std::string text = std::to_string(version.major) + "." + std::to_string(version.minor) + "." + std::to_string(version.patch);
    for (std::size_t i = 0; i < version.pre_release.size(); ++i)
        text += (i == 0 ? "-" : ".") + version.pre_release[i];
    for (std::size_t i = 0; i < version.build.size(); ++i)
        text += (i == 0 ? "+" : ".") + version.build[i];
    return text;
}

// Build metadata is left out, so versions differing only there compare as equal. For example,
// 1.0.0-alpha < 1.0.0-alpha.1 < 1.0.0-beta < 1.0.0.
std::strong_ordering compare_precedence(SemVer const& a, SemVer const& b)
{
    if (auto order = a.major <=> b.major; order != 0)
        return order;
    if (auto order = a.minor <=> b.minor; order != 0)
        return order;
    if (auto order = a.patch <=> b.patch; order != 0)
        return order;
    // A release ranks above any of its pre-releases.
    if (a.pre_release.empty() != b.pre_release.empty())
        return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    std::size_t const common = std::min(a.pre_release.size(), b.pre_release.size());
    for (std::size_t i = 0; i < common; ++i) {
        std::string const& x = a.pre_release[i];
        std::string const& y = b.pre_release[i];
        bool const x_numeric = is_numeric(x);
        bool const y_numeric = is_numeric(y);
        if (x_numeric && y_numeric) {
            // No leading zeros, so the longer number is the larger one.
            if (auto order = x.size() <=> y.size(); order != 0)
                return order;
        } else if (x_numeric != y_numeric) {
            // A numeric identifier ranks below one with letters or hyphens, so "99" comes before
            // "a".
            return x_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
        }
        // Character order also settles two numbers of equal length: "9" against "10" was decided
        // by length above, "12" against "15" is decided here.
        if (int c = x.compare(y); c != 0)
            return c < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
    }
    // With all shared identifiers equal, the longer list ranks higher: "rc.1" comes after "rc".
    return a.pre_release.size() <=> b.pre_release.size();
}

}
