// The minisign key and signature decoders and the whole check an installer
// goes through before it may run.
//
// Input: four parts split at zero bytes: the public-key file, the signature
// file, the announced version and the installer's bytes. The two files are
// handed over in base64, as the program receives them; the first two parts
// are also given to the decoders as they are, which reaches the base64 reader.
#include "update/minisign.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

std::string base64(std::string_view bytes)
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::uint32_t group = std::uint32_t(std::uint8_t(bytes[i])) << 16;
        if (i + 1 < bytes.size())
            group |= std::uint32_t(std::uint8_t(bytes[i + 1])) << 8;
        if (i + 2 < bytes.size())
            group |= std::uint8_t(bytes[i + 2]);
        text += alphabet[group >> 18 & 63];
        text += alphabet[group >> 12 & 63];
        text += i + 1 < bytes.size() ? alphabet[group >> 6 & 63] : '=';
        text += i + 2 < bytes.size() ? alphabet[group & 63] : '=';
    }
    return text;
}

}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    using namespace valdora::update;
    std::string_view text(reinterpret_cast<char const*>(data), size);
    std::array<std::string_view, 4> parts;
    for (std::size_t i = 0; i < parts.size() - 1; ++i) {
        auto end = text.find('\0');
        parts[i] = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    parts.back() = text;
    auto const [key_file, signature_file, version, bytes] = parts;

    (void)decode_public_key(key_file);
    (void)decode_signature(signature_file);

    std::string key = base64(key_file);
    std::string signature = base64(signature_file);
    auto decoded_key = decode_public_key(key);
    auto decoded_signature = decode_signature(signature);
    if (decoded_key && decoded_signature) {
        (void)verify_signature(bytes, *decoded_signature, *decoded_key);
        (void)signed_version(decoded_signature->trusted_comment);
    }
    (void)verify_update(bytes, signature, key, version);
    return 0;
}
