// Downloading an installer into memory, reporting every piece.
#pragma once

#include "common/result.h"
#include "site/root_store.h"
#include "update/byte_buffer.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace valdora::update {

struct DownloadSettings {
    // The download ends with an error once fewer than `minimum_rate` bytes a
    // second have arrived, on average, for `stall_limit`: a server that
    // stops, or trickles a byte at a time, cannot hold it open.
    std::chrono::seconds stall_limit { 30 };
    long minimum_rate { 1024 };
    // The whole download, however it goes: just above the stall bound a
    // large installer would hold Play for days.
    std::chrono::milliseconds time_limit { std::chrono::minutes(10) };
    // The largest installer taken. A larger announced size is refused before
    // any of the body is read; a body without one stops as it passes this.
    std::uint64_t max_size { 256ull * 1024 * 1024 };
    site::TrustAnchors const* roots { nullptr }; // nullptr: the built-in roots
};

// Called for every piece of the body: the bytes received so far and the
// announced size (nothing when "Content-Length" is missing or not a plain number).
using ProgressCallback = std::function<void(std::uint64_t done, std::optional<std::uint64_t> total)>;

// GETs `address` over https and returns the whole body, held once in memory.
Result<ByteBuffer> download(std::string const& address, ProgressCallback const&, DownloadSettings const& = {});

}
