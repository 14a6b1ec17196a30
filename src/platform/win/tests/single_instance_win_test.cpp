// The single-instance guard between real processes: the test starts the
// probe program twice, as a player starts the launcher twice.
#include "platform/win/single_instance_win.h"
#include "platform/win/text_win.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>
#include <vector>

namespace valdora::platform::win::single_instance {
namespace {

using namespace std::chrono_literals;

// Finds the probe beside the test's own executable, so the tests do not depend on the folder they
// are started from.
std::filesystem::path own_folder()
{
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    return std::filesystem::path(std::wstring(path, length)).parent_path();
}

std::wstring quoted(std::wstring const& argument)
{
    // The arguments used here have no quotes or trailing backslashes.
    return L"\"" + argument + L"\"";
}

// Owns the two handles that CreateProcessW fills in. It is passed by reference and not copied,
// since each copy's destructor would close the same handles again.
struct Process {
    PROCESS_INFORMATION info {};
    ~Process()
    {
        // Still null if the process was never started; then there is nothing to end or close.
        if (info.hProcess) {
            // Only a failed test leaves it running.
            if (WaitForSingleObject(info.hProcess, 0) == WAIT_TIMEOUT)
                TerminateProcess(info.hProcess, 9);
            CloseHandle(info.hProcess);
            CloseHandle(info.hThread);
        }
    }
    // The exit code once the process has ended, within a generous deadline.
    std::optional<DWORD> exit_code(DWORD deadline_ms = 60000) const
    {
        // A failed wait gives no value either, just as a passed deadline does, so comparing the
        // result with 0 fails in both cases.
        if (WaitForSingleObject(info.hProcess, deadline_ms) != WAIT_OBJECT_0)
            return std::nullopt;
        DWORD code = 0;
        GetExitCodeProcess(info.hProcess, &code);
        return code;
    }
};

bool start(Process& process, std::wstring const& program, std::vector<std::wstring> const& arguments,
    std::filesystem::path const& folder)
{
    // The program's path is also the first word of the command line, because the child reads its
    // argument 0 from there. The string is a local, writable one, as CreateProcessW may change the
    // buffer it is given.
    std::wstring command_line = quoted(program);
    for (auto const& argument : arguments)
        command_line += L" " + quoted(argument);
    STARTUPINFOW startup {};
    startup.cb = sizeof startup;
    return CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
        folder.wstring().c_str(), &startup, &process.info);
}

TEST(SingleInstanceWindows, NamesCarryTheIdentifier)
{
    auto const n = names("org.example.launcher");
    EXPECT_EQ(n.mutex, L"org.example.launcher-sim");
    EXPECT_EQ(n.window_class, L"org.example.launcher-sic");
    EXPECT_EQ(n.window, L"org.example.launcher-siw");
}

TEST(SingleInstanceWindows, SecondStartHandsOverAndEnds)
{
    auto const program = (own_folder() / VALDORA_SINGLE_INSTANCE_PROBE).wstring();
    // The process id keeps test runs going on at the same time from meeting in one mutex, window
    // or folder.
    std::string const identifier = "org.example.single-instance-test-" + std::to_string(GetCurrentProcessId());
    auto const n = names(identifier);
    auto const base = std::filesystem::temp_directory_path() / ("single-instance-" + std::to_string(GetCurrentProcessId()));
    auto const first_folder = base / "first";
    // The spaces and the ü show that the working directory survives the hand-over as text.
    auto const second_folder = base / u8"second start ü";
    std::filesystem::create_directories(first_folder);
    std::filesystem::create_directories(second_folder);
    auto const record = base / "record";

    Process first;
    ASSERT_TRUE(start(first, program, { wide(identifier), record.wstring() }, first_folder));
    HWND window = nullptr;
    // The window appears some time after the process starts, so it is polled for every 20 ms. It
    // is a message-only window, which is found only under HWND_MESSAGE.
    for (auto deadline = std::chrono::steady_clock::now() + 60s; !window && std::chrono::steady_clock::now() < deadline;) {
        window = FindWindowExW(HWND_MESSAGE, nullptr, n.window_class.c_str(), n.window.c_str());
        if (!window)
            std::this_thread::sleep_for(20ms);
    }
    ASSERT_NE(window, nullptr) << "the first process made no message window";

    // A copy-data message with another tag is no hand-over: refused, and the
    // first process keeps waiting.
    std::string const stray = "stray";
    COPYDATASTRUCT data { hand_over_tag + 1, static_cast<DWORD>(stray.size()), const_cast<char*>(stray.data()) };
    // Starts as 1, so the 0 expected below has to come from the window's answer.
    DWORD_PTR answer = 1;
    ASSERT_TRUE(SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_NORMAL, 60000, &answer));
    EXPECT_EQ(answer, 0u);
    // A wait of zero only asks for the state: a timeout means the process is still running.
    EXPECT_EQ(WaitForSingleObject(first.info.hProcess, 0), static_cast<DWORD>(WAIT_TIMEOUT));

    Process second;
    // The last argument has a character outside the basic plane, a surrogate pair in UTF-16 and
    // four bytes in UTF-8.
    std::vector<std::wstring> const arguments { wide(identifier), record.wstring(), L"--server=http://127.0.0.1:8080", L"two words", L"ü 𝄞" };
    ASSERT_TRUE(start(second, program, arguments, second_folder));
    EXPECT_EQ(second.exit_code(), 0u);
    // The record is read only after the first process has ended, when its file is complete and
    // closed.
    ASSERT_EQ(first.exit_code(), 0u) << "the first process received no hand-over";

    std::ifstream stream(record, std::ios::binary);
    std::string const payload { std::istreambuf_iterator<char>(stream), {} };
    auto const received = platform::single_instance::decode(payload);
    EXPECT_EQ(std::filesystem::path(wide(received.working_directory)), second_folder);
    // One more than was passed, because the program's path comes first: five arguments make six,
    // and argument i arrives at i + 1.
    ASSERT_EQ(received.arguments.size(), arguments.size() + 1);
    EXPECT_EQ(std::filesystem::path(wide(received.arguments[0])), std::filesystem::path(program));
    for (std::size_t index = 0; index < arguments.size(); ++index)
        EXPECT_EQ(wide(received.arguments[index + 1]), arguments[index]) << index;
    // Windows does not delete a file that this stream still holds open, so it is closed before the
    // folder is removed.
    stream.close();
    std::filesystem::remove_all(base);
}

// The mutex is held but no window answers (the first process is still
// starting, or hangs): a later start gives up after its tries and still ends
// with 0, without a window of its own.
TEST(SingleInstanceWindows, LaterStartWithoutAnAnswerStillEndsWithZero)
{
    auto const program = (own_folder() / VALDORA_SINGLE_INSTANCE_PROBE).wstring();
    std::string const identifier = "org.example.single-instance-silent-" + std::to_string(GetCurrentProcessId());
    // Takes the name the probe will try to claim. The handle stays open until the probe has ended,
    // since the mutex goes with its last handle.
    HANDLE mutex = CreateMutexW(nullptr, TRUE, names(identifier).mutex.c_str());
    ASSERT_NE(mutex, nullptr);
    auto const record = std::filesystem::temp_directory_path() / ("single-instance-silent-" + std::to_string(GetCurrentProcessId()));

    Process later;
    ASSERT_TRUE(start(later, program, { wide(identifier), record.wstring() }, std::filesystem::temp_directory_path()));
    // A probe that became the first would wait 120 seconds for a hand-over. That is past the
    // 60-second deadline here, so there would be no exit code and the check would fail.
    EXPECT_EQ(later.exit_code(), 0u);
    EXPECT_FALSE(std::filesystem::exists(record)) << "the later start took the first's place";
    ReleaseMutex(mutex);
    CloseHandle(mutex);
}

}
}
