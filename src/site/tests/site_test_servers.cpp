// The site tests' servers as a program of their own, for a client in another
// process: the Windows build's tests run under Wine and reach these native
// servers on 127.0.0.1. Usage:
//   site_test_servers --pki=FOLDER --list=FILE
// FOLDER holds the client build's test certificates. Once every server
// listens, FILE appears (written whole, then renamed), one server a line:
// "<name> <origin>". The servers run until SIGTERM or SIGINT.
#include "test_servers.h"

#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace valdora::site::testing;
using namespace std::chrono_literals;

namespace {

// The request head back as the body, so that the client sees what it sent.
void echo_head(FaultServer::Connection& connection, std::string const& head)
{
    std::string const sent = head.substr(0, head.find("\r\n\r\n") + 4);
    connection.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(sent.size()) + "\r\nConnection: close\r\n\r\n" + sent);
}

// A head and a tenth of the body, then nothing for 30 s; a client still
// there gets the rest, so only a stall limit ends the exchange sooner.
void stall_mid_body(FaultServer::Connection& connection, std::string const&)
{
    if (!connection.send("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nConnection: close\r\n\r\n" + std::string(100, ' ')))
        return;
    for (int i = 0; i < 300; ++i) {
        if (!connection.pause(100ms))
            return;
    }
    connection.send(std::string(898, ' ') + "{}");
}

}

int main(int argc, char** argv)
{
    std::string pki;
    std::string list;
    for (int i = 1; i < argc; ++i) {
        std::string const argument = argv[i];
        if (argument.starts_with("--pki="))
            pki = argument.substr(6);
        else if (argument.starts_with("--list="))
            list = argument.substr(7);
    }
    if (pki.empty() || list.empty()) {
        std::fprintf(stderr, "usage: site_test_servers --pki=FOLDER --list=FILE\n");
        return 2;
    }
    use_pki_folder(pki);

    // Signals are taken by sigwait below, on this thread only.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    std::vector<std::pair<std::string, std::string>> origins;
    // Outlives the servers, whose scripts read it.
    std::map<std::string, FaultServer*> counted;
    std::vector<std::unique_ptr<FaultServer>> fault_servers;
    std::vector<std::unique_ptr<LocalServer>> local_servers;
    auto add_fault = [&](std::string name, FaultServer::Script script, Certificate certificate = Certificate::localhost) {
        fault_servers.push_back(std::make_unique<FaultServer>(std::move(script), certificate));
        origins.emplace_back(std::move(name), fault_servers.back()->origin());
    };

    add_fault("plain", exchange_case_script("a plain document", ""), Certificate::none);
    std::string const plain = fault_servers.back()->origin();
    auto const cases = exchange_cases();
    for (std::size_t i = 0; i < cases.size(); ++i)
        add_fault("exchange-" + std::to_string(i), exchange_case_script(cases[i].label, plain));

    auto const tls = tls_cases();
    for (std::size_t i = 0; i < tls.size(); ++i) {
        auto server = std::make_unique<LocalServer>(tls[i].certificate, tls[i].range);
        server->routes().Get("/doc", [](auto const&, auto& response) { response.set_content(R"({"players":7})", "application/json"); });
        server->start();
        origins.emplace_back("tls-" + std::to_string(i), server->origin());
        local_servers.push_back(std::move(server));
    }

    // /hop/N redirects N times in a row (relative targets), then answers.
    auto hops = std::make_unique<LocalServer>(Certificate::localhost);
    hops->routes().Get(R"(/hop/(\d+))", [](httplib::Request const& request, auto& response) {
        int remaining = std::stoi(request.matches[1]);
        if (remaining == 0)
            return response.set_content(R"({"players":"arrived"})", "application/json");
        response.status = remaining % 2 ? 302 : 307;
        response.set_header("Location", "/hop/" + std::to_string(remaining - 1));
    });
    hops->start();
    origins.emplace_back("hops", hops->origin());
    local_servers.push_back(std::move(hops));

    // Servers that count the request bytes they receive, one per
    // certificate, and a plain server that tells the counts:
    // GET /received/<name> answers with the decimal count of "<name>".
    for (auto const& [name, certificate] : { std::pair { "good", Certificate::localhost }, { "stray", Certificate::stray },
                                              { "mismatch", Certificate::mismatch }, { "expired", Certificate::expired } }) {
        add_fault(std::string("counted-") + name, exchange_case_script("a plain document", ""), certificate);
        counted[name] = fault_servers.back().get();
    }
    add_fault("received", [&counted](FaultServer::Connection& connection, std::string const& head) {
        std::string const prefix = "GET /received/";
        std::string count = "unknown";
        if (head.starts_with(prefix)) {
            auto const name = head.substr(prefix.size(), head.find(' ', prefix.size()) - prefix.size());
            if (auto found = counted.find(name); found != counted.end())
                count = std::to_string(found->second->bytes_received());
        }
        connection.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(count.size()) + "\r\nConnection: close\r\n\r\n" + count);
    }, Certificate::none);

    add_fault("headers", echo_head);
    add_fault("stall", stall_mid_body);
    add_fault("trickle-head", faults::trickle_head());
    add_fault("trickle-body", faults::trickle_body());
    add_fault("reset-mid-body", faults::reset_mid_body());
    add_fault("close-at-99-percent", faults::close_at_99_percent());
    SilentListener silent;
    origins.emplace_back("silent", "https://127.0.0.1:" + std::to_string(silent.port()));

    {
        std::ofstream out(list + ".tmp");
        for (auto const& [name, origin] : origins)
            out << name << ' ' << origin << '\n';
    }
    std::filesystem::rename(list + ".tmp", list);

    int signal = 0;
    sigwait(&signals, &signal);
    return 0;
}
