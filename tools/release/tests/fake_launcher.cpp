// A stand-in for the launcher in the installer's tests: it takes the
// single-instance lock with the program's own code, appends one line to the
// file named by VALDORA_FAKE_RECORD, and holds the lock for
// VALDORA_FAKE_HOLD_MS milliseconds (0 when unset), or until SIGTERM.
//
// The line: "primary" (it holds the lock) or "secondary" (another instance
// does), the program's real path, then its arguments, separated by tabs.
// Before it lets go of the lock it appends "ending<tab>" and what the
// installation's `current` link names (VALDORA_FAKE_CURRENT_LINK, if set).
#include "config/config.h"
#include "platform/single_instance.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <variant>

namespace {

volatile sig_atomic_t stop = 0;

void append(std::string const& line)
{
    char const* record = std::getenv("VALDORA_FAKE_RECORD");
    if (!record)
        return;
    int fd = open(record, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    std::string const text = line + "\n";
    (void)!write(fd, text.data(), text.size());
    close(fd);
}

}

int main(int argc, char** argv)
{
    using namespace valdora::platform::single_instance;
    std::string state = "unguarded";
    std::optional<Primary> held;
    if (auto folder = instance_folder(valdora::config::application_identifier)) {
        if (auto claimed = claim(*folder, names(valdora::config::application_identifier))) {
            if (auto* primary = std::get_if<Primary>(&*claimed)) {
                state = "primary";
                held.emplace(std::move(*primary));
            } else {
                state = "secondary";
            }
        }
    }
    std::error_code error;
    std::string line = state + "\t" + std::filesystem::read_symlink("/proc/self/exe", error).string();
    for (int i = 1; i < argc; ++i)
        line += "\t" + std::string(argv[i]);
    append(line);

    signal(SIGTERM, [](int) { stop = 1; });
    char const* hold = std::getenv("VALDORA_FAKE_HOLD_MS");
    auto const until = std::chrono::steady_clock::now() + std::chrono::milliseconds(hold ? std::atol(hold) : 0);
    while (!stop && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (char const* current = std::getenv("VALDORA_FAKE_CURRENT_LINK"))
        append("ending\t" + std::filesystem::read_symlink(current, error).string());
    return 0;
}
