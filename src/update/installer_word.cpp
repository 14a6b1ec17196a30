/*
 * Waits for one line from a child process and turns it into ready or failed with a short printable
 * reason. `await_installer_word` collects bytes from the pipe until there is a full line, too much
 * text, the end of the pipe, the child's end or the deadline. What it received goes through
 * `parse_installer_word`, which tidies a reason given by the child with `plain_reason`. Each way
 * out of the loop sets a word first, and the pipe is closed after it.
 */
#include "update/installer_word.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <optional>
#include <thread>

namespace valdora::update {

namespace {

// The installer's line is short; a longer one is cut here.
constexpr std::size_t max_line = 4096;
// In bytes, without the "..." added to a cut reason, so the result has at most 123.
constexpr std::size_t max_reason = 120;
// How often, while waiting, the child is looked at: it may end without
// closing the pipe (a child of its own still holds it).
constexpr std::chrono::milliseconds child_check_interval { 250 };

// Control characters become spaces, so a reason stays on one line and cannot carry terminal
// escapes.
std::string plain_reason(std::string_view text)
{
    std::string reason;
    for (char c : text) {
        unsigned char const byte = static_cast<unsigned char>(c);
        reason += byte < 0x20 || byte == 0x7F ? ' ' : c;
    }
    while (!reason.empty() && reason.back() == ' ')
        reason.pop_back();
    std::size_t const start = reason.find_first_not_of(' ');
    reason.erase(0, start == std::string::npos ? reason.size() : start);
    if (reason.size() > max_reason) {
        reason.resize(max_reason);
        // Not in the middle of a UTF-8 sequence.
        while (!reason.empty() && (static_cast<unsigned char>(reason.back()) & 0xC0) == 0x80)
            reason.pop_back();
        // The loop above dropped the trailing continuation bytes; this drops the lead byte they
        // belonged to.
        if (!reason.empty() && (static_cast<unsigned char>(reason.back()) & 0x80))
            reason.pop_back();
        reason += "...";
    }
    return reason;
}

InstallerWord failed(std::string reason) { return { false, std::move(reason) }; }

}

InstallerWord parse_installer_word(std::string_view line)
{
    // The line feed has to go first, or the carriage return of "\r\n" would not be at the end.
    if (line.ends_with('\n'))
        line.remove_suffix(1);
    if (line.ends_with('\r'))
        line.remove_suffix(1);
    if (line == "ready")
        return { true, {} };
    if (line == "failed" || line.starts_with("failed ")) {
        std::string reason = plain_reason(line.substr(6));
        return failed(reason.empty() ? "the installer gave no reason" : reason);
    }
    return failed("the installer gave an answer that is not understood");
}

InstallerWord await_installer_word(platform::ReportingChild child, std::chrono::milliseconds limit)
{
    auto const deadline = std::chrono::steady_clock::now() + limit;
    std::string received;
    // Once waitpid has returned the child, its pid may be given to another process, so it must not
    // be waited for again.
    bool reaped = false;
    std::optional<InstallerWord> word;

    // Until the text is complete, only a line with its line feed counts: "rea" keeps the wait
    // going. At the end, whatever has arrived is taken as the line.
    auto word_in = [&](bool complete) -> std::optional<InstallerWord> {
        std::size_t const end = received.find('\n');
        if (end != std::string::npos)
            return parse_installer_word(std::string_view(received).substr(0, end));
        if (complete && !received.empty())
            return parse_installer_word(received);
        return std::nullopt;
    };
    // Reads what is there; false at the end of the pipe.
    auto read_available = [&]() {
        char buffer[512];
        for (;;) {
            ssize_t length = read(child.report_fd, buffer, sizeof buffer);
            if (length < 0 && errno == EINTR)
                continue;
            // EAGAIN means the pipe is empty but still open; a length of 0 or another error counts
            // as its end.
            if (length <= 0)
                return length < 0 && errno == EAGAIN;
            received.append(buffer, static_cast<std::size_t>(length));
            // Stops early so that a child that writes without pause cannot hold the caller here
            // past the deadline.
            if (received.size() > max_line || received.find('\n') != std::string::npos)
                return true;
        }
    };
    // Without O_NONBLOCK the second read in `read_available` could block on an empty pipe, and the
    // deadline would not be looked at.
    fcntl(child.report_fd, F_SETFL, fcntl(child.report_fd, F_GETFL) | O_NONBLOCK);

    while (!word) {
        auto const now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            // Whatever it does next, it does without the launcher waiting.
            kill(-child.pid, SIGTERM);
            word = failed("the installer did not answer within " + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count()) + " seconds");
            break;
        }
        // With 100 ms left it waits 100, with 10 s left only 250, so that the child's end is
        // noticed soon.
        auto const wait = std::min(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now), child_check_interval);
        pollfd watched { child.report_fd, POLLIN, 0 };
        int const ready = poll(&watched, 1, static_cast<int>(wait.count()));
        if (ready < 0 && errno != EINTR) {
            word = failed("the installer's answer could not be read");
            break;
        }
        // poll also reports a closed pipe here, though only POLLIN was asked for; the read then
        // finds the end.
        if (ready > 0) {
            bool const open = read_available();
            if ((word = word_in(!open)))
                break;
            if (received.size() > max_line) {
                word = parse_installer_word(received.substr(0, max_line));
                break;
            }
            if (!open) {
                word = failed("the installer ended without a word");
                break;
            }
        }
        if (waitpid(child.pid, nullptr, WNOHANG) == child.pid) {
            reaped = true;
            // The child may have written its word after the last read and then ended; without this
            // read, that word would be lost.
            read_available();
            if (!(word = word_in(true)))
                word = failed("the installer ended without a word");
        }
    }
    close(child.report_fd);
    // A child that said "ready" is left running and is not waited for here.
    if (!word->ready && !reaped) {
        // It ends on its own after "failed"; no zombie is left behind.
        std::thread([pid = child.pid] {
            while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) { }
        }).detach();
    }
    return *word;
}

}
