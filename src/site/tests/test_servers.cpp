/*
 * Provides the loopback servers, the proxy and the environment guard that the site tests run
 * against. LocalServer wraps httplib for well-formed answers and needs start() before origin()
 * names its port; FaultServer and TestProxy listen from their constructors on. Those two poll for
 * clients on an acceptor thread and serve each on a worker thread, while their loops watch
 * m_stopping so that a destructor can join them soon. A FaultServer script receives the request
 * head and writes raw bytes through a Connection, which is how broken, slow and endless answers
 * are made. exchange_case_script picks the script for a case by its label.
 */
#include "test_servers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <linux/sockios.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace valdora::site::testing {

namespace {

// Site requests honour the environment's proxies; a developer's or CI
// runner's own proxy settings must not reach the loopback tests.
struct ClearProxyEnvironment {
    // The object declared with this type runs this during static initialisation, ahead of the
    // tests. A test that wants a proxy sets the variable again, for instance with
    // ScopedEnvironment.
    ClearProxyEnvironment()
    {
        for (char const* name : { "http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                 "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY" })
            unsetenv(name);
    }
} const clear_proxy_environment;

// Returns a listening socket that the caller must close and stores its port, or returns -1 and
// leaves the port as it was.
int listening_socket(int& port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int const yes = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port, so tests running side by side do not collide;
    // getsockname below reads back which one it chose.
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

// Takes only a port: the host is fixed to loopback, whatever a proxy client asked for. The caller
// owns the returned socket, and -1 means that the connection failed.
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

// One send may take only part of the data, so this repeats with the rest until nothing is left.
// False means that the peer is gone or the write failed, possibly after some bytes went out.
bool write_all(int fd, std::string_view data)
{
    while (!data.empty()) {
        // Without MSG_NOSIGNAL, writing to a closed connection would raise SIGPIPE instead of
        // returning an error.
        ssize_t written = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (written <= 0)
            return false;
        data.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// Called by OpenSSL during the handshake; user is the LocalServer registered along with the
// callback. The offered list is noted before the choice, so a test can read it even when no
// protocol matches.
int select_alpn(SSL*, unsigned char const** out, unsigned char* out_length,
    unsigned char const* offered, unsigned int offered_length, void* user)
{
    static_cast<LocalServer*>(user)->note_offered_alpn(
        std::string(reinterpret_cast<char const*>(offered), offered_length));
    // ALPN lists put a length byte before each name: 8, then the eight characters of http/1.1.
    // sizeof counts 10 with the terminating zero, so 9 bytes are passed on.
    static unsigned char const supported[] = "\x08http/1.1";
    unsigned char* selected = nullptr;
    // Without a common protocol the extension is left unanswered and the handshake goes on. The
    // selected pointer is handed out only after a match, because OpenSSL sets it in the other case
    // too.
    if (SSL_select_next_proto(&selected, out_length, supported, sizeof supported - 1, offered, offered_length)
        != OPENSSL_NPN_NEGOTIATED)
        return SSL_TLSEXT_ERR_NOACK;
    *out = selected;
    return SSL_TLSEXT_ERR_OK;
}

// Gives the base name of the .pem and .key files. Both callers handle Certificate::none before
// they get here.
std::string certificate_name(Certificate certificate)
{
    switch (certificate) {
    case Certificate::localhost:
        return "localhost";
    case Certificate::mismatch:
        return "mismatch";
    case Certificate::stray:
        return "stray";
    case Certificate::expired:
        return "expired";
    case Certificate::none:
        break;
    }
    return "";
}

}

namespace {
std::string& pki_folder()
{
    // A function-local static is set up on first use, so it is ready even for a caller that runs
    // during static initialisation.
    static std::string folder = VALDORA_TEST_PKI_DIR;
    return folder;
}
}

std::string pki_file(std::string_view name)
{
    return pki_folder() + "/" + std::string(name);
}

// Has to come before the servers are constructed, since their constructors load the certificates;
// servers that already exist keep theirs. There is no lock, so no other thread may be using the
// folder meanwhile.
void use_pki_folder(std::string folder)
{
    pki_folder() = std::move(folder);
}

LocalServer::LocalServer(Certificate certificate, TlsRange range)
    : m_tls(certificate != Certificate::none)
{
    if (!m_tls) {
        m_server = std::make_unique<httplib::Server>();
        m_server->set_tcp_nodelay(true);
        return;
    }
    std::string const name = certificate_name(certificate);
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
        // TLS 1.3 is the newest version, so a minimum alone leaves just that one.
        case TlsRange::tls13_only:
            SSL_CTX_set_min_proto_version(&context, TLS1_3_VERSION);
            break;
        case TlsRange::up_to_tls11:
            // OpenSSL's higher security levels can rule out these old versions by themselves. At
            // level 0 the server is willing to speak them, so that a refusal comes from the client
            // under test.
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

// stop() makes listen_after_bind return, and only then can the join finish. The thread is not
// joinable if start() was never called.
LocalServer::~LocalServer()
{
    m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
}

// Binding happens on the calling thread, so the port is known before the listener runs. The wait
// at the end ensures that a client or the destructor meets a running server.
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

// Returns a copy under the lock, because handshakes on the server's threads may replace the value;
// the latest handshake wins.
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

// Borrows the socket and the TLS session, which serve() owns and releases after the script. A null
// tls means plain http.
FaultServer::Connection::Connection(FaultServer& server, int socket, void* tls)
    : m_server(server)
    , m_socket(socket)
    , m_tls(tls)
{
}

bool FaultServer::Connection::stopping() const
{
    return m_server.m_stopping;
}

// Returns true only once all bytes are handed over and no reset has been asked for. A client that
// does not read makes the write time out, and the loop then tries the same bytes again, so the
// call can last until the server stops.
bool FaultServer::Connection::send(std::string_view bytes)
{
    while (!bytes.empty() && !m_reset) {
        if (stopping())
            return false;
        // SSL_write takes an int length, so larger data goes out in steps of at most 1 MiB; 2.5
        // MiB over TLS takes writes of 1, 1 and 0.5 MiB. The steps also let the loop notice
        // stopping() in between.
        int const piece = static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 20));
        int written = 0;
        if (m_tls) {
            written = SSL_write(static_cast<SSL*>(m_tls), bytes.data(), piece);
            if (written <= 0) {
                // The send time-out of the socket: try again unless stopping.
                if (SSL_get_error(static_cast<SSL*>(m_tls), written) == SSL_ERROR_WANT_WRITE)
                    continue;
                return false;
            }
        } else {
            ssize_t sent = ::send(m_socket, bytes.data(), static_cast<std::size_t>(piece), MSG_NOSIGNAL);
            if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
                continue;
            if (sent <= 0)
                return false;
            written = static_cast<int>(sent);
        }
        // Counts what the socket or TLS layer accepted, which can be more than the client has
        // read.
        m_server.m_bytes_sent += static_cast<std::uint64_t>(written);
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return !m_reset;
}

// Only prepares the reset: serve() sees m_reset, skips the orderly shutdown and closes the socket,
// and that close sends the reset. After this call send() returns false.
void FaultServer::Connection::reset()
{
    if (m_reset)
        return;
    m_reset = true;
    // What is still queued would be thrown away by the reset: let the client
    // acknowledge it first.
    for (int i = 0; i < 200 && !stopping(); ++i) {
        int queued = 0;
        // SIOCOUTQ reports the bytes the client has not acknowledged yet. The loop waits for zero,
        // but at most 200 times 10 ms, about two seconds, in case the client stops reading.
        if (ioctl(m_socket, SIOCOUTQ, &queued) != 0 || queued == 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Linger switched on with a time of zero makes close() drop the connection with a reset
    // instead of the normal ending.
    linger const abort { 1, 0 };
    setsockopt(m_socket, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
}

// Sleeps in slices of at most 20 ms, so even a long interval ends soon after the server begins to
// stop. False tells the script to give up.
bool FaultServer::Connection::pause(std::chrono::milliseconds interval)
{
    auto const end = std::chrono::steady_clock::now() + interval;
    while (!stopping() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(end - std::chrono::steady_clock::now(), std::chrono::milliseconds(20)));
    return !stopping();
}

// Ignoring SIGPIPE applies to the whole process; it is needed because OpenSSL writes to the socket
// itself, without MSG_NOSIGNAL. A certificate that cannot be loaded aborts the program at once
// rather than showing up later as a failed handshake.
FaultServer::FaultServer(Script script, Certificate certificate)
    : m_script(std::move(script))
{
    // A client that goes away must not end the test program.
    signal(SIGPIPE, SIG_IGN);
    if (certificate != Certificate::none) {
        SSL_CTX* context = SSL_CTX_new(TLS_server_method());
        std::string const name = certificate_name(certificate);
        if (SSL_CTX_use_certificate_chain_file(context, pki_file(name + ".pem").c_str()) != 1
            || SSL_CTX_use_PrivateKey_file(context, pki_file(name + ".key").c_str(), SSL_FILETYPE_PEM) != 1)
            std::abort();
        // Lets a repeated SSL_write pass its bytes from another address. Length and content must
        // still match the first try, which holds in send() because it repeats with the same
        // remaining view.
        SSL_CTX_set_mode(context, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
        m_tls_context = context;
    }
    m_socket = listening_socket(m_port);
    // Started last, since the thread uses the socket and, through its workers, the TLS context.
    m_acceptor = std::thread([this] { accept_loop(); });
}

// The acceptor is joined first because it adds workers; after that m_workers cannot grow and is
// read without the lock. The context goes last, when no session is being set up from it, and
// freeing a null one does nothing.
FaultServer::~FaultServer()
{
    m_stopping = true;
    m_acceptor.join();
    for (auto& worker : m_workers)
        worker.join();
    close(m_socket);
    SSL_CTX_free(static_cast<SSL_CTX*>(m_tls_context));
}

std::string FaultServer::origin() const
{
    return std::string(m_tls_context ? "https" : "http") + "://127.0.0.1:" + std::to_string(m_port);
}

// The 50 ms poll bounds how long the destructor waits, as accept4 is entered only when a client is
// pending. Finished workers stay in the vector until the destructor joins them.
void FaultServer::accept_loop()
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

// Takes one client through the handshake, the request head, the script and the closing. If the
// handshake or the head fails, the script is skipped but the socket and session are still released
// here.
void FaultServer::serve(int client)
{
    // Short socket time-outs keep every blocking call watching `m_stopping`.
    timeval const tick { 0, 100'000 };
    setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &tick, sizeof tick);
    setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &tick, sizeof tick);
    int const yes = 1;
    setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);

    SSL* tls = nullptr;
    // A socket time-out surfaces in OpenSSL as "want read" or "want write"; those are tried again
    // until the server stops, and other errors end the connection.
    auto retry = [&](int result) {
        int const error = SSL_get_error(tls, result);
        return !m_stopping && (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE);
    };
    bool ready = true;
    if (m_tls_context) {
        tls = SSL_new(static_cast<SSL_CTX*>(m_tls_context));
        SSL_set_fd(tls, client);
        int accepted;
        while ((accepted = SSL_accept(tls)) <= 0 && retry(accepted)) { }
        ready = accepted == 1;
    }
    std::string head;
    char buffer[16384];
    // The head may arrive in several reads, so the search covers everything received so far. Bytes
    // that follow the blank line in the same read stay in the string given to the script.
    while (ready && head.find("\r\n\r\n") == std::string::npos) {
        int received;
        if (tls) {
            received = SSL_read(tls, buffer, sizeof buffer);
            if (received <= 0 && retry(received))
                continue;
        } else {
            received = static_cast<int>(recv(client, buffer, sizeof buffer, 0));
            if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) && !m_stopping)
                continue;
        }
        if (received <= 0)
            ready = false;
        else {
            // Counts request bytes after decryption. The handshake does not add to it, so a client
            // that gives up on the certificate leaves the count at 0.
            m_bytes_received += static_cast<std::uint64_t>(received);
            head.append(buffer, static_cast<std::size_t>(received));
        }
    }

    Connection connection(*this, client, tls);
    if (ready)
        m_script(connection, head);
    // The orderly ending announces the end of the TLS stream and of the sending side before it
    // closes. After a reset it must not run, or the client would see a normal end.
    if (!connection.m_reset) {
        if (tls)
            SSL_shutdown(tls);
        ::shutdown(client, SHUT_WR);
        // Closing with unread bytes would reset: read until the client closes.
        for (int i = 0; i < 20 && !m_stopping; ++i) {
            ssize_t received = recv(client, buffer, sizeof buffer, 0);
            if (received == 0 || (received < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
                break;
        }
    }
    SSL_free(tls);
    close(client);
}

namespace faults {

namespace {

// Announces whatever length it is given; the fault scripts rely on this to promise more bytes than
// they send.
std::string head_with_length(std::uint64_t length, char const* type = "application/json")
{
    return "HTTP/1.1 200 OK\r\nContent-Type: " + std::string(type) + "\r\nConnection: close\r\nContent-Length: "
        + std::to_string(length) + "\r\n\r\n";
}

// Where a script that the client never stopped gives in and finishes its
// answer properly, so that a client without its own bound gets a whole answer
// and fails its test instead of hanging it.
constexpr auto trickle_ceiling = std::chrono::seconds(20);
// Equals 512 MiB and bounds the scripts that send by volume, as trickle_ceiling bounds those that
// send by time.
constexpr std::uint64_t endless_ceiling = 512ull * 1024 * 1024;

// JSON white space: a body that is a prefix of a document up to its end.
std::string padding(std::size_t length) { return std::string(length, ' '); }

}

// Announces the full length, sends half and then resets: with a length of 1000 the client gets 500
// spaces before the connection breaks.
FaultServer::Script reset_mid_body(std::size_t length)
{
    return [length](FaultServer::Connection& connection, std::string const&) {
        if (connection.send(head_with_length(length)) && connection.send(padding(length / 2)))
            connection.reset();
    };
}

// Sends 990 of 1000 announced bytes, for instance, and returns. serve() then closes in the orderly
// way, so only the announced length tells the client that the body is short.
FaultServer::Script close_at_99_percent(std::size_t length)
{
    return [length](FaultServer::Connection& connection, std::string const&) {
        if (connection.send(head_with_length(length, "application/octet-stream")))
            connection.send(padding(length * 99 / 100));
    };
}

// Sends the head one byte per interval. Once the 25 bytes of the start are out, each further byte
// lengthens the X-Slow value, so data keeps flowing while the head stays unfinished until the
// ceiling.
FaultServer::Script trickle_head(std::chrono::milliseconds interval)
{
    return [interval](FaultServer::Connection& connection, std::string const&) {
        std::string const start = "HTTP/1.1 200 OK\r\nX-Slow: ";
        auto const end = std::chrono::steady_clock::now() + trickle_ceiling;
        for (std::size_t i = 0; std::chrono::steady_clock::now() < end; ++i) {
            char const byte = i < start.size() ? start[i] : 'a';
            if (!connection.send(std::string_view(&byte, 1)) || !connection.pause(interval))
                return;
        }
        connection.send("\r\nContent-Type: application/json\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
    };
}

// Sends one space per interval and keeps two bytes back for the final "{}". At 100 ms about 200
// spaces go out in 20 seconds; then 99,798 more and the "{}" bring the body to exactly 100,000
// bytes.
FaultServer::Script trickle_body(std::chrono::milliseconds interval)
{
    return [interval](FaultServer::Connection& connection, std::string const&) {
        std::size_t const length = 100'000;
        if (!connection.send(head_with_length(length)))
            return;
        auto const end = std::chrono::steady_clock::now() + trickle_ceiling;
        std::size_t sent = 0;
        for (; sent < length - 2 && std::chrono::steady_clock::now() < end; ++sent) {
            if (!connection.send(" ") || !connection.pause(interval))
                return;
        }
        connection.send(padding(length - 2 - sent) + "{}");
    };
}

// The head gives no length, so the client cannot know the size beforehand and has to stop by
// counting what it reads.
FaultServer::Script endless_body()
{
    return [](FaultServer::Connection& connection, std::string const&) {
        if (!connection.send("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n["))
            return;
        // Two quotes and a comma plus 65,533 letters make exactly 64 KiB. Each piece is one more
        // array element, so the body stays the beginning of valid JSON.
        std::string const piece = "\"" + std::string(64 * 1024 - 3, 'x') + "\",";
        for (std::uint64_t sent = 0; sent < endless_ceiling && connection.send(piece); sent += piece.size()) { }
    };
}

// The head states the full length even when it lies above the ceiling, where the sending stops. A
// client that refuses the size makes send() fail, which ends the loop early.
FaultServer::Script announced_length(std::uint64_t length)
{
    return [length](FaultServer::Connection& connection, std::string const&) {
        if (!connection.send(head_with_length(length, "application/octet-stream")))
            return;
        std::string const piece(64 * 1024, 'x');
        for (std::uint64_t sent = 0; sent < std::min(length, endless_ceiling) && connection.send(piece); sent += piece.size()) { }
    };
}

FaultServer::Script redirect_loop()
{
    return [](FaultServer::Connection& connection, std::string const& head) {
        // "GET /path HTTP/1.1": back to the same path.
        auto const start = head.find(' ') + 1;
        // For "GET /start HTTP/1.1" the path begins at 4 and the next space is at 10, so six
        // characters, "/start", are taken.
        std::string const path = head.substr(start, head.find(' ', start) - start);
        connection.send("HTTP/1.1 302 Found\r\nLocation: " + path + "\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
    };
}

}

namespace {

FaultServer::Script answer(std::string response)
{
    return [response](FaultServer::Connection& connection, std::string const&) { connection.send(response); };
}

// Answers "/start" with a redirect to `target`, anything else with "{}".
FaultServer::Script redirect_to(std::string target)
{
    return [target](FaultServer::Connection& connection, std::string const& head) {
        // The space after the path makes this an exact match, so a longer path that begins with
        // "/start" gets the document.
        if (head.starts_with("GET /start ")) {
            connection.send("HTTP/1.1 302 Found\r\nLocation: " + target + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            return;
        }
        connection.send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
    };
}

}

// Labels must match the rows of exchange_cases letter for letter. plain_origin matters only to the
// two rows that redirect to http.
FaultServer::Script exchange_case_script(std::string_view label, std::string const& plain_origin)
{
    std::string_view const name = label;
    if (name == "a plain document")
        return answer("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
    if (name == "an informational head first")
        return answer("HTTP/1.1 103 Early Hints\r\nLink: </a.css>; rel=preload\r\n\r\n"
                      "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
    if (name == "a refusal")
        return answer("HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\nConnection: close\r\n\r\nnot here\n");
    // 65537 bytes, the smallest size over the cap, so the announcement alone has to end the
    // exchange.
    if (name == "a size announced beyond the cap")
        return faults::announced_length(exchange_case_cap + 1);
    if (name == "a body that passes the cap")
        return faults::endless_body();
    // 1000 bytes lie well below the cap, so nothing but the reader can stop this exchange.
    if (name == "a reader that stops")
        return faults::announced_length(1000);
    if (name == "a redirect to http, https only" || name == "a redirect to http, both allowed")
        return redirect_to(plain_origin + "/doc");
    if (name == "a redirect without end")
        return faults::redirect_loop();
    std::abort(); // a case without a server
}


// Listens but never accepts. The kernel still completes the connection from its queue, so a client
// connects and then waits for bytes that do not come.
SilentListener::SilentListener()
{
    m_socket = listening_socket(m_port);
}

SilentListener::~SilentListener()
{
    if (m_socket >= 0)
        close(m_socket);
}

// The port was free a moment ago and nothing listens on it after the close, so a connection to it
// is refused until another program takes it.
int closed_port()
{
    int port = 0;
    int fd = listening_socket(port);
    close(fd);
    return port;
}

TestProxy::TestProxy(Mode mode)
    : m_mode(mode)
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

// Copies the list under the lock, since workers may be adding to it.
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

// Reads one request head, records its first line, then refuses it, answers it or turns into a
// tunnel. The socket has no time-outs here; polling before the read is what keeps m_stopping in
// view.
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
        // Recorded before any answer goes out, so a test that has its response already finds the
        // line in request_lines().
        m_request_lines.push_back(request_line);
    }

    if (m_mode == Mode::refuse) {
        write_all(client, "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        close(client);
        return;
    }
    // A plain http request is answered by the proxy itself, without reaching the origin. The
    // distinct "players" value shows the test which way the request went.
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
    // From here on the bytes are passed along unread, so the TLS session runs between the client
    // and the upstream server.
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
            // Whatever one end sends goes to the other, index 1 - i. The received count is tested
            // first, so a negative value never becomes a length; the end of either side closes the
            // whole tunnel.
            if (received <= 0 || !write_all(ends[1 - i].fd, std::string_view(buffer, static_cast<std::size_t>(received))))
                closed = true;
        }
        if (closed)
            break;
    }
    close(upstream);
    close(client);
}

// A null value removes the variable. The previous value is copied first, because setenv may
// invalidate the pointer that getenv returned.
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

// An empty m_previous means the variable was not set before, so it is removed rather than left
// blank. Guards for the same name must end in reverse order to bring back the first value.
ScopedEnvironment::~ScopedEnvironment()
{
    if (m_previous)
        setenv(m_name.c_str(), m_previous->c_str(), 1);
    else
        unsetenv(m_name.c_str());
}

}
