// The desktop's "less motion" setting reaches a page as soon as it changes.
// WebKit shows GTK's gtk-enable-animations to pages as the media feature
// prefers-reduced-motion, but a page learns of a change (the query list's
// `change` event and `matches`) only at its next rendering update, and a page
// that moves nothing may go without one for as long as nobody touches it: the
// launcher at rest with less motion asked for would never move again. So at
// each change every page is asked for an animation frame, which brings that
// update about.

#include "platform/gtk/shell_gtk.h"

namespace valdora::platform::gtk {

namespace {

void on_animations_changed(WebKitWebView* view)
{
    // In a script world of its own: the page's scripts never see it.
    webkit_web_view_evaluate_javascript(view, "requestAnimationFrame(() => {});", -1, "valdora-motion-setting", nullptr, nullptr, nullptr, nullptr);
}

}

void follow_motion_setting(WebKitWebView* view)
{
    // Disconnected when the view goes.
    g_signal_connect_object(gtk_settings_get_default(), "notify::gtk-enable-animations", G_CALLBACK(on_animations_changed), view, G_CONNECT_SWAPPED);
}

}
