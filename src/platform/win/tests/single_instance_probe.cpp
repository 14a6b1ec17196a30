// Started by the single-instance test as the launcher would be:
//   single_instance_probe <identifier> <record file> [arguments...]
// The first process waits for a hand-over and writes it, encoded, to the
// record file; a later one hands over and ends with 0, as the launcher does.
#include "platform/win/single_instance_win.h"
#include "platform/win/text_win.h"

#include <shellapi.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace single_instance = valdora::platform::win::single_instance;

int main()
{
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!arguments || count < 3) {
        std::fputs("usage: single_instance_probe <identifier> <record file> [arguments...]\n", stderr);
        return 2;
    }
    std::string const identifier = valdora::platform::win::utf8(arguments[1]);
    std::wstring const record = arguments[2];
    LocalFree(arguments);

    auto const names = single_instance::names(identifier);
    auto claimed = single_instance::claim(names, [&](single_instance::HandOver const& hand_over) {
        std::ofstream(std::filesystem::path(record), std::ios::binary) << valdora::platform::single_instance::encode(hand_over);
        PostQuitMessage(0);
    });
    if (!claimed) {
        std::fprintf(stderr, "%s\n", claimed.error().c_str());
        return 1;
    }
    if (std::holds_alternative<single_instance::Secondary>(*claimed)) {
        auto const sent = single_instance::hand_over(names, valdora::platform::single_instance::encode(single_instance::this_start()));
        if (!sent)
            std::fprintf(stderr, "%s\n", sent.error().c_str());
        return 0;
    }
    // Ends by itself if no hand-over comes, so a failed test leaves nothing running.
    SetTimer(nullptr, 0, 120000, nullptr);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (message.message == WM_TIMER)
            return 3;
        DispatchMessageW(&message);
    }
    return 0;
}
