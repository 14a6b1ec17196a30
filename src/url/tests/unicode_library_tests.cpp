// Finding the system's ICU by version at run time.
#include "url/unicode_library.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>

namespace {

using namespace valdora::url;

// The version is the number right after "libicuuc.so." in the last path component, and a minor
// part such as ".1" is dropped. Missing digits, trailing letters, zero, a six-digit number,
// another library's name and a match in a directory name must all give nullopt.
TEST(UnicodeLibrary, MajorVersionFromFileName)
{
    struct Case {
        char const* name;
        std::optional<int> version;
    } const cases[] = {
        { "libicuuc.so.72", 72 },
        { "/usr/lib/x86_64-linux-gnu/libicuuc.so.76.1", 76 },
        { "/usr/lib64/libicuuc.so.100", 100 },
        { "libicuuc.so", std::nullopt },
        { "libicuuc.so.", std::nullopt },
        { "libicuuc.so.x76", std::nullopt },
        { "libicuuc.so.76x", std::nullopt },
        { "libicuuc.so.123456", std::nullopt },
        { "libicuuc.so.0", std::nullopt },
        { "libicui18n.so.76", std::nullopt },
        { "/opt/libicuuc.so.76/libother.so.1", std::nullopt },
        { "libicuuc.so.76.bak/", std::nullopt },
    };
    // The name is printed on failure because the table's rows share this one line.
    for (auto const& c : cases)
        EXPECT_EQ(icu_major_version(c.name), c.version) << c.name;
}

// A function is looked up under its name with the version suffix, then under the plain name; with
// no version known, just the plain name counts. The error names the function that was not found,
// with the suffix when a version was given.
TEST(UnicodeLibrary, FunctionsByVersionedOrPlainName)
{
    // Distinct addresses stand for the exported functions.
    static char slots[8];
    struct Case {
        char const* what;
        std::map<std::string, void*> exports;
        std::optional<int> version;
        std::optional<std::string> error;
        // Shows which of the two names won; null in the failing cases, where it is not compared.
        void* expected_open;
    } const cases[] = {
        { "renamed build",
            { { "uidna_openUTS46_76", &slots[0] }, { "uidna_nameToASCII_UTF8_76", &slots[1] }, { "u_hasBinaryProperty_76", &slots[2] } },
            76, std::nullopt, &slots[0] },
        { "build without renaming",
            { { "uidna_openUTS46", &slots[3] }, { "uidna_nameToASCII_UTF8", &slots[4] }, { "u_hasBinaryProperty", &slots[5] } },
            76, std::nullopt, &slots[3] },
        { "the version's names are preferred",
            { { "uidna_openUTS46_74", &slots[0] }, { "uidna_openUTS46", &slots[3] }, { "uidna_nameToASCII_UTF8_74", &slots[1] },
                { "u_hasBinaryProperty_74", &slots[2] } },
            74, std::nullopt, &slots[0] },
        { "another version's names are not taken",
            { { "uidna_openUTS46_72", &slots[0] }, { "uidna_nameToASCII_UTF8_72", &slots[1] }, { "u_hasBinaryProperty_72", &slots[2] } },
            76, "the system's ICU library libicuuc.so.76 has no function uidna_openUTS46_76", nullptr },
        { "one function missing",
            { { "uidna_openUTS46_76", &slots[0] }, { "u_hasBinaryProperty_76", &slots[2] } },
            76, "the system's ICU library libicuuc.so.76 has no function uidna_nameToASCII_UTF8_76", nullptr },
        { "no version known: plain names only",
            { { "uidna_openUTS46_76", &slots[0] }, { "uidna_nameToASCII_UTF8_76", &slots[1] }, { "u_hasBinaryProperty_76", &slots[2] } },
            std::nullopt, "the system's ICU library libicuuc.so.76 has no function uidna_openUTS46", nullptr },
    };
    for (auto const& c : cases) {
        // Takes the place of a real symbol lookup: a name outside the case's table gives null, as
        // for a function the library does not export.
        auto const lookup = [&](char const* name) -> void* {
            auto const it = c.exports.find(name);
            return it == c.exports.end() ? nullptr : it->second;
        };
        // The file name is the same for each case, even the one for version 74, because the
        // version comes from the second argument; the name appears in the expected messages.
        auto const resolved = resolve_unicode_library(lookup, c.version, "libicuuc.so.76");
        if (c.error) {
            // ASSERT ends the test here, so error() is not read from a result that succeeded.
            ASSERT_FALSE(resolved) << c.what;
            EXPECT_EQ(resolved.error(), *c.error) << c.what;
            continue;
        }
        ASSERT_TRUE(resolved) << c.what << ": " << resolved.error();
        // The pointers are compared as addresses and never called, since they point into a char
        // array.
        EXPECT_EQ(reinterpret_cast<void*>(resolved->uidna_open_uts46), c.expected_open) << c.what;
        EXPECT_NE(resolved->uidna_name_to_ascii_utf8, nullptr) << c.what;
        EXPECT_NE(resolved->u_has_binary_property, nullptr) << c.what;
    }
}

// The installed ICU, found without the web engine loaded: its White_Space
// property is Unicode's (the same in every version since Unicode 6.3).
TEST(UnicodeLibrary, SystemLibraryWhiteSpace)
{
    // Without a library the test stops before the pointer is used, and prints the reason.
    auto const* library = unicode_library();
    ASSERT_NE(library, nullptr) << unicode_library_error();
    std::set<char32_t> const white_space { 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x2001, 0x2002,
        0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000 };
    std::set<char32_t> found;
    // Goes through the whole code point range, surrogates included, so a wrongly added character
    // is noticed as well as a missing one.
    for (char32_t code_point = 0; code_point <= 0x10FFFF; ++code_point) {
        if (library->u_has_binary_property(static_cast<std::int32_t>(code_point), icu::property_white_space))
            found.insert(code_point);
    }
    EXPECT_EQ(found, white_space);
}

}
