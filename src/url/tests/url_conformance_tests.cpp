// Runs every case of the web-platform-tests URL data (urltestdata.json,
// toascii.json and IdnaTestV2.json, see data/SOURCE.md) against the parser.
// Failing cases are reported by input. Cases that fail only because the
// system's ICU knows an older Unicode than the data expects are listed below
// with the reason; a listed case that passes fails the test too, so the list
// stays true.
#include "url/url.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace {

using valdora::url::Url;
using nlohmann::json;

// One case that is expected to fail. The file and input together identify it, and the input must
// equal the decoded JSON text exactly, as UTF-8.
struct KnownDifference {
    std::string_view file;
    std::string_view input;
    // Printed when the case unexpectedly passes, to show which assumption no longer holds.
    std::string_view reason;
};

// ICU 72 implements UTS #46 with the IDNA mapping table of Unicode 15.0; the
// data expects the table of Unicode 17.0. Every case listed below was checked
// to pass once its changed code points are mapped as the newer table says.
constexpr std::string_view kGeorgianCapitalMapped =
    "U+10A0..U+10C5 (Georgian capital letters) are disallowed in the Unicode 15.0 table; "
    "the newer table maps them to U+2D00..U+2D25";
constexpr std::string_view kCapitalSharpSMapped =
    "U+1E9E (capital sharp s) maps to \"ss\" in the Unicode 15.0 table; the newer table maps it to U+00DF";
constexpr std::string_view kNowIgnored =
    "U+115F, U+1160, U+17B4, U+180E, U+206B, U+3164, U+FFA0 and U+1D175 are disallowed in the "
    "Unicode 15.0 table; the newer table ignores them";
constexpr std::string_view kNowMapped =
    "U+04C0, U+2132, U+2183 and the CJK compatibility ideographs U+2F868, U+2F874, U+2F91F, U+2F95F "
    "and U+2F9BF are disallowed in the Unicode 15.0 table; the newer table maps them (to U+04CF, "
    "U+214E, U+2184 and their unified ideographs)";
constexpr std::string_view kUnicode17Ideograph =
    "U+32931 and U+32B9A (CJK Unified Ideographs Extension J, new in Unicode 17.0) are unassigned, "
    "hence disallowed, in Unicode 15.0";

// The one list of expected differences.
constexpr KnownDifference kKnownDifferences[] = {
    { "toascii.json", "look\u180Eout.net", kNowIgnored },
    { "toascii.json", "look\u206Bout.net", kNowIgnored },
    { "toascii.json", "\u04C0.com", kNowMapped },
    { "toascii.json", "\U0002F868.com", kNowMapped },
    { "toascii.json", "\u2183.com", kNowMapped },
    { "toascii.json", "\u1E9E.com", kCapitalSharpSMapped },
    { "toascii.json", "\u1E9E.foo.com", kCapitalSharpSMapped },
    { "IdnaTestV2.json", "FA\u1E9E.de", kCapitalSharpSMapped },
    { "IdnaTestV2.json", "FA\u1E9E.DE", kCapitalSharpSMapped },
    { "IdnaTestV2.json", "\uF951\U0002F868\U0002F874\U0002F91F\U0002F95F\U0002F9BF", kNowMapped },
    { "IdnaTestV2.json", "=\u0338\u1899>\u0338.\u1109\u1169\u11BE-\u1874\u10A0", kGeorgianCapitalMapped },
    { "IdnaTestV2.json", "\u2260\u1899\u226F.\uC1A3-\u1874\u10A0", kGeorgianCapitalMapped },
    { "IdnaTestV2.json", "\U0001E925\U000E016E\uFF0E\u1844\u10AE", kGeorgianCapitalMapped },
    { "IdnaTestV2.json", "\U0001E925\U000E016E.\u1844\u10AE", kGeorgianCapitalMapped },
    { "IdnaTestV2.json", "\U0001E903\U000E016E.\u1844\u10AE", kGeorgianCapitalMapped },
    { "IdnaTestV2.json", "\U0001E903.\u1844\u10AE", kGeorgianCapitalMapped },
    { "IdnaTestV2.json", "\U0001E903\U000E016E\uFF0E\u1844\u10AE", kGeorgianCapitalMapped },
    { "IdnaTestV2.json", "\U0001E925.\u1844\u10AE", kGeorgianCapitalMapped },
    { "IdnaTestV2.json", "\u00DF\uFF61\U000102F3\u10AC\u0FB8", kGeorgianCapitalMapped },
    { "IdnaTestV2.json", "\u00DF\u3002\U000102F3\u10AC\u0FB8", kGeorgianCapitalMapped },
    { "IdnaTestV2.json", "SS\u3002\U000102F3\u10AC\u0FB8", kGeorgianCapitalMapped },
    { "IdnaTestV2.json", "Ss\u3002\U000102F3\u10AC\u0FB8", kGeorgianCapitalMapped },
    { "IdnaTestV2.json", "SS.\U000102F3\u10AC\u0FB8", kGeorgianCapitalMapped },
    { "IdnaTestV2.json", "Ss.\U000102F3\u10AC\u0FB8", kGeorgianCapitalMapped },
    { "IdnaTestV2.json", "SS\uFF61\U000102F3\u10AC\u0FB8", kGeorgianCapitalMapped },
    { "IdnaTestV2.json", "Ss\uFF61\U000102F3\u10AC\u0FB8", kGeorgianCapitalMapped },
    { "IdnaTestV2.json", "\u10BA\U000102F8\U000E0104\u3002\U0001D7DD\uD7F6\u103A", kGeorgianCapitalMapped },
    { "IdnaTestV2.json", "\u10BA\U000102F8\U000E0104\u30025\uD7F6\u103A", kGeorgianCapitalMapped },
    { "IdnaTestV2.json", "\u10BA\U000102F8.5\uD7F6\u103A", kGeorgianCapitalMapped },
    { "IdnaTestV2.json", "\uA846\u3002\u2183\u0FB5\uB1AE-", kNowMapped },
    { "IdnaTestV2.json", "\uA846\u3002\u2183\u0FB5\u1102\u116A\u11C1-", kNowMapped },
    { "IdnaTestV2.json", "\u2132\u17D2.=\u0338", kNowMapped },
    { "IdnaTestV2.json", "\u2132\u17D2.\u2260", kNowMapped },
    { "IdnaTestV2.json", "\uA9D0\u04C0\u1BAA\u08F6\uFF0E\uB235", kNowMapped },
    { "IdnaTestV2.json", "\uA9D0\u04C0\u1BAA\u08F6\uFF0E\u1102\u116F\u11BC", kNowMapped },
    { "IdnaTestV2.json", "\uA9D0\u04C0\u1BAA\u08F6.\uB235", kNowMapped },
    { "IdnaTestV2.json", "\uA9D0\u04C0\u1BAA\u08F6.\u1102\u116F\u11BC", kNowMapped },
    { "IdnaTestV2.json", "\u3002\u3002\u10A3\u226F", kGeorgianCapitalMapped },
    { "IdnaTestV2.json", "\u3002\u3002\u10A3>\u0338", kGeorgianCapitalMapped },
    { "IdnaTestV2.json", "\u06B9\uFF0E\u1873\u115F", kNowIgnored },
    { "IdnaTestV2.json", "\u06B9.\u1873\u115F", kNowIgnored },
    { "IdnaTestV2.json", "SS\uAAF6\u18A5.\u22B6\u10C1\u10B6", kGeorgianCapitalMapped },
    { "IdnaTestV2.json", "Ss\uAAF6\u18A5.\u22B6\u10C1\u2D16", kGeorgianCapitalMapped },
    { "IdnaTestV2.json", "\u10BA.\u03A3", kGeorgianCapitalMapped },
    { "IdnaTestV2.json", "\u10BA.\u03C2", kGeorgianCapitalMapped },
    { "IdnaTestV2.json", "\u10BA.\u03C3", kGeorgianCapitalMapped },
    { "IdnaTestV2.json", "\u10A1\u755D.<\u0338", kGeorgianCapitalMapped },
    { "IdnaTestV2.json", "\u10A1\u755D.\u226E", kGeorgianCapitalMapped },
    { "IdnaTestV2.json", "\U0001F57C\uFF0E\uFFA0", kNowIgnored },
    { "IdnaTestV2.json", "\U0001F57C.\u1160", kNowIgnored },
    { "IdnaTestV2.json", "\u03C2\u10C5\u3002\u075A", kGeorgianCapitalMapped },
    { "IdnaTestV2.json", "\u03A3\u10C5\u3002\u075A", kGeorgianCapitalMapped },
    { "IdnaTestV2.json", "\u03A3\u10C5.\u075A", kGeorgianCapitalMapped },
    { "IdnaTestV2.json", "\U00010A57.\u10A9\u10B5", kGeorgianCapitalMapped },
    { "IdnaTestV2.json", "\U00010A57.\u10A9\u2D15", kGeorgianCapitalMapped },
    { "IdnaTestV2.json", "\U0003293120.\u97F3.\uA8661.", kUnicode17Ideograph },
    { "IdnaTestV2.json", "\u10B5\u3002\u06F0\u226E\u00DF\u0745", kGeorgianCapitalMapped },
    { "IdnaTestV2.json", "\u10B5\u3002\u06F0<\u0338\u00DF\u0745", kGeorgianCapitalMapped },
    { "IdnaTestV2.json", "\u10B5\u3002\u06F0\u226ESS\u0745", kGeorgianCapitalMapped },
    { "IdnaTestV2.json", "\u10B5\u3002\u06F0<\u0338SS\u0745", kGeorgianCapitalMapped },
    { "IdnaTestV2.json", "\u10B5\u3002\u06F0\u226ESs\u0745", kGeorgianCapitalMapped },
    { "IdnaTestV2.json", "\u10B5\u3002\u06F0<\u0338Ss\u0745", kGeorgianCapitalMapped },
    { "IdnaTestV2.json", "\u10B5.\u06F0<\u0338SS\u0745", kGeorgianCapitalMapped },
    { "IdnaTestV2.json", "\u10B5.\u06F0\u226ESS\u0745", kGeorgianCapitalMapped },
    { "IdnaTestV2.json", "\u10B5.\u06F0\u226ESs\u0745", kGeorgianCapitalMapped },
    { "IdnaTestV2.json", "\u10B5.\u06F0<\u0338Ss\u0745", kGeorgianCapitalMapped },
    { "IdnaTestV2.json", "\U00032B9A9\uA369\u17D3.ss", kUnicode17Ideograph },
    { "IdnaTestV2.json", "\U00032B9A9\uA369\u17D3.SS", kUnicode17Ideograph },
    { "IdnaTestV2.json", "\u10B6\u0366.", kGeorgianCapitalMapped },
    { "IdnaTestV2.json", "\u08BB.\u10A3\U0001E012", kGeorgianCapitalMapped },
    { "IdnaTestV2.json", "\u650C\uABED.\u1896-\u10B8", kGeorgianCapitalMapped },
    { "IdnaTestV2.json", "\U0001F0B4\u10AB.\u226E", kGeorgianCapitalMapped },
    { "IdnaTestV2.json", "\U0001F0B4\u10AB.<\u0338", kGeorgianCapitalMapped },
    { "IdnaTestV2.json", "\U0001D175\u30029\U0001E008\u4B3A1.", kNowIgnored },
    { "IdnaTestV2.json", "\u17B4.\uCB87-", kNowIgnored },
    { "IdnaTestV2.json", "\u17B4.\u110D\u1170\u11AE-", kNowIgnored },
    { "IdnaTestV2.json", "\u10C1\u10B16\u0318\u3002\u00DF\u1B03", kGeorgianCapitalMapped },
    { "IdnaTestV2.json", "\u10C1\u10B16\u0318\u3002SS\u1B03", kGeorgianCapitalMapped },
    { "IdnaTestV2.json", "\u10C1\u2D116\u0318\u3002Ss\u1B03", kGeorgianCapitalMapped },
    { "IdnaTestV2.json", "\u10C1\u10B16\u0318.SS\u1B03", kGeorgianCapitalMapped },
    { "IdnaTestV2.json", "\u10C1\u2D116\u0318.Ss\u1B03", kGeorgianCapitalMapped },
};

// The data holds lone UTF-16 surrogates as escapes such as \uD900. The standard's
// tests pass such text through USVString conversion, which turns each lone
// surrogate into U+FFFD; the escapes are rewritten the same way before parsing.
std::string replace_lone_surrogate_escapes(std::string const& text)
{
    auto surrogate_at = [&text](std::size_t i) -> int {
        if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u')
            return 0;
        auto const value = std::stoul(text.substr(i + 2, 4), nullptr, 16);
        if (value >= 0xD800 && value <= 0xDBFF)
            return 1;   // high
        if (value >= 0xDC00 && value <= 0xDFFF)
            return 2;   // low
        return 0;
    };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] != '\\' || i + 1 >= text.size()) {
            out.push_back(text[i++]);
            continue;
        }
        int const kind = surrogate_at(i);
        // A high surrogate directly followed by a low one is a proper pair, and its twelve
        // characters are copied unchanged.
        if (kind == 1 && surrogate_at(i + 6) == 2) {
            out.append(text, i, 12);
            i += 12;
        } else if (kind != 0) {
            // A surrogate without its partner is replaced by itself, and the scan goes on right
            // after it. Of two high surrogates followed by a low one, the first is replaced and
            // the other two are kept as a pair.
            out += "\\uFFFD";
            i += 6;
        } else {
            out.append(text, i, 2);   // any other escape, "\\\\" included
            i += 2;
        }
    }
    return out;
}

// Returns a null value when the file cannot be opened, which run_file reports because null is not
// an array. Malformed JSON throws instead.
json load(char const* name)
{
    std::ifstream stream(std::string(VALDORA_URL_TEST_DATA_DIR) + "/" + name);
    if (!stream)
        return json();
    std::string const text((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    // The rewriting has to come before parsing, because the JSON library rejects a lone surrogate
    // escape as an error.
    return json::parse(replace_lone_surrogate_escapes(text));
}

// An absent port gives "", the form in which the test data writes it.
std::string port_text(Url const& url)
{
    return url.port() ? std::to_string(*url.port()) : std::string();
}

std::string host_with_port(Url const& url)
{
    // A URL without a host counts as an empty one, since the data does not tell the two apart.
    std::string out = url.host().value_or("");
    if (url.port())
        out += ":" + port_text(url);
    return out;
}

// Returns what differs from the expectations of `expected`, or "" when nothing does.
std::string compare(Url const& url, json const& expected)
{
    // Keys are the names used in the test data. The parser's scheme has no colon while the data's
    // "protocol" does, so it is added here.
    std::pair<char const*, std::string> const actual[] = {
        { "href", url.href() },
        { "origin", url.origin() },
        { "protocol", url.scheme() + ":" },
        { "username", url.username() },
        { "password", url.password() },
        { "host", host_with_port(url) },
        { "hostname", url.host().value_or("") },
        { "port", port_text(url) },
        { "pathname", url.pathname() },
        { "search", url.search() },
        { "hash", url.hash() },
    };
    std::string mismatches;
    for (auto const& [key, value] : actual) {
        // A key the case does not give is not compared; this is how run_host_case can check four
        // values with the same function. The test for presence must come first, because reading a
        // missing key of a const object is undefined in this library.
        if (!expected.contains(key) || !expected[key].is_string())
            continue;
        auto const want = expected[key].get<std::string>();
        // Differences are gathered instead of stopping at the first, so one run shows everything
        // wrong with a case.
        if (value != want)
            mismatches += std::string(key) + ": got \"" + value + "\", want \"" + want + "\"; ";
    }
    return mismatches;
}

// Runs one urltestdata case; returns "" when it passes, else what went wrong.
std::string run_url_case(json const& test)
{
    auto const input = test["input"].get<std::string>();
    // Declared outside the block below because parse receives a pointer to the URL inside it. It
    // stays empty when "base" is missing or null, and the input is then parsed on its own.
    std::optional<valdora::Result<Url>> base;
    if (test.contains("base") && test["base"].is_string()) {
        base.emplace(valdora::url::parse(test["base"].get<std::string>()));
        // A base that does not parse makes the whole case fail, which is a pass if failure was
        // expected.
        if (!base->ok())
            return test.value("failure", false) ? "" : "base failed to parse: " + base->error();
    }
    auto const result = valdora::url::parse(input, base ? &base->value() : nullptr);
    // "failure" is absent from the cases that should parse, hence the default of false.
    if (test.value("failure", false))
        return result.ok() ? "parsed to \"" + result->href() + "\" but should fail" : "";
    if (!result.ok())
        return "failed with \"" + result.error() + "\"";
    return compare(*result, test);
}

// As the standard's tests do: the input as the host of "https://<input>/x".
std::string run_host_case(std::string const& host, json const& output)
{
    // A special scheme such as https sends the host through the domain and IPv4 steps, not the
    // opaque ones.
    auto const result = valdora::url::parse("https://" + host + "/x");
    // A null output in the data means that the host must be refused.
    if (output.is_null())
        return result.ok() ? "parsed to host \"" + result->host().value_or("") + "\" but should fail" : "";
    if (!result.ok())
        return "failed with \"" + result.error() + "\"";
    auto const expected_host = output.get<std::string>();
    // The path and the whole href are compared too, so an input that ended the host early, or
    // spilled into another part of the URL, is noticed even if the host looks right.
    json const expected = {
        { "host", expected_host },
        { "hostname", expected_host },
        { "pathname", "/x" },
        { "href", "https://" + expected_host + "/x" },
    };
    return compare(*result, expected);
}

// Inputs go in as they are here, without the escaping that run_idna_case adds.
std::string run_toascii_case(json const& test)
{
    return run_host_case(test["input"].get<std::string>(), test["output"]);
}

// IdnaTestV2 inputs may hold ":", "/", "?", "#" and "\\", which would end the
// host; like the standard's own runner, they are percent-encoded so that they
// reach the host parser.
std::string run_idna_case(json const& test)
{
    std::string host;
    // Going byte by byte is sound for UTF-8, because the bytes of a multi-byte character are all
    // 0x80 or more and cannot equal one of these ASCII characters.
    for (char c : test["input"].get<std::string>()) {
        switch (c) {
        case ':': host += "%3A"; break;
        case '/': host += "%2F"; break;
        case '?': host += "%3F"; break;
        case '#': host += "%23"; break;
        case '\\': host += "%5C"; break;
        // Other characters stay raw, so non-ASCII text reaches the parser as UTF-8.
        default: host.push_back(c);
        }
    }
    return run_host_case(host, test["output"]);
}

// The last three figures and the unexpected failures add up to cases, since each case ends in
// exactly one of those groups.
struct FileFigures {
    std::size_t cases = 0;
    // Includes a listed case that passes, although the test fails for it.
    std::size_t passed = 0;
    std::size_t known_differences = 0;
    std::size_t not_expressible = 0;
};

// Runs every case of `file`; fails on each case that neither passes nor is
// listed, and on each listed case that passes or does not exist.
template<typename RunCase>
FileFigures run_file(std::string const& file, RunCase run_case)
{
    FileFigures figures;
    auto const cases = load(file.c_str());
    // Covers both a file that could not be opened and one whose top level is no array. The zero
    // figures returned then also fail the caller's count.
    if (!cases.is_array()) {
        ADD_FAILURE() << "cannot read " << file;
        return figures;
    }
    // A multimap, because one input may be listed more than once; each entry then accounts for one
    // case.
    std::multimap<std::string, std::string_view> listed;   // input to reason
    for (auto const& difference : kKnownDifferences) {
        if (difference.file == file)
            listed.emplace(difference.input, difference.reason);
    }
    for (auto const& test : cases) {
        if (!test.is_object())
            continue;   // a comment
        // Counted before the skip below, so the total is the number of cases in the file and not
        // of those run.
        ++figures.cases;
        auto const input = test["input"].get<std::string>();
        if (file == "IdnaTestV2.json" && input.empty()) {
            // "https:///x" has host "x": an empty host cannot be written in a
            // special URL. The standard's runner leaves this case out too.
            ++figures.not_expressible;
            continue;
        }
        auto const problem = run_case(test);
        // Looked up by input alone, as the entries were already narrowed to this file.
        auto const entry = listed.find(input);
        bool const is_listed = entry != listed.end();
        // The view refers to a constant with static lifetime, so it stays valid after the entry is
        // erased.
        std::string_view const reason = is_listed ? entry->second : std::string_view();
        // Used entries are removed whether the case passes or fails, so what remains after the
        // loop was never met.
        if (is_listed)
            listed.erase(entry);
        if (problem.empty()) {
            ++figures.passed;
            // EXPECT does not stop the run, so one pass over the file reports all outdated
            // entries.
            EXPECT_FALSE(is_listed) << file << " \"" << input << "\" now passes, so its listed reason no longer holds ("
                                    << reason << "): remove it from kKnownDifferences";
        } else if (is_listed) {
            ++figures.known_differences;
        } else {
            // Shown because the same input can occur with different bases, and the input alone
            // would not identify the case.
            std::string const base = test.contains("base") && test["base"].is_string()
                ? " against \"" + test["base"].get<std::string>() + "\""
                : "";
            ADD_FAILURE() << file << " \"" << input << "\"" << base << ": " << problem;
        }
    }
    // Catches a misspelt input in the list and a case that was dropped from newer data.
    for (auto const& [input, unused_reason] : listed)
        ADD_FAILURE() << "\"" << input << "\" is listed for " << file << " but is not a case there";
    // Printed on success too, so the number of tolerated differences stays visible.
    std::printf("%s: %zu of %zu cases pass, %zu listed differences, %zu not expressible as a URL\n", file.c_str(),
        figures.passed, figures.cases, figures.known_differences, figures.not_expressible);
    return figures;
}

// Case counts as data/SOURCE.md gives them, so that a truncated file is noticed.
TEST(UrlConformance, EveryUrlTestDataCase)
{
    // Wrong results are reported inside run_file; this line adds the check on the count, which
    // leaves out the comment entries of the file.
    EXPECT_EQ(run_file("urltestdata.json", run_url_case).cases, 891u);
}

TEST(UrlConformance, EveryToAsciiCase)
{
    EXPECT_EQ(run_file("toascii.json", run_toascii_case).cases, 87u);
}

TEST(UrlConformance, EveryIdnaTestV2Case)
{
    // The total includes the empty input that run_file counts but does not run.
    EXPECT_EQ(run_file("IdnaTestV2.json", run_idna_case).cases, 2671u);
}

}
