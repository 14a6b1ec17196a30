// Prints what the updater's download and verification of a large installer
// cost next to `curl -o` followed by `minisign -V` of the same file from the
// same loopback HTTPS server, run alternately; each side runs in a child
// process whose peak resident memory is read when it ends.
//   update_benchmark [rounds] [MiB]
#include "site/root_store.h"
#include "update/download.h"
#include "update/minisign.h"

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <sodium.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// One binary plays two parts: main prepares the files, the server and the rounds, and starts
// itself again with --fetch to act as the updater in a child process. The random installer is
// written and signed first, then a forked process serves it and sends its port back through a
// pipe. Each round passes the updater, curl and minisign one by one to run, which waits for the
// child and returns its time, peak memory and success. The medians of those figures make up the
// report, and the exit status tells whether every child succeeded.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// The defaults double as the result for a program that could not be started: no time, no memory,
// not ok.
struct Run {
    double seconds { 0 };
    double peak_mib { 0 };
    bool ok { false };
};

// A file that cannot be opened gives an empty string, not an error.
std::string read_file(fs::path const& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

// Runs a program to its end; its time and peak resident memory.
Run run(std::vector<std::string> arguments)
{
    // The pointers lead into the strings of arguments, which is taken by value so that they are
    // writable and live until the child has been started. The first one must be a path, since
    // posix_spawn does not search PATH.
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    auto const start = Clock::now();
    pid_t child = 0;
    if (posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return {};
    int status = 0;
    rusage usage {};
    // wait4 reports the usage of this one child; getrusage for children would give the largest
    // peak of all those waited for so far.
    wait4(child, &status, 0, &usage);
    // Linux counts ru_maxrss in KiB, so 65536 becomes 64 MiB. A child ended by a signal counts as
    // failed, like one with a non-zero status.
    return { std::chrono::duration<double>(Clock::now() - start).count(), usage.ru_maxrss / 1024.0, WIFEXITED(status) && WEXITSTATUS(status) == 0 };
}

std::string base64(std::string const& bytes)
{
    std::string encoded(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(encoded.data(), encoded.size(), reinterpret_cast<unsigned char const*>(bytes.data()), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    // The encoded length includes a terminating null byte, which is cut off here: 3 bytes need 5
    // characters, of which 4 remain.
    encoded.resize(encoded.size() - 1);
    return encoded;
}

// Works on a sorted copy; 3, 1, 2 gives 2, and an even count gives the mean of the middle two. It
// needs at least one value, which main ensures by running at least one round.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    std::size_t const middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The updater's side, in its own process: download with a progress event
// payload made per piece (as the command sends them), then verification.
int fetch_and_verify(char const* address, char const* signature_file, char const* key_file)
{
    // The signature and the key are handed to verify_update as base64 of the whole files' text,
    // not as the files' content itself.
    std::string const signature = base64(read_file(signature_file));
    std::string const key = base64(read_file(key_file));
    // The program parses its roots once at startup, not during an update.
    auto const started = Clock::now();
    (void)valdora::site::built_in_roots();
    auto const parsed = Clock::now();
    std::size_t payload_bytes = 0;
    auto bytes = valdora::update::download(address, [&](std::uint64_t done, std::optional<std::uint64_t> total) {
        // The sizes are added up so that the work of building each payload has a use, and so that
        // the return value below can tell whether any progress was reported at all. A download of
        // unknown length gets a null total.
        payload_bytes += nlohmann::json { { "done", done }, { "total", total ? nlohmann::json(*total) : nlohmann::json(nullptr) } }.dump().size();
    });
    if (!bytes) {
        std::fprintf(stderr, "download: %s\n", bytes.error().c_str());
        return 1;
    }
    auto const downloaded = Clock::now();
    // The version is the one the signing command in main writes into the signature's comment; the
    // two have to be changed together.
    if (auto verified = valdora::update::verify_update(bytes->view(), signature, key, "0.2.0"); !verified) {
        std::fprintf(stderr, "verify: %s\n", verified.error().c_str());
        return 1;
    }
    auto const verified = Clock::now();
    auto seconds = [](auto d) { return std::chrono::duration<double>(d).count(); };
    // Seconds for parsing the roots, downloading and verifying. run redirects nothing, so this
    // line appears in the benchmark's own output.
    std::printf("%.4f %.4f %.4f\n", seconds(parsed - started), seconds(downloaded - parsed), seconds(verified - downloaded));
    return payload_bytes > 0 ? 0 : 1;
}

}

int main(int argc, char** argv)
{
    if (argc == 5 && std::string(argv[1]) == "--fetch")
        return fetch_and_verify(argv[2], argv[3], argv[4]);

    int const rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::size_t const mebibytes = argc > 2 ? static_cast<std::size_t>(std::max(1, std::atoi(argv[2]))) : 100;
    std::string pattern = (fs::temp_directory_path() / "valdora-update-benchmark-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs the writable string and not a
    // temporary.
    fs::path const folder = mkdtemp(pattern.data());
    fs::path const installer = folder / "installer.exe";
    fs::path const signature = folder / "installer.exe.minisig";
    fs::path const key_folder = VALDORA_TEST_UPDATE_KEY_DIR;

    // An installer of random bytes (as compressed setup programs are), signed
    // prehashed with the test build's key.
    {
        // The enclosing block frees this buffer before any child is started. A size of 100 MiB is
        // 104857600 bytes, and as whole MiB are multiples of 8 the loop below fills it to the end.
        std::string bytes(mebibytes << 20, '\0');
        // The fixed seed gives the same bytes in each run of the benchmark.
        std::mt19937_64 random(7);
        for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
            std::uint64_t value = random();
            std::memcpy(bytes.data() + i, &value, 8);
        }
        bytes[0] = 'M';
        bytes[1] = 'Z';
        // The temporary stream closes at the end of this statement, so the file is complete when
        // minisign reads it.
        std::ofstream(installer, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    std::string const sign = std::string(MINISIGN_PROGRAM) + " -S -s '" + (key_folder / "update.key").string() + "' -m '" + installer.string()
        + "' -x '" + signature.string() + "' -t 'file:installer.exe\tversion:0.2.0' >/dev/null";
    if (std::system(sign.c_str()) != 0) {
        std::fprintf(stderr, "signing failed\n");
        return 1;
    }

    // The server runs in a process of its own: the process that starts the
    // measured ones stays small, so their peak memory is their own (a child
    // starts out counting its parent's pages until it execs).
    int ready[2];
    if (pipe(ready) != 0)
        return 1;
    pid_t const server_process = fork();
    if (server_process == 0) {
        close(ready[0]);
        httplib::SSLServer server(VALDORA_TEST_PKI_DIR "/localhost.pem", VALDORA_TEST_PKI_DIR "/localhost.key");
        // Read after the fork, so the installer's bytes take up memory in the server process
        // alone.
        std::string const body = read_file(installer);
        server.Get("/installer.exe", [&body](httplib::Request const&, httplib::Response& response) {
            response.set_content_provider(body.size(), "application/octet-stream", [&body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                // Hands over at most 1 MiB per call; the library calls again with a higher offset
                // until the whole length is sent, so a 3 MiB file takes at least three calls.
                return sink.write(body.data() + offset, std::min<std::size_t>(length, 1 << 20));
            });
        });
        int const bound = server.bind_to_any_port("127.0.0.1");
        if (write(ready[1], &bound, sizeof bound) != sizeof bound)
            _exit(1);
        server.listen_after_bind();
        // _exit leaves out the exit handlers and buffered output inherited from the parent, which
        // would otherwise run or be written twice.
        _exit(0);
    }
    // With the parent's write end closed, a server that dies before sending its port makes the
    // read below return 0 and the benchmark end, instead of waiting for ever.
    close(ready[1]);
    int port = 0;
    if (read(ready[0], &port, sizeof port) != sizeof port)
        return 1;
    // The port is sent before the server enters its accept loop, so it gets a moment to do so.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::string const address = "https://localhost:" + std::to_string(port) + "/installer.exe";
    fs::path const copy = folder / "copy.exe";

    std::vector<double> updater_time, updater_peak, tools_time, tools_peak;
    bool all_ok = true;
    for (int round = 0; round < rounds; ++round) {
        Run updater = run({ argv[0], "--fetch", address, signature.string(), (key_folder / "update.pub").string() });
        // Lets curl create its file anew in each round; in the first one there is nothing to
        // remove, which is no error.
        fs::remove(copy);
        Run fetch = run({ CURL_PROGRAM, "-s", "-o", copy.string(), "--cacert", VALDORA_TEST_PKI_DIR "/test-authority.pem", address });
        Run check = run({ MINISIGN_PROGRAM, "-V", "-q", "-p", (key_folder / "update.pub").string(), "-x", signature.string(), "-m", copy.string() });
        all_ok = all_ok && updater.ok && fetch.ok && check.ok;
        updater_time.push_back(updater.seconds);
        updater_peak.push_back(updater.peak_mib);
        // The two tools run one after the other, so their times add up, while the peak is the
        // larger of the two: 10 and 110 MiB count as 110.
        tools_time.push_back(fetch.seconds + check.seconds);
        tools_peak.push_back(std::max(fetch.peak_mib, check.peak_mib));
        std::printf("round %d: updater %.3f s %.1f MiB | curl+minisign %.3f s (%.3f + %.3f) %.1f MiB\n", round + 1, updater.seconds,
            updater.peak_mib, fetch.seconds + check.seconds, fetch.seconds, check.seconds, std::max(fetch.peak_mib, check.peak_mib));
    }
    // The server would go on listening for ever, so it is ended by a signal and then waited for
    // before its folder is removed.
    kill(server_process, SIGTERM);
    waitpid(server_process, nullptr, 0);
    fs::remove_all(folder);

    double const ratio = median(updater_time) / median(tools_time);
    std::printf("installer %zu MiB, %d rounds, medians:\n", mebibytes, rounds);
    // The memory goal grows with the file: 100 MiB allows the updater 164 MiB.
    std::printf("  updater download + verification: %.3f s, peak %.1f MiB (goal: at most %zu MiB)\n", median(updater_time), median(updater_peak), mebibytes + 64);
    std::printf("  curl -o, then minisign -V:       %.3f s, peak %.1f MiB\n", median(tools_time), median(tools_peak));
    std::printf("  time ratio: %.2f (goal: at most 1.20)\n", ratio);
    if (!all_ok)
        std::printf("  SOME RUNS FAILED\n");
    return all_ok ? 0 : 1;
}
