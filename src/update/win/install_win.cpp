// Writing the downloaded installer on Windows: a new folder whose access list
// names only this user, whatever the folder it is made in allows.
#include "update/install.h"

#include "common/try.h"
#include "platform/win/text_win.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <random>

namespace valdora::update {

namespace {

using platform::win::system_message;
using platform::win::utf8;
using platform::win::wide;

// The Windows calls that make a security descriptor from text allocate it with LocalAlloc, so it
// must go back through LocalFree and not delete.
struct LocalFreeDeleter {
    void operator()(void* memory) const { LocalFree(memory); }
};

// The caller has to keep the result alive as long as a SECURITY_ATTRIBUTES or a list taken from it
// is in use, as both only point into it.
Result<std::unique_ptr<void, LocalFreeDeleter>> private_descriptor()
{
    auto const text = TRY(private_access_list());
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(wide(text).c_str(), SDDL_REVISION_1, &descriptor, nullptr))
        return Error { "the installer folder's access list could not be made: " + system_message(GetLastError()) };
    return std::unique_ptr<void, LocalFreeDeleter>(descriptor);
}

Result<std::wstring> local_application_data()
{
    wchar_t* path = nullptr;
    HRESULT const result = SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &path);
    std::wstring folder = SUCCEEDED(result) && path ? path : L"";
    // The path is copied by now. The call is made after a failure too, where a null pointer does
    // no harm.
    CoTaskMemFree(path);
    if (folder.empty())
        return Error { "the local application-data folder is not known" };
    return folder;
}

// Six characters out of 62 give about 57 thousand million names. remove_leftover_downloads
// recognises its folders by this length, so the two must change together.
std::wstring random_suffix()
{
    static constexpr wchar_t letters[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device source;
    std::wstring suffix;
    // The array's size counts the terminating null, which the minus one leaves out: 63 elements,
    // indexes 0 to 61.
    for (int i = 0; i < 6; ++i)
        suffix += letters[source() % (std::size(letters) - 1)];
    return suffix;
}

Result<void> write_all(HANDLE file, std::string_view bytes)
{
    while (!bytes.empty()) {
        // WriteFile takes a 32-bit length, so large input goes in pieces of at most 1 GiB: 2.5 GiB
        // is asked for as 1, 1 and 0.5.
        DWORD const piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        // A success that wrote nothing counts as a failure, or the loop would not end. A partial
        // write is fine: only the written bytes are dropped from the front.
        if (!WriteFile(file, bytes.data(), piece, &written, nullptr) || written == 0)
            return Error { "the installer could not be written: " + system_message(GetLastError()) };
        bytes.remove_prefix(written);
    }
    // Brings out a late disk error here, before the installer is reported as written.
    if (!FlushFileBuffers(file))
        return Error { "the installer could not be written: " + system_message(GetLastError()) };
    return {};
}

}

Result<std::string> private_access_list()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return Error { "this user could not be named: " + system_message(GetLastError()) };
    DWORD size = 0;
    // Expected to fail: it only tells how large the buffer must be. If the size stays 0, `known`
    // below becomes false.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[size ? size : 1]);
    bool const known = size && GetTokenInformation(token, TokenUser, buffer.get(), size, &size);
    // Taken before CloseHandle, which may change the last error.
    DWORD const failure = GetLastError();
    CloseHandle(token);
    if (!known)
        return Error { "this user could not be named: " + system_message(failure) };
    wchar_t* sid = nullptr;
    if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.get())->User.Sid, &sid))
        return Error { "this user could not be named: " + system_message(GetLastError()) };
    // "P" keeps out entries inherited from the parent folder. "OICI" passes the single full-access
    // entry on to what is made inside, so the installer file needs no list of its own.
    std::string const text = "D:P(A;OICI;FA;;;" + utf8(sid) + ")";
    LocalFree(sid);
    return text;
}

// Makes a private folder under the parent, or under the local application data if none is given,
// and writes the installer into it. On success the caller owns both and gives them up through
// remove_installer; on failure they are removed here.
Result<WrittenInstaller> write_installer(std::string_view bytes, std::string_view file_name, InstallerFormat, std::string const& parent)
{
    std::wstring base;
    if (!parent.empty()) {
        base = wide(parent);
    } else {
        auto folder = local_application_data();
        if (!folder)
            return Error { folder.error() };
        base = *folder;
    }
    auto descriptor = private_descriptor();
    if (!descriptor)
        return Error { descriptor.error() };
    SECURITY_ATTRIBUTES attributes { sizeof attributes, descriptor->get(), FALSE };

    // A name that is taken (by anyone) is never used: another one is drawn.
    std::wstring folder;
    // Creating the folder is itself the test whether the name is free, so nobody can take it in
    // between. Only a taken name leads to another try, at most 101 in all; other errors end the
    // loop at once.
    for (int attempt = 0;; ++attempt) {
        folder = base + L"\\" + wide(download_folder_prefix) + random_suffix();
        if (CreateDirectoryW(folder.c_str(), &attributes))
            break;
        DWORD const failure = GetLastError();
        if (failure != ERROR_ALREADY_EXISTS || attempt == 100)
            return Error { "the installer folder could not be made: " + system_message(failure) };
    }
    // The list is given at creation, so the folder is never open to others;
    // set once more explicitly, so that a system that did not apply it at
    // creation (Wine) has it too, or the folder is not used.
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL list = nullptr;
    // Starts as a failure, so a descriptor without a usable list is refused. A null list would
    // mean access for everyone.
    DWORD applied = ERROR_INVALID_SECURITY_DESCR;
    if (GetSecurityDescriptorDacl(descriptor->get(), &present, &list, &defaulted) && present && list)
        applied = SetNamedSecurityInfoW(folder.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr, list, nullptr);
    if (applied != ERROR_SUCCESS) {
        // The folder is still empty, so the plain removal is enough.
        RemoveDirectoryW(folder.c_str());
        return Error { "the installer folder could not be made private: " + system_message(applied) };
    }
    WrittenInstaller written { utf8(folder), utf8(folder + L"\\" + wide(file_name)) };
    // CREATE_NEW refuses a file that already exists, and the share mode of 0 keeps other programs
    // from opening it during the writing.
    HANDLE file = CreateFileW(wide(written.path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        // The message is made first, since removing the folder may change the last error.
        Error error { "the installer could not be written: " + system_message(GetLastError()) };
        RemoveDirectoryW(folder.c_str());
        return error;
    }
    auto result = write_all(file, bytes);
    // CloseHandle stands first in the condition so that it runs in either case; an earlier write
    // error is kept over one from closing.
    if (!CloseHandle(file) && result)
        result = Error { "the installer could not be written: " + system_message(GetLastError()) };
    if (!result) {
        // Must come after the close: the file was opened without sharing, so it could not be
        // deleted while open.
        remove_installer(written);
        return Error { result.error() };
    }
    return written;
}

void remove_installer(WrittenInstaller const& written)
{
    // remove_all removes junctions and links, never what they point at.
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(wide(written.folder)), ignored);
}

void remove_leftover_downloads(std::string const& parent, std::chrono::seconds)
{
    // Only names write_installer makes, and only real folders: a setup program
    // left there has either run or never will; no package waits for another
    // program on Windows.
    namespace fs = std::filesystem;
    std::error_code error;
    // A parent that cannot be opened gives an end iterator instead of an exception, and nothing is
    // done.
    for (auto const& entry : fs::directory_iterator(fs::path(wide(parent)), error)) {
        std::wstring const name = entry.path().filename().wstring();
        std::wstring const prefix = wide(download_folder_prefix);
        // The prefix plus the six characters of random_suffix; a longer or shorter name is not
        // ours.
        if (!name.starts_with(prefix) || name.size() != prefix.size() + 6)
            continue;
        // These are the attributes of the entry itself, not of a link's target, so a junction
        // shows as a reparse point and is skipped.
        DWORD const attributes = GetFileAttributesW(entry.path().c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY) || (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
            continue;
        // A folder that cannot be removed stays for the next start, and the loop goes on with the
        // others.
        fs::remove_all(entry.path(), error);
    }
}

}
