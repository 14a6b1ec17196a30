/*
 * Lets the processes of one session agree on which came first, and carries a later one's start
 * details to it. Both sides derive the same names from the application identifier, then claim:
 * whoever creates the mutex gets a Primary with a message window, and the others get a Secondary
 * and are expected to call hand_over. The payload travels as WM_COPYDATA to the window procedure,
 * which decodes it and runs the receiver stored in the window's user data. That happens in the
 * message loop of the claiming thread, so the thread must keep pumping messages.
 */
#include "platform/win/single_instance_win.h"

#include "platform/win/text_win.h"

#include <shellapi.h>

#include <thread>
#include <utility>

namespace valdora::platform::win::single_instance {

namespace {

// Reads the thread's last error, so it must be called before any other system call that could
// replace it.
Error system_error(std::string const& what)
{
    return Error { what + " (error " + std::to_string(GetLastError()) + ")" };
}

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_COPYDATA) {
        auto const* data = reinterpret_cast<COPYDATASTRUCT const*>(lparam);
        auto* receiver = reinterpret_cast<Receiver*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        // FALSE reaches the sender as a zero answer, which hand_over reports as a refusal.
        if (!data || data->dwData != hand_over_tag || data->cbData > platform::single_instance::max_payload)
            return FALSE;
        if (receiver && *receiver) {
            // The system keeps the copied data valid only while this message is handled, so it is
            // decoded here. The sender stays blocked until the receiver returns.
            std::string_view payload(static_cast<char const*>(data->lpData), data->cbData);
            (*receiver)(platform::single_instance::decode(payload));
        }
        return TRUE;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

}

Names names(std::string_view application_identifier)
{
    std::wstring base = wide(application_identifier);
    return { base + L"-sim", base + L"-sic", base + L"-siw" };
}

Primary::Primary(HANDLE mutex, HWND window, Receiver* receiver)
    : m_mutex(mutex)
    , m_window(window)
    , m_receiver(receiver)
{
}

// The source is left with nulls, so its destructor releases nothing and the handles keep a single
// owner while the object moves through the variant and the result.
Primary::Primary(Primary&& other) noexcept
    : m_mutex(std::exchange(other.m_mutex, nullptr))
    , m_window(std::exchange(other.m_window, nullptr))
    , m_receiver(std::exchange(other.m_receiver, nullptr))
{
}

Primary::~Primary()
{
    // The window goes before the receiver, as its procedure reads that pointer. DestroyWindow and
    // ReleaseMutex both work only on the thread that claimed.
    if (m_window)
        DestroyWindow(m_window);
    delete m_receiver;
    if (m_mutex) {
        ReleaseMutex(m_mutex);
        CloseHandle(m_mutex);
    }
}

Result<std::variant<Primary, Secondary>> claim(Names const& names, Receiver receive)
{
    // In the session's own namespace: each signed-in user has one.
    HANDLE mutex = CreateMutexW(nullptr, TRUE, names.mutex.c_str());
    if (!mutex)
        return system_error("cannot create the instance mutex");
    // The call succeeds even when the mutex exists, and only the last error tells the cases apart.
    // This process does not own the mutex then, so it closes its handle without a release.
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        return std::variant<Primary, Secondary>(Secondary {});
    }

    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW window_class {};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = window_procedure;
    window_class.hInstance = instance;
    window_class.lpszClassName = names.window_class.c_str();
    // The class is not unregistered when a Primary ends, so a second claim in the same process
    // finds it there and goes on.
    if (!RegisterClassExW(&window_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        auto error = system_error("cannot register the instance window class");
        CloseHandle(mutex);
        return error;
    }
    // A message-only window: never shown, never activated, in no list of
    // the desktop's windows, yet found by class and name.
    HWND window = CreateWindowExW(0, names.window_class.c_str(), names.window.c_str(), 0, 0, 0, 0, 0, HWND_MESSAGE,
        nullptr, instance, nullptr);
    if (!window) {
        // The error is built before CloseHandle, which could change the last error.
        auto error = system_error("cannot create the instance window");
        CloseHandle(mutex);
        return error;
    }
    auto* receiver = new Receiver(std::move(receive));
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(receiver));
    return std::variant<Primary, Secondary>(std::in_place_type<Primary>, mutex, window, receiver);
}

Result<void> hand_over(Names const& names, std::string_view payload, HandOverTiming timing)
{
    if (payload.size() > platform::single_instance::max_payload)
        return Error { "the hand-over is too long" };
    HWND window = nullptr;
    // The first process takes the mutex before it makes its window, so a later one may look too
    // early. With the default timing, 40 attempts have 39 pauses of 25 ms, about one second in
    // all.
    for (int attempt = 0; attempt < timing.attempts && !window; ++attempt) {
        if (attempt > 0)
            std::this_thread::sleep_for(timing.interval);
        window = FindWindowExW(HWND_MESSAGE, nullptr, names.window_class.c_str(), names.window.c_str());
    }
    if (!window)
        return Error { "the running launcher's window was not found" };

    // The running process may then bring its window to the front.
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    // This has to precede the send, because the receiver runs before the send returns.
    if (process != 0)
        AllowSetForegroundWindow(process);

    COPYDATASTRUCT data {};
    data.dwData = hand_over_tag;
    data.cbData = static_cast<DWORD>(payload.size());
    data.lpData = const_cast<char*>(payload.data());
    DWORD_PTR answer = 0;
    // A zero return means the message failed or timed out; the window procedure's own reply
    // arrives separately in the answer.
    if (!SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_NORMAL,
            static_cast<UINT>(timing.send_limit.count()), &answer))
        return system_error("the running launcher did not take the hand-over");
    if (!answer)
        return Error { "the running launcher refused the hand-over" };
    return {};
}

HandOver this_start()
{
    HandOver start;
    // With no buffer the call returns the size including the final null, and with one the length
    // without it: C:\Games gives 9, then 8. If the folder has meanwhile changed to a longer one,
    // the length is not below the size and the working directory stays empty.
    DWORD size = GetCurrentDirectoryW(0, nullptr);
    if (size > 0) {
        std::wstring folder(size, L'\0');
        DWORD length = GetCurrentDirectoryW(size, folder.data());
        if (length > 0 && length < size) {
            folder.resize(length);
            start.working_directory = utf8(folder);
        }
    }
    int count = 0;
    if (LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count)) {
        for (int index = 0; index < count; ++index)
            start.arguments.push_back(utf8(arguments[index]));
        LocalFree(arguments);
    }
    return start;
}

}
