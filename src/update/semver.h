// Semantic versions (SemVer 2.0.0): parsing and precedence.
#pragma once

#include "common/result.h"

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace valdora::update {

struct SemVer {
    std::uint64_t major { 0 };
    std::uint64_t minor { 0 };
    std::uint64_t patch { 0 };
    std::vector<std::string> pre_release; // dot-separated identifiers
    std::vector<std::string> build; // kept, but no part of precedence
};

// Parses "MAJOR.MINOR.PATCH[-PRE][+BUILD]" exactly as SemVer 2.0.0 allows:
// no leading zeros in numbers, no empty identifiers, [0-9A-Za-z-] only.
Result<SemVer> parse_semver(std::string_view);

// Drops every leading "v", then parses.
Result<SemVer> parse_version_text(std::string_view);

// The standard text form.
std::string to_string(SemVer const&);

// Precedence: numbers compared numerically, a pre-release ranks below its
// release, pre-release identifiers compared one by one (numeric ones as
// numbers and below alphanumeric ones, a shorter list below a longer one
// with the same start). Build metadata is ignored.
std::strong_ordering compare_precedence(SemVer const&, SemVer const&);

}
