/*
 * Turns text into a Url and writes a Url back out as text. parse() checks the length, preprocess()
 * decodes and trims the input, and Parser::run() walks the code points through a state machine
 * that fills the Url, borrowing parts from the base where the input is relative. Text is
 * percent-encoded while it is read, so pathname(), href() and the other accessors only join stored
 * pieces. The first error ends the parse, and no partial Url is returned.
 */
#include "url/url.h"

#include "url/host.h"
#include "url/percent_encoding.h"
#include "url/utf8.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace valdora::url {

namespace {

constexpr char32_t kEof = 0x110000;   // past the last scalar value, so never a real code point

bool is_ascii_alpha(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool is_ascii_alphanumeric(char32_t c) { return is_ascii_alpha(c) || is_ascii_digit(c); }
char32_t to_ascii_lower(char32_t c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

bool is_special_scheme(std::string_view scheme)
{
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp"
        || scheme == "file";
}

// Exactly two bytes, such as "C:" or "C|"; "C:/" does not match.
bool is_windows_drive_letter(std::string_view text)
{
    return text.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(text[0])) && (text[1] == ':' || text[1] == '|');
}

// The path state rewrites "C|" as "C:" when it stores a file URL's first segment, so stored paths
// are tested for this form.
bool is_normalized_windows_drive_letter(std::string_view text)
{
    return is_windows_drive_letter(text) && text[1] == ':';
}

// Tests unread input, so the letter must be followed by the end or a delimiter: "C|/x" matches,
// "C:x" does not.
bool starts_with_windows_drive_letter(std::u32string_view text)
{
    if (text.size() < 2 || !is_ascii_alpha(text[0]) || (text[1] != ':' && text[1] != '|'))
        return false;
    return text.size() == 2 || text[2] == '/' || text[2] == '\\' || text[2] == '?' || text[2] == '#';
}

// Texts of different length compare unequal, because std::equal is given both ends.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
        [](char x, char y) { return to_ascii_lower(static_cast<unsigned char>(x)) == to_ascii_lower(static_cast<unsigned char>(y)); });
}

// An encoded dot counts as a dot, in either case: "%2E" is the same segment as ".".
bool is_single_dot_segment(std::string_view segment)
{
    return segment == "." || equals_ignoring_ascii_case(segment, "%2e");
}

bool is_double_dot_segment(std::string_view segment)
{
    return segment == ".." || equals_ignoring_ascii_case(segment, ".%2e") || equals_ignoring_ascii_case(segment, "%2e.")
        || equals_ignoring_ascii_case(segment, "%2e%2e");
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx): "a\xC3\x9F" is three bytes
// but two code points. The authority state needs this to step back in input that is indexed by
// code point.
std::size_t count_code_points(std::string_view utf8)
{
    return static_cast<std::size_t>(std::count_if(utf8.begin(), utf8.end(),
        [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Strips leading and trailing C0 controls and spaces, and drops every tab and newline.
std::u32string preprocess(std::string_view input)
{
    auto const decoded = decode_utf8(input);
    std::size_t begin = 0;
    std::size_t end = decoded.size();
    while (begin < end && decoded[begin] <= 0x20)
        ++begin;
    // The check against `begin` stops this loop when the input was nothing but blanks, which then
    // gives an empty string.
    while (end > begin && decoded[end - 1] <= 0x20)
        --end;
    std::u32string out;
    out.reserve(end - begin);
    for (std::size_t i = begin; i < end; ++i) {
        char32_t const c = decoded[i];
        if (c != '\t' && c != '\n' && c != '\r')
            out.push_back(c);
    }
    return out;
}

}

// Keeps no state of its own: everything belonging to a parse lives in the locals of run().
class Parser {
public:
    // Expects input that has been through preprocess(). `base` may be null and is only read.
    static Result<Url> run(std::u32string const& input, Url const* base);

private:
    // Drops the last segment, as ".." asks. A file URL's path that is only a drive letter stays,
    // so ".." cannot climb above "C:"; an empty path is left alone.
    static void shorten_path(Url& url)
    {
        if (url.m_scheme == "file" && url.m_path.size() == 1 && is_normalized_windows_drive_letter(url.m_path[0]))
            return;
        if (!url.m_path.empty())
            url.m_path.pop_back();
    }
};

Result<Url> Parser::run(std::u32string const& input, Url const* base)
{
    // What is expected at the current position. A `break` in a case leaves only the switch, after
    // which the loop moves on by one code point.
    enum class State {
        scheme_start,
        scheme,
        no_scheme,
        special_relative_or_authority,
        path_or_authority,
        relative,
        relative_slash,
        special_authority_slashes,
        special_authority_ignore_slashes,
        authority,
        host,
        port,
        file,
        file_slash,
        file_host,
        path_start,
        path,
        opaque_path,
        query,
        fragment,
    };

    Url url;
    State state = State::scheme_start;
    // Text of the component being read, as UTF-8, shared by the states. A state empties it when
    // its component is done, or the text would leak into the next one; file_host alone passes it
    // on deliberately.
    std::string buffer;
    bool at_sign_seen = false;
    // Keeps the colons of "[::1]" from being taken as the start of a port.
    bool inside_brackets = false;
    // Outlives a single '@', so in "u:p@q@host" the text after the first '@' still goes to the
    // password.
    bool password_token_seen = false;
    auto const size = static_cast<std::ptrdiff_t>(input.size());
    // Signed because it goes to -1 when a state steps back from the first code point; the loop's
    // increment then returns it to 0.
    std::ptrdiff_t pointer = 0;
    auto code_point_at = [&](std::ptrdiff_t index) { return index >= 0 && index < size ? input[static_cast<std::size_t>(index)] : kEof; };
    // The pointer may equal the size, giving an empty view; beyond that substr would throw.
    auto rest_of_input = [&]() { return std::u32string_view(input).substr(static_cast<std::size_t>(pointer)); };
    auto start_query = [&] { url.m_query = std::string(); state = State::query; };
    auto start_fragment = [&] { url.m_fragment = std::string(); state = State::fragment; };

    // A state that does --pointer cancels this increment, so the next state reads the same code
    // point again.
    for (;; ++pointer) {
        char32_t const c = code_point_at(pointer);
        // Taken before the switch, so it is out of date within a step that sets the scheme; the
        // scheme and relative states therefore ask url.is_special() again.
        bool const special = url.is_special();
        switch (state) {
        case State::scheme_start:
            if (is_ascii_alpha(c)) {
                append_utf8(buffer, to_ascii_lower(c));
                state = State::scheme;
            } else {
                state = State::no_scheme;
                --pointer;
            }
            break;

        case State::scheme:
            if (is_ascii_alphanumeric(c) || c == '+' || c == '-' || c == '.') {
                append_utf8(buffer, to_ascii_lower(c));
            } else if (c == ':') {
                // Moves the scheme out and leaves the buffer empty for the next component.
                url.m_scheme = std::exchange(buffer, {});
                if (url.m_scheme == "file") {
                    state = State::file;
                } else if (url.is_special() && base && base->m_scheme == url.m_scheme) {
                    state = State::special_relative_or_authority;
                } else if (url.is_special()) {
                    // Here the slashes are optional: "https:example.com" has the host example.com.
                    state = State::special_authority_slashes;
                } else if (code_point_at(pointer + 1) == '/') {
                    state = State::path_or_authority;
                    // Steps onto the slash just seen, so the next state looks at the one after it.
                    ++pointer;
                } else {
                    url.m_has_opaque_path = true;
                    state = State::opaque_path;
                }
            } else {
                // Not a scheme after all: start over, reading the input as relative.
                buffer.clear();
                state = State::no_scheme;
                // The loop's increment makes this 0. "foo" runs to the end without a colon and is
                // then read again from its 'f'.
                pointer = -1;
            }
            break;

        case State::no_scheme:
            // The relative and relative_slash states use `base` without a check; they are reached
            // only through here or from the scheme state, which tests it as well.
            if (!base)
                return Error { "relative URL without a base" };
            if (base->m_has_opaque_path && c != '#')
                return Error { "relative URL against a base with an opaque path" };
            // Only '#' gets this far, so everything but the fragment comes from the base.
            if (base->m_has_opaque_path) {
                url.m_scheme = base->m_scheme;
                url.m_has_opaque_path = true;
                url.m_opaque_path = base->m_opaque_path;
                url.m_query = base->m_query;
                start_fragment();
            } else {
                state = base->m_scheme == "file" ? State::file : State::relative;
                --pointer;
            }
            break;

        case State::special_relative_or_authority:
            if (c == '/' && code_point_at(pointer + 1) == '/') {
                state = State::special_authority_ignore_slashes;
                ++pointer;
            } else {
                state = State::relative;
                --pointer;
            }
            break;

        case State::path_or_authority:
            if (c == '/') {
                state = State::authority;
            } else {
                state = State::path;
                --pointer;
            }
            break;

        case State::relative:
            // Must come before the backslash test below, which depends on the new scheme.
            url.m_scheme = base->m_scheme;
            if (c == '/' || (url.is_special() && c == '\\')) {
                state = State::relative_slash;
            } else {
                // Starts from a full copy of the base and then removes what the input replaces.
                // Empty input or a bare fragment keeps the base's query.
                url.m_username = base->m_username;
                url.m_password = base->m_password;
                url.m_host = base->m_host;
                url.m_port = base->m_port;
                url.m_path = base->m_path;
                url.m_query = base->m_query;
                if (c == '?') {
                    start_query();
                } else if (c == '#') {
                    start_fragment();
                } else if (c != kEof) {
                    url.m_query.reset();
                    shorten_path(url);
                    state = State::path;
                    --pointer;
                }
            }
            break;

        case State::relative_slash:
            // "//other/x" replaces the base's host, while "/x" keeps host, port and credentials
            // and replaces only the path.
            if (special && (c == '/' || c == '\\')) {
                state = State::special_authority_ignore_slashes;
            } else if (c == '/') {
                state = State::authority;
            } else {
                url.m_username = base->m_username;
                url.m_password = base->m_password;
                url.m_host = base->m_host;
                url.m_port = base->m_port;
                state = State::path;
                --pointer;
            }
            break;

        case State::special_authority_slashes:
            state = State::special_authority_ignore_slashes;
            if (c == '/' && code_point_at(pointer + 1) == '/')
                ++pointer;
            else
                --pointer;
            break;

        case State::special_authority_ignore_slashes:
            if (c != '/' && c != '\\') {
                state = State::authority;
                --pointer;
            }
            break;

        case State::authority:
            if (c == '@') {
                // An earlier '@' turns out to have been part of the credentials and is put back in
                // encoded form: "a@b@c" gives the user name "a%40b" and the host c.
                if (at_sign_seen)
                    buffer.insert(0, "%40");
                at_sign_seen = true;
                for (char32_t code_point : decode_utf8(buffer)) {
                    // Only the first colon separates user name from password; later ones belong to
                    // the password.
                    if (code_point == ':' && !password_token_seen) {
                        password_token_seen = true;
                        continue;
                    }
                    append_percent_encoded(password_token_seen ? url.m_password : url.m_username, code_point,
                        EncodeSet::userinfo);
                }
                buffer.clear();
            } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
                if (at_sign_seen && buffer.empty())
                    return Error { "empty host" };
                pointer -= static_cast<std::ptrdiff_t>(count_code_points(buffer)) + 1;
                buffer.clear();
                state = State::host;
            } else {
                append_utf8(buffer, c);
            }
            break;

        case State::host:
            if (c == ':' && !inside_brackets) {
                // A port needs a host before it whatever the scheme; the branch for other
                // delimiters makes this demand of special schemes only.
                if (buffer.empty())
                    return Error { "empty host" };
                auto host = parse_host(buffer, !special);
                if (!host)
                    return Error { host.error() };
                url.m_host = std::move(*host);
                buffer.clear();
                state = State::port;
            } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
                // Leaves the delimiter for path_start, which decides by it between path, query and
                // fragment.
                --pointer;
                if (special && buffer.empty())
                    return Error { "empty host" };
                auto host = parse_host(buffer, !special);
                if (!host)
                    return Error { host.error() };
                url.m_host = std::move(*host);
                buffer.clear();
                state = State::path_start;
            } else {
                if (c == '[')
                    inside_brackets = true;
                if (c == ']')
                    inside_brackets = false;
                append_utf8(buffer, c);
            }
            break;

        case State::port:
            if (is_ascii_digit(c)) {
                buffer.push_back(static_cast<char>(c));
            } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
                if (!buffer.empty()) {
                    unsigned long value = 0;
                    for (char digit : buffer) {
                        value = value * 10 + static_cast<unsigned long>(digit - '0');
                        // Checked after each digit, so the value never exceeds 655359 and a long
                        // run of digits cannot overflow it. Leading zeros do no harm: "00080" is
                        // 80.
                        if (value > 65535)
                            return Error { "invalid port number" };
                    }
                    auto const port = static_cast<std::uint16_t>(value);
                    if (port == default_port(url.m_scheme))
                        url.m_port.reset();
                    else
                        url.m_port = port;
                    buffer.clear();
                }
                state = State::path_start;
                --pointer;
            } else {
                return Error { "invalid port number" };
            }
            break;

        case State::file:
            // Set here because a relative input arrives without any scheme of its own.
            url.m_scheme = "file";
            url.m_host = std::string();
            if (c == '/' || c == '\\') {
                state = State::file_slash;
            } else if (base && base->m_scheme == "file") {
                url.m_host = base->m_host;
                url.m_path = base->m_path;
                url.m_query = base->m_query;
                if (c == '?') {
                    start_query();
                } else if (c == '#') {
                    start_fragment();
                } else if (c != kEof) {
                    url.m_query.reset();
                    if (!starts_with_windows_drive_letter(rest_of_input()))
                        shorten_path(url);
                    else
                        url.m_path.clear();
                    state = State::path;
                    --pointer;
                }
            } else {
                state = State::path;
                --pointer;
            }
            break;

        case State::file_slash:
            if (c == '/' || c == '\\') {
                state = State::file_host;
            } else {
                if (base && base->m_scheme == "file") {
                    url.m_host = base->m_host;
                    if (!starts_with_windows_drive_letter(rest_of_input()) && !base->m_path.empty()
                        && is_normalized_windows_drive_letter(base->m_path[0]))
                        url.m_path.push_back(base->m_path[0]);
                }
                state = State::path;
                --pointer;
            }
            break;

        case State::file_host:
            if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
                --pointer;
                if (is_windows_drive_letter(buffer)) {
                    // "file://C:/": the drive letter is the first path segment; the buffer carries it there.
                    state = State::path;
                } else if (buffer.empty()) {
                    url.m_host = std::string();
                    state = State::path_start;
                } else {
                    // The colon has no special meaning here, as this state reads no port.
                    auto host = parse_host(buffer, !special);
                    if (!host)
                        return Error { host.error() };
                    if (*host == "localhost")
                        host->clear();
                    url.m_host = std::move(*host);
                    buffer.clear();
                    state = State::path_start;
                }
            } else {
                append_utf8(buffer, c);
            }
            break;

        case State::path_start:
            if (special) {
                state = State::path;
                if (c != '/' && c != '\\')
                    --pointer;
            } else if (c == '?') {
                start_query();
            } else if (c == '#') {
                start_fragment();
            } else if (c != kEof) {
                state = State::path;
                if (c != '/')
                    --pointer;
            }
            break;

        case State::path:
            if (c == kEof || c == '/' || (special && c == '\\') || c == '?' || c == '#') {
                // Tells a segment followed by another from the last one, which matters for dot
                // segments.
                bool const slash = c == '/' || (special && c == '\\');
                if (is_double_dot_segment(buffer)) {
                    shorten_path(url);
                    // A final ".." leaves a directory, so an empty segment stands for the closing
                    // slash: "/a/b/.." gives "/a/", while "/a/b/../c" gives "/a/c".
                    if (!slash)
                        url.m_path.emplace_back();
                } else if (is_single_dot_segment(buffer)) {
                    // Likewise "/a/." gives "/a/", and "/a/./b" simply loses the dot.
                    if (!slash)
                        url.m_path.emplace_back();
                } else {
                    // Only the first segment of a file URL can be a drive, so "C|" is left as it
                    // is anywhere else.
                    if (url.m_scheme == "file" && url.m_path.empty() && is_windows_drive_letter(buffer))
                        buffer[1] = ':';
                    url.m_path.push_back(buffer);
                }
                buffer.clear();
                if (c == '?')
                    start_query();
                else if (c == '#')
                    start_fragment();
            } else {
                append_percent_encoded(buffer, c, EncodeSet::path);
            }
            break;

        case State::opaque_path:
            if (c == '?') {
                start_query();
            } else if (c == '#') {
                start_fragment();
            } else if (c == ' ') {
                // A space just before the query or fragment is encoded so that it
                // survives should those ever be removed.
                char32_t const next = code_point_at(pointer + 1);
                url.m_opaque_path += (next == '?' || next == '#') ? "%20" : " ";
            } else if (c != kEof) {
                append_percent_encoded(url.m_opaque_path, c, EncodeSet::c0_control);
            }
            break;

        case State::query:
            // The query state is entered only through start_query(), so m_query holds a value
            // whenever it is dereferenced below.
            if (c == '#')
                start_fragment();
            else if (c != kEof)
                append_percent_encoded(*url.m_query, c, special ? EncodeSet::special_query : EncodeSet::query);
            break;

        case State::fragment:
            if (c != kEof)
                append_percent_encoded(*url.m_fragment, c, EncodeSet::fragment);
            break;
        }
        // Tested after the switch, so the state current at the end still sees kEof and can store
        // its buffer. If it steps back, the next state sees kEof as well.
        if (pointer >= size)
            break;
    }
    return url;
}

bool Url::is_special() const { return is_special_scheme(m_scheme); }

// Puts a slash before each segment: the segments a and "" give "/a/", and no segments give an
// empty string.
std::string Url::pathname() const
{
    if (m_has_opaque_path)
        return m_opaque_path;
    std::string out;
    for (auto const& segment : m_path) {
        out.push_back('/');
        out += segment;
    }
    return out;
}

// An empty query gives an empty string here, though href() still writes its '?'. hash() treats the
// fragment the same way.
std::string Url::search() const
{
    return m_query && !m_query->empty() ? "?" + *m_query : std::string();
}

std::string Url::hash() const
{
    return m_fragment && !m_fragment->empty() ? "#" + *m_fragment : std::string();
}

std::string Url::href() const
{
    std::string out = m_scheme + ":";
    if (m_host) {
        out += "//";
        // A password without a user name is still written, as ":p@".
        if (!m_username.empty() || !m_password.empty()) {
            out += m_username;
            if (!m_password.empty())
                out += ":" + m_password;
            out.push_back('@');
        }
        out += *m_host;
        if (m_port)
            out += ":" + std::to_string(*m_port);
    } else if (!m_has_opaque_path && m_path.size() > 1 && m_path[0].empty()) {
        // Keeps "//" at the start of the path from reading back as a host.
        out += "/.";
    }
    out += pathname();
    if (m_query)
        out += "?" + *m_query;
    if (m_fragment)
        out += "#" + *m_fragment;
    return out;
}

std::string Url::origin() const
{
    if (m_scheme == "blob") {
        // The origin of the URL in the path, for http(s) ones only.
        auto inner = parse(pathname());
        if (inner && (inner->scheme() == "http" || inner->scheme() == "https"))
            return inner->origin();
        return "null";
    }
    if (m_scheme == "http" || m_scheme == "https" || m_scheme == "ws" || m_scheme == "wss" || m_scheme == "ftp") {
        std::string out = m_scheme + "://" + m_host.value_or(std::string());
        if (m_port)
            out += ":" + std::to_string(*m_port);
        return out;
    }
    // Opaque origins, and file URLs, whose origin is left to the implementation.
    return "null";
}

// nullopt means that no port is dropped for the scheme, as with "file" or an unknown one.
std::optional<std::uint16_t> default_port(std::string_view scheme)
{
    if (scheme == "http" || scheme == "ws")
        return 80;
    if (scheme == "https" || scheme == "wss")
        return 443;
    if (scheme == "ftp")
        return 21;
    return std::nullopt;
}

Result<Url> parse(std::string_view input, Url const* base)
{
    // Compared in 64 bits, so the limit is also right where size_t has 32. It comes before
    // decoding, which would need several times the memory of the input.
    if (static_cast<std::uint64_t>(input.size()) >= (std::uint64_t { 1 } << 32))
        return Error { "URLs more than 4 GB are not supported" };
    return Parser::run(preprocess(input), base);
}

}
