#include "platform/linux/DesktopTrust.h"

#include <gio/gio.h>
#include <xcb/xcb.h>

#include <cstdlib>

namespace farvox::linux_desktop {

bool accessibilityBusEnabled() {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) {
        return false;
    }
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.a11y.Status", "IsEnabled"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    bool enabled = false;
    if (reply) {
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        enabled = value && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) &&
                  g_variant_get_boolean(value);
        if (value) {
            g_variant_unref(value);
        }
        g_variant_unref(reply);
    }
    g_object_unref(bus);
    return enabled;
}

bool hasSyntheticInput(const std::string& display) {
    xcb_connection_t* connection =
        xcb_connect(display.empty() ? nullptr : display.c_str(), nullptr);
    bool present = false;
    if (!xcb_connection_has_error(connection)) {
        const char name[] = "XTEST";
        auto* reply = xcb_query_extension_reply(
            connection, xcb_query_extension(connection, sizeof(name) - 1, name), nullptr);
        present = reply && reply->present;
        std::free(reply);
    }
    xcb_disconnect(connection);
    return present;
}

}  // namespace farvox::linux_desktop
