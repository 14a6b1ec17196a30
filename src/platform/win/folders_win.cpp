#include "platform/win/folders_win.h"

#include "platform/win/text_win.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

namespace valdora::platform::win {

Result<std::string> roaming_folder(std::string_view application_identifier)
{
    PWSTR folder = nullptr;
    HRESULT result = SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, &folder);
    if (FAILED(result)) {
        CoTaskMemFree(folder);
        return Error { "the per-user application data folder is not known (error " + std::to_string(static_cast<unsigned long>(result)) + ")" };
    }
    std::string path = utf8(folder);
    CoTaskMemFree(folder);
    return path + "\\" + std::string(application_identifier);
}

}
