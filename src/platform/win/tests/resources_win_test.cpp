// The Windows program's resources, read back from the test program that
// carries them as the program does: the icon, the manifest in effect, and
// the version.
#include "platform/win/text_win.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace valdora::platform::win {
namespace {

TEST(ResourcesWindows, IconWithEverySize)
{
    HMODULE self = GetModuleHandleW(nullptr);
    EXPECT_NE(LoadIconW(self, MAKEINTRESOURCEW(1)), nullptr);
    HRSRC group = FindResourceW(self, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14)); // RT_GROUP_ICON
    ASSERT_NE(group, nullptr);
    auto const* directory = static_cast<BYTE const*>(LockResource(LoadResource(self, group)));
    ASSERT_NE(directory, nullptr);
    // A group's header, then one 14-byte entry per image: width and height first (0 means 256).
    WORD count = 0;
    std::memcpy(&count, directory + 4, sizeof(count));
    EXPECT_EQ(count, 6);
    bool large = false;
    for (WORD i = 0; i < count; ++i)
        large = large || directory[6 + 14 * i] == 0;
    EXPECT_TRUE(large) << "no 256-pixel image";
}

TEST(ResourcesWindows, ManifestMakesItPerMonitorAware)
{
    HMODULE self = GetModuleHandleW(nullptr);
    HRSRC manifest = FindResourceW(self, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24)); // RT_MANIFEST
    ASSERT_NE(manifest, nullptr);
    std::string const text(static_cast<char const*>(LockResource(LoadResource(self, manifest))), SizeofResource(self, manifest));
    for (char const* needed : { "PerMonitorV2", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}", "asInvoker" })
        EXPECT_NE(text.find(needed), std::string::npos) << needed;
    // The system read it when it started this program: nothing here asked for DPI awareness.
    EXPECT_EQ(GetAwarenessFromDpiAwarenessContext(GetThreadDpiAwarenessContext()), DPI_AWARENESS_PER_MONITOR_AWARE);
}

TEST(ResourcesWindows, VersionOfTheBuild)
{
    wchar_t path[MAX_PATH];
    DWORD const length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    ASSERT_GT(length, 0u);
    DWORD handle = 0;
    DWORD const size = GetFileVersionInfoSizeW(path, &handle);
    ASSERT_GT(size, 0u);
    std::string data(size, '\0');
    ASSERT_TRUE(GetFileVersionInfoW(path, 0, size, data.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixed_size = 0;
    ASSERT_TRUE(VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixed_size));
    unsigned major = 0, minor = 0, patch = 0;
    ASSERT_EQ(std::sscanf(VALDORA_VERSION, "%u.%u.%u", &major, &minor, &patch), 3);
    EXPECT_EQ(fixed->dwProductVersionMS, (major << 16) | minor);
    EXPECT_EQ(fixed->dwProductVersionLS, patch << 16);
    EXPECT_EQ(fixed->dwFileVersionMS, (major << 16) | minor);
    EXPECT_EQ(fixed->dwFileType, DWORD(VFT_APP));

    wchar_t* text = nullptr;
    UINT text_size = 0;
    ASSERT_TRUE(VerQueryValueW(data.data(), L"\\StringFileInfo\\040904B0\\ProductVersion", reinterpret_cast<void**>(&text), &text_size));
    EXPECT_EQ(utf8(text), VALDORA_VERSION);
}

}
}
