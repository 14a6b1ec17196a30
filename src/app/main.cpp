#include "app/startup.h"
#include "config/startup_settings.h"
#include "url/unicode_library.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#ifdef _WIN32
#include "platform/win/text_win.h"

#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>
#endif

namespace {

// A text that cannot be written (a full disk, say) is a failure, not a
// silent success.
int print(std::string const& text)
{
    if (std::fputs(text.c_str(), stdout) == EOF || std::fflush(stdout) != 0) {
        std::fprintf(stderr, "valdora: cannot write to standard output: %s\n", std::strerror(errno));
        return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}

}

int main(int argc, char** argv)
{
#ifdef _WIN32
    // The C runtime's arguments are in the system's code page; the program's
    // text is UTF-8, read from the wide command line.
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    static std::vector<std::string> texts;
    static std::vector<char*> pointers;
    for (int i = 0; wide && i < count; ++i)
        texts.push_back(valdora::platform::win::utf8(wide[i]));
    LocalFree(wide);
    for (auto& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    argc = count;
    argv = pointers.data();
#endif
    // --help and --version answer before anything starts: no display, no
    // single-instance lock, no network.
    switch (valdora::command_line_request(std::span<char const* const>(argv, argc))) {
    case valdora::CommandLineRequest::help:
        return print(valdora::usage_text());
    case valdora::CommandLineRequest::version:
        return print(valdora::version_text());
    case valdora::CommandLineRequest::run:
        break;
    }
    // The system's ICU (the web view's own copy) serves the address parser:
    // without it the launcher does not start.
    if (!valdora::url::unicode_library()) {
        std::fprintf(stderr, "valdora: %s\n", valdora::url::unicode_library_error().c_str());
        return EXIT_FAILURE;
    }
    int status = valdora::run_launcher(argc, argv);
    // Tasks of asynchronous commands may still be running on worker threads;
    // end the process without tearing down what they might still read.
    std::fflush(nullptr);
    _exit(status);
}
