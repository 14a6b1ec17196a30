/*
 * Converts the failure record to and from its text, keeps it in a file, and decides from it
 * whether an announced version has to wait. Reading goes through decode_failure_record, so a
 * missing, unsuitable or incomplete file all come out as no record. The decisions compare parsed
 * versions by precedence, not their text.
 */
#include "update/failure_record.h"

#include "update/semver.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

namespace valdora::update {

namespace {

// A record is three short lines; anything larger is not one.
constexpr std::size_t max_record_size = 4096;

// Keeps a value on its own line. Without this a reason holding "\nversion=9" would be read back as
// a second version line, and the last one counts.
std::string one_line(std::string_view text)
{
    std::string line;
    for (char c : text)
        line += c == '\n' || c == '\r' ? ' ' : c;
    return line;
}

}

std::string encode(FailureRecord const& record)
{
    return "version=" + one_line(record.version) + "\ntime=" + std::to_string(record.time) + "\nreason=" + one_line(record.reason) + "\n";
}

std::optional<FailureRecord> decode_failure_record(std::string_view text)
{
    FailureRecord record;
    bool has_time = false;
    while (!text.empty()) {
        std::size_t const end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without a newline is still read: the rest of the text is then taken whole.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        if (line.starts_with("version=")) {
            record.version = line.substr(8);
        } else if (line.starts_with("reason=")) {
            record.reason = line.substr(7);
        } else if (line.starts_with("time=")) {
            std::string_view value = line.substr(5);
            auto [rest, error] = std::from_chars(value.data(), value.data() + value.size(), record.time);
            // The number must fill the whole value, so "12x" is no time. A bad line also cancels a
            // good one before it.
            has_time = error == std::errc() && rest == value.data() + value.size() && !value.empty();
        }
    }
    if (record.version.empty() || !has_time)
        return std::nullopt;
    return record;
}

// The record's file on Windows: win/failure_record_win.cpp.
#ifndef _WIN32
std::optional<FailureRecord> read_failure_record(std::string const& folder)
{
    std::string const path = folder + "/" + std::string(failure_record_name);
    // O_NONBLOCK keeps the open from hanging when the name belongs to a FIFO with no writer.
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    struct stat status {};
    std::string text;
    // The checks are made on the open descriptor, so they apply to the very file that is read.
    if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size <= static_cast<off_t>(max_record_size)) {
        char buffer[max_record_size + 1];
        ssize_t length = read(fd, buffer, sizeof buffer);
        if (length > 0)
            text.assign(buffer, static_cast<std::size_t>(length));
    }
    close(fd);
    return decode_failure_record(text);
}

Result<void> write_failure_record(std::string const& folder, FailureRecord const& record)
{
    // The temporary file lies in the same folder because rename cannot cross file systems.
    std::string temporary = folder + "/." + std::string(failure_record_name) + "-XXXXXX";
    int fd = mkstemp(temporary.data());
    if (fd < 0)
        return Error { "the update record could not be written: " + std::string(std::strerror(errno)) };
    std::string const text = encode(record);
    bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    // close comes first in the condition so that the descriptor is closed even after a failed
    // write.
    written = close(fd) == 0 && written;
    std::string const path = folder + "/" + std::string(failure_record_name);
    if (!written || rename(temporary.c_str(), path.c_str()) != 0) {
        // The error text is built before unlink, which may change errno.
        Error error { "the update record could not be written: " + std::string(std::strerror(errno)) };
        unlink(temporary.c_str());
        return error;
    }
    return {};
}

void remove_failure_record(std::string const& folder)
{
    unlink((folder + "/" + std::string(failure_record_name)).c_str());
}
#endif

bool holds_back(FailureRecord const& record, std::string_view announced_version, std::time_t now)
{
    auto recorded = parse_version_text(record.version);
    auto announced = parse_version_text(announced_version);
    if (!recorded || !announced || compare_precedence(*recorded, *announced) != std::strong_ordering::equal)
        return false;
    auto const age = static_cast<std::int64_t>(now) - record.time;
    // An age of 0 to 86399 seconds holds the version back; at 86400 it is free again.
    return age >= 0 && age < std::chrono::duration_cast<std::chrono::seconds>(hold_back_period).count();
}

bool outdated_by(FailureRecord const& record, std::string_view running_version)
{
    auto recorded = parse_version_text(record.version);
    auto running = parse_version_text(running_version);
    if (!recorded)
        return true;
    // Reaching the recorded version is enough: running 1.3.0 makes a record of 1.3.0 obsolete. An
    // unreadable running version leaves the record standing.
    return running && compare_precedence(*running, *recorded) != std::strong_ordering::less;
}

}
