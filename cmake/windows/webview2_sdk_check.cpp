// Builds against the WebView2 SDK's own header and loader and asks the loader
// for the installed web view runtime. Prints "runtime <version>" or
// "no runtime <HRESULT>" and ends with 0 either way; it fails only if the
// loader gives an answer that is neither.
#include <windows.h>

#include <cstdio>

#include "WebView2.h"

int main()
{
    LPWSTR version = nullptr;
    HRESULT const result = GetAvailableCoreWebView2BrowserVersionString(nullptr, &version);
    if (SUCCEEDED(result) && version != nullptr) {
        std::printf("runtime %ls\n", version);
        CoTaskMemFree(version);
        return 0;
    }
    if (FAILED(result) && version == nullptr) {
        std::printf("no runtime 0x%08lx\n", static_cast<unsigned long>(result));
        return 0;
    }
    std::printf("unexpected answer 0x%08lx\n", static_cast<unsigned long>(result));
    return 1;
}
