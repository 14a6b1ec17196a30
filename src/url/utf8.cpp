/*
 * Converts bytes to code points and back to UTF-8. Decoding is a state machine fed one byte at a
 * time, and sanitising passes its result through the encoder, so well-formed text comes back
 * unchanged. No state outlives a call.
 */
#include "url/utf8.h"

namespace valdora::url {

std::u32string decode_utf8(std::string_view bytes)
{
    std::u32string out;
    // Enough for any input, since each code point or U+FFFD uses up at least one byte.
    out.reserve(bytes.size());
    char32_t code_point = 0;
    int needed = 0;
    int seen = 0;
    // Range allowed for the next continuation byte. Some lead bytes narrow it, for the second byte
    // only.
    unsigned char lower = 0x80;
    unsigned char upper = 0xBF;
    for (std::size_t i = 0; i < bytes.size();) {
        auto const byte = static_cast<unsigned char>(bytes[i]);
        if (needed == 0) {
            ++i;
            if (byte <= 0x7F) {
                out.push_back(byte);
            } else if (byte >= 0xC2 && byte <= 0xDF) {
                needed = 1;
                code_point = byte & 0x1F;
            } else if (byte >= 0xE0 && byte <= 0xEF) {
                // E0 80 80 would be an overlong U+0000.
                if (byte == 0xE0)
                    lower = 0xA0;
                // ED A0 80 would be the surrogate U+D800.
                if (byte == 0xED)
                    upper = 0x9F;
                needed = 2;
                code_point = byte & 0x0F;
            } else if (byte >= 0xF0 && byte <= 0xF4) {
                if (byte == 0xF0)
                    lower = 0x90;
                // F4 90 80 80 would be U+110000, past the last code point.
                if (byte == 0xF4)
                    upper = 0x8F;
                needed = 3;
                code_point = byte & 0x07;
            } else {
                out.push_back(U'\uFFFD');
            }
            continue;
        }
        // `i` stays put, so E2 41 gives U+FFFD and then "A".
        if (byte < lower || byte > upper) {
            // The sequence ends early; this byte starts afresh.
            code_point = 0;
            needed = seen = 0;
            lower = 0x80;
            upper = 0xBF;
            out.push_back(U'\uFFFD');
            continue;
        }
        ++i;
        lower = 0x80;
        upper = 0xBF;
        // E2 82 AC builds 0x2, 0x82, then 0x20AC.
        code_point = (code_point << 6) | (byte & 0x3F);
        if (++seen == needed) {
            out.push_back(code_point);
            code_point = 0;
            needed = seen = 0;
        }
    }
    // Input that stops inside a sequence gives one U+FFFD for the whole unfinished part.
    if (needed != 0)
        out.push_back(U'\uFFFD');
    return out;
}

// The range is the caller's duty; decode_utf8 yields only scalar values.
void append_utf8(std::string& out, char32_t code_point)
{
    auto put = [&out](unsigned value) { out.push_back(static_cast<char>(value)); };
    if (code_point < 0x80) {
        put(code_point);
    } else if (code_point < 0x800) {
        put(0xC0 | (code_point >> 6));
        put(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        put(0xE0 | (code_point >> 12));
        put(0x80 | ((code_point >> 6) & 0x3F));
        put(0x80 | (code_point & 0x3F));
    } else {
        put(0xF0 | (code_point >> 18));
        put(0x80 | ((code_point >> 12) & 0x3F));
        put(0x80 | ((code_point >> 6) & 0x3F));
        put(0x80 | (code_point & 0x3F));
    }
}

std::string sanitize_utf8(std::string_view bytes)
{
    std::string out;
    // Only a first guess: a stray byte grows to three, EF BF BD.
    out.reserve(bytes.size());
    for (char32_t code_point : decode_utf8(bytes))
        append_utf8(out, code_point);
    return out;
}

}
