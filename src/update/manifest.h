// The update manifest the site publishes: reading it, choosing this
// program's entry, and the variables an endpoint address may hold.
#pragma once

#include "common/result.h"
#include "update/semver.h"

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace valdora::update {

struct PlatformEntry {
    std::string url;
    std::string signature;
};

struct Manifest {
    SemVer version; // leading "v"s already dropped
    std::optional<std::string> notes;
    std::optional<std::string> pub_date; // checked as RFC 3339
    std::optional<std::map<std::string, PlatformEntry, std::less<>>> platforms;
    std::optional<std::string> url; // set when `platforms` is absent
    std::optional<std::string> signature; // set when `platforms` is absent
};

// What the check hands on: a newer release and the entry chosen for us.
struct Release {
    std::string version; // standard form, no leading "v"
    std::optional<std::string> notes;
    std::string url;
    std::string signature;
};

// Reads a manifest from a parsed JSON value. Null members count as absent;
// unknown members are ignored. The error is the text the check fails with.
Result<Manifest> read_manifest(nlohmann::json const&);

// The system and architecture this program was built for, as manifests
// name them ("linux" or "windows", "x86_64"). A launcher never asks for
// another system's entry: it would download and start a program that cannot
// run here.
#if defined(_WIN32)
inline constexpr std::string_view target_system = "windows";
#else
inline constexpr std::string_view target_system = "linux";
#endif
#if defined(__x86_64__)
inline constexpr std::string_view target_architecture = "x86_64";
#elif defined(__aarch64__)
inline constexpr std::string_view target_architecture = "aarch64";
#elif defined(__i386__)
inline constexpr std::string_view target_architecture = "i686";
#elif defined(__arm__)
inline constexpr std::string_view target_architecture = "armv7";
#elif defined(__riscv) && __riscv_xlen == 64
inline constexpr std::string_view target_architecture = "riscv64";
#else
#error "name this architecture for the update manifest"
#endif

// The target keys this program looks for in `platforms`, in order: with a
// packaging type "<system>-x86_64-<type>" then "<system>-x86_64", else
// only the latter.
std::vector<std::string> target_keys(std::string_view packaging_type);

// Picks the download address and signature: the first target key present in
// `platforms`, or the top-level pair when there is no `platforms`.
Result<Release> choose_release(Manifest const&, std::span<std::string const> targets);

// Replaces "{{current_version}}", "{{target}}" (the system), "{{arch}}" and
// "{{bundle_type}}" (the packaging type, else "unknown"), written with braces
// or percent-encoded ("%7B%7B...%7D%7D").
std::string substitute_address_variables(std::string_view address, std::string_view current_version, std::string_view packaging_type);

}
