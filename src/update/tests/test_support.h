// Helpers of the updater tests: minisign keys and signatures made by the
// real minisign program in a temporary folder, and base64.
#pragma once

#include "support/files.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace valdora::update::testing {

std::string base64(std::string_view bytes);
using test_support::read_file;
void write_file(std::filesystem::path const&, std::string_view bytes);

// A minisign key pair without password, made by `minisign -G -W`.
class SigningKey {
public:
    explicit SigningKey(std::filesystem::path folder);
    // The base64 of the public-key file, as the configuration holds it.
    std::string public_key() const;
    // The base64 of the signature file `minisign -S` makes for `bytes`,
    // prehashed unless `legacy`.
    std::string sign(std::string_view bytes, std::string const& trusted_comment, bool legacy = false) const;

private:
    std::filesystem::path m_folder;
};

// A folder removed with its content at the end of the scope.
class TemporaryFolder {
public:
    TemporaryFolder();
    ~TemporaryFolder();
    std::filesystem::path const& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

}
