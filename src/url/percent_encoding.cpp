/*
 * Decides which characters a URL part must escape, and converts between raw bytes and "%XX". The
 * set tests build on one another, and in_encode_set picks one for append_percent_encoded, which
 * works on code points, while the other two public functions work on bytes. "%" belongs to none of
 * the sets, so escapes already in a text survive append_percent_encoded unchanged.
 */
#include "url/percent_encoding.h"

#include "url/utf8.h"

namespace valdora::url {

namespace {

bool in_c0_control_set(char32_t c) { return c < 0x20 || c > 0x7E; }

bool in_fragment_set(char32_t c)
{
    return in_c0_control_set(c) || c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
}

bool in_query_set(char32_t c)
{
    return in_c0_control_set(c) || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
}

bool in_path_set(char32_t c)
{
    return in_query_set(c) || c == '?' || c == '^' || c == '`' || c == '{' || c == '}';
}

bool in_userinfo_set(char32_t c)
{
    // The range from "[" to "^" also covers the backslash and "]".
    return in_path_set(c) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@'
        || (c >= '[' && c <= '^') || c == '|';
}

void append_escaped_byte(std::string& out, unsigned char byte)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    out.push_back('%');
    out.push_back(digits[byte >> 4]);
    out.push_back(digits[byte & 0x0F]);
}

// Returns -1 for a character that is no hex digit, which percent_decode uses as its test.
int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}

bool in_encode_set(char32_t c, EncodeSet set)
{
    switch (set) {
    case EncodeSet::c0_control:
        return in_c0_control_set(c);
    case EncodeSet::fragment:
        return in_fragment_set(c);
    case EncodeSet::query:
        return in_query_set(c);
    case EncodeSet::special_query:
        return in_query_set(c) || c == '\'';
    case EncodeSet::path:
        return in_path_set(c);
    case EncodeSet::userinfo:
        return in_userinfo_set(c);
    }
    // Reached only for a value outside the enumerators; escaping is the answer then.
    return true;
}

void append_percent_encoded(std::string& out, char32_t code_point, EncodeSet set)
{
    if (!in_encode_set(code_point, set)) {
        append_utf8(out, code_point);
        return;
    }
    // The UTF-8 bytes are collected first because each gets its own escape: U+00E9 becomes
    // "%C3%A9".
    std::string bytes;
    append_utf8(bytes, code_point);
    for (char byte : bytes)
        append_escaped_byte(out, static_cast<unsigned char>(byte));
}

std::string percent_encode_all_but_unreserved(std::string_view bytes)
{
    std::string encoded;
    // "%" is escaped here as well, so encoding a text twice changes it twice.
    for (unsigned char c : bytes) {
        bool const unreserved = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved)
            encoded.push_back(static_cast<char>(c));
        else
            append_escaped_byte(encoded, c);
    }
    return encoded;
}

std::string percent_decode(std::string_view input)
{
    std::string out;
    out.reserve(input.size());
    for (std::size_t i = 0; i < input.size(); ++i) {
        // The bound requires both digits to lie inside the input, so "%4" at the end is copied as
        // it stands. Output is not scanned again: "%2541" gives "%41", not "A".
        if (input[i] == '%' && i + 2 < input.size() && hex_value(input[i + 1]) >= 0 && hex_value(input[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hex_value(input[i + 1]) * 16 + hex_value(input[i + 2])));
            i += 2;
        } else {
            out.push_back(input[i]);
        }
    }
    return out;
}

}
