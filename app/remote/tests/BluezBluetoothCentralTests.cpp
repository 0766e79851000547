// The BlueZ backend against python3-dbusmock's BlueZ stand-in on a private bus of the test's own
// (testsupport::PrivateBus, so tests running side by side never share one org.bluez).
#include "app/remote/BluezBluetoothCentral.h"

#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <cstdlib>

#include "app/remote/RecordingBridgeDelegate.h"
#include "app/remote/XiaomiBluetoothBridge.h"
#include "platform/core/MemoryLogger.h"
#include "platform/qt/MainQueueScheduler.h"
#include "platform/testsupport/qt/DBusMockMethod.h"
#include "platform/testsupport/qt/PrivateBus.h"
#include "platform/testsupport/qt/QtTestSupport.h"

namespace farvox::remote {
namespace {

// The interface through which python3-dbusmock lets a test add objects, change properties and read
// back the calls it received.
const QString kMock = QStringLiteral("org.freedesktop.DBus.Mock");
const QString kDevicePath = QStringLiteral("/org/bluez/hci0/dev_AA_BB_CC_DD_EE_01");
const QString kAdapterAddress = QStringLiteral("00:01:02:03:04:05");  // the template's for hci0

QByteArray asBytes(std::initializer_list<int> values) {
    QByteArray out;
    for (int v : values) {
        out.append(static_cast<char>(v));
    }
    return out;
}

// Runs the real bridge and BlueZ backend against a mock bluetoothd in a process of its own. A test
// plays the remote by changing properties on the mock objects and judges the backend by the D-Bus
// calls the mock recorded, the log lines and the events in the delegate. The bridge is built by
// each test through makeBridge, after the objects it should find are in place.
class BluezBackendTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A skip here leaves SetUp at once and the test body does not run, but TearDown still
        // does, with the pointers null.
        if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
            GTEST_SKIP() << "outside the test session (no DBUS_SESSION_BUS_ADDRESS)";
        }
        testsupport::testApplication();
        // Qt can only marshal a custom type it has registered. addObject sends a list of these
        // structures, so both the element and the list are needed.
        qDBusRegisterMetaType<DBusMockMethod>();
        qDBusRegisterMetaType<QList<DBusMockMethod>>();

        ASSERT_TRUE(privateBus_.start()) << privateBus_.error().toStdString();
        address_ = privateBus_.address();
        bus_ = std::make_unique<QDBusConnection>(privateBus_.bus());
        // Comes last because it needs the bus address and connection set above. A fatal failure
        // inside it keeps the test body from running.
        startBluez();
    }

    // Starts the BlueZ stand-in with the adapter hci0 and the remote "MI RC" on it.
    void startBluez() {
        auto environment = QProcessEnvironment::systemEnvironment();
        // With --system the mock joins whatever system bus this variable names. Pointing it at the
        // private bus keeps it away from the machine's own BlueZ.
        environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), address_);
        mock_.setProcessEnvironment(environment);
        mock_.setProgram(QStringLiteral("/usr/bin/python3"));
        mock_.setArguments({QStringLiteral("-m"), QStringLiteral("dbusmock"),
                            QStringLiteral("--template"), QStringLiteral("bluez5"),
                            QStringLiteral("--system")});
        // Python errors from the mock show up in the test's output instead of staying in the pipe.
        mock_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        mock_.start();
        ASSERT_TRUE(mock_.waitForStarted(10000));
        // Polled without running the event loop: the backend under test learns of the service
        // only once the test has set up its objects.
        QElapsedTimer timer;
        timer.start();
        while (!bus_->interface()->isServiceRegistered(QStringLiteral("org.bluez")).value()) {
            ASSERT_LT(timer.elapsed(), 10000) << "the BlueZ stand-in did not come up";
            QThread::msleep(10);
        }

        // The adapter must exist first, since AddDevice places the device below it and refuses an
        // unknown adapter.
        mockCall(QStringLiteral("/"), QStringLiteral("org.bluez.Mock"),
                 QStringLiteral("AddAdapter"),
                 {QStringLiteral("hci0"), QStringLiteral("farvox-test")});
        mockCall(
            QStringLiteral("/"), QStringLiteral("org.bluez.Mock"), QStringLiteral("AddDevice"),
            {QStringLiteral("hci0"), QStringLiteral("AA:BB:CC:DD:EE:01"), QStringLiteral("MI RC")});
    }

    // Takes things down in the reverse order of their making: the bridge holds references to the
    // factory and scheduler, and the factory was given the scheduler and the bus connection. The
    // mock process is stopped only when nothing uses it any more.
    void TearDown() override {
        bridge_.reset();
        factory_.reset();
        scheduler_.reset();
        bus_.reset();
        testsupport::PrivateBus::stop(mock_);
    }

    // Waits for the reply without running an event loop, so signals caused by the call reach the
    // backend only when the test next processes events. Several calls in a row can therefore
    // prepare a complete scene. An error reply fails the test but is still returned, because the
    // fatal gtest checks cannot be used in a function that returns a value.
    QDBusMessage mockCall(const QString& path, const QString& interface, const QString& method,
                          const QVariantList& arguments) {
        auto message =
            QDBusMessage::createMethodCall(QStringLiteral("org.bluez"), path, interface, method);
        message.setArguments(arguments);
        const QDBusMessage reply = bus_->call(message, QDBus::Block, 10000);
        EXPECT_NE(reply.type(), QDBusMessage::ErrorMessage)
            << method.toStdString() << ": " << reply.errorMessage().toStdString();
        return reply;
    }

    void addObject(const QString& path, const QString& interface, const QVariantMap& properties,
                   const QList<DBusMockMethod>& methods) {
        // The methods are wrapped as their registered list type, so even the empty list used for
        // services goes out with the signature AddObject expects.
        mockCall(QStringLiteral("/"), kMock, QStringLiteral("AddObject"),
                 {path, interface, properties, QVariant::fromValue(methods)});
    }

    // The mock stores the new values and also emits PropertiesChanged, the signal by which BlueZ
    // reports power changes, resolved services and incoming notifications.
    void updateProperties(const QString& path, const QString& interface,
                          const QVariantMap& properties) {
        mockCall(path, kMock, QStringLiteral("UpdateProperties"), {interface, properties});
    }

    // The arguments of every call of `method` on the object at `path`, oldest first.
    std::vector<QVariantList> callsOf(const QString& path, const QString& method) {
        const QDBusMessage reply =
            mockCall(path, kMock, QStringLiteral("GetMethodCalls"), {method});
        std::vector<QVariantList> calls;
        if (reply.arguments().isEmpty()) {
            return calls;
        }
        // The reply is an array of structures, each a time stamp and the list of arguments, and is
        // taken apart by hand. The variable must be const: QDBusArgument picks its reading
        // versions of beginStructure and endStructure by constness, and the others are for
        // writing.
        const QDBusArgument argument = reply.arguments().front().value<QDBusArgument>();
        argument.beginArray();
        while (!argument.atEnd()) {
            quint64 time = 0;
            QVariantList arguments;
            argument.beginStructure();
            // The time is read only to get past it, since the fields of a structure come strictly
            // in order.
            argument >> time >> arguments;
            argument.endStructure();
            calls.push_back(arguments);
        }
        argument.endArray();
        return calls;
    }

    // A value nested in another D-Bus container may arrive either as a plain QVariant or still
    // packed in a QDBusArgument, so both forms are accepted. For a packed value toByteArray, or
    // toMap in mapOf, would yield an empty result.
    static QByteArray bytesOf(const QVariant& value) {
        if (value.userType() == qMetaTypeId<QDBusArgument>()) {
            return qdbus_cast<QByteArray>(value.value<QDBusArgument>());
        }
        return value.toByteArray();
    }
    static QVariantMap mapOf(const QVariant& value) {
        if (value.userType() == qMetaTypeId<QDBusArgument>()) {
            return qdbus_cast<QVariantMap>(value.value<QDBusArgument>());
        }
        return value.toMap();
    }

    // Keeps the first argument of WriteValue, the bytes, and leaves out the options map. The list
    // covers all writes since the mock object was created, so the tests compare growing totals: 1,
    // 2, then 3.
    std::vector<QByteArray> writesTo(const QString& path) {
        std::vector<QByteArray> writes;
        for (const auto& call : callsOf(path, QStringLiteral("WriteValue"))) {
            writes.push_back(bytesOf(call.value(0)));
        }
        return writes;
    }

    // The remote's GATT table: the voice service, battery and device information.
    void addGattTable() {
        // Each entry holds a method name, its input and output signatures and the Python code to
        // run. ReadValue returns the stored Value property, which is how the battery level and
        // model name get out. WriteValue has no code: the mock only records the call, so the test
        // itself must send whatever the remote would answer.
        const QList<DBusMockMethod> notifyMethods{
            {QStringLiteral("StartNotify"), QString(), QString(),
             QStringLiteral("self.props['org.bluez.GattCharacteristic1']['Notifying'] = True")},
            {QStringLiteral("StopNotify"), QString(), QString(),
             QStringLiteral("self.props['org.bluez.GattCharacteristic1']['Notifying'] = False")},
            {QStringLiteral("ReadValue"), QStringLiteral("a{sv}"), QStringLiteral("ay"),
             QStringLiteral("ret = self.props['org.bluez.GattCharacteristic1']['Value']")},
            {QStringLiteral("WriteValue"), QStringLiteral("aya{sv}"), QString(), QString()},
        };
        const QString device = kDevicePath;
        // Object paths are wrapped in QDBusObjectPath because D-Bus has a separate type for them;
        // a plain QString would be sent as a string.
        auto service = [&](const QString& name, const char* uuid) {
            addObject(device + u'/' + name, QStringLiteral("org.bluez.GattService1"),
                      {{QStringLiteral("UUID"), QString::fromLatin1(uuid)},
                       {QStringLiteral("Device"), QVariant::fromValue(QDBusObjectPath(device))},
                       {QStringLiteral("Primary"), true}},
                      {});
        };
        // All characteristics get the same four methods; what each one is meant to support is told
        // only by its Flags property.
        auto characteristic = [&](const QString& service, const QString& name, const char* uuid,
                                  QStringList flags, QByteArray value) {
            addObject(device + u'/' + service + u'/' + name,
                      QStringLiteral("org.bluez.GattCharacteristic1"),
                      {{QStringLiteral("UUID"), QString::fromLatin1(uuid)},
                       {QStringLiteral("Service"),
                        QVariant::fromValue(QDBusObjectPath(device + u'/' + service))},
                       {QStringLiteral("Flags"), flags},
                       {QStringLiteral("Notifying"), false},
                       {QStringLiteral("Value"), value}},
                      notifyMethods);
        };
        // The voice service has one characteristic to write to and two that notify. The members
        // tx, audioPath and control below name them in the order char0011, char0013, char0015, so
        // a renamed object must be changed in both places.
        service(QStringLiteral("service0010"), "ab5e0001-5a21-4f05-bc7d-af01f617b664");
        characteristic(QStringLiteral("service0010"), QStringLiteral("char0011"),
                       "ab5e0002-5a21-4f05-bc7d-af01f617b664",
                       {QStringLiteral("write"), QStringLiteral("write-without-response")}, {});
        characteristic(QStringLiteral("service0010"), QStringLiteral("char0013"),
                       "ab5e0003-5a21-4f05-bc7d-af01f617b664", {QStringLiteral("notify")}, {});
        characteristic(QStringLiteral("service0010"), QStringLiteral("char0015"),
                       "ab5e0004-5a21-4f05-bc7d-af01f617b664", {QStringLiteral("notify")}, {});
        // 180f and 2a19 are the standard Bluetooth numbers for the battery service and battery
        // level. The level is a single byte, here 77, which the profile test expects to see in the
        // log.
        service(QStringLiteral("service0020"), "0000180f-0000-1000-8000-00805f9b34fb");
        characteristic(QStringLiteral("service0020"), QStringLiteral("char0021"),
                       "00002a19-0000-1000-8000-00805f9b34fb",
                       {QStringLiteral("read"), QStringLiteral("notify")}, asBytes({77}));
        // 180a and 2a24 are the standard numbers for device information and the model number
        // string. The text RC003 should lead to the identified model rc003.
        service(QStringLiteral("service0030"), "0000180a-0000-1000-8000-00805f9b34fb");
        characteristic(QStringLiteral("service0030"), QStringLiteral("char0031"),
                       "00002a24-0000-1000-8000-00805f9b34fb", {QStringLiteral("read")},
                       QByteArray("RC003"));
    }

    const QString tx = kDevicePath + QStringLiteral("/service0010/char0011");
    const QString audioPath = kDevicePath + QStringLiteral("/service0010/char0013");
    const QString control = kDevicePath + QStringLiteral("/service0010/char0015");
    const QString battery = kDevicePath + QStringLiteral("/service0020/char0021");

    // BlueZ hands a GATT notification to its clients as a change of the Value property, so setting
    // that property plays the part of the remote sending bytes.
    void notify(const QString& path, const QByteArray& value) {
        updateProperties(path, QStringLiteral("org.bluez.GattCharacteristic1"),
                         {{QStringLiteral("Value"), value}});
    }

    // Builds the objects in the order of their references: the factory needs the scheduler, and
    // the bridge needs both. With a target the bridge looks for that one identifier; with none it
    // has to find a remote by scanning. The two number callbacks return constants, so they are the
    // same in every run.
    void makeBridge(std::optional<core::Uuid> target) {
        scheduler_ = std::make_unique<qtplatform::MainQueueScheduler>();
        factory_ = std::make_unique<BluezBluetoothCentralFactory>(*scheduler_, *bus_);
        bridge_ = std::make_unique<XiaomiBluetoothBridge>(
            XiaomiBluetoothBridge::Dependencies{*scheduler_, *factory_, logger_, [] { return 0.0; },
                                                [] { return 0.5; }},
            delegate_, target, [] { return std::set<core::Uuid>{}; });
    }

    // Compares whole lines, so a changed word or number in a log message breaks the tests that
    // wait for it.
    bool logged(const std::string& line) const {
        // Copied once, so that begin and end below belong to the same container.
        const auto lines = logger_.messages();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    // Streamed into the assertions as their failure message; gtest evaluates it only when a check
    // fails.
    std::string logText() const {
        std::string text;
        for (const auto& line : logger_.messages()) {
            text += line + "\n";
        }
        return text;
    }

    // Declared first and so destroyed last, after the mock process and the connection that use
    // this bus.
    testsupport::PrivateBus privateBus_;
    QProcess mock_;
    QString address_;
    std::unique_ptr<QDBusConnection> bus_;
    core::MemoryLogger logger_;
    // The fixture owns the recorder. BridgeDelegateHandle keeps only a weak pointer, and events
    // for a delegate that is gone are silently dropped.
    std::shared_ptr<RecordingBridgeDelegate> delegate_ =
        std::make_shared<RecordingBridgeDelegate>();
    std::unique_ptr<qtplatform::MainQueueScheduler> scheduler_;
    std::unique_ptr<BluezBluetoothCentralFactory> factory_;
    std::unique_ptr<XiaomiBluetoothBridge> bridge_;
};

TEST(BluezIdentifierTest, IsStableAndNameBasedOnBothAddresses) {
    const auto a =
        BluezBluetoothCentralFactory::deviceIdentifier("00:01:02:03:04:05", "aa:bb:cc:dd:ee:01");
    // The case of an address must not matter, as lower and upper case name the same device.
    EXPECT_EQ(a, BluezBluetoothCentralFactory::deviceIdentifier("00:01:02:03:04:05",
                                                                "AA:BB:CC:DD:EE:01"));
    EXPECT_EQ(a.version(), 5);
    // The adapter's address is part of the name, so the same remote seen through another adapter
    // has a different identifier.
    EXPECT_NE(a, BluezBluetoothCentralFactory::deviceIdentifier("00:01:02:03:04:06",
                                                                "AA:BB:CC:DD:EE:01"));
    // Pins the recipe itself: a fixed namespace and the upper-case addresses joined by a slash,
    // adapter first. Changing either would give every remote a new identifier.
    EXPECT_EQ(a.toString(),
              core::Uuid::nameBased(*core::Uuid::parse("5B0E8D5C-2F7A-4E3B-9A61-0C7D4F1E2A90"),
                                    "00:01:02:03:04:05/AA:BB:CC:DD:EE:01")
                  .toString());
}

TEST_F(BluezBackendTest, ProfileLinkNegotiatesStreamsAndSurvivesBluetoothOff) {
    addGattTable();
    // Set before the bridge starts, so nothing holds the link back between connecting and using
    // the GATT table.
    updateProperties(kDevicePath, QStringLiteral("org.bluez.Device1"),
                     {{QStringLiteral("ServicesResolved"), true}});
    // The target is computed just as the factory names its devices, which lets the bridge connect
    // directly, without a scan.
    makeBridge(BluezBluetoothCentralFactory::deviceIdentifier(kAdapterAddress.toStdString(),
                                                              "AA:BB:CC:DD:EE:01"));
    bridge_->start();

    // The first write is the bridge's opening request, and it comes after the steps checked next:
    // one Connect and one StartNotify on each notifying voice characteristic. With both
    // subscriptions in place the remote's answer cannot be missed.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !writesTo(tx).empty(); })) << logText();
    EXPECT_EQ(callsOf(kDevicePath, QStringLiteral("Connect")).size(), 1u);
    EXPECT_EQ(callsOf(audioPath, QStringLiteral("StartNotify")).size(), 1u);
    EXPECT_EQ(callsOf(control, QStringLiteral("StartNotify")).size(), 1u);
    const auto getCaps = callsOf(tx, QStringLiteral("WriteValue")).front();
    EXPECT_EQ(bytesOf(getCaps.value(0)), asBytes({0x0A, 0x01, 0x00, 0x00, 0x03, 0x03}));
    // In BlueZ's WriteValue options, "command" asks for a write without response.
    EXPECT_EQ(mapOf(getCaps.value(1)).value(QStringLiteral("type")).toString(),
              QStringLiteral("command"));

    // The remote's answer, which makes the link ready. Its version bytes 01 00 are read high byte
    // first as 0x0100 = 256, the number in the CAPS line expected below.
    notify(control, asBytes({0x0B, 0x01, 0x00, 0x02, 0x03, 0x00, 0x00}));
    ASSERT_TRUE(testsupport::waitUntil([&] {
        return bridge_->state() == BluetoothBridgeState::ready("MI RC");
    })) << logText();
    ASSERT_TRUE(testsupport::waitUntil([&] { return logged("BLE MODEL identified=rc003"); }))
        << logText();
    EXPECT_TRUE(logged("BLE CONNECTING source=target_identifier name=MI RC"));
    EXPECT_TRUE(logged("BLE BATTERY level=77"));
    EXPECT_TRUE(logged("ATVV CAPS version=256 codec=2 frame=120"));

    notify(control, asBytes({0x08}));  // the user pressed the voice key
    ASSERT_TRUE(testsupport::waitUntil([&] { return writesTo(tx).size() == 2; }));
    // The bridge answers the key press with a write of its own; audio starts only after the
    // remote's next message.
    EXPECT_EQ(writesTo(tx)[1], asBytes({0x0C, 0x00}));
    // Starts the stream. The last byte, 07, is the session number that sessionID returns below.
    notify(control, asBytes({0x04, 0x00, 0x02, 0x07}));
    // The notifications do not match the 120-byte frames: 100 + 140 = 240 bytes make two frames,
    // the first from 100 bytes of one and 20 of the other. Each byte holds two samples, so a block
    // has 240.
    notify(audioPath, QByteArray(100, '\x17'));
    notify(audioPath, QByteArray(140, '\x71'));
    ASSERT_TRUE(testsupport::waitUntil([&] { return delegate_->blocks.size() == 2; })) << logText();
    EXPECT_EQ(delegate_->blocks[0].size(), 240u);
    EXPECT_EQ(bridge_->sessionID(), 7);

    // A battery notification while streaming.
    notify(battery, asBytes({55}));
    ASSERT_TRUE(testsupport::waitUntil([&] { return logged("BLE BATTERY level=55"); }));

    updateProperties(QStringLiteral("/org/bluez/hci0"), QStringLiteral("org.bluez.Adapter1"),
                     {{QStringLiteral("Powered"), false}});
    ASSERT_TRUE(testsupport::waitUntil([&] {
        return bridge_->state() ==
               BluetoothBridgeState::bluetoothUnavailable({"bluetooth.status.off", {}});
    })) << logText();
    EXPECT_FALSE(bridge_->isStreaming());
    // The open stream must be ended exactly once, although the loss of power touches both the
    // stream and the connection.
    EXPECT_EQ(std::count(delegate_->events.begin(), delegate_->events.end(), "end"), 1);
    EXPECT_EQ(bridge_->lifecycle().kind, BluetoothLifecyclePhase::Kind::waitingBluetoothPower);

    updateProperties(QStringLiteral("/org/bluez/hci0"), QStringLiteral("org.bluez.Adapter1"),
                     {{QStringLiteral("Powered"), true}});
    // When power returns, the bridge connects again unasked. The third write is the opening
    // request once more, since nothing agreed on the old connection is carried over, and the
    // generation counter rises to 2.
    ASSERT_TRUE(testsupport::waitUntil([&] { return writesTo(tx).size() == 3; })) << logText();
    EXPECT_EQ(writesTo(tx)[2], asBytes({0x0A, 0x01, 0x00, 0x00, 0x03, 0x03}));
    EXPECT_EQ(bridge_->generationCounter(), 2u);

    // Stopping releases our use of the remote without disconnecting it from the system.
    bridge_->stop();
    // Letting go takes some turns of the event loop, so the test waits until the bridge has
    // dropped its central before it looks at the calls.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !bridge_->hasCentral(); }));
    EXPECT_TRUE(callsOf(kDevicePath, QStringLiteral("Disconnect")).empty());
    EXPECT_FALSE(callsOf(control, QStringLiteral("StopNotify")).empty());
}

TEST_F(BluezBackendTest, DiscoveryLinkScansConnectsAndSeesTheRemoteVanish) {
    addGattTable();
    // A second device on the same adapter, which the scan must pass over: the log line below has
    // to name MI RC.
    mockCall(
        QStringLiteral("/"), QStringLiteral("org.bluez.Mock"), QStringLiteral("AddDevice"),
        {QStringLiteral("hci0"), QStringLiteral("AA:BB:CC:DD:EE:02"), QStringLiteral("Keyboard")});
    makeBridge(std::nullopt);
    bridge_->start();
    ASSERT_TRUE(testsupport::waitUntil([&] {
        return logged("BLE CONNECTING source=scan name=MI RC");
    })) << logText();
    // Discovery is limited to the low-energy transport, and the filter is set once.
    const auto filter =
        callsOf(QStringLiteral("/org/bluez/hci0"), QStringLiteral("SetDiscoveryFilter"));
    ASSERT_EQ(filter.size(), 1u);
    EXPECT_EQ(mapOf(filter[0].value(0)).value(QStringLiteral("Transport")).toString(),
              QStringLiteral("le"));
    EXPECT_EQ(callsOf(QStringLiteral("/org/bluez/hci0"), QStringLiteral("StartDiscovery")).size(),
              1u);
    ASSERT_TRUE(testsupport::waitUntil([&] { return logged("BLE CONNECTED name=MI RC"); }))
        << logText();
    // Discovery has been stopped by the time the link is connected, and only once.
    EXPECT_EQ(callsOf(QStringLiteral("/org/bluez/hci0"), QStringLiteral("StopDiscovery")).size(),
              1u);
    // The services were left unresolved until now, so the link got as far as connected and sent
    // nothing. This change lets it go on to the first write.
    updateProperties(kDevicePath, QStringLiteral("org.bluez.Device1"),
                     {{QStringLiteral("ServicesResolved"), true}});
    ASSERT_TRUE(testsupport::waitUntil([&] { return writesTo(tx).size() == 1; })) << logText();
    notify(control, asBytes({0x0B, 0x01, 0x00, 0x02, 0x03, 0x00, 0x00}));
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return bridge_->state() == BluetoothBridgeState::ready("MI RC"); }));
    // Here the remote starts the stream without sending the key message 08 first, and the bridge
    // must accept that too.
    notify(control, asBytes({0x04, 0x00, 0x02, 0x03}));
    ASSERT_TRUE(testsupport::waitUntil([&] { return bridge_->isStreaming(); }));

    // Removes the device object while audio is streaming. The backend has to treat the vanished
    // object as a disconnect: the stream ends, the state becomes reconnecting and the first retry
    // is set for 3000 ms later.
    mockCall(QStringLiteral("/org/bluez/hci0"), QStringLiteral("org.bluez.Adapter1"),
             QStringLiteral("RemoveDevice"), {QVariant::fromValue(QDBusObjectPath(kDevicePath))});
    ASSERT_TRUE(testsupport::waitUntil([&] {
        return logged("BLE DISCONNECTED phase=ready(1) error_domain=org.bluez.Error error_code=0");
    })) << logText();
    EXPECT_FALSE(bridge_->isStreaming());
    EXPECT_EQ(bridge_->state(), BluetoothBridgeState::reconnecting());
    EXPECT_TRUE(logged(
        "BLE RECONNECT scheduled failure_count=1 delay_ms=3000 cached_identifier_bypassed=false"));
}

// bluetoothd going away takes the connection with it: the link waits as for a resetting adapter
// and comes back once the service is there again.
TEST_F(BluezBackendTest, LinkWaitsWhileBluetoothServiceRestarts) {
    addGattTable();
    updateProperties(kDevicePath, QStringLiteral("org.bluez.Device1"),
                     {{QStringLiteral("ServicesResolved"), true}});
    makeBridge(BluezBluetoothCentralFactory::deviceIdentifier(kAdapterAddress.toStdString(),
                                                              "AA:BB:CC:DD:EE:01"));
    bridge_->start();
    ASSERT_TRUE(testsupport::waitUntil([&] { return writesTo(tx).size() == 1; })) << logText();
    // Two messages in a row with no wait between them. D-Bus keeps the order of signals from one
    // sender, so the answer is handled before the stream start that depends on it.
    notify(control, asBytes({0x0B, 0x01, 0x00, 0x02, 0x03, 0x00, 0x00}));
    notify(control, asBytes({0x04, 0x00, 0x02, 0x07}));
    ASSERT_TRUE(testsupport::waitUntil([&] { return bridge_->isStreaming(); })) << logText();

    // Ending the process takes the name org.bluez off the bus, which is all the backend sees of a
    // stopping bluetoothd.
    mock_.terminate();
    ASSERT_TRUE(mock_.waitForFinished(10000));
    ASSERT_TRUE(testsupport::waitUntil([&] {
        return bridge_->state() ==
               BluetoothBridgeState::bluetoothUnavailable({"bluetooth.status.resetting", {}});
    })) << logText();
    EXPECT_FALSE(bridge_->isStreaming());
    EXPECT_EQ(bridge_->lifecycle().kind, BluetoothLifecyclePhase::Kind::waitingBluetoothPower);
    // The line carries the phase and generation from before the loss, ready(1), and so shows that
    // the link was fully up when the service went away.
    EXPECT_TRUE(logged("BLE CENTRAL state=1 lifecycle=ready(1) generation=1"));

    // The new process knows nothing of the old one, so adapter, device and GATT table are built
    // again. No events are processed meanwhile, so the backend first hears of the service when its
    // objects are complete.
    startBluez();
    addGattTable();
    updateProperties(kDevicePath, QStringLiteral("org.bluez.Device1"),
                     {{QStringLiteral("ServicesResolved"), true}});
    // The count is 1 again, not 2, because the record of calls began anew with the new process.
    ASSERT_TRUE(testsupport::waitUntil([&] { return writesTo(tx).size() == 1; })) << logText();
    notify(control, asBytes({0x0B, 0x01, 0x00, 0x02, 0x03, 0x00, 0x00}));
    ASSERT_TRUE(testsupport::waitUntil([&] {
        return bridge_->state() == BluetoothBridgeState::ready("MI RC");
    })) << logText();
    EXPECT_EQ(bridge_->generationCounter(), 2u);
}

// Switching Bluetooth off ends BlueZ's discovery; the scan after power returns starts it again.
TEST_F(BluezBackendTest, ScanningResumesDiscoveryAfterBluetoothComesBack) {
    const QString adapter = QStringLiteral("/org/bluez/hci0");
    // MI RC is on the adapter but has a different identifier, so the bridge must not settle for it
    // and keeps scanning.
    makeBridge(*core::Uuid::parse("0F0F0F0F-2222-4333-8444-555555555555"));  // never in range
    bridge_->start();
    ASSERT_TRUE(testsupport::waitUntil([&] {
        return callsOf(adapter, QStringLiteral("StartDiscovery")).size() == 1;
    })) << logText();
    EXPECT_TRUE(logged("BLE SCANNING"));

    updateProperties(adapter, QStringLiteral("org.bluez.Adapter1"),
                     {{QStringLiteral("Powered"), false}});
    ASSERT_TRUE(testsupport::waitUntil([&] {
        return bridge_->state() ==
               BluetoothBridgeState::bluetoothUnavailable({"bluetooth.status.off", {}});
    })) << logText();
    updateProperties(adapter, QStringLiteral("org.bluez.Adapter1"),
                     {{QStringLiteral("Powered"), true}});
    ASSERT_TRUE(testsupport::waitUntil([&] {
        // The count includes the call made before the power loss, so 2 means that discovery was
        // started exactly once more.
        return callsOf(adapter, QStringLiteral("StartDiscovery")).size() == 2;
    })) << logText();
    EXPECT_EQ(bridge_->state(), BluetoothBridgeState::scanning());
    // The return of power opens a new generation even when no remote was ever connected.
    EXPECT_EQ(bridge_->generationCounter(), 2u);
}

}  // namespace
}  // namespace farvox::remote
