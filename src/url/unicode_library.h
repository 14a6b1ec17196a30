// The system's ICU, found while the program runs rather than linked: the
// name of its library and of each of its C functions carries its major
// version (libicuuc.so.72 and uidna_openUTS46_72 on Debian 12, .76 and _76
// on Debian 13), so a program linked against one release's ICU runs on no
// other. The web engine links the system's ICU, so it is loaded already in
// the program and in every web process: that copy is the one used. A
// process without it (the test programs) opens the newest one installed.
// Windows (10 version 1903 and later) has one ICU, icu.dll in its system
// folder, with plain names.
#pragma once

#include "common/result.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace valdora::url {

// The few parts of ICU's C interface used here, as ICU declares them; all
// stable since ICU 4.6, so any version found will do.
namespace icu {

using ErrorCode = int;
constexpr ErrorCode zero_error = 0;
constexpr ErrorCode buffer_overflow_error = 15;
inline bool failed(ErrorCode code) { return code > zero_error; }

struct Idna;

struct IdnaInfo {
    std::int16_t size { static_cast<std::int16_t>(sizeof(IdnaInfo)) };
    std::int8_t is_transitional_different { 0 };
    std::int8_t reserved_b3 { 0 };
    std::uint32_t errors { 0 };
    std::int32_t reserved_i2 { 0 };
    std::int32_t reserved_i3 { 0 };
};

// uidna_openUTS46 options.
constexpr std::uint32_t check_bidi = 4;
constexpr std::uint32_t check_contextj = 8;
constexpr std::uint32_t nontransitional_to_ascii = 0x10;
constexpr std::uint32_t nontransitional_to_unicode = 0x20;

// IdnaInfo::errors bits.
constexpr std::uint32_t error_empty_label = 1;
constexpr std::uint32_t error_label_too_long = 2;
constexpr std::uint32_t error_domain_name_too_long = 4;
constexpr std::uint32_t error_leading_hyphen = 8;
constexpr std::uint32_t error_trailing_hyphen = 0x10;
constexpr std::uint32_t error_hyphen_3_4 = 0x20;

// The UProperty of Unicode's White_Space.
constexpr int property_white_space = 31;

}

struct UnicodeLibrary {
    icu::Idna* (*uidna_open_uts46)(std::uint32_t options, icu::ErrorCode* status);
    std::int32_t (*uidna_name_to_ascii_utf8)(icu::Idna const* idna, char const* name, std::int32_t length, char* dest,
        std::int32_t capacity, icu::IdnaInfo* info, icu::ErrorCode* status);
    std::int8_t (*u_has_binary_property)(std::int32_t code_point, int property);
};

// Finds the library and its functions once, on whichever thread asks first
// (the others wait). nullptr when there is none; unicode_library_error()
// then says why, in words for the player.
UnicodeLibrary const* unicode_library();
std::string const& unicode_library_error();

// The steps, apart for tests.

// The major version in an ICU common library's file name or path
// ("/usr/lib/libicuuc.so.76.1" gives 76); nullopt for any other file.
std::optional<int> icu_major_version(std::string_view file_name);

// The functions, looked up by name in one library: each under its name with
// the version's suffix ("_76"), else under its plain name (builds of ICU
// without renaming export those). `library` names it in the error.
using SymbolLookup = std::function<void*(char const* name)>;
Result<UnicodeLibrary> resolve_unicode_library(SymbolLookup const& lookup, std::optional<int> version, std::string_view library);

}
