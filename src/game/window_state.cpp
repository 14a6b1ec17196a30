#include "game/window_state.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <thread>

namespace valdora::game {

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

Result<void> system_error(std::string const& what)
{
    return Error { what + ": " + std::strerror(errno) };
}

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

Result<void> save_window_state(std::string const& path, WindowStateTable const& table, SaveOptions options)
{
    std::filesystem::path target(path);
    std::filesystem::path folder = target.parent_path();
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        return Error { "cannot create " + folder.string() + ": " + error.message() };

    std::string text = format_window_state(table);
    std::string temporary = path + ".XXXXXX";
    int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return system_error("cannot create a temporary file beside " + path);
    auto fail = [&](std::string const& what) {
        auto result = system_error(what);
        close(fd);
        unlink(temporary.c_str());
        return result;
    };

    bool const slow = options.pause_per_line.count() > 0;
    for (std::size_t done = 0; done < text.size();) {
        std::size_t end = text.size();
        if (std::size_t line_end = text.find('\n', done); slow && line_end != std::string::npos)
            end = line_end + 1;
        ssize_t written = write(fd, text.data() + done, end - done);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return fail("cannot write " + temporary);
        }
        done += static_cast<std::size_t>(written);
        if (slow)
            std::this_thread::sleep_for(options.pause_per_line);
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

void remove_unfinished_saves(std::string const& path)
{
    // Temporary names are the file's name, a dot and six characters.
    std::filesystem::path target(path);
    std::string prefix = target.filename().string() + ".";
    std::error_code error;
    for (auto const& entry : std::filesystem::directory_iterator(target.parent_path(), error)) {
        std::string name = entry.path().filename().string();
        if (name.size() == prefix.size() + 6 && name.starts_with(prefix) && entry.is_regular_file(error))
            std::filesystem::remove(entry.path(), error);
    }
}

WindowStateTable load_window_state(std::string const& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return {};
    std::ostringstream text;
    text << file.rdbuf();
    if (!file && !file.eof())
        return {};
    return parse_window_state(text.str());
}

}
