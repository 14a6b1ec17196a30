/*
 * Starts another executable in a session of its own, with or without a pipe on which it can report
 * back. Both public functions end in spawn_detached, which builds the argument list and the
 * child's descriptors, signals and session. The plain start passes this process's environment and
 * -1 for the pipe; the reporting start first merges the environment and makes the pipe, then hands
 * its read end to the caller.
 */
#include "platform/launch.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

extern char** environ;

namespace valdora::platform {

namespace {

Result<pid_t> spawn_detached(std::string const& path, std::span<std::string const> arguments, char* const* environment, int report_fd)
{
    // These pointers borrow from `path` and `arguments`, which must stay unchanged until
    // posix_spawn returns.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (auto const& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // File actions run in the order added: the pipe must be copied to 3 before everything from 4
    // up, `report_fd` included, is closed.
    if (report_fd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, report_fd, 3);
        posix_spawn_file_actions_addclosefrom_np(&actions, 4);
    } else {
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    }

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A blocked or ignored signal would stay so across exec, so the mask is emptied and each
    // signal is reset to its default.
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    sigfillset(&signals);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t child = 0;
    // posix_spawn returns the error number itself, so errno is not read here.
    int const error = posix_spawn(&child, path.c_str(), &actions, &attributes, argv.data(), environment);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        return Error { "the program could not be started: " + std::string(std::strerror(error)) };
    return child;
}

}

Result<void> start_detached(std::string const& path, std::span<std::string const> arguments)
{
    auto started = spawn_detached(path, arguments, environ, -1);
    if (!started)
        return Error { started.error() };
    return {};
}

Result<ReportingChild> start_detached_reporting(std::string const& path, std::span<std::string const> arguments,
    std::vector<std::string> const& environment)
{
    std::vector<std::string> entries = environment;
    for (char** entry = environ; *entry; ++entry) {
        // The name must match up to its '=': a given "PATH=/x" drops our own "PATH=/bin" but keeps
        // "PA=1", since the character after "PA" is 'T'.
        std::string_view const own = *entry;
        std::string_view const name = own.substr(0, own.find('='));
        bool const replaced = std::any_of(environment.begin(), environment.end(),
            [&](std::string const& given) { return given.starts_with(name) && given.size() > name.size() && given[name.size()] == '='; });
        if (!replaced)
            entries.emplace_back(own);
    }
    // Taken only once `entries` is complete, as growing it could move the strings.
    std::vector<char*> envp;
    for (auto& entry : entries)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0)
        return Error { "the program's report pipe could not be made: " + std::string(std::strerror(errno)) };
    // dup2 in the child gives descriptor 3 without close-on-exec; the write
    // end must not already be 3, where dup2 would leave the flag set.
    int const write_end = fcntl(pipe_fds[1], F_DUPFD_CLOEXEC, 4);
    close(pipe_fds[1]);
    if (write_end < 0) {
        close(pipe_fds[0]);
        return Error { "the program's report pipe could not be made: " + std::string(std::strerror(errno)) };
    }
    auto started = spawn_detached(path, arguments, envp.data(), write_end);
    // While this process held a write end, the reader would never see end of file after the child
    // exits.
    close(write_end);
    if (!started) {
        close(pipe_fds[0]);
        return Error { started.error() };
    }
    return ReportingChild { *started, pipe_fds[0] };
}

}
