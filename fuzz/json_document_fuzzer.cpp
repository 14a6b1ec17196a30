// The reader of site documents (JSON by the launcher's rules).
//
// Property: a value it reads, written back as JSON, reads as the same value.
#include "site/json_document.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view body(reinterpret_cast<char const*>(data), size);
    auto value = valdora::site::read_json_document(body);
    if (!value)
        return 0;
    auto text = value->dump();
    auto again = valdora::site::read_json_document(text);
    if (!again || *again != *value) {
        std::fprintf(stderr, "%s does not read back\n", text.c_str());
        std::abort();
    }
    return 0;
}
