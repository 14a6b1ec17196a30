// Signature checks against signatures made by the real minisign program.
#include "test_support.h"
#include "update/minisign.h"

#include <gtest/gtest.h>
#include <sodium.h>

namespace valdora::update {
namespace {

using testing::base64;

// The folder and both key pairs are made once for the suite and shared by its tests, which only
// sign with them and read their public keys. A test that changed them would affect the ones after
// it.
class Minisign : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The folder has to exist first, because both keys are given paths inside it.
        s_folder = new testing::TemporaryFolder;
        s_key = new testing::SigningKey(s_folder->path() / "ours");
        s_other_key = new testing::SigningKey(s_folder->path() / "other");
    }
    static void TearDownTestSuite()
    {
        // The reverse of the set-up: the keys go before the folder that their paths lie in.
        delete s_other_key;
        delete s_key;
        delete s_folder;
    }

    // Undoes the standard padded base64 and expects well-formed input, which is what the signer
    // and base64() produce.
    static std::string decoded(std::string const& text)
    {
        // Four characters decode to at most three bytes, so a buffer as long as the text is large
        // enough; it is cut to the real length afterwards.
        std::string bytes(text.size(), '\0');
        std::size_t length = 0;
        sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(), text.size(), nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL);
        bytes.resize(length);
        return bytes;
    }

    // The signature file with line `index` replaced by `replace(line)`.
    static std::string with_line(std::string const& signature, std::size_t index, std::function<std::string(std::string)> const& replace)
    {
        // A signature is passed around as base64 of the whole minisign file, so the file is
        // unpacked, one line is swapped and everything is packed again. Counting from zero, the
        // lines are the untrusted comment, the signature, the trusted comment and the global
        // signature.
        std::string file = decoded(signature);
        std::vector<std::string> lines;
        std::size_t start = 0;
        // Takes only lines that end in a newline; text after the last one would be dropped.
        for (std::size_t end; (end = file.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(file.substr(start, end - start));
        // at() throws when the line does not exist, so a wrong index cannot pass an unchanged
        // signature on to a test.
        lines.at(index) = replace(lines.at(index));
        std::string joined;
        // Gives every line its newline back, which leaves the other three lines byte for byte as
        // they were signed.
        for (auto& line : lines)
            joined += line + "\n";
        return base64(joined);
    }

    // Plain pointers let the set-up and tear-down of the suite decide the lifetimes; inline spares
    // the definitions outside the class.
    static inline testing::TemporaryFolder* s_folder;
    static inline testing::SigningKey* s_key;
    static inline testing::SigningKey* s_other_key;
};

// Ends in a newline, which the tampering test replaces by a space to get a change of one byte at
// equal length.
std::string const installer = "#!/bin/sh\necho installing\n";

// Minisign can sign either a hash of the file or, in the legacy form, the file itself. Both must
// verify, and the trusted comment has to name version 0.2.0, since verify_update checks that as
// well.
TEST_F(Minisign, PrehashedAndLegacySignaturesVerify)
{
    for (bool legacy : { false, true }) {
        auto signature = s_key->sign(installer, "timestamp:1\tfile:setup.exe\tversion:0.2.0", legacy);
        auto decoded_signature = decode_signature(signature);
        ASSERT_TRUE(decoded_signature.ok()) << decoded_signature.error();
        // Shows that the signer really made the intended kind; otherwise both passes could
        // exercise the same path.
        EXPECT_EQ(decoded_signature->prehashed, !legacy);
        auto verified = verify_update(installer, signature, s_key->public_key(), "0.2.0");
        EXPECT_TRUE(verified.ok()) << (legacy ? "legacy: " : "prehashed: ") << verified.error();
    }
}

TEST_F(Minisign, TamperingIsRefused)
{
    // The signed version equals the one announced in the loop below, so no row can fail merely
    // because of its version.
    auto const signature = s_key->sign(installer, "timestamp:1\tfile:setup.exe\tversion:0.2.0");
    auto const legacy_signature = s_key->sign(installer, "timestamp:1\tfile:setup.exe\tversion:0.2.0", true);
    auto const key = s_key->public_key();
    std::string changed = installer;
    changed.back() = ' ';

    struct Case {
        char const* name;
        std::string bytes;
        std::string signature;
        std::string key;
        // Just the start is compared, because the key texts go on with details of keys generated
        // for this run.
        std::string expected_start;
    };
    // The rows also fix the order of the checks: the signature by the other key names no version,
    // yet the key is what gets reported. Cutting the signature line to 96 characters leaves whole
    // groups of four, so it still decodes, but to 72 bytes where 74 are needed: 2 for the tag, 8
    // for the key id and 64 for the signature. "Ed12345678" has the right tag and id length but
    // lacks the 32 bytes of the key.
    Case const cases[] = {
        { "one byte changed", changed, signature, key, "signature verification failed: the installer does not match" },
        { "one byte changed, legacy", changed, legacy_signature, key, "signature verification failed: the installer does not match" },
        { "a byte appended", installer + "\n", signature, key, "signature verification failed: the installer does not match" },
        { "empty installer", "", signature, key, "signature verification failed: the installer does not match" },
        { "another key's signature", installer, s_other_key->sign(installer, "timestamp:1"), key, "the signature was made with key " },
        { "another public key", installer, signature, s_other_key->public_key(), "the signature was made with key " },
        { "trusted comment changed", installer, with_line(signature, 2, [](std::string line) { return line + "\tversion:0.2.0"; }), key,
            "signature verification failed: the trusted comment does not match" },
        { "key id in the signature changed", installer, with_line(signature, 1, [](std::string line) {
             std::string bytes = decoded(line);
             // Byte 2 is the first of the key id, after the two bytes of the tag.
             bytes[2] = static_cast<char>(bytes[2] ^ 1);
             return base64(bytes);
         }),
            key, "the signature was made with key " },
        { "signature bytes changed", installer, with_line(signature, 1, [](std::string line) {
             std::string bytes = decoded(line);
             // Byte 40 lies within the signature proper, bytes 10 to 73, so the tag and key id
             // still match and the check gets as far as the installer.
             bytes[40] = static_cast<char>(bytes[40] ^ 1);
             return base64(bytes);
         }),
            key, "signature verification failed: the installer does not match" },
        { "tag changed from ED to Ed", installer, with_line(signature, 1, [](std::string line) {
             std::string bytes = decoded(line);
             // "Ed" is a valid tag, the legacy one, so the signature made over the hash is now
             // checked against the file itself and cannot match.
             bytes[1] = 'd';
             return base64(bytes);
         }),
            key, "signature verification failed: the installer does not match" },
        { "unknown tag", installer, with_line(signature, 1, [](std::string line) {
             std::string bytes = decoded(line);
             bytes[0] = 'X';
             return base64(bytes);
         }),
            key, "invalid signature: unsupported signature algorithm" },
        { "global signature changed", installer, with_line(signature, 3, [](std::string line) {
             std::string bytes = decoded(line);
             bytes[0] = static_cast<char>(bytes[0] ^ 1);
             return base64(bytes);
         }),
            key, "signature verification failed: the trusted comment does not match" },
        { "no trusted comment prefix", installer, with_line(signature, 2, [](std::string line) { return line.substr(9); }), key, "invalid signature: the trusted comment line is missing" },
        { "signature not base64", installer, "not base64!", key, "failed to decode base64 signature" },
        { "signature line not base64", installer, with_line(signature, 1, [](std::string line) { return "*" + line.substr(1); }), key, "failed to decode base64 signature line" },
        { "signature line short", installer, with_line(signature, 1, [](std::string line) { return line.substr(0, 96); }), key, "invalid signature: the signature line has the wrong length" },
        { "signature file cut short", installer, base64(decoded(signature).substr(0, 60)), key, "invalid signature: expected four lines" },
        { "key not base64", installer, signature, "%%%", "failed to decode base64 public key" },
        { "key line not base64", installer, signature, base64("untrusted comment: x\n!!!!\n"), "failed to decode base64 public key" },
        { "key of the wrong length", installer, signature, base64("untrusted comment: x\n" + base64("Ed12345678") + "\n"), "invalid public key: unsupported algorithm or length" },
    };
    for (auto const& c : cases) {
        auto verified = verify_update(c.bytes, c.signature, c.key, "0.2.0");
        ASSERT_FALSE(verified.ok()) << c.name;
        EXPECT_TRUE(verified.error().starts_with(c.expected_start)) << c.name << ": " << verified.error();
    }
}

TEST_F(Minisign, SignedVersionMustBeTheAnnouncedOne)
{
    struct Case {
        char const* comment;
        char const* announced;
        bool passes;
    };
    // Fields are separated by tabs and compared as versions: "v0.2.0" equals 0.2.0, but 0.2.0-rc.1
    // does not. In "file:version:0.1.9\tversion:0.2.0" the first field begins with "file:", so the
    // second one decides and the row passes.
    Case const cases[] = {
        { "timestamp:1\tfile:setup.exe\tversion:0.2.0", "0.2.0", true },
        { "version:v0.2.0", "0.2.0", true },
        { "timestamp:1\tfile:setup.exe", "0.2.0", false }, // no version: could be announced as any
        { "timestamp:1781000000\tfile:Valdora-0.1.2-linux-x86_64.run\thashed", "0.2.0", false }, // minisign's default comment
        { "file:version:0.2.0\tx", "0.2.0", false }, // only a field that begins with "version:" counts
        { "file:version:0.1.9\tversion:0.2.0", "0.2.0", true },
        { "timestamp:1\tversion:0.1.9", "0.2.0", false },
        { "version:0.2.0-rc.1", "0.2.0", false },
        { "version:not-a-version", "0.2.0", false },
    };
    for (auto const& c : cases) {
        // Each comment is signed afresh with the right key, so the signatures are genuine and the
        // version alone decides.
        auto verified = verify_update(installer, s_key->sign(installer, c.comment), s_key->public_key(), c.announced);
        EXPECT_EQ(verified.ok(), c.passes) << c.comment << (verified.ok() ? "" : ": " + verified.error());
    }
    // The table only tells passing from failing; this pins the whole text, which must name both
    // versions the right way round.
    auto refused = verify_update(installer, s_key->sign(installer, "timestamp:1\tversion:0.1.9"), s_key->public_key(), "0.2.0");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "The update was signed for version 0.1.9 but the update endpoint announced version 0.2.0. "
                               "The endpoint response may have been tampered with to force installing a different release.");
}

}
}
