/*
 * Takes one snapshot of Bluetooth, input access, synthetic input and accessibility by asking D-Bus
 * peers and looking at device nodes and udev rules. The reading blocks, so the source runs it on a
 * queue of its own and passes results on through its changed signal. Each reading starts from the
 * one before, which is how a probe that got no answer keeps its old value. A watch on the session
 * bus asks for a new reading when the accessibility status changes; it has to go before the queue
 * does.
 */
#include "platform/linux/LinuxPermissionSource.h"

#include <unistd.h>

#include <cstdlib>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include "platform/core/SerialQueue.h"
#include "platform/linux/DesktopTrust.h"

namespace farvox::linux_desktop {
namespace {

using desktop::PermissionState;

// The unavailability says something only when the state is unavailable; with granted or denied it
// is none.
struct BluetoothReading {
    PermissionState state;
    desktop::BluetoothUnavailability unavailability;
};

BluetoothReading unavailable(desktop::BluetoothUnavailability why) {
    return {PermissionState::unavailable, why};
}

// None when BlueZ did not answer in time.
std::optional<BluetoothReading> readBluetooth(int timeoutMilliseconds) {
    using Why = desktop::BluetoothUnavailability;
    auto bus = QDBusConnection::systemBus();
    if (!bus.isConnected() || !bus.interface()) {
        return unavailable(Why::noSystemBus);
    }
    // Asked before the call below, because a method call to a name without an owner can make the
    // bus start that service.
    if (!bus.interface()->isServiceRegistered("org.bluez").value()) {
        return unavailable(Why::noBlueZ);
    }
    const auto call = QDBusMessage::createMethodCall(
        "org.bluez", "/", "org.freedesktop.DBus.ObjectManager", "GetManagedObjects");
    const auto reply = bus.call(call, QDBus::Block, timeoutMilliseconds);
    // Silence says nothing about the adapter, so it yields no reading at all. Other errors are
    // answers and do become a reading: AccessDenied means BlueZ is there but refuses us, the rest
    // count as no BlueZ.
    if (reply.type() == QDBusMessage::ErrorMessage &&
        (reply.errorName() == "org.freedesktop.DBus.Error.NoReply" ||
         reply.errorName() == "org.freedesktop.DBus.Error.Timeout")) {
        return std::nullopt;
    }
    if (reply.type() == QDBusMessage::ErrorMessage) {
        return reply.errorName() == "org.freedesktop.DBus.Error.AccessDenied"
                   ? BluetoothReading{PermissionState::denied, Why::none}
                   : unavailable(Why::noBlueZ);
    }
    // The reply is a{oa{sa{sv}}}; an adapter is an object with org.bluez.Adapter1, switched on
    // when its Powered is true.
    if (reply.arguments().isEmpty()) {
        return unavailable(Why::noAdapter);
    }
    const auto argument = reply.arguments().first().value<QDBusArgument>();
    bool adapter = false;
    bool powered = false;
    argument.beginMap();
    // One powered adapter is enough, so the walk stops there. With hci0 off and hci1 on the result
    // is granted; with hci0 alone and off it is poweredOff; with objects but no adapter among them
    // it is noAdapter.
    while (!argument.atEnd() && !powered) {
        QDBusObjectPath path;
        argument.beginMapEntry();
        argument >> path;
        argument.beginMap();
        while (!argument.atEnd()) {
            QString interface;
            argument.beginMapEntry();
            argument >> interface;
            QVariantMap properties;
            // Read for every interface, even those that are not adapters: the argument is a
            // cursor, and the next entry is reached only by reading past this one's value.
            argument >> properties;
            argument.endMapEntry();
            if (interface == "org.bluez.Adapter1") {
                adapter = true;
                powered = powered || properties.value("Powered").toBool();
            }
        }
        argument.endMap();
        argument.endMapEntry();
    }
    if (powered) {
        return BluetoothReading{PermissionState::granted, Why::none};
    }
    return unavailable(adapter ? Why::poweredOff : Why::noAdapter);
}

// Whether the node belongs to the voice remote (vendor 2717, product 32B8), as the udev rule
// picks it: its device lies under the remote's HID device.
bool isRemoteNode(const PermissionPlaces& places, const std::string& name) {
    const char* kind = name.rfind("hidraw", 0) == 0 ? "hidraw" : "input";
    std::error_code error;
    // The class entry is a symbolic link, and only its resolved path names the HID device. For
    // event5 this resolves /sys/class/input/event5/device, for hidraw3
    // /sys/class/hidraw/hidraw3/device. A node that vanished meanwhile sets the error and counts
    // as not the remote.
    const auto device =
        std::filesystem::canonical(places.sysfsClasses / kind / name / "device", error);
    // The leading colon and the trailing dot fix the ends of the two IDs, while the bus type
    // before them and the instance number after them may vary: 0005:2717:32B8.0001 and
    // 0005:2717:32B8.0004 both match.
    return !error && device.string().find(":2717:32B8.") != std::string::npos;
}

PermissionState readInputMonitoring(const PermissionPlaces& places) {
    for (const auto& folder : places.deviceFolders) {
        std::error_code error;
        // With the error argument a folder that is missing or closed to us gives an empty walk
        // instead of an exception, and the next folder is tried.
        for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
            const auto name = entry.path().filename().string();
            if ((name.rfind("hidraw", 0) == 0 || name.rfind("event", 0) == 0) &&
                isRemoteNode(places, name) && ::access(entry.path().c_str(), R_OK) == 0) {
                return PermissionState::granted;
            }
        }
    }
    // Reached when no node of the remote can be read, which is also the case while it is not
    // connected; the installed rule then decides.
    for (const auto& rule : places.udevRules) {
        std::error_code error;
        if (std::filesystem::is_regular_file(rule, error)) {
            return PermissionState::granted;
        }
    }
    return PermissionState::denied;
}

// Tells when the session's accessibility is switched on or off, by anyone: the accessibility
// bus launcher announces its IsEnabled and ScreenReaderEnabled through PropertiesChanged on the
// session bus. Announcements arrive on the thread that made the watch.
class AccessibilityStatusWatch final : public QObject {
    Q_OBJECT
  public:
    // The slot is named by its text, so its parameter list must stay the same here, in the
    // destructor and in the slot itself, and must fit the signal's signature, sa{sv}as.
    explicit AccessibilityStatusWatch(std::function<void()> switched)
        : switched_(std::move(switched)) {
        QDBusConnection::sessionBus().connect(
            kService, kPath, kProperties, "PropertiesChanged", this,
            SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
    }
    ~AccessibilityStatusWatch() override {
        QDBusConnection::sessionBus().disconnect(
            kService, kPath, kProperties, "PropertiesChanged", this,
            SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
    }

  private Q_SLOTS:
    void propertiesChanged(const QString& interface, const QVariantMap& changed,
                           const QStringList& invalidated) {
        if (interface != QLatin1String("org.a11y.Status")) {
            return;
        }
        // A property may be announced with its new value or only listed as invalidated, so both
        // are looked at. Returning after the first hit makes one announcement cause one call, even
        // if both properties changed.
        for (const auto* name : {"IsEnabled", "ScreenReaderEnabled"}) {
            if (changed.contains(name) || invalidated.contains(name)) {
                switched_();
                return;
            }
        }
    }

  private:
    static constexpr const char* kService = "org.a11y.Bus";
    static constexpr const char* kPath = "/org/a11y/bus";
    static constexpr const char* kProperties = "org.freedesktop.DBus.Properties";
    std::function<void()> switched_;
};

// Reads on a serial queue of its own; the queue stops before the source goes away. A change of
// the session's accessibility switch reads again.
class LinuxPermissionSource final : public desktop::PermissionSource {
  public:
    // The last snapshot lives inside the reading function, which runs on the work queue alone, so
    // it needs no lock. The watch is made at the end because its callback uses queued_.
    LinuxPermissionSource(core::Scheduler& mainQueue, PermissionPlaces places)
        : work_(std::make_unique<core::SerialQueue>("Farvox.permissions")),
          queued_(
              [places = std::move(places),
               last = std::optional<desktop::PermissionSnapshot>()]() mutable {
                  last = readLinuxPermissions(places, last);
                  return *last;
              },
              *work_, mainQueue) {
        subscription_ = queued_.changed.connect(
            [this](const desktop::PermissionSnapshot& snapshot) { changed.notify(snapshot); });
        accessibilityWatch_ = std::make_unique<AccessibilityStatusWatch>([this] { refresh(); });
    }

    std::optional<desktop::PermissionSnapshot> latest() const override { return queued_.latest(); }
    void refresh() override { queued_.refresh(); }
    // The watch goes first, so that no announcement can ask for a reading once the queue is gone.
    // The queue is then ended by hand: left to the order of the members, queued_ would be
    // destroyed before it, while a reading might still run.
    ~LinuxPermissionSource() override {
        accessibilityWatch_.reset();
        work_.reset();
    }

  private:
    std::unique_ptr<core::SerialQueue> work_;
    desktop::QueuedPermissionSource queued_;
    core::Subscription subscription_;
    std::unique_ptr<AccessibilityStatusWatch> accessibilityWatch_;
};

}  // namespace

desktop::PermissionSnapshot readLinuxPermissions(
    const PermissionPlaces& places, const std::optional<desktop::PermissionSnapshot>& previous) {
    desktop::PermissionSnapshot snapshot = previous.value_or(desktop::PermissionSnapshot{});
    if (const auto bluetooth = readBluetooth(places.busTimeoutMilliseconds)) {
        snapshot.bluetooth = bluetooth->state;
        snapshot.bluetoothUnavailability = bluetooth->unavailability;
    }
    snapshot.inputMonitoring = readInputMonitoring(places);
    // Read before accessibility, which depends on it. An enabled bus with "no_xtest" gives denied.
    snapshot.syntheticInput =
        places.syntheticInput
            ? places.syntheticInput()
            : desktop::PostingBackend{"xtest", hasSyntheticInput(places.display) ? "" : "no_xtest"};
    // Without an answer accessibility keeps its previous value, even where the synthetic input
    // read just above has changed.
    if (const auto enabled = readAccessibilityBusEnabled(places.busTimeoutMilliseconds)) {
        snapshot.accessibility = *enabled && snapshot.syntheticInput.canPost()
                                     ? PermissionState::granted
                                     : PermissionState::denied;
    }
    return snapshot;
}

std::unique_ptr<desktop::PermissionSource> makeLinuxPermissionSource(core::Scheduler& mainQueue,
                                                                     PermissionPlaces places) {
    return std::make_unique<LinuxPermissionSource>(mainQueue, std::move(places));
}

}  // namespace farvox::linux_desktop

#include "LinuxPermissionSource.moc"
