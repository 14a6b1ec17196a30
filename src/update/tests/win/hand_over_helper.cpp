// Test-only program: hands a setup program over as the updater does after a
// verified download, with the arguments it was given as the launcher's own.
//   hand_over_helper.exe <setup.exe> <version> [launcher arguments...]
#include "platform/win/text_win.h"
#include "update/hand_over.h"

#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

int main()
{
    using namespace valdora;
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!arguments || count < 3) {
        std::fputs("usage: hand_over_helper <setup.exe> <version> [arguments...]\n", stderr);
        return 2;
    }
    std::ifstream file(std::filesystem::path(arguments[1]), std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    std::string const version = platform::win::utf8(arguments[2]);
    std::vector<std::string> own;
    for (int i = 3; i < count; ++i)
        own.push_back(platform::win::utf8(arguments[i]));
    LocalFree(arguments);

    update::UpdaterConfiguration configuration;
    configuration.install_mode = "passive";
    configuration.product_name = "Valdora";
    auto prepared = update::prepare_installer(bytes.str(), version, configuration);
    if (!prepared) {
        std::fprintf(stderr, "%s\n", prepared.error().c_str());
        return 1;
    }
    auto handed = update::start_installer(*prepared, configuration, own);
    if (!handed) {
        std::fprintf(stderr, "%s\n", handed.error().c_str());
        return 1;
    }
    return 0;
}
