/*
 * Checks how one launcher becomes the primary for a folder and how a later one passes its start on
 * to it. A folder is chosen first; claim() on it gives either a Primary, which listens on a Unix
 * socket, or a Secondary, whose encoded HandOver goes through hand_over() to a PayloadReader and
 * then decode(). The payload tests touch no files, while the others share a fixture with a fresh
 * private folder for each test. Some tests change environment variables, which belong to the whole
 * process, so they must not run side by side in one process.
 */
#include "platform/single_instance.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <thread>

namespace valdora::platform::single_instance {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

TEST(SingleInstancePayload, EncodesAndDecodes)
{
    EXPECT_EQ(names("org.example.launcher").lock, "org.example.launcher-sim");
    EXPECT_EQ(names("org.example.launcher").socket, "org.example.launcher-siw");

    // NUL separates the parts and does not end them: "/" with no arguments has none, and an empty
    // argument shows as two in a row. The s suffix keeps the bytes after an embedded NUL, where a
    // plain literal would be cut short.
    struct Case {
        HandOver hand_over;
        std::string payload;
    } const cases[] {
        { { "/home/ana", { "/usr/bin/valdora" } }, "/home/ana\0/usr/bin/valdora"s },
        { { "", { "valdora", "--server=http://localhost:8080" } }, "\0valdora\0--server=http://localhost:8080"s },
        { { "/tmp/são paulo", { "v", "", "ü 𝄞" } }, "/tmp/são paulo\0v\0\0ü 𝄞"s },
        { { "/", {} }, "/" },
        // The activation token, when there is one, comes first.
        { { "/home/ana", { "valdora" }, "gnome-shell/Valdora/1234-0-host_TIME5678" }, "\x01gnome-shell/Valdora/1234-0-host_TIME5678\0/home/ana\0valdora"s },
        { { "", {}, "t" }, "\x01t\0"s },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(encode(c.hand_over), c.payload);
        EXPECT_EQ(decode(c.payload), c.hand_over) << c.hand_over.working_directory;
    }
    EXPECT_EQ(decode(""), (HandOver { "", {} }));
    // A payload from a launcher that knew no tokens reads as before, and
    // what only looks like a token's start is the working directory.
    struct Plain {
        std::string payload;
        HandOver hand_over;
    } const plain[] {
        { "\x01"s, { "\x01", {} } },
        { "\x01\0v"s, { "\x01", { "v" } } },
        { "\x01" "abc"s, { "\x01" "abc", {} } },
    };
    for (auto const& c : plain) {
        EXPECT_EQ(decode(c.payload), c.hand_over);
        EXPECT_EQ(encode(decode(c.payload)), c.payload);
    }
}

// The Wayland variable wins over the X11 one, and an empty variable counts as unset, so "" with
// "x11-id" gives "x11-id".
TEST(SingleInstancePayload, TheTokenOfThisStart)
{
    struct Case {
        char const* wayland;
        char const* x11;
        std::string token;
    } const cases[] {
        { "wayland-token", "x11-id", "wayland-token" },
        { nullptr, "x11-id_TIME42", "x11-id_TIME42" },
        { "", "x11-id", "x11-id" },
        { nullptr, nullptr, "" },
    };
    for (auto const& c : cases) {
        // A null value removes the variable, so that unset and empty are tried as separate cases.
        auto set = [](char const* name, char const* value) { value ? setenv(name, value, 1) : unsetenv(name); };
        set("XDG_ACTIVATION_TOKEN", c.wayland);
        set("DESKTOP_STARTUP_ID", c.x11);
        EXPECT_EQ(activation_token_of_this_start(), c.token);
    }
    unsetenv("XDG_ACTIVATION_TOKEN");
    unsetenv("DESKTOP_STARTUP_ID");
}

// Gives each test an empty folder of its own and puts XDG_RUNTIME_DIR back afterwards. The process
// id in the name keeps test processes running at the same time apart.
class SingleInstanceFolder : public testing::Test {
protected:
    void SetUp() override
    {
        m_folder = std::filesystem::temp_directory_path() / ("single-instance-test-" + std::to_string(getpid()));
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder);
        // Sets the mode outright, since the one from create_directories depends on the umask and a
        // folder open to others would not be accepted as the runtime folder.
        chmod(m_folder.c_str(), 0700);
        char const* runtime = std::getenv("XDG_RUNTIME_DIR");
        m_saved_runtime = runtime ? std::optional<std::string>(runtime) : std::nullopt;
    }
    void TearDown() override
    {
        if (m_saved_runtime)
            setenv("XDG_RUNTIME_DIR", m_saved_runtime->c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
        std::filesystem::remove_all(m_folder);
    }

    std::filesystem::path m_folder;
    // No value means the variable was not set at all, so TearDown removes it again instead of
    // leaving it empty.
    std::optional<std::string> m_saved_runtime;
};

TEST_F(SingleInstanceFolder, RuntimeFolderOrAPrivateOne)
{
    std::string identifier = "test.single-instance." + std::to_string(getpid());
    setenv("XDG_RUNTIME_DIR", m_folder.c_str(), 1);
    EXPECT_EQ(instance_folder(identifier).value(), m_folder.string());

    // The fallback is in the temporary folder, $TMPDIR when it is absolute.
    std::filesystem::path temporary = m_folder / "tmp";
    std::filesystem::create_directory(temporary);
    std::string fallback = (temporary / (identifier + "-" + std::to_string(getuid()))).string();
    std::string const saved_tmpdir = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    setenv("TMPDIR", temporary.c_str(), 1);

    // Another user's folder: as root one made for nobody, else one of root's.
    std::filesystem::path others = m_folder / "others";
    std::filesystem::create_directory(others);
    if (getuid() == 0)
        ASSERT_EQ(chown(others.c_str(), 65534, 65534), 0);
    else
        others = "/";
    std::filesystem::path open_to_all = m_folder / "open-to-all";
    std::filesystem::create_directory(open_to_all);
    chmod(open_to_all.c_str(), 0777);
    std::filesystem::path link = m_folder / "link";
    // The link leads to a folder that is acceptable in itself, so being a link is the only reason
    // to pass it over.
    std::filesystem::create_directory_symlink(m_folder, link);

    // Each value is unusable for a different reason: relative, empty, absent, owned by another
    // user, open to others, or a link. An unusable runtime folder is no error; all of them lead to
    // the same fallback, which from the second round on already exists and is used again.
    for (std::string const& unusable : std::vector<std::string> { "relative/path", "", "/no/such/folder", others.string(), open_to_all.string(), link.string() }) {
        setenv("XDG_RUNTIME_DIR", unusable.c_str(), 1);
        auto folder = instance_folder(identifier);
        ASSERT_TRUE(folder.ok()) << unusable;
        EXPECT_EQ(folder.value(), fallback) << unusable;
        struct stat info;
        // lstat looks at the entry itself, so a link in the fallback's place would not pass for
        // the folder.
        ASSERT_EQ(lstat(fallback.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
    }
    unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(instance_folder(identifier).value(), fallback);
    setenv("TMPDIR", "relative", 1);
    EXPECT_EQ(instance_folder(identifier).value(), "/tmp/" + identifier + "-" + std::to_string(getuid()));
    // This one lies outside the fixture's folder, so TearDown would not remove it.
    std::filesystem::remove("/tmp/" + identifier + "-" + std::to_string(getuid()));
    setenv("TMPDIR", temporary.c_str(), 1);

    // A folder that others may enter, one of another user, or a link put in
    // its place, is refused: the launcher then runs without the guard.
    chmod(fallback.c_str(), 0755);
    EXPECT_FALSE(instance_folder(identifier).ok());
    // Private again, so that in the next check the owner alone is the cause of the refusal. Only
    // root can give a folder away, hence the condition.
    chmod(fallback.c_str(), 0700);
    if (getuid() == 0) {
        ASSERT_EQ(chown(fallback.c_str(), 65534, 65534), 0);
        EXPECT_FALSE(instance_folder(identifier).ok());
    }
    std::filesystem::remove_all(fallback);
    std::filesystem::create_directory_symlink(m_folder, fallback);
    EXPECT_FALSE(instance_folder(identifier).ok());
    std::filesystem::remove(fallback);
    if (saved_tmpdir.empty())
        unsetenv("TMPDIR");
    else
        setenv("TMPDIR", saved_tmpdir.c_str(), 1);
}

TEST_F(SingleInstanceFolder, OnePrimaryAndAHandOver)
{
    Names const n = names("test.app");
    auto first = claim(m_folder.string(), n);
    ASSERT_TRUE(first.ok()) << first.error();
    ASSERT_TRUE(std::holds_alternative<Primary>(first.value()));
    // A reference into `first`, which therefore has to stay alive while the primary is used.
    auto& primary = std::get<Primary>(first.value());
    ASSERT_GE(primary.listen_fd(), 0);

    // Both claims come from one process, so the lock must also shut out a second attempt by its
    // own holder, which fcntl's per-process record locks would let through.
    auto second = claim(m_folder.string(), n);
    ASSERT_TRUE(second.ok());
    EXPECT_TRUE(std::holds_alternative<Secondary>(second.value()));

    HandOver const sent { "/somewhere", { "valdora", "--flag" } };
    std::string received;
    bool own_user = false;
    // The listener plays the first launcher on a thread of its own while this one hands over. Its
    // waits have time limits, so a hand-over that never arrives fails the test instead of hanging
    // it.
    std::thread listener([&] {
        pollfd ready { primary.listen_fd(), POLLIN, 0 };
        ASSERT_EQ(poll(&ready, 1, 5000), 1);
        // accept4 sets non-blocking mode on the connection itself, as Linux does not pass it on
        // from the listening socket. The loop below then waits in poll, not in the read.
        int connection = accept4(primary.listen_fd(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        ASSERT_GE(connection, 0);
        own_user = peer_is_own_user(connection);
        PayloadReader reader;
        PayloadReader::Status status;
        while ((status = reader.read_from(connection)) == PayloadReader::Status::More) {
            pollfd more { connection, POLLIN, 0 };
            poll(&more, 1, 1000);
        }
        EXPECT_EQ(status, PayloadReader::Status::Complete);
        received = reader.payload();
        close(connection);
    });
    auto handed = hand_over((m_folder / n.socket).string(), encode(sent));
    // Joined before `received` and `own_user` are looked at: they are plain variables that the
    // listener writes.
    listener.join();
    EXPECT_TRUE(handed.ok()) << handed.error();
    EXPECT_TRUE(own_user);
    EXPECT_EQ(decode(received), sent);

    // Once released, the next claim is the first again and replaces the socket.
    primary.release();
    EXPECT_FALSE(std::filesystem::exists(m_folder / n.socket));
    auto third = claim(m_folder.string(), n);
    ASSERT_TRUE(third.ok());
    EXPECT_TRUE(std::holds_alternative<Primary>(third.value()));
}

TEST_F(SingleInstanceFolder, StaleSocketIsReplacedAndAMissingOneIsGivenUpOn)
{
    Names const n = names("test.app");
    std::string socket_path = (m_folder / n.socket).string();
    {
        // A dead process's socket: the file is there, nobody listens.
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, socket_path.c_str());
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        // Closing a bound socket leaves its file behind, which is just what a launcher that died
        // would leave.
        close(fd);
    }
    // Few attempts and a short interval, because this hand-over is bound to fail and would
    // otherwise only wait.
    EXPECT_FALSE(hand_over(socket_path, "x", { .attempts = 3, .interval = 1ms }).ok());

    auto claimed = claim(m_folder.string(), n);
    ASSERT_TRUE(claimed.ok());
    auto& primary = std::get<Primary>(claimed.value());
    ASSERT_GE(primary.listen_fd(), 0);
    int client = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socket_path.c_str());
    // Connecting succeeds without an accept, since the system queues connections for a socket that
    // listens.
    EXPECT_EQ(connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << "the new socket listens";
    close(client);
}

TEST_F(SingleInstanceFolder, AnOverlongPayloadIsRefused)
{
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, pair), 0);
    std::thread writer([fd = pair[1]] {
        std::string block(64 * 1024, 'a');
        // The pair was made non-blocking for the reader's sake. The writer's end goes back to
        // blocking, so a full buffer makes it wait instead of ending its loop early.
        int flags = fcntl(fd, F_GETFL);
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        for (std::size_t sent = 0; sent <= max_payload;) {
            // The reader may close its end in the middle of this; MSG_NOSIGNAL turns that into an
            // error that ends the loop, where SIGPIPE would end the whole test program.
            ssize_t count = send(fd, block.data(), block.size(), MSG_NOSIGNAL);
            if (count <= 0)
                break;
            sent += static_cast<std::size_t>(count);
        }
        close(fd);
    });
    PayloadReader reader;
    PayloadReader::Status status;
    while ((status = reader.read_from(pair[0])) == PayloadReader::Status::More) {
        pollfd more { pair[0], POLLIN, 0 };
        poll(&more, 1, 1000);
    }
    // Closed before the join: once the reader has refused, nobody empties the buffer, and a writer
    // waiting in send would never return.
    close(pair[0]);
    writer.join();
    EXPECT_EQ(status, PayloadReader::Status::Refused);
    // The limit also holds for what was kept up to the refusal, so a sender cannot make the reader
    // store more.
    EXPECT_LE(reader.payload().size(), max_payload);
}

}
}
