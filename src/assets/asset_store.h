// The launcher page's files, compiled into the program as brotli streams and
// served to the launcher window's web view without touching disk or network.
//
// A Store is immutable constant data made at build time by the pack_assets
// tool (see CMakeLists.txt, valdora_add_asset_store); it is safe to use from
// any thread at once. Each lookup decompresses into a fresh string.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace valdora::assets {

// One embedded file.
struct Asset {
    std::string_view key;         // path below the page folder with one leading "/": "/assets/hero.webp"
    std::string_view media_type;  // chosen from the file name when the store was built
    std::string_view compressed;  // one brotli stream
    std::size_t original_size;    // decompressed size; decompression never produces more
};

struct ServedAsset {
    std::string bytes;
    // Empty only when the store holds not even "/index.html".
    std::string_view media_type;
};

class Store {
public:
    // `assets` sorted by key; `slots` has a power-of-two size and holds, at
    // hash_key(key, seed) masked to its size, the asset's index plus one
    // (0 marks an empty slot). The packer chooses `seed` so no two keys share a slot.
    constexpr Store(std::span<Asset const> assets, std::span<std::uint32_t const> slots, std::uint64_t seed) noexcept
        : m_assets(assets)
        , m_slots(slots)
        , m_seed(seed)
    {
    }

    // The asset filed under exactly `key`, in constant time, or null.
    Asset const* find(std::string_view key) const noexcept;

    // Decompressed bytes of the asset under exactly `key` ("/index.html"), or
    // nothing when there is no such asset or its data does not decompress to
    // its recorded size.
    std::optional<std::string> lookup(std::string_view key) const;

    // Answers a request path of the application's own origin. An empty path
    // means "index.html", otherwise the leading "/" is dropped; then the first
    // of path, path + ".html", path + "/index.html" and "index.html" that is in
    // the store is served. `path` is the decoded path, without query or fragment.
    ServedAsset serve(std::string_view path) const;

    // Every asset, sorted by key.
    std::span<Asset const> assets() const noexcept { return m_assets; }
    std::size_t size() const noexcept { return m_assets.size(); }

private:
    std::span<Asset const> m_assets;
    std::span<std::uint32_t const> m_slots;
    std::uint64_t m_seed;
};

// The store built from the page folder ui/.
Store const& launcher_store();

// Shorthands for the launcher store.
std::optional<std::string> lookup(std::string_view key);
ServedAsset serve(std::string_view path);

}
