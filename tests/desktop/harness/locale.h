// The environment of a player whose desktop speaks a language. A machine
// may have only the C locales, so the locale is compiled from the system's
// sources (package `locales`) once per test program, into a folder of its own.
#pragma once

#include "harness/process.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

namespace desktop {

// The environment of a player whose desktop speaks `locale` ("pt_BR", "en_US").
inline Environment speaking(std::string const& locale)
{
    namespace fs = std::filesystem;
    static struct Locales {
        fs::path folder = fs::temp_directory_path() / ("valdora-locales-" + std::to_string(getpid()));
        ~Locales() { fs::remove_all(folder); }
    } locales;
    fs::path const compiled = locales.folder / (locale + ".UTF-8");
    if (!fs::exists(compiled)) {
        fs::create_directories(locales.folder);
        std::string made = run("localedef -i " + locale + " -f UTF-8 '" + compiled.string() + "' 2>&1; echo status $?");
        EXPECT_TRUE(made.ends_with("status 0\n")) << "cannot make the locale " << locale << ": " << made;
    }
    return {
        { "LOCPATH", locales.folder.string() },
        { "LANG", locale + ".UTF-8" },
        { "LANGUAGE", std::nullopt },
        { "LC_ALL", std::nullopt },
        { "LC_MESSAGES", std::nullopt },
    };
}

}
