#include "game/window_state.h"

#include <nlohmann/json.hpp>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>

namespace valdora::game {

// The temporary name a save writes before it renames: hidden, and spelled so
// that no player's file (a "window-state.json.backup", say) looks like one.
std::string unfinished_save_prefix(std::string const& path)
{
    std::filesystem::path target(path);
    return (target.parent_path() / ("." + target.filename().string() + ".valdora-unfinished-")).string();
}

namespace {

template<typename Integer>
bool read_integer(nlohmann::json const& record, char const* name, Integer& out)
{
    auto it = record.find(name);
    if (it == record.end() || !it->is_number_integer())
        return false;
    if (it->is_number_unsigned()) {
        auto value = it->get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(std::numeric_limits<Integer>::max()))
            return false;
        out = static_cast<Integer>(value);
        return true;
    }
    auto value = it->get<std::int64_t>();
    if (value < static_cast<std::int64_t>(std::numeric_limits<Integer>::min()) || value > static_cast<std::int64_t>(std::numeric_limits<Integer>::max()))
        return false;
    out = static_cast<Integer>(value);
    return true;
}

bool read_boolean(nlohmann::json const& record, char const* name, bool& out)
{
    auto it = record.find(name);
    if (it == record.end() || !it->is_boolean())
        return false;
    out = it->get<bool>();
    return true;
}

std::optional<WindowRecord> read_record(nlohmann::json const& value)
{
    WindowRecord record;
    if (!value.is_object())
        return std::nullopt;
    bool complete = read_integer(value, "width", record.width)
        && read_integer(value, "height", record.height)
        && read_integer(value, "x", record.x)
        && read_integer(value, "y", record.y)
        && read_integer(value, "prev_x", record.prev_x)
        && read_integer(value, "prev_y", record.prev_y)
        && read_boolean(value, "maximized", record.maximized)
        && read_boolean(value, "visible", record.visible)
        && read_boolean(value, "decorated", record.decorated)
        && read_boolean(value, "fullscreen", record.fullscreen);
    if (!complete)
        return std::nullopt;
    return record;
}

#ifndef _WIN32
Result<void> system_error(std::string const& what)
{
    return Error { what + ": " + std::strerror(errno) };
}

// Whether another process holds a write lock on the open file, of either kind
// a program may take: flock(), or a POSIX record lock (fcntl, lockf). When it
// does not, `fd` keeps a shared flock() until it is closed, so a cooperating
// writer waits for our read or our replacement.
bool locked_for_writing(int fd)
{
    if (flock(fd, LOCK_SH | LOCK_NB) != 0)
        return errno == EWOULDBLOCK;
    struct flock query {};
    query.l_type = F_RDLCK;
    query.l_whence = SEEK_SET;
    // An open-file-description query also sees this process's own record
    // locks, which a plain F_GETLK would not.
    return fcntl(fd, F_OFD_GETLK, &query) == 0 && query.l_type != F_UNLCK;
}

// Closes a descriptor at the end of the scope.
struct Descriptor {
    int fd;
    ~Descriptor()
    {
        if (fd >= 0)
            close(fd);
    }
};
#endif

}

WindowStateTable parse_window_state(std::string_view text)
{
    // The file is written without a byte order mark; the reader, which would
    // skip one, is not given the chance to.
    if (text.starts_with("\xEF\xBB\xBF"))
        return {};
    auto document = nlohmann::json::parse(text, nullptr, false);
    if (document.is_discarded() || !document.is_object())
        return {};
    WindowStateTable table;
    for (auto const& [label, value] : document.items()) {
        auto record = read_record(value);
        if (!record)
            return {};
        table.insert_or_assign(label, *record);
    }
    return table;
}

std::string format_window_state(WindowStateTable const& table)
{
    // Labels in ascending order (the table's), members in the record's order.
    nlohmann::ordered_json document = nlohmann::ordered_json::object();
    for (auto const& [label, record] : table) {
        document[label] = {
            { "width", record.width },
            { "height", record.height },
            { "x", record.x },
            { "y", record.y },
            { "prev_x", record.prev_x },
            { "prev_y", record.prev_y },
            { "maximized", record.maximized },
            { "visible", record.visible },
            { "decorated", record.decorated },
            { "fullscreen", record.fullscreen },
        };
    }
    return document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

bool corner_on_a_monitor(platform::Position corner, platform::Size size, std::vector<platform::Rectangle> const& monitors)
{
    std::int64_t const left = corner.x;
    std::int64_t const top = corner.y;
    std::int64_t const right = left + size.width;
    std::int64_t const bottom = top + size.height;
    std::pair<std::int64_t, std::int64_t> const corners[] { { left, top }, { right, top }, { left, bottom }, { right, bottom } };
    for (auto const& monitor : monitors) {
        for (auto const& [x, y] : corners) {
            if (x >= monitor.x && x < std::int64_t(monitor.x) + monitor.width && y >= monitor.y && y < std::int64_t(monitor.y) + monitor.height)
                return true;
        }
    }
    return false;
}

WindowRecord first_record(WindowReading const& reading, std::optional<platform::Size> created_size, std::vector<platform::Rectangle> const& monitors)
{
    WindowRecord record;
    if (!reading.position)
        record.x = record.y = unknown_place;
    update_record(record, reading);
    // A window first seen maximised or in full screen has no size of its own
    // yet: it returns to the size it was made with, in the middle of the
    // area it fills now.
    bool const filling = (reading.maximised || reading.fullscreen) && !reading.minimised;
    if (filling && created_size && created_size->width > 0 && created_size->height > 0) {
        record.width = static_cast<std::uint32_t>(created_size->width);
        record.height = static_cast<std::uint32_t>(created_size->height);
        if (reading.position) {
            platform::Rectangle area { reading.position->x, reading.position->y, reading.size.width, reading.size.height };
            bool const filled_size_told = reading.size.width > created_size->width || reading.size.height > created_size->height;
            if (!filled_size_told) {
                for (auto const& monitor : monitors) {
                    if (area.x >= monitor.x && area.x < monitor.x + monitor.width && area.y >= monitor.y && area.y < monitor.y + monitor.height) {
                        area = monitor;
                        break;
                    }
                }
            }
            auto centred = [](std::int32_t start, int filled, int own) {
                return start + static_cast<std::int32_t>(std::max(0, filled - own) / 2);
            };
            record.x = centred(area.x, area.width, created_size->width);
            record.y = centred(area.y, area.height, created_size->height);
        }
    }
    record.prev_x = record.x;
    record.prev_y = record.y;
    return record;
}

void update_record(WindowRecord& record, WindowReading const& reading)
{
    record.maximized = reading.maximised;
    record.fullscreen = reading.fullscreen;
    record.decorated = reading.decorated;
    record.visible = reading.visible;
    if (reading.maximised || reading.fullscreen || reading.minimised)
        return;
    if (reading.size.width > 0 && reading.size.height > 0) {
        record.width = static_cast<std::uint32_t>(reading.size.width);
        record.height = static_cast<std::uint32_t>(reading.size.height);
    }
    if (reading.position) {
        record.x = reading.position->x;
        record.y = reading.position->y;
    }
}

void record_resize(WindowRecord& record, platform::Size size, WindowReading const& now)
{
    if (now.maximised || now.minimised || now.fullscreen || size.width <= 0 || size.height <= 0)
        return;
    record.width = static_cast<std::uint32_t>(size.width);
    record.height = static_cast<std::uint32_t>(size.height);
}

void record_move(WindowRecord& record, platform::Position position, WindowReading const& now)
{
    if (now.minimised || now.fullscreen || (position.x == record.x && position.y == record.y))
        return;
    // A maximised window's move is kept: prev_x and prev_y then hold where it
    // was before, which is where it returns. Only its first move does that:
    // a window manager may move a window more than once while maximising it
    // (its frame's edges go, then its place is told again), and the place
    // to return to is the one it had in its normal state.
    if (!(now.maximised && record.maximized)) {
        record.prev_x = record.x;
        record.prev_y = record.y;
    }
    record.x = position.x;
    record.y = position.y;
    record.maximized = now.maximised;
}

std::optional<RestorePlan> restore_plan(WindowRecord const& record, std::vector<platform::Rectangle> const& monitors, bool can_place)
{
    if (record.is_empty())
        return std::nullopt;
    RestorePlan plan;
    plan.decorated = record.decorated;
    platform::Position corner = record.maximized ? platform::Position { record.prev_x, record.prev_y } : platform::Position { record.x, record.y };
    platform::Size size { static_cast<int>(std::min<std::uint32_t>(record.width, 1 << 30)), static_cast<int>(std::min<std::uint32_t>(record.height, 1 << 30)) };
    if (can_place && corner_on_a_monitor(corner, size, monitors))
        plan.place = corner;
    if (size.width > 0 && size.height > 0)
        plan.size = size;
    plan.maximise = record.maximized;
    plan.fullscreen = record.fullscreen;
    plan.show = record.visible;
    return plan;
}

// Saving and reading the file on Windows: win/window_state_win.cpp.
#ifndef _WIN32
Result<void> save_window_state(std::string const& path, WindowStateTable const& table, SaveOptions options)
{
    std::filesystem::path target(path);
    std::filesystem::path folder = target.parent_path();
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        return Error { "cannot create " + folder.string() + ": " + error.message() };

    // The name is looked at, not what a link there points to: a link is
    // replaced like a file, and its target is neither locked nor written.
    Descriptor existing { open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW) };
    if (existing.fd >= 0 && locked_for_writing(existing.fd))
        return Error { path + " is locked by another process" };

    std::string text = format_window_state(table);
    std::string temporary = unfinished_save_prefix(path) + "XXXXXX";
    int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return system_error("cannot create a temporary file beside " + path);
    auto fail = [&](std::string const& what) {
        auto result = system_error(what);
        close(fd);
        unlink(temporary.c_str());
        return result;
    };

    // A line at a time: the file is a few lines long.
    for (std::size_t done = 0; done < text.size();) {
        std::size_t const line_end = text.find('\n', done);
        std::size_t const end = line_end == std::string::npos ? text.size() : line_end + 1;
        ssize_t written = write(fd, text.data() + done, end - done);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return fail("cannot write " + temporary);
        }
        done += static_cast<std::size_t>(written);
        if (done == end && options.after_line_for_testing)
            options.after_line_for_testing();
    }
    // The new text must be on the disk before it takes the old file's name.
    if (fsync(fd) != 0)
        return fail("cannot flush " + temporary);
    if (close(fd) != 0) {
        auto result = system_error("cannot close " + temporary);
        unlink(temporary.c_str());
        return result;
    }
    if (rename(temporary.c_str(), path.c_str()) != 0) {
        auto result = system_error("cannot replace " + path);
        unlink(temporary.c_str());
        return result;
    }
    // And the rename itself survives a power loss once the folder is flushed.
    if (int folder_fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); folder_fd >= 0) {
        (void)fsync(folder_fd);
        close(folder_fd);
    }
    return {};
}
#endif

void remove_unfinished_saves(std::string const& path)
{
    std::filesystem::path target(path);
    std::string prefix = std::filesystem::path(unfinished_save_prefix(path)).filename().string();
    std::error_code error;
    for (auto const& entry : std::filesystem::directory_iterator(target.parent_path(), error)) {
        std::string name = entry.path().filename().string();
        if (name.size() == prefix.size() + 6 && name.starts_with(prefix) && entry.symlink_status(error).type() == std::filesystem::file_type::regular)
            std::filesystem::remove(entry.path(), error);
    }
}

#ifndef _WIN32
LoadedWindowState read_window_state_file(std::string const& path)
{
    // Not blocking: a pipe or a device put in the file's place must not hold
    // up the start.
    Descriptor file { open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY) };
    struct stat info;
    if (file.fd < 0 || fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode))
        return {};
    if (static_cast<std::uint64_t>(info.st_size) > max_window_state_file_size)
        return {};
    if (locked_for_writing(file.fd))
        return { .locked = true };
    std::string text;
    char chunk[16384];
    for (;;) {
        ssize_t count = read(file.fd, chunk, sizeof chunk);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return {};
        if (count == 0)
            break;
        text.append(chunk, static_cast<std::size_t>(count));
        if (text.size() > max_window_state_file_size)
            return {};
    }
    return { .table = parse_window_state(text) };
}

#endif
}
