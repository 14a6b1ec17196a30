// The update manifest as the check reads it (JSON, then the manifest's
// members, then the entry for this program), the address variables, and
// SemVer.
//
// Input: a manifest; the same bytes are also read as two version texts
// split at the first line break.
// Properties: a parsed version's standard form parses to the same version;
// precedence is a total order consistent with that (equal to itself,
// opposite when the sides swap).
#include "update/manifest.h"
#include "update/semver.h"

#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using namespace valdora::update;

bool same(SemVer const& a, SemVer const& b)
{
    return a.major == b.major && a.minor == b.minor && a.patch == b.patch && a.pre_release == b.pre_release && a.build == b.build;
}

void check_version(std::string_view text)
{
    auto version = parse_version_text(text);
    if (!version)
        return;
    auto again = parse_semver(to_string(*version));
    if (!again || !same(*again, *version) || compare_precedence(*version, *again) != std::strong_ordering::equal)
        std::abort();
}

void check_manifest(std::string_view text)
{
    auto document = nlohmann::json::parse(text, nullptr, false);
    if (document.is_discarded())
        return;
    auto manifest = read_manifest(document);
    if (!manifest)
        return;
    for (char const* packaging : { "deb", "run", "" }) {
        auto targets = target_keys(packaging);
        auto release = choose_release(*manifest, targets);
        if (release)
            (void)substitute_address_variables(release->url, release->version, packaging);
    }
}

}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<char const*>(data), size);
    check_manifest(text);

    auto separator = text.find('\n');
    std::string_view first = text.substr(0, separator);
    check_version(first);
    if (separator == std::string_view::npos)
        return 0;
    std::string_view second = text.substr(separator + 1);
    check_version(second);
    (void)substitute_address_variables(first, second, second);
    auto a = parse_semver(first);
    auto b = parse_semver(second);
    if (a && b && compare_precedence(*a, *b) != 0 <=> compare_precedence(*b, *a))
        std::abort();
    return 0;
}
