#include "test_support.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace valdora::update::testing {

namespace {

std::string shell_quoted(std::filesystem::path const& path)
{
    return "'" + path.string() + "'";
}

void run(std::string const& command)
{
    int status = std::system((command + " >/dev/null 2>&1").c_str());
    ASSERT_EQ(status, 0) << command;
}

}

std::string base64(std::string_view bytes)
{
    std::string encoded(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(encoded.data(), encoded.size(), reinterpret_cast<unsigned char const*>(bytes.data()), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    encoded.resize(encoded.size() - 1);
    return encoded;
}

void write_file(std::filesystem::path const& path, std::string_view bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

SigningKey::SigningKey(std::filesystem::path folder)
    : m_folder(std::move(folder))
{
    std::filesystem::create_directories(m_folder);
    run(std::string(MINISIGN_PROGRAM) + " -G -f -W -p " + shell_quoted(m_folder / "key.pub") + " -s " + shell_quoted(m_folder / "key.sec"));
}

std::string SigningKey::public_key() const
{
    return base64(read_file(m_folder / "key.pub"));
}

std::string SigningKey::sign(std::string_view bytes, std::string const& trusted_comment, bool legacy) const
{
    static int count = 0;
    auto file = m_folder / ("signed-" + std::to_string(++count));
    write_file(file, bytes);
    write_file(m_folder / "comment", trusted_comment);
    // The comment goes through a file so that tabs and quotes reach minisign unchanged.
    run(std::string(MINISIGN_PROGRAM) + " -S " + (legacy ? "-l " : "") + "-s " + shell_quoted(m_folder / "key.sec") + " -m " + shell_quoted(file)
        + " -x " + shell_quoted(file.string() + ".minisig") + " -t \"$(cat " + shell_quoted(m_folder / "comment") + ")\"");
    return base64(read_file(file.string() + ".minisig"));
}

TemporaryFolder::TemporaryFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "valdora-update-test-XXXXXX").string();
    m_path = mkdtemp(pattern.data());
}

TemporaryFolder::~TemporaryFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

}
