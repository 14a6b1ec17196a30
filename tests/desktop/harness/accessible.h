// What a screen reader finds in a program's windows, through AT-SPI (the
// accessibility bus the session bus starts; WebKitGTK exposes the page's
// elements there itself). For tests of a program that is not the probe, such
// as an installed release: its page's texts and its buttons.
//   accessible_text(pid, id)         the text of the page element with that id
//                                    (its descendants' texts for a container)
//   activate(pid, id)                its first action ("click" for a button)
// Each call reads the tree afresh, with plain D-Bus calls that each have a
// deadline (a client library that keeps a cache of its own would have to
// run an event loop here); a program that is not (yet) on the bus has no
// elements.
#pragma once

#include <gio/gio.h>

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace desktop {

namespace accessible_detail {

// An accessible object: the bus name of the process that has it, and its path.
struct Object {
    std::string bus;
    std::string path;
};

// A call on the accessibility bus; its reply, or null (no such object, no
// such interface, no answer within the deadline).
inline GVariant* call(GDBusConnection* bus, std::string const& name, std::string const& path, char const* interface, char const* method,
    GVariant* parameters, char const* reply)
{
    return g_dbus_connection_call_sync(bus, name.c_str(), path.c_str(), interface, method, parameters, G_VARIANT_TYPE(reply),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
}
inline GVariant* call(GDBusConnection* bus, Object const& object, char const* interface, char const* method, GVariant* parameters,
    char const* reply)
{
    return call(bus, object.bus, object.path, interface, method, parameters, reply);
}

// The first value of a reply as a string, and the reply released.
inline std::string string_of(GVariant* reply)
{
    if (!reply)
        return {};
    GVariant* value = g_variant_get_child_value(reply, 0);
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT)) {
        GVariant* inner = g_variant_get_variant(value);
        g_variant_unref(value);
        value = inner;
    }
    std::string text = g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ? g_variant_get_string(value, nullptr) : "";
    g_variant_unref(value);
    g_variant_unref(reply);
    return text;
}

// The accessibility bus of this session (asked of the session bus once), or null.
inline GDBusConnection* accessibility_bus()
{
    static GDBusConnection* const bus = [] {
        GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (!session)
            return static_cast<GDBusConnection*>(nullptr);
        std::string const address = string_of(call(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr, "(s)"));
        return address.empty() ? nullptr
                               : g_dbus_connection_new_for_address_sync(address.c_str(),
                                   GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                   nullptr, nullptr, nullptr);
    }();
    return bus;
}

// An object's children, one by one (an embedded web view answers only so
// for the page that another process has).
inline std::vector<Object> children(GDBusConnection* bus, Object const& object)
{
    std::vector<Object> found;
    GVariant* count_reply = call(bus, object, "org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", "org.a11y.atspi.Accessible", "ChildCount"), "(v)");
    if (!count_reply)
        return found;
    GVariant* count = nullptr;
    g_variant_get(count_reply, "(v)", &count);
    gint32 const total = g_variant_is_of_type(count, G_VARIANT_TYPE_INT32) ? g_variant_get_int32(count) : 0;
    g_variant_unref(count);
    g_variant_unref(count_reply);
    for (gint32 i = 0; i < total && i < 4096; ++i) {
        GVariant* reply = call(bus, object, "org.a11y.atspi.Accessible", "GetChildAtIndex", g_variant_new("(i)", i), "((so))");
        if (!reply)
            continue;
        gchar const* name = nullptr;
        gchar const* path = nullptr;
        g_variant_get(reply, "((&s&o))", &name, &path);
        if (std::string(path) != "/org/a11y/atspi/null")
            found.push_back({ name, path });
        g_variant_unref(reply);
    }
    return found;
}

// The application of process `pid` on the accessibility bus.
inline std::optional<Object> application_of(GDBusConnection* bus, pid_t pid)
{
    for (auto const& application : children(bus, { "org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root" })) {
        GVariant* reply = call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetConnectionUnixProcessID",
            g_variant_new("(s)", application.bus.c_str()), "(u)");
        if (!reply)
            continue;
        guint32 owner = 0;
        g_variant_get(reply, "(u)", &owner);
        g_variant_unref(reply);
        if (static_cast<pid_t>(owner) == pid)
            return application;
    }
    return std::nullopt;
}

inline std::string id_of(GDBusConnection* bus, Object const& object)
{
    GVariant* reply = call(bus, object, "org.a11y.atspi.Accessible", "GetAttributes", nullptr, "(a{ss})");
    if (!reply)
        return {};
    GVariant* attributes = g_variant_get_child_value(reply, 0);
    gchar const* id = nullptr;
    std::string found = g_variant_lookup(attributes, "id", "&s", &id) ? id : "";
    g_variant_unref(attributes);
    g_variant_unref(reply);
    return found;
}

inline std::string text_of(GDBusConnection* bus, Object const& object)
{
    return string_of(call(bus, object, "org.a11y.atspi.Text", "GetText", g_variant_new("(ii)", 0, -1), "(s)"));
}

// Calls `visit(object)` for `root` and everything under it, depth first,
// until it returns true; whether it did.
inline bool walk(GDBusConnection* bus, Object const& root, std::function<bool(Object const&)> const& visit, int depth = 0)
{
    if (visit(root))
        return true;
    if (depth < 64) {
        for (auto const& child : children(bus, root)) {
            if (walk(bus, child, visit, depth + 1))
                return true;
        }
    }
    return false;
}

// The page element with id `id` in process `pid`'s windows.
inline std::optional<Object> element(GDBusConnection* bus, pid_t pid, std::string const& id)
{
    auto const application = bus ? application_of(bus, pid) : std::nullopt;
    std::optional<Object> found;
    if (application) {
        walk(bus, *application, [&](Object const& object) {
            if (id_of(bus, object) != id)
                return false;
            found = object;
            return true;
        });
    }
    return found;
}

}

// The text of the page element with id `id`, or nothing when there is none.
inline std::optional<std::string> accessible_text(pid_t pid, std::string const& id)
{
    using namespace accessible_detail;
    GDBusConnection* bus = accessibility_bus();
    auto const found = element(bus, pid, id);
    if (!found)
        return std::nullopt;
    std::string text;
    walk(bus, *found, [&](Object const& object) {
        text += text_of(bus, object);
        return false;
    });
    return text;
}

// Runs the first action of the page element with id `id`, as a screen
// reader's "activate" does; whether it ran.
inline bool activate(pid_t pid, std::string const& id)
{
    using namespace accessible_detail;
    GDBusConnection* bus = accessibility_bus();
    auto const found = element(bus, pid, id);
    GVariant* reply = found ? call(bus, *found, "org.a11y.atspi.Action", "DoAction", g_variant_new("(i)", 0), "(b)") : nullptr;
    if (!reply)
        return false;
    gboolean done = FALSE;
    g_variant_get(reply, "(b)", &done);
    g_variant_unref(reply);
    return done;
}

}
