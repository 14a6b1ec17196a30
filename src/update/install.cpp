/*
 * Recognises a downloaded installer by its first bytes, unpacks it from a zip archive, writes it
 * into a private folder and builds the installer's arguments. Zip offsets are read by hand through
 * two little-endian helpers that check no bounds, so the code around them does. An unpacked entry
 * counts only after its size and CRC match, and is then recognised by the same test as a bare
 * download. Outside Windows, writing and cleaning up share the folder name pattern:
 * `write_installer` makes such folders, `remove_installer` deletes one, and
 * `remove_leftover_downloads` finds those of earlier runs.
 */
#include "update/install.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#include <zlib.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

namespace valdora::update {

namespace {

// Little-endian, whatever the host's byte order. The caller must have checked that at + 4 lies
// within `bytes`.
std::uint32_t read_u32(std::string_view bytes, std::size_t at)
{
    auto const* p = reinterpret_cast<unsigned char const*>(bytes.data() + at);
    // The top byte is widened before the shift: as an int, a value of 0x80 or more would be
    // shifted into the sign bit.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::uint16_t read_u16(std::string_view bytes, std::size_t at)
{
    auto const* p = reinterpret_cast<unsigned char const*>(bytes.data() + at);
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// Inflates in one call into a buffer of exactly the declared size. Data that needs more room
// cannot reach Z_STREAM_END, and data that yields less fails the `total_out` test, so both count
// as damaged.
Result<std::string> inflate_raw(std::string_view compressed, std::size_t size)
{
    std::string out(size, '\0');
    z_stream stream {};
    // Negative window bits mean raw deflate: zip entries carry no zlib header or checksum, and a
    // positive value would reject them.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        return Error { "the zip archive could not be read" };
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    stream.avail_in = static_cast<uInt>(compressed.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    int const status = inflate(&stream, Z_FINISH);
    inflateEnd(&stream);
    if (status != Z_STREAM_END || stream.total_out != size)
        return Error { "the zip archive is damaged" };
    return out;
}

#if !defined(_WIN32)
Result<void> write_all(int descriptor, std::string_view bytes)
{
    // write may take only part of the bytes, so the rest is offered again. A signal that
    // interrupts it before anything is written is no failure.
    while (!bytes.empty()) {
        ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return Error { std::string("the installer could not be written: ") + std::strerror(errno) };
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}
#endif

}

Result<InstallerFormat> detect_installer_format(std::string_view bytes)
{
    if (bytes.size() >= 4 && bytes[0] == 'P' && bytes[1] == 'K'
        && ((bytes[2] == 3 && bytes[3] == 4) || (bytes[2] == 5 && bytes[3] == 6) || (bytes[2] == 7 && bytes[3] == 8)))
        return InstallerFormat::Zip;
    if (bytes.starts_with("MZ"))
        return InstallerFormat::WindowsSetup;
    if (bytes.starts_with(std::string_view("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8)))
        return InstallerFormat::Msi;
    // The literal is split because a hex escape takes every hex digit after it: "\x7FELF" would
    // read the E as part of the number.
    if (bytes.starts_with("\x7F"
                          "ELF")
        || bytes.starts_with("#!"))
        return InstallerFormat::HostExecutable;
    if (bytes.starts_with("!<arch>\ndebian-binary"))
        return InstallerFormat::DebianPackage;
    return Error { "invalid updater binary format" };
}

// A zip is installable on neither kind of system; its content has to come out through
// `installer_from_zip` first.
bool installable_here(InstallerFormat format)
{
#if defined(_WIN32)
    return format == InstallerFormat::WindowsSetup || format == InstallerFormat::Msi;
#else
    return format == InstallerFormat::HostExecutable || format == InstallerFormat::DebianPackage;
#endif
}

Result<std::string> installer_from_zip(std::string_view archive)
{
    // Walk the central directory, found through its end record.
    constexpr std::size_t end_record_size = 22;
    if (archive.size() < end_record_size)
        return Error { "the zip archive is damaged" };
    std::size_t end = std::string_view::npos;
    // The end record may be followed by a comment of up to 65535 bytes, so the search covers that
    // much before the last 22 bytes, or the whole archive if it is shorter.
    std::size_t const lowest = archive.size() > end_record_size + 65535 ? archive.size() - end_record_size - 65535 : 0;
    // Goes backwards, decrementing before the body runs: for 100 bytes the first offset tried is
    // 78 and the last is 0. The unsigned index is compared before it is lowered, so the loop ends
    // at `lowest` without using a wrapped value.
    for (std::size_t at = archive.size() - end_record_size + 1; at-- > lowest;) {
        if (read_u32(archive, at) == 0x06054b50) {
            end = at;
            break;
        }
    }
    if (end == std::string_view::npos)
        return Error { "the zip archive is damaged" };
    std::size_t const entries = read_u16(archive, end + 10);
    std::size_t at = read_u32(archive, end + 16);
    for (std::size_t entry = 0; entry < entries; ++entry) {
        // The fixed part of a directory entry is 46 bytes, and the furthest read below, four bytes
        // at offset 42, ends exactly there.
        if (at + 46 > archive.size() || read_u32(archive, at) != 0x02014b50)
            return Error { "the zip archive is damaged" };
        std::uint16_t const flags = read_u16(archive, at + 8);
        std::uint16_t const method = read_u16(archive, at + 10);
        std::uint32_t const crc = read_u32(archive, at + 16);
        std::size_t const compressed_size = read_u32(archive, at + 20);
        std::size_t const size = read_u32(archive, at + 24);
        std::size_t const name_length = read_u16(archive, at + 28);
        std::size_t const extra_length = read_u16(archive, at + 30);
        std::size_t const comment_length = read_u16(archive, at + 32);
        std::size_t const local = read_u32(archive, at + 42);
        at += 46 + name_length + extra_length + comment_length;
        // `at` already points to the next entry, so this steps back over comment and extra field
        // to the name's last byte. With an entry at 100, a name of 5 and an extra field of 4, `at`
        // is 155 and the index 150, which is 100 + 46 + 4.
        bool const is_folder = name_length > 0 && archive[at - extra_length - comment_length - 1] == '/';
        if (is_folder || size == 0)
            continue;
        // Bit 0 marks an encrypted entry; method 0 is stored and 8 deflated. Such an entry ends
        // the whole search, even if an installer follows it.
        if ((flags & 1) || (method != 0 && method != 8))
            return Error { "the zip archive uses a form that is not supported" };
        if (local + 30 > archive.size() || read_u32(archive, local) != 0x04034b50)
            return Error { "the zip archive is damaged" };
        // The local header has its own name and extra lengths, which may differ from the
        // directory's, so the data offset has to come from these.
        std::size_t const data = local + 30 + read_u16(archive, local + 26) + read_u16(archive, local + 28);
        if (data > archive.size() || compressed_size > archive.size() - data)
            return Error { "the zip archive is damaged" };
        std::string_view stored = archive.substr(data, compressed_size);
        Result<std::string> content = method == 0 ? Result<std::string>(std::string(stored)) : inflate_raw(stored, size);
        if (!content)
            return content;
        // A stored entry was copied by its compressed size, so its length still has to be compared
        // with the declared one.
        if (content->size() != size || crc32(0, reinterpret_cast<Bytef const*>(content->data()), static_cast<uInt>(content->size())) != crc)
            return Error { "the zip archive is damaged" };
        // A readme or a nested zip is passed over, and the search goes on with the next entry.
        auto format = detect_installer_format(*content);
        if (format && *format != InstallerFormat::Zip)
            return content;
    }
    return Error { "invalid updater binary format" };
}

std::string installer_file_name(std::string_view product, std::string_view version, InstallerFormat format)
{
    std::string name = std::string(product) + "-" + std::string(version) + "-installer";
    if (format == InstallerFormat::WindowsSetup)
        name += ".exe";
    else if (format == InstallerFormat::Msi)
        name += ".msi";
    else if (format == InstallerFormat::DebianPackage)
        name += ".deb";
    return name;
}

#if !defined(_WIN32)
// The Windows forms are in win/install_win.cpp.
Result<WrittenInstaller> write_installer(std::string_view bytes, std::string_view file_name, InstallerFormat format, std::string const& parent)
{
    char const* temporary = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    std::string const base = !parent.empty() ? parent : temporary && *temporary ? temporary : "/tmp";
    // mkdtemp replaces the six X in place, so `folder` holds the real name afterwards.
    // `remove_leftover_downloads` expects exactly six characters after the prefix.
    std::string folder = base + "/" + std::string(download_folder_prefix) + "XXXXXX";
    // mkdtemp makes the folder with mode 0700: no other user can put or swap
    // a file in it between the write and the start.
    if (!mkdtemp(folder.data()))
        return Error { std::string("the installer folder could not be made: ") + std::strerror(errno) };
    WrittenInstaller written { folder, folder + "/" + std::string(file_name) };
    mode_t const mode = format == InstallerFormat::HostExecutable ? 0700 : 0600;
    int descriptor = open(written.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (descriptor < 0) {
        // The message is built before rmdir, which may change errno.
        Error error { std::string("the installer could not be written: ") + std::strerror(errno) };
        rmdir(folder.c_str());
        return error;
    }
    auto result = write_all(descriptor, bytes);
    if (result && fsync(descriptor) != 0)
        result = Error { std::string("the installer could not be written: ") + std::strerror(errno) };
    // close comes first in the condition so that the descriptor is released after a failed write
    // too; the earlier error is then kept.
    if (close(descriptor) != 0 && result)
        result = Error { std::string("the installer could not be written: ") + std::strerror(errno) };
    if (!result) {
        remove_installer(written);
        return Error { result.error() };
    }
    return written;
}

void remove_installer(WrittenInstaller const& written)
{
    // remove_all removes links, never what they point at.
    std::error_code ignored;
    std::filesystem::remove_all(written.folder, ignored);
}

void remove_leftover_downloads(std::string const& parent, std::chrono::seconds keep_packages)
{
    namespace fs = std::filesystem;
    std::error_code error;
    auto const now = fs::file_time_type::clock::now();
    // If `parent` cannot be opened, the iterator is already at its end and nothing happens.
    for (auto const& entry : fs::directory_iterator(parent, error)) {
        std::string const name = entry.path().filename().string();
        if (!name.starts_with(download_folder_prefix) || name.size() != download_folder_prefix.size() + 6)
            continue;
        // The link test is needed because is_directory follows links and would accept one that
        // points to a folder.
        if (entry.is_symlink(error) || !entry.is_directory(error))
            continue;
        bool keep = false;
        for (auto const& file : fs::directory_iterator(entry.path(), error)) {
            // With `keep_packages` at 600 seconds, a package written 200 seconds ago keeps its
            // folder and one written 900 seconds ago does not. A folder without a .deb goes at any
            // age.
            if (file.path().extension() == ".deb" && now - file.last_write_time(error) < keep_packages)
                keep = true;
        }
        if (!keep)
            fs::remove_all(entry.path(), error);
    }
}
#endif

std::vector<std::string> installer_arguments(std::string_view install_mode, std::span<std::string const> program_arguments)
{
    std::vector<std::string> arguments;
    if (install_mode == "passive")
        arguments.emplace_back("/P");
    else if (install_mode == "quiet")
        arguments.emplace_back("/S");
    // "/ARGS" has to stay last, directly before the program's arguments: "quiet" with "--tray"
    // gives /S /UPDATE /R /ARGS --tray.
    for (auto fixed : { "/UPDATE", "/R", "/ARGS" })
        arguments.emplace_back(fixed);
    arguments.insert(arguments.end(), program_arguments.begin(), program_arguments.end());
    return arguments;
}

}
