// Prints what one server_status call costs next to one run of the curl
// program fetching the same document from the same loopback HTTPS server
// (both make a fresh connection and TLS handshake), and what parsing the
// built-in root list costs and how often it is paid.
//   site_benchmark [rounds]
#include "site/embedded_certificates.h"
#include "site/http_library.h"
#include "site/root_store.h"
#include "site/site_commands.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Serves a small fixed JSON document over TLS from a second thread while the main thread fetches
// it, once through server_status and once through a curl child in each round, so that drift in the
// machine's load falls on both. Each fetch adds its wall time and its self-reported time to the
// sample lists, which median reduces for the report. The root list is timed before the warm-up
// fetches, so that none of them has used the shared store before the first lookup is measured. The
// serving thread has to be stopped and joined before the figures are worked out.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::duration<double, std::milli>;

// Sorts its own copy, so the caller's samples keep their order. An even count gives the mean of
// the two middle values: 4, 1, 3, 2 sorts to 1, 2, 3, 4, middle is 2, and the result is (2 + 3) /
// 2 = 2.5. The list must hold at least one value.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    std::size_t const middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Drops whatever the work returns, so callers that need a result let their lambda write it to a
// captured variable.
template<typename Work>
double time_ms(Work&& work)
{
    auto const start = Clock::now();
    work();
    return Milliseconds(Clock::now() - start).count();
}

// Runs the curl program once; returns its own reported transfer time in ms
// (connect + TLS + request + response, without its process start-up).
double run_curl(std::string const& url)
{
    int pipe_ends[2];
    // A negative result stands for a run that could not be started; main tests for it, as a real
    // transfer time is never below zero.
    if (pipe(pipe_ends) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
    std::string const ca = VALDORA_TEST_PKI_DIR "/test-authority.pem";
    // The body goes to /dev/null so that the only thing curl writes to the pipe is the time asked
    // for with -w.
    char const* arguments[] = { CURL_PROGRAM, "-s", "--cacert", ca.c_str(), "-o", "/dev/null",
        "-w", "%{time_total}", url.c_str(), nullptr };
    pid_t child = 0;
    int const spawned = posix_spawn(&child, CURL_PROGRAM, &actions, nullptr, const_cast<char**>(arguments), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy of the write end has to go before reading: while it is open, read would
    // never report the end of the output and the loop would hang.
    close(pipe_ends[1]);
    std::string output;
    char buffer[256];
    ssize_t received;
    while ((received = read(pipe_ends[0], buffer, sizeof buffer)) > 0)
        output.append(buffer, static_cast<std::size_t>(received));
    close(pipe_ends[0]);
    // Checked only after the pipe is drained and closed, so both paths release it. When the spawn
    // failed there is no writer left and the loop above ends at once.
    if (spawned != 0)
        return -1;
    int status = 0;
    waitpid(child, &status, 0);
    // curl reports seconds: an output of 0.0123 becomes 12.3 ms.
    return std::atof(output.c_str()) * 1000;
}

}

int main(int argc, char** argv)
{
    // Zero, a negative number or text that is no number all become 1, so the medians have a sample
    // to work on.
    int const rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 40;
    // The library is opened here, not inside the first timed call.
    (void)valdora::site::http_library();

    httplib::SSLServer server(VALDORA_TEST_PKI_DIR "/localhost.pem", VALDORA_TEST_PKI_DIR "/localhost.key");
    // Without this, small writes of the response could be held back by the socket and the wait
    // would be counted in both sides' times.
    server.set_tcp_nodelay(true);
    server.Get("/api/public/showcase", [](auto const&, httplib::Response& response) {
        response.set_content(R"({"fusions":48210,"players":128})", "application/json");
    });
    int const port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });
    // Nothing is fetched until the accept loop runs, so the server's start is not part of any
    // figure.
    while (!server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    valdora::StartupSettings settings;
    settings.server = "https://127.0.0.1:" + std::to_string(port);
    std::string const url = settings.server + "/api/public/showcase";

    // Root list: the first call parses it, every later call reuses the store.
    auto const public_list = valdora::site::embedded::public_root_certificates();
    std::vector<double> parses;
    for (int i = 0; i < 5; ++i)
        parses.push_back(time_ms([&] { (void)valdora::site::TrustAnchors::parse(public_list); }));
    double const first_lookup = time_ms([] { (void)valdora::site::built_in_roots(); });
    double const later_lookup = time_ms([] { (void)valdora::site::built_in_roots(); });

    // Warm both sides (page cache, server threads) before measuring.
    for (int i = 0; i < 3; ++i) {
        (void)valdora::site::server_status(settings);
        run_curl(url);
    }

    std::vector<double> status_wall, status_ms, curl_wall, curl_transfer;
    for (int i = 0; i < rounds; ++i) {
        nlohmann::json result;
        status_wall.push_back(time_ms([&] { result = valdora::site::server_status(settings); }));
        if (!result.value("online", false)) {
            std::fprintf(stderr, "server_status did not reach the server: %s\n", result.dump().c_str());
            return 1;
        }
        status_ms.push_back(result["ms"].get<double>());
        double transfer = 0;
        // The wall time takes in the pipe, the spawn, the transfer and the wait for the child's
        // end; transfer carries curl's own shorter figure out of the lambda.
        curl_wall.push_back(time_ms([&] { transfer = run_curl(url); }));
        if (transfer < 0) {
            std::fprintf(stderr, "could not run %s\n", CURL_PROGRAM);
            return 1;
        }
        curl_transfer.push_back(transfer);
    }
    // stop makes listen_after_bind return in the serving thread; joining first would wait for
    // ever.
    server.stop();
    serving.join();

    double const status = median(status_wall);
    double const curl_process = median(curl_wall);
    double const curl_inside = median(curl_transfer);
    std::printf("loopback HTTPS GET /api/public/showcase, %d rounds, medians\n", rounds);
    std::printf("  server_status call (fresh client, connect, TLS, GET, parse): %8.3f ms\n", status);
    std::printf("    its reported ms (to the response head):                   %8.3f ms\n", median(status_ms));
    std::printf("  curl command, whole process (spawn to exit):               %8.3f ms\n", curl_process);
    std::printf("  curl command, its own time_total (transfer only):          %8.3f ms\n", curl_inside);
    // Below 1 means the library call is the quicker one: 6 ms against 12 ms prints 0.50x.
    std::printf("  ratio server_status / curl command:                        %8.2fx (goal <= 1.0x)\n", status / curl_process);
    std::printf("  ratio server_status / curl transfer alone:                 %8.2fx\n", status / curl_inside);
    std::printf("root list: %zu public roots (+%d test authority in this build)\n", public_list.size(),
        valdora::site::built_in_roots_include_test_authority() ? 1 : 0);
    std::printf("  parsing the list into a store, median of 5:                 %8.3f ms\n", median(parses));
    std::printf("  first built_in_roots() in the process (parses):            %8.3f ms\n", first_lookup);
    // Six decimals, since a lookup that takes less than half a microsecond would show as 0.000
    // with three.
    std::printf("  any later built_in_roots() (shared store):                  %8.6f ms\n", later_lookup);
    return 0;
}
