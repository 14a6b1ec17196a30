/*
 * Names the per-user folders for configuration, cache and state, and makes folders that only this
 * user should be able to change. The naming functions just join a known folder and a name; they
 * create nothing. make_private_folder creates the path with an access list built from this_user
 * and private_descriptor, then reads back what is on the disk, because a folder that was already
 * there may have another owner or list.
 */
#include "platform/folders.h"
#include "platform/win/folders_win.h"

#include "platform/win/text_win.h"

#include <windows.h>
#include <aclapi.h>
#include <knownfolders.h>
#include <sddl.h>
#include <shlobj.h>

#include <memory>

namespace valdora::platform {

namespace win {

namespace {

Result<std::string> known_folder(KNOWNFOLDERID const& id, std::string_view name)
{
    PWSTR folder = nullptr;
    HRESULT result = SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &folder);
    // The code is printed as an unsigned decimal, so 0x80070002 appears as 2147942402. The buffer
    // is freed on this path too, as SHGetKnownFolderPath asks; CoTaskMemFree accepts null.
    if (FAILED(result)) {
        CoTaskMemFree(folder);
        return Error { "the per-user application data folder is not known (error " + std::to_string(static_cast<unsigned long>(result)) + ")" };
    }
    std::string path = utf8(folder);
    CoTaskMemFree(folder);
    return path + "\\" + std::string(name);
}

}

Result<std::string> roaming_folder(std::string_view application_identifier)
{
    return known_folder(FOLDERID_RoamingAppData, application_identifier);
}

Result<std::string> local_folder(std::string_view name)
{
    return known_folder(FOLDERID_LocalAppData, name);
}

}

namespace {

// For memory the security functions hand out, which has to go back through LocalFree and not
// delete.
struct LocalFreeDeleter {
    void operator()(void* memory) const { LocalFree(memory); }
};

// This process's user, as the token names it.
struct TokenUserBuffer {
    // Owns the block that sid() points into, so a SID is valid only while this buffer lives.
    // Moving the buffer leaves the block where it is.
    std::unique_ptr<unsigned char[]> bytes;
    PSID sid() const { return reinterpret_cast<TOKEN_USER const*>(bytes.get())->User.Sid; }
};

Result<TokenUserBuffer> this_user()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return Error { "this user could not be named: " + win::system_message(GetLastError()) };
    DWORD size = 0;
    // Meant to fail: with no buffer it only reports the size needed, which the second call then
    // uses.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    TokenUserBuffer user { std::unique_ptr<unsigned char[]>(new unsigned char[size ? size : 1]) };
    bool const known = size && GetTokenInformation(token, TokenUser, user.bytes.get(), size, &size);
    // Saved before CloseHandle can change it.
    DWORD const failure = GetLastError();
    CloseHandle(token);
    if (!known)
        return Error { "this user could not be named: " + win::system_message(failure) };
    return user;
}

bool is_well_known(PSID sid, WELL_KNOWN_SID_TYPE type)
{
    return IsWellKnownSid(sid, type);
}

// Who may change a folder without being this user: the system and the
// administrators can anyway; "creator owner" stands for whoever makes an
// entry, which needs a right of its own to do.
bool trusted(PSID sid, PSID user)
{
    return EqualSid(sid, user) || is_well_known(sid, WinLocalSystemSid) || is_well_known(sid, WinBuiltinAdministratorsSid)
        || is_well_known(sid, WinCreatorOwnerSid) || is_well_known(sid, WinCreatorOwnerRightsSid);
}

// Reading is left out, so an entry that lets others only read passes. WRITE_DAC and WRITE_OWNER
// count because their holder could grant itself the rest; the generic bits count because an entry
// may hold them unmapped.
constexpr ACCESS_MASK changing_rights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_WRITE_ATTRIBUTES
    | FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

// Made by this program: this user alone, for the folder and what it holds,
// nothing taken from the parent's list.
Result<std::unique_ptr<void, LocalFreeDeleter>> private_descriptor(PSID user)
{
    wchar_t* sid = nullptr;
    if (!ConvertSidToStringSidW(user, &sid))
        return Error { "this user could not be named: " + win::system_message(GetLastError()) };
    // P shuts out inherited entries, A allows, OICI passes the entry on to files and folders
    // inside, and FA is full access for the SID at the end.
    std::wstring const text = L"D:P(A;OICI;FA;;;" + std::wstring(sid) + L")";
    LocalFree(sid);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
        return Error { "a private access list could not be made: " + win::system_message(GetLastError()) };
    return std::unique_ptr<void, LocalFreeDeleter>(descriptor);
}

Result<void> make_folder(std::wstring const& path, SECURITY_ATTRIBUTES& attributes)
{
    if (CreateDirectoryW(path.c_str(), &attributes))
        return {};
    DWORD const failure = GetLastError();
    // Success here says only that the name exists, perhaps as a file or a link;
    // make_private_folder checks the last folder's kind afterwards.
    if (failure == ERROR_ALREADY_EXISTS)
        return {};
    return Error { "cannot create " + win::utf8(path) + ": " + win::system_message(failure) };
}

}

Result<std::string> configuration_folder(std::string_view application_identifier)
{
    return win::roaming_folder(application_identifier);
}

Result<std::string> cache_folder(std::string_view application_identifier)
{
    return win::local_folder(application_identifier);
}

Result<std::string> state_folder(std::string_view name)
{
    return win::local_folder(name);
}

// Succeeds only when the folder exists, is no link, and neither its owner nor an allowing entry of
// its list gives another user a way to change it. Calling it again for a folder that passed is
// harmless, since existing folders are accepted and checked anew.
Result<void> make_private_folder(std::string const& path)
{
    std::wstring folder = win::wide(path);
    for (auto& c : folder) {
        if (c == L'/')
            c = L'\\';
    }
    // Stops at three characters so that "C:\" keeps its separator; "C:/data/app//" becomes
    // "C:\data\app". A bare drive root is then refused by the length test.
    while (folder.size() > 3 && folder.back() == L'\\')
        folder.pop_back();
    // A drive's folder only: a share's or a device's name is no folder of
    // this user.
    bool const absolute = folder.size() > 3 && ((folder[0] >= L'A' && folder[0] <= L'Z') || (folder[0] >= L'a' && folder[0] <= L'z'))
        && folder[1] == L':' && folder[2] == L'\\';
    // A doubled separator inside the path would give the loop below an empty name to create.
    if (!absolute || folder.find(L"\\\\") != std::wstring::npos)
        return Error { "not an absolute path: " + path };

    auto user = this_user();
    if (!user)
        return Error { user.error() };
    auto descriptor = private_descriptor(user->sid());
    if (!descriptor)
        return Error { descriptor.error() };
    // Only points at the descriptor, which must therefore outlive every make_folder call below.
    SECURITY_ATTRIBUTES attributes { sizeof attributes, descriptor->get(), FALSE };
    // Parents first, each made private when this makes it; existing ones are
    // left as they are.
    for (std::size_t slash = folder.find(L'\\', 3); slash != std::wstring::npos; slash = folder.find(L'\\', slash + 1)) {
        // The search began behind the drive's separator, so for "C:\data\app\x" this makes
        // "C:\data" and "C:\data\app"; the last folder is made after the loop.
        if (auto made = make_folder(folder.substr(0, slash), attributes); !made)
            return made;
    }
    if (auto made = make_folder(folder, attributes); !made)
        return made;

    Error const refused { path + " is not a private folder of this user" };
    // Reports the attributes of a link itself, not of its target, which is what the reparse test
    // needs.
    DWORD const kind = GetFileAttributesW(folder.c_str());
    if (kind == INVALID_FILE_ATTRIBUTES)
        return Error { "cannot read " + path + ": " + win::system_message(GetLastError()) };
    // A link or junction could lead anywhere.
    if (!(kind & FILE_ATTRIBUTE_DIRECTORY) || (kind & FILE_ATTRIBUTE_REPARSE_POINT))
        return refused;

    // owner and list will point into found, so keep has to hold that block until the loop over the
    // entries is done.
    PSID owner = nullptr;
    PACL list = nullptr;
    PSECURITY_DESCRIPTOR found = nullptr;
    DWORD const read = GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
        &owner, nullptr, &list, nullptr, &found);
    // This function returns its error directly, so GetLastError is not asked.
    if (read != ERROR_SUCCESS)
        return Error { "cannot read " + path + ": " + win::system_message(read) };
    std::unique_ptr<void, LocalFreeDeleter> const keep(found);
    // No list at all lets everyone in.
    if (!owner || !list || !trusted(owner, user->sid()))
        return refused;
    // An empty list, unlike a missing one, grants nothing and passes with no turn of this loop.
    for (DWORD i = 0; i < list->AceCount; ++i) {
        ACE_HEADER* header = nullptr;
        if (!GetAce(list, i, reinterpret_cast<void**>(&header)))
            return refused;
        // Entries that deny or audit give no one a right.
        if (header->AceType == ACCESS_DENIED_ACE_TYPE || header->AceType == SYSTEM_AUDIT_ACE_TYPE)
            continue;
        // Other kinds may be laid out differently, so SidStart could not be relied on; an unknown
        // kind is refused rather than skipped.
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE)
            return refused;
        auto const* allowed = reinterpret_cast<ACCESS_ALLOWED_ACE const*>(header);
        // Entries only for what the folder will hold count too: another
        // user could change the files made in it.
        if ((allowed->Mask & changing_rights) && !trusted(const_cast<DWORD*>(&allowed->SidStart), user->sid()))
            return refused;
    }
    return {};
}

}
