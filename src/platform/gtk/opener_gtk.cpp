// The opener on this desktop: GIO's default application for the address's
// URI scheme (x-scheme-handler/<scheme>), launched asynchronously.

#include "platform/opener.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

namespace valdora::platform {

namespace {

class DesktopOpener final : public Opener {
public:
    void open(std::string const& address) override
    {
        // GIO starts the handler directly with the address as its argument.
        GdkAppLaunchContext* context = gdk_display_get_app_launch_context(gdk_display_get_default());
        g_app_info_launch_default_for_uri_async(address.c_str(), G_APP_LAUNCH_CONTEXT(context), nullptr,
            [](GObject*, GAsyncResult* result, gpointer) {
                // Failures are dropped: neither the page nor the user hears of them.
                GError* error = nullptr;
                g_app_info_launch_default_for_uri_finish(result, &error);
                g_clear_error(&error);
            },
            nullptr);
        g_object_unref(context);
    }
};

class OpenerService final : public Service {
public:
    std::string_view name() const override { return "opener"; }
    Result<void> initialise(App& app) override
    {
        if (!app.manage<Opener>(std::make_shared<DesktopOpener>()))
            return Error { "an opener is already managed" };
        return {};
    }
};

}

std::unique_ptr<Service> opener_service()
{
    return std::make_unique<OpenerService>();
}

}
