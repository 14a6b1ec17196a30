// Windows on Win32: creation, geometry, state and their events. The process
// is per-monitor DPI aware: sizes and places are the monitor's own pixels,
// and logical pixels are converted with the window's current DPI.

#include "platform/win/shell_win.h"

#include "platform/win/dpi_win.h"
#include "platform/win/text_win.h"

#include <utility>

namespace valdora::platform {

namespace {

// Makes and runs the Win32 windows behind the public Window class. App::create_window builds an
// Impl and passes its pointer through CreateWindowExW; WM_NCCREATE stores it in the window's user
// data, and window_procedure fetches it from there until WM_DESTROY clears it. Window's methods
// act on the handle, and the messages this causes come back through window_procedure, which keeps
// the web view in step and tells services. Settled, resized and moved events are posted to the
// loop instead of being sent from inside the message. The window class must be registered before
// the first window is made.
constexpr wchar_t window_class_name[] = L"valdora-shell-window";

// Null until WM_NCCREATE has stored the pointer and again once WM_DESTROY has cleared it, so the
// result must be checked.
Window::Impl* impl_of(HWND window)
{
    return reinterpret_cast<Window::Impl*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

Window* public_window(Window::Impl& impl)
{
    return impl.app ? impl.app->window(impl.label) : nullptr;
}

DWORD style_for(Window::Impl const& impl)
{
    // WS_CLIPCHILDREN keeps the background fill of WM_ERASEBKGND from painting over the web view's
    // child window. WS_VISIBLE is left out on purpose: create_window needs a hidden window, and
    // set_decorations carries the bit over itself.
    DWORD style = WS_CLIPCHILDREN | WS_SYSMENU;
    // Without a frame the page draws its own title bar; the window keeps its
    // system menu and, where allowed, minimising from the taskbar.
    style |= impl.decorated ? WS_OVERLAPPED | WS_CAPTION : WS_POPUP;
    // Independent of the caption: a resizable window without decorations still has a sizing
    // border, which outer_for counts.
    if (impl.resizable)
        style |= WS_THICKFRAME;
    if (impl.minimisable)
        style |= WS_MINIMIZEBOX;
    if (impl.maximisable)
        style |= WS_MAXIMIZEBOX;
    return style;
}

unsigned dpi_of(HWND window)
{
    unsigned const dpi = window ? GetDpiForWindow(window) : 0;
    // Without a window, or with a dead handle, the default DPI stands in, so inner_size() and the
    // setters can convert without a check of their own.
    return dpi ? dpi : win::default_dpi;
}

// The outer size of a window whose client area has `inner` physical pixels.
Size outer_for(HWND window, Size inner)
{
    RECT rect { 0, 0, inner.width, inner.height };
    // The style is read from the live window, so a caller that changes it must do so before asking
    // for the outer size.
    DWORD const style = DWORD(GetWindowLongPtrW(window, GWL_STYLE));
    DWORD const extended = DWORD(GetWindowLongPtrW(window, GWL_EXSTYLE));
    AdjustWindowRectExForDpi(&rect, style, FALSE, extended, dpi_of(window));
    // The system moves the left and top edges below zero, so right and bottom alone would be too
    // small. With borders of 8 pixels and a top of 31, an inner 800x600 becomes the rectangle -8,
    // -31, 808, 608, which is 816x639.
    return { rect.right - rect.left, rect.bottom - rect.top };
}

Size client_size(HWND window)
{
    RECT rect {};
    GetClientRect(window, &rect);
    return { rect.right - rect.left, rect.bottom - rect.top };
}

// Screen coordinates of the outer corner, frame included; they are negative on a monitor left of
// or above the primary one.
Position frame_position(HWND window)
{
    RECT rect {};
    GetWindowRect(window, &rect);
    return { rect.left, rect.top };
}

// Runs `task` later on the loop, if the window is still there then.
void later(Window::Impl& impl, std::function<void(Window&, Window::Impl&)> task)
{
    // The task keeps the app and the label, not the Impl, because the window may be destroyed
    // before the loop gets to it. The app is a plain pointer and must outlive the tasks it holds.
    App* app = impl.app;
    std::string label = impl.label;
    app->post([app, label, task = std::move(task)] {
        Window* window = app->window(label);
        if (window && window->impl().window)
            task(*window, window->impl());
    });
}

// Geometry reaches services after the loop has handled the messages that
// changed it, so that is_maximised() and the like agree with the event.
void schedule_report(Window::Impl& impl)
{
    // One report stands for many messages: fifty WM_MOVE before the loop runs the task post it
    // once. Nothing is reported before the window settles, so the sizing done during creation
    // stays quiet.
    if (impl.report_posted || !impl.settled || !impl.app)
        return;
    impl.report_posted = true;
    later(impl, [](Window& window, Window::Impl& state) {
        // Cleared before services are told, so that a service which moves or resizes the window in
        // its handler gets a new report; cleared afterwards, that change would go unreported.
        state.report_posted = false;
        Size const size = client_size(state.window);
        Position const position = frame_position(state.window);
        // Compared with what services last heard, not with the last message: a window that went
        // from 800x600 to 900x600 and back before the task ran causes no event. When both changed,
        // Resized goes first.
        if (size != state.told_size) {
            state.told_size = size;
            state.app->impl().tell_services(window, { WindowEvent::Kind::Resized, size, position });
        }
        if (position != state.told_position) {
            state.told_position = position;
            state.app->impl().tell_services(window, { WindowEvent::Kind::Moved, size, position });
        }
    });
}

void settle(Window::Impl& impl)
{
    if (impl.settled || !impl.app)
        return;
    // Set at once, not in the task, so that hiding and showing the window again cannot settle it
    // twice. The sizes told here become the baseline that schedule_report compares with.
    impl.settled = true;
    later(impl, [](Window& window, Window::Impl& state) {
        state.told_size = client_size(state.window);
        state.told_position = frame_position(state.window);
        state.app->impl().tell_services(window, { WindowEvent::Kind::Settled, state.told_size, state.told_position });
    });
}

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_NCCREATE) {
        auto const* create = reinterpret_cast<CREATESTRUCTW const*>(lparam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        return DefWindowProcW(window, message, wparam, lparam);
    }
    // WM_GETMINMAXINFO arrives even before WM_NCCREATE and gets the default handling here. During
    // the other messages sent inside CreateWindowExW the Impl is known but its `window` is still
    // null, so the handlers below use the `window` argument.
    Window::Impl* impl = impl_of(window);
    if (!impl)
        return DefWindowProcW(window, message, wparam, lparam);

    switch (message) {
    case WM_SIZE:
        win::fit_web_view(*impl);
        if (impl->controller && impl->hidden_when_unseen)
            impl->controller->put_IsVisible(wparam == SIZE_MINIMIZED ? FALSE : TRUE);
        schedule_report(*impl);
        break;
    case WM_MOVE:
        // The web view is not told when its parent moves; accessibility and some of its dialogs
        // rely on this call for their place.
        if (impl->controller)
            impl->controller->NotifyParentWindowPositionChanged();
        schedule_report(*impl);
        break;
    case WM_SHOWWINDOW:
        if (wparam)
            settle(*impl);
        break;
    case WM_DPICHANGED: {
        // The system's suggestion keeps the window's logical size on the new monitor.
        auto const* suggested = reinterpret_cast<RECT const*>(lparam);
        // This call sends WM_SIZE and WM_MOVE in turn, which refit the web view and schedule the
        // report.
        SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
            suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_GETMINMAXINFO:
        if (impl->minimum_size) {
            auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
            // The minimum is a logical client size, while the system wants the outer size in
            // pixels. At 144 DPI a minimum of 400x300 becomes 600x450, and the frame is added to
            // that. It is worked out at each message, so it follows the window to a monitor with
            // another DPI.
            Size const outer = outer_for(window, win::to_physical(*impl->minimum_size, dpi_of(window)));
            info->ptMinTrackSize = { outer.width, outer.height };
            return 0;
        }
        break;
    case WM_SETFOCUS:
        // The frame has nothing to type into, so keyboard focus is passed on to the page.
        if (impl->controller)
            impl->controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
        return 0;
    case WM_ERASEBKGND:
        // Each window may have its own colour, so the fill is done here and the shared window
        // class has no brush. Returning 1 tells the system that the background is done.
        if (impl->background) {
            RECT rect {};
            GetClientRect(window, &rect);
            FillRect(reinterpret_cast<HDC>(wparam), &rect, impl->background);
            return 1;
        }
        break;
    case WM_CLOSE:
        // Services hear of the close while the window still exists. They are only told: the window
        // is destroyed next, whatever they do.
        if (Window* public_one = public_window(*impl))
            impl->app->impl().tell_services(*public_one, { WindowEvent::Kind::CloseRequested });
        DestroyWindow(window);
        return 0;
    case WM_DESTROY: {
        // Cleared first, so that messages arriving during the teardown get the default handling
        // and do not reach the Impl. window_destroyed comes last, and the Impl is not touched
        // after it.
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        if (impl->controller)
            impl->controller->Close();
        if (impl->background)
            DeleteObject(std::exchange(impl->background, nullptr));
        if (impl->app)
            impl->app->impl().window_destroyed(impl);
        return 0;
    }
    default:
        break;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

}

namespace win {

Result<void> register_window_class()
{
    WNDCLASSEXW window_class {};
    window_class.cbSize = sizeof(window_class);
    window_class.style = CS_HREDRAW | CS_VREDRAW;
    window_class.lpfnWndProc = window_procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    // The program's icon is resource 1 of its executable, when it has one.
    window_class.hIcon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1));
    window_class.lpszClassName = window_class_name;
    // A class that is already registered counts as success, so calling this again does no harm.
    if (!RegisterClassExW(&window_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return Error { "cannot register the window class (error " + std::to_string(GetLastError()) + ")" };
    return {};
}

}

// ---------------------------------------------------------------------------
// Window

Window::Window(std::unique_ptr<Impl> impl)
    : m_impl(std::move(impl))
{
}

Window::~Window() = default;

std::string const& Window::label() const { return m_impl->label; }

void Window::focus(std::string const&)
{
    // Windows has no activation token: a later start lets the running
    // process come forward (AllowSetForegroundWindow) before it hands over.
    if (!m_impl->window)
        return;
    // A minimised window still counts as visible to IsWindowVisible, so this case has to be tested
    // first.
    if (IsIconic(m_impl->window))
        ShowWindow(m_impl->window, SW_RESTORE);
    else if (!IsWindowVisible(m_impl->window))
        ShowWindow(m_impl->window, SW_SHOW);
    SetForegroundWindow(m_impl->window);
    if (m_impl->controller)
        m_impl->controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

void Window::show()
{
    if (m_impl->window)
        ShowWindow(m_impl->window, SW_SHOW);
}

void Window::unminimise()
{
    // SW_RESTORE would also shrink a maximised window to its normal size, hence the test for a
    // minimised one.
    if (m_impl->window && IsIconic(m_impl->window))
        ShowWindow(m_impl->window, SW_RESTORE);
}

void Window::minimise()
{
    if (m_impl->window && m_impl->minimisable)
        ShowWindow(m_impl->window, SW_MINIMIZE);
}

void Window::maximise()
{
    if (m_impl->window && m_impl->maximisable)
        ShowWindow(m_impl->window, SW_MAXIMIZE);
}

Result<void> Window::set_fullscreen(bool fullscreen)
{
    HWND window = m_impl->window;
    if (!window)
        return Error { "window not found" };
    // Entering twice must stop here: the second time would save the fullscreen style and placement
    // over the ones to go back to.
    if (fullscreen == m_impl->fullscreen)
        return {};
    if (fullscreen) {
        // The whole monitor the window is on, without a frame.
        MONITORINFO monitor {};
        monitor.cbSize = sizeof(monitor);
        if (!GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor))
            return Error { "the window's monitor is unknown" };
        m_impl->style_before_fullscreen = GetWindowLongPtrW(window, GWL_STYLE);
        GetWindowPlacement(window, &m_impl->placement_before_fullscreen);
        m_impl->fullscreen = true;
        // Takes off the caption, system menu, sizing border and both boxes; other bits, such as
        // WS_VISIBLE and WS_CLIPCHILDREN, stay as they were.
        LONG_PTR const style = (m_impl->style_before_fullscreen & ~LONG_PTR(WS_OVERLAPPEDWINDOW)) | WS_POPUP;
        SetWindowLongPtrW(window, GWL_STYLE, style);
        auto const& area = monitor.rcMonitor;
        // SWP_FRAMECHANGED makes the system apply the new style to the frame. SWP_SHOWWINDOW means
        // that a hidden window is shown by going fullscreen.
        SetWindowPos(window, HWND_TOP, area.left, area.top, area.right - area.left, area.bottom - area.top,
            SWP_FRAMECHANGED | SWP_NOOWNERZORDER | SWP_SHOWWINDOW);
    } else {
        m_impl->fullscreen = false;
        SetWindowLongPtrW(window, GWL_STYLE, m_impl->style_before_fullscreen);
        SetWindowPlacement(window, &m_impl->placement_before_fullscreen);
        // Position and size are ignored here; the call only has the frame recalculated for the
        // restored style.
        SetWindowPos(window, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
    }
    return {};
}

bool Window::is_fullscreen() const { return m_impl->window && m_impl->fullscreen; }
bool Window::is_maximised() const { return m_impl->window && IsZoomed(m_impl->window); }
bool Window::is_minimised() const { return m_impl->window && IsIconic(m_impl->window); }
bool Window::is_visible() const { return m_impl->window && IsWindowVisible(m_impl->window); }

int Window::scale_factor() const
{
    // A whole number cannot express 144 DPI, which is a scale of 1.5, so the size and position
    // conversions use the DPI itself and not this value.
    return win::whole_scale_factor(dpi_of(m_impl->window));
}

Size Window::physical_inner_size() const
{
    return m_impl->window ? client_size(m_impl->window) : Size { 0, 0 };
}

Position Window::physical_outer_position() const
{
    return m_impl->window ? frame_position(m_impl->window) : Position { 0, 0 };
}

Size Window::inner_size() const
{
    return win::to_logical(physical_inner_size(), dpi_of(m_impl->window));
}

Position Window::outer_position() const
{
    return win::to_logical(physical_outer_position(), dpi_of(m_impl->window));
}

void Window::set_physical_inner_size(Size size)
{
    if (!m_impl->window)
        return;
    Size const outer = outer_for(m_impl->window, size);
    SetWindowPos(m_impl->window, nullptr, 0, 0, outer.width, outer.height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Window::set_physical_outer_position(Position position)
{
    if (m_impl->window)
        SetWindowPos(m_impl->window, nullptr, position.x, position.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Window::set_inner_size(Size size)
{
    set_physical_inner_size(win::to_physical(size, dpi_of(m_impl->window)));
}

void Window::set_outer_position(Position position)
{
    // Converted with the DPI of the monitor the window is on now, even when the new place is on
    // another one.
    set_physical_outer_position(win::to_physical(position, dpi_of(m_impl->window)));
}

bool Window::is_decorated() const
{
    return m_impl->decorated;
}

void Window::set_decorations(bool decorated)
{
    if (!m_impl->window || decorated == m_impl->decorated)
        return;
    // The client area keeps its size; the frame grows or goes around it.
    Size const inner = client_size(m_impl->window);
    m_impl->decorated = decorated;
    if (m_impl->fullscreen)
        return;
    // style_for never sets WS_VISIBLE; without carrying it over, a window on screen would be
    // marked as hidden.
    LONG_PTR const visible = GetWindowLongPtrW(m_impl->window, GWL_STYLE) & WS_VISIBLE;
    SetWindowLongPtrW(m_impl->window, GWL_STYLE, LONG_PTR(style_for(*m_impl)) | visible);
    // Must follow the style change, since outer_for reads the style from the window, while `inner`
    // had to be measured before it.
    Size const outer = outer_for(m_impl->window, inner);
    SetWindowPos(m_impl->window, nullptr, 0, 0, outer.width, outer.height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

void Window::close()
{
    // Posted, so this returns before services hear CloseRequested and before the window goes.
    if (m_impl->window)
        PostMessageW(m_impl->window, WM_CLOSE, 0, 0);
}

void Window::destroy()
{
    // Goes straight to WM_DESTROY, within this call, so services get no CloseRequested. The system
    // allows it only on the thread that made the window.
    if (m_impl->window)
        DestroyWindow(m_impl->window);
}

void Window::start_dragging()
{
    // The system moves the window as if its caption had been pressed. The
    // press that asked for it belongs to the web view's window, which lets
    // go of the pointer first.
    if (!m_impl->window || m_impl->fullscreen)
        return;
    ReleaseCapture();
    // Does not return until the user lets go, as the system runs its own move loop inside the
    // call.
    SendMessageW(m_impl->window, WM_NCLBUTTONDOWN, HTCAPTION, 0);
}

Result<Window*> App::create_window(WindowSettings settings)
{
    // Labels must be unique because public_window and later() find windows by label alone.
    if (window(settings.label))
        return Error { "a window with label `" + settings.label + "` already exists" };

    auto impl = std::make_unique<Window::Impl>();
    impl->app = this;
    impl->label = settings.label;
    // The callbacks are moved out, so `settings` no longer holds them when it is passed to
    // start_web_view below.
    impl->on_navigation = std::move(settings.on_navigation);
    impl->on_new_window = std::move(settings.on_new_window);
    impl->resizable = settings.resizable;
    impl->maximisable = settings.maximisable;
    impl->minimisable = settings.minimisable;
    impl->closable = settings.closable;
    impl->decorated = settings.decorations;
    impl->hidden_when_unseen = settings.hidden_when_unseen;
    impl->minimum_size = settings.minimum_size;
    if (settings.background) {
        auto const& c = *settings.background;
        impl->background = CreateSolidBrush(RGB(c.red, c.green, c.blue));
    }
    // The slash is added here: a path of index.html becomes the app origin followed by
    // /index.html.
    if (auto const* page = std::get_if<EmbeddedPage>(&settings.content))
        impl->start_address = std::string(app_origin) + "/" + page->path;
    else
        impl->start_address = std::get<RemotePage>(settings.content).address;

    Window::Impl* raw = impl.get();
    // Listed before the handle is made, so that messages sent during creation can already find the
    // window by its label. The Impl stays at its address when the unique_ptr moves, which keeps
    // `raw` valid.
    m_impl->windows.push_back(std::unique_ptr<Window>(new Window(std::move(impl))));
    Window* window = m_impl->windows.back().get();

    // Made hidden at the default place, then sized for the DPI of the
    // monitor it is on.
    HWND handle = CreateWindowExW(0, window_class_name, win::wide(settings.title).c_str(), style_for(*raw), CW_USEDEFAULT, CW_USEDEFAULT,
        CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, GetModuleHandleW(nullptr), raw);
    if (!handle) {
        // Read before pop_back, whose clean-up could change the last error. pop_back also frees
        // the Impl, so `raw` and `window` must not be used after it.
        DWORD const error = GetLastError();
        m_impl->windows.pop_back();
        return Error { "cannot make the window (error " + std::to_string(error) + ")" };
    }
    raw->window = handle;
    if (!settings.closable) {
        // Greying this menu entry also disables the close button in the title bar.
        if (HMENU menu = GetSystemMenu(handle, FALSE))
            EnableMenuItem(menu, SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
    }
    unsigned const dpi = dpi_of(handle);
    Size const outer = outer_for(handle, win::to_physical(settings.inner_size, dpi));
    if (settings.centred) {
        MONITORINFO monitor {};
        monitor.cbSize = sizeof(monitor);
        GetMonitorInfoW(MonitorFromWindow(handle, MONITOR_DEFAULTTOPRIMARY), &monitor);
        // The work area leaves out the taskbar, unlike the full monitor area that set_fullscreen
        // uses.
        auto const& work = monitor.rcWork;
        Position const place = win::centred_in({ work.left, work.top, work.right - work.left, work.bottom - work.top }, outer);
        SetWindowPos(handle, nullptr, place.x, place.y, outer.width, outer.height, SWP_NOZORDER | SWP_NOACTIVATE);
    } else {
        SetWindowPos(handle, nullptr, 0, 0, outer.width, outer.height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }

    win::start_web_view(*m_impl, *window, settings);

    // Services may put the window where it was last time before it is shown.
    for (auto& service : m_impl->services)
        service->window_created(*this, *window);
    // A maximised window is shown so (a hidden one cannot be maximised without showing it).
    if (settings.visible && raw->window) {
        // A service may have made the window fullscreen in window_created; maximising it now would
        // disturb that, so it is then shown as it is.
        ShowWindow(raw->window, settings.maximised && settings.maximisable && !raw->fullscreen ? SW_SHOWMAXIMIZED : SW_SHOW);
        SetForegroundWindow(raw->window);
    }
    return window;
}

}
