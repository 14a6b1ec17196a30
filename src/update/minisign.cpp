/*
 * Unwraps base64 key and signature files and checks an installer's bytes against them. Control
 * runs through verify_update: it decodes the key, then the signature, checks both signatures, and
 * last compares the version in the trusted comment with the announced one. That order matters,
 * because the trusted comment is just text until the global signature has vouched for it. The
 * decoders fix every length before copying into the arrays, so the verifying code can rely on
 * full-sized fields.
 */
#include "update/minisign.h"

#include "common/try.h"
#include "update/semver.h"

#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <span>
#include <vector>

namespace valdora::update {

namespace {

// False when libsodium cannot start (it found no source of randomness); then
// nothing is verified.
bool initialise_sodium()
{
    // A static local runs sodium_init once, even with several threads arriving together, and keeps
    // the outcome for the life of the process. A result of 1 means the library was already
    // started, hence the test for >= 0.
    static bool const ready = sodium_init() >= 0;
    return ready;
}

// Strict standard base64 (with padding); the whole text must be consumed.
std::optional<std::string> decode_base64(std::string_view text)
{
    // Four characters carry three bytes, and the extra 3 covers a length that is not a multiple of
    // four. A 56-character key line gets 45 bytes of room for its 42.
    std::string decoded(text.size() / 4 * 3 + 3, '\0');
    std::size_t length = 0;
    char const* end = nullptr;
    // Because an end pointer is passed, libsodium reports success even when it stops early at a
    // character outside the alphabet. Comparing `end` with the end of the text is what refuses
    // such input, a trailing line feed included.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(decoded.data()), decoded.size(), text.data(), text.size(),
            nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL)
            != 0
        || end != text.data() + text.size())
        return std::nullopt;
    decoded.resize(length);
    return decoded;
}

// The lines of a key or signature file; a final line feed ends the last line.
std::vector<std::string_view> lines_of(std::string_view text)
{
    // The views point into `text`, so the decoded file must outlive them. "a\nb\n" gives two
    // lines, while an empty line in the middle is kept as an empty view and still counts.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// Writes the last byte first, the way minisign shows a key id as a little-endian number: bytes 01
// 02 become "0201".
std::string hex(std::span<std::uint8_t const> bytes)
{
    std::string text;
    // Two digits and the terminating zero that snprintf writes.
    char digits[3];
    for (auto it = bytes.rbegin(); it != bytes.rend(); ++it) {
        std::snprintf(digits, sizeof digits, "%02X", *it);
        text += digits;
    }
    return text;
}

constexpr std::string_view trusted_prefix = "trusted comment: ";

}

Result<PublicKey> decode_public_key(std::string_view base64_key_file)
{
    // There are two layers of base64: the whole file first, then its second line. The comment line
    // is never examined.
    auto file = decode_base64(base64_key_file);
    if (!file)
        return Error { "failed to decode base64 public key" };
    auto lines = lines_of(*file);
    if (lines.size() < 2)
        return Error { "invalid public key: expected a comment line and a key line" };
    auto key = decode_base64(lines[1]);
    if (!key)
        return Error { "failed to decode base64 public key" };
    // 42 is the 2-byte tag, the 8-byte id and the 32-byte key. The fixed-size copies below read up
    // to that length without checking again.
    if (key->size() != 42 || !(key->starts_with("Ed") || key->starts_with("ED")))
        return Error { "invalid public key: unsupported algorithm or length" };
    PublicKey decoded;
    std::copy_n(key->data() + 2, 8, decoded.key_id.data());
    std::copy_n(key->data() + 10, 32, decoded.key.data());
    return decoded;
}

Result<Signature> decode_signature(std::string_view base64_signature_file)
{
    auto file = decode_base64(base64_signature_file);
    if (!file)
        return Error { "failed to decode base64 signature" };
    auto lines = lines_of(*file);
    if (lines.size() < 4)
        return Error { "invalid signature: expected four lines" };
    // The first line, the untrusted comment, is skipped because no signature covers it.
    auto signature_line = decode_base64(lines[1]);
    if (!signature_line)
        return Error { "failed to decode base64 signature line" };
    // 2 bytes of tag, 8 of key id and 64 of signature; the copies from offsets 2 and 10 depend on
    // this.
    if (signature_line->size() != 74)
        return Error { "invalid signature: the signature line has the wrong length" };
    Signature decoded;
    if (signature_line->starts_with("ED"))
        decoded.prehashed = true;
    else if (!signature_line->starts_with("Ed"))
        return Error { "invalid signature: unsupported signature algorithm" };
    std::copy_n(signature_line->data() + 2, 8, decoded.key_id.data());
    std::copy_n(signature_line->data() + 10, 64, decoded.signature.data());
    if (!lines[2].starts_with(trusted_prefix))
        return Error { "invalid signature: the trusted comment line is missing" };
    // Copied into a string of its own, since `lines` refers to `file`, which ends with this
    // function.
    decoded.trusted_comment = lines[2].substr(trusted_prefix.size());
    auto global = decode_base64(lines[3]);
    if (!global)
        return Error { "failed to decode base64 global signature" };
    if (global->size() != 64)
        return Error { "invalid signature: the global signature has the wrong length" };
    std::copy_n(global->data(), 64, decoded.global_signature.data());
    return decoded;
}

Result<void> verify_signature(std::string_view bytes, Signature const& signature, PublicKey const& key)
{
    if (!initialise_sodium())
        return Error { "the signature cannot be checked: the cryptography library failed to start" };
    // Tested first so that a wrong key gets a message naming both ids. A matching id proves
    // nothing by itself; the signature checks below do that.
    if (signature.key_id != key.key_id)
        return Error { "the signature was made with key " + hex(signature.key_id) + ", not with the public key " + hex(key.key_id) };

    auto const* data = reinterpret_cast<unsigned char const*>(bytes.data());
    int verified;
    if (signature.prehashed) {
        // BLAKE2b mixes the digest length into its result, so a shorter digest would not be a
        // prefix of this one. The signature is over exactly 64 bytes, which the assertion pins.
        unsigned char digest[crypto_generichash_BYTES_MAX];
        static_assert(crypto_generichash_BYTES_MAX == 64);
        crypto_generichash(digest, sizeof digest, data, bytes.size(), nullptr, 0);
        verified = crypto_sign_verify_detached(signature.signature.data(), digest, sizeof digest, key.key.data());
    } else {
        verified = crypto_sign_verify_detached(signature.signature.data(), data, bytes.size(), key.key.data());
    }
    if (verified != 0)
        return Error { "signature verification failed: the installer does not match its signature" };

    // Built with an explicit length because signature bytes may contain zeros. Joining the
    // signature to the comment ties the two together, so a comment taken from another signature
    // fails here.
    std::string global_message(reinterpret_cast<char const*>(signature.signature.data()), signature.signature.size());
    global_message += signature.trusted_comment;
    if (crypto_sign_verify_detached(signature.global_signature.data(), reinterpret_cast<unsigned char const*>(global_message.data()),
            global_message.size(), key.key.data())
        != 0)
        return Error { "signature verification failed: the trusted comment does not match its global signature" };
    return {};
}

// Walks the tab-separated fields and returns the first match: "timestamp:1\tversion:1.2.3" gives
// "1.2.3". A bare "version:" gives an empty string rather than nothing, which verify_update then
// refuses as unparsable.
std::optional<std::string> signed_version(std::string_view trusted_comment)
{
    constexpr std::string_view field = "version:";
    while (true) {
        auto tab = trusted_comment.find('\t');
        std::string_view part = trusted_comment.substr(0, tab);
        if (part.starts_with(field))
            return std::string(part.substr(field.size()));
        if (tab == std::string_view::npos)
            return std::nullopt;
        trusted_comment.remove_prefix(tab + 1);
    }
}

Result<void> verify_update(std::string_view bytes, std::string_view base64_signature_file, std::string_view base64_key_file, std::string_view announced_version)
{
    auto const key = TRY(decode_public_key(base64_key_file));
    auto const signature = TRY(decode_signature(base64_signature_file));
    TRY(verify_signature(bytes, signature, key));

    // A signature without a version could be announced as any version (an
    // older release, or the same one again and again), so one is required.
    auto version = signed_version(signature.trusted_comment);
    if (!version)
        return Error { "The update's signature names no version: its trusted comment has no version: field, so it cannot be "
                       "matched with the announced version " + std::string(announced_version) + "." };
    auto signed_for = parse_version_text(*version);
    auto announced = parse_version_text(announced_version);
    // A version that does not parse on either side counts as a mismatch. Leading "v"s and build
    // metadata make no difference, so "v1.2.3+a" matches "1.2.3".
    if (!signed_for || !announced || compare_precedence(*signed_for, *announced) != 0) {
        return Error { "The update was signed for version " + *version + " but the update endpoint announced version " + std::string(announced_version)
            + ". The endpoint response may have been tampered with to force installing a different release." };
    }
    return {};
}

}
