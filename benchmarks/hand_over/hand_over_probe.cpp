// Plays the running launcher for the hand-over benchmark (Windows):
//   hand_over_probe <runs> <program>...
// Holds the single-instance guard under the program's identifier, then
// starts each program in turn, <runs> rounds, one start after the other (so
// that a change in the machine's load falls on all alike). For each start
// it prints the program's number, in milliseconds on the performance counter, the time
// from just before CreateProcessW to the copy-data hand-over arriving here,
// and to the started process's end, then its exit status. Started while a
// probe runs, it hands over as the launcher does and ends: the floor.
#include "config/config.h"
#include "platform/win/launch_win.h"
#include "platform/win/single_instance_win.h"

#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

namespace single_instance = valdora::platform::win::single_instance;

namespace {

LARGE_INTEGER now()
{
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return counter;
}

std::vector<std::wstring> command_line_arguments()
{
    int count = 0;
    LPWSTR* given = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::wstring> arguments(given, given + (given ? count : 0));
    LocalFree(given);
    return arguments;
}

double milliseconds(LARGE_INTEGER from, LARGE_INTEGER to)
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return 1000.0 * static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

}

int main()
{
    std::vector<std::wstring> const given = command_line_arguments();
    bool arrived = false;
    LARGE_INTEGER arrival {};
    auto claimed = single_instance::claim(single_instance::names(valdora::config::application_identifier), [&](single_instance::HandOver const&) {
        arrival = now();
        arrived = true;
    });
    if (!claimed) {
        std::fprintf(stderr, "%s\n", claimed.error().c_str());
        return 1;
    }
    // Started by a running probe: hands over and ends as the launcher does,
    // the floor for a program that only does that.
    if (std::holds_alternative<single_instance::Secondary>(*claimed)) {
        auto const names = single_instance::names(valdora::config::application_identifier);
        return single_instance::hand_over(names, valdora::platform::single_instance::encode(single_instance::this_start())) ? 0 : 1;
    }

    if (given.size() < 3) {
        std::fputs("usage: hand_over_probe <runs> <program>...\n", stderr);
        return 2;
    }
    int const runs = _wtoi(given[1].c_str());
    std::vector<std::wstring> const programs(given.begin() + 2, given.end());

    std::printf("run program hand_over_ms exit_ms status\n");
    for (int round = 1; round <= runs * static_cast<int>(programs.size()); ++round) {
        int const run = (round - 1) / static_cast<int>(programs.size()) + 1;
        std::size_t const which = static_cast<std::size_t>(round - 1) % programs.size();
        std::wstring const& program = programs[which];
        std::wstring line = valdora::platform::win::command_line(program, {});
        STARTUPINFOW startup {};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION process {};
        arrived = false;
        LARGE_INTEGER const start = now();
        if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
            std::fprintf(stderr, "cannot start the program (error %lu)\n", GetLastError());
            return 1;
        }
        // The hand-over comes as a message to this thread's window; the
        // process's end is waited for beside it. A minute without either ends
        // the benchmark.
        bool ended = false;
        LARGE_INTEGER end {};
        while (!arrived || !ended) {
            DWORD const woken = MsgWaitForMultipleObjects(ended ? 0 : 1, &process.hProcess, FALSE, 60000, QS_ALLINPUT);
            if (woken == WAIT_TIMEOUT) {
                std::fprintf(stderr, "run %d: no %s within a minute\n", run, arrived ? "end" : "hand-over");
                TerminateProcess(process.hProcess, 1);
                return 1;
            }
            if (!ended && woken == WAIT_OBJECT_0) {
                end = now();
                ended = true;
                continue;
            }
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageW(&message);
        }
        DWORD status = 0;
        GetExitCodeProcess(process.hProcess, &status);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        std::printf("%d %zu %.2f %.2f %lu\n", run, which + 1, milliseconds(start, arrival), milliseconds(start, end), status);
        std::fflush(stdout);
    }
    return 0;
}
