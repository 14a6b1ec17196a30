// The platform services behind folders.h, launch.h and support_log.h on
// Windows, on the system itself: the player's folders and the check that
// nobody else can write in them, programs started with exactly their
// arguments, the support log's lines and its two bounded files.
#include "platform/folders.h"
#include "platform/launch.h"
#include "platform/support_log.h"
#include "platform/win/launch_win.h"
#include "platform/win/text_win.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <shellapi.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace valdora::platform {
namespace {

namespace fs = std::filesystem;
using win::utf8;
using win::wide;

// A scratch folder for one test, made on construction and removed with its contents at the end.
// The tests declare it before the SupportLog, so it is destroyed after it: by then the log has
// closed its handle, which would otherwise keep the file's name, and so the folder, in place.
class Folder {
public:
    Folder()
    {
        static int made = 0;
        // The process id keeps test programs running side by side apart, the counter the folders
        // within one: for process 4242, valdora-services-4242-1, then valdora-services-4242-2.
        m_path = fs::temp_directory_path() / ("valdora-services-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++made));
        fs::create_directories(m_path);
    }
    ~Folder()
    {
        // With an error code remove_all reports failure instead of throwing; an exception leaving
        // a destructor would end the whole test program.
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    fs::path const& path() const { return m_path; }
    std::string text() const { return utf8(m_path.wstring()); }

private:
    fs::path m_path;
};

// The file's lines without their line feeds. Binary mode keeps a carriage return in the line, so a
// stray one fails a comparison. The last line feed adds no empty line, and a file that cannot be
// opened gives no lines at all.
std::vector<std::string> lines_of(fs::path const& path)
{
    std::vector<std::string> lines;
    std::ifstream file(path, std::ios::binary);
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    return lines;
}

// An unset variable and an empty one both come back as an empty string, so callers check for that
// before building a path on it.
std::wstring environment(wchar_t const* name)
{
    wchar_t const* value = _wgetenv(name);
    return value ? value : L"";
}

TEST(FoldersWindows, ThePlayersFoldersAreTheSystemsOwn)
{
    struct Case {
        Result<std::string> folder;
        wchar_t const* base;
        wchar_t const* name;
    } const cases[] = {
        // Settings and the window's place travel with the player's profile;
        // caches and logs stay on this computer.
        { configuration_folder("org.example.launcher"), L"APPDATA", L"org.example.launcher" },
        { cache_folder("org.example.launcher"), L"LOCALAPPDATA", L"org.example.launcher" },
        { state_folder("valdora"), L"LOCALAPPDATA", L"valdora" },
    };
    for (auto const& c : cases) {
        ASSERT_TRUE(c.folder) << c.folder.error();
        // With an empty base the expected path would shrink to the bare name, and the comparison
        // would say nothing about the system's folder.
        ASSERT_FALSE(environment(c.base).empty());
        EXPECT_EQ(fs::path(wide(*c.folder)), fs::path(environment(c.base)) / c.name);
    }
}

// A folder with the given access list, as another program could leave it.
fs::path folder_with_list(fs::path const& path, wchar_t const* list)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    EXPECT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(list, SDDL_REVISION_1, &descriptor, nullptr));
    // The list is given at creation, so the folder never exists with the wider or narrower rights
    // its parent would hand down.
    SECURITY_ATTRIBUTES attributes { sizeof attributes, descriptor, FALSE };
    EXPECT_TRUE(CreateDirectoryW(path.c_str(), &attributes));
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL acl = nullptr;
    // acl points into descriptor and is no copy, so descriptor is freed after the list has been
    // set.
    GetSecurityDescriptorDacl(descriptor, &present, &acl, &defaulted);
    // Set again as a protected list, which keeps entries inherited from the temporary folder out
    // of it.
    SetNamedSecurityInfoW(const_cast<wchar_t*>(path.c_str()), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
        nullptr, nullptr, acl, nullptr);
    LocalFree(descriptor);
    return path;
}

// Whether the folder's list, as the system reads it back, names the users'
// group (Wine keeps only what a Unix mode can say: owner, everyone).
bool names_users_group(fs::path const& path)
{
    PSECURITY_DESCRIPTOR found = nullptr;
    if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr, nullptr, &found) != ERROR_SUCCESS)
        return false;
    wchar_t* text = nullptr;
    ConvertSecurityDescriptorToStringSecurityDescriptorW(found, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr);
    // An entry in this text form ends with its account, as in (A;OICI;FA;;;BU), where BU is the
    // built-in users' group. If the conversion failed, text is still null and the answer is false.
    bool const names = text && std::wstring(text).find(L";;;BU)") != std::wstring::npos;
    LocalFree(text);
    LocalFree(found);
    return names;
}

TEST(FoldersWindows, PrivateFolderIsThePlayersAlone)
{
    Folder folder;
    // The folder "state" does not exist yet either, so both levels have to be made, the last with
    // a letter outside ASCII.
    fs::path const made = folder.path() / "state" / u8"välldora";
    auto const first = make_private_folder(utf8(made.wstring()));
    ASSERT_TRUE(first) << first.error();
    EXPECT_TRUE(fs::is_directory(made));
    EXPECT_TRUE(make_private_folder(utf8(made.wstring()))) << "an existing private folder";
    EXPECT_TRUE(make_private_folder(utf8(made.wstring()) + "\\")) << "with a closing separator";
    EXPECT_TRUE(make_private_folder(utf8(made.generic_wstring()))) << "with forward slashes";

    fs::path const file = folder.path() / "file";
    std::ofstream(file) << "x";
    // Everyone may write, or (as in a shared data folder) every user.
    fs::path const shared = folder_with_list(folder.path() / "shared", L"D:P(A;OICI;FA;;;WD)");
    fs::path const users = folder_with_list(folder.path() / "users", L"D:P(A;OICI;0x1301bf;;;BU)");
    std::vector<std::string> refused { utf8(file.wstring()), utf8(shared.wstring()), "relative\\state",
        "\\\\server\\share\\valdora", "\\\\?\\C:\\valdora", "C:valdora", "" };
    if (names_users_group(users))
        refused.push_back(utf8(users.wstring()));
    else
        std::cout << "Wine cannot show: a folder every user may write in is refused (it keeps no group in a list)\n";
    // A junction or link could lead anywhere (Windows lets a player make
    // one only in developer mode).
    fs::path const link = folder.path() / "link";
    // The link leads to the private folder accepted above, so a refusal can only be due to the
    // link itself. Whether it was made is read from its attributes on the next line, which
    // describe the link and not its target.
    CreateSymbolicLinkW(link.c_str(), made.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
    if (GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES)
        refused.push_back(utf8(link.wstring()));
    else
        std::cout << "no directory link could be made here: that case is not run\n";
    for (auto const& path : refused)
        EXPECT_FALSE(make_private_folder(path)) << path;
    EXPECT_FALSE(fs::exists(link)) << "a refused link is not replaced by a folder";
}

TEST(SupportLogWindows, LinesCarryTheirTimeAndStayOneLine)
{
    Folder folder;
    SupportLog log(folder.text(), "launcher.log");
    log.write("start: Valdora 0.1.3", 1700000000);
    // 61 seconds after the first line, so 22:13:20 becomes 22:14:21. The carriage return and the
    // line feed each turn into one space, hence the two spaces expected before "failed".
    log.write("update: the installer said\r\nfailed", 1700000061);
    EXPECT_EQ(lines_of(folder.path() / "launcher.log"),
        (std::vector<std::string> { "2023-11-14T22:13:20Z start: Valdora 0.1.3", "2023-11-14T22:14:21Z update: the installer said  failed" }));
}

TEST(SupportLogWindows, KeepsTwoFilesOfBoundedSizeWhileAnotherWriterAppends)
{
    Folder folder;
    fs::path const current = folder.path() / "launcher.log";
    fs::path const older = folder.path() / "launcher.log.1";
    // Each line is 21 + 9 + 1 = 31 bytes; four fit in 128.
    SupportLog log(folder.text(), "launcher.log", 128);
    for (int i = 0; i < 11; ++i)
        log.write("line " + std::to_string(1000 + i), 1700000000);
    EXPECT_LE(fs::file_size(current), 128u);
    EXPECT_LE(fs::file_size(older), 128u);
    auto const newest = lines_of(current);
    auto const before = lines_of(older);
    ASSERT_EQ(newest.size(), 3u);
    ASSERT_EQ(before.size(), 4u);
    EXPECT_TRUE(newest.back().ends_with("line 1010"));
    EXPECT_TRUE(before.front().ends_with("line 1004"));
    EXPECT_TRUE(before.back().ends_with("line 1007"));
    // Two entries in the folder: the oldest lines are dropped, not kept under a third name.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 2);

    // The installer appending its line while the log holds the file open:
    // the log goes on after it, and rotates by the file's real size.
    std::ofstream(current, std::ios::app | std::ios::binary) << std::string(60, 'i') << "\n";
    // The file holds 93 bytes of the log's lines and 61 of the installer's, 154 in all, so this
    // line forces a rotation. A log counting just its own bytes would reach 93 + 31 = 124 and stay
    // in the same file.
    log.write("line 2000", 1700000000);
    EXPECT_EQ(lines_of(current).size(), 1u);
    EXPECT_TRUE(lines_of(current).back().ends_with("line 2000"));
    EXPECT_EQ(lines_of(older).size(), 4u);
    EXPECT_EQ(lines_of(older).back(), std::string(60, 'i')) << "the installer's line went aside with the lines before it";
}

TEST(SupportLogWindows, ThreadsWriteWholeLines)
{
    Folder folder;
    SupportLog log(folder.text(), "launcher.log");
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // t is copied because the loop changes it while the threads run; log is shared by
        // reference and outlives them, as they are joined below.
        threads.emplace_back([&log, t] {
            for (int i = 0; i < 200; ++i)
                log.write("thread " + std::to_string(t) + " line " + std::to_string(i) + " " + std::string(40, 'a' + t), 1700000000);
        });
    }
    for (auto& thread : threads)
        thread.join();
    auto const lines = lines_of(folder.path() / "launcher.log");
    // 8 threads with 200 lines each. They come to 127120 bytes, which must fit within the log's
    // default limit: a rotation would leave fewer lines under this name.
    ASSERT_EQ(lines.size(), 1600u);
    for (auto const& line : lines) {
        std::istringstream words(line);
        std::string time, thread, t, word, i, tail;
        words >> time >> thread >> t >> word >> i >> tail;
        // Each thread fills its tail with its own letter, 0 with a up to 7 with h. A line mixed
        // from two threads would have a tail of the wrong length or letter for the number it
        // carries.
        ASSERT_EQ(tail, std::string(40, static_cast<char>('a' + std::stoi(t)))) << line;
    }
}

TEST(SupportLogWindows, WritesNothingThroughALinkOrIntoAFolder)
{
    Folder folder;
    fs::path const elsewhere = folder.path() / "elsewhere.txt";
    std::ofstream(elsewhere) << "";
    fs::path const linked = folder.path() / "linked.log";
    bool const link_made = CreateSymbolicLinkW(linked.c_str(), elsewhere.c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
    fs::create_directory(folder.path() / "folder.log");
    // The temporary log ends with this statement, so its handle is closed before the disk is
    // checked. The write reports nothing to the caller; what matters is that it returns and leaves
    // no trace.
    SupportLog(folder.text(), "folder.log").write("lost", 1700000000);
    if (link_made) {
        SupportLog(folder.text(), "linked.log").write("lost", 1700000000);
        // The target was made empty, so a single byte in it would have come through the link.
        EXPECT_EQ(fs::file_size(elsewhere), 0u);
    } else {
        std::cout << "no file link could be made here: that case is not run\n";
    }
    EXPECT_TRUE(fs::is_empty(folder.path() / "folder.log"));
}

// The quoting is checked twice: against the expected text, and by letting the system split the
// whole line again. Backslashes double only before a quote, including the closing one: two before
// an inner quote become four, plus one to escape the quote, while the one in a\b stays single.
TEST(LaunchWindows, ArgumentsAreReadBackUnchanged)
{
    struct Case {
        std::wstring argument;
        std::wstring quoted;
    } const cases[] = {
        { L"", L"\"\"" },
        { L"plain", L"\"plain\"" },
        { L"two words", L"\"two words\"" },
        { L"quote\"inside", L"\"quote\\\"inside\"" },
        { L"C:\\folder\\", L"\"C:\\folder\\\\\"" },
        { L"back\\\\\"quote", L"\"back\\\\\\\\\\\"quote\"" },
        { L"a\\b", L"\"a\\b\"" },
        { L"--server=https://127.0.0.1:8443/", L"\"--server=https://127.0.0.1:8443/\"" },
    };
    // The program's name is read by a simpler rule, up to the next quote with no escapes, so it is
    // written out here and the arguments begin at read[1].
    std::wstring line = L"\"C:\\program.exe\"";
    for (auto const& c : cases) {
        EXPECT_EQ(win::command_line_argument(c.argument), c.quoted) << utf8(c.argument);
        line += L" " + c.quoted;
    }
    int count = 0;
    LPWSTR* read = CommandLineToArgvW(line.c_str(), &count);
    ASSERT_NE(read, nullptr);
    // Stops the test on a wrong count, since the loop below would otherwise read past the end of
    // the array.
    ASSERT_EQ(count, static_cast<int>(std::size(cases)) + 1);
    EXPECT_STREQ(read[0], L"C:\\program.exe");
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(std::wstring(read[i + 1]), cases[i].argument);
    LocalFree(read);
}

// The file a started program writes, once it is there (a generous deadline:
// Wine starts a process slowly under load).
std::vector<std::string> wait_for_lines(fs::path const& path)
{
    // When the deadline passes, the missing file reads as no lines and the caller's comparison
    // fails. The probe writes under another name and renames at the end, so a file that exists is
    // already whole.
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::exists(path) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return lines_of(path);
}

TEST(LaunchWindows, StartsTheProgramDetachedWithItsArguments)
{
    Folder folder;
    wchar_t own[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(nullptr, own, MAX_PATH), 0u);
    fs::path const probe = fs::path(own).parent_path() / VALDORA_LAUNCH_PROBE;
    fs::path const record = folder.path() / u8"record ü.txt";
    // The first argument tells the probe where to write and is not among the lines it records. The
    // others try what is easily altered on the way: spaces, an empty argument, quotes and closing
    // backslashes, a character that takes two UTF-16 units, and %PATH%, which must arrive
    // unexpanded.
    std::vector<std::string> const given { utf8(record.wstring()), "--server=https://127.0.0.1:8443/", "two words", "", "quote\"and\\",
        "trailing\\", "ü 𝄞", "/S", "%PATH%" };
    auto const started = start_detached(utf8(probe.wstring()), given);
    ASSERT_TRUE(started) << started.error();
    std::vector<std::string> expected(given.begin() + 1, given.end());
    // The probe's last line: a detached program has no standard output handle.
    expected.push_back("no output");
    EXPECT_EQ(wait_for_lines(record), expected);

    // Where the system gives the reason, only the beginning is compared, as its wording varies;
    // the quote in the path has a fixed text.
    struct Refused {
        std::string program;
        char const* text;
    } const refused[] = {
        { utf8((folder.path() / "missing.exe").wstring()), "the program could not be started: " },
        { "launch_probe.exe", "the program could not be started: " },
        { utf8((folder.path() / "quote\"d.exe").wstring()), "the program could not be started: a quote in its path" },
    };
    for (auto const& r : refused) {
        auto const result = start_detached(r.program, {});
        ASSERT_FALSE(result) << r.program;
        EXPECT_TRUE(result.error().starts_with(r.text)) << result.error();
    }
}

TEST(LaunchWindows, DefaultHandlerAnswers)
{
    Folder folder;
    fs::path const unknown = folder.path() / "installer.valdora-unknown-type";
    std::ofstream(unknown) << "not an installer";
    // The result has two levels: an error when the file could not be handed over, otherwise a bool
    // telling whether an application took it. A type without an application is therefore a
    // successful false, while a missing file of the same type is an error.
    auto const none = open_with_default_handler(utf8(unknown.wstring()));
    ASSERT_TRUE(none) << none.error();
    EXPECT_FALSE(*none) << "no application for this type is the system's answer";
    auto const missing = open_with_default_handler(utf8((folder.path() / "missing.valdora-unknown-type").wstring()));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "the specified file was not found");
}

}
}
