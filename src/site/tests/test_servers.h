// Real servers on 127.0.0.1 for the site tests: an HTTP(S) server with the
// build's test certificates, a server that misbehaves on purpose, a listener
// that never answers, and a proxy.
#pragma once

#include "server_cases.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace valdora::site::testing {

// A file of the test build's certificates ("test-authority.pem", ...).
std::string pki_file(std::string_view name);
// Takes the certificates from another build's folder from now on.
void use_pki_folder(std::string folder);

// Add routes with `routes()`, then `start()`; stops when destroyed.
class LocalServer {
public:
    explicit LocalServer(Certificate = Certificate::localhost, TlsRange = TlsRange::any);
    ~LocalServer();
    LocalServer(LocalServer const&) = delete;
    LocalServer& operator=(LocalServer const&) = delete;

    httplib::Server& routes() { return *m_server; }
    void start();
    int port() const { return m_port; }
    std::string origin() const;   // "https://127.0.0.1:PORT" or "http://..."
    // The application protocols the last TLS client offered, in wire format.
    std::string offered_alpn() const;
    void note_offered_alpn(std::string offered);

private:
    bool m_tls;
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port { 0 };
    mutable std::mutex m_alpn_mutex;
    std::string m_offered_alpn;
};

// A server whose answers are written by hand, byte by byte if need be, so
// that they can break off, reset, trickle or never end. Each connection's
// request head is read, then the script answers it; the connection closes
// (cleanly, TLS included) when the script returns, unless it was reset.
class FaultServer {
public:
    class Connection {
    public:
        // Writes the bytes; false once the client has gone or the server stops.
        bool send(std::string_view bytes);
        // Ends the connection with a TCP reset once what was sent has reached
        // the client: no TLS close, no FIN.
        void reset();
        bool stopping() const;
        // Waits a little, unless the server is stopping; false if it is.
        bool pause(std::chrono::milliseconds);

    private:
        friend class FaultServer;
        Connection(FaultServer&, int socket, void* tls);
        FaultServer& m_server;
        int m_socket;
        void* m_tls;
        bool m_reset { false };
    };
    using Script = std::function<void(Connection&, std::string const& request_head)>;

    explicit FaultServer(Script, Certificate = Certificate::localhost);
    ~FaultServer();
    FaultServer(FaultServer const&) = delete;
    FaultServer& operator=(FaultServer const&) = delete;

    std::string origin() const;
    // All bytes the scripts have written so far, heads included.
    std::uint64_t bytes_sent() const { return m_bytes_sent; }
    // All bytes of requests that have arrived, over TLS after decryption.
    std::uint64_t bytes_received() const { return m_bytes_received; }

private:
    void accept_loop();
    void serve(int client);

    Script m_script;
    void* m_tls_context { nullptr };
    int m_socket { -1 };
    int m_port { 0 };
    std::atomic<bool> m_stopping { false };
    std::atomic<std::uint64_t> m_bytes_sent { 0 };
    std::atomic<std::uint64_t> m_bytes_received { 0 };
    std::thread m_acceptor;
    std::mutex m_mutex;
    std::vector<std::thread> m_workers;
};

// Scripts for the faults a server can commit, shared by the site and updater
// tests. `length` is the size announced by the head.
namespace faults {
// The head and half the body, then a TCP reset.
FaultServer::Script reset_mid_body(std::size_t length = 200'000);
// The head and 99 % of the body, then an orderly close.
FaultServer::Script close_at_99_percent(std::size_t length = 200'000);
// The head, one byte every `interval`; a client still there after 20 s
// gets the rest and a document "{}".
FaultServer::Script trickle_head(std::chrono::milliseconds interval = std::chrono::milliseconds(100));
// A whole head, then the body one byte every `interval`; a client still
// there after 20 s gets the rest, white space and "{}".
FaultServer::Script trickle_body(std::chrono::milliseconds interval = std::chrono::milliseconds(100));
// A head without a length, then a body that does not end (JSON-looking).
FaultServer::Script endless_body();
// A head that announces `length` bytes, then sends them while the client reads.
FaultServer::Script announced_length(std::uint64_t length);
// Every request is redirected to the same address again.
FaultServer::Script redirect_loop();
}

// The server of an exchange case (server_cases.h) by its label, or of "a
// plain document". `plain_origin` is that of a plain http server with the
// plain document, for the redirects to http.
FaultServer::Script exchange_case_script(std::string_view label, std::string const& plain_origin);

// Accepts connections (in the kernel) and never answers.
class SilentListener {
public:
    SilentListener();
    ~SilentListener();
    int port() const { return m_port; }

private:
    int m_socket { -1 };
    int m_port { 0 };
};

// A port on 127.0.0.1 on which nothing listens.
int closed_port();

// An HTTP proxy: tunnels CONNECT to the requested 127.0.0.1 port, and answers
// every plain request itself with {"players":"via proxy"}. A refusing proxy
// answers every request, CONNECT included, with 403 Forbidden.
class TestProxy {
public:
    enum class Mode { tunnel, refuse };
    explicit TestProxy(Mode = Mode::tunnel);
    ~TestProxy();
    std::string address() const;   // "http://127.0.0.1:PORT"
    std::vector<std::string> request_lines() const;

private:
    void accept_loop();
    void serve(int client);

    Mode m_mode;
    int m_socket { -1 };
    int m_port { 0 };
    std::atomic<bool> m_stopping { false };
    std::thread m_acceptor;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_request_lines;
    std::vector<std::thread> m_workers;
};

// Sets or unsets an environment variable for one scope.
class ScopedEnvironment {
public:
    ScopedEnvironment(char const* name, char const* value);
    ~ScopedEnvironment();

private:
    std::string m_name;
    std::optional<std::string> m_previous;
};

}
