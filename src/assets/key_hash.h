// The hash that files assets in their table. The packer picks a seed at build
// time for which every key of the store lands in its own slot, and the store
// computes the same function at run time, so both sides include this header.
#pragma once

#include <cstdint>
#include <string_view>

namespace valdora::assets {

// FNV-1a over the key's bytes, started from a seeded basis and finished with
// the splitmix64 mixer so that the low bits (the slot index) depend on all bytes.
constexpr std::uint64_t hash_key(std::string_view key, std::uint64_t seed) noexcept
{
    std::uint64_t hash = 0xcbf29ce484222325ull ^ (seed * 0x9e3779b97f4a7c15ull);
    for (char c : key) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ull;
    }
    hash ^= hash >> 30;
    hash *= 0xbf58476d1ce4e5b9ull;
    hash ^= hash >> 27;
    hash *= 0x94d049bb133111ebull;
    hash ^= hash >> 31;
    return hash;
}

}
