/*
 * Turns the host part of a URL into its serialised form. parse_host sends bracketed text through
 * parse_ipv6 and serialize_ipv6, an opaque host through a character check and escaping, and
 * anything else through percent-decoding, sanitize_utf8 and domain_to_ascii. The resulting domain
 * is then checked for forbidden characters, and one whose last label is numeric goes to
 * parse_ipv4. That order matters, because decoding and IDNA mapping can produce the very
 * characters and digits the later steps look for. The only lasting state is the ICU handle, opened
 * on first need.
 */
#include "url/host.h"

#include "url/percent_encoding.h"
#include "url/unicode_library.h"
#include "url/utf8.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace valdora::url {

namespace {

constexpr char const* kInvalidIpv4 = "invalid IPv4 address";
constexpr char const* kInvalidIpv6 = "invalid IPv6 address";
constexpr char const* kInvalidDomainCharacter = "invalid domain character";
// Also returned when ICU is unavailable and when a domain comes out empty.
constexpr char const* kInvalidIdn = "invalid international domain name";

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_hex_digit(char c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The caller must have checked the character with is_ascii_hex_digit; anything else gives a
// meaningless number.
int hex_digit_value(char c)
{
    if (is_ascii_digit(c))
        return c - '0';
    // Setting bit 0x20 lower-cases an ASCII letter, so 'A' (0x41) and 'a' (0x61) both give 10.
    return (c | 0x20) - 'a' + 10;
}

// "%" is absent here, so an opaque host may keep its escapes; the domain check below adds it.
bool is_forbidden_host_code_point(char c)
{
    switch (c) {
    case '\0': case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':':
    case '<': case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
        return true;
    default:
        return false;
    }
}

bool is_forbidden_domain_code_point(char c)
{
    // Where char is signed, a byte of 0x80 or more is negative and would pass for a control
    // character without this cast.
    auto const byte = static_cast<unsigned char>(c);
    return is_forbidden_host_code_point(c) || byte < 0x20 || c == '%' || byte == 0x7F;
}

// The result has at least one part, so callers may use back(): "" gives one empty part, and "a."
// gives "a" and "". The parts are views into the input and must not outlive it.
std::vector<std::string_view> split_on_dots(std::string_view input)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        auto const dot = input.find('.', start);
        if (dot == std::string_view::npos) {
            parts.push_back(input.substr(start));
            return parts;
        }
        parts.push_back(input.substr(start, dot - start));
        start = dot + 1;
    }
}

// Values above 2^32 only matter as "too large", so they saturate there.
constexpr std::uint64_t kIpv4NumberCap = std::uint64_t { 1 } << 33;

// Reads a decimal, octal ("0" prefix) or hexadecimal ("0x" prefix) number; an empty part or a
// digit outside the radix gives nullopt. A bare "0x" counts as zero, because the prefix is removed
// before the digits are read.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input)
{
    if (input.empty())
        return std::nullopt;
    int radix = 10;
    if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
        input.remove_prefix(2);
        radix = 16;
    } else if (input.size() >= 2 && input[0] == '0') {
        input.remove_prefix(1);
        radix = 8;
    }
    std::uint64_t value = 0;
    for (char c : input) {
        int digit;
        if (radix == 16 && is_ascii_hex_digit(c))
            digit = hex_digit_value(c);
        else if (radix == 10 && is_ascii_digit(c))
            digit = c - '0';
        else if (radix == 8 && c >= '0' && c <= '7')
            digit = c - '0';
        else
            return std::nullopt;
        // Capping at each digit keeps the product far below 64 bits however long the input is, and
        // a capped value stays at the cap.
        value = std::min(value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit), kIpv4NumberCap);
    }
    return value;
}

// Decides whether a domain must be an IPv4 address. One trailing dot is ignored, so "1.2.3.4."
// still counts.
bool ends_in_a_number(std::string_view input)
{
    auto parts = split_on_dots(input);
    if (parts.back().empty()) {
        if (parts.size() == 1)
            return false;
        parts.pop_back();
    }
    auto const last = parts.back();
    // Plain digits count even when they are no valid number: "09" fails as octal, yet must lead to
    // an IPv4 error and not to a domain named "09".
    if (!last.empty() && std::all_of(last.begin(), last.end(), is_ascii_digit))
        return true;
    return parse_ipv4_number(last).has_value();
}

Result<std::string> parse_ipv4(std::string_view input)
{
    auto parts = split_on_dots(input);
    // A single trailing dot is allowed; an empty part elsewhere, as in "1..2", fails in
    // parse_ipv4_number.
    if (parts.back().empty() && parts.size() > 1)
        parts.pop_back();
    if (parts.size() > 4)
        return Error { kInvalidIpv4 };
    std::vector<std::uint64_t> numbers;
    for (auto part : parts) {
        auto const number = parse_ipv4_number(part);
        if (!number)
            return Error { kInvalidIpv4 };
        numbers.push_back(*number);
    }
    // Every part but the last stands for exactly one byte.
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255)
            return Error { kInvalidIpv4 };
    }
    std::uint64_t address = numbers.back();
    // With n parts the last one fills the remaining 5 - n bytes, so its limit is 2^32 for one
    // part, 65536 for three and 256 for four. The cap of 2^33 lies above all of these.
    if (address >= (std::uint64_t { 1 } << (8 * (5 - numbers.size()))))
        return Error { kInvalidIpv4 };
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
        address += numbers[i] << (8 * (3 - i));

    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += std::to_string((address >> shift) & 0xFF);
        if (shift != 0)
            out.push_back('.');
    }
    return out;
}

// Takes the text between the brackets. Pieces are written from the left as they are read; when
// "::" was seen, those after it are moved to the right end afterwards.
Result<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view input)
{
    std::array<std::uint16_t, 8> address {};
    std::size_t piece_index = 0;
    // Index of the first piece after "::". The "::" itself takes up one zero piece, hence the
    // pre-increments below.
    std::optional<std::size_t> compress;
    std::size_t pointer = 0;
    // Reading past the end gives NUL, so looking ahead needs no bounds check; at_end tells the
    // real end from a NUL in the input.
    auto at = [&](std::size_t i) -> char { return i < input.size() ? input[i] : '\0'; };
    auto at_end = [&] { return pointer >= input.size(); };
    Error const invalid { kInvalidIpv6 };

    if (at(pointer) == ':') {
        if (at(pointer + 1) != ':')
            return invalid;
        pointer += 2;
        compress = ++piece_index;
    }
    while (!at_end()) {
        if (piece_index == 8)
            return invalid;
        if (at(pointer) == ':') {
            // A second "::" would leave the number of zeros on each side undetermined.
            if (compress)
                return invalid;
            ++pointer;
            compress = ++piece_index;
            continue;
        }
        unsigned value = 0;
        std::size_t length = 0;
        // Four digits at most keep the value within 16 bits; a fifth is then refused as an
        // unexpected character.
        while (length < 4 && !at_end() && is_ascii_hex_digit(at(pointer))) {
            value = value * 0x10 + static_cast<unsigned>(hex_digit_value(at(pointer)));
            ++pointer;
            ++length;
        }
        if (!at_end() && at(pointer) == '.') {
            // An IPv4 address in the last two pieces.
            if (length == 0)
                return invalid;
            // The digits were read as hexadecimal, so go back and read them again as decimal.
            pointer -= length;
            if (piece_index > 6)
                return invalid;
            int numbers_seen = 0;
            while (!at_end()) {
                std::optional<unsigned> ipv4_piece;
                if (numbers_seen > 0) {
                    if (at(pointer) == '.' && numbers_seen < 4)
                        ++pointer;
                    else
                        return invalid;
                }
                if (at_end() || !is_ascii_digit(at(pointer)))
                    return invalid;
                while (!at_end() && is_ascii_digit(at(pointer))) {
                    unsigned const number = static_cast<unsigned>(at(pointer) - '0');
                    if (!ipv4_piece)
                        ipv4_piece = number;
                    else if (*ipv4_piece == 0)
                        return invalid;
                    else
                        ipv4_piece = *ipv4_piece * 10 + number;
                    if (*ipv4_piece > 255)
                        return invalid;
                    ++pointer;
                }
                // Two numbers share a piece: 1 and then 2 give 1 * 0x100 + 2 = 0x0102, after which
                // the index moves on.
                address[piece_index] = static_cast<std::uint16_t>(address[piece_index] * 0x100 + *ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4)
                    ++piece_index;
            }
            if (numbers_seen != 4)
                return invalid;
            break;
        }
        if (!at_end() && at(pointer) == ':') {
            ++pointer;
            // A single colon must be followed by something, so "1:" fails while "1::" goes on to
            // the compression branch.
            if (at_end())
                return invalid;
        } else if (!at_end()) {
            return invalid;
        }
        address[piece_index] = static_cast<std::uint16_t>(value);
        ++piece_index;
    }
    if (compress) {
        // For "::1" compress is 1 and piece_index is 2, so one swap moves the 1 from index 1 to
        // index 7 and leaves zeros behind. Working from the right keeps the order of the moved
        // pieces.
        std::size_t swaps = piece_index - *compress;
        piece_index = 7;
        while (piece_index != 0 && swaps > 0) {
            std::swap(address[piece_index], address[*compress + swaps - 1]);
            --piece_index;
            --swaps;
        }
    } else if (piece_index != 8) {
        return invalid;
    }
    return address;
}

std::string serialize_ipv6(std::array<std::uint16_t, 8> const& address)
{
    // The first longest run of two or more zero pieces becomes "::".
    std::optional<std::size_t> compress;
    // Starting at 1 leaves a lone zero piece written as "0"; the strict comparison below keeps the
    // first of equally long runs.
    std::size_t longest = 1;
    for (std::size_t i = 0; i < 8;) {
        if (address[i] != 0) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < 8 && address[end] == 0)
            ++end;
        if (end - i > longest) {
            longest = end - i;
            compress = i;
        }
        i = end;
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string out = "[";
    for (std::size_t i = 0; i < 8; ++i) {
        if (compress && i == *compress) {
            // Past the start, the previous piece has already written one colon, so one more
            // completes the "::".
            out += i == 0 ? "::" : ":";
            i += longest - 1;
            continue;
        }
        bool leading = true;
        for (int shift = 12; shift >= 0; shift -= 4) {
            unsigned const digit = (address[i] >> shift) & 0xF;
            // Leading zeros are dropped, but the last digit is always written, so a zero piece
            // gives "0".
            if (digit == 0 && leading && shift != 0)
                continue;
            leading = false;
            out.push_back(digits[digit]);
        }
        if (i != 7)
            out.push_back(':');
    }
    out.push_back(']');
    return out;
}

Result<std::string> parse_opaque_host(std::string_view input)
{
    if (std::any_of(input.begin(), input.end(), is_forbidden_host_code_point))
        return Error { kInvalidDomainCharacter };
    // Escapes already present stay as they are, while a non-ASCII character becomes its UTF-8
    // bytes: U+00E9 gives "%C3%A9".
    std::string out;
    for (char32_t code_point : decode_utf8(input))
        append_percent_encoded(out, code_point, EncodeSet::c0_control);
    return out;
}

// Opened once, on first use, and kept until the process ends. A failure is remembered as null and
// not tried again.
icu::Idna const* uts46()
{
    // Options named by the URL Standard; no STD3 rules, no DNS length checks.
    static icu::Idna* const idna = []() -> icu::Idna* {
        auto const* library = unicode_library();
        if (!library)
            return nullptr;
        icu::ErrorCode status = icu::zero_error;
        icu::Idna* opened = library->uidna_open_uts46(icu::check_bidi | icu::check_contextj | icu::nontransitional_to_ascii
                | icu::nontransitional_to_unicode,
            &status);
        return icu::failed(status) ? nullptr : opened;
    }();
    return idna;
}

// ICU always reports these; they are errors only with CheckHyphens or
// VerifyDnsLength, both of which the URL Standard turns off.
constexpr std::uint32_t kIgnoredIdnaErrors = icu::error_empty_label | icu::error_label_too_long
    | icu::error_domain_name_too_long | icu::error_leading_hyphen | icu::error_trailing_hyphen
    | icu::error_hyphen_3_4;

// "Domain to ASCII" with beStrict false. `domain` is valid UTF-8.
Result<std::string> domain_to_ascii(std::string_view domain)
{
    bool const is_ascii = std::all_of(domain.begin(), domain.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (is_ascii) {
        // UTS #46 ToASCII with these options only lower-cases ASCII input.
        std::string out(domain);
        for (char& c : out) {
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c + ('a' - 'A'));
        }
        return out;
    }
    auto const* idna = uts46();
    // ICU takes 32-bit lengths; this limit keeps both the input size and the doubled buffer below
    // within them.
    if (!idna || domain.size() > static_cast<std::size_t>(INT32_MAX / 4))
        return Error { kInvalidIdn };
    std::string out(domain.size() * 2 + 64, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        icu::ErrorCode status = icu::zero_error;
        icu::IdnaInfo info;
        auto const length = unicode_library()->uidna_name_to_ascii_utf8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
            static_cast<int32_t>(out.size()), &info, &status);
        if (status == icu::buffer_overflow_error) {
            // On overflow ICU returns the length it needs, so the second attempt runs with a
            // buffer of that size.
            out.assign(static_cast<std::size_t>(length), '\0');
            continue;
        }
        // A length of zero is an error too, as for a domain made up of ignored characters such as
        // a lone soft hyphen.
        if (icu::failed(status) || (info.errors & ~kIgnoredIdnaErrors) != 0 || length <= 0)
            return Error { kInvalidIdn };
        out.resize(static_cast<std::size_t>(length));
        return out;
    }
    return Error { kInvalidIdn };
}

}

Result<std::string> parse_host(std::string_view input, bool is_opaque)
{
    // Tested before is_opaque, so brackets mean IPv6 for both kinds of URL.
    if (!input.empty() && input.front() == '[') {
        if (input.size() < 2 || input.back() != ']')
            return Error { kInvalidIpv6 };
        auto address = parse_ipv6(input.substr(1, input.size() - 2));
        if (!address)
            return Error { address.error() };
        return serialize_ipv6(*address);
    }
    if (is_opaque)
        return parse_opaque_host(input);

    // Decoding can yield bytes that are not valid UTF-8, so sanitize_utf8 has to run after it.
    auto const domain = sanitize_utf8(percent_decode(input));
    auto ascii_domain = domain_to_ascii(domain);
    if (!ascii_domain)
        return ascii_domain;
    if (ascii_domain->empty())
        return Error { kInvalidIdn };
    // Checked on the mapped result: "%2F" has become "/" by now, and a fullwidth percent sign has
    // become "%".
    if (std::any_of(ascii_domain->begin(), ascii_domain->end(), is_forbidden_domain_code_point))
        return Error { kInvalidDomainCharacter };
    // There is no way back to a domain from here: "foo.0x4" is an error because "foo" is not a
    // number.
    if (ends_in_a_number(*ascii_domain))
        return parse_ipv4(*ascii_domain);
    return ascii_domain;
}

}
