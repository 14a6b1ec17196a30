// A window nobody can see draws nothing. While it is fully covered,
// minimised or on another workspace its web view is unmapped, which WebKit
// takes as a hidden page: `document.hidden`, a `visibilitychange` event,
// timers slowed to about once a second, no animation frames, no painting.
// As soon as the window can be seen again the view is mapped, repainted, and
// given back the keyboard it had.
//
// X11 tells us through the window's visibility and map events. Wayland tells
// a program nothing, so the window is asked every second for a one-pixel
// frame, which the compositor lets it draw only while it shows it (see
// platform/occlusion.h).

#include "platform/gtk/shell_gtk.h"
#include "platform/occlusion.h"

#include <gdk/gdkwayland.h>

#include <utility>

namespace valdora::platform::gtk {

namespace {

struct Watch {
    GtkWidget* window { nullptr };
    GtkWidget* view { nullptr };
    Occlusion occlusion;
    bool view_had_focus { false };
    guint frame_timer { 0 };
};

// Applies what was learnt of the window, then maps or unmaps the view when
// whether it is seen has changed.
template<typename Change>
void learn(Watch& watch, Change change)
{
    bool was_seen = watch.occlusion.seen();
    change(watch.occlusion);
    bool seen = watch.occlusion.seen();
    if (seen == was_seen)
        return;
    if (!seen) {
        // Unmapping the view takes the window's focus from it.
        watch.view_had_focus = gtk_window_get_focus(GTK_WINDOW(watch.window)) == watch.view;
        gtk_widget_set_child_visible(watch.view, FALSE);
    } else {
        gtk_widget_set_child_visible(watch.view, TRUE);
        if (watch.view_had_focus)
            gtk_widget_grab_focus(watch.view);
    }
}

gboolean on_visibility(GtkWidget*, GdkEventVisibility* event, gpointer data)
{
    learn(*static_cast<Watch*>(data), [&](Occlusion& occlusion) { occlusion.set_fully_covered(event->state == GDK_VISIBILITY_FULLY_OBSCURED); });
    return FALSE;
}

gboolean on_map_change(GtkWidget*, GdkEvent* event, gpointer data)
{
    learn(*static_cast<Watch*>(data), [&](Occlusion& occlusion) { occlusion.set_mapped(event->type == GDK_MAP); });
    return FALSE;
}

void on_after_paint(GdkFrameClock*, gpointer data)
{
    learn(*static_cast<Watch*>(data), [](Occlusion& occlusion) { occlusion.frame_drawn(); });
}

gboolean on_frame_timer(gpointer data)
{
    auto& watch = *static_cast<Watch*>(data);
    if (!gtk_widget_get_mapped(watch.window))
        return G_SOURCE_CONTINUE;
    learn(watch, [&](Occlusion& occlusion) {
        if (occlusion.ask_for_frame(Occlusion::Clock::now()))
            gtk_widget_queue_draw_area(watch.window, 0, 0, 1, 1);
    });
    return G_SOURCE_CONTINUE;
}

void on_realize(GtkWidget* window, gpointer data)
{
    auto& watch = *static_cast<Watch*>(data);
    GdkWindow* surface = gtk_widget_get_window(window);
    if (!GDK_IS_WAYLAND_WINDOW(surface))
        return;
    g_signal_connect(gdk_window_get_frame_clock(surface), "after-paint", G_CALLBACK(on_after_paint), &watch);
    watch.frame_timer = g_timeout_add(1000, on_frame_timer, &watch);
}

void on_unrealize(GtkWidget* window, gpointer data)
{
    auto& watch = *static_cast<Watch*>(data);
    if (watch.frame_timer)
        g_source_remove(std::exchange(watch.frame_timer, 0));
    if (GdkFrameClock* clock = gdk_window_get_frame_clock(gtk_widget_get_window(window)))
        g_signal_handlers_disconnect_by_data(clock, &watch);
}

}

void hide_page_when_unseen(GtkWindow* window, WebKitWebView* view)
{
    auto* watch = new Watch { .window = GTK_WIDGET(window), .view = GTK_WIDGET(view) };
    g_object_set_data_full(G_OBJECT(window), "valdora-occlusion", watch, [](gpointer data) { delete static_cast<Watch*>(data); });
    gtk_widget_add_events(GTK_WIDGET(window), GDK_VISIBILITY_NOTIFY_MASK | GDK_STRUCTURE_MASK);
    g_signal_connect(window, "visibility-notify-event", G_CALLBACK(on_visibility), watch);
    g_signal_connect(window, "map-event", G_CALLBACK(on_map_change), watch);
    g_signal_connect(window, "unmap-event", G_CALLBACK(on_map_change), watch);
    g_signal_connect(window, "realize", G_CALLBACK(on_realize), watch);
    g_signal_connect(window, "unrealize", G_CALLBACK(on_unrealize), watch);
}

}
