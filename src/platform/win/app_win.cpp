// The application on Win32: the builder that makes it, its services and its
// message loop. Tasks from any thread reach the loop as messages to a
// message-only window.

#include "platform/win/shell_win.h"

#include "platform/win/runtime_win.h"
#include "platform/win/text_win.h"

#include <objbase.h>
#include <shlobj.h>

#include <filesystem>
#include <system_error>
#include <utility>

namespace valdora::platform {

namespace {

constexpr UINT task_message = WM_APP + 1;
constexpr wchar_t task_window_class[] = L"valdora-shell-tasks";

LRESULT CALLBACK task_window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == task_message) {
        std::unique_ptr<std::function<void()>> task(reinterpret_cast<std::function<void()>*>(lparam));
        if (task && *task)
            (*task)();
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

Result<HWND> make_task_window()
{
    WNDCLASSEXW window_class {};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = task_window_procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = task_window_class;
    if (!RegisterClassExW(&window_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return Error { "cannot register the task window class (error " + std::to_string(GetLastError()) + ")" };
    HWND window = CreateWindowExW(0, task_window_class, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!window)
        return Error { "cannot make the task window (error " + std::to_string(GetLastError()) + ")" };
    return window;
}

// The web views' data (local storage, cookies, caches) in the player's local
// application data, in a folder of the program's own.
Result<std::string> user_data_folder(std::string const& identifier)
{
    PWSTR local = nullptr;
    HRESULT const found = SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &local);
    if (FAILED(found)) {
        CoTaskMemFree(local);
        return Error { "the local application data folder is unknown" };
    }
    std::filesystem::path folder = std::filesystem::path(local) / win::wide(identifier) / L"WebView2";
    CoTaskMemFree(local);
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        return Error { "cannot make the web view's data folder: " + error.message() };
    return win::utf8(folder.wstring());
}

BOOL CALLBACK add_monitor(HMONITOR monitor, HDC, LPRECT, LPARAM data)
{
    MONITORINFO info {};
    info.cbSize = sizeof(info);
    if (GetMonitorInfoW(monitor, &info)) {
        auto const& area = info.rcMonitor;
        reinterpret_cast<std::vector<Rectangle>*>(data)->push_back({ area.left, area.top, area.right - area.left, area.bottom - area.top });
    }
    return TRUE;
}

}

Window* App::Impl::find(HWND window)
{
    for (auto& candidate : windows) {
        if (candidate->impl().window == window)
            return candidate.get();
    }
    return nullptr;
}

AppCore& core(App::Impl& impl)
{
    return impl;
}

void quit_loop(int code)
{
    PostQuitMessage(code);
}

void App::Impl::window_destroyed(Window::Impl* destroyed)
{
    auto dying = remove_window(destroyed);
    if (!dying)
        return;
    destroyed->window = nullptr;
    destroyed->web_view.reset();
    destroyed->controller.reset();
    // The Window object outlives the message that destroyed it.
    self->post([dying] { });
    if (windows.empty())
        end_loop(0);
}

// ---------------------------------------------------------------------------
// App

App::App(std::unique_ptr<Impl> impl)
    : m_impl(std::move(impl))
{
    m_impl->self = this;
}

App::~App() = default;

void App::post(std::function<void()> task)
{
    auto* message = new std::function<void()>(std::move(task));
    if (!m_impl->message_window || !PostMessageW(m_impl->message_window, task_message, 0, reinterpret_cast<LPARAM>(message)))
        delete message;
}

std::vector<Rectangle> App::monitors() const
{
    std::vector<Rectangle> monitors;
    EnumDisplayMonitors(nullptr, nullptr, add_monitor, reinterpret_cast<LPARAM>(&monitors));
    return monitors;
}

bool App::window_positions_known() const
{
    return true;
}

int App::run()
{
    // The setup hook is the loop's first message.
    post([impl = m_impl.get()] { impl->run_setup(); });
    m_impl->loop_running = true;
    if (!m_impl->exiting) {
        MSG message;
        // WM_QUIT (0) ends it, and so does an error (-1).
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    m_impl->loop_running = false;
    return m_impl->exit_code;
}

// ---------------------------------------------------------------------------
// Builder

Result<std::unique_ptr<App>> Builder::build(std::function<Context()> materialise)
{
    // Windows are sized in the monitor's own pixels (the manifest says so
    // too; this covers a program started without it).
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    // The web view's objects live in this thread's single-threaded apartment.
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)))
        return Error { "cannot start COM on the main thread" };

    auto impl = std::make_unique<App::Impl>();
    impl->take(m_argc, m_argv, std::move(m_services), std::move(m_invoke_handler), std::move(m_setup));
    auto app = std::unique_ptr<App>(new App(std::move(impl)));
    auto& impl_ref = *app->m_impl;

    // Posting works from the start: services may post while initialising.
    auto task_window = make_task_window();
    if (!task_window)
        return Error { task_window.error() };
    impl_ref.message_window = task_window.value();

    // Services first: a second launcher hands over and ends here.
    if (auto started = impl_ref.initialise_services(); !started)
        return Error { started.error() };

    // Without the web view runtime no window can show anything: the player
    // is told what is missing before anything else is paid for.
    if (!win::web_view_runtime_version()) {
        win::tell_missing_runtime();
        return Error { "the Microsoft Edge WebView2 Runtime is not installed" };
    }

    impl_ref.context = materialise();
    auto folder = user_data_folder(impl_ref.context.application_identifier);
    if (!folder)
        return Error { folder.error() };
    impl_ref.user_data_folder = folder.value();
    if (auto registered = win::register_window_class(); !registered)
        return Error { registered.error() };
    return app;
}

}
