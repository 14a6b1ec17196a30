/*
 * Decides whether this installation takes a phased release and keeps the number that decides it.
 * installation_number makes sure the folder is private, reads the stored number, and draws and
 * stores one only when none can be read. If storing fails, the caller still gets a usable number,
 * but a later call may draw another.
 */
#include "update/rollout.h"

#include "config/config.h"
#include "update/rollout_number.h"

#include <sodium.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace valdora::update {

namespace rollout_number {

int draw()
{
    // Without a source of randomness there is no number to return, and the signature offers no way
    // to report that.
    if (sodium_init() < 0)
        std::abort();
    // Uniform over 0 to 99, without the bias a plain remainder would bring.
    return static_cast<int>(randombytes_uniform(100));
}

std::optional<int> parse(std::string_view text)
{
    if (text.size() < 2 || text.size() > 3 || text.back() != '\n')
        return std::nullopt;
    int number = 0;
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        // A leading zero is refused only in front of a second digit: "0\n" is valid, "07\n" is
        // not.
        if (text[i] < '0' || text[i] > '9' || (i == 0 && text[i] == '0' && text.size() == 3))
            return std::nullopt;
        number = number * 10 + (text[i] - '0');
    }
    return number;
}

}

#ifndef _WIN32
namespace {

constexpr char const* number_file = rollout_number::file_name;

int draw_number() { return rollout_number::draw(); }

// The stored number, if the file holds one.
std::optional<int> read_number(std::filesystem::path const& file)
{
    // O_NOFOLLOW makes the open fail if the file itself is a symbolic link.
    int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    // Larger than the three bytes of the longest valid text, so an overlong file is refused by
    // parse and not cut down to a valid number.
    char text[8];
    ssize_t size = ::read(fd, text, sizeof text);
    ::close(fd);
    if (size < 0)
        return std::nullopt;
    return rollout_number::parse(std::string_view(text, static_cast<std::size_t>(size)));
}

// Ours and writable by us alone.
bool private_folder(std::filesystem::path const& folder)
{
    struct stat info {};
    return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}
#endif

Result<std::optional<int>> read_rollout(nlohmann::json const& manifest)
{
    auto it = manifest.is_object() ? manifest.find("rollout") : manifest.end();
    if (it == manifest.end() || it->is_null())
        return std::optional<int>();
    // 50.0 is refused, being a floating-point value. An unsigned value too large for long long
    // turns negative in the conversion and is refused as well.
    if (!it->is_number_integer() || it->get<long long>() < 0 || it->get<long long>() > 100)
        return Error { "invalid value for `rollout`: " + it->dump() + ", expected a whole number from 0 to 100" };
    return std::optional<int>(static_cast<int>(it->get<long long>()));
}

bool takes_release(std::optional<int> rollout, int number)
{
    // With a figure of 30, numbers 0 to 29 take the release; 0 reaches nobody and 100 everybody.
    return !rollout || number < *rollout;
}

// The stored number's file on Windows: win/rollout_win.cpp.
#ifndef _WIN32
int installation_number(std::filesystem::path const& folder)
{
    if (folder.empty())
        return draw_number();
    std::error_code ignored;
    if (!std::filesystem::exists(folder, ignored)) {
        std::filesystem::create_directories(folder.parent_path(), ignored);
        ::mkdir(folder.c_str(), 0700);
    }
    if (!private_folder(folder))
        return draw_number();

    std::filesystem::path const file = folder / number_file;
    if (auto stored = read_number(file))
        return *stored;

    // Written whole under a name of its own, then linked into place: a
    // reader never sees half a number, and of two launchers drawing at once
    // the first to link wins and the other reads its number.
    int const drawn = draw_number();
    // The same folder keeps link and rename within one file system. mkostemp overwrites the X's in
    // place, so it needs a writable string.
    std::string temporary = (folder / (std::string(number_file) + ".XXXXXX")).string();
    int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return drawn;
    std::string const text = std::to_string(drawn) + "\n";
    // Synced before linking, so the final name does not appear ahead of its contents reaching the
    // disk.
    bool const written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
    ::close(fd);
    if (written) {
        // Unlike rename, link fails when the name exists, so it cannot replace another launcher's
        // number.
        if (::link(temporary.c_str(), file.c_str()) == 0) {
            ::unlink(temporary.c_str());
            return drawn;
        }
        if (errno == EEXIST) {
            if (auto stored = read_number(file)) {
                ::unlink(temporary.c_str());
                return *stored;
            }
            // Not a number (damaged, or not a file): ours to replace.
            if (::rename(temporary.c_str(), file.c_str()) == 0)
                return drawn;
        }
    }
    ::unlink(temporary.c_str());
    return drawn;
}

std::filesystem::path data_folder()
{
    std::filesystem::path base;
    // Relative values are passed over, as they would depend on the working directory.
    if (char const* data_home = std::getenv("XDG_DATA_HOME"); data_home && *data_home == '/')
        base = data_home;
    else if (char const* home = std::getenv("HOME"); home && *home == '/')
        base = std::filesystem::path(home) / ".local/share";
    else
        return {};
    return base / std::string(config::application_identifier);
}

#endif
}
