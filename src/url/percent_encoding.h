// Percent-encoding and -decoding with the encode sets of the URL Standard.
#pragma once

#include <string>
#include <string_view>

namespace valdora::url {

// Every set holds the C0 controls and everything above "~"; special_query and
// path extend query, and userinfo extends path.
enum class EncodeSet {
    c0_control,
    fragment,
    query,
    special_query,
    path,
    userinfo,
};

bool in_encode_set(char32_t code_point, EncodeSet set);

// Appends `code_point` as UTF-8, each byte as "%XX" when the code point is in `set`.
void append_percent_encoded(std::string& out, char32_t code_point, EncodeSet set);

// Every byte as "%XX" but the unreserved characters of RFC 3986 (letters,
// digits, "-", ".", "_", "~"): a value that stays one piece wherever in an
// address it is put.
std::string percent_encode_all_but_unreserved(std::string_view bytes);

// Decodes "%XX" triplets into bytes; other bytes, and "%" not followed by two
// hex digits, are kept as they are.
std::string percent_decode(std::string_view input);

}
