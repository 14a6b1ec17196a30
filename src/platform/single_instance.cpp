/*
 * Settles through a lock file which process is first, and carries a later one's payload to it over
 * a Unix-domain socket. claim() takes the lock before it touches the socket path, so holding the
 * lock is what entitles a process to replace the socket. hand_over() shuts its sending side to
 * mark the end of the payload, which PayloadReader sees as Complete; the closing of the connection
 * is the answer hand_over() then waits for.
 */
#include "platform/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace valdora::platform::single_instance {

namespace {

// Reads errno, so call it before close() or anything else that may change it.
Error system_error(std::string const& what)
{
    return Error { what + ": " + std::strerror(errno) };
}

// A real folder (not a link) of this user. Others may not write in it (they
// could put their own lock or socket in place of ours); with `private_only`
// they may not even enter it.
bool own_folder(std::string const& path, bool private_only)
{
    struct stat info;
    if (lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid())
        return false;
    // Mode 0755 passes the 022 mask (no write bit for others) but fails 077, which leaves 055.
    return (info.st_mode & (private_only ? 077 : 022)) == 0;
}

Result<sockaddr_un> socket_address(std::string const& path)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // A path that just fills sun_path is refused too, because the zeroed structure must keep one
    // byte as the terminator.
    if (path.size() >= sizeof address.sun_path)
        return Error { "socket path too long: " + path };
    std::memcpy(address.sun_path, path.data(), path.size());
    return address;
}

using Clock = std::chrono::steady_clock;

int milliseconds_until(Clock::time_point deadline)
{
    // Never negative, since poll() takes a negative timeout as "wait for ever"; less than a
    // millisecond left is cut to 0, which polls without waiting.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

}

Names names(std::string_view application_identifier)
{
    std::string base(application_identifier);
    return { base + "-sim", base + "-siw" };
}

std::string activation_token_of_this_start()
{
    // A variable that is set but empty counts as unset, so the next one is tried.
    for (char const* name : { "XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID" }) {
        if (char const* token = std::getenv(name); token && *token)
            return token;
    }
    return {};
}

Result<std::string> instance_folder(std::string_view application_identifier)
{
    if (char const* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/' && own_folder(runtime, false))
        return std::string(runtime);
    char const* temporary = std::getenv("TMPDIR");
    std::string base = temporary && temporary[0] == '/' ? temporary : "/tmp";
    std::string folder = base + "/" + std::string(application_identifier) + "-" + std::to_string(getuid());
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return system_error("cannot create " + folder);
    // Someone else may have made it first: only a folder that is ours alone will do.
    if (!own_folder(folder, true))
        return Error { folder + " is not a private folder of this user" };
    return folder;
}

Primary::Primary(int lock_fd, int listen_fd, std::string socket_path)
    : m_lock_fd(lock_fd)
    , m_listen_fd(listen_fd)
    , m_socket_path(std::move(socket_path))
{
}

// The source is left with -1 in both descriptors, so its destructor closes nothing the new object
// now owns.
Primary::Primary(Primary&& other) noexcept
    : m_lock_fd(std::exchange(other.m_lock_fd, -1))
    , m_listen_fd(std::exchange(other.m_listen_fd, -1))
    , m_socket_path(std::move(other.m_socket_path))
{
}

Primary::~Primary()
{
    if (m_listen_fd >= 0)
        close(m_listen_fd);
    if (m_lock_fd >= 0)
        close(m_lock_fd);
}

void Primary::release()
{
    if (m_listen_fd >= 0) {
        // The socket file goes while the lock is still held; after unlocking, the path could
        // already belong to a successor. The destructor leaves the file in place for the next
        // claim() to replace. A second release() finds -1 and does nothing.
        unlink(m_socket_path.c_str());
        close(std::exchange(m_listen_fd, -1));
    }
    if (m_lock_fd >= 0)
        close(std::exchange(m_lock_fd, -1));
}

Result<std::variant<Primary, Secondary>> claim(std::string const& folder, Names const& names)
{
    std::string lock_path = folder + "/" + names.lock;
    // O_CLOEXEC matters for the lock: a flock lasts while any copy of the descriptor is open, so a
    // program started from here that inherited it could keep the lock after this process ends.
    int lock_fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock_fd < 0)
        return system_error("cannot open " + lock_path);
    if (flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
        // close() may overwrite errno, so it is saved here and put back for system_error().
        int error = errno;
        close(lock_fd);
        if (error == EWOULDBLOCK)
            return std::variant<Primary, Secondary>(Secondary {});
        errno = error;
        return system_error("cannot lock " + lock_path);
    }

    // The lock is ours, so any socket there is a dead process's.
    std::string socket_path = folder + "/" + names.socket;
    auto address = socket_address(socket_path);
    int listen_fd = address ? socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0) : -1;
    if (listen_fd >= 0) {
        unlink(socket_path.c_str());
        if (bind(listen_fd, reinterpret_cast<sockaddr const*>(&*address), sizeof(sockaddr_un)) != 0 || listen(listen_fd, 16) != 0) {
            close(listen_fd);
            listen_fd = -1;
        }
    }
    return std::variant<Primary, Secondary>(std::in_place_type<Primary>, lock_fd, listen_fd, socket_path);
}

Result<void> hand_over(std::string const& socket_path, std::string_view payload, HandOverTiming timing)
{
    auto address = socket_address(socket_path);
    if (!address)
        return Error { address.error() };
    int fd = -1;
    // The first process holds the lock shortly before it listens, so a refused connection is tried
    // again. With the defaults, 40 attempts have 39 pauses of 25 ms between them, about one
    // second.
    for (int attempt = 0; attempt < timing.attempts; ++attempt) {
        if (attempt > 0)
            std::this_thread::sleep_for(timing.interval);
        // Each attempt gets a new socket, as POSIX leaves a socket's state unspecified after a
        // failed connect().
        fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return system_error("cannot create a socket");
        if (connect(fd, reinterpret_cast<sockaddr const*>(&*address), sizeof(sockaddr_un)) == 0)
            break;
        close(fd);
        fd = -1;
    }
    if (fd < 0)
        return Error { "the running launcher did not answer at " + socket_path };

    // Send everything, then wait for the running process to close the
    // connection, which it does once it has handled the hand-over.
    auto deadline = Clock::now() + timing.send_limit;
    // Non-blocking from here on, so that only poll() waits and the one deadline covers both
    // sending and the wait for the answer.
    int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    std::size_t sent = 0;
    while (sent < payload.size()) {
        pollfd ready { fd, POLLOUT, 0 };
        int waited = poll(&ready, 1, milliseconds_until(deadline));
        if (waited < 0 && errno == EINTR)
            continue;
        if (waited <= 0) {
            close(fd);
            return Error { "the running launcher did not take the hand-over in time" };
        }
        // MSG_NOSIGNAL turns a peer that has already closed into an EPIPE error instead of a
        // SIGPIPE that would end the process. A send may take only part of the rest, hence the
        // running offset.
        ssize_t count = send(fd, payload.data() + sent, payload.size() - sent, MSG_NOSIGNAL);
        if (count < 0) {
            if (errno == EAGAIN || errno == EINTR)
                continue;
            auto error = system_error("cannot send the hand-over");
            close(fd);
            return error;
        }
        sent += static_cast<std::size_t>(count);
    }
    shutdown(fd, SHUT_WR);
    for (;;) {
        pollfd ready { fd, POLLIN, 0 };
        int waited = poll(&ready, 1, milliseconds_until(deadline));
        if (waited < 0 && errno == EINTR)
            continue;
        // Running out of time here is not reported as an error: the whole payload has been sent by
        // now.
        if (waited <= 0)
            break;
        char byte;
        ssize_t count = recv(fd, &byte, 1, 0);
        if (count < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        break; // closed (or reset): handled
    }
    close(fd);
    return {};
}

bool peer_is_own_user(int fd)
{
    ucred credentials {};
    socklen_t size = sizeof credentials;
    // The kernel supplies these credentials, not the peer's message; a failed query counts as
    // another user.
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || size != sizeof credentials)
        return false;
    return credentials.uid == getuid();
}

// Call it again with the same reader after More: the payload builds up across calls, and is whole
// only at Complete.
PayloadReader::Status PayloadReader::read_from(int fd)
{
    char chunk[16384];
    for (;;) {
        ssize_t count = recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (count == 0)
            return Status::Complete;
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return errno == EAGAIN || errno == EWOULDBLOCK ? Status::More : Status::Refused;
        }
        // Checked before appending, so the stored payload never exceeds the limit; exactly
        // max_payload bytes still pass.
        if (m_payload.size() + static_cast<std::size_t>(count) > max_payload)
            return Status::Refused;
        m_payload.append(chunk, static_cast<std::size_t>(count));
    }
}

}
