#include "game/window_state_service.h"

#include "game/window_state.h"
#include "platform/folders.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <system_error>
#include <map>
#include <set>

namespace valdora::game {

namespace {

// Managed on the App by the service, for window_state_file_found.
struct FileFoundAtStart {
    bool found { false };
};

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

    Result<void> initialise(platform::App& app) override
    {
        if (auto folder = platform::configuration_folder(m_settings.application_identifier); folder.ok())
            m_path = folder.value() + "/" + m_settings.file_name;
        if (m_path.empty())
            return {};
        std::error_code error;
        bool const found = std::filesystem::exists(m_path, error) && !error;
        app.manage(std::make_shared<FileFoundAtStart>(FileFoundAtStart { found }));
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

    void window_event(platform::App& app, Window& window, WindowEvent const& event) override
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
            if (auto created = m_unrestored.find(label); created != m_unrestored.end()) {
                record = first_record(read(app, window), created->second, app.monitors());
                m_unrestored.erase(created);
            }
            break;
        case WindowEvent::Kind::Resized:
            if (!m_restoring.contains(label))
                record_resize(record, event.size, read(app, window));
            break;
        case WindowEvent::Kind::Moved:
            if (!m_restoring.contains(label))
                record_move(record, event.position, read(app, window));
            break;
        case WindowEvent::Kind::CloseRequested:
            update_record(record, read(app, window));
            break;
        }
    }

    void before_exit(platform::App& app) override
    {
        for (auto const& label : m_watched) {
            if (Window* window = app.window(label); window && m_table.contains(label))
                update_record(m_table[label], read(app, *window));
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
        (void)save_window_state(m_path, m_table, { .after_line_for_testing = m_settings.after_save_line_for_testing });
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
        auto plan = found == m_table.end() ? std::nullopt : restore_plan(found->second, app.monitors(), app.window_positions_known());
        if (!plan) {
            // Nothing to restore: the window's own state is recorded once it
            // is on screen (before that its place is not known yet).
            WindowReading const created = read(app, window);
            m_table[label] = first_record(created);
            m_unrestored[label] = created.size;
            return;
        }
        window.set_decorations(plan->decorated);
        if (plan->place)
            window.set_physical_outer_position(*plan->place);
        if (plan->size)
            window.set_physical_inner_size(*plan->size);
        if (plan->maximise)
            window.maximise();
        (void)window.set_fullscreen(plan->fullscreen);
        if (plan->show) {
            window.show();
            window.focus();
        }
    }

    static WindowReading read(platform::App& app, Window& window)
    {
        return {
            .maximised = window.is_maximised(),
            .fullscreen = window.is_fullscreen(),
            .minimised = window.is_minimised(),
            .decorated = window.is_decorated(),
            .visible = window.is_visible(),
            .size = window.physical_inner_size(),
            .position = app.window_positions_known() ? std::optional(window.physical_outer_position()) : std::nullopt,
        };
    }

    WindowStateSettings m_settings;
    std::string m_path;
    bool m_locked_at_start { false };
    WindowStateTable m_table;
    std::set<std::string, std::less<>> m_watched;
    std::set<std::string, std::less<>> m_restoring;
    // Windows recorded on creation, with their size then, whose state is
    // read again once they are on screen.
    std::map<std::string, platform::Size, std::less<>> m_unrestored;
};

}

std::unique_ptr<platform::Service> window_state_service(WindowStateSettings settings)
{
    return std::make_unique<WindowStateService>(std::move(settings));
}

bool window_state_file_found(platform::App const& app)
{
    auto const* file = app.state<FileFoundAtStart>();
    return file && file->found;
}

}
