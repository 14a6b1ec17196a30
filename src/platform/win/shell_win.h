// What the files of the Windows shell share: the private state behind
// shell.h's App and Window, and the one entry each file offers the others.
//   app_win.cpp       the builder, the application, its message loop
//   window_win.cpp    windows: creation, geometry, state and their events
//   web_view_win.cpp  the web view: its environment, settings, bridge,
//                     embedded pages, navigation and new-window hooks
//   services_win.cpp  the single-instance guard and the opener as services
// Only these files include it.
#pragma once

#include "platform/app_core.h"
#include "platform/shell.h"
#include "platform/win/com_win.h"

#include <windows.h>

#include "WebView2.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace valdora::platform {

struct Window::Impl {
    App* app { nullptr };
    std::string label;
    HWND window { nullptr };
    HBRUSH background { nullptr };
    win::ComPtr<ICoreWebView2Controller> controller;
    win::ComPtr<ICoreWebView2> web_view;
    std::function<bool(std::string const&)> on_navigation;
    std::function<void(std::string const&)> on_new_window;
    std::string start_address;
    std::vector<std::chrono::steady_clock::time_point> web_process_ends; // the recent ones only
    bool showing_stop_page { false };
    std::set<std::string> subscriptions; // events the current document listens to
    // Counts the top frame's documents: a reply for an earlier one is dropped.
    std::uint64_t document { 0 };
    // What waits for the web view, which is made asynchronously.
    std::vector<std::function<void(ICoreWebView2&)>> when_ready;
    bool resizable { true };
    bool maximisable { true };
    bool minimisable { true };
    bool closable { true };
    bool decorated { true };
    bool hidden_when_unseen { false };
    std::optional<Size> minimum_size; // logical pixels
    // Full screen: the frame style and placement to go back to.
    bool fullscreen { false };
    LONG_PTR style_before_fullscreen { 0 };
    WINDOWPLACEMENT placement_before_fullscreen { sizeof(WINDOWPLACEMENT), 0, 0, {}, {}, {} };
    // Geometry last told to services (physical pixels).
    bool settled { false };
    bool report_posted { false };
    Size told_size { 0, 0 };
    Position told_position { 0, 0 };

    // Runs `task` with the web view now, or once it exists.
    void with_web_view(std::function<void(ICoreWebView2&)> task)
    {
        if (web_view)
            task(*web_view.get());
        else
            when_ready.push_back(std::move(task));
    }
};

struct App::Impl : AppCore {
    std::string user_data_folder; // UTF-8
    // One environment per browser-arguments text (one text in this program).
    std::map<std::string, win::ComPtr<ICoreWebView2Environment>> environments;
    std::map<std::string, std::vector<std::function<void(ICoreWebView2Environment*, HRESULT)>>> environments_pending;
    HWND message_window { nullptr };

    Window* find(HWND window);
    void window_destroyed(Window::Impl* destroyed);
};

namespace win {

// The window class of the shell's windows (window_win.cpp), registered once.
Result<void> register_window_class();

// web_view_win.cpp: makes the window's web view (asynchronously) with the
// environment of `browser_arguments`, then loads the start address.
void start_web_view(App::Impl& app, Window& window, WindowSettings const& settings);
// web_view_win.cpp: the web view follows its window's client area.
void fit_web_view(Window::Impl& window);

}

}
