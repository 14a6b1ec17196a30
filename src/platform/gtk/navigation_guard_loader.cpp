#include "platform/gtk/navigation_guard_loader.h"

#include "platform/gtk/navigation_guard_protocol.h"

#include <map>

namespace valdora::platform::gtk {

namespace {

// Every guarded page of the process, by page id, for web processes that start later.
std::map<guint64, std::string>& guarded_pages()
{
    static std::map<guint64, std::string> pages;
    return pages;
}

bool holds_module(std::string const& folder)
{
    std::string path = folder + "/" + navigation_guard::module_name;
    return g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR);
}

// The extension's folder: in a build folder beside the program, once
// installed where the install rules put it relative to the program, and for
// the test programs of a test build in the build folder.
std::string extension_folder()
{
    char* program = g_file_read_link("/proc/self/exe", nullptr);
    std::string program_folder;
    if (program) {
        char* folder = g_path_get_dirname(program);
        program_folder = folder;
        g_free(folder);
        g_free(program);
    }
    std::string candidates[] {
        program_folder + "/web-extensions",
        program_folder + "/" VALDORA_WEB_EXTENSION_FOLDER,
#ifdef VALDORA_BUILD_WEB_EXTENSION_FOLDER
        VALDORA_BUILD_WEB_EXTENSION_FOLDER,
#endif
    };
    for (auto const& candidate : candidates) {
        if (!program_folder.empty() && holds_module(candidate))
            return candidate;
    }
    return {};
}

void on_initialize_web_extensions(WebKitWebContext* context, gpointer data)
{
    auto const* folder = static_cast<std::string const*>(data);
    webkit_web_context_set_web_extensions_directory(context, folder->c_str());
    GVariantBuilder pages;
    g_variant_builder_init(&pages, G_VARIANT_TYPE(navigation_guard::guarded_pages_type));
    for (auto const& [page, guard] : guarded_pages())
        g_variant_builder_add(&pages, "{ts}", page, guard.c_str());
    webkit_web_context_set_web_extensions_initialization_user_data(context, g_variant_builder_end(&pages));
}

}

void install_navigation_guard(WebKitWebContext* context)
{
    std::string folder = extension_folder();
    if (folder.empty())
        return;
    g_signal_connect_data(context, "initialize-web-extensions", G_CALLBACK(on_initialize_web_extensions),
        new std::string(std::move(folder)), [](gpointer data, GClosure*) { delete static_cast<std::string*>(data); }, GConnectFlags(0));
}

void guard_navigations(WebKitWebContext* context, WebKitWebView* web_view, std::string const& guard)
{
    guint64 page = webkit_web_view_get_page_id(web_view);
    guarded_pages()[page] = guard;
    // A web process that is already running may serve the page (a process
    // the engine started ahead of need); messages reach it before the page's
    // first load does.
    webkit_web_context_send_message_to_all_extensions(context,
        webkit_user_message_new(navigation_guard::guard_page_message, g_variant_new(navigation_guard::guard_page_type, page, guard.c_str())));
}

}
