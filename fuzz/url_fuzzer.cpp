// The URL parser, with and without a base. Input: the address, then
// optionally a line break and the base address.
//
// Property: the serialisation of a parsed URL parses (with or without the
// base) to a URL with the same serialisation.
#include "url/url.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

using valdora::url::Url;

namespace {

void check_round_trip(Url const& parsed, Url const* base)
{
    std::string href = parsed.href();
    auto again = valdora::url::parse(href);
    if (!again || again->href() != href) {
        std::fprintf(stderr, "serialisation %s %s\n", href.c_str(), again ? ("reads back as " + again->href()).c_str() : ("fails: " + again.error()).c_str());
        std::abort();
    }
    if (base) {
        auto relative = valdora::url::parse(href, base);
        if (!relative || relative->href() != href) {
            std::fprintf(stderr, "serialisation %s against base %s does not read back\n", href.c_str(), base->href().c_str());
            std::abort();
        }
    }
    // The other readers of a parsed URL.
    (void)parsed.origin();
    (void)parsed.pathname();
    (void)parsed.search();
    (void)parsed.hash();
}

}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<char const*>(data), size);
    auto separator = text.find('\n');
    std::string_view input = text.substr(0, separator);

    std::optional<Url> base;
    if (separator != std::string_view::npos) {
        auto parsed_base = valdora::url::parse(text.substr(separator + 1));
        if (parsed_base) {
            check_round_trip(*parsed_base, nullptr);
            base = std::move(*parsed_base);
        }
    }
    auto parsed = valdora::url::parse(input, base ? &*base : nullptr);
    if (parsed)
        check_round_trip(*parsed, base ? &*base : nullptr);
    return 0;
}
