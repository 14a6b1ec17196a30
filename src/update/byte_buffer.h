// A growable byte buffer for a downloaded installer, in a memory mapping of
// its own: growing moves the mapping's pages (mremap; Windows copies once into
// a reservation twice as large), and memory is made ready a few megabytes
// ahead of the writes rather than one page fault at a time.
#pragma once

#include <cstddef>
#include <string_view>

namespace valdora::update {

class ByteBuffer {
public:
    ByteBuffer() = default;
    ~ByteBuffer();
    ByteBuffer(ByteBuffer&&) noexcept;
    ByteBuffer& operator=(ByteBuffer&&) noexcept;
    ByteBuffer(ByteBuffer const&) = delete;
    ByteBuffer& operator=(ByteBuffer const&) = delete;

    // Address space for `capacity` bytes; memory is only taken as bytes arrive.
    bool reserve(std::size_t capacity);
    bool append(std::string_view);

    std::string_view view() const { return { m_data, m_size }; }
    std::size_t size() const { return m_size; }

private:
    void release();

    char* m_data { nullptr };
    std::size_t m_size { 0 };
    std::size_t m_capacity { 0 };
    std::size_t m_ready { 0 }; // bytes from the start whose pages are in place
};

}
