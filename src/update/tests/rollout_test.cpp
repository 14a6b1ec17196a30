// Phased releases: the manifest's figure, and the number each installation
// keeps in its data folder.
#include "update/rollout.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <set>
#include <sys/stat.h>

namespace valdora::update {
namespace {

using nlohmann::json;
using testing::read_file;
using testing::TemporaryFolder;
using testing::write_file;
namespace fs = std::filesystem;

TEST(Rollout, TheFigureIsAWholeNumberFrom0To100)
{
    struct Case {
        // A discarded value is nlohmann's marker for "no value" and differs from JSON null, so the
        // first two cases are a missing member and a member that is present but null. Both mean
        // that the release has no figure.
        json member; // discarded: no member
        std::optional<int> figure;
        bool valid;
    };
    Case const cases[] = {
        { json::value_t::discarded, std::nullopt, true },
        { nullptr, std::nullopt, true },
        { 0, 0, true },
        { 25, 25, true },
        { 100, 100, true },
        { -1, std::nullopt, false },
        { 101, std::nullopt, false },
        { 25.5, std::nullopt, false },
        { "25", std::nullopt, false },
        { true, std::nullopt, false },
    };
    for (auto const& c : cases) {
        json manifest = { { "version", "0.2.0" } };
        // A discarded value is kept out of the manifest, which leaves the member absent
        // altogether.
        if (!c.member.is_discarded())
            manifest["rollout"] = c.member;
        auto figure = read_rollout(manifest);
        // An ASSERT, since the lines below take the figure or the error out of the result and need
        // to know which of the two it holds.
        ASSERT_EQ(figure.ok(), c.valid) << manifest.dump();
        if (c.valid)
            EXPECT_EQ(*figure, c.figure) << manifest.dump();
        else
            EXPECT_TRUE(figure.error().starts_with("invalid value for `rollout`: ")) << figure.error();
    }
}

TEST(Rollout, AnInstallationTakesAPhasedReleaseWhenItsNumberIsBelowTheFigure)
{
    struct Case {
        std::optional<int> figure;
        int number;
        bool takes;
    };
    // The comparison is strict: at figure 25 the number 24 takes the release and 25 does not. As
    // numbers run from 0 to 99, figure 0 reaches nobody and figure 100 everybody, the same as no
    // figure at all.
    Case const cases[] = {
        { std::nullopt, 99, true }, { 100, 99, true }, { 25, 24, true }, { 25, 25, false }, { 0, 0, false }, { 1, 0, true },
    };
    // The -1 only stands for "no figure" in the failure message; it is not passed to
    // `takes_release`.
    for (auto const& c : cases)
        EXPECT_EQ(takes_release(c.figure, c.number), c.takes) << c.figure.value_or(-1) << " " << c.number;
}

TEST(Rollout, TheNumberIsDrawnOnceAndKeptPrivately)
{
    TemporaryFolder home;
    // Neither `share` nor `launcher` exists yet, so the first call has to create both levels
    // before it can store the number.
    fs::path const folder = home.path() / "share" / "launcher";
    int const first = installation_number(folder);
    EXPECT_GE(first, 0);
    EXPECT_LT(first, 100);
    EXPECT_EQ(read_file(folder / "update-rollout"), std::to_string(first) + "\n");
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    // The mask drops the file-type bits that `st_mode` also carries and leaves the permissions:
    // the owner alone may enter the folder, and below, read and write the file.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((folder / "update-rollout").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // Were the number drawn anew on each call, twenty matches in a row would be next to
    // impossible, so equality shows that it is read back from the file.
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(installation_number(folder), first);
    // Only the number's file: no half-written copy left.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);

    // Different installations draw different numbers (fifty draws of one
    // number in a hundred are not chance).
    std::set<int> drawn;
    for (int i = 0; i < 50; ++i)
        drawn.insert(installation_number(home.path() / std::to_string(i)));
    EXPECT_GT(drawn.size(), 1u);
}

TEST(Rollout, AStoredNumberIsKeptAnythingElseIsReplaced)
{
    struct Case {
        char const* stored;
        std::optional<int> kept;
    };
    // A stored number counts only in the exact form it is written in: 0 to 99, no leading zero, no
    // sign or space, and one newline at the end. So `37` without its newline is replaced, although
    // the number itself would be in range.
    Case const cases[] = {
        { "0\n", 0 }, { "37\n", 37 }, { "99\n", 99 },
        { "100\n", std::nullopt }, { "07\n", std::nullopt }, { "37", std::nullopt }, { "", std::nullopt }, { "-1\n", std::nullopt }, { "3 \n", std::nullopt },
    };
    for (auto const& c : cases) {
        // The mode is set outright so that the stored text alone decides the outcome: in a folder
        // others may write, even a well-formed number is not read.
        TemporaryFolder folder;
        ::chmod(folder.path().c_str(), 0700);
        write_file(folder.path() / "update-rollout", c.stored);
        int const number = installation_number(folder.path());
        if (c.kept) {
            EXPECT_EQ(number, *c.kept) << c.stored;
        } else {
            // The new draw may by chance equal the number in the rejected text, so the test does
            // not ask for a different one. It asks that the file now holds what the call returned,
            // in the stored form.
            EXPECT_EQ(read_file(folder.path() / "update-rollout"), std::to_string(number) + "\n") << c.stored;
        }
    }
}

TEST(Rollout, NothingIsTrustedOrWrittenWhereOthersCouldWrite)
{
    // A folder others may write: its stored number is not read and nothing is
    // written to it.
    TemporaryFolder shared;
    ::chmod(shared.path().c_str(), 0777);
    // A well-formed number, so the folder's mode is the one reason to pass it over. If it were
    // read, all twenty calls would return 5 and the set would hold a single entry.
    write_file(shared.path() / "update-rollout", "5\n");
    std::set<int> drawn;
    for (int i = 0; i < 20; ++i)
        drawn.insert(installation_number(shared.path()));
    EXPECT_GT(drawn.size(), 1u) << "the planted number was used";
    // The planted file is the one entry there; a temporary copy left by a call would make it two.
    EXPECT_EQ(std::distance(fs::directory_iterator(shared.path()), fs::directory_iterator()), 1);

    // A link in the number's place is not followed: the file it names keeps
    // its content and the link is replaced by the number.
    TemporaryFolder own;
    ::chmod(own.path().c_str(), 0700);
    // The target too holds a well-formed number, in a private folder, so the link itself is what
    // the call has to reject.
    write_file(own.path() / "elsewhere", "5\n");
    fs::create_symlink(own.path() / "elsewhere", own.path() / "update-rollout");
    int const number = installation_number(own.path());
    // `is_symlink` looks at the entry itself, whereas reading the file follows links. Both checks
    // are needed to show that a plain file has taken the link's place.
    EXPECT_FALSE(fs::is_symlink(own.path() / "update-rollout"));
    EXPECT_EQ(read_file(own.path() / "update-rollout"), std::to_string(number) + "\n");
    EXPECT_EQ(read_file(own.path() / "elsewhere"), "5\n");
}

}
}
