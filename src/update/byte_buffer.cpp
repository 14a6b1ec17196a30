#include "update/byte_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace valdora::update {

namespace {

constexpr std::size_t ready_step = 8 * 1024 * 1024;
constexpr std::size_t minimum_capacity = 1024 * 1024;

std::size_t whole_pages(std::size_t bytes)
{
    std::size_t const page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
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
        munmap(m_data, m_capacity);
    m_data = nullptr;
    m_size = m_capacity = m_ready = 0;
}

bool ByteBuffer::reserve(std::size_t capacity)
{
    capacity = whole_pages(std::max(capacity, minimum_capacity));
    if (capacity <= m_capacity)
        return true;
    void* mapped = m_data
        ? mremap(m_data, m_capacity, capacity, MREMAP_MAYMOVE)
        : mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return false;
    m_data = static_cast<char*>(mapped);
    m_capacity = capacity;
    // Large pages where the system offers them on request: far fewer faults.
    madvise(m_data, m_capacity, MADV_HUGEPAGE);
    return true;
}

bool ByteBuffer::append(std::string_view bytes)
{
    if (bytes.empty())
        return true;
    if (m_size + bytes.size() > m_capacity && !reserve(std::max(m_capacity * 2, m_size + bytes.size())))
        return false;
    if (m_size + bytes.size() > m_ready) {
        // Best effort: without it the pages still come, one fault at a time.
        std::size_t const end = std::min(m_capacity, whole_pages(m_size + bytes.size() + ready_step));
        madvise(m_data + m_ready, end - m_ready, MADV_POPULATE_WRITE);
        m_ready = end;
    }
    std::memcpy(m_data + m_size, bytes.data(), bytes.size());
    m_size += bytes.size();
    return true;
}

}
