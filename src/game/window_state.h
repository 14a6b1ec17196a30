// The remembered state of the program's windows and its file,
// "window-state.json" in the configuration folder.
//
// The file is one JSON object keyed by window label; each value holds exactly
// the ten members of WindowRecord, in declaration order, written with two
// spaces of indentation and no line break at the end ("{}" when empty).
// Sizes and positions are physical pixels.
#pragma once

#include "common/result.h"
#include "platform/shell.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace valdora::game {

inline constexpr std::string_view window_state_file_name = "window-state.json";

struct WindowRecord {
    std::uint32_t width { 0 }; // inner size
    std::uint32_t height { 0 };
    std::int32_t x { 0 }; // outer left and top edges
    std::int32_t y { 0 };
    std::int32_t prev_x { 0 }; // x and y before the last move
    std::int32_t prev_y { 0 };
    bool maximized { false };
    bool visible { true };
    bool decorated { true };
    bool fullscreen { false };

    bool operator==(WindowRecord const&) const = default;
    // The record of a window nothing is known about yet.
    bool is_empty() const { return *this == WindowRecord {}; }
};

using WindowStateTable = std::map<std::string, WindowRecord, std::less<>>;

// --- How the window-state service keeps a record (display-free) ---

// What a window says about itself at one moment; physical pixels.
struct WindowReading {
    bool maximised { false };
    bool fullscreen { false };
    bool minimised { false };
    bool decorated { true };
    bool visible { true };
    platform::Size size { 0, 0 }; // inner size
    // The outer position, when the display server tells it (X11 does,
    // Wayland never does): without it the remembered place is kept.
    std::optional<platform::Position> position;
};

// The place stored for a window whose place was never known (first seen
// where the display server does not tell): outside every monitor, so a later
// start that can place windows leaves it at its default place, as it does
// for a place on a monitor that is gone.
inline constexpr std::int32_t unknown_place = std::numeric_limits<std::int32_t>::min();

// A record for a window nothing was remembered of. A window already
// maximised or in full screen keeps `created_size` (its inner size when it
// was made, before the toolkit applied its mode), centred in the area it
// fills, to return to; without it, its size and place stay unknown (0).
// Until the toolkit has told the window its filled size, the area is the
// monitor of `monitors` its place is on.
WindowRecord first_record(WindowReading const&, std::optional<platform::Size> created_size = std::nullopt,
    std::vector<platform::Rectangle> const& monitors = {});
// Takes the window's modes, and its size and place when it is in its normal
// state (a maximised, minimised or full-screen window's geometry is not its
// own); a place the reading does not have is left as it was.
void update_record(WindowRecord&, WindowReading const&);
// The window was resized or moved (while no restore runs) and is now in the
// state `now`. A move keeps the place before it in prev_x and prev_y, which
// is where a maximised window returns; further moves of a window that was
// maximised already leave them.
void record_resize(WindowRecord&, platform::Size, WindowReading const& now);
void record_move(WindowRecord&, platform::Position, WindowReading const& now);

// How a window is brought back from its record, in this order.
struct RestorePlan {
    bool decorated { true };
    std::optional<platform::Position> place; // nothing: where the window was made, or where the compositor puts it
    std::optional<platform::Size> size;
    bool maximise { false };
    bool fullscreen { false };
    bool show { true }; // and focus
};
// Nothing for the empty record (the window's own state is recorded once it
// is on screen). `can_place`: whether the program may put its windows
// somewhere (not on Wayland).
std::optional<RestorePlan> restore_plan(WindowRecord const&, std::vector<platform::Rectangle> const& monitors, bool can_place);

// Reads the file's text. A record with a member missing or of the wrong type
// (a number out of its range included), or text that is not one JSON object
// of records, gives the empty table: the state of one window is not worth
// trusting when the file around it is damaged. Extra members are ignored.
WindowStateTable parse_window_state(std::string_view text);

// The file's exact text.
std::string format_window_state(WindowStateTable const&);

// Whether a window of `size` at `corner` would show on some monitor: at least
// one of its four corners lies in a monitor's area, whose left and top edges
// belong to it and whose right and bottom edges do not. Physical pixels.
bool corner_on_a_monitor(platform::Position corner, platform::Size size, std::vector<platform::Rectangle> const& monitors);

struct SaveOptions {
    // Called after each line of the text reaches the temporary file; only a
    // test sets it, to end the process in the middle of a save.
    std::function<void()> after_line_for_testing;
};

// Replaces the file at `path` with the table, never leaving a torn file: the
// text goes to a temporary file in the same folder, is flushed to the disk,
// and is renamed over the old file. The folder is created when missing.
// A symbolic link at `path` is replaced, never written through. A file that
// another process holds a write lock on (flock or POSIX record lock) is left
// as it is, and the save fails.
Result<void> save_window_state(std::string const& path, WindowStateTable const&, SaveOptions = {});

// Removes the temporary files of saves that were cut short beside `path`.
void remove_unfinished_saves(std::string const& path);
// The start of those temporary files' paths (six more characters follow).
std::string unfinished_save_prefix(std::string const& path);

// The file is a few hundred bytes; anything far larger is not ours.
inline constexpr std::size_t max_window_state_file_size = 1024 * 1024;

struct LoadedWindowState {
    WindowStateTable table;
    // Another process held a write lock on the file, so it was not read.
    bool locked { false };
};

// Reads the file. Only a regular file (a link to one is followed) of at most
// max_window_state_file_size bytes is read: anything else at `path`, or a
// file another process is writing under a lock, gives the empty table.
LoadedWindowState read_window_state_file(std::string const& path);

}
