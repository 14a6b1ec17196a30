// Small files written whole: a reader sees the old content or the new, never
// a part, and a link in the folder never sends a read or write elsewhere.
#pragma once

#include "common/result.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace valdora::platform::win {

// The content of `path` (UTF-8) when it is a regular file, not a link, of at
// most `limit` bytes; nothing otherwise.
std::optional<std::string> read_small_file(std::string const& path, std::size_t limit);

enum class Existing { replace, keep };

// Writes `bytes` to a new file beside `path`, flushes it to the disk and
// moves it into place (MoveFileExW, through to the disk). With
// Existing::keep a file already there stays and the answer is false.
Result<bool> place_file(std::string const& path, std::string_view bytes, Existing existing);

}
