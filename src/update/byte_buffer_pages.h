// What the installer buffer asks of the system's memory pages, one file per
// system; byte_buffer.cpp holds the growth rules every system shares.
#pragma once

#include <cstddef>

namespace valdora::update::pages {

std::size_t page_size();

// A mapping of `capacity` bytes that holds the first `size` bytes of `data`
// (a mapping of `old_capacity` bytes, or null), which it replaces; `ready`
// becomes the bytes from the start whose memory is in place. Null when the
// system refuses, and then `data` is still valid.
char* grow(char* data, std::size_t old_capacity, std::size_t capacity, std::size_t size, std::size_t& ready);

// Memory for [`from`, `from` + `length`) ahead of the writes; false when
// writing there would fail.
bool make_ready(char* from, std::size_t length);

void release(char* data, std::size_t capacity);

}
