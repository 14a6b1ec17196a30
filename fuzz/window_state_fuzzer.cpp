// The reader of the window-state file.
//
// Property: the text written for a table reads back as the same table.
#include "game/window_state.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    using namespace valdora::game;
    auto table = parse_window_state(std::string_view(reinterpret_cast<char const*>(data), size));
    auto text = format_window_state(table);
    if (parse_window_state(text) != table) {
        std::fprintf(stderr, "%s does not read back\n", text.c_str());
        std::abort();
    }
    return 0;
}
