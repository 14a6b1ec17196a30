// Checking minisign signatures of update installers (Ed25519, libsodium).
//
// The public key is the base64 of a minisign public-key file (a comment line,
// then base64 of "Ed", the 8-byte key id and the 32-byte key). The signature
// is the base64 of a whole minisign signature file: an untrusted comment, the
// signature line (tag "Ed" over the bytes or "ED" over their BLAKE2b-512
// digest, key id, 64-byte signature), the trusted comment and the global
// signature over the signature bytes followed by the trusted comment.
#pragma once

#include "common/result.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace valdora::update {

struct PublicKey {
    std::array<std::uint8_t, 8> key_id;
    std::array<std::uint8_t, 32> key;
};

struct Signature {
    bool prehashed { false }; // tag "ED"
    std::array<std::uint8_t, 8> key_id;
    std::array<std::uint8_t, 64> signature;
    std::string trusted_comment; // the text after "trusted comment: "
    std::array<std::uint8_t, 64> global_signature;
};

Result<PublicKey> decode_public_key(std::string_view base64_key_file);
Result<Signature> decode_signature(std::string_view base64_signature_file);

// Checks the signature of `bytes` with `key`, and the global signature of
// the trusted comment.
Result<void> verify_signature(std::string_view bytes, Signature const&, PublicKey const&);

// The version a trusted comment names in a tab-separated "version:" field,
// if any.
std::optional<std::string> signed_version(std::string_view trusted_comment);

// Everything the updater checks before an installer may run: key and
// signature decoding, key id, both signatures, and that the trusted comment
// names a version and it is the version the manifest announced.
Result<void> verify_update(std::string_view bytes, std::string_view base64_signature_file, std::string_view base64_key_file, std::string_view announced_version);

}
