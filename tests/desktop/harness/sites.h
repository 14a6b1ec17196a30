// Sites for desktop tests, all on the loopback interface:
//   closed_port(), dead_origin(), dead_update_address(): an address nothing
//     answers (bound, never listened on, held for the test program's life), so
//     a connection is refused at once; the defaults of every Launcher.
//   LoopbackSite: an in-process http server on 127.0.0.1 with a "/game" page,
//     routes of the test's own, and a log of the requests it got; the same
//     server is a second origin as http://localhost:PORT.
//   DevSite: the development site (tools/devsite) as a process, over http or
//     https, with its signed test updates and release folders of the test's
//     own; its request log is its standard error.
#pragma once

#include "harness/process.h"

#include <httplib.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <functional>
#include <mutex>
#include <thread>

namespace desktop {

// A TCP socket bound to a port of 127.0.0.1 that the system picked: the
// socket and its port.
inline std::pair<int, int> bound_loopback_socket()
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return { fd, ntohs(address.sin_port) };
}

// A port of 127.0.0.1 bound by this program and never listened on: its
// socket stays open, so no one else can take the port.
inline int closed_port()
{
    static int const port = bound_loopback_socket().second;
    return port;
}
inline std::string dead_origin() { return "http://127.0.0.1:" + std::to_string(closed_port()); }
inline std::string dead_update_address() { return "https://127.0.0.1:" + std::to_string(closed_port()) + "/download/latest.json"; }

// A port of 127.0.0.1 that was free a moment ago.
inline int free_port()
{
    auto [fd, port] = bound_loopback_socket();
    close(fd);
    return port;
}

inline bool accepts_connections(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool accepted = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return accepted;
}

class LoopbackSite {
public:
    struct Request {
        std::string method;
        std::string path; // with the query
        std::string host;
    };

    // `routes` adds the test's own pages before the server starts.
    explicit LoopbackSite(std::function<void(httplib::Server&)> const& routes = {})
    {
        m_server.Get("/game", [](httplib::Request const&, httplib::Response& response) {
            response.set_content("<!doctype html><title>game</title><body style='background:#333'>game page", "text/html");
        });
        if (routes)
            routes(m_server);
        m_server.set_logger([this](httplib::Request const& request, httplib::Response const&) {
            std::lock_guard lock(m_mutex);
            std::string path = request.path;
            for (auto separator = '?'; auto const& [name, value] : request.params) {
                path += separator + name + "=" + value;
                separator = '&';
            }
            m_requests.push_back({ request.method, path, request.get_header_value("Host") });
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        // Bound and listening already: connections wait in the backlog until the thread accepts them.
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }
    ~LoopbackSite()
    {
        m_server.stop();
        m_thread.join();
    }
    LoopbackSite(LoopbackSite const&) = delete;
    LoopbackSite& operator=(LoopbackSite const&) = delete;

    int port() const { return m_port; }
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    std::string other_origin() const { return "http://localhost:" + std::to_string(m_port); }
    std::string game() const { return origin() + "/game"; }

    // Every request answered so far, in order (query parameters in name order).
    std::vector<Request> requests() const
    {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

private:
    httplib::Server m_server;
    int m_port { 0 };
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::vector<Request> m_requests;
};

struct DevSiteOptions {
    int port { 0 }; // on 127.0.0.1; 0: one that is free
    bool https { false };
    int update_pause_ms { 0 }; // sends each test installer and release package in two halves this far apart
    int latency_ms { 0 }; // answers every request this long after it arrived
    int showcase_status { 0 }; // answers the showcase with this status instead
    bool moved_documents { false }; // the showcase and the news first redirect, with a body
    // Release folders published under /download/releases/<name>/ (read at
    // each request, so a test may fill them once it knows the site's origin).
    std::vector<std::pair<std::string, fs::path>> releases;
    // The https certificate and key; "": the build's test certificate. (A
    // release made by scripts/release.sh trusts its own build's authority.)
    fs::path certificate;
    fs::path key;
};

class DevSite {
public:
    using Options = DevSiteOptions;

    explicit DevSite(Options options = {})
        : m_options(options)
        , m_port(options.port ? options.port : free_port())
        , m_folder(fs::temp_directory_path() / ("valdora-devsite-" + std::to_string(getpid()) + "-" + std::to_string(m_port)))
    {
        std::vector<std::string> arguments { "--port=" + std::to_string(m_port) };
        if (options.https)
            arguments.push_back("--https");
        if (options.update_pause_ms)
            arguments.push_back("--update-pause-ms=" + std::to_string(options.update_pause_ms));
        if (options.latency_ms)
            arguments.push_back("--latency-ms=" + std::to_string(options.latency_ms));
        if (options.showcase_status)
            arguments.push_back("--showcase-status=" + std::to_string(options.showcase_status));
        if (options.moved_documents)
            arguments.push_back("--moved-documents");
        for (auto const& [name, folder] : options.releases)
            arguments.push_back("--release=" + name + "=" + folder.string());
        if (!options.certificate.empty())
            arguments.push_back("--cert=" + options.certificate.string());
        if (!options.key.empty())
            arguments.push_back("--key=" + options.key.string());
        m_process.emplace(VALDORA_DEVSITE, arguments, Environment {}, Process::Io::Captured, m_folder);
        EXPECT_TRUE(eventually([&] { return accepts_connections(m_port) || !m_process->running(); }, 20s) && m_process->running())
            << "the development site did not start: " << m_process->errors();
    }
    ~DevSite()
    {
        m_process.reset();
        std::error_code ignored;
        fs::remove_all(m_folder, ignored);
    }
    DevSite(DevSite const&) = delete;
    DevSite& operator=(DevSite const&) = delete;

    int port() const { return m_port; }
    // https uses the name of the build's test certificate.
    std::string origin() const { return (m_options.https ? "https://localhost:" : "http://127.0.0.1:") + std::to_string(m_port); }
    // The same site under another origin (http only).
    std::string other_origin() const { return "http://localhost:" + std::to_string(m_port); }
    // The manifest of one of the site's test updates (see tools/devsite/update_content.h).
    std::string manifest(std::string const& update) const { return origin() + "/download/update/" + update + "/latest.json"; }
    // The address of a published release folder's files, and its manifest.
    std::string release(std::string const& name) const { return origin() + "/download/releases/" + name + "/"; }
    std::string release_manifest(std::string const& name) const { return release(name) + "latest.json"; }
    // The site's request log: one "STATUS METHOD PATH USER-AGENT" line a request.
    std::string log() const { return m_process->errors(); }

    // A JSON document of the site, or null.
    json get(std::string const& path) const
    {
        auto response = client().Get(path);
        return response ? json::parse(response->body, nullptr, false) : json();
    }
    void post(std::string const& path, std::string const& body = "") const { client().Post(path, body, "text/plain"); }

private:
    // The test's own reads need no certificate check: the site is its own child.
    httplib::Client client() const
    {
        httplib::Client client(origin());
        client.enable_server_certificate_verification(false);
        return client;
    }

    Options m_options;
    int m_port;
    fs::path m_folder;
    std::optional<Process> m_process;
};

}
