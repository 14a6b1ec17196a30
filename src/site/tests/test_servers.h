// Real servers on 127.0.0.1 for the site tests: an HTTP(S) server with the
// build's test certificates, a listener that never answers, and a proxy.
#pragma once

#include <httplib.h>

#include <atomic>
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

enum class Certificate {
    none,        // plain http
    localhost,   // 127.0.0.1, issued by the test authority
    mismatch,    // another host name, issued by the test authority
    stray,       // 127.0.0.1, issued by an authority nobody trusts
};

enum class TlsRange { any, tls12_only, tls13_only, up_to_tls11 };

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
// every plain request itself with {"players":"via proxy"}.
class TestProxy {
public:
    TestProxy();
    ~TestProxy();
    std::string address() const;   // "http://127.0.0.1:PORT"
    std::vector<std::string> request_lines() const;

private:
    void accept_loop();
    void serve(int client);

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
