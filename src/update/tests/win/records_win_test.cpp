// What the updater keeps between runs on Windows: the installation's number
// for phased releases and the record of a failed update, each replaced whole
// and kept only where no one else can write.
#include "platform/win/text_win.h"
#include "update/failure_record.h"
#include "update/rollout.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace valdora::update {
namespace {

namespace fs = std::filesystem;

// A fresh folder for one test, removed with its contents when the test ends, even if an ASSERT
// returns early. The process id keeps test programs running side by side apart, the counter keeps
// tests within one program apart.
class Folder {
public:
    Folder()
    {
        static int made = 0;
        m_path = fs::temp_directory_path() / ("valdora-records-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++made));
        fs::create_directories(m_path);
    }
    ~Folder()
    {
        // The overload with an error code does not throw for a file that cannot be removed; an
        // exception leaving a destructor would end the test program.
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    fs::path const& path() const { return m_path; }

private:
    fs::path m_path;
};

// Reads the bytes untranslated, so that a "\r\n" would show up in a comparison. A missing file
// gives an empty string.
std::string content(fs::path const& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream read;
    read << in.rdbuf();
    return read.str();
}

TEST(RolloutWindows, TheNumberIsDrawnOnceAndAnythingElseIsReplaced)
{
    Folder folder;
    // Neither "data" nor the folder in it exists yet, so the first call has to make both.
    fs::path const data = folder.path() / "data" / "org.example.launcher";
    int const first = installation_number(data);
    EXPECT_GE(first, 0);
    EXPECT_LT(first, 100);
    EXPECT_EQ(content(data / "update-rollout"), std::to_string(first) + "\n");
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(installation_number(data), first);
    EXPECT_EQ(std::distance(fs::directory_iterator(data), fs::directory_iterator()), 1) << "no temporary file left";

    struct Case {
        char const* stored;
        int number; // -1: not a number, so drawn anew and written
    } const cases[] = {
        { "7\n", 7 }, { "99\n", 99 }, { "0\n", 0 },
        { "07\n", -1 }, { "100\n", -1 }, { "7", -1 }, { "", -1 }, { "x\n", -1 }, { "-1\n", -1 },
    };
    // The only accepted form is the one the updater writes itself: "07\n" has a leading zero,
    // "100\n" is one past the range, and "7" lacks its line end.
    for (auto const& c : cases) {
        // The stream is a temporary and closes at the end of this statement, so the bytes are in
        // the file before the number is asked for.
        std::ofstream(data / "update-rollout", std::ios::binary | std::ios::trunc) << c.stored;
        int const number = installation_number(data);
        if (c.number >= 0) {
            EXPECT_EQ(number, c.number) << c.stored;
            EXPECT_EQ(content(data / "update-rollout"), c.stored);
        } else {
            // The new number is random, so it is checked against the file instead of a fixed
            // value.
            EXPECT_EQ(content(data / "update-rollout"), std::to_string(number) + "\n") << "replaced: " << c.stored;
        }
    }
}

TEST(RolloutWindows, NothingIsStoredWhereEveryoneCanWrite)
{
    Folder folder;
    fs::path const shared = folder.path() / "shared";
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // A protected list with one entry: full access for Everyone, passed on to files and folders
    // made inside.
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;OICI;FA;;;WD)", SDDL_REVISION_1, &descriptor, nullptr));
    SECURITY_ATTRIBUTES attributes { sizeof attributes, descriptor, FALSE };
    ASSERT_TRUE(CreateDirectoryW(shared.c_str(), &attributes));
    LocalFree(descriptor);
    std::ofstream(shared / "update-rollout", std::ios::binary) << "3\n";
    for (int i = 0; i < 3; ++i) {
        int const number = installation_number(shared);
        // Only the range is checked: with nothing stored, two calls may give different numbers.
        EXPECT_TRUE(number >= 0 && number < 100);
    }
    EXPECT_EQ(content(shared / "update-rollout"), "3\n") << "neither read as the number nor replaced";
}

TEST(FailureRecordWindows, WrittenWholeReadBackAndRemoved)
{
    Folder folder;
    std::string const path = platform::win::utf8(folder.path().wstring());
    EXPECT_FALSE(read_failure_record(path));
    FailureRecord const record { "0.2.0", 1700000000, "the installer ended with 1\r\nsecond line" };
    ASSERT_TRUE(write_failure_record(path, record));
    auto const read = read_failure_record(path);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->version, "0.2.0");
    EXPECT_EQ(read->time, 1700000000);
    // The line break inside the reason comes back as two spaces, one for "\r" and one for "\n", so
    // a reason cannot add lines to the record.
    EXPECT_EQ(read->reason, "the installer ended with 1  second line");

    FailureRecord const later { "0.2.1", 1700000100, "refused" };
    ASSERT_TRUE(write_failure_record(path, later));
    EXPECT_EQ(content(folder.path() / "update-failed"), encode(later)) << "replaced whole";
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1) << "no temporary file left";

    // Too large to be a record, or a folder in its place: none is read.
    std::ofstream(folder.path() / "update-failed", std::ios::binary | std::ios::trunc) << encode(later) << std::string(5000, 'x');
    // A valid record stands in front of the 5000 extra bytes; it must not be accepted on its own,
    // since the file exceeds the 4096 bytes a record may have.
    EXPECT_FALSE(read_failure_record(path));
    remove_failure_record(path);
    EXPECT_FALSE(fs::exists(folder.path() / "update-failed"));
    fs::create_directory(folder.path() / "update-failed");
    EXPECT_FALSE(read_failure_record(path));
    EXPECT_FALSE(write_failure_record(path, record)) << "a folder in its place is not replaced";
    // The refused write must also leave the folder where it was.
    EXPECT_TRUE(fs::is_directory(folder.path() / "update-failed"));
}

}
}
