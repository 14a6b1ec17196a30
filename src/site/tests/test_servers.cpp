#include "test_servers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace valdora::site::testing {

namespace {

// Site requests honour the environment's proxies; a developer's or CI
// runner's own proxy settings must not reach the loopback tests.
struct ClearProxyEnvironment {
    ClearProxyEnvironment()
    {
        for (char const* name : { "http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                 "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY" })
            unsetenv(name);
    }
} const clear_proxy_environment;

int listening_socket(int& port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int const yes = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 16) != 0) {
        close(fd);
        return -1;
    }
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
}

int connect_loopback(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool write_all(int fd, std::string_view data)
{
    while (!data.empty()) {
        ssize_t written = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (written <= 0)
            return false;
        data.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

int select_alpn(SSL*, unsigned char const** out, unsigned char* out_length,
    unsigned char const* offered, unsigned int offered_length, void* user)
{
    static_cast<LocalServer*>(user)->note_offered_alpn(
        std::string(reinterpret_cast<char const*>(offered), offered_length));
    static unsigned char const supported[] = "\x08http/1.1";
    unsigned char* selected = nullptr;
    if (SSL_select_next_proto(&selected, out_length, supported, sizeof supported - 1, offered, offered_length)
        != OPENSSL_NPN_NEGOTIATED)
        return SSL_TLSEXT_ERR_NOACK;
    *out = selected;
    return SSL_TLSEXT_ERR_OK;
}

}

std::string pki_file(std::string_view name)
{
    return std::string(VALDORA_TEST_PKI_DIR) + "/" + std::string(name);
}

LocalServer::LocalServer(Certificate certificate, TlsRange range)
    : m_tls(certificate != Certificate::none)
{
    if (!m_tls) {
        m_server = std::make_unique<httplib::Server>();
        m_server->set_tcp_nodelay(true);
        return;
    }
    std::string const name = certificate == Certificate::localhost ? "localhost"
        : certificate == Certificate::mismatch                     ? "mismatch"
                                                                   : "stray";
    m_server = std::make_unique<httplib::SSLServer>([this, name, range](SSL_CTX& context) {
        if (SSL_CTX_use_certificate_chain_file(&context, pki_file(name + ".pem").c_str()) != 1
            || SSL_CTX_use_PrivateKey_file(&context, pki_file(name + ".key").c_str(), SSL_FILETYPE_PEM) != 1)
            return false;
        switch (range) {
        case TlsRange::any:
            break;
        case TlsRange::tls12_only:
            SSL_CTX_set_min_proto_version(&context, TLS1_2_VERSION);
            SSL_CTX_set_max_proto_version(&context, TLS1_2_VERSION);
            break;
        case TlsRange::tls13_only:
            SSL_CTX_set_min_proto_version(&context, TLS1_3_VERSION);
            break;
        case TlsRange::up_to_tls11:
            SSL_CTX_set_security_level(&context, 0);
            SSL_CTX_set_min_proto_version(&context, TLS1_VERSION);
            SSL_CTX_set_max_proto_version(&context, TLS1_1_VERSION);
            break;
        }
        SSL_CTX_set_alpn_select_cb(&context, select_alpn, this);
        return true;
    });
    m_server->set_tcp_nodelay(true);
}

LocalServer::~LocalServer()
{
    m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
}

void LocalServer::start()
{
    m_port = m_server->bind_to_any_port("127.0.0.1");
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    while (!m_server->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

std::string LocalServer::origin() const
{
    return std::string(m_tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(m_port);
}

std::string LocalServer::offered_alpn() const
{
    std::lock_guard lock(m_alpn_mutex);
    return m_offered_alpn;
}

void LocalServer::note_offered_alpn(std::string offered)
{
    std::lock_guard lock(m_alpn_mutex);
    m_offered_alpn = std::move(offered);
}

SilentListener::SilentListener()
{
    m_socket = listening_socket(m_port);
}

SilentListener::~SilentListener()
{
    if (m_socket >= 0)
        close(m_socket);
}

int closed_port()
{
    int port = 0;
    int fd = listening_socket(port);
    close(fd);
    return port;
}

TestProxy::TestProxy()
{
    m_socket = listening_socket(m_port);
    m_acceptor = std::thread([this] { accept_loop(); });
}

TestProxy::~TestProxy()
{
    m_stopping = true;
    m_acceptor.join();
    for (auto& worker : m_workers)
        worker.join();
    close(m_socket);
}

std::string TestProxy::address() const
{
    return "http://127.0.0.1:" + std::to_string(m_port);
}

std::vector<std::string> TestProxy::request_lines() const
{
    std::lock_guard lock(m_mutex);
    return m_request_lines;
}

void TestProxy::accept_loop()
{
    while (!m_stopping) {
        pollfd waiting { m_socket, POLLIN, 0 };
        if (poll(&waiting, 1, 50) <= 0)
            continue;
        int client = accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        std::lock_guard lock(m_mutex);
        m_workers.emplace_back([this, client] { serve(client); });
    }
}

void TestProxy::serve(int client)
{
    std::string head;
    char buffer[16384];
    while (head.find("\r\n\r\n") == std::string::npos) {
        pollfd waiting { client, POLLIN, 0 };
        if (m_stopping || poll(&waiting, 1, 50) < 0) {
            close(client);
            return;
        }
        if (!(waiting.revents & POLLIN))
            continue;
        ssize_t received = recv(client, buffer, sizeof buffer, 0);
        if (received <= 0) {
            close(client);
            return;
        }
        head.append(buffer, static_cast<std::size_t>(received));
    }
    std::string const request_line = head.substr(0, head.find("\r\n"));
    {
        std::lock_guard lock(m_mutex);
        m_request_lines.push_back(request_line);
    }

    if (!request_line.starts_with("CONNECT ")) {
        std::string const body = R"({"players":"via proxy"})";
        write_all(client, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: "
                + std::to_string(body.size()) + "\r\n\r\n" + body);
        close(client);
        return;
    }

    // "CONNECT 127.0.0.1:PORT HTTP/1.1": only loopback targets are tunnelled.
    auto colon = request_line.find(':');
    int upstream = colon == std::string::npos ? -1 : connect_loopback(std::atoi(request_line.c_str() + colon + 1));
    if (upstream < 0) {
        write_all(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
        close(client);
        return;
    }
    write_all(client, "HTTP/1.1 200 Connection established\r\n\r\n");
    pollfd ends[2] = { { client, POLLIN, 0 }, { upstream, POLLIN, 0 } };
    while (!m_stopping) {
        if (poll(ends, 2, 50) < 0)
            break;
        bool closed = false;
        for (int i = 0; i < 2 && !closed; ++i) {
            if (!(ends[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            ssize_t received = recv(ends[i].fd, buffer, sizeof buffer, 0);
            if (received <= 0 || !write_all(ends[1 - i].fd, std::string_view(buffer, static_cast<std::size_t>(received))))
                closed = true;
        }
        if (closed)
            break;
    }
    close(upstream);
    close(client);
}

ScopedEnvironment::ScopedEnvironment(char const* name, char const* value)
    : m_name(name)
{
    if (char const* previous = std::getenv(name))
        m_previous = previous;
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

ScopedEnvironment::~ScopedEnvironment()
{
    if (m_previous)
        setenv(m_name.c_str(), m_previous->c_str(), 1);
    else
        unsetenv(m_name.c_str());
}

}
