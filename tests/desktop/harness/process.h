// A child process of a desktop test, in a process group of its own, with its
// standard error (and output, unless it speaks the line protocol) captured in
// files. Whatever path the test takes (an assertion that fails included), the
// destructor kills the whole group and reaps the child; a group member still
// alive after that is reported as a failure. The child also dies with the
// test program (parent-death signal).
#pragma once

#include "harness/wait.h"
#include "support/files.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace desktop {

using nlohmann::json;
namespace fs = std::filesystem;

// Variables set in the child; an empty optional removes the variable.
using Environment = std::vector<std::pair<std::string, std::optional<std::string>>>;

using valdora::test_support::read_file;

inline std::string trimmed(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// Runs a shell command and returns its standard output.
inline std::string run(std::string const& command)
{
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char chunk[4096];
        for (size_t count; (count = fread(chunk, 1, sizeof chunk, pipe)) > 0;)
            output.append(chunk, count);
        pclose(pipe);
    }
    return output;
}

// The numeric names in /proc: every process of the machine (of this pid namespace).
inline std::vector<pid_t> all_processes()
{
    std::vector<pid_t> found;
    if (DIR* processes = opendir("/proc")) {
        while (dirent* entry = readdir(processes)) {
            if (entry->d_name[0] >= '1' && entry->d_name[0] <= '9')
                found.push_back(static_cast<pid_t>(std::atoi(entry->d_name)));
        }
        closedir(processes);
    }
    return found;
}

// A process's state letter and process group, from /proc/<pid>/stat;
// nothing when it is gone.
struct ProcessStatus {
    char state;
    pid_t group;
    bool alive() const { return state != 'Z' && state != 'X'; } // not an unreaped zombie
};
inline std::optional<ProcessStatus> status_of(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return std::nullopt;
    // pid (comm) state ppid pgrp ...: the name may hold spaces and parentheses.
    std::istringstream fields(line.substr(line.rfind(')') + 1));
    ProcessStatus status { 0, 0 };
    pid_t parent = 0;
    fields >> status.state >> parent >> status.group;
    return status;
}

// Whether `pid` is a live process (not an unreaped zombie, not gone).
inline bool process_alive(pid_t pid)
{
    auto const status = status_of(pid);
    return status && status->alive();
}

// Whether a live (not yet reaped zombie) process is in group `group`.
inline bool group_alive(pid_t group)
{
    for (pid_t pid : all_processes()) {
        auto const status = status_of(pid);
        if (status && status->group == group && status->alive())
            return true;
    }
    return false;
}

// The program a process runs ("" when it is gone), and its arguments.
inline fs::path executable_of(pid_t pid)
{
    std::error_code error;
    return fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
}
inline std::vector<std::string> arguments_of(pid_t pid)
{
    std::vector<std::string> arguments;
    std::istringstream text(read_file("/proc/" + std::to_string(pid) + "/cmdline"));
    for (std::string argument; std::getline(text, argument, '\0');)
        arguments.push_back(argument);
    return arguments;
}

// The live processes whose environment holds `entry` ("NAME=value").
inline std::vector<pid_t> processes_with_environment(std::string const& entry)
{
    std::vector<pid_t> found;
    std::string const nul(1, '\0');
    for (pid_t pid : all_processes()) {
        std::string const environment = nul + read_file("/proc/" + std::to_string(pid) + "/environ");
        if (environment.find(nul + entry + nul) != std::string::npos && process_alive(pid))
            found.push_back(pid);
    }
    return found;
}

// The exit code of a wait status, or 128 + the signal that ended it.
inline int exit_code(int status)
{
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class Process {
public:
    enum class Io {
        Captured,     // standard output and error into files
        LineProtocol, // JSON lines on standard input and output; standard error into a file
    };

    // Starts `program` with `arguments`; its output files go into `log_folder`.
    Process(std::string program, std::vector<std::string> arguments, Environment const& environment, Io io, fs::path const& log_folder)
        : m_name(fs::path(program).filename().string())
    {
        signal(SIGPIPE, SIG_IGN);
        static int count = 0;
        fs::create_directories(log_folder);
        std::string stem = (log_folder / (m_name + "-" + std::to_string(getpid()) + "-" + std::to_string(count++))).string();
        m_output_file = stem + ".out";
        m_error_file = stem + ".err";
        int to_child[2] { -1, -1 };
        int from_child[2] { -1, -1 };
        if (io == Io::LineProtocol) {
            EXPECT_EQ(pipe2(to_child, O_CLOEXEC), 0);
            EXPECT_EQ(pipe2(from_child, O_CLOEXEC), 0);
        }
        pid_t parent = getpid();
        m_pid = fork();
        if (m_pid == 0) {
            setpgid(0, 0);
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent)
                _exit(127);
            int error = open(m_error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(error, STDERR_FILENO);
            if (io == Io::LineProtocol) {
                dup2(to_child[0], STDIN_FILENO);
                dup2(from_child[1], STDOUT_FILENO);
            } else {
                int null = open("/dev/null", O_RDONLY);
                int output = open(m_output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                dup2(null, STDIN_FILENO);
                dup2(output, STDOUT_FILENO);
            }
            for (auto const& [name, value] : environment) {
                if (value)
                    setenv(name.c_str(), value->c_str(), 1);
                else
                    unsetenv(name.c_str());
            }
            std::vector<char*> argv { program.data() };
            for (auto& argument : arguments)
                argv.push_back(argument.data());
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            std::fprintf(stderr, "cannot run %s\n", program.c_str());
            _exit(127);
        }
        setpgid(m_pid, m_pid); // also here: the group exists before either side goes on
        if (io == Io::LineProtocol) {
            close(to_child[0]);
            close(from_child[1]);
            m_in = to_child[1];
            m_out = from_child[0];
        }
    }

    ~Process()
    {
        if (m_in >= 0)
            close(m_in);
        end_group();
        if (m_out >= 0)
            close(m_out);
        if (testing::Test::HasFailure()) {
            std::string errors = this->errors();
            if (errors.size() > 4000)
                errors = "..." + errors.substr(errors.size() - 4000);
            if (!errors.empty())
                std::cerr << "--- standard error of " << m_name << " (" << m_pid << ") ---\n" << errors << "---\n";
        }
    }
    Process(Process const&) = delete;
    Process& operator=(Process const&) = delete;

    pid_t pid() const { return m_pid; }

    // The wait status once the process has ended, or nothing if it still
    // runs after `limit`.
    std::optional<int> wait(std::chrono::milliseconds limit)
    {
        eventually([&] {
            int status = 0;
            if (!m_status && waitpid(m_pid, &status, WNOHANG) == m_pid)
                m_status = status;
            return m_status.has_value();
        },
            limit, 10ms);
        return m_status;
    }
    // The exit code (128 + signal when killed), or nothing if it still runs after `limit`.
    std::optional<int> wait_exit(std::chrono::milliseconds limit)
    {
        auto status = wait(limit);
        return status ? std::optional(exit_code(*status)) : std::nullopt;
    }
    bool running() { return !wait(0ms).has_value(); }
    // Kills the process and everything it started in its group, and reaps it.
    void kill_hard() { end_group(); }

    std::string output() const { return read_file(m_output_file); }
    std::string errors() const { return read_file(m_error_file); }

    // --- The line protocol (Io::LineProtocol) ---

    // Sends one JSON request line with a fresh "id"; the id.
    int send(json message)
    {
        int id = ++m_next_id;
        message["id"] = id;
        std::string line = message.dump() + "\n";
        if (write(m_in, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            return -1;
        return id;
    }
    // Sends a request and waits for the answer with its id; an answer
    // {"ok":false,"error":"no answer"} when none comes.
    json request(json message, std::chrono::milliseconds limit = 30s)
    {
        int id = send(std::move(message));
        if (id < 0)
            return json { { "ok", false }, { "error", "process gone" } };
        return read_until([id](json const& answer) { return answer.value("id", 0) == id; }, limit)
            .value_or(json { { "ok", false }, { "error", "no answer" } });
    }
    // Waits for the process's {"ready":true} line.
    bool wait_ready(std::chrono::milliseconds limit = 30s)
    {
        return read_until([](json const& line) { return line.contains("ready"); }, limit).has_value();
    }
    // Reads lines until one matches; every line read is kept in `lines()`.
    template<typename Predicate>
    std::optional<json> read_until(Predicate matches, std::chrono::milliseconds limit = 30s)
    {
        auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            for (size_t end; (end = m_buffer.find('\n')) != std::string::npos;) {
                auto line = json::parse(m_buffer.substr(0, end), nullptr, false);
                m_buffer.erase(0, end + 1);
                if (line.is_discarded())
                    continue;
                m_lines.push_back(line);
                if (matches(line))
                    return line;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left <= 0ms || m_out < 0)
                return std::nullopt;
            pollfd fd { m_out, POLLIN, 0 };
            if (poll(&fd, 1, static_cast<int>(std::min(left, 500ms).count())) <= 0)
                continue;
            char chunk[4096];
            ssize_t count = read(m_out, chunk, sizeof chunk);
            if (count <= 0)
                return std::nullopt;
            m_buffer.append(chunk, static_cast<size_t>(count));
        }
    }
    std::vector<json> const& lines() const { return m_lines; }

private:
    void end_group()
    {
        // A group id is not given to a new process while its group exists;
        // once it is empty, the id is no longer ours to signal.
        if (m_pid <= 0 || m_group_ended)
            return;
        kill(-m_pid, SIGKILL);
        if (!m_status) {
            int status = 0;
            if (waitpid(m_pid, &status, 0) == m_pid)
                m_status = status;
        }
        m_group_ended = eventually([&] { return !group_alive(m_pid); }, 10s);
        EXPECT_TRUE(m_group_ended) << "a process of " << m_name << "'s group outlived it";
    }

    std::string m_name;
    std::string m_output_file;
    std::string m_error_file;
    pid_t m_pid { -1 };
    int m_in { -1 };
    int m_out { -1 };
    int m_next_id { 0 };
    std::string m_buffer;
    std::vector<json> m_lines;
    std::optional<int> m_status;
    bool m_group_ended { false };
};

}
