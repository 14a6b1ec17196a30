// The record of a failed update: its text form, when it holds a version
// back, when the running version makes it obsolete, and its file.
#include "test_support.h"
#include "update/failure_record.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace valdora::update {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TemporaryFolder;
using testing::write_file;

// Encoding writes version, time and reason in that fixed order. Decoding takes them in any order,
// skips a key it does not know, and accepts CRLF line ends as well as a last line without an end.
// A missing reason becomes an empty one, but without a version or a time there is no record at
// all.
TEST(FailureRecord, TextForm)
{
    FailureRecord const record { "0.1.4", 1700000000, "not enough space for the new version" };
    EXPECT_EQ(encode(record), "version=0.1.4\ntime=1700000000\nreason=not enough space for the new version\n");
    EXPECT_EQ(decode_failure_record(encode(record)), record);
    // A reason never spans lines.
    EXPECT_EQ(encode({ "0.1.4", 1, "two\nlines" }), "version=0.1.4\ntime=1\nreason=two lines\n");

    struct Case {
        char const* text;
        std::optional<FailureRecord> expected;
    };
    // A value runs from the first "=" to the end of its line, so "reason=a=b" gives "a=b". The
    // time has to be a number down to its last character: "5s" is refused just as "soon" and an
    // empty value are.
    Case const cases[] = {
        { "version=0.1.4\ntime=5\n", FailureRecord { "0.1.4", 5, "" } },
        { "reason=r\r\ntime=5\r\nversion=0.2.0\r\nlater=ignored\r\n", FailureRecord { "0.2.0", 5, "r" } },
        { "version=0.1.4\ntime=5\nreason=a=b", FailureRecord { "0.1.4", 5, "a=b" } },
        { "time=5\nreason=no version\n", std::nullopt },
        { "version=0.1.4\nreason=no time\n", std::nullopt },
        { "version=0.1.4\ntime=soon\n", std::nullopt },
        { "version=0.1.4\ntime=5s\n", std::nullopt },
        { "version=0.1.4\ntime=\n", std::nullopt },
        { "", std::nullopt },
    };
    for (auto const& c : cases)
        EXPECT_EQ(decode_failure_record(c.text), c.expected) << c.text;
}

TEST(FailureRecord, HoldsBackTheSameVersionForADay)
{
    std::int64_t const now = 1700000000;
    std::int64_t const day = 24 * 3600;
    struct Case {
        char const* recorded;
        std::int64_t age;
        char const* announced;
        bool held;
    };
    // The hold covers ages from 0 up to, but not including, 86400 seconds: at 86399 the version is
    // held, at 86400 it may be tried again. Versions are not compared as plain text, since
    // "v0.1.4" matches "0.1.4".
    Case const cases[] = {
        { "0.1.4", 0, "0.1.4", true },
        { "0.1.4", day - 1, "0.1.4", true },
        { "0.1.4", day, "0.1.4", false },
        { "v0.1.4", 60, "0.1.4", true },
        { "0.1.4", 60, "0.1.5", false }, // a newer one is tried at once
        { "0.1.4", 60, "0.1.4-rc.1", false },
        { "0.1.4", -60, "0.1.4", false }, // recorded "later": the clock was set back
        { "not a version", 60, "0.1.4", false },
    };
    for (auto const& c : cases)
        EXPECT_EQ(holds_back({ c.recorded, now - c.age, "r" }, c.announced, now), c.held) << c.recorded << " " << c.age << " " << c.announced;
}

TEST(FailureRecord, TheVersionItNamedRunningEndsIt)
{
    struct Case {
        char const* recorded;
        char const* running;
        bool outdated;
    };
    // The record is obsolete once the running version ranks equal to or above the recorded one.
    // 0.1.4-rc.1 ranks below 0.1.4, so running it keeps the record. A recorded version that cannot
    // be parsed counts as outdated.
    Case const cases[] = {
        { "0.1.4", "0.1.3", false },
        { "0.1.4", "0.1.4", true },
        { "0.1.4", "0.2.0", true },
        { "0.1.4", "0.1.4-rc.1", false },
        { "garbage", "0.1.3", true },
    };
    for (auto const& c : cases)
        EXPECT_EQ(outdated_by({ c.recorded, 1, "" }, c.running), c.outdated) << c.recorded << " " << c.running;
}

TEST(FailureRecord, FileIsReplacedWholeAndNeverReadThroughALink)
{
    TemporaryFolder folder;
    std::string const state = folder.path().string();
    EXPECT_EQ(read_failure_record(state), std::nullopt);

    ASSERT_TRUE(write_failure_record(state, { "0.1.4", 10, "first" }).ok());
    ASSERT_TRUE(write_failure_record(state, { "0.1.5", 20, "second" }).ok());
    EXPECT_EQ(read_failure_record(state), (FailureRecord { "0.1.5", 20, "second" }));
    EXPECT_EQ(read_file(folder.path() / "update-failed"), "version=0.1.5\ntime=20\nreason=second\n");
    // Nothing else is left in the folder, and the file is the player's alone.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
    struct stat status {};
    ASSERT_EQ(stat((folder.path() / "update-failed").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    remove_failure_record(state);
    EXPECT_EQ(read_failure_record(state), std::nullopt);

    // A link in its place is not followed.
    write_file(folder.path() / "elsewhere", "version=0.1.4\ntime=10\nreason=r\n");
    // The link's target holds a well-formed record, so an empty result comes from refusing the
    // link and not from a parse that failed. The record has to be removed first, because
    // create_symlink throws when the name is taken.
    fs::create_symlink(folder.path() / "elsewhere", folder.path() / "update-failed");
    EXPECT_EQ(read_failure_record(state), std::nullopt);
}

}
}
