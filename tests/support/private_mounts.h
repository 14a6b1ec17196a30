// Faults of the file system for tests: a child process with mounts of its own
// (a small tmpfs that fills up, a folder made read-only) or with a limit on
// the size of the files it writes.
//
// Root ignores permission bits, so a folder is made truly read-only by a
// read-only bind mount. The child gets a private mount namespace (inside a
// user namespace of its own when it is not root); nothing it mounts is seen
// outside it, and it all goes away when it ends.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <string>

namespace valdora::test_support {

// Runs `body` in a child process in a private mount namespace and returns
// what it returned, or nothing when no namespace could be made (the caller
// skips the test and says why). `body` may call the mount helpers below.
inline std::optional<std::string> in_private_mounts(std::function<std::string()> const& body)
{
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0)
        return std::nullopt;
    uid_t const uid = getuid();
    gid_t const gid = getgid();
    pid_t child = fork();
    if (child == 0) {
        close(pipe_fds[0]);
        auto write_file = [](char const* path, std::string const& text) {
            int fd = open(path, O_WRONLY | O_CLOEXEC);
            bool ok = fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
            if (fd >= 0)
                close(fd);
            return ok;
        };
        bool isolated = false;
        if (uid == 0) {
            isolated = unshare(CLONE_NEWNS) == 0;
        } else {
            isolated = unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0
                && write_file("/proc/self/setgroups", "deny")
                && write_file("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1")
                && write_file("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
        }
        // Nothing mounted here may reach the mounts of the machine.
        isolated = isolated && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        if (!isolated)
            _exit(77);
        std::string result = body();
        (void)!write(pipe_fds[1], result.data(), result.size());
        _exit(0);
    }
    close(pipe_fds[1]);
    if (child < 0) {
        close(pipe_fds[0]);
        return std::nullopt;
    }
    std::string result;
    char chunk[4096];
    for (ssize_t count; (count = read(pipe_fds[0], chunk, sizeof chunk)) != 0;) {
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            break;
        result.append(chunk, static_cast<std::size_t>(count));
    }
    close(pipe_fds[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) { }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77)
        return std::nullopt;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "the child ended abnormally (status " + std::to_string(status) + ")";
    return result;
}

// In the child: a tmpfs of `bytes` over `folder`. Empty, or what failed.
inline std::string mount_small_tmpfs(std::string const& folder, std::size_t bytes)
{
    if (mount("valdora-test", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, ("size=" + std::to_string(bytes) + ",mode=0700").c_str()) != 0)
        return "cannot mount a tmpfs on " + folder + ": " + std::strerror(errno);
    return {};
}

// In the child: `folder` made read-only in place. Empty, or what failed.
inline std::string make_read_only(std::string const& folder)
{
    if (mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0
        || mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
        return "cannot make " + folder + " read-only: " + std::strerror(errno);
    return {};
}

// In the child: files may grow to `bytes` and no further. The launcher
// ignores SIGXFSZ so that a write past the limit fails with EFBIG; so does
// this child.
inline void limit_file_size(std::size_t bytes)
{
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit { bytes, bytes };
    setrlimit(RLIMIT_FSIZE, &limit);
}

}
