#pragma once

// The road's hands on the program's windows, as an assistive technology has them: the AT-SPI
// bus of the road's desktop, plain D-Bus calls (no cache, so a window that just opened is seen
// as it is now), the accessible tree of one process, and its elements found by role and name,
// read and pressed. A user with a screen reader reaches the settings window's buttons the
// same way.
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/testsupport/qt/QtTestSupport.h"

namespace farvox::road {

// AT-SPI's roles and states (atspi-constants.h) that the road looks for.
// `any` matches every role.
enum class AccessibleRole : std::uint32_t {
    checkBox = 7,
    label = 29,
    pushButton = 43,
    any = 0xFFFFFFFF
};
inline constexpr std::uint32_t kStateSensitive = 24;
inline constexpr std::uint32_t kStateShowing = 25;

// Where an element lies: on the screen, or in its window (where the session keeps windows'
// places to itself, as Wayland does).
enum class AccessibleFrame : std::uint32_t { screen = 0, window = 1 };

// An element's rectangle, in pixels.
struct AccessibleExtents {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const AccessibleExtents&, const AccessibleExtents&) = default;
};

// One element of an application's accessible tree.
struct AccessibleElement {
    QString service;
    QString path;
    std::uint32_t role = 0;
    std::string name;
};

class RoadAccessibility {
  public:
    RoadAccessibility() = default;
    ~RoadAccessibility() {
        if (connected_) {
            QDBusConnection::disconnectFromBus(connectionName_);
        }
    }
    RoadAccessibility(const RoadAccessibility&) = delete;
    RoadAccessibility& operator=(const RoadAccessibility&) = delete;

    // The first showing element of process `pid` with `role` whose name `matches`, once there
    // is one within `limit`.
    std::optional<AccessibleElement> waitFor(
        std::int64_t pid, AccessibleRole role,
        const std::function<bool(const std::string&)>& matches,
        std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        std::optional<AccessibleElement> found;
        testsupport::waitUntil(
            [&] {
                found = find(pid, role, matches);
                return found.has_value();
            },
            limit);
        return found;
    }

    // The showing element of `pid` with `role` and exactly this `name`, once there is one.
    std::optional<AccessibleElement> waitFor(std::int64_t pid, AccessibleRole role,
                                             const std::string& name) {
        return waitFor(pid, role, [&](const std::string& candidate) { return candidate == name; });
    }

    // Presses the showing button of `pid` named `name` (its first action, as a screen reader's
    // "activate" does); what went wrong, or empty.
    std::string press(std::int64_t pid, const std::string& name,
                      AccessibleRole role = AccessibleRole::pushButton) {
        const auto button = waitFor(pid, role, name);
        if (!button) {
            return "no button \"" + name + "\" showing";
        }
        const auto reply =
            call(*button, QStringLiteral("org.a11y.atspi.Action"), QStringLiteral("DoAction"), {0});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty() ||
            !reply.arguments().front().toBool()) {
            return "the button \"" + name +
                   "\" did not take the press: " + reply.errorMessage().toStdString();
        }
        return {};
    }

    // The showing element of `pid` with `role` and exactly this `name` now, if there is one.
    std::optional<AccessibleElement> findNow(std::int64_t pid, AccessibleRole role,
                                             const std::string& name) {
        return find(pid, role, [&](const std::string& candidate) { return candidate == name; });
    }

    // Whether `element` takes input (a disabled button does not).
    bool isEnabled(const AccessibleElement& element) {
        return (stateOf(element) & (1u << kStateSensitive)) != 0;
    }

    // Where `element` lies in `frame`; none when it does not say.
    std::optional<AccessibleExtents> extents(const AccessibleElement& element,
                                             AccessibleFrame frame) {
        const auto reply =
            call(element, QStringLiteral("org.a11y.atspi.Component"), QStringLiteral("GetExtents"),
                 {QVariant::fromValue(static_cast<std::uint32_t>(frame))});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            return std::nullopt;
        }
        AccessibleExtents box;
        const auto value = reply.arguments().front().value<QDBusArgument>();
        value.beginStructure();
        value >> box.x >> box.y >> box.width >> box.height;
        value.endStructure();
        return box;
    }

    // Tells the bus that an assistive technology follows the windows' and elements' events, as a
    // screen reader does: the applications then send them. Whether the registry took it.
    bool followEvents() {
        if (!connect()) {
            return false;
        }
        for (const char* event : {"object:", "window:", "focus:"}) {
            auto message = QDBusMessage::createMethodCall(
                QStringLiteral("org.a11y.atspi.Registry"),
                QStringLiteral("/org/a11y/atspi/registry"),
                QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("RegisterEvent"));
            message << QString::fromLatin1(event);
            if (bus_.call(message, QDBus::Block, 5000).type() != QDBusMessage::ReplyMessage) {
                return false;
            }
        }
        return true;
    }

  private:
    // The bus the desktop's accessibility lives on, as the session bus names it.
    bool connect() {
        if (connected_) {
            return bus_.isConnected();
        }
        const auto reply = QDBusConnection::sessionBus().call(
            QDBusMessage::createMethodCall(
                QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")),
            QDBus::Block, 5000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            return false;
        }
        bus_ = QDBusConnection::connectToBus(reply.arguments().front().toString(), connectionName_);
        connected_ = true;
        return bus_.isConnected();
    }

    std::optional<AccessibleElement> find(std::int64_t pid, AccessibleRole role,
                                          const std::function<bool(const std::string&)>& matches) {
        if (!connect()) {
            return std::nullopt;
        }
        const AccessibleElement registry{QStringLiteral("org.a11y.atspi.Registry"),
                                         QStringLiteral("/org/a11y/atspi/accessible/root")};
        for (const auto& application : children(registry)) {
            if (processOf(application.service) != pid) {
                continue;
            }
            if (auto found = search(application, static_cast<std::uint32_t>(role), matches)) {
                return found;
            }
        }
        return std::nullopt;
    }

    // Depth first through the showing elements under `element`.
    std::optional<AccessibleElement> search(
        const AccessibleElement& element, std::uint32_t role,
        const std::function<bool(const std::string&)>& matches) {
        for (auto child : children(element)) {
            if (!isShowing(child)) {
                continue;
            }
            child.role = roleOf(child);
            if (child.role == role || role == static_cast<std::uint32_t>(AccessibleRole::any)) {
                child.name = nameOf(child);
                if (matches(child.name)) {
                    return child;
                }
            }
            if (auto found = search(child, role, matches)) {
                return found;
            }
        }
        return std::nullopt;
    }

    std::vector<AccessibleElement> children(const AccessibleElement& element) {
        std::vector<AccessibleElement> found;
        const auto reply = call(element, QStringLiteral("org.a11y.atspi.Accessible"),
                                QStringLiteral("GetChildren"), {});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            return found;
        }
        const auto list = reply.arguments().front().value<QDBusArgument>();
        list.beginArray();
        while (!list.atEnd()) {
            QString service;
            QDBusObjectPath path;
            list.beginStructure();
            list >> service >> path;
            list.endStructure();
            found.push_back({service, path.path()});
        }
        list.endArray();
        return found;
    }

    std::int64_t processOf(const QString& service) {
        const auto reply =
            bus_.call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                     QStringLiteral("/org/freedesktop/DBus"),
                                                     QStringLiteral("org.freedesktop.DBus"),
                                                     QStringLiteral("GetConnectionUnixProcessID"))
                          << service,
                      QDBus::Block, 5000);
        return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
                   ? reply.arguments().front().toLongLong()
                   : -1;
    }

    std::uint32_t roleOf(const AccessibleElement& element) {
        const auto reply = call(element, QStringLiteral("org.a11y.atspi.Accessible"),
                                QStringLiteral("GetRole"), {});
        return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
                   ? reply.arguments().front().toUInt()
                   : 0;
    }

    std::string nameOf(const AccessibleElement& element) {
        const auto reply =
            call(element, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                 {QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("Name")});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            return {};
        }
        return reply.arguments().front().value<QDBusVariant>().variant().toString().toStdString();
    }

    bool isShowing(const AccessibleElement& element) {
        return (stateOf(element) & (1u << kStateShowing)) != 0;
    }

    // The first word of the element's states (0 when it does not answer).
    std::uint32_t stateOf(const AccessibleElement& element) {
        const auto reply = call(element, QStringLiteral("org.a11y.atspi.Accessible"),
                                QStringLiteral("GetState"), {});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            return 0;
        }
        QList<std::uint32_t> words;
        const auto& value = reply.arguments().front();
        if (value.canConvert<QDBusArgument>()) {
            value.value<QDBusArgument>() >> words;
        } else {
            words = value.value<QList<std::uint32_t>>();
        }
        return words.empty() ? 0 : words[0];
    }

    QDBusMessage call(const AccessibleElement& element, const QString& interface,
                      const QString& method, const QVariantList& arguments) {
        auto message =
            QDBusMessage::createMethodCall(element.service, element.path, interface, method);
        message.setArguments(arguments);
        return bus_.call(message, QDBus::Block, 5000);
    }

    const QString connectionName_ = QStringLiteral("farvox-road-accessibility");
    QDBusConnection bus_{QString()};
    bool connected_ = false;
};

}  // namespace farvox::road
