// Only one launcher runs per user. The first process holds a lock file
// (flock: the kernel lets go of it however the process ends) and listens on a
// Unix-domain socket beside it; a later process finds the lock taken, hands
// its working directory and arguments over through the socket, and ends.
//
// The plain POSIX pieces are here; the service that watches the socket on
// the event loop is the backend's.
#pragma once

#include "common/result.h"
#include "platform/shell.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace valdora::platform::single_instance {

// Names of the lock file and the socket: the application identifier followed
// by "-sim" and "-siw".
struct Names {
    std::string lock;
    std::string socket;
};
Names names(std::string_view application_identifier);

// What a later process hands over: its working directory as UTF-8 (empty when
// unknown), then for each argument, program path first, a zero byte and the
// argument. No zero byte at the end.
//
// A later process that was given an activation token (the desktop's proof
// that the user started it, which lets the running one come forward) puts
// it first: byte 0x01, the token, a zero byte. A working directory is
// absolute or empty, so it never starts with 0x01, and a payload without
// the token reads as before.
struct HandOver {
    std::string working_directory;
    std::vector<std::string> arguments;
    std::string activation_token; // empty: none
    bool operator==(HandOver const&) const = default;
};
std::string encode(HandOver const&);
HandOver decode(std::string_view payload);
// The running process reads no more than this from one peer.
inline constexpr std::size_t max_payload = 256 * 1024;

// The folder of the lock file and the socket: $XDG_RUNTIME_DIR when it is an
// absolute path to a folder of this user that no one else can write in;
// otherwise a private folder "<identifier>-<uid>" in the temporary folder
// ($TMPDIR when absolute, else /tmp) made with mode 0700, refused when it is
// not a real folder of this user that only this user can enter.
Result<std::string> instance_folder(std::string_view application_identifier);

// The first process's hold on the lock and its listening socket.
class Primary {
public:
    Primary(int lock_fd, int listen_fd, std::string socket_path);
    ~Primary();
    Primary(Primary&&) noexcept;
    Primary& operator=(Primary&&) = delete;
    Primary(Primary const&) = delete;

    // Non-blocking, close-on-exec; -1 when the socket could not be made
    // (the process still holds the lock and runs alone, unreachable).
    int listen_fd() const { return m_listen_fd; }
    // Lets a later process become the first: removes the socket, closes it
    // and lets go of the lock.
    void release();

private:
    int m_lock_fd;
    int m_listen_fd;
    std::string m_socket_path;
};

struct Secondary { };

// Takes the lock in `folder`, or finds it taken. The first process replaces
// a socket left behind by a process that was killed.
Result<std::variant<Primary, Secondary>> claim(std::string const& folder, Names const&);

struct HandOverTiming {
    int attempts { 40 }; // to reach the socket
    std::chrono::milliseconds interval { 25 }; // between attempts
    std::chrono::milliseconds send_limit { 10000 }; // to send and be answered
};

// The token this process was started with: $XDG_ACTIVATION_TOKEN (Wayland),
// else $DESKTOP_STARTUP_ID (X11); empty when neither is set.
std::string activation_token_of_this_start();

// The later process: connects to the running one, sends the payload and waits
// until the running one has handled it and closed the connection.
Result<void> hand_over(std::string const& socket_path, std::string_view payload, HandOverTiming = {});

// Whether the peer of a connected Unix-domain socket runs as this user.
bool peer_is_own_user(int fd);

// Reads the payload of one connection without blocking; a peer that sends
// more than max_payload is cut off.
class PayloadReader {
public:
    enum class Status {
        More,
        Complete,
        Refused
    };
    // Reads what is available on the non-blocking `fd`.
    Status read_from(int fd);
    std::string const& payload() const { return m_payload; }

private:
    std::string m_payload;
};

// The service of the startup list (the backend's): in the first process it
// runs `activate` on the main thread for each hand-over; a later process
// hands over and ends with status 0 while the application is being built,
// before the toolkit starts.
using Activation = std::function<void(App&, HandOver const&)>;
std::unique_ptr<Service> service(std::string application_identifier, Activation);

}
