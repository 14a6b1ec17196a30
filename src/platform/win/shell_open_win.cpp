/*
 * Runs the shell's open action on a path or an address and turns the number ShellExecuteW returns
 * into success or an English error text. The translation is a function of its own because code
 * that calls ShellExecuteW directly needs the same texts.
 */
#include "platform/win/shell_open_win.h"

#include "platform/win/text_win.h"

#include <windows.h>
#include <shellapi.h>

namespace valdora::platform::win {

std::string shell_execute_failure(std::intptr_t code)
{
    switch (code) {
    case 0:
    case SE_ERR_OOM:
        return "the system is out of memory or resources";
    case ERROR_FILE_NOT_FOUND:
        return "the specified file was not found";
    case ERROR_PATH_NOT_FOUND:
        return "the specified path was not found";
    case ERROR_BAD_FORMAT:
        return "the installer is not a valid Windows program";
    case SE_ERR_ACCESSDENIED:
        return "access to the installer was denied";
    case SE_ERR_SHARE:
        return "a sharing violation occurred";
    case SE_ERR_ASSOCINCOMPLETE:
        return "the file name association is incomplete or invalid";
    case SE_ERR_DDETIMEOUT:
        return "the DDE transaction timed out";
    case SE_ERR_DDEFAIL:
        return "the DDE transaction failed";
    case SE_ERR_DDEBUSY:
        return "the DDE transaction could not be completed because other DDE transactions were being processed";
    case SE_ERR_NOASSOC:
        return "no application is associated with the installer";
    case SE_ERR_DLLNOTFOUND:
        return "the specified DLL was not found";
    // Keeps the number for codes without a text: 1 gives "ShellExecuteW failed with code 1".
    default:
        return "ShellExecuteW failed with code " + std::to_string(code);
    }
}

Result<void> shell_open(std::string const& file, std::string const& parameters)
{
    std::wstring const wide_file = wide(file);
    std::wstring const wide_parameters = wide(parameters);
    // The returned HINSTANCE is no real handle, only a number to compare: above 32 means success,
    // while 5, for example, is SE_ERR_ACCESSDENIED. Empty parameters are passed as null, meaning
    // none.
    auto const code = reinterpret_cast<std::intptr_t>(ShellExecuteW(nullptr, L"open", wide_file.c_str(),
        wide_parameters.empty() ? nullptr : wide_parameters.c_str(), nullptr, SW_SHOWNORMAL));
    if (code <= 32)
        return Error { shell_execute_failure(code) };
    return {};
}

}
