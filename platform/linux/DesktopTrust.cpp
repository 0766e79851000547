/*
 * Asks the session bus and the X server afresh on each call and keeps no state between calls. Each
 * function opens what it needs and gives it back before it returns.
 */
#include "platform/linux/DesktopTrust.h"

#include <gio/gio.h>
#include <xcb/xcb.h>

#include <cstdlib>

namespace farvox::linux_desktop {

std::optional<bool> readAccessibilityBusEnabled(int timeoutMilliseconds) {
    // The connection is shared within the process, so it is only unreferenced below. No session
    // bus reads as off, not as unknown.
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) {
        return false;
    }
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.a11y.Status", "IsEnabled"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NONE, timeoutMilliseconds, nullptr, &error);
    std::optional<bool> enabled = false;
    if (error) {
        // Only a missing answer becomes none. Any other error, such as no service behind the name,
        // keeps false.
        if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ||
            g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY) ||
            g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT) ||
            g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMED_OUT)) {
            enabled = std::nullopt;
        }
        g_error_free(error);
    }
    if (reply) {
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        // The variant may hold any type, and g_variant_get_boolean requires a boolean.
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

bool accessibilityBusEnabled() {
    return readAccessibilityBusEnabled(2000).value_or(false);
}

bool hasSyntheticInput(const std::string& display) {
    xcb_connection_t* connection =
        xcb_connect(display.empty() ? nullptr : display.c_str(), nullptr);
    bool present = false;
    if (!xcb_connection_has_error(connection)) {
        // The protocol wants the length without the terminating zero: 6 - 1 = 5.
        const char name[] = "XTEST";
        auto* reply = xcb_query_extension_reply(
            connection, xcb_query_extension(connection, sizeof(name) - 1, name), nullptr);
        present = reply && reply->present;
        std::free(reply);
    }
    // xcb_connect returns an object even on failure, so it is released on both paths.
    xcb_disconnect(connection);
    return present;
}

}  // namespace farvox::linux_desktop
