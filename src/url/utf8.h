// UTF-8 decoding and encoding as the URL parser needs them: malformed input is
// never an error, each maximal ill-formed sequence becomes U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace valdora::url {

// Decodes `bytes` the way the Encoding Standard's UTF-8 decoder does (no BOM
// handling: a leading U+FEFF stays in the text).
std::u32string decode_utf8(std::string_view bytes);

// Appends the UTF-8 form of the scalar value `code_point`.
void append_utf8(std::string& out, char32_t code_point);

// Re-encodes `bytes` as valid UTF-8, replacing malformed sequences by U+FFFD.
std::string sanitize_utf8(std::string_view bytes);

}
