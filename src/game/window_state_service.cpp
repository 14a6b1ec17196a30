#include "game/window_state_service.h"

#include "game/window_state.h"
#include "platform/folders.h"

#include <algorithm>
#include <cstdlib>
#include <set>

namespace valdora::game {

namespace {

using platform::Window;
using platform::WindowEvent;

// Everything runs on the main thread (service hooks and window events), so
// the table needs no lock.
class WindowStateService final : public platform::Service {
public:
    explicit WindowStateService(WindowStateSettings settings)
        : m_settings(std::move(settings))
    {
    }

    std::string_view name() const override { return "window-state"; }

    Result<void> initialise(platform::App&) override
    {
        if (auto folder = platform::configuration_folder(m_settings.application_identifier); folder.ok())
            m_path = folder.value() + "/" + m_settings.file_name;
        if (m_path.empty())
            return {};
        auto loaded = read_window_state_file(m_path);
        m_table = std::move(loaded.table);
        m_locked_at_start = loaded.locked;
        remove_unfinished_saves(m_path);
        return {};
    }

    void window_created(platform::App& app, Window& window) override
    {
        std::string const& label = window.label();
        if (excluded(label))
            return;
        m_watched.insert(label);
        m_restoring.insert(label);
        restore(app, window);
    }

    void window_event(platform::App&, Window& window, WindowEvent const& event) override
    {
        std::string const& label = window.label();
        if (!m_watched.contains(label))
            return;
        WindowRecord& record = m_table[label];
        switch (event.kind) {
        case WindowEvent::Kind::Settled:
            // The toolkit applies a restore only when the window is first
            // shown: until then its moves and resizes are the restore's own.
            m_restoring.erase(label);
            if (m_unrestored.erase(label)) {
                update_from(window, record);
                record.prev_x = record.x;
                record.prev_y = record.y;
            }
            break;
        case WindowEvent::Kind::Resized:
            if (m_restoring.contains(label) || window.is_maximised() || window.is_minimised() || window.is_fullscreen())
                break;
            if (event.size.width > 0 && event.size.height > 0) {
                record.width = static_cast<std::uint32_t>(event.size.width);
                record.height = static_cast<std::uint32_t>(event.size.height);
            }
            break;
        case WindowEvent::Kind::Moved:
            // A maximised window's move is kept: prev_x and prev_y then hold
            // where it was before, which is where it returns.
            if (m_restoring.contains(label) || window.is_minimised() || window.is_fullscreen())
                break;
            if (event.position.x == record.x && event.position.y == record.y)
                break;
            record.prev_x = record.x;
            record.prev_y = record.y;
            record.x = event.position.x;
            record.y = event.position.y;
            break;
        case WindowEvent::Kind::CloseRequested:
            update_from(window, record);
            break;
        }
    }

    void before_exit(platform::App& app) override
    {
        for (auto const& label : m_watched) {
            if (Window* window = app.window(label); window && m_table.contains(label))
                update_from(*window, m_table[label]);
        }
        if (m_path.empty())
            return;
        // The file was being written by another process at the start and not
        // read: what it remembers of windows this run did not see is kept.
        if (m_locked_at_start) {
            for (auto& [label, record] : read_window_state_file(m_path).table)
                m_table.try_emplace(label, record);
        }
        // Failures are not reported: the previous file stays as it was.
        (void)save_window_state(m_path, m_table, save_options());
    }

private:
    bool excluded(std::string const& label) const
    {
        return std::find(m_settings.excluded_labels.begin(), m_settings.excluded_labels.end(), label) != m_settings.excluded_labels.end();
    }

    void restore(platform::App& app, Window& window)
    {
        std::string const& label = window.label();
        auto found = m_table.find(label);
        if (found == m_table.end() || found->second.is_empty()) {
            // Nothing to restore: the window's own state is recorded once it
            // is on screen (before that its place is not known yet).
            m_table[label] = read_from(window);
            m_unrestored.insert(label);
            return;
        }
        WindowRecord const record = found->second;
        window.set_decorations(record.decorated);
        platform::Position corner = record.maximized ? platform::Position { record.prev_x, record.prev_y } : platform::Position { record.x, record.y };
        platform::Size size { static_cast<int>(std::min<std::uint32_t>(record.width, 1 << 30)), static_cast<int>(std::min<std::uint32_t>(record.height, 1 << 30)) };
        if (corner_on_a_monitor(corner, size, app.monitors()))
            window.set_physical_outer_position(corner);
        if (size.width > 0 && size.height > 0)
            window.set_physical_inner_size(size);
        if (record.maximized)
            window.maximise();
        (void)window.set_fullscreen(record.fullscreen);
        if (record.visible) {
            window.show();
            window.focus();
        }
    }

    static WindowRecord read_from(Window& window)
    {
        WindowRecord record;
        update_from(window, record);
        record.prev_x = record.x;
        record.prev_y = record.y;
        return record;
    }

    // Sizes and places are only taken from a window in its normal state: a
    // maximised, minimised or full-screen window's geometry is not its own.
    static void update_from(Window& window, WindowRecord& record)
    {
        record.maximized = window.is_maximised();
        record.fullscreen = window.is_fullscreen();
        record.decorated = window.is_decorated();
        record.visible = window.is_visible();
        if (record.maximized || record.fullscreen || window.is_minimised())
            return;
        platform::Size size = window.physical_inner_size();
        if (size.width > 0 && size.height > 0) {
            record.width = static_cast<std::uint32_t>(size.width);
            record.height = static_cast<std::uint32_t>(size.height);
        }
        platform::Position position = window.physical_outer_position();
        record.x = position.x;
        record.y = position.y;
    }

    static SaveOptions save_options()
    {
        SaveOptions options;
#ifdef VALDORA_TEST_HOOKS
        // Lets a test end the process in the middle of a save.
        if (char const* pause = std::getenv("VALDORA_TEST_SAVE_PAUSE_MS"))
            options.pause_per_line = std::chrono::milliseconds(std::atoi(pause));
#endif
        return options;
    }

    WindowStateSettings m_settings;
    std::string m_path;
    bool m_locked_at_start { false };
    WindowStateTable m_table;
    std::set<std::string, std::less<>> m_watched;
    std::set<std::string, std::less<>> m_restoring;
    std::set<std::string, std::less<>> m_unrestored;
};

}

std::unique_ptr<platform::Service> window_state_service(WindowStateSettings settings)
{
    return std::make_unique<WindowStateService>(std::move(settings));
}

}
