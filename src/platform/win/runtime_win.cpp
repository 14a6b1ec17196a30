/*
 * Asks the WebView2 loader which runtime is installed and, as a separate step, tells the player in
 * two languages that it is missing. Neither function calls the other, so the caller connects the
 * answer with the message.
 */
#include "platform/win/runtime_win.h"

#include "platform/win/com_win.h"
#include "platform/win/text_win.h"

#include <windows.h>

#include "WebView2.h"

#include <cstdio>

namespace valdora::platform::win {

char const missing_runtime_text[] =
    "O Valdora precisa do Microsoft Edge WebView2 Runtime, que não está instalado neste computador.\n"
    "Instale-o a partir da página da Microsoft (https://developer.microsoft.com/microsoft-edge/webview2/) "
    "e abra o Valdora de novo.\n\n"
    "Valdora needs the Microsoft Edge WebView2 Runtime, which is not installed on this computer.\n"
    "Install it from Microsoft's page (https://developer.microsoft.com/microsoft-edge/webview2/) "
    "and start Valdora again.";

std::optional<std::string> web_view_runtime_version()
{
    CoString version;
    HRESULT const result = GetAvailableCoreWebView2BrowserVersionString(nullptr, version.put());
    // An empty version counts as no runtime, just as a failed call does.
    if (FAILED(result) || version.view().empty())
        return std::nullopt;
    return utf8(version.view());
}

void tell_missing_runtime()
{
    // Standard error is written first because the message box blocks until it is closed.
    std::fprintf(stderr, "%s\n", missing_runtime_text);
    std::fflush(stderr);
    MessageBoxW(nullptr, wide(missing_runtime_text).c_str(), L"Valdora", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

}
