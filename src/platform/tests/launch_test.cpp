// Starting a detached program: arguments reach it as given, never through a
// shell, in a session of its own.
#include "platform/launch.h"
#include "support/files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace valdora::platform {
namespace {

namespace fs = std::filesystem;

using valdora::test_support::read_file;

TEST(Launch, StartsDetachedWithEveryArgumentAsGiven)
{
    std::string pattern = (fs::temp_directory_path() / "valdora-launch-XXXXXX").string();
    // mkdtemp fills in the X's in place, so the pattern has to be a writable string.
    fs::path const folder = mkdtemp(pattern.data());
    fs::path const script = folder / "record";
    fs::path const record = folder / "arguments";
    {
        // The record is written as ".part" and then renamed, so once it exists it is complete.
        // Field 6 of /proc/PID/stat is the session id, equal to the process id only in a session's
        // leader. The inner scope closes the script before it is run.
        std::ofstream file(script);
        // Arguments one a line, then whether it leads a session of its own.
        file << "#!/bin/sh\n{ printf '%s\\n' \"$@\"; [ \"$(cut -d' ' -f6 /proc/$$/stat)\" = \"$$\" ] && echo own-session; } > '"
             << record.string() << ".part'\nmv '" << record.string() << ".part' '" << record.string() << "'\n";
    }
    chmod(script.c_str(), 0700);

    // A shell on the way would split "two words", run the touch and leave "shell-ran" behind, or
    // lose the empty last argument, which must show up as an empty line.
    std::vector<std::string> const arguments { "/P", "two words", "$(touch " + (folder / "shell-ran").string() + ")", "--server=http://127.0.0.1:8080", "" };
    auto started = start_detached(script.string(), arguments);
    ASSERT_TRUE(started.ok()) << started.error();
    // Waits at most 200 times 20 ms, about 4 seconds.
    for (int i = 0; i < 200 && !fs::exists(record); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::string expected;
    for (auto const& argument : arguments)
        expected += argument + "\n";
    EXPECT_EQ(read_file(record), expected + "own-session\n");
    EXPECT_FALSE(fs::exists(folder / "shell-ran"));

    // A failed start must come back to the caller as an error, although the program is detached.
    auto missing = start_detached((folder / "absent").string(), {});
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "the program could not be started: No such file or directory");
    fs::remove_all(folder);
}

}
}
