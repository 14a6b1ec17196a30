/*
 * Answers requests for embedded files by turning a path into keys, finding each key with one hash
 * probe and unpacking the match. Paths enter through serve, which tries several keys in turn,
 * while lookup takes one key as it stands. Both rely on find and then decompress, and the free
 * functions at the end forward to the launcher's store.
 */
#include "assets/asset_store.h"

#include "assets/key_hash.h"

#include <array>
#include <brotli/decode.h>

namespace valdora::assets {

namespace {

// The size is known, so the output buffer is exactly that large: a damaged or
// hostile stream that would produce more fails instead of growing memory.
std::optional<std::string> decompress(Asset const& asset)
{
    std::string bytes(asset.original_size, '\0');
    std::size_t decoded_size = bytes.size();
    // decoded_size goes in as the buffer's capacity and comes out as the bytes written, so the
    // check below also rejects a stream that ends short.
    auto const result = BrotliDecoderDecompress(asset.compressed.size(),
        reinterpret_cast<std::uint8_t const*>(asset.compressed.data()),
        &decoded_size, reinterpret_cast<std::uint8_t*>(bytes.data()));
    if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded_size != bytes.size())
        return std::nullopt;
    return bytes;
}

}

Asset const* Store::find(std::string_view key) const noexcept
{
    // With no slots the mask below would wrap to all ones and the index would fall outside the
    // table.
    if (m_slots.empty())
        return nullptr;
    auto const slot = hash_key(key, m_seed) & (m_slots.size() - 1);
    auto const index_plus_one = m_slots[slot];
    if (index_plus_one == 0 || index_plus_one > m_assets.size())
        return nullptr;
    auto const& asset = m_assets[index_plus_one - 1];
    // A key that was never packed can still hash to an occupied slot, so the whole key decides.
    return asset.key == key ? &asset : nullptr;
}

std::optional<std::string> Store::lookup(std::string_view key) const
{
    auto const* asset = find(key);
    if (!asset)
        return std::nullopt;
    return decompress(*asset);
}

ServedAsset Store::serve(std::string_view path) const
{
    if (path.empty())
        path = "index.html";
    else if (path.front() == '/')
        path.remove_prefix(1);

    std::string const key = "/" + std::string(path);
    std::array<std::string, 4> const candidates { key, key + ".html", key + "/index.html", "/index.html" };
    for (auto const& candidate : candidates) {
        auto const* asset = find(candidate);
        if (!asset)
            continue;
        // An asset that does not unpack is passed over like a missing one, and the next candidate
        // gets its turn.
        if (auto bytes = decompress(*asset))
            return { std::move(*bytes), asset->media_type };
    }
    return {};
}

std::optional<std::string> lookup(std::string_view key)
{
    return launcher_store().lookup(key);
}

ServedAsset serve(std::string_view path)
{
    return launcher_store().serve(path);
}

}
