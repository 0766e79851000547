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
    radioButton = 44,
    toggleButton = 62,
    notification = 101,
    any = 0xFFFFFFFF
};
inline constexpr std::uint32_t kStateChecked = 4;
inline constexpr std::uint32_t kStateFocusable = 11;
inline constexpr std::uint32_t kStateFocused = 12;
inline constexpr std::uint32_t kStateSensitive = 24;
inline constexpr std::uint32_t kStateShowing = 25;

inline bool isControlRole(std::uint32_t role) {
    for (const auto control : {AccessibleRole::checkBox, AccessibleRole::pushButton,
                               AccessibleRole::radioButton, AccessibleRole::toggleButton}) {
        if (role == static_cast<std::uint32_t>(control)) {
            return true;
        }
    }
    return false;
}

// Where an element lies: on the screen, or in its window (where the session keeps windows'
// places to itself, as Wayland does).
enum class AccessibleFrame : std::uint32_t { screen = 0, window = 1 };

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
    // The first word of its states, where it was read.
    std::uint32_t states = 0;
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
    // "activate" does: "Press" for a button, "Toggle" for a check box or a choice); what went
    // wrong, or empty.
    std::string press(std::int64_t pid, const std::string& name,
                      AccessibleRole role = AccessibleRole::pushButton) {
        const auto button = waitFor(pid, role, name);
        if (!button) {
            return "no button \"" + name + "\" showing";
        }
        return act(*button);
    }

    // What went wrong, or empty.
    std::string act(const AccessibleElement& element) {
        const auto reply =
            call(element, QStringLiteral("org.a11y.atspi.Action"), QStringLiteral("DoAction"), {0});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty() ||
            !reply.arguments().front().toBool()) {
            return "\"" + element.name +
                   "\" did not take the action: " + reply.errorMessage().toStdString();
        }
        return {};
    }

    // The names of the actions `element` offers ("Press", "Toggle", "SetFocus").
    std::vector<std::string> actionNames(const AccessibleElement& element) {
        std::vector<std::string> names;
        const auto reply = call(element, QStringLiteral("org.a11y.atspi.Action"),
                                QStringLiteral("GetActions"), {});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            return names;
        }
        const auto list = reply.arguments().front().value<QDBusArgument>();
        list.beginArray();
        while (!list.atEnd()) {
            QString name;
            QString description;
            QString keys;
            list.beginStructure();
            list >> name >> description >> keys;
            list.endStructure();
            names.push_back(name.toStdString());
        }
        list.endArray();
        return names;
    }

    std::string description(const AccessibleElement& element) {
        return property(element, QStringLiteral("Description"));
    }

    // Every showing element of `pid` with a role `wanted` takes, in the tree's order, with its
    // name and states.
    std::vector<AccessibleElement> all(std::int64_t pid,
                                       const std::function<bool(std::uint32_t role)>& wanted) {
        std::vector<AccessibleElement> found;
        if (!connect()) {
            return found;
        }
        const AccessibleElement registry{QStringLiteral("org.a11y.atspi.Registry"),
                                         QStringLiteral("/org/a11y/atspi/accessible/root")};
        for (const auto& application : children(registry)) {
            if (processOf(application.service) == pid) {
                collect(application, wanted, found);
            }
        }
        return found;
    }

    // The showing element of `pid` that has the keyboard focus now, if any.
    std::optional<AccessibleElement> focused(std::int64_t pid) {
        for (auto& element : all(pid, [](std::uint32_t) { return true; })) {
            if ((element.states & (1u << kStateFocused)) != 0) {
                return element;
            }
        }
        return std::nullopt;
    }

    std::uint32_t states(const AccessibleElement& element) { return stateOf(element); }

    bool isChecked(const AccessibleElement& element) {
        return (stateOf(element) & (1u << kStateChecked)) != 0;
    }

    // The showing element of `pid` with `role` and exactly this `name` now, if there is one.
    std::optional<AccessibleElement> findNow(std::int64_t pid, AccessibleRole role,
                                             const std::string& name) {
        return find(pid, role, [&](const std::string& candidate) { return candidate == name; });
    }

    bool isEnabled(const AccessibleElement& element) {
        return (stateOf(element) & (1u << kStateSensitive)) != 0;
    }

    // None when it does not say.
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
            child.states = stateOf(child);
            if ((child.states & (1u << kStateShowing)) == 0) {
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

    void collect(const AccessibleElement& element,
                 const std::function<bool(std::uint32_t role)>& wanted,
                 std::vector<AccessibleElement>& found) {
        for (auto child : children(element)) {
            child.states = stateOf(child);
            if ((child.states & (1u << kStateShowing)) == 0) {
                continue;
            }
            child.role = roleOf(child);
            if (wanted(child.role)) {
                child.name = nameOf(child);
                found.push_back(child);
            }
            collect(child, wanted, found);
        }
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
        return property(element, QStringLiteral("Name"));
    }

    std::string property(const AccessibleElement& element, const QString& name) {
        const auto reply =
            call(element, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                 {QStringLiteral("org.a11y.atspi.Accessible"), name});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            return {};
        }
        return reply.arguments().front().value<QDBusVariant>().variant().toString().toStdString();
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

// Presses Tab (`tab` presses it once) until the showing element of `pid` named `name` has the
// keyboard focus; whether it came to have it within `limit` presses.
inline bool tabTo(RoadAccessibility& bus, std::int64_t pid, const std::function<void()>& tab,
                  const std::string& name, int limit = 90) {
    auto focused = bus.focused(pid);
    if (focused && focused->name == name) {
        return true;
    }
    int unfocused = 0;
    for (int i = 0; i < limit; ++i) {
        const QString before = focused ? focused->path : QString();
        tab();
        testsupport::waitUntil(
            [&] {
                focused = bus.focused(pid);
                return focused && focused->path != before;
            },
            std::chrono::seconds(3));
        if (focused && focused->name == name) {
            return true;
        }
        // The keys go to another window: Tab never comes to this one.
        if (!focused && ++unfocused >= 3) {
            return false;
        }
    }
    return false;
}

}  // namespace farvox::road
