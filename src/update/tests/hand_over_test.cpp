// The hand-over to the per-user installer: its word decides. Fake
// installers (small scripts) answer "ready", "failed <reason>", nothing, or
// never; the launcher goes on after anything but "ready", with the download
// folder gone. Leftover download folders of earlier runs are removed.
#include "test_support.h"
#include "update/hand_over.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace valdora::update {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::read_file;
using testing::TemporaryFolder;
using testing::write_file;

// The install mode "passive" is what puts "/P" first among the arguments that the fake installers
// record.
UpdaterConfiguration const configuration { .install_mode = "passive", .current_version = "0.1.3", .packaging_type = "run", .product_name = "Valdora" };

// Polls every 20 ms. The condition is tried before the clock is looked at, so it runs at least
// once even with a limit of zero, and the wait may overrun the limit by one pause. The steady
// clock keeps a change of the system time from stretching or cutting the wait.
template<typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = 10s)
{
    auto const deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// Whether a process still runs (a zombie counts as ended).
bool running(pid_t pid)
{
    // For a process that is gone the file does not open, the line stays empty and the search below
    // finds nothing, which counts as not running.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The state letter follows the name in parentheses: in "812 (sh) S 1" the ") " is found at
    // index 7 and the letter stands at index 9.
    auto const state = line.find(") ");
    return state != std::string::npos && line[state + 2] != 'Z';
}

TEST(InstallerWord, OneLineDecides)
{
    struct Case {
        char const* line;
        bool ready;
        char const* reason;
    };
    // The first word has to match as a whole, so "readyish" is not "ready". Blanks around a reason
    // are trimmed, and an escape character becomes a space: the one in front of "[31m" is then
    // trimmed away, while the one before "[0m" stays as the space after "red".
    Case const cases[] = {
        { "ready", true, "" },
        { "ready\n", true, "" },
        { "ready\r\n", true, "" },
        { "failed not enough space for the new version", false, "not enough space for the new version" },
        { "failed   spaced  \n", false, "spaced" },
        { "failed", false, "the installer gave no reason" },
        { "failed \x1b[31mred\x1b[0m", false, "[31mred [0m" },
        { "readyish", false, "the installer gave an answer that is not understood" },
        { "", false, "the installer gave an answer that is not understood" },
    };
    for (auto const& c : cases) {
        auto word = parse_installer_word(c.line);
        EXPECT_EQ(word.ready, c.ready) << c.line;
        EXPECT_EQ(word.reason, c.reason) << c.line;
    }
    // A long reason is cut, not in the middle of a character.
    auto long_word = parse_installer_word("failed " + std::string(119, 'a') + "\u00e9\u00e9");
    // In UTF-8 the reason is 123 bytes long: 119 letters and two characters of two bytes each. The
    // first "é" takes bytes 120 and 121, so a cut after byte 120 would split it. It is dropped
    // whole, and the dots follow byte 119.
    EXPECT_EQ(long_word.reason, std::string(119, 'a') + "...");
}

TEST(InstallerWord, WaitingEndsWithTheWordTheEndOrTheLimit)
{
    struct Case {
        char const* name;
        char const* script; // run by /bin/sh, the report pipe as descriptor 3
        bool ready;
        char const* reason_start;
    };
    // "exec" lets sleep take the shell's place, so the process that was started is itself the one
    // that stays alive and holds the pipe. In the case with "sleep 30 &" the background child
    // inherits the pipe, so the pipe does not close when the shell exits; the wait has to notice
    // the end of the process itself to give its answer within the limit.
    Case const cases[] = {
        { "ready", "echo ready >&3; exec sleep 30", true, "" },
        { "failed", "echo 'failed the data folder is not yours' >&3", false, "the data folder is not yours" },
        { "a word without a line end, then the end", "printf 'failed short' >&3", false, "short" },
        { "slow, then ready", "sleep 1; echo ready >&3; exec sleep 30", true, "" },
        { "ends without a word", "exit 3", false, "the installer ended without a word" },
        // A child of its own keeps the pipe open: the end is seen all the same.
        { "ends, its child holds the pipe", "sleep 30 & exit 4", false, "the installer ended without a word" },
        { "never answers", "exec sleep 30", false, "the installer did not answer within 3 seconds" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> const arguments { "-c", c.script };
        auto child = platform::start_detached_reporting("/bin/sh", arguments, {});
        ASSERT_TRUE(child.ok()) << child.error();
        pid_t const pid = child->pid;
        auto word = await_installer_word(*child, 3s);
        EXPECT_EQ(word.ready, c.ready);
        EXPECT_TRUE(word.reason.starts_with(c.reason_start)) << word.reason;
        if (c.ready) {
            // The scripts that said "ready" go on sleeping for 30 seconds, so the test ends and
            // reaps them. A negative pid signals a whole process group, which works only if the
            // child was started as the leader of its own group.
            kill(-pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        } else {
            // Told to end when it never answered, and reaped.
            EXPECT_TRUE(eventually([&] { return !running(pid); })) << "still runs";
            // The shell has ended by now, but a background sleep it started may still be alive in
            // its group; this ends that one too.
            kill(-pid, SIGKILL);
        }
    }
}

TEST(HandOver, OnlyTheInstallersReadyEndsTheLauncher)
{
    struct Case {
        char const* name;
        char const* word; // shell commands after the record is written
        bool ready;
        char const* error;
    };
    Case const cases[] = {
        { "ready", "echo ready >&\"$VALDORA_INSTALLER_REPORT_FD\"", true, "" },
        { "failed", "echo 'failed not enough space for the new version' >&\"$VALDORA_INSTALLER_REPORT_FD\"", false, "not enough space for the new version" },
        { "no word", "exit 1", false, "the installer ended without a word" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder home;
        fs::path const downloads = home.path() / "updates";
        fs::create_directory(downloads, home.path());
        fs::permissions(downloads, fs::perms::owner_all);
        fs::path const record = home.path() / "record";
        // The fake installer records its report descriptor, its TMPDIR, that folder's mode and
        // then one argument per line. It writes to a ".part" file and renames it, so once the
        // record exists it is complete and the test cannot read half of it. The word is sent only
        // after that, so the record is there even when the hand-over fails.
        std::string const installer = "#!/bin/sh\n{ echo \"$VALDORA_INSTALLER_REPORT_FD\"; echo \"$TMPDIR\"; stat -c %a \"$TMPDIR\"; printf '%s\\n' \"$@\"; } > '"
            + record.string() + ".part'\nmv '" + record.string() + ".part' '" + record.string() + "'\n" + c.word + "\n";
        std::string const own[] = { "--server=http://127.0.0.1:1", "two words" };

        auto handed = hand_over_to_installer(installer, "0.2.0", configuration, own, { .downloads = downloads.string(), .word_limit = 20s });
        ASSERT_TRUE(eventually([&] { return fs::exists(record); })) << "the installer did not run";
        std::string const recorded = read_file(record);
        auto const lines = [&] {
            std::vector<std::string> split;
            std::istringstream stream(recorded);
            for (std::string line; std::getline(stream, line);)
                split.push_back(line);
            return split;
        }();
        // Three lines come from the script itself and six are arguments: four switches and the two
        // of the launcher's own. "two words" stays on one line, which shows that it was passed as
        // a single argument. The check also guards the indexes used below.
        ASSERT_EQ(lines.size(), 9u) << recorded;
        // The report descriptor, a private temporary folder inside the
        // download folder, and the arguments as before.
        EXPECT_EQ(lines[0], "3");
        // TMPDIR lies two levels below the downloads folder: the hand-over's own download folder,
        // then the temporary folder inside it.
        EXPECT_EQ(fs::path(lines[1]).parent_path().parent_path(), downloads);
        EXPECT_EQ(lines[2], "700");
        EXPECT_EQ(std::vector(lines.begin() + 3, lines.end()), (std::vector<std::string> { "/P", "/UPDATE", "/R", "/ARGS", own[0], own[1] }));

        EXPECT_EQ(handed.ok(), c.ready) << (handed.ok() ? "" : handed.error());
        if (c.ready) {
            EXPECT_EQ(*handed, HandedTo::Installer);
            // It runs from there until it has switched.
            EXPECT_TRUE(fs::exists(fs::path(lines[1]).parent_path()));
        } else {
            EXPECT_EQ(handed.error(), c.error);
            EXPECT_TRUE(fs::is_empty(downloads)) << "the download folder was left";
        }
    }
}

TEST(HandOver, LeftoverDownloadsOfEarlierRunsGo)
{
    TemporaryFolder downloads;
    fs::path const base = downloads.path();
    // Makes a folder holding an empty "tmp" folder and one file, and returns the path of the file.
    auto folder_with = [&](char const* name, char const* file) {
        fs::create_directories(base / name / "tmp");
        write_file(base / name / file, "bytes");
        return base / name / file;
    };
    folder_with("valdora-update-Ab3dE6", "Valdora-0.2.0-installer");
    fs::path const fresh_package = folder_with("valdora-update-pkg001", "Valdora-0.2.0-installer.deb");
    fs::path const old_package = folder_with("valdora-update-pkg002", "Valdora-0.2.0-installer.deb");
    // Only the file's time is set back; the folder around it stays new. It is removed all the
    // same, so the package's own age decides. The plain installer above is as fresh as the first
    // package and still goes, so the 24 hours spare packages only.
    fs::last_write_time(old_package, fs::file_time_type::clock::now() - 48h);
    // This name has seven characters after the prefix where the others have six, so it does not
    // count as a download folder.
    folder_with("valdora-update-longer1", "kept");
    folder_with("screenshots", "kept");
    fs::path const elsewhere = folder_with("elsewhere", "kept");
    // The link's name fits the pattern of a download folder, yet both the link and the folder it
    // points to must survive.
    fs::create_directory_symlink(base / "elsewhere", base / "valdora-update-link01");
    write_file(base / "valdora-update-file01", "a file, not a folder of ours");

    remove_leftover_downloads(base.string(), 24h);
    std::vector<std::string> left;
    for (auto const& entry : fs::directory_iterator(base))
        left.push_back(entry.path().filename().string());
    // A directory iterator gives its entries in no fixed order, so they are sorted before being
    // compared with the list.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string> { "elsewhere", "screenshots", "valdora-update-file01", "valdora-update-link01", "valdora-update-longer1", "valdora-update-pkg001" }));
    EXPECT_TRUE(fs::exists(fresh_package));
    EXPECT_TRUE(fs::exists(elsewhere));
}

}
}
