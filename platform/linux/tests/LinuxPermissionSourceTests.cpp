// The permission reader against a private bus of its own (with python3-dbusmock's BlueZ stand-in)
// and private device folders.
#include "platform/linux/LinuxPermissionSource.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>

#include <atomic>
#include <fstream>

#include "platform/core/ManualScheduler.h"
#include "platform/linux/DesktopTrust.h"
#include "platform/linux/tests/X11TestDesktop.h"
#include "platform/testsupport/qt/PrivateBus.h"

namespace farvox::linux_desktop {
namespace {

using desktop::PermissionState;
using testing::startChild;
using testing::stopChild;
using testing::waitUntil;

class LinuxPermissionsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!std::getenv("DBUS_SESSION_BUS_ADDRESS") ||
            !std::filesystem::exists("/usr/lib/python3/dist-packages/dbusmock")) {
            GTEST_SKIP() << "needs the test session and python3-dbusmock";
        }
        testing::ensureQtApplication();
        // A bus of this test's own stands for the system bus, before Qt first connects to it.
        ASSERT_TRUE(bus_.start()) << bus_.error().toStdString();
        address_ = bus_.address();
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address_.toLocal8Bit().constData(), 1);
        // Points the reader at the temporary folders instead of the machine's own. The rule file
        // is only named here, not created, so a test starts with no rule and no node.
        places_.deviceFolders = {devices_.path().toStdString()};
        places_.sysfsClasses = sysfs_.path().toStdString() + "/class";
        places_.udevRules = {rules_.path().toStdString() + "/70-farvox.rules"};
    }
    void TearDown() override { stopChild(mock_); }

    void startBluez(bool withAdapter) {
        auto environment = QProcessEnvironment::systemEnvironment();
        // The mock is told the bus address explicitly, and its --system option makes it connect
        // there.
        environment.insert("DBUS_SYSTEM_BUS_ADDRESS", address_);
        startChild(mock_, "/usr/bin/python3",
                   {"-m", "dbusmock", "--template", "bluez5", "--system"}, environment,
                   testing::ChildOutput::forwardAll);
        auto bus = QDBusConnection::systemBus();
        // The mock needs time to start, and calls to it make sense only once it owns the name.
        ASSERT_TRUE(
            waitUntil([&] { return bus.interface()->isServiceRegistered("org.bluez").value(); },
                      std::chrono::seconds(10)));
        if (withAdapter) {
            addAdapter();
        }
    }

    // A switched-on adapter "hci0".
    void addAdapter() {
        auto message =
            QDBusMessage::createMethodCall("org.bluez", "/", "org.bluez.Mock", "AddAdapter");
        // The first argument becomes the last part of the adapter's object path, /org/bluez/hci0,
        // which the power-off step below addresses.
        message.setArguments({QString("hci0"), QString("farvox-test")});
        ASSERT_NE(QDBusConnection::systemBus().call(message, QDBus::Block, 10000).type(),
                  QDBusMessage::ErrorMessage);
    }

    testsupport::PrivateBus bus_;
    QProcess mock_;
    QString address_;
    // A node in the device folder, readable or not, whose class entry leads to `hidDevice`.
    std::string addNode(const std::string& name, const std::string& hidDevice, bool readable) {
        // For "event7" and "0005:2717:32B8.0004" this makes the node event7 in the device folder
        // and the link class/input/event7/device, which leads to
        // devices/0005:2717:32B8.0004/input. A name that does not start with "event" goes under
        // hidraw instead of input.
        const auto node = devices_.path().toStdString() + "/" + name;
        std::ofstream(node) << "";
        // The file's mode alone decides whether the node counts as readable, so it is set after
        // the file has been created.
        std::filesystem::permissions(
            node, readable ? std::filesystem::perms::owner_read : std::filesystem::perms::none);
        const std::filesystem::path sysfs = sysfs_.path().toStdString();
        // The HID device's name appears only in the link's target, not in the class entry, so it
        // can be learned only by following the link.
        const auto device =
            sysfs / "devices" / hidDevice / (name.starts_with("event") ? "input" : "hidraw");
        std::filesystem::create_directories(device);
        const auto entry =
            sysfs / "class" / (name.starts_with("event") ? "input" : "hidraw") / name;
        // The entry must exist as a directory before the link can be made inside it.
        std::filesystem::create_directories(entry);
        std::filesystem::create_directory_symlink(device, entry / "device");
        return node;
    }

    QTemporaryDir devices_;
    QTemporaryDir sysfs_;
    QTemporaryDir rules_;
    // Handed to the reader on each call, so a test may change the timeout, the display or the
    // input backend between two readings.
    PermissionPlaces places_;
};

TEST_F(LinuxPermissionsTest, BluetoothIsUnavailableWithWhatIsMissingNotRefused) {
    using Why = desktop::BluetoothUnavailability;
    // Takes a fresh reading each time, so the expectations below follow one another through the
    // stages of a single bus.
    const auto reading = [this] {
        const auto snapshot = readLinuxPermissions(places_);
        return std::pair(snapshot.bluetooth, snapshot.bluetoothUnavailability);
    };
    EXPECT_EQ(reading(), std::pair(PermissionState::unavailable, Why::noBlueZ));
    startBluez(false);
    // The service is now there but has no adapter, which is a different reason from having no
    // service.
    EXPECT_EQ(reading(), std::pair(PermissionState::unavailable, Why::noAdapter));
    addAdapter();
    EXPECT_EQ(reading(), std::pair(PermissionState::granted, Why::none));
    // The adapter switched off.
    auto off = QDBusMessage::createMethodCall("org.bluez", "/org/bluez/hci0",
                                              "org.freedesktop.DBus.Properties", "Set");
    // Set takes its value as a D-Bus variant; the QDBusVariant wrapper makes the boolean travel as
    // one.
    off.setArguments({QString("org.bluez.Adapter1"), QString("Powered"),
                      QVariant::fromValue(QDBusVariant(false))});
    ASSERT_NE(QDBusConnection::systemBus().call(off, QDBus::Block, 10000).type(),
              QDBusMessage::ErrorMessage);
    // The adapter is still present, so the reason must be its power and not a missing adapter.
    EXPECT_EQ(reading(), std::pair(PermissionState::unavailable, Why::poweredOff));
}

TEST_F(LinuxPermissionsTest, BluetoothIsGrantedWithAnAdapter) {
    startBluez(true);
    EXPECT_EQ(readLinuxPermissions(places_).bluetooth, PermissionState::granted);
}

TEST_F(LinuxPermissionsTest, ABluezThatNeverAnswersKeepsTheLastReading) {
    // A BlueZ that takes the bus name but answers no call in time.
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DBUS_SYSTEM_BUS_ADDRESS", address_);
    // Starts a bare object that owns the BlueZ name without the BlueZ template, so it has no
    // adapters and no behaviour but what is added below.
    startChild(
        mock_, "/usr/bin/python3",
        {"-m", "dbusmock", "--system", "org.bluez", "/", "org.freedesktop.DBus.ObjectManager"},
        environment, testing::ChildOutput::forwardAll);
    auto bus = QDBusConnection::systemBus();
    ASSERT_TRUE(waitUntil([&] { return bus.interface()->isServiceRegistered("org.bluez").value(); },
                          std::chrono::seconds(10)));
    auto message =
        QDBusMessage::createMethodCall("org.bluez", "/", "org.freedesktop.DBus.Mock", "AddMethod");
    // The arguments are the interface, the method, its input and output signatures and the Python
    // code to run. The code sleeps for five seconds, far beyond the reader's timeout set below.
    message.setArguments({QString("org.freedesktop.DBus.ObjectManager"),
                          QString("GetManagedObjects"), QString(""), QString("a{oa{sa{sv}}}"),
                          QString("import time; time.sleep(5)")});
    ASSERT_NE(bus.call(message, QDBus::Block, 10000).type(), QDBusMessage::ErrorMessage);
    // Shortened only after the set-up calls, which have their own limit of ten seconds. At 100 ms
    // against a sleep of 5 s the reader must give up.
    places_.busTimeoutMilliseconds = 100;

    const desktop::PermissionSnapshot granted{PermissionState::granted, PermissionState::denied,
                                              PermissionState::denied};
    EXPECT_EQ(readLinuxPermissions(places_, granted).bluetooth, PermissionState::granted);
    // Refused is a value no other Bluetooth reading in these tests yields, so here it can only
    // have come from the earlier snapshot.
    const desktop::PermissionSnapshot denied{PermissionState::denied, PermissionState::denied,
                                             PermissionState::denied};
    EXPECT_EQ(readLinuxPermissions(places_, denied).bluetooth, PermissionState::denied);
    // Without an earlier reading it is what it is before any: unavailable, not refused.
    EXPECT_EQ(readLinuxPermissions(places_).bluetooth, PermissionState::unavailable);
}

TEST_F(LinuxPermissionsTest, InputMonitoringNeedsAReadableNodeOrOurRule) {
    EXPECT_EQ(readLinuxPermissions(places_).inputMonitoring, PermissionState::denied);
    const auto node = addNode("hidraw3", "0005:2717:32B8.0001", false);
    if (::access(node.c_str(), R_OK) != 0) {  // root reads everything
        EXPECT_EQ(readLinuxPermissions(places_).inputMonitoring, PermissionState::denied);
    }
    // The file holds nothing but a comment, so its presence is what grants, while the node is
    // still unreadable.
    std::ofstream(places_.udevRules.front()) << "# rule\n";
    EXPECT_EQ(readLinuxPermissions(places_).inputMonitoring, PermissionState::granted);
    // With the rule gone again, the second grant can come only from the node made readable on the
    // next line.
    std::filesystem::remove(places_.udevRules.front());
    std::filesystem::permissions(node, std::filesystem::perms::owner_read);
    EXPECT_EQ(readLinuxPermissions(places_).inputMonitoring, PermissionState::granted);
}

// Other devices readable by the user (a game pad, a security key given to the seat) are not the
// remote's: they grant nothing, while the remote's own event node does.
TEST_F(LinuxPermissionsTest, OnlyTheRemotesOwnNodesCount) {
    // Both kinds of node are covered, hidraw and event, and both are readable; only their HID
    // device differs from the remote's.
    addNode("hidraw0", "0003:1050:0407.0002", true);
    addNode("event4", "0003:045E:028E.0003", true);
    EXPECT_EQ(readLinuxPermissions(places_).inputMonitoring, PermissionState::denied);
    // The device differs from the one in the test above only after the dot, .0004 against .0001,
    // and both count as the remote.
    addNode("event7", "0005:2717:32B8.0004", true);
    EXPECT_EQ(readLinuxPermissions(places_).inputMonitoring, PermissionState::granted);
}

TEST_F(LinuxPermissionsTest, AccessibilityIsRefusedWhileTheAccessibilityBusIsOff) {
    EXPECT_EQ(readLinuxPermissions(places_).accessibility, PermissionState::denied);
}

TEST_F(LinuxPermissionsTest, AnAccessibilityBusThatStopsAnsweringKeepsTheLastReading) {
    // The test's bus stands for the session bus too, with an accessibility bus launcher on it
    // that is switched on and can be held: its Stall call blocks until the FIFO's writer closes.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.toLocal8Bit().constData(), 1);
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DBUS_SYSTEM_BUS_ADDRESS", address_);
    // The mock joins through --system, but since both addresses name the same bus, a reader on the
    // session bus finds it as well.
    startChild(mock_, "/usr/bin/python3",
               {"-m", "dbusmock", "--system", "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Status"},
               environment, testing::ChildOutput::forwardAll);
    auto bus = QDBusConnection::systemBus();
    ASSERT_TRUE(
        waitUntil([&] { return bus.interface()->isServiceRegistered("org.a11y.Bus").value(); },
                  std::chrono::seconds(10)));
    // Returns whether the mock accepted the call; an error reply or ten seconds without an answer
    // gives false.
    auto mockCall = [&](const QString& method, const QVariantList& arguments) {
        auto message = QDBusMessage::createMethodCall("org.a11y.Bus", "/org/a11y/bus",
                                                      "org.freedesktop.DBus.Mock", method);
        message.setArguments(arguments);
        return bus.call(message, QDBus::Block, 10000).type() != QDBusMessage::ErrorMessage;
    };
    ASSERT_TRUE(mockCall("AddProperty", {QString("org.a11y.Status"), QString("IsEnabled"),
                                         QVariant::fromValue(QDBusVariant(true))}));
    // The added code opens the path it is given and reads to the end, so the call lasts until the
    // other side closes the FIFO.
    ASSERT_TRUE(mockCall("AddMethod", {QString("org.a11y.Status"), QString("Stall"), QString("s"),
                                       QString(""), QString("open(args[0]).read()")}));
    places_.busTimeoutMilliseconds = 100;
    // Shows that the bus answers within the short timeout before it is held, so the empty result
    // further down is due to the stall.
    ASSERT_EQ(readAccessibilityBusEnabled(places_.busTimeoutMilliseconds), true);

    const auto fifo = rules_.path().toStdString() + "/stall";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto stall =
        QDBusMessage::createMethodCall("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Status", "Stall");
    stall.setArguments({QString::fromStdString(fifo)});
    // Sent without waiting for a reply, since that comes only after this test closes the writer; a
    // blocking call would hold up the test itself.
    ASSERT_TRUE(bus.send(stall));
    // The FIFO opens for writing once the stand-in waits on it, and from then on it answers
    // nothing until the writer closes it.
    int writer = -1;
    // With O_NONBLOCK, opening a FIFO for writing fails while nobody has it open for reading. The
    // first descriptor that is not negative therefore proves that the mock has reached its read.
    ASSERT_TRUE(
        waitUntil([&] { return (writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK)) >= 0; },
                  std::chrono::seconds(10)));

    // No answer is an empty optional, distinct from false, which would mean that the bus answered
    // and is switched off.
    EXPECT_EQ(readAccessibilityBusEnabled(places_.busTimeoutMilliseconds), std::nullopt);
    // Both values are tried, so a fixed answer in either direction would fail.
    for (const auto state : {PermissionState::granted, PermissionState::denied}) {
        const desktop::PermissionSnapshot previous{PermissionState::unavailable,
                                                   PermissionState::denied, state};
        EXPECT_EQ(readLinuxPermissions(places_, previous).accessibility, state);
    }
    // Without an earlier reading it is what it is before any: refused.
    EXPECT_EQ(readLinuxPermissions(places_).accessibility, PermissionState::denied);

    // Answering again, it is read again: switched off, a granted reading becomes refused.
    ::close(writer);
    // Closing the writer ends the mock's read and with it the Stall call. It may first have to
    // work off requests that piled up meanwhile, so the first answer is waited for.
    ASSERT_TRUE(waitUntil(
        [&] { return readAccessibilityBusEnabled(places_.busTimeoutMilliseconds).has_value(); },
        std::chrono::seconds(10)));
    auto off = QDBusMessage::createMethodCall("org.a11y.Bus", "/org/a11y/bus",
                                              "org.freedesktop.DBus.Properties", "Set");
    off.setArguments({QString("org.a11y.Status"), QString("IsEnabled"),
                      QVariant::fromValue(QDBusVariant(false))});
    ASSERT_NE(bus.call(off, QDBus::Block, 10000).type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(readAccessibilityBusEnabled(places_.busTimeoutMilliseconds), false);
    // The earlier snapshot says granted while the bus now says off: a real answer has to win over
    // the remembered one.
    const desktop::PermissionSnapshot granted{PermissionState::unavailable, PermissionState::denied,
                                              PermissionState::granted};
    EXPECT_EQ(readLinuxPermissions(places_, granted).accessibility, PermissionState::denied);
}

TEST_F(LinuxPermissionsTest, OnWaylandSyntheticInputIsWhatTheKeyPosterSays) {
    // An accessibility bus that is switched on, and no X display that could answer for XTest.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.toLocal8Bit().constData(), 1);
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DBUS_SYSTEM_BUS_ADDRESS", address_);
    startChild(mock_, "/usr/bin/python3",
               {"-m", "dbusmock", "--system", "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Status"},
               environment, testing::ChildOutput::forwardAll);
    auto bus = QDBusConnection::systemBus();
    ASSERT_TRUE(
        waitUntil([&] { return bus.interface()->isServiceRegistered("org.a11y.Bus").value(); },
                  std::chrono::seconds(10)));
    auto add = QDBusMessage::createMethodCall("org.a11y.Bus", "/org/a11y/bus",
                                              "org.freedesktop.DBus.Mock", "AddProperty");
    // The property must be added before the first reading, as the mock starts with the interface
    // but without properties.
    add.setArguments({QString("org.a11y.Status"), QString("IsEnabled"),
                      QVariant::fromValue(QDBusVariant(true))});
    ASSERT_NE(bus.call(add, QDBus::Block, 10000).type(), QDBusMessage::ErrorMessage);
    places_.display = ":9999";
    // No backend callback is set yet, so synthetic input is judged by the display. The result is
    // refused although the bus is on, which shows that accessibility needs both.
    const auto x11 = readLinuxPermissions(places_);
    EXPECT_EQ(x11.accessibility, PermissionState::denied);
    EXPECT_EQ(x11.syntheticInput, (desktop::PostingBackend{"xtest", "no_xtest"}));

    for (const auto& backend : {desktop::PostingBackend{"portal", ""},
                                desktop::PostingBackend{"portal", "portal_refused"},
                                desktop::PostingBackend{"none", "portal:no_portal"}}) {
        // Captured by value, so that the callback stored in places_ does not refer to a loop
        // variable that is gone after the iteration.
        places_.syntheticInput = [backend] { return backend; };
        const auto snapshot = readLinuxPermissions(places_);
        // The bus stays on throughout, so the backend alone decides: with {"portal", ""}, which
        // can post, the reading is granted.
        EXPECT_EQ(snapshot.accessibility,
                  backend.canPost() ? PermissionState::granted : PermissionState::denied);
        // The backend's name and reason must arrive unchanged in the snapshot, also when it cannot
        // post.
        EXPECT_EQ(snapshot.syntheticInput, backend);
    }
}

TEST_F(LinuxPermissionsTest, TheSourcePublishesItsFirstReadingOnTheMainQueue) {
    // Runs tasks only when the test tells it to, which makes the moment of publishing visible.
    core::ManualScheduler main;
    auto source = makeLinuxPermissionSource(main, places_);
    std::vector<desktop::PermissionSnapshot> published;
    auto subscription = source->changed.connect(
        [&](const desktop::PermissionSnapshot& snapshot) { published.push_back(snapshot); });
    source->refresh();
    // refresh() only starts a reading: until the main queue runs, there is no latest snapshot.
    EXPECT_FALSE(source->latest());
    // The main queue is run again on each round, because the reading may be handed to it at any
    // time after refresh().
    ASSERT_TRUE(waitUntil([&] {
        main.runUntilIdle();
        return !published.empty();
    }));
    ASSERT_TRUE(source->latest());
    // Nothing has been set up on the bus or in the folders, so Bluetooth is unavailable and the
    // other two are refused.
    auto expected = desktop::PermissionSnapshot{PermissionState::unavailable,
                                                PermissionState::denied, PermissionState::denied};
    // On X11 synthetic input is XTest's, whether the test's display offers it or not.
    expected.syntheticInput = source->latest()->syntheticInput;
    EXPECT_EQ(expected.syntheticInput.name, "xtest");
    EXPECT_EQ(source->latest(), expected);
}

// Switched on or off by anyone (the permissions page's Request, the desktop's own settings), the
// accessibility bus announces it and the source reads again unasked: the reading follows within a
// second, without a restart.
TEST_F(LinuxPermissionsTest, TheSourceReadsAgainWhenTheAccessibilityBusIsSwitched) {
    // The test's bus stands for the session bus too, before Qt first connects to it.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.toLocal8Bit().constData(), 1);
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DBUS_SYSTEM_BUS_ADDRESS", address_);
    startChild(mock_, "/usr/bin/python3",
               {"-m", "dbusmock", "--system", "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Status"},
               environment, testing::ChildOutput::forwardAll);
    auto bus = QDBusConnection::systemBus();
    ASSERT_TRUE(
        waitUntil([&] { return bus.interface()->isServiceRegistered("org.a11y.Bus").value(); },
                  std::chrono::seconds(10)));
    // Takes the interface as an argument, as this test speaks both to the mock's control interface
    // and to the standard properties interface.
    const auto busCall = [&](const QString& interface, const QString& method,
                             const QVariantList& arguments) {
        auto message =
            QDBusMessage::createMethodCall("org.a11y.Bus", "/org/a11y/bus", interface, method);
        message.setArguments(arguments);
        return bus.call(message, QDBus::Block, 10000).type() != QDBusMessage::ErrorMessage;
    };
    // Both properties exist and are off from the start, so each later Set is a real change from
    // false to true.
    for (const auto* property : {"IsEnabled", "ScreenReaderEnabled"}) {
        ASSERT_TRUE(busCall("org.freedesktop.DBus.Mock", "AddProperty",
                            {QString("org.a11y.Status"), QString(property),
                             QVariant::fromValue(QDBusVariant(false))}));
    }
    // Synthetic input can post, so the bus alone decides; every reading asks for it once.
    std::atomic<int> readings = 0;
    places_.syntheticInput = [&readings] {
        ++readings;
        return desktop::PostingBackend{"portal", ""};
    };
    // Declared before the source that refers to it, so it is also destroyed after it.
    core::ManualScheduler main;
    auto source = makeLinuxPermissionSource(main, places_);
    const auto settle = [&](const std::function<bool()>& done) {
        return waitUntil(
            [&] {
                // Each round first lets Qt deliver what has come in, then runs what is queued for
                // the main queue, and only then tests the condition. The limit of one second is
                // part of what is being checked.
                QCoreApplication::processEvents();
                main.runUntilIdle();
                return done();
            },
            std::chrono::seconds(1));
    };
    const auto accessibilityIs = [&](PermissionState state) {
        return settle([&] { return source->latest() && source->latest()->accessibility == state; });
    };
    // The one explicit refresh in this test; the readings after it must be set off by the bus's
    // announcements.
    source->refresh();
    // Waits for the first reading to land, so that the switch below cannot be picked up by it.
    ASSERT_TRUE(accessibilityIs(PermissionState::denied));

    // Goes through the standard Set call, as a settings program would, and leaves the announcement
    // of the change to the mock.
    const auto set = [&](const char* property, bool value) {
        return busCall("org.freedesktop.DBus.Properties", "Set",
                       {QString("org.a11y.Status"), QString(property),
                        QVariant::fromValue(QDBusVariant(value))});
    };
    ASSERT_TRUE(set("IsEnabled", true));
    EXPECT_TRUE(accessibilityIs(PermissionState::granted));
    // Switching back shows that the source goes on listening after its first announcement.
    ASSERT_TRUE(set("IsEnabled", false));
    EXPECT_TRUE(accessibilityIs(PermissionState::denied));

    // A screen reader coming or going reads again too; other interfaces' changes do not.
    const int before = readings;
    // The forged signal also carries a property called IsEnabled, so only the interface name,
    // org.a11y.Other, tells it apart from a real switch.
    ASSERT_TRUE(busCall(
        "org.freedesktop.DBus.Mock", "EmitSignal",
        {QString("org.freedesktop.DBus.Properties"), QString("PropertiesChanged"),
         QString("sa{sv}as"),
         QVariantList{QString("org.a11y.Other"),
                      QVariant::fromValue(QVariantMap{{"IsEnabled", true}}), QStringList{}}}));
    // Sent after the other signal by the same mock, and D-Bus keeps one sender's messages in
    // order, so the other signal arrives before this one.
    ASSERT_TRUE(set("ScreenReaderEnabled", true));
    EXPECT_TRUE(settle([&] { return readings > before; }));
    // Exactly one more: if the other interface's signal had caused a reading too, the count could
    // reach before + 2.
    EXPECT_EQ(readings, before + 1);
}

// The rule the default places look for is the one the project ships and the README installs.
TEST(LinuxPermissionPlaces, LookForTheShippedUdevRule) {
    const std::filesystem::path shipped =
        std::filesystem::path(FARVOX_SOURCE_DIR) / "resources/udev/70-farvox-remote.rules";
    ASSERT_TRUE(std::filesystem::exists(shipped));
    // The loop's reference to a member keeps the whole temporary alive; with an accessor returning
    // a reference it would not, before C++23.
    for (const auto& rule : PermissionPlaces{}.udevRules) {
        // Only the file names are compared, since the project's folder and the installed places
        // differ.
        EXPECT_EQ(rule.filename(), shipped.filename()) << rule;
    }
}

}  // namespace
}  // namespace farvox::linux_desktop
