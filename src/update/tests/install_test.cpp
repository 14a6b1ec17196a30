// The platform-neutral half of the hand-over: formats, zip archives, the
// private folder and the installer's arguments.
#include "test_support.h"
#include "update/install.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cstdlib>

namespace valdora::update {
namespace {

using namespace std::string_literals;

TEST(Install, FormatComesFromTheFirstBytes)
{
    struct Case {
        std::string bytes;
        std::optional<InstallerFormat> format;
    };
    // The "s" suffix keeps zero bytes: "MZ\x90\x00"s has four bytes, where a plain literal turned
    // into a string would end at the zero. The ELF literal is split because "\x7FE" would be read
    // as one longer hex escape. A signature that is cut short is refused, and so is an ar archive
    // that does not start with "debian-binary".
    Case const cases[] = {
        { "PK\x03\x04rest"s, InstallerFormat::Zip },
        { "PK\x05\x06"s, InstallerFormat::Zip },
        { "PK\x07\x08"s, InstallerFormat::Zip },
        { "MZ\x90\x00"s, InstallerFormat::WindowsSetup },
        { "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1rest"s, InstallerFormat::Msi },
        { "\x7F"
          "ELF\x02\x01"s,
            InstallerFormat::HostExecutable },
        { "#!/bin/sh\n"s, InstallerFormat::HostExecutable },
        { "!<arch>\ndebian-binary   0           0     0     100644  4         `\n2.0\n"s, InstallerFormat::DebianPackage },
        { "!<arch>\nlibfoo.o/"s, std::nullopt },
        { "!<arch>\n"s, std::nullopt },
        { "PK\x01\x02"s, std::nullopt },
        { "PK"s, std::nullopt },
        { "\xD0\xCF\x11\xE0\xA1\xB1\x1A"s, std::nullopt },
        { "#/bin/sh"s, std::nullopt },
        { "mz"s, std::nullopt },
        { ""s, std::nullopt },
    };
    for (auto const& c : cases) {
        auto format = detect_installer_format(c.bytes);
        ASSERT_EQ(format.ok(), c.format.has_value()) << c.bytes;
        if (c.format)
            EXPECT_EQ(*format, *c.format) << c.bytes;
        else
            EXPECT_EQ(format.error(), "invalid updater binary format");
    }
}

TEST(Install, OnlyThisSystemsInstallersAreInstallable)
{
    EXPECT_TRUE(installable_here(InstallerFormat::HostExecutable));
    EXPECT_TRUE(installable_here(InstallerFormat::DebianPackage));
    for (auto format : { InstallerFormat::WindowsSetup, InstallerFormat::Msi, InstallerFormat::Zip })
        EXPECT_FALSE(installable_here(format)) << static_cast<int>(format);
    EXPECT_EQ(installer_file_name("Valdora", "0.2.0", InstallerFormat::DebianPackage), "Valdora-0.2.0-installer.deb");
}

// A zip archive made by hand: stored or deflated entries, in order.
std::string zip_of(std::vector<std::pair<std::string, std::string>> const& files, bool deflated)
{
    // Zip numbers are little-endian. u16 writes the low byte first and u32 the low half first, so
    // 0x04034b50 comes out as the bytes 50 4B 03 04, which are "PK\x03\x04".
    auto u16 = [](std::string& out, unsigned value) { out += static_cast<char>(value & 255); out += static_cast<char>((value >> 8) & 255); };
    auto u32 = [&](std::string& out, std::uint32_t value) { u16(out, value & 0xffff); u16(out, value >> 16); };
    // The entries and the central directory grow side by side in one pass, because each directory
    // record repeats its entry's sizes and checksum. The directory is appended once all entries
    // are in place.
    std::string archive, directory;
    for (auto const& [name, content] : files) {
        std::string data = content;
        if (deflated) {
            z_stream stream {};
            // Negative window bits make zlib write a raw deflate stream without its own header and
            // checksum, which is the form a zip entry holds.
            deflateInit2(&stream, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
            // deflateBound gives the largest size the output can need, so a single deflate call
            // with Z_FINISH completes the stream. The buffer is then cut to the bytes really
            // written.
            data.resize(deflateBound(&stream, content.size()));
            stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
            stream.avail_in = static_cast<uInt>(content.size());
            stream.next_out = reinterpret_cast<Bytef*>(data.data());
            stream.avail_out = static_cast<uInt>(data.size());
            deflate(&stream, Z_FINISH);
            data.resize(stream.total_out);
            deflateEnd(&stream);
        }
        // The checksum covers the uncompressed content, also for a deflated entry.
        std::uint32_t crc = crc32(0, reinterpret_cast<Bytef const*>(content.data()), static_cast<uInt>(content.size()));
        // Taken before the local header is appended, so that it is the header's position; the
        // directory record points back to it.
        std::uint32_t offset = static_cast<std::uint32_t>(archive.size());
        u32(archive, 0x04034b50);
        u16(archive, 20);
        u16(archive, 0);
        u16(archive, deflated ? 8 : 0);
        u32(archive, 0);
        u32(archive, crc);
        // The size as stored comes first, then the uncompressed one. They are equal for a stored
        // entry.
        u32(archive, static_cast<std::uint32_t>(data.size()));
        u32(archive, static_cast<std::uint32_t>(content.size()));
        u16(archive, static_cast<unsigned>(name.size()));
        u16(archive, 0);
        archive += name + data;
        u32(directory, 0x02014b50);
        u16(directory, 20);
        u16(directory, 20);
        u16(directory, 0);
        u16(directory, deflated ? 8 : 0);
        u32(directory, 0);
        u32(directory, crc);
        u32(directory, static_cast<std::uint32_t>(data.size()));
        u32(directory, static_cast<std::uint32_t>(content.size()));
        u16(directory, static_cast<unsigned>(name.size()));
        u16(directory, 0);
        u16(directory, 0);
        u16(directory, 0);
        u16(directory, 0);
        u32(directory, 0);
        u32(directory, offset);
        directory += name;
    }
    // Has to be read before the directory is appended, since the end record gives the place where
    // the directory starts.
    std::uint32_t const directory_offset = static_cast<std::uint32_t>(archive.size());
    archive += directory;
    u32(archive, 0x06054b50);
    u16(archive, 0);
    u16(archive, 0);
    // The end record holds the number of entries twice, for this disk and for the whole archive;
    // with a single disk they are the same.
    u16(archive, static_cast<unsigned>(files.size()));
    u16(archive, static_cast<unsigned>(files.size()));
    u32(archive, static_cast<std::uint32_t>(directory.size()));
    u32(archive, directory_offset);
    u16(archive, 0);
    return archive;
}

TEST(Install, TheInstallerInsideAZip)
{
    std::string const setup = "MZ" + std::string(5000, 'x');
    for (bool deflated : { false, true }) {
        // The folder entry and the text file come before the installer, so the search has to pass
        // over both, once with stored and once with deflated entries.
        auto archive = zip_of({ { "docs/", "" }, { "readme.txt", "hello" }, { "setup.exe", setup } }, deflated);
        EXPECT_EQ(*detect_installer_format(archive), InstallerFormat::Zip);
        auto inner = installer_from_zip(archive);
        ASSERT_TRUE(inner.ok()) << inner.error();
        EXPECT_EQ(*inner, setup);
    }
    auto nothing = installer_from_zip(zip_of({ { "readme.txt", "hello" } }, true));
    ASSERT_FALSE(nothing.ok());
    EXPECT_EQ(nothing.error(), "invalid updater binary format");

    auto damaged = zip_of({ { "setup.exe", setup } }, true);
    // The local header takes 30 bytes and the name "setup.exe" 9, so the data starts at index 39
    // and this changes its second byte. Headers and directory stay intact, so the damage lies in
    // the compressed data alone.
    damaged[40] = static_cast<char>(damaged[40] ^ 0x55);
    EXPECT_FALSE(installer_from_zip(damaged).ok());
    // Four bytes are enough to be detected as a zip archive, but there is no directory or entry
    // behind them to read.
    EXPECT_FALSE(installer_from_zip("PK\x03\x04"s).ok());
}

TEST(Install, WrittenIntoAPrivateFolderOnce)
{
    testing::TemporaryFolder temporary;
    setenv("TMPDIR", temporary.path().c_str(), 1);
    std::string const bytes = "#!/bin/sh\nexit 0\n";
    auto written = write_installer(bytes, installer_file_name("Valdora", "0.2.0", InstallerFormat::HostExecutable), InstallerFormat::HostExecutable);
    auto exe = write_installer("MZ", installer_file_name("Valdora", "0.2.0", InstallerFormat::WindowsSetup), InstallerFormat::WindowsSetup);
    // Unset before the first assertion, because a failed ASSERT leaves the test at once and later
    // tests would then inherit a folder that has been removed.
    unsetenv("TMPDIR");
    ASSERT_TRUE(written.ok()) << written.error();
    ASSERT_TRUE(exe.ok()) << exe.error();
    EXPECT_EQ(std::filesystem::path(written->path).filename(), "Valdora-0.2.0-installer");
    EXPECT_EQ(std::filesystem::path(exe->path).filename(), "Valdora-0.2.0-installer.exe");
    EXPECT_EQ(installer_file_name("Valdora", "0.2.0", InstallerFormat::Msi), "Valdora-0.2.0-installer.msi");
    // Both installers were written under the same TMPDIR, so each call has to make a folder of its
    // own.
    EXPECT_NE(written->folder, exe->folder);
    EXPECT_EQ(std::filesystem::path(written->folder).parent_path(), temporary.path());
    EXPECT_EQ(testing::read_file(written->path), bytes);

    struct stat folder {
    }, file {}, setup {};
    ASSERT_EQ(stat(written->folder.c_str(), &folder), 0);
    ASSERT_EQ(stat(written->path.c_str(), &file), 0);
    ASSERT_EQ(stat(exe->path.c_str(), &setup), 0);
    // The mask 07777 takes in the setuid, setgid and sticky bits too, so none of them may be set.
    // Only the installer that this system runs directly gets the execute bit; the Windows one is
    // left at 0600.
    EXPECT_EQ(folder.st_mode & 07777, 0700u);
    EXPECT_EQ(file.st_mode & 07777, 0700u);
    EXPECT_EQ(setup.st_mode & 07777, 0600u);

    remove_installer(*written);
    EXPECT_FALSE(std::filesystem::exists(written->folder));
}

TEST(Install, ArgumentsAreSeparateEntries)
{
    std::vector<std::string> const own { "--server=http://127.0.0.1:8080", "two words", "--update-url=https://x/{{target}}" };
    // The mode decides the first switch: "/P" for passive, "/S" for quiet and none for basicUi.
    // "/ARGS" is there even when no arguments follow it. The launcher's own arguments come last
    // and unchanged, with spaces and "{{target}}" left as they are.
    EXPECT_EQ(installer_arguments("passive", own), (std::vector<std::string> { "/P", "/UPDATE", "/R", "/ARGS", own[0], own[1], own[2] }));
    EXPECT_EQ(installer_arguments("quiet", {}), (std::vector<std::string> { "/S", "/UPDATE", "/R", "/ARGS" }));
    EXPECT_EQ(installer_arguments("basicUi", {}), (std::vector<std::string> { "/UPDATE", "/R", "/ARGS" }));
}

}
}
