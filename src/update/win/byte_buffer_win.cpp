// The installer buffer's pages on Windows: address space is reserved for the
// whole capacity and memory committed a few megabytes ahead of the writes.
// Windows cannot move a reservation's pages, so growing copies the bytes once
// into a reservation twice as large.
#include "update/byte_buffer_pages.h"

#include <windows.h>

#include <cstring>

namespace valdora::update::pages {

std::size_t page_size()
{
    SYSTEM_INFO system {};
    GetSystemInfo(&system);
    return system.dwPageSize;
}

char* grow(char* data, std::size_t, std::size_t capacity, std::size_t size, std::size_t& ready)
{
    auto* reserved = static_cast<char*>(VirtualAlloc(nullptr, capacity, MEM_RESERVE, PAGE_NOACCESS));
    if (!reserved)
        return nullptr;
    std::size_t const page = page_size();
    std::size_t const committed = (size + page - 1) / page * page;
    if (committed > 0) {
        if (!VirtualAlloc(reserved, committed, MEM_COMMIT, PAGE_READWRITE)) {
            VirtualFree(reserved, 0, MEM_RELEASE);
            return nullptr;
        }
        std::memcpy(reserved, data, size);
    }
    if (data)
        VirtualFree(data, 0, MEM_RELEASE);
    ready = committed;
    return reserved;
}

bool make_ready(char* from, std::size_t length)
{
    // Unlike on Linux this is needed, not a hint: reserved pages have no memory.
    return VirtualAlloc(from, length, MEM_COMMIT, PAGE_READWRITE) != nullptr;
}

void release(char* data, std::size_t)
{
    VirtualFree(data, 0, MEM_RELEASE);
}

}
