/*
 * Keeps a growing run of bytes in memory pages taken straight from the system. An append first
 * makes room, then has pages prepared ahead of the write position, and only then copies. The bytes
 * in use never pass the prepared part, nor that the capacity, after a successful append. The page
 * functions for systems other than Windows stand at the end.
 */
#include "update/byte_buffer.h"

#include "update/byte_buffer_pages.h"

#ifndef _WIN32
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstring>
#include <utility>

namespace valdora::update {

namespace {

constexpr std::size_t ready_step = 8 * 1024 * 1024;
constexpr std::size_t minimum_capacity = 1024 * 1024;

std::size_t whole_pages(std::size_t bytes)
{
    std::size_t const page = pages::page_size();
    // Rounds up: with pages of 4096 bytes, 4097 becomes 8192 and 4096 stays.
    return (bytes + page - 1) / page * page;
}

}

ByteBuffer::~ByteBuffer()
{
    release();
}

ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr))
    , m_size(std::exchange(other.m_size, 0))
    , m_capacity(std::exchange(other.m_capacity, 0))
    , m_ready(std::exchange(other.m_ready, 0))
{
}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept
{
    if (this != &other) {
        release();
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_capacity = std::exchange(other.m_capacity, 0);
        m_ready = std::exchange(other.m_ready, 0);
    }
    return *this;
}

void ByteBuffer::release()
{
    if (m_data)
        pages::release(m_data, m_capacity);
    m_data = nullptr;
    m_size = m_capacity = m_ready = 0;
}

bool ByteBuffer::reserve(std::size_t capacity)
{
    capacity = whole_pages(std::max(capacity, minimum_capacity));
    if (capacity <= m_capacity)
        return true;
    std::size_t ready = m_ready;
    // The members change only after success, so a failed growth leaves the buffer's own record as
    // it was.
    char* grown = pages::grow(m_data, m_capacity, capacity, m_size, ready);
    if (!grown)
        return false;
    m_data = grown;
    m_capacity = capacity;
    m_ready = ready;
    return true;
}

bool ByteBuffer::append(std::string_view bytes)
{
    if (bytes.empty())
        return true;
    // Doubling keeps growth rare: a full 1 MiB buffer that gets one more byte goes to 2 MiB.
    if (m_size + bytes.size() > m_capacity && !reserve(std::max(m_capacity * 2, m_size + bytes.size())))
        return false;
    if (m_size + bytes.size() > m_ready) {
        // Prepares up to ready_step beyond the need, but never past the capacity. A first append
        // of 100 bytes reserves 1 MiB and readies all of it.
        std::size_t const end = std::min(m_capacity, whole_pages(m_size + bytes.size() + ready_step));
        if (!pages::make_ready(m_data + m_ready, end - m_ready))
            return false;
        m_ready = end;
    }
    std::memcpy(m_data + m_size, bytes.data(), bytes.size());
    m_size += bytes.size();
    return true;
}

#ifndef _WIN32
// Linux: growing moves the mapping's pages instead of copying the bytes.
namespace pages {

std::size_t page_size()
{
    return static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

char* grow(char* data, std::size_t old_capacity, std::size_t capacity, std::size_t, std::size_t&)
{
    // mremap keeps contents and prepared pages, so the last two parameters are not needed here.
    // The address may change, which makes earlier pointers into the buffer invalid.
    void* mapped = data
        ? mremap(data, old_capacity, capacity, MREMAP_MAYMOVE)
        : mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return nullptr;
    // Large pages where the system offers them on request: far fewer faults.
    madvise(mapped, capacity, MADV_HUGEPAGE);
    return static_cast<char*>(mapped);
}

bool make_ready(char* from, std::size_t length)
{
    // Best effort: without it the pages still come, one fault at a time.
    madvise(from, length, MADV_POPULATE_WRITE);
    return true;
}

void release(char* data, std::size_t capacity)
{
    // The length must be the full capacity, not the bytes used, or the tail would stay mapped.
    munmap(data, capacity);
}

}
#endif

}
