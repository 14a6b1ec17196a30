// The Windows hand-over: the installer's command line, the private download
// folder, and a real start through the shell's open action.
#include "test_support.h"
#include "update/hand_over.h"

#include "platform/win/shell_open_win.h"
#include "platform/win/text_win.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <shellapi.h>

#include <chrono>
#include <set>
#include <thread>

namespace valdora::update {
namespace {

using namespace std::chrono_literals;
using platform::win::utf8;
using platform::win::wide;
using testing::TemporaryFolder;
namespace fs = std::filesystem;

// The probe program is looked for beside the test program, whatever the current folder is.
fs::path own_folder()
{
    wchar_t path[MAX_PATH];
    DWORD const length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    return fs::path(std::wstring(path, length)).parent_path();
}

// The arguments a program started with `command_line` reads.
std::vector<std::string> split_as_windows_does(std::string const& command_line)
{
    int count = 0;
    // Windows reads the first word of a command line as the program's name, by simpler quoting
    // rules. A made-up name takes that place, and the loop starts at 1 to leave it out.
    wchar_t** arguments = CommandLineToArgvW(wide("program.exe " + command_line).c_str(), &count);
    std::vector<std::string> split;
    for (int i = 1; arguments && i < count; ++i)
        split.push_back(utf8(arguments[i]));
    // The array and its strings are one block, so the arguments are copied out before it is freed.
    LocalFree(arguments);
    return split;
}

// Used twice: for the round trip through Windows' splitting, and for a real start. The list has an
// empty argument, backslashes before a quote and at the end, a character that takes two UTF-16
// units, texts that look like the installer's own switches, and characters that are special to the
// command prompt.
std::vector<std::string> const awkward_arguments {
    "plain",
    "",
    "with space",
    "tab\there",
    "quote\"inside",
    "\"",
    "back\\slash",
    "trailing\\",
    "trailing two\\\\",
    "\\\"",
    "a\\\\\"b",
    "ü 𝄞",
    "/S",
    "/D=C:\\elsewhere",
    "/ARGS",
    "--server=https://valdora.example/?a=1&b=2",
    "%PATH% ^& | < >",
};

TEST(WindowsHandOver, EachArgumentIsQuotedSoTheProgramReadsItBack)
{
    struct Case {
        char const* argument;
        char const* quoted;
    };
    // The argument is put in quotes even where it needs none. Backslashes are doubled only in
    // front of a quote: `back\slash` stays as it is, but the last one in `trailing\` is doubled,
    // or it would escape the closing quote. A backslash followed by a quote becomes three
    // backslashes and the quote: two for the backslash, one to escape the quote.
    Case const cases[] = {
        { "plain", "\"plain\"" },
        { "", "\"\"" },
        { "with space", "\"with space\"" },
        { "quote\"inside", "\"quote\\\"inside\"" },
        { "back\\slash", "\"back\\slash\"" },
        { "trailing\\", "\"trailing\\\\\"" },
        { "\\\"", "\"\\\\\\\"\"" },
        { "/S", "\"/S\"" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(quote_installer_argument(c.argument), c.quoted) << c.argument;
    // Whatever the argument, Windows' own splitting gives it back unchanged.
    for (auto const& argument : awkward_arguments)
        EXPECT_EQ(split_as_windows_does(quote_installer_argument(argument)), std::vector<std::string> { argument }) << argument;
}

TEST(WindowsHandOver, TheSwitchesOfEachModeThenTheProgramsArguments)
{
    std::vector<std::string> const own { "--server=https://s/", "two words" };
    struct Case {
        char const* mode;
        char const* parameters;
    };
    // Only the first switch depends on the mode, and `basicUi` has none. The launcher's own
    // arguments come after `/ARGS`, behind the installer's switches.
    Case const cases[] = {
        { "passive", "/P /UPDATE /R /ARGS \"--server=https://s/\" \"two words\"" },
        { "quiet", "/S /UPDATE /R /ARGS \"--server=https://s/\" \"two words\"" },
        { "basicUi", "/UPDATE /R /ARGS \"--server=https://s/\" \"two words\"" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(installer_parameters(c.mode, own), c.parameters) << c.mode;
    // Without arguments `/ARGS` is still there, and no space follows it.
    EXPECT_EQ(installer_parameters("passive", {}), "/P /UPDATE /R /ARGS");
}

TEST(WindowsHandOver, MsiPropertyValuesDoubleTheirQuotes)
{
    EXPECT_EQ(msi_property_value(""), "\"\"");
    // The value gets an outer pair of quotes and its own four are doubled: `"a b" "c"` becomes
    // `"""a b"" ""c"""`.
    EXPECT_EQ(msi_property_value("\"a b\" \"c\""), "\"\"\"a b\"\" \"\"c\"\"\"");
}

UpdaterConfiguration configuration()
{
    UpdaterConfiguration configuration;
    // The start test below expects `/P` because of this mode.
    configuration.install_mode = "passive";
    configuration.product_name = "Valdora";
    return configuration;
}

// The one entry of a protected access list (nothing inherited): its SID.
std::optional<std::string> only_entry(std::string const& access_list)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(wide(access_list).c_str(), SDDL_REVISION_1, &descriptor, nullptr))
        return std::nullopt;
    std::optional<std::string> sid;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL list = nullptr;
    void* entry = nullptr;
    // The order matters, as each step uses what an earlier one filled in. To pass, the list must
    // be protected from inheritance and hold exactly one entry, which allows full access and is
    // handed down to files and subfolders. Anything else leaves `sid` empty, so a list with a
    // second user on it cannot match.
    if (GetSecurityDescriptorControl(descriptor, &control, &revision) && (control & SE_DACL_PROTECTED)
        && GetSecurityDescriptorDacl(descriptor, &present, &list, &defaulted) && present && list && list->AceCount == 1
        && GetAce(list, 0, &entry) && static_cast<ACE_HEADER*>(entry)->AceType == ACCESS_ALLOWED_ACE_TYPE
        && static_cast<ACCESS_ALLOWED_ACE*>(entry)->Mask == FILE_ALL_ACCESS
        && (static_cast<ACE_HEADER*>(entry)->AceFlags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE)) == (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE)) {
        wchar_t* text = nullptr;
        // The SID is stored inside the entry and starts at `SidStart`, so the address of that
        // field serves as the SID pointer. It belongs to the descriptor and must become text
        // before the descriptor is freed.
        if (ConvertSidToStringSidW(&static_cast<ACCESS_ALLOWED_ACE*>(entry)->SidStart, &text)) {
            sid = utf8(text);
            LocalFree(text);
        }
    }
    LocalFree(descriptor);
    return sid;
}

std::string this_user()
{
    HANDLE token = nullptr;
    OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
    // Receives the `TOKEN_USER` structure and, behind it, the SID it points to. A SID takes at
    // most 68 bytes, so both fit, and the text has to be made while the buffer is still in scope.
    unsigned char buffer[256];
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size);
    CloseHandle(token);
    wchar_t* text = nullptr;
    ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text);
    std::string sid = utf8(text);
    LocalFree(text);
    return sid;
}

TEST(WindowsHandOver, TheSetupProgramStartsWithTheSwitchesAndEveryArgument)
{
    TemporaryFolder downloads;
    TemporaryFolder records;
    fs::path const record = records.path() / "record.txt";
    // Set before the start because the started program inherits the environment; this is how the
    // probe learns where to write its record. It is cleared at the end so that later tests do not
    // see it.
    SetEnvironmentVariableW(L"VALDORA_PROBE_RECORD", record.c_str());

    std::string const setup = testing::read_file(own_folder() / VALDORA_ARGUMENT_PROBE);
    // Stops here if the probe could not be read, before the hand-over is blamed for it. `MZ` is
    // how a Windows program begins.
    ASSERT_TRUE(setup.starts_with("MZ"));
    auto prepared = prepare_installer(setup, "0.1.4", configuration(), { .downloads = utf8(downloads.path().wstring()) });
    ASSERT_TRUE(prepared.ok()) << prepared.error();
    fs::path const folder(wide(prepared->written.folder));
    EXPECT_EQ(folder.parent_path(), downloads.path());
    EXPECT_TRUE(folder.filename().string().starts_with("valdora-update-")) << folder;
    EXPECT_EQ(fs::path(wide(prepared->written.path)), folder / "Valdora-0.1.4-installer.exe");
    // Nobody but this user can put or swap a file there, whatever the parent
    // allows. (Wine makes files' access lists up from Unix modes, so the
    // folder's own cannot be read back here: the list it is made with is checked.)
    auto const access_list = private_access_list();
    ASSERT_TRUE(access_list.ok()) << access_list.error();
    EXPECT_EQ(only_entry(*access_list), this_user()) << *access_list;

    auto handed = start_installer(*prepared, configuration(), awkward_arguments);
    ASSERT_TRUE(handed.ok()) << handed.error();
    EXPECT_EQ(*handed, HandedTo::Installer);

    // The record starts with the version the probe was built as, which is separate from the
    // `0.1.4` that names the installer file. The fixed switches and the awkward arguments follow
    // in the order of the command line.
    std::string expected = "version=" VALDORA_PROBE_VERSION "\n";
    for (auto const* fixed : { "/P", "/UPDATE", "/R", "/ARGS" })
        expected += std::string("arg=") + fixed + "\n";
    for (auto const& argument : awkward_arguments)
        expected += "arg=" + argument + "\n";
    expected += "end\n";
    std::string recorded;
    // The setup program runs on its own, so its record may come after `start_installer` has
    // returned. The test looks every 50 ms for up to 60 seconds; `end` is the last line of a block
    // and shows that it is complete.
    for (auto deadline = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(50ms)) {
        recorded = testing::read_file(record);
        if (recorded.ends_with("end\n"))
            break;
    }
    EXPECT_EQ(recorded, expected);
    SetEnvironmentVariableW(L"VALDORA_PROBE_RECORD", nullptr);
}

TEST(WindowsHandOver, RefusalsLeaveNothingBehind)
{
    struct Case {
        char const* name;
        std::string bytes;
        char const* error;
    };
    // The literal `"\x7F" "ELF"` is in two parts because `E` is a hexadecimal digit and would
    // otherwise be read as part of the escape.
    Case const cases[] = {
        { "a Linux program", "\x7F" "ELF\x02\x01\x01", "invalid updater binary format" },
        { "a Debian package", "!<arch>\ndebian-binary   ", "invalid updater binary format" },
        { "unknown bytes", "not an installer", "invalid updater binary format" },
    };
    for (auto const& c : cases) {
        TemporaryFolder downloads;
        auto prepared = prepare_installer(c.bytes, "0.1.4", configuration(), { .downloads = utf8(downloads.path().wstring()) });
        ASSERT_FALSE(prepared.ok()) << c.name;
        EXPECT_EQ(prepared.error(), c.error) << c.name;
        EXPECT_TRUE(fs::is_empty(downloads.path())) << c.name;
    }

    // A setup program the system will not start: the shell's text, and the
    // download folder is gone.
    TemporaryFolder downloads;
    // Two letters and 4096 zero bytes are enough to pass the format check in `prepare_installer`
    // but are no program that can run, so the failure comes from `start_installer`.
    std::string broken = "MZ";
    broken.append(4096, '\0');
    auto prepared = prepare_installer(broken, "0.1.4", configuration(), { .downloads = utf8(downloads.path().wstring()) });
    ASSERT_TRUE(prepared.ok()) << prepared.error();
    auto handed = start_installer(*prepared, configuration(), std::vector<std::string> { "--x" });
    ASSERT_FALSE(handed.ok());
    // One of the shell's texts (Wine and Windows differ in which).
    std::set<std::string> shell_texts;
    // `ShellExecute` reports failure by a value of 32 or less, so this range gathers every text a
    // failed start can have. The set absorbs codes that share one.
    for (std::intptr_t code = 0; code <= 32; ++code)
        shell_texts.insert(platform::win::shell_execute_failure(code));
    EXPECT_TRUE(shell_texts.contains(handed.error())) << handed.error();
    EXPECT_TRUE(fs::is_empty(downloads.path()));
}

TEST(WindowsHandOver, OnlyTheDownloadFoldersItMadeAreRemovedLater)
{
    TemporaryFolder parent;
    struct Case {
        char const* name;
        bool folder;
        bool removed;
    };
    // A name matches only with exactly six characters after the prefix: `Ab3xZ9` has six, `Ab3`
    // three and `Ab3xZ9x` seven. The entry must be a folder as well, so the file with a matching
    // name stays.
    Case const cases[] = {
        { "valdora-update-Ab3xZ9", true, true },
        { "valdora-update-Ab3", true, false },
        { "valdora-update-Ab3xZ9x", true, false },
        { "valdora-update-Qw8Er7", false, false }, // a file of that name
        { "game-data", true, false },
    };
    for (auto const& c : cases) {
        if (c.folder) {
            fs::create_directory(parent.path() / c.name);
            // With a file inside, the folder can only go if its content is removed too.
            testing::write_file(parent.path() / c.name / "inside", "x");
        } else {
            testing::write_file(parent.path() / c.name, "x");
        }
    }
    // With a duration of zero, even the folder made a moment ago is old enough to be removed.
    remove_leftover_downloads(utf8(parent.path().wstring()), std::chrono::seconds(0));
    for (auto const& c : cases)
        EXPECT_EQ(fs::exists(parent.path() / c.name), !c.removed) << c.name;
}

}
}
