// The BlueZ peripheral against python3-dbusmock's BlueZ stand-in (with the adapter's GATT and
// advertising managers added) on a private bus; the test plays bluetoothd's part towards the
// exported objects on a second connection.
#include "remote-transports/BluezBluetoothPeripheral.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QProcess>

#include "platform/core/MemoryLogger.h"
#include "platform/qt/DBusVariants.h"
#include "platform/qt/MainQueueScheduler.h"
#include "platform/testsupport/qt/DBusMockMethod.h"
#include "platform/testsupport/qt/PrivateBus.h"
#include "platform/testsupport/qt/QtTestSupport.h"
#include "remote-transports/WatchBluetoothProtocol.h"
#include "remote-transports/WatchBluetoothRemoteServer.h"
#include "remote-transports/tests/FakeRemoteOwner.h"

namespace farvox::transports {
namespace {

using testsupport::waitUntil;
using ManagedObjects = QMap<QDBusObjectPath, qtplatform::DBusInterfaceMap>;

// Drives the peripheral from both of its ends: the tests call its interface directly and, over a
// second bus connection, the objects it exports. The handlers turn each callback into a line of
// text in events_, and seen() waits for such a line. What the peripheral asked of the adapter is
// read back from the mock's own call log through pathsCalled(). The usual order is startBluez(),
// makePeripheral(), a wait for state 5, then addService(), because a service added before that
// state is refused. The last test puts the watch server in the place of the recording handlers.
const QString kAdapter = QStringLiteral("/org/bluez/hci0");
const QString kRoot = QStringLiteral("/com/quobel/Farvox/watch");
const QString kDevice = QStringLiteral("/org/bluez/hci0/dev_11_22_33_44_55_66");
const QString kWriteCharacteristic = kRoot + QStringLiteral("/service0/char0");
const QString kNotifyCharacteristic = kRoot + QStringLiteral("/service0/char1");

// The order matters: the write characteristic comes first and is exported as char0, the notify
// characteristic as char1, which is what the path constants above expect.
BluetoothServiceDescription watchService() {
    return {.uuid = std::string(WatchBluetoothProtocol::serviceUUID),
            .characteristics = {
                {.uuid = std::string(WatchBluetoothProtocol::writeCharacteristicUUID),
                 .properties = gatt_property::write | gatt_property::writeWithoutResponse,
                 .writeable = true},
                {.uuid = std::string(WatchBluetoothProtocol::notifyCharacteristicUUID),
                 .properties = gatt_property::notify,
                 .readable = true},
            }};
}

// BlueZ is not started in SetUp, so a test can begin without it or with only part of it.
class BluezPeripheralTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!testsupport::PrivateBus::dbusmockAvailable() ||
            std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
            GTEST_SKIP() << "no python3-dbusmock or outside the test session";
        }
        // Qt can marshal a custom type inside a QVariant only after it is registered, and a list
        // needs its own registration besides that of its element. Registering again for the next
        // test does no harm.
        qDBusRegisterMetaType<DBusMockMethod>();
        qDBusRegisterMetaType<QList<DBusMockMethod>>();
        qDBusRegisterMetaType<qtplatform::DBusInterfaceMap>();
        qDBusRegisterMetaType<ManagedObjects>();
        ASSERT_TRUE(system_.start()) << system_.error().toStdString();
        scheduler_ = std::make_unique<qtplatform::MainQueueScheduler>();
        // A separate connection, so calls to the exported objects really cross the bus and come
        // from another sender than the peripheral's own connection.
        bluetoothd_ = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(system_.address(), "farvox-bluetoothd-standin"));
        ASSERT_TRUE(bluetoothd_->isConnected());
    }

    // Goes from user to used: the server and the peripheral were made with the factory, and all of
    // them talk to the mock, which is therefore stopped after them. After a skipped SetUp the
    // pointers are null and the resets do nothing.
    void TearDown() override {
        server_.reset();
        peripheral_.reset();
        factory_.reset();
        testsupport::PrivateBus::stop(mock_);
        if (bluetoothd_) {
            // Qt closes a named connection only when no QDBusConnection object refers to it any
            // more, so the object goes first.
            bluetoothd_.reset();
            QDBusConnection::disconnectFromBus("farvox-bluetoothd-standin");
        }
    }

    // The stand-in with hci0 (powered) and its GATT and advertising managers.
    void startBluez(bool withAdapter = true) {
        ASSERT_TRUE(system_.startMock(mock_, {"--system", "--template", "bluez5"}, "org.bluez"));
        if (withAdapter) {
            addAdapter();
        }
    }
    void addAdapter() {
        mockCall("/", "org.bluez.Mock", "AddAdapter", {"hci0", "farvox-test"});
        // Each entry holds a name, the input signature, the output signature and the code to run.
        // With the last two empty the mock accepts the call, returns nothing and keeps it in the
        // log that pathsCalled() reads.
        addMethods("org.bluez.GattManager1", {{"RegisterApplication", "oa{sv}", "", ""},
                                              {"UnregisterApplication", "o", "", ""}});
        addMethods("org.bluez.LEAdvertisingManager1", {{"RegisterAdvertisement", "oa{sv}", "", ""},
                                                       {"UnregisterAdvertisement", "o", "", ""}});
    }
    void addMethods(const QString& interface, const QList<DBusMockMethod>& methods) {
        mockCall(kAdapter, "org.freedesktop.DBus.Mock", "AddMethods",
                 {interface, QVariant::fromValue(methods)});
    }
    // UpdateProperties also emits PropertiesChanged, which is how the peripheral can learn of the
    // switch without asking.
    void setPowered(bool on) {
        mockCall(kAdapter, "org.freedesktop.DBus.Mock", "UpdateProperties",
                 {"org.bluez.Adapter1", QVariantMap{{"Powered", on}}});
    }

    // Blocking is fine here because the mock is another process. A failed call is recorded as a
    // test failure but its error reply is still returned, so the caller carries on with it.
    QDBusMessage mockCall(const QString& path, const QString& interface, const QString& method,
                          const QVariantList& arguments) {
        auto message = QDBusMessage::createMethodCall("org.bluez", path, interface, method);
        message.setArguments(arguments);
        const QDBusMessage reply = bluetoothd_->call(message, QDBus::Block, 10000);
        EXPECT_NE(reply.type(), QDBusMessage::ErrorMessage)
            << method.toStdString() << ": " << reply.errorMessage().toStdString();
        return reply;
    }

    // The first argument of every call of `method` on the adapter, oldest first.
    std::vector<QString> pathsCalled(const QString& method) {
        const QDBusMessage reply =
            mockCall(kAdapter, "org.freedesktop.DBus.Mock", "GetMethodCalls", {method});
        std::vector<QString> paths;
        if (reply.arguments().isEmpty()) {
            return paths;
        }
        // The reply is an array of (time, arguments) structures, read through a cursor: every
        // begin needs its matching end, and the time has to be read to get to the arguments behind
        // it. One registration of the application gives a list holding just kRoot.
        const auto argument = reply.arguments().front().value<QDBusArgument>();
        argument.beginArray();
        while (!argument.atEnd()) {
            quint64 time = 0;
            QVariantList arguments;
            argument.beginStructure();
            argument >> time >> arguments;
            argument.endStructure();
            // value(0) yields an invalid variant for a call without arguments, so such a call
            // gives an empty path and is still counted.
            paths.push_back(
                qtplatform::unwrapDBusVariant(arguments.value(0)).value<QDBusObjectPath>().path());
        }
        argument.endArray();
        return paths;
    }

    // A call to the application's objects, as bluetoothd makes it.
    QDBusMessage callApp(const QString& path, const QString& interface, const QString& method,
                         const QVariantList& arguments) {
        // The objects have no well-known name here, so the call goes to the unique name of the
        // connection that the factory was given.
        auto message =
            QDBusMessage::createMethodCall(system_.bus().baseService(), path, interface, method);
        message.setArguments(arguments);
        // The called objects live in this same process. A blocking call would hold up the event
        // loop that has to answer it, so the call is sent asynchronously and waitUntil keeps
        // things running until the reply is in.
        auto pending = bluetoothd_->asyncCall(message, 10000);
        EXPECT_TRUE(waitUntil([&] { return pending.isFinished(); }));
        return pending.reply();
    }
    QDBusMessage write(const QByteArray& value, const QString& device = kDevice) {
        // The device option is what names the writer in the resulting event, and the type
        // "command" stands for a write without response.
        return callApp(kWriteCharacteristic, "org.bluez.GattCharacteristic1", "WriteValue",
                       {value, QVariantMap{{"device", QVariant::fromValue(QDBusObjectPath(device))},
                                           {"type", QStringLiteral("command")}}});
    }
    // AcquireNotify's socket, or -1.
    int acquireNotify() {
        const auto reply =
            callApp(kNotifyCharacteristic, "org.bluez.GattCharacteristic1", "AcquireNotify",
                    {QVariantMap{{"device", QVariant::fromValue(QDBusObjectPath(kDevice))},
                                 {"mtu", QVariant::fromValue(quint16(185))}}});
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        // A successful reply carries the descriptor and the MTU. Anything else ends here, before
        // the two arguments are read.
        if (reply.arguments().size() != 2) {
            return -1;
        }
        EXPECT_EQ(reply.arguments()[1].toUInt(), 185u);
        // The descriptor in the reply is closed together with its Qt wrapper, so the caller gets a
        // duplicate, which it owns and has to close.
        return ::dup(reply.arguments()[0].value<QDBusUnixFileDescriptor>().fileDescriptor());
    }
    // Takes whatever is there without waiting and stops at an empty socket, a closed one or an
    // error alike. Each recv is taken as one packet, which needs a socket that keeps message
    // boundaries; a packet above 1024 bytes would be cut.
    static std::vector<std::string> readAll(int socket) {
        std::vector<std::string> packets;
        char buffer[1024];
        for (;;) {
            const auto got = ::recv(socket, buffer, sizeof buffer, MSG_DONTWAIT);
            if (got <= 0) {
                return packets;
            }
            packets.emplace_back(buffer, static_cast<std::size_t>(got));
        }
    }

    // Events read like "state 5" or "serviceAdded <uuid> ok", with the error text in place of "ok"
    // on failure. No lock guards events_, so the handlers have to run on the test's thread.
    void makePeripheral() {
        BluetoothPeripheral::Handlers handlers{
            .onStateUpdate =
                [this](BluetoothPeripheralState state) {
                    events_.push_back("state " + std::to_string(static_cast<int>(state)));
                },
            .onServiceAdded =
                [this](const std::string& uuid, std::optional<std::string> error) {
                    events_.push_back("serviceAdded " + uuid + " " + error.value_or("ok"));
                },
            .onAdvertisingStarted =
                [this](std::optional<std::string> error) {
                    events_.push_back("advertising " + error.value_or("ok"));
                },
            .onWrites =
                [this](std::vector<BluetoothWriteRequest> requests) {
                    for (const auto& request : requests) {
                        events_.push_back("write " + request.central + " " +
                                          request.value.value_or("-"));
                    }
                },
            .onSubscribe = [this](
                               const BluetoothCentralId& central,
                               const std::string&) { events_.push_back("subscribe " + central); },
            .onUnsubscribe =
                [this](const BluetoothCentralId& central, const std::string&) {
                    events_.push_back("unsubscribe " + central);
                },
            .onReadyToUpdateSubscribers = [this] { events_.push_back("ready"); },
        };
        factory_ = std::make_unique<BluezBluetoothPeripheralFactory>(*scheduler_, system_.bus());
        peripheral_ = factory_->makePeripheral(std::move(handlers));
    }
    // Looks through all events since the last clear, so an event that already happened matches at
    // once. A test that expects the same line again has to clear events_ first.
    bool seen(const std::string& event) {
        return waitUntil(
            [&] { return std::find(events_.begin(), events_.end(), event) != events_.end(); });
    }
    std::string eventText() const {
        std::string text;
        for (const auto& e : events_) {
            text += e + "\n";
        }
        return text;
    }

    testsupport::PrivateBus system_;
    QProcess mock_;
    std::unique_ptr<QDBusConnection> bluetoothd_;
    std::unique_ptr<qtplatform::MainQueueScheduler> scheduler_;
    std::unique_ptr<BluezBluetoothPeripheralFactory> factory_;
    std::unique_ptr<BluetoothPeripheral> peripheral_;
    std::vector<std::string> events_;
    // Declared before server_, which is handed a reference to it, so it is destroyed later.
    core::MemoryLogger logger_;
    std::unique_ptr<WatchBluetoothRemoteServer> server_;
};

TEST_F(BluezPeripheralTest, RegistersServesAndUnregistersTheApplication) {
    startBluez();
    makePeripheral();
    ASSERT_TRUE(seen("state 5")) << eventText();
    peripheral_->addService(watchService());
    const std::string uuid(WatchBluetoothProtocol::serviceUUID);
    ASSERT_TRUE(seen("serviceAdded " + uuid + " ok")) << eventText();
    // Compares the whole list, so a second registration would fail as well as a missing one.
    EXPECT_EQ(pathsCalled("RegisterApplication"), std::vector<QString>{kRoot});
    peripheral_->startAdvertising("Oruna", {uuid});
    ASSERT_TRUE(seen("advertising ok")) << eventText();
    EXPECT_EQ(pathsCalled("RegisterAdvertisement"),
              std::vector<QString>{kRoot + "/advertisement0"});

    // What bluetoothd reads of the application.
    const auto reply =
        callApp(kRoot, "org.freedesktop.DBus.ObjectManager", "GetManagedObjects", {});
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    const auto objects = qdbus_cast<ManagedObjects>(reply.arguments().value(0));
    // The service, its two characteristics and the advertisement; the root object does not list
    // itself.
    ASSERT_EQ(objects.size(), 4);
    const auto service =
        objects.value(QDBusObjectPath(kRoot + "/service0")).value("org.bluez.GattService1");
    // The UUIDs are spelled out here instead of taken from the protocol's constants, so a changed
    // constant fails the test.
    EXPECT_EQ(service.value("UUID").toString(), "7a3c2e52-61b8-4f0d-9c27-3b85e4d1a6f0");
    EXPECT_TRUE(service.value("Primary").toBool());
    const auto writer =
        objects.value(QDBusObjectPath(kWriteCharacteristic)).value("org.bluez.GattCharacteristic1");
    EXPECT_EQ(writer.value("UUID").toString(), "7a3c2e53-61b8-4f0d-9c27-3b85e4d1a6f0");
    EXPECT_EQ(qtplatform::dbusStringList(writer.value("Flags")),
              (QStringList{"write-without-response", "write"}));
    EXPECT_EQ(
        qtplatform::unwrapDBusVariant(writer.value("Service")).value<QDBusObjectPath>().path(),
        kRoot + "/service0");
    const auto notifier = objects.value(QDBusObjectPath(kNotifyCharacteristic))
                              .value("org.bluez.GattCharacteristic1");
    EXPECT_EQ(notifier.value("UUID").toString(), "7a3c2e54-61b8-4f0d-9c27-3b85e4d1a6f0");
    EXPECT_EQ(qtplatform::dbusStringList(notifier.value("Flags")), QStringList{"notify"});
    // The presence of this property tells BlueZ that it may call AcquireNotify, which the
    // notification tests rely on.
    EXPECT_TRUE(notifier.contains("NotifyAcquired"));
    const auto advertisement = objects.value(QDBusObjectPath(kRoot + "/advertisement0"))
                                   .value("org.bluez.LEAdvertisement1");
    EXPECT_EQ(advertisement.value("Type").toString(), "peripheral");
    EXPECT_EQ(advertisement.value("LocalName").toString(), "Oruna");
    EXPECT_EQ(qtplatform::dbusStringList(advertisement.value("ServiceUUIDs")),
              QStringList{"7a3c2e52-61b8-4f0d-9c27-3b85e4d1a6f0"});

    // A write arrives as its device's.
    EXPECT_EQ(write("hi").type(), QDBusMessage::ReplyMessage);
    ASSERT_TRUE(seen("write " + kDevice.toStdString() + " hi")) << eventText();

    peripheral_->stopAdvertising();
    peripheral_->removeAllServices();
    // Only the application's call is waited for. stopAdvertising() ran first, so the
    // advertisement's call is expected in the log by then.
    ASSERT_TRUE(waitUntil([&] { return pathsCalled("UnregisterApplication").size() == 1; }));
    EXPECT_EQ(pathsCalled("UnregisterApplication"), std::vector<QString>{kRoot});
    EXPECT_EQ(pathsCalled("UnregisterAdvertisement"),
              std::vector<QString>{kRoot + "/advertisement0"});
}

TEST_F(BluezPeripheralTest, NotifiesInOrderThroughTheAcquiredSocketWithBackPressure) {
    startBluez();
    makePeripheral();
    ASSERT_TRUE(seen("state 5"));
    peripheral_->addService(watchService());
    ASSERT_TRUE(seen("serviceAdded " + std::string(WatchBluetoothProtocol::serviceUUID) + " ok"));
    const int socket = acquireNotify();
    ASSERT_GE(socket, 0);
    // Acquiring the socket counts as subscribing; no StartNotify call is made.
    ASSERT_TRUE(seen("subscribe " + kDevice.toStdString())) << eventText();
    const std::string characteristic(WatchBluetoothProtocol::notifyCharacteristicUUID);

    // Unread, the socket fills up and refuses; read, it takes the rest in order.
    int taken = 0;
    // The value that is refused is not counted and must not turn up later: if the third call
    // returned false, taken would be 2 and the packets "0" and "1". The upper bound ends the loop
    // if the socket never refuses.
    while (taken < 100000 && peripheral_->updateValue(std::to_string(taken), characteristic)) {
        ++taken;
    }
    ASSERT_LT(taken, 100000);
    EXPECT_FALSE(std::count(events_.begin(), events_.end(), "ready"));
    // Nothing else runs between the refusal and this read, so finding all the values shows that
    // each accepted one was already in the socket and not still held back in the process.
    const auto first = readAll(socket);
    ASSERT_EQ(first.size(), static_cast<std::size_t>(taken));
    for (int i = 0; i < taken; ++i) {
        ASSERT_EQ(first[static_cast<std::size_t>(i)], std::to_string(i));
    }
    // The signal to go on comes only after the reader has made room; the check above made sure it
    // had not come early.
    ASSERT_TRUE(seen("ready")) << eventText();
    EXPECT_TRUE(peripheral_->updateValue("again", characteristic));
    EXPECT_EQ(readAll(socket), std::vector<std::string>{"again"});

    // bluetoothd closing the socket is the subscriber leaving.
    ::close(socket);
    ASSERT_TRUE(seen("unsubscribe " + kDevice.toStdString())) << eventText();
}

// Walks one peripheral object through every change: no BlueZ, adapter added, power off and on,
// BlueZ restarted. After each return to state 5 the service is added anew by the test.
TEST_F(BluezPeripheralTest, WaitsForBluezAndAnAdapterAndFollowsPowerAndRestarts) {
    makePeripheral();
    ASSERT_TRUE(seen("state 4")) << eventText();
    peripheral_->addService(watchService());
    const std::string uuid(WatchBluetoothProtocol::serviceUUID);
    ASSERT_TRUE(seen("serviceAdded " + uuid + " Bluetooth is not powered on")) << eventText();

    // BlueZ comes up without an adapter first, so the peripheral also has to notice an adapter
    // that is added later.
    startBluez(false);
    addAdapter();
    ASSERT_TRUE(seen("state 5")) << eventText();
    // Drops the earlier lines, so the waits below can only be met by new events.
    events_.clear();
    peripheral_->addService(watchService());
    ASSERT_TRUE(seen("serviceAdded " + uuid + " ok")) << eventText();

    setPowered(false);
    ASSERT_TRUE(seen("state 4")) << eventText();
    ASSERT_TRUE(waitUntil([&] { return pathsCalled("UnregisterApplication").size() == 1; }));
    setPowered(true);
    ASSERT_TRUE(seen("state 5")) << eventText();
    events_.clear();
    peripheral_->addService(watchService());
    ASSERT_TRUE(seen("serviceAdded " + uuid + " ok")) << eventText();
    // One registration from before the power was switched off and one from after it.
    EXPECT_EQ(pathsCalled("RegisterApplication").size(), 2u);

    // bluetoothd going away and coming back.
    events_.clear();
    testsupport::PrivateBus::stop(mock_);
    // Losing BlueZ after it was there gives state 1, whereas its absence at the start gave state
    // 4.
    ASSERT_TRUE(seen("state 1")) << eventText();
    startBluez();
    ASSERT_TRUE(seen("state 5")) << eventText();
    peripheral_->addService(watchService());
    ASSERT_TRUE(seen("serviceAdded " + uuid + " ok")) << eventText();
    // The restarted mock is a new process with an empty log, so the two earlier registrations are
    // gone and only the new one is listed.
    EXPECT_EQ(pathsCalled("RegisterApplication"), std::vector<QString>{kRoot});
}

TEST_F(BluezPeripheralTest, WithoutTheManagersTheFailureIsReported) {
    startBluez(false);
    // Calls the mock directly because addAdapter() would add the managers as well.
    mockCall("/", "org.bluez.Mock", "AddAdapter", {"hci0", "farvox-test"});
    makePeripheral();
    ASSERT_TRUE(seen("state 5"));
    peripheral_->addService(watchService());
    // Accepts any error text, since only the fact that the failure is reported matters here.
    ASSERT_TRUE(waitUntil([&] {
        return std::any_of(events_.begin(), events_.end(), [](const std::string& e) {
            return e.starts_with("serviceAdded ") && !e.ends_with(" ok");
        });
    })) << eventText();
}

// The watch server on the real backend: a watch's hello written over BlueZ is answered through
// the acquired socket.
TEST_F(BluezPeripheralTest, TheWatchServerAnswersAHelloThroughBluez) {
    startBluez();
    // Only the factory is made here, not a peripheral: the server gets its own from it, so events_
    // stays empty and the log lines show the progress instead.
    factory_ = std::make_unique<BluezBluetoothPeripheralFactory>(*scheduler_, system_.bus());
    server_ = std::make_unique<WatchBluetoothRemoteServer>(WatchBluetoothRemoteServer::Environment{
        .queue = *scheduler_, .logger = logger_, .peripherals = *factory_, .macName = "Desk"});
    testing::FakeRemoteOwner owner;
    owner.autoApprove = true;
    server_->setCallbacks(owner.callbacks());
    server_->start();
    // Searches the whole log, so a line written before the call is found too.
    const auto logged = [&](const std::string& line) {
        return waitUntil([&] {
            const auto lines = logger_.messages();
            return std::find(lines.begin(), lines.end(), line) != lines.end();
        });
    };
    ASSERT_TRUE(logged("WATCH BLE advertising"));
    const int socket = acquireNotify();
    ASSERT_GE(socket, 0);
    ASSERT_TRUE(logged("WATCH BLE subscribed"));
    write(QByteArray::fromStdString(
        encodeWatchBluetoothMessage({.type = "hello", .deviceName = "Wrist"})));
    ASSERT_TRUE(logged("WATCH BLE approved"));
    // Kept outside the wait because readAll() empties the socket: the two answers may come in
    // different polls and have to be collected across them.
    std::vector<std::string> types;
    ASSERT_TRUE(waitUntil([&] {
        for (const auto& packet : readAll(socket)) {
            // A packet that cannot be decoded adds the type of an empty message, so it shows up in
            // the comparison below and is not silently dropped.
            types.push_back(
                decodeWatchBluetoothMessage(packet).value_or(WatchBluetoothMessage{}).type);
        }
        return types.size() >= 2;
    }));
    EXPECT_EQ(types, (std::vector<std::string>{"helloAck", "ready"}));
    EXPECT_EQ(owner.requests.at(0).deviceName, "Wrist");
    ::close(socket);
    ASSERT_TRUE(logged("WATCH BLE unsubscribed"));
    server_->stop();
    ASSERT_TRUE(logged("WATCH BLE stopped"));
    // The request to BlueZ is polled for separately, as the log line alone does not show that the
    // mock has received it.
    ASSERT_TRUE(waitUntil([&] { return pathsCalled("UnregisterApplication").size() == 1; }));
}

}  // namespace
}  // namespace farvox::transports
