// The installer buffer on Windows: address space is reserved for the whole
// capacity and memory committed a few megabytes ahead of the writes. Windows
// cannot move a reservation's pages, so growing copies the bytes once into a
// reservation twice as large.
#include "update/byte_buffer.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace valdora::update {

namespace {

constexpr std::size_t ready_step = 8 * 1024 * 1024;
constexpr std::size_t minimum_capacity = 1024 * 1024;

std::size_t whole_pages(std::size_t bytes)
{
    SYSTEM_INFO system {};
    GetSystemInfo(&system);
    std::size_t const page = system.dwPageSize;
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
        VirtualFree(m_data, 0, MEM_RELEASE);
    m_data = nullptr;
    m_size = m_capacity = m_ready = 0;
}

bool ByteBuffer::reserve(std::size_t capacity)
{
    capacity = whole_pages(std::max(capacity, minimum_capacity));
    if (capacity <= m_capacity)
        return true;
    auto* reserved = static_cast<char*>(VirtualAlloc(nullptr, capacity, MEM_RESERVE, PAGE_NOACCESS));
    if (!reserved)
        return false;
    std::size_t const ready = whole_pages(m_size);
    if (ready > 0) {
        if (!VirtualAlloc(reserved, ready, MEM_COMMIT, PAGE_READWRITE)) {
            VirtualFree(reserved, 0, MEM_RELEASE);
            return false;
        }
        std::memcpy(reserved, m_data, m_size);
    }
    if (m_data)
        VirtualFree(m_data, 0, MEM_RELEASE);
    m_data = reserved;
    m_capacity = capacity;
    m_ready = ready;
    return true;
}

bool ByteBuffer::append(std::string_view bytes)
{
    if (bytes.empty())
        return true;
    if (m_size + bytes.size() > m_capacity && !reserve(std::max(m_capacity * 2, m_size + bytes.size())))
        return false;
    if (m_size + bytes.size() > m_ready) {
        // Unlike on Linux this is needed, not a hint: reserved pages have no memory.
        std::size_t const end = std::min(m_capacity, whole_pages(m_size + bytes.size() + ready_step));
        if (!VirtualAlloc(m_data + m_ready, end - m_ready, MEM_COMMIT, PAGE_READWRITE))
            return false;
        m_ready = end;
    }
    std::memcpy(m_data + m_size, bytes.data(), bytes.size());
    m_size += bytes.size();
    return true;
}

}
