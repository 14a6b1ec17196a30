// Opening a file with the desktop's default application, through GIO.
#include "platform/launch.h"

#include <gio/gio.h>

#include <memory>
#include <string>

namespace valdora::platform {

Result<bool> open_with_default_handler(std::string const& path)
{
    std::unique_ptr<GFile, decltype(&g_object_unref)> file(g_file_new_for_path(path.c_str()), g_object_unref);
    GError* error = nullptr;
    std::unique_ptr<GFileInfo, decltype(&g_object_unref)> info(
        g_file_query_info(file.get(), G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE, G_FILE_QUERY_INFO_NONE, nullptr, &error), g_object_unref);
    if (!info) {
        std::string message = error ? error->message : "unknown error";
        g_clear_error(&error);
        return Error { "the file's type could not be read: " + message };
    }
    char const* content_type = g_file_info_get_content_type(info.get());
    GAppInfo* handler = content_type ? g_app_info_get_default_for_type(content_type, FALSE) : nullptr;
    if (!handler)
        return false;
    std::unique_ptr<GAppInfo, decltype(&g_object_unref)> application(handler, g_object_unref);
    GList files { file.get(), nullptr, nullptr };
    if (!g_app_info_launch(application.get(), &files, nullptr, &error)) {
        std::string message = error ? error->message : "unknown error";
        g_clear_error(&error);
        return Error { "the default application could not be started: " + message };
    }
    return true;
}

}
