// Only one launcher runs per user session. The first process creates a named
// mutex and a hidden message window; a later process finds the mutex taken,
// finds the window by its class and name, sends it the hand-over (the same
// payload as on other platforms) as a copy-data message and ends.
#pragma once

#include "common/result.h"
#include "platform/single_instance.h"

#include <windows.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <variant>

namespace valdora::platform::win::single_instance {

using platform::single_instance::HandOver;

// The application identifier followed by "-sim" (the mutex), "-sic" (the
// window class) and "-siw" (the window).
struct Names {
    std::wstring mutex;
    std::wstring window_class;
    std::wstring window;
};
Names names(std::string_view application_identifier);

// The copy-data message's tag: a message with another tag is not a hand-over.
inline constexpr ULONG_PTR hand_over_tag = 1543;

using Receiver = std::function<void(HandOver const&)>;

// The first process's mutex and message window, for the process's life.
// `receive` runs on the thread that claimed, from its message loop.
class Primary {
public:
    Primary(HANDLE mutex, HWND window, Receiver* receiver);
    ~Primary();
    Primary(Primary&&) noexcept;
    Primary& operator=(Primary&&) = delete;
    Primary(Primary const&) = delete;

    HWND window() const { return m_window; }

private:
    HANDLE m_mutex;
    HWND m_window;
    Receiver* m_receiver;
};

struct Secondary { };

// Creates the mutex, owned; when it already exists this is a later process.
// Otherwise registers the class and makes the window.
Result<std::variant<Primary, Secondary>> claim(Names const&, Receiver receive);

struct HandOverTiming {
    int attempts { 40 }; // to find the window
    std::chrono::milliseconds interval { 25 }; // between attempts
    std::chrono::milliseconds send_limit { 10000 }; // for the running process to take it
};

// The later process: finds the running one's window, lets that process come
// to the foreground, and sends the payload, waiting until it is handled.
Result<void> hand_over(Names const&, std::string_view payload, HandOverTiming = {});

// This process's hand-over: its working directory and its command line.
HandOver this_start();

}
