#include "platform/gtk/program_identity.h"

#include "config/config.h"

#include <gtk/gtk.h>

#include <span>
#include <string_view>
#include <utility>

namespace valdora::platform::gtk {

// The packaging icons, embedded by the build (cmake/embed_files.cmake).
std::span<std::pair<std::string_view, std::string_view> const> program_icons();

void set_program_name(std::string const& application_identifier)
{
    g_set_prgname(application_identifier.c_str());
    g_set_application_name(std::string(config::product_name).c_str());
}

void set_program_class_and_icon(std::string const& application_identifier)
{
    // Both halves of WM_CLASS name the identifier, as the desktop entry does;
    // the toolkit would otherwise capitalise the class.
    gdk_set_program_class(application_identifier.c_str());

    // An icon that does not decode is left out: a window without it still works.
    GList* icons = nullptr;
    for (auto const& [file_name, bytes] : program_icons()) {
        GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
        bool const written = gdk_pixbuf_loader_write(loader, reinterpret_cast<guchar const*>(bytes.data()), bytes.size(), nullptr);
        // Closed in every case: a loader must not be dropped open.
        bool const loaded = gdk_pixbuf_loader_close(loader, nullptr) && written;
        if (GdkPixbuf* pixbuf = loaded ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr)
            icons = g_list_append(icons, g_object_ref(pixbuf));
        g_object_unref(loader);
    }
    gtk_window_set_default_icon_list(icons);
    g_list_free_full(icons, g_object_unref);
}

}
