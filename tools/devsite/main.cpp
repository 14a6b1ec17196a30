// valdora-devsite: the local development site.
//   valdora-devsite [--port=N] [--https] [--cert=FILE --key=FILE] [--showcase-status=CODE] [--moved-documents]
//                   [--update-pause-ms=N] [--latency-ms=N] [--release=NAME=FOLDER]...
#include "game_page.h"
#include "navigation_pages.h"
#include "request_log.h"
#include "site_content.h"
#include "update_content.h"

#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <pthread.h>
#include <thread>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// Defaults describe a run with no arguments: plain HTTP on port 8080, the showcase answering 200
// and no added latency.
struct Options {
    int port { 8080 };
    bool https { false };
    std::string cert;
    std::string key;
    int showcase_status { 200 };
    bool moved_documents { false };
    valdora::devsite::UpdateOptions updates;
    int latency_ms { 0 };
    // Kept in command-line order, which is also the order main registers their routes in.
    std::vector<std::pair<std::string, std::string>> releases; // name, folder
};

// Walks the arguments once and stops with false at the first unknown or malformed one, leaving
// `options` partly filled; main then prints the usage and exits. A repeated single-value option
// simply overwrites the earlier value, while each --release adds an entry.
bool read_options(int argc, char** argv, Options& options)
{
#ifdef VALDORA_TEST_PKI_DIR
    // Set before the arguments are read, so --cert and --key can still replace the test build's
    // pair.
    options.cert = VALDORA_TEST_PKI_DIR "/localhost.pem";
    options.key = VALDORA_TEST_PKI_DIR "/localhost.key";
#endif
    for (int i = 1; i < argc; ++i) {
        std::string_view argument = argv[i];
        // Yields the text after the prefix, or nullptr when the prefix does not match:
        // "--port=9000" gives "9000". The result points into argv, so it is null-terminated and
        // can go straight to atoi. An empty value is not nullptr, so "--port=" matches and reads
        // as 0.
        auto value_of = [&](std::string_view prefix) -> char const* {
            return argument.starts_with(prefix) ? argv[i] + prefix.size() : nullptr;
        };
        if (auto value = value_of("--port="))
            options.port = std::atoi(value);
        else if (argument == "--https")
            options.https = true;
        else if (auto cert = value_of("--cert="))
            options.cert = cert;
        else if (auto key = value_of("--key="))
            options.key = key;
        else if (auto status = value_of("--showcase-status="))
            options.showcase_status = std::atoi(status);
        else if (argument == "--moved-documents")
            options.moved_documents = true;
        else if (auto pause = value_of("--update-pause-ms="))
            options.updates.pause = std::chrono::milliseconds(std::atoi(pause));
        else if (auto latency = value_of("--latency-ms=")) {
            options.latency_ms = std::atoi(latency);
            if (options.latency_ms < 0)
                return false;
        } else if (auto release = value_of("--release=")) {
            std::string_view const text = release;
            auto const equals = text.find('=');
            // Both sides of the first '=' must be non-empty: "=dir", "web" and "web=" are refused.
            // "web=/srv/a=b" is accepted as name "web" and folder "/srv/a=b".
            if (equals == 0 || equals == std::string_view::npos || equals + 1 == text.size())
                return false;
            // The name becomes part of a route pattern, which httplib treats as a regular
            // expression; these characters stand for themselves there, and none of them is a
            // slash.
            for (char c : text.substr(0, equals)) {
                if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_')
                    return false;
            }
            options.releases.emplace_back(text.substr(0, equals), text.substr(equals + 1));
        } else
            return false;
    }
    // atoi gives 0 for text that is not a number, so "--port=abc" is refused here along with 0 and
    // 65536.
    return options.port > 0 && options.port < 65536;
}

}

int main(int argc, char** argv)
{
    Options options;
    if (!read_options(argc, argv, options)) {
        std::fprintf(stderr, "usage: %s [--port=N] [--https] [--cert=FILE --key=FILE] [--showcase-status=CODE] [--moved-documents] [--update-pause-ms=N] [--latency-ms=N] [--release=NAME=FOLDER]...\n", argv[0]);
        return 2;
    }
    // Checked after all arguments are read, so the order of --https, --cert and --key does not
    // matter. Exit code 2 stands for a bad command line, 1 for a server that could not be set up
    // or listen.
    if (options.https && (options.cert.empty() || options.key.empty())) {
        std::fprintf(stderr, "--https needs --cert and --key (a test build provides defaults)\n");
        return 2;
    }

    std::unique_ptr<httplib::Server> server = options.https
        ? std::make_unique<httplib::SSLServer>(options.cert.c_str(), options.key.c_str())
        : std::make_unique<httplib::Server>();
    // Catches a certificate or key that could not be loaded, before any route is added.
    if (!server->is_valid()) {
        std::fprintf(stderr, "cannot set up TLS with %s and %s\n", options.cert.c_str(), options.key.c_str());
        return 1;
    }
    // Turns off Nagle's algorithm, so small writes are not held back waiting for earlier ones to
    // be acknowledged.
    server->set_tcp_nodelay(true);

    // The log and the state objects below are captured by reference in handlers, so they have to
    // stay alive until listen returns; being locals of main, they do.
    valdora::devsite::RequestLog request_log;
    valdora::devsite::add_request_log(*server, request_log);
    valdora::devsite::SiteState state;
    state.showcase_status = options.showcase_status;
    state.moved_documents = options.moved_documents;
    valdora::devsite::add_home_pages(*server, state);
    valdora::devsite::add_showcase(*server, state);
    valdora::devsite::add_downloads(*server, state);
    valdora::devsite::GamePageState game_state;
    valdora::devsite::add_game_page(*server, game_state);
    valdora::devsite::NavigationPagesState navigation_state;
    valdora::devsite::add_navigation_pages(*server, navigation_state);
    valdora::devsite::add_updates(*server, options.updates);
    // Registered before listening, so a wrong folder ends the program instead of showing up later
    // as failed downloads.
    for (auto const& [name, folder] : options.releases) {
        if (!valdora::devsite::add_release_folder(*server, name, folder, options.updates)) {
            std::fprintf(stderr, "--release=%s=%s: not a folder\n", name.c_str(), folder.c_str());
            return 2;
        }
    }
    // A site that far away: every answer (but the log's own) leaves that long
    // after its request arrived. Connection set-up is not slowed.
    if (options.latency_ms > 0) {
        // This handler runs after the route has filled the response and before it is written, so
        // sleeping here holds back the answer. It sleeps on the thread serving that connection,
        // leaving the other connections to their own threads.
        server->set_post_routing_handler([latency = std::chrono::milliseconds(options.latency_ms)](httplib::Request const& request, httplib::Response&) {
            if (!request.path.starts_with("/devsite/"))
                std::this_thread::sleep_for(latency);
        });
    }
    // One line per request; the user agent last (the updater's names the
    // launcher's version: "valdora-updater/0.1.4").
    server->set_logger([](httplib::Request const& request, httplib::Response const& response) {
        std::fprintf(stderr, "%d %s %s %s\n", response.status, request.method.c_str(), request.path.c_str(), request.get_header_value("User-Agent").c_str());
    });

    // Ctrl-C and SIGTERM are taken by a thread of their own, which stops the
    // server so it ends cleanly.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    // Must come before any other thread is started: new threads inherit this mask, so neither the
    // stopper below nor the server's workers get the default action, which would end the process
    // at once.
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    // The signal set is copied because the thread is detached and does not depend on main's copy.
    // Without a signal it stays in sigwait until the process ends.
    std::thread([&server, stop_signals] {
        int received = 0;
        sigwait(&stop_signals, &received);
        server->stop();
    }).detach();
    std::printf("Valdora development site on %s://127.0.0.1:%d\n", options.https ? "https" : "http", options.port);
    // Standard output is fully buffered when it goes to a pipe or file; the flush lets a waiting
    // script read the address at once.
    std::fflush(stdout);
    // Blocks while the site runs. stop() from the signal thread makes it return, and main then
    // ends with 0; false here means that the port could not be used, for example because it is
    // taken.
    if (!server->listen("127.0.0.1", options.port)) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1:%d\n", options.port);
        return 1;
    }
    return 0;
}
