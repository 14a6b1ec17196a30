// The decoder of the payload a later process hands over (its activation
// token, working directory and arguments).
//
// Properties: a decoded hand-over encodes to the payload it came from, and
// that payload decodes to the same hand-over again.
#include "platform/single_instance.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    using namespace valdora::platform::single_instance;
    std::string_view payload(reinterpret_cast<char const*>(data), size);
    auto hand_over = decode(payload);
    auto encoded = encode(hand_over);
    if (encoded != payload || decode(encoded) != hand_over)
        std::abort();
    return 0;
}
