// Reading the update manifest, choosing this program's entry, and the
// address variables of an endpoint.
#include "update/manifest.h"
#include "update/packaging.h"

#include <gtest/gtest.h>

namespace valdora::update {
namespace {

using nlohmann::json;

#if defined(_WIN32)
// The Windows list comes from the type recorded in the binary, which the first test pins to
// "nsis", so the keys tried are "windows-x86_64-nsis" and then "windows-x86_64". It is filled
// before main runs, so target_keys must not come to rely on another source file's dynamically
// initialised globals.
std::vector<std::string> const targets = target_keys(recorded_packaging_type());
#else
// Elsewhere the type is fixed to "run" and not read from the build, because the tables below
// expect the "run" entry to win: the keys are "linux-x86_64-run" and then "linux-x86_64".
std::vector<std::string> const targets = target_keys("run");
#endif

// Derives the signature from the address, so entries for different packages differ in both
// members. The nested braces become a JSON object, not an array, because each inner list is a pair
// whose first element is a string.
json entry(char const* url)
{
    return { { "url", url }, { "signature", std::string("sig of ") + url } };
}

// The order of the keys is part of the contract: the packaged key stands before the plain one, and
// choose_release prefers the earlier. An empty packaging type adds no suffixed key and leaves just
// the plain one, so "" must not produce a key ending in a dash.
TEST(Manifest, TargetKeysFollowThePackagingType)
{
#if defined(_WIN32)
    // The Windows build is the setup program's, and says so itself.
    EXPECT_EQ(recorded_packaging_type(), "nsis");
    EXPECT_EQ(target_keys("nsis"), (std::vector<std::string> { "windows-x86_64-nsis", "windows-x86_64" }));
    EXPECT_EQ(target_keys(""), (std::vector<std::string> { "windows-x86_64" }));
#else
    EXPECT_EQ(target_keys("deb"), (std::vector<std::string> { "linux-x86_64-deb", "linux-x86_64" }));
    EXPECT_EQ(target_keys("run"), (std::vector<std::string> { "linux-x86_64-run", "linux-x86_64" }));
    EXPECT_EQ(target_keys(""), (std::vector<std::string> { "linux-x86_64" }));
#endif
}

TEST(Manifest, ReadsReleasesAndChoosesTheEntry)
{
    // One manifest that must be accepted, with what the chosen release has to hold.
    struct Case {
        char const* name;
        json document;
        // The version after normalising, which may differ from the text in the document: "v0.2.0"
        // is expected as "0.2.0", and "vv1.0.0-rc.1" loses both letters but keeps its pre-release
        // part.
        char const* version;
        // An empty optional means that the notes are absent, which is also what a JSON null has to
        // give.
        std::optional<std::string> notes;
        // Tells which entry won. Every candidate in a row has its own address, so a wrong choice
        // shows up here.
        char const* url;
    };
    Case const cases[] = {
        { "top-level pair", { { "version", "0.2.0" }, { "url", "https://s/a" }, { "signature", "sig of https://s/a" } }, "0.2.0", std::nullopt, "https://s/a" },
        { "leading v and notes", { { "version", "v0.2.0" }, { "notes", "Fixes" }, { "url", "https://s/a" }, { "signature", "x" } }, "0.2.0", "Fixes", "https://s/a" },
        { "name instead of version", { { "name", "vv1.0.0-rc.1" }, { "url", "https://s/a" }, { "signature", "x" } }, "1.0.0-rc.1", std::nullopt, "https://s/a" },
        { "null members count as absent", { { "version", "0.2.0" }, { "notes", nullptr }, { "pub_date", nullptr }, { "platforms", nullptr }, { "url", "https://s/a" }, { "signature", "x" } }, "0.2.0", std::nullopt, "https://s/a" },
        { "null version falls back to name", { { "version", nullptr }, { "name", "0.3.0" }, { "url", "https://s/a" }, { "signature", "x" } }, "0.3.0", std::nullopt, "https://s/a" },
#if defined(_WIN32)
        { "both target keys: the packaged one", { { "version", "0.2.0" }, { "pub_date", "2026-12-01T10:00:00Z" }, { "platforms", { { "windows-x86_64", entry("https://s/plain") }, { "windows-x86_64-nsis", entry("https://s/nsis") }, { "windows-x86_64-msi", entry("https://s/msi") } } } }, "0.2.0", std::nullopt, "https://s/nsis" },
        { "only the plain key", { { "version", "0.2.0" }, { "platforms", { { "linux-x86_64-run", entry("https://s/run") }, { "linux-x86_64", entry("https://s/linux") }, { "windows-x86_64", entry("https://s/plain") }, { "windows-x86_64-msi", entry("https://s/msi") } } } }, "0.2.0", std::nullopt, "https://s/plain" },
        { "platforms win over the top-level pair", { { "version", "0.2.0" }, { "url", "https://s/top" }, { "signature", "x" }, { "platforms", { { "windows-x86_64", entry("https://s/plain") } } } }, "0.2.0", std::nullopt, "https://s/plain" },
#else
        { "both target keys: the packaged one", { { "version", "0.2.0" }, { "pub_date", "2026-12-01T10:00:00Z" }, { "platforms", { { "linux-x86_64", entry("https://s/plain") }, { "linux-x86_64-run", entry("https://s/run") }, { "linux-x86_64-deb", entry("https://s/deb") } } } }, "0.2.0", std::nullopt, "https://s/run" },
        { "only the plain key", { { "version", "0.2.0" }, { "platforms", { { "windows-x86_64-nsis", entry("https://s/nsis") }, { "windows-x86_64", entry("https://s/windows") }, { "linux-x86_64", entry("https://s/plain") }, { "linux-x86_64-deb", entry("https://s/deb") } } } }, "0.2.0", std::nullopt, "https://s/plain" },
        { "platforms win over the top-level pair", { { "version", "0.2.0" }, { "url", "https://s/top" }, { "signature", "x" }, { "platforms", { { "linux-x86_64", entry("https://s/plain") } } } }, "0.2.0", std::nullopt, "https://s/plain" },
#endif
        { "unknown members ignored", { { "version", "0.2.0" }, { "extra", { 1, 2 } }, { "url", "https://s/a" }, { "signature", "x" } }, "0.2.0", std::nullopt, "https://s/a" },
    };
    for (auto const& c : cases) {
        auto manifest = read_manifest(c.document);
        // The result must be known to be good before it is dereferenced below. The streamed text
        // is evaluated only when the assertion fails, so error() is not called on a success. A
        // failure here leaves the whole test, and the rows after it do not run.
        ASSERT_TRUE(manifest.ok()) << c.name << ": " << manifest.error();
        auto release = choose_release(*manifest, targets);
        ASSERT_TRUE(release.ok()) << c.name << ": " << release.error();
        EXPECT_EQ(release->version, c.version) << c.name;
        EXPECT_EQ(release->notes, c.notes) << c.name;
        EXPECT_EQ(release->url, c.url) << c.name;
    }
}

// All these faults must be found by read_manifest itself, before any entry is chosen. The list has
// no platform condition, so the `windows-x86_64` entry without a signature must fail a Linux build
// as well: entries are checked even when this program would not pick them.
TEST(Manifest, EveryMalformedManifestHasItsText)
{
    // The rows have no name, so the dumped document identifies a failing one.
    struct Case {
        json document;
        std::string error;
    };
    // Each row breaks one thing in an otherwise usable manifest, so the text can be tied to one
    // cause. The two dates fail at different stages: "16/12/2026" does not start with a year,
    // while "2026-02-30T00:00:00Z" has the right shape but February has no day 30. A null
    // signature gives the same text as a missing one, in line with nulls counting as absent.
    Case const cases[] = {
        { json::array(), "invalid type: a sequence, expected a release manifest object" },
        { { { "url", "https://s/a" }, { "signature", "x" } }, "missing field `version`" },
        { { { "version", 2 }, { "url", "https://s/a" }, { "signature", "x" } }, "invalid type: an integer, expected a string for `version`" },
        { { { "version", "0.2" }, { "url", "https://s/a" }, { "signature", "x" } }, "invalid value for `version`: expected major.minor.patch" },
        { { { "version", "0.2.0" }, { "signature", "x" } }, "the `url` field was not set on the updater response" },
        { { { "version", "0.2.0" }, { "url", "https://s/a" } }, "the `signature` field was not set on the updater response" },
        { { { "version", "0.2.0" }, { "url", "https://s/a" }, { "signature", nullptr } }, "the `signature` field was not set on the updater response" },
        { { { "version", "0.2.0" }, { "pub_date", "16/12/2026" }, { "url", "https://s/a" }, { "signature", "x" } }, "invalid value for `pub_date`: the 'year' component could not be parsed" },
        { { { "version", "0.2.0" }, { "pub_date", "2026-02-30T00:00:00Z" }, { "url", "https://s/a" }, { "signature", "x" } }, "invalid value for `pub_date`: the 'day' component is out of range" },
        { { { "version", "0.2.0" }, { "notes", 5 }, { "url", "https://s/a" }, { "signature", "x" } }, "invalid type: an integer, expected a string for `notes`" },
        { { { "version", "0.2.0" }, { "platforms", "windows" } }, "invalid type: a string, expected a map for `platforms`" },
        { { { "version", "0.2.0" }, { "platforms", { { "windows-x86_64", { { "url", "https://s/a" } } } } } }, "missing field `signature` in platform `windows-x86_64`" },
        { { { "version", "0.2.0" }, { "url", "not an address" }, { "signature", "x" } }, "invalid value for `url`: relative URL without a base" },
    };
    for (auto const& c : cases) {
        auto manifest = read_manifest(c.document);
        ASSERT_FALSE(manifest.ok()) << c.document.dump();
        EXPECT_EQ(manifest.error(), c.error) << c.document.dump();
    }
}

TEST(Manifest, PlatformsWithoutOurKeysFailTheChoice)
{
    // Another system's installers, or the other package's only: never taken.
#if defined(_WIN32)
    auto manifest = read_manifest({ { "version", "0.2.0" }, { "platforms", { { "linux-x86_64-run", entry("https://s/run") }, { "linux-x86_64", entry("https://s/linux") }, { "windows-x86_64-msi", entry("https://s/msi") }, { "windows-aarch64", entry("https://s/arm") } } } });
    // Reading succeeds, since the manifest is well formed; the refusal must come from
    // choose_release.
    ASSERT_TRUE(manifest.ok());
    auto release = choose_release(*manifest, targets);
    ASSERT_FALSE(release.ok());
    // The message lists the keys in the order they were tried, quoted as in JSON.
    EXPECT_EQ(release.error(), "None of the fallback platforms `[\"windows-x86_64-nsis\", \"windows-x86_64\"]` were found in the response `platforms` object");
    // Without a packaging type just the plain key is looked for, and the message shrinks with the
    // list.
    release = choose_release(*manifest, target_keys(""));
    ASSERT_FALSE(release.ok());
    EXPECT_EQ(release.error(), "None of the fallback platforms `[\"windows-x86_64\"]` were found in the response `platforms` object");
#else
    auto manifest = read_manifest({ { "version", "0.2.0" }, { "platforms", { { "windows-x86_64-nsis", entry("https://s/nsis") }, { "windows-x86_64", entry("https://s/windows") }, { "linux-x86_64-deb", entry("https://s/deb") }, { "linux-aarch64", entry("https://s/arm") } } } });
    // The entries are valid, so reading passes and the choice alone fails. "linux-x86_64-deb"
    // begins with our plain key "linux-x86_64" and still must not match: keys are compared whole,
    // not by prefix.
    ASSERT_TRUE(manifest.ok());
    auto release = choose_release(*manifest, targets);
    ASSERT_FALSE(release.ok());
    EXPECT_EQ(release.error(), "None of the fallback platforms `[\"linux-x86_64-run\", \"linux-x86_64\"]` were found in the response `platforms` object");
    // The same manifest is tried with the shorter list, to show that an unknown packaging type
    // does not fall back to the "deb" entry.
    release = choose_release(*manifest, target_keys(""));
    ASSERT_FALSE(release.ok());
    EXPECT_EQ(release.error(), "None of the fallback platforms `[\"linux-x86_64\"]` were found in the response `platforms` object");
#endif
}

// Addresses may arrive with their braces already percent-encoded, so both spellings have to be
// replaced, whether the hex digits are "%7B" or "%7b".
TEST(Manifest, AddressVariablesInBothForms)
{
    struct Case {
        char const* address;
        char const* version;
        char const* packaging;
        char const* expected;
    };
    // Values are escaped when they are inserted: in "1.0.0-rc.1+build 7" the plus becomes %2B and
    // the space %20, while dots and the hyphen stay. An empty packaging type is written as
    // "unknown", so the path keeps its segment. A name that is not known, or a variable that is
    // not closed properly, as in "{{target}/", is left exactly as it was.
    Case const cases[] = {
#if defined(_WIN32)
        { "https://s/{{target}}/{{arch}}/{{current_version}}/{{bundle_type}}", "0.1.3", "nsis", "https://s/windows/x86_64/0.1.3/nsis" },
        { "https://s/%7B%7Btarget%7D%7D/%7b%7barch%7d%7d?v=%7B%7Bcurrent_version%7D%7D", "0.1.3", "nsis", "https://s/windows/x86_64?v=0.1.3" },
#else
        { "https://s/{{target}}/{{arch}}/{{current_version}}/{{bundle_type}}", "0.1.3", "deb", "https://s/linux/x86_64/0.1.3/deb" },
        { "https://s/%7B%7Btarget%7D%7D/%7b%7barch%7d%7d?v=%7B%7Bcurrent_version%7D%7D", "0.1.3", "run", "https://s/linux/x86_64?v=0.1.3" },
#endif
        { "https://s/{{bundle_type}}", "0.1.3", "", "https://s/unknown" },
        { "https://s/{{current_version}}", "1.0.0-rc.1+build 7", "run", "https://s/1.0.0-rc.1%2Bbuild%207" },
        { "https://s/{{unknown}}/{{target}/%7B%7Barch", "0.1.3", "run", "https://s/{{unknown}}/{{target}/%7B%7Barch" },
        { "https://s/download/latest.json", "0.1.3", "run", "https://s/download/latest.json" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(substitute_address_variables(c.address, c.version, c.packaging), c.expected) << c.address;
}

}
}
