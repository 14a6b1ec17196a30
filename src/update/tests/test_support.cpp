/*
 * Makes what the updater tests feed to the code under test: files, short-lived folders, and keys
 * and signatures in minisign's format. Outside Windows the key work is done by running the
 * minisign program through the shell; on Windows the same results are put together with libsodium.
 * In both branches the constructor of `SigningKey` writes `key.pub` and `key.sec` to its folder,
 * and the later calls read them from there, so that folder must outlast the key. Keys and
 * signatures are returned as the base64 of a whole file, which itself already contains base64
 * lines.
 */
#include "test_support.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace valdora::update::testing {

namespace {

#if !defined(_WIN32)
// Within single quotes the shell leaves spaces and `$` alone. The path must not contain a single
// quote itself.
std::string shell_quoted(std::filesystem::path const& path)
{
    return "'" + path.string() + "'";
}

// Must return void for the ASSERT to compile. A failed ASSERT leaves this function only: the test
// is marked as failed, but the caller carries on without the files the command should have made.
void run(std::string const& command)
{
    int status = std::system((command + " >/dev/null 2>&1").c_str());
    ASSERT_EQ(status, 0) << command;
}
#endif

}

std::string base64(std::string_view bytes)
{
    // The length macro counts the closing NUL that libsodium writes: 3 bytes need 4 characters and
    // give 5. The resize below cuts that NUL off again.
    std::string encoded(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(encoded.data(), encoded.size(), reinterpret_cast<unsigned char const*>(bytes.data()), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    encoded.resize(encoded.size() - 1);
    return encoded;
}

void write_file(std::filesystem::path const& path, std::string_view bytes)
{
    // Binary mode keeps Windows from turning `\n` into `\r\n`, which would change signed bytes.
    // The stream closes on return, so a program started afterwards finds the whole content.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

#if !defined(_WIN32)
SigningKey::SigningKey(std::filesystem::path folder)
    : m_folder(std::move(folder))
{
    std::filesystem::create_directories(m_folder);
    // `-W` makes a key without a password, so minisign does not stop to ask for one, and `-f` lets
    // it overwrite a pair already in the folder.
    run(std::string(MINISIGN_PROGRAM) + " -G -f -W -p " + shell_quoted(m_folder / "key.pub") + " -s " + shell_quoted(m_folder / "key.sec"));
}

std::string SigningKey::public_key() const
{
    return base64(read_file(m_folder / "key.pub"));
}

std::string SigningKey::sign(std::string_view bytes, std::string const& trusted_comment, bool legacy) const
{
    // The counter is shared by every key in the process, so two keys on the same folder do not
    // overwrite each other's signed files.
    static int count = 0;
    auto file = m_folder / ("signed-" + std::to_string(++count));
    write_file(file, bytes);
    // The shell's `$(cat ...)` drops newlines at the end, so a trusted comment ending in one is
    // signed without it.
    write_file(m_folder / "comment", trusted_comment);
    // The comment goes through a file so that tabs and quotes reach minisign unchanged.
    run(std::string(MINISIGN_PROGRAM) + " -S " + (legacy ? "-l " : "") + "-s " + shell_quoted(m_folder / "key.sec") + " -m " + shell_quoted(file)
        + " -x " + shell_quoted(file.string() + ".minisig") + " -t \"$(cat " + shell_quoted(m_folder / "comment") + ")\"");
    return base64(read_file(file.string() + ".minisig"));
}

TemporaryFolder::TemporaryFolder()
{
    // `mkdtemp` writes the chosen name over the six X's, so it needs a string it may change. It
    // also creates the folder, open to its owner alone.
    std::string pattern = (std::filesystem::temp_directory_path() / "valdora-update-test-XXXXXX").string();
    m_path = mkdtemp(pattern.data());
}

#else
// No minisign program runs under Wine: the same files, made with libsodium
// as minisign makes them (a key without password, a prehashed "ED" or a
// legacy "Ed" signature). On Linux the same tests run against the real program.
namespace {

// Takes the size explicitly because keys and digests may contain zero bytes, which would end a C
// string early.
std::string bytes_of(unsigned char const* data, std::size_t size)
{
    return std::string(reinterpret_cast<char const*>(data), size);
}

}

SigningKey::SigningKey(std::filesystem::path folder)
    : m_folder(std::move(folder))
{
    std::filesystem::create_directories(m_folder);
    // A positive result means libsodium was already started, so only a negative one is a failure.
    // ASSERT cannot be used in a constructor, hence ADD_FAILURE.
    if (sodium_init() < 0)
        ADD_FAILURE() << "libsodium could not start";
    unsigned char public_key[crypto_sign_PUBLICKEYBYTES];
    unsigned char secret_key[crypto_sign_SECRETKEYBYTES];
    unsigned char key_id[8];
    crypto_sign_keypair(public_key, secret_key);
    randombytes_buf(key_id, sizeof key_id);
    write_file(m_folder / "key.pub", "untrusted comment: minisign public key\n" + base64("Ed" + bytes_of(key_id, 8) + bytes_of(public_key, sizeof public_key)) + "\n");
    // Raw bytes, not minisign's own text form: 8 bytes of key id, then the secret key. `sign`
    // below depends on this layout.
    write_file(m_folder / "key.sec", bytes_of(key_id, 8) + bytes_of(secret_key, sizeof secret_key));
}

std::string SigningKey::public_key() const
{
    return base64(read_file(m_folder / "key.pub"));
}

std::string SigningKey::sign(std::string_view bytes, std::string const& trusted_comment, bool legacy) const
{
    std::string const secret = read_file(m_folder / "key.sec");
    // Skips the key id. The pointer leads into `secret`, which has to stay alive and unchanged
    // until both signatures are made.
    auto const* secret_key = reinterpret_cast<unsigned char const*>(secret.data() + 8);
    std::string message(bytes);
    // Unless `legacy` is set, the signature covers the 64-byte BLAKE2b digest in place of the
    // bytes themselves. The `ED` or `Ed` tag written below must match this choice, as it tells the
    // verifier which of the two to check.
    if (!legacy) {
        unsigned char digest[crypto_generichash_BYTES_MAX];
        crypto_generichash(digest, sizeof digest, reinterpret_cast<unsigned char const*>(bytes.data()), bytes.size(), nullptr, 0);
        message = bytes_of(digest, sizeof digest);
    }
    unsigned char signature[crypto_sign_BYTES];
    crypto_sign_detached(signature, nullptr, reinterpret_cast<unsigned char const*>(message.data()), message.size(), secret_key);
    // The second signature covers the first one followed by the trusted comment, so neither can be
    // exchanged without the other. The tag and the key id are not part of it.
    std::string const global_message = bytes_of(signature, sizeof signature) + trusted_comment;
    unsigned char global[crypto_sign_BYTES];
    crypto_sign_detached(global, nullptr, reinterpret_cast<unsigned char const*>(global_message.data()), global_message.size(), secret_key);
    return base64("untrusted comment: signature from minisign secret key\n" + base64((legacy ? "Ed" : "ED") + secret.substr(0, 8) + bytes_of(signature, sizeof signature))
        + "\ntrusted comment: " + trusted_comment + "\n" + base64(bytes_of(global, sizeof global)) + "\n");
}

TemporaryFolder::TemporaryFolder()
{
    // A fresh name in the temporary folder, never one that exists.
    for (;;) {
        unsigned char random[6];
        randombytes_buf(random, sizeof random);
        std::string name = "valdora-update-test-";
        // The alphabet has 32 characters and 256 is a multiple of 32, so the remainder favours
        // none of them.
        for (unsigned char byte : random)
            name += "abcdefghijklmnopqrstuvwxyz012345"[byte % 32];
        m_path = std::filesystem::temp_directory_path() / name;
        // Returns false if the folder already exists, and the loop then tries another name; other
        // failures throw.
        if (std::filesystem::create_directory(m_path))
            break;
    }
}
#endif

TemporaryFolder::~TemporaryFolder()
{
    // With an error code `remove_all` reports failure instead of throwing, which a destructor must
    // not do.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

}
