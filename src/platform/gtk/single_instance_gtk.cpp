// The single-instance service: the lock and socket of single_instance.h,
// with the socket watched on the event loop.

#include "platform/single_instance.h"

#include <glib-unix.h>
#include <glib.h>

#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <vector>

namespace valdora::platform::single_instance {

namespace {

// A peer has this long to send its hand-over; one that stalls is dropped
// without holding up anyone else.
constexpr guint peer_time_limit_ms = 5000;
// Connections being read at once; more are closed at once.
constexpr int max_peers = 16;

class SingleInstanceService;

// One accepted connection. on_connection allocates it, both of its event sources point at it, and
// finish() closes the descriptor and deletes it. An id of 0 means that source is no longer
// attached.
struct Peer {
    SingleInstanceService* service;
    int fd;
    guint watch { 0 };
    guint timer { 0 };
    PayloadReader reader;
};

class SingleInstanceService final : public Service {
public:
    SingleInstanceService(std::string identifier, Activation activation)
        : m_identifier(std::move(identifier))
        , m_activation(std::move(activation))
    {
    }

    std::string_view name() const override { return "single-instance"; }

    Result<void> initialise(App& app) override
    {
        // Stored before the listening watch exists, because finish() dereferences it when it
        // reports an activation.
        m_app = &app;
        auto folder = instance_folder(m_identifier);
        // Without a usable folder the launcher still runs, unguarded.
        if (!folder)
            return {};
        Names const instance_names = names(m_identifier);
        auto claimed = claim(folder.value(), instance_names);
        if (!claimed)
            return {};
        // This call does not return, so the std::get<Primary> below is never reached with a
        // Secondary.
        if (std::holds_alternative<Secondary>(claimed.value()))
            hand_over_and_end(folder.value() + "/" + instance_names.socket, app.arguments());
        m_primary.emplace(std::move(std::get<Primary>(claimed.value())));
        if (m_primary->listen_fd() >= 0)
            m_listen_watch = g_unix_fd_add(m_primary->listen_fd(), G_IO_IN, on_connection, this);
        return {};
    }

    void cleanup(App&) override
    {
        // The watch goes before the primary is released, so the loop has stopped polling its
        // descriptor by then. Zeroing the id keeps a repeated cleanup from removing the source
        // twice.
        if (m_listen_watch)
            g_source_remove(std::exchange(m_listen_watch, 0));
        if (m_primary)
            m_primary->release();
    }

private:
    [[noreturn]] static void hand_over_and_end(std::string const& socket_path, std::span<std::string const> arguments)
    {
        HandOver payload;
        // With a null buffer getcwd allocates the result, hence the free. If it fails, the
        // hand-over goes out with the directory left as default-constructed.
        if (char* cwd = getcwd(nullptr, 0)) {
            payload.working_directory = cwd;
            std::free(cwd);
        }
        payload.arguments.assign(arguments.begin(), arguments.end());
        payload.activation_token = activation_token_of_this_start();
        (void)hand_over(socket_path, encode(payload));
        // _exit skips exit handlers, static destructors and the flushing of stdio, so buffered
        // output has to be written out first.
        std::fflush(nullptr);
        _exit(0);
    }

    static gboolean on_connection(gint fd, GIOCondition, gpointer data)
    {
        auto& self = *static_cast<SingleInstanceService*>(data);
        for (;;) {
            int connection = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            // Any failed accept ends the round, including the ordinary case of nobody waiting. The
            // watch stays attached for the next connection.
            if (connection < 0)
                break;
            // Only this user's own processes may bring the launcher forward.
            if (self.m_peers >= max_peers || !peer_is_own_user(connection)) {
                close(connection);
                continue;
            }
            auto* peer = new Peer { &self, connection };
            // With 15 peers open the next one is taken and makes 16; another is then closed at
            // once until finish() lowers the count.
            ++self.m_peers;
            peer->watch = g_unix_fd_add(connection, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), on_peer_data, peer);
            // Set once per connection and not restarted by arriving data: a peer that sends one
            // byte a second is still dropped after five seconds.
            peer->timer = g_timeout_add(peer_time_limit_ms, on_peer_timeout, peer);
        }
        return G_SOURCE_CONTINUE;
    }

    // The caller has cleared the id of the source it returns G_SOURCE_REMOVE from.
    static void finish(Peer* peer, bool complete)
    {
        // Kept apart from the peer because the activation, the close and the count all come before
        // the delete, and the payload being decoded lives inside the peer.
        auto& self = *peer->service;
        if (peer->watch)
            g_source_remove(peer->watch);
        if (peer->timer)
            g_source_remove(peer->timer);
        if (complete && self.m_activation)
            self.m_activation(*self.m_app, decode(peer->reader.payload()));
        // Closing tells the later process that it has been heard.
        close(peer->fd);
        --self.m_peers;
        delete peer;
    }

    static gboolean on_peer_data(gint fd, GIOCondition, gpointer data)
    {
        auto* peer = static_cast<Peer*>(data);
        // The reader keeps what has arrived between calls, so a hand-over may come in several
        // pieces. Any status but More ends the peer, and only Complete leads to an activation.
        auto status = peer->reader.read_from(fd);
        if (status == PayloadReader::Status::More)
            return G_SOURCE_CONTINUE;
        peer->watch = 0;
        finish(peer, status == PayloadReader::Status::Complete);
        return G_SOURCE_REMOVE;
    }

    static gboolean on_peer_timeout(gpointer data)
    {
        auto* peer = static_cast<Peer*>(data);
        // Cleared so that finish() removes just the read watch; this timer ends through the return
        // value below.
        peer->timer = 0;
        finish(peer, false);
        return G_SOURCE_REMOVE;
    }

    std::string m_identifier;
    Activation m_activation;
    App* m_app { nullptr };
    // Empty until initialise() has claimed the instance, and it stays empty when the launcher runs
    // unguarded.
    std::optional<Primary> m_primary;
    guint m_listen_watch { 0 };
    int m_peers { 0 };
};

}

// Only builds the object; the claim is made in initialise().
std::unique_ptr<Service> service(std::string application_identifier, Activation activation)
{
    return std::make_unique<SingleInstanceService>(std::move(application_identifier), std::move(activation));
}

}
