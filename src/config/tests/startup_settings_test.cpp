/*
 * Runs tables of command lines and environments through the settings reader and compares the
 * resulting origin, update address or command-line request with the expected one. For the two
 * settings, a row is copied into a Start, whose sources() aims a file-wide pointer at that row's
 * variables and returns views into the Start itself. The Start must therefore outlive the
 * SettingSources taken from it, and only the variables of the Start that called sources() last are
 * visible. Expected origins are largely built from the configured domain instead of being written
 * out.
 */
#include "config/config.h"
#include "config/startup_settings.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace valdora {
namespace {

// Lives at file scope because SettingSources takes a bare function pointer, which cannot carry a
// captured map. It is null until sources() has run, so fake_environment must not be called
// earlier.
std::map<std::string, std::string> const* g_environment;

std::optional<std::string> fake_environment(char const* name)
{
    auto it = g_environment->find(name);
    // An absent name gives nothing, while a name mapped to "" gives an empty string, so rows can
    // tell an unset variable from an empty one.
    if (it == g_environment->end())
        return std::nullopt;
    return it->second;
}

// Owns what one simulated start refers to. `argv` points into the strings of `arguments`, so
// changing them after sources() would leave stale pointers.
struct Start {
    std::vector<std::string> arguments;
    std::map<std::string, std::string> environment;
    std::vector<char const*> argv;

    SettingSources sources()
    {
        g_environment = &environment;
        // Stands for the program's own path, which the reader expects first. Assigning the list
        // also clears pointers left by an earlier call.
        argv = { "/usr/bin/valdora" };
        for (auto const& argument : arguments)
            argv.push_back(argument.c_str());
        // The returned span views the member `argv`; a local vector would be gone by the time the
        // reader looks at it.
        return { argv, fake_environment };
    }
};

std::string const built_in(config::built_in_origin);
std::string const domain(config::site_domain);

TEST(StartupSettings, BuiltInValuesComeFromTheOneDomainSetting)
{
    EXPECT_EQ(built_in, "https://" + domain);
    // The domain's labels in reverse order, then ".launcher".
    std::string reversed;
    // Peels labels off the right end: "play.example.org" gives "org.", then "example.", then
    // "play.". When no dot is left, the remainder is the last label and `rest` becomes empty,
    // which ends the loop.
    for (std::string_view rest = domain; !rest.empty();) {
        auto const dot = rest.rfind('.');
        reversed += std::string(dot == std::string_view::npos ? rest : rest.substr(dot + 1)) + ".";
        rest = dot == std::string_view::npos ? std::string_view() : rest.substr(0, dot);
    }
    EXPECT_EQ(std::string(config::application_identifier), reversed + "launcher");
    EXPECT_EQ(std::string(config::update_endpoint), built_in + "/download/latest.json");
}

struct OriginCase {
    char const* what;
    std::vector<std::string> arguments;
    std::map<std::string, std::string> environment;
    std::string expected_origin;
};

// Rows expecting `built_in` cover both a refused override and an accepted one that normalises to
// the same origin, such as port 443. Rows expecting another origin show that the override itself
// got through.
TEST(StartupSettings, SiteOriginResolution)
{
    std::string const sub = "https://play." + domain;
    std::vector<OriginCase> cases {
        { "no source", {}, {}, built_in },
        { "empty argument hides the variable", { "--server=" }, { { "VALDORA_SERVER", "http://127.0.0.1:8080" } }, built_in },
        { "variable when no argument", {}, { { "VALDORA_SERVER", "http://127.0.0.1:8080" } }, "http://127.0.0.1:8080" },
        { "variable set to empty", {}, { { "VALDORA_SERVER", "" } }, built_in },
        { "built-in with trailing slash", { ("--server=" + built_in + "/") }, {}, built_in },
        { "built-in with default port", { ("--server=https://" + domain + ":443") }, {}, built_in },
        { "built-in with a path", { ("--server=" + built_in + "/game?x#y") }, {}, built_in },
        { "built-in in capitals", { ("--server=HTTPS://" + std::string("VALDORA-ONLINE.GAME")) }, {}, built_in },
        { "subdomain, spaces and slashes", { ("--server= \t" + std::string("HTTPS://Play.") + domain + "///  ") }, {}, sub },
        { "deeper subdomain with port", { ("--server=https://a.b." + domain + ":8443/x") }, {}, "https://a.b." + domain + ":8443" },
        { "user part dropped", { ("--server=https://user:pw@" + domain) }, {}, built_in },
        { "unicode white space trimmed", { ("--server=\u00a0\u3000" + sub + "/\u2003") }, {}, sub },
        { "one letter in front of the domain", { ("--server=https://x" + domain) }, {}, built_in },
        { "domain followed by a label", { ("--server=https://" + domain + ".evil.test") }, {}, built_in },
        { "domain over http", { ("--server=http://" + domain) }, {}, built_in },
        { "localhost over https", { "--server=https://localhost:8443" }, {}, built_in },
        { "localhost over http", { "--server=http://LOCALHOST:3000/" }, {}, "http://localhost:3000" },
        { "loopback with port", { "--server=http://127.0.0.1:8080" }, {}, "http://127.0.0.1:8080" },
        { "short loopback form", { "--server=http://127.1:8080" }, {}, "http://127.0.0.1:8080" },
        { "loopback default port", { "--server=http://127.0.0.1:80/" }, {}, "http://127.0.0.1" },
        { "other loopback address", { "--server=http://127.0.0.2" }, {}, built_in },
        { "ipv6 loopback", { "--server=http://[::1]:8080" }, {}, built_in },
        { "other scheme", { "--server=ftp://127.0.0.1" }, {}, built_in },
        { "unparsable", { "--server=http://127.0.0.1:99999" }, {}, built_in },
        { "not an address", { "--server=localhost:8080" }, {}, built_in },
        { "first argument counts", { "--server=http://127.0.0.1:1", "--server=http://127.0.0.1:2" }, {}, "http://127.0.0.1:1" },
        { "two-part form not recognised", { "--server", "http://127.0.0.1:1" }, {}, built_in },
        { "letter case of the name", { "--Server=http://127.0.0.1:1" }, {}, built_in },
        { "argument beats variable", { "--server=http://127.0.0.1:1" }, { { "VALDORA_SERVER", "http://127.0.0.1:2" } }, "http://127.0.0.1:1" },
        { "variable not utf-8", {}, { { "VALDORA_SERVER", "http://127.0.0.1:1/\xff" } }, built_in },
        { "argument not utf-8 is passed over", { "--server=http://127.0.0.1:1/\xc0\xaf", "--server=http://127.0.0.1:2" }, {}, "http://127.0.0.1:2" },
    };
    for (auto& c : cases) {
        // The row is copied, so the argument pointers refer to strings owned by `start`, which
        // lasts until the comparison is done.
        Start start { c.arguments, c.environment };
        EXPECT_EQ(resolve_site_origin(start.sources()), c.expected_origin) << c.what;
    }
}

TEST(StartupSettings, BuiltInOriginComparisonIsByteForByte)
{
    EXPECT_TRUE(is_built_in_origin(built_in));
    // The first three spell the same origin in another way and must still be refused, because the
    // comparison does no normalising. The last two are different origins.
    for (auto other : { built_in + "/", built_in + ":443", std::string("HTTPS://") + domain, "https://play." + domain, "http://" + domain })
        EXPECT_FALSE(is_built_in_origin(other)) << other;
}

// Here `expected` can be empty, since the update override has no built-in value to fall back on at
// this level.
struct UpdateCase {
    char const* what;
    std::vector<std::string> arguments;
    std::map<std::string, std::string> environment;
    std::optional<std::string> expected;
};

TEST(StartupSettings, UpdateAddress)
{
    std::vector<UpdateCase> cases {
        { "absent", {}, {}, std::nullopt },
        { "variable of white space only", {}, { { "VALDORA_UPDATE_URL", " \t\u00a0\n" } }, std::nullopt },
        { "slashes only", { "--update-url=///" }, {}, std::nullopt },
        { "trimmed, slashes removed, not validated", { "--update-url=  not a url// " }, {}, "not a url" },
        { "white space is not trimmed twice", { "--update-url=http://x/ /" }, {}, "http://x/ " },
        { "variable", {}, { { "VALDORA_UPDATE_URL", "http://127.0.0.1:9/latest.json" } }, "http://127.0.0.1:9/latest.json" },
        { "empty argument hides the variable", { "--update-url=" }, { { "VALDORA_UPDATE_URL", "http://x" } }, std::nullopt },
    };
    for (auto& c : cases) {
        Start start { c.arguments, c.environment };
        EXPECT_EQ(resolve_update_url(start.sources()), c.expected) << c.what;
    }
}

// Holds a raw argument list without an environment, because variables play no part in this
// decision.
struct RequestCase {
    char const* what;
    std::vector<char const*> argv;
    CommandLineRequest expected;
};

TEST(CommandLine, HelpAndVersionAreRecognisedOnlyAsWholeArguments)
{
    using enum CommandLineRequest;
    // Index 0 is skipped even when it reads "--help", and an empty list must be accepted as well.
    // "--server=--help" and "--help=1" contain the word but are not equal to it, so the launcher
    // runs.
    std::vector<RequestCase> cases {
        { "no argument", { "valdora" }, run },
        { "settings only", { "valdora", "--server=http://127.0.0.1:8080", "--update-url=http://x" }, run },
        { "help", { "valdora", "--help" }, help },
        { "version after a setting", { "valdora", "--server=http://127.0.0.1:8080", "--version" }, version },
        { "the first of the two decides", { "valdora", "--version", "--help" }, version },
        { "the program's own path never counts", { "--help" }, run },
        { "a setting's value", { "valdora", "--server=--help" }, run },
        { "other letter case", { "valdora", "--Help", "--VERSION" }, run },
        { "short and longer forms", { "valdora", "-h", "-v", "--help=1", "--versions", "help" }, run },
        { "no arguments at all", {}, run },
    };
    for (auto const& c : cases)
        EXPECT_EQ(command_line_request(c.argv), c.expected) << c.what;
}

TEST(CommandLine, TextsNameTheVersionSettingsAndDefaults)
{
    EXPECT_EQ(version_text(), "Valdora " + std::string(config::version) + "\n");
    std::string usage = usage_text();
    // The comma after `built_in` makes the test look for the origin on its own; without it, the
    // update endpoint, which begins with the same text, would satisfy the search.
    for (std::string expected : { std::string("--server=URL"), std::string("--update-url=URL"), std::string("VALDORA_SERVER"),
             std::string("VALDORA_UPDATE_URL"), built_in + ",", std::string(config::update_endpoint), std::string("valdora(6)") })
        EXPECT_NE(usage.find(expected), std::string::npos) << expected;
    size_t line_start = 0;
    // Measures each line up to its line feed, in bytes. For "ab\ncd\n" the starts are 0 and 3, and
    // the loop ends with line_start at 6.
    for (size_t end; (end = usage.find('\n', line_start)) != std::string::npos; line_start = end + 1)
        EXPECT_LE(end - line_start, 79u) << usage.substr(line_start, end - line_start);
    // After a final line feed line_start equals the text's size; a last line without one would
    // leave it short of the end.
    EXPECT_EQ(line_start, usage.size()) << "ends with a line feed";
}

}
}

