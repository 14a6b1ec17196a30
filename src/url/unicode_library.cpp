/*
 * Finds the system's ICU at run time and hands out pointers to the three functions used from it.
 * The platform's find() obtains a library handle, and resolve_unicode_library() looks the
 * functions up through a callback, so it needs no knowledge of the platform's loader. found() runs
 * this search once and keeps the outcome, success or failure, for both public accessors. An empty
 * error text is what marks success, so every failing path has to set one.
 */
#include "url/unicode_library.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <link.h>
#endif

namespace valdora::url {

namespace {

// The final dot matters: an unversioned "libicuuc.so" does not match, and the search in find()
// appends the version number directly.
constexpr std::string_view common_library = "libicuuc.so.";

// The outcome of the search. The function pointers may be used only while error is empty; after a
// failure they are null.
struct Found {
    UnicodeLibrary functions {};
    std::string error;
};

#ifdef _WIN32

// Windows 10 1903 and later: ICU's common and i18n parts in one DLL in
// System32, its C functions under their plain names. Only System32 is
// searched, so a file of that name beside the program is never taken.
constexpr wchar_t windows_library[] = L"icu.dll";

Found find()
{
    Found found;
    HMODULE library = LoadLibraryExW(windows_library, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!library) {
        found.error = "the system's ICU library (icu.dll in the system folder) cannot be found: the launcher needs "
                      "Windows 10 version 1903 or later";
        return found;
    }
    // Kept loaded for the program's life.
    auto resolved = resolve_unicode_library(
        [library](char const* name) { return reinterpret_cast<void*>(GetProcAddress(library, name)); }, std::nullopt,
        "icu.dll");
    if (resolved)
        found.functions = *resolved;
    else
        found.error = resolved.error();
    return found;
}

#else

// The versions tried, newest first, when no ICU is loaded yet: ICU 50 came
// out in 2012 and it gains about two major versions a year.
constexpr int newest_tried = 200;
constexpr int oldest_tried = 50;

// Which library is in use. The version must belong to the path, since it becomes the suffix of the
// function names.
struct Loaded {
    std::string path;
    int version { 0 };
};

// Callback for dl_iterate_phdr. Returning 0 moves on to the next loaded object; returning 1 stops
// the walk and becomes its result, so the first ICU met is taken.
int find_loaded(dl_phdr_info* info, std::size_t, void* data)
{
    if (!info->dlpi_name)
        return 0;
    auto const version = icu_major_version(info->dlpi_name);
    if (!version)
        return 0;
    auto& loaded = *static_cast<Loaded*>(data);
    loaded.path = info->dlpi_name;
    loaded.version = *version;
    return 1;
}

std::string missing_text()
{
    return "the system's ICU library (libicuuc.so followed by its version) cannot be found: install the "
           "system's ICU package (the web view's package needs it too)";
}

Found find()
{
    Found found;
    Loaded loaded;
    void* library = nullptr;
    if (dl_iterate_phdr(find_loaded, &loaded) != 0) {
        // Already there: this only takes a reference. It is never closed.
        library = dlopen(loaded.path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    }
    // Also reached when a loaded copy was seen but could not be reopened under its path, as
    // RTLD_NOLOAD gives null rather than loading anything.
    if (!library) {
        for (int version = newest_tried; version >= oldest_tried && !library; --version) {
            loaded.path = std::string(common_library) + std::to_string(version);
            // Stored here because the loop counter is decremented once more after a successful
            // open: with version 76 opened, it ends at 75.
            loaded.version = version;
            library = dlopen(loaded.path.c_str(), RTLD_NOW | RTLD_LOCAL);
        }
    }
    if (!library) {
        found.error = missing_text();
        return found;
    }
    auto resolved = resolve_unicode_library([library](char const* name) { return dlsym(library, name); },
        loaded.version, loaded.path);
    if (resolved)
        found.functions = *resolved;
    else
        found.error = resolved.error();
    return found;
}

#endif

Found const& found()
{
    // A local static is initialised once even when several threads arrive together. A failure is
    // kept too, so the search is not repeated.
    static Found const result = find();
    return result;
}

// Looks up the suffixed name first, then the plain one, and stores the pointer through `function`.
// On failure that pointer is null and the result is false.
template<typename Function>
bool resolve(SymbolLookup const& lookup, std::string const& suffix, char const* name, Function& function)
{
    void* symbol = suffix.empty() ? nullptr : lookup((name + suffix).c_str());
    if (!symbol)
        symbol = lookup(name);
    function = reinterpret_cast<Function>(symbol);
    return symbol != nullptr;
}

}

// Reads at most four digits, which keeps the number small. In "libicuuc.so.12345" the character
// after the fourth digit is not a dot, so the name is refused; so are a missing number and zero.
std::optional<int> icu_major_version(std::string_view file_name)
{
    auto const slash = file_name.rfind('/');
    if (slash != std::string_view::npos)
        file_name.remove_prefix(slash + 1);
    if (!file_name.starts_with(common_library))
        return std::nullopt;
    file_name.remove_prefix(common_library.size());
    int version = 0;
    std::size_t digits = 0;
    while (digits < file_name.size() && digits < 4 && file_name[digits] >= '0' && file_name[digits] <= '9') {
        version = version * 10 + (file_name[digits] - '0');
        ++digits;
    }
    if (digits == 0 || version == 0 || (digits < file_name.size() && file_name[digits] != '.'))
        return std::nullopt;
    return version;
}

Result<UnicodeLibrary> resolve_unicode_library(SymbolLookup const& lookup, std::optional<int> version, std::string_view library)
{
    // Version 76 gives "_76"; without a version the suffix is empty and only plain names are
    // looked up.
    std::string const suffix = version ? "_" + std::to_string(*version) : "";
    UnicodeLibrary functions {};
    // Building this list already performs all three lookups and fills `functions`; the loop only
    // checks the results, so the first missing name in list order is the one reported.
    for (auto [name, ok] : {
             std::pair { "uidna_openUTS46", resolve(lookup, suffix, "uidna_openUTS46", functions.uidna_open_uts46) },
             std::pair { "uidna_nameToASCII_UTF8", resolve(lookup, suffix, "uidna_nameToASCII_UTF8", functions.uidna_name_to_ascii_utf8) },
             std::pair { "u_hasBinaryProperty", resolve(lookup, suffix, "u_hasBinaryProperty", functions.u_has_binary_property) },
         }) {
        if (!ok)
            return Error { "the system's ICU library " + std::string(library) + " has no function " + name + suffix };
    }
    return functions;
}

UnicodeLibrary const* unicode_library()
{
    // Points into the static result, so callers have nothing to free.
    return found().error.empty() ? &found().functions : nullptr;
}

std::string const& unicode_library_error()
{
    return found().error;
}

}
