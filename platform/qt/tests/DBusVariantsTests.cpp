// The D-Bus value helpers against values that went over a real (peer-to-peer, in-process) D-Bus
// link, where containers arrive as QDBusArgument, and against the same values made locally.
#include "platform/qt/DBusVariants.h"
#include "platform/testsupport/qt/QtTestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusServer>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <functional>
#include <memory>
#include <optional>

using namespace farvox;
using qtplatform::DBusInterfaceMap;

namespace {

// Keeps the arguments of the last message it receives.
class Receiver final : public QDBusVirtualObject {
  public:
    // Empty until a message arrives, so a message without arguments can be told from no message.
    std::optional<QVariantList> arguments;
    QString introspect(const QString&) const override { return {}; }
    // Returning true tells Qt the message was handled; otherwise it would answer the sender with
    // an error.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override {
        arguments = message.arguments();
        return true;
    }
};

// A private D-Bus link inside the test: what one end sends, the other receives demarshalled.
class Wire {
  public:
    // Qt announces the server's end of the link through an event, so serverSide_ can still be null
    // when the constructor returns; roundTrip() waits for it.
    Wire() {
        QObject::connect(
            &server_, &QDBusServer::newConnection, [this](const QDBusConnection& connection) {
                serverSide_ = std::make_unique<QDBusConnection>(connection);
                serverSide_->registerVirtualObject(QStringLiteral("/test"), &receiver_);
            });
        client_ = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToPeer(server_.address(), QStringLiteral("farvox-test")));
    }
    // Qt keeps connections in a process-wide table by name. Both ends are removed from it, so that
    // a later Wire can use the same client name again.
    ~Wire() {
        QDBusConnection::disconnectFromPeer(QStringLiteral("farvox-test"));
        if (serverSide_) {
            QDBusConnection::disconnectFromPeer(serverSide_->name());
        }
    }

    // `value` as the receiving end sees it.
    QVariant roundTrip(const QVariant& value) {
        // Forgets the previous value, which would otherwise satisfy the wait below at once and be
        // returned in place of this one.
        receiver_.arguments.reset();
        auto message = QDBusMessage::createMethodCall(QString(), QStringLiteral("/test"),
                                                      QStringLiteral("org.farvox.Test"),
                                                      QStringLiteral("Take"));
        message << value;
        // The receiving object is registered in the same handler that sets serverSide_, so from
        // here on there is something to take the message.
        testsupport::waitUntil([this] { return serverSide_ != nullptr; });
        // Sending does not wait for delivery; the value arrives while the next wait processes
        // events.
        EXPECT_TRUE(client_->send(message)) << client_->lastError().message().toStdString();
        testsupport::waitUntil([this] { return receiver_.arguments.has_value(); });
        // A lost message is recorded as a failure and gives an invalid value, so the remaining
        // rows of the table still run.
        if (!receiver_.arguments || receiver_.arguments->isEmpty()) {
            ADD_FAILURE() << "nothing arrived";
            return {};
        }
        return receiver_.arguments->front();
    }

  private:
    // Declared before the server and the connections, so it is destroyed after them and outlives
    // the registration that points to it.
    Receiver receiver_;
    QDBusServer server_{QStringLiteral("unix:tmpdir=/tmp")};
    std::unique_ptr<QDBusConnection> serverSide_;
    std::unique_ptr<QDBusConnection> client_;
};

QVariant inVariant(const QVariant& value) {
    return QVariant::fromValue(QDBusVariant(value));
}

// Answers as text, so that one table holds every helper.
std::string describe(const QVariant& value) {
    // A wrapper that is still there shows up in the text, so a test can count the levels: x
    // wrapped twice and unwrapped once reads "variant(x)".
    if (value.userType() == qMetaTypeId<QDBusVariant>()) {
        return "variant(" + describe(value.value<QDBusVariant>().variant()) + ")";
    }
    return value.toString().toStdString();
}

// QMap iterates in key order, so the text does not depend on insertion order: kProperties always
// gives "Name=MI RC;Powered=true".
std::string describe(const QVariantMap& map) {
    std::string text;
    for (auto it = map.begin(); it != map.end(); ++it) {
        text += (text.empty() ? "" : ";") + it.key().toStdString() + "=" + describe(it.value());
    }
    return text;
}

// One row: a value, the helper that reads it and the text expected, which must be the same for the
// local value and for the one that crossed the link.
struct Case {
    const char* name;
    QVariant value;  // as made locally
    std::function<std::string(const QVariant&)> read;
    std::string expected;
};

std::string unwrapped(const QVariant& value) {
    return describe(qtplatform::unwrapDBusVariant(value));
}
// Bytes are printed as unsigned decimals, so 0xff reads 255 and a zero byte stays visible as 0.
std::string bytes(const QVariant& value) {
    std::string text;
    for (const std::uint8_t b : qtplatform::dbusBytes(value)) {
        text += (text.empty() ? "" : " ") + std::to_string(b);
    }
    return text;
}
// An empty list gives an empty text, which is also how a value that is not a string list is
// expected to read.
std::string strings(const QVariant& value) {
    return qtplatform::dbusStringList(value).join(u',').toStdString();
}
std::string map(const QVariant& value) {
    return describe(qtplatform::dbusVariantMap(value));
}
// Writes each interface as its name with the properties in braces, so an interface without
// properties still appears, as "name{}", and differs from an empty map.
std::string interfaces(const QVariant& value) {
    const DBusInterfaceMap all = qtplatform::dbusInterfaceMap(value);
    std::string text;
    for (auto it = all.begin(); it != all.end(); ++it) {
        text += it.key().toStdString() + "{" + describe(it.value()) + "}";
    }
    return text;
}

// The length is given because the literal contains a zero byte, at which a plain C string would
// end after one byte.
const QByteArray kBytes("\x01\x00\xff", 3);
const QStringList kFlags{QStringLiteral("read"), QStringLiteral("notify")};
const QVariantMap kProperties{{QStringLiteral("Name"), QStringLiteral("MI RC")},
                              {QStringLiteral("Powered"), true}};

// Most rows come in pairs, bare and inside a variant, with the same expected text. The last four
// read a value as a type it does not have and expect an empty result.
std::vector<Case> cases() {
    const DBusInterfaceMap objects{{QStringLiteral("org.bluez.Adapter1"), kProperties},
                                   {QStringLiteral("org.freedesktop.DBus.Properties"), {}}};
    return {
        {"plain string", QStringLiteral("x"), unwrapped, "x"},
        {"string in a variant", inVariant(QStringLiteral("x")), unwrapped, "x"},
        {"variant in a variant: one level off", inVariant(inVariant(QStringLiteral("x"))),
         unwrapped, "variant(x)"},
        {"byte array", kBytes, bytes, "1 0 255"},
        {"byte array in a variant", inVariant(kBytes), bytes, "1 0 255"},
        {"string list", kFlags, strings, "read,notify"},
        {"string list in a variant", inVariant(kFlags), strings, "read,notify"},
        {"a{sv}", kProperties, map, "Name=MI RC;Powered=true"},
        {"a{sv} in a variant", inVariant(kProperties), map, "Name=MI RC;Powered=true"},
        {"a{sa{sv}}", QVariant::fromValue(objects), interfaces,
         "org.bluez.Adapter1{Name=MI RC;Powered=true}org.freedesktop.DBus.Properties{}"},
        {"string read as a{sv}", QStringLiteral("x"), map, ""},
        {"number read as a string list", 7, strings, ""},
        {"string list read as a{sa{sv}}", kFlags, interfaces, ""},
        {"a{sv} in a variant read as a{sa{sv}}", inVariant(kProperties), interfaces, ""},
    };
}

}  // namespace

// Reads every row twice, first as made here and then after the trip over one shared link. The
// checks do not stop the test, and the trace names the row that failed.
TEST(DBusVariants, ReadLocalValuesAndValuesOffTheBusAlike) {
    // Comes before the link is made, since its connection and messages are delivered by Qt's event
    // processing.
    testsupport::testApplication();
    qDBusRegisterMetaType<DBusInterfaceMap>();  // to send one
    Wire wire;
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.read(c.value), c.expected) << "made locally";
        EXPECT_EQ(c.read(wire.roundTrip(c.value)), c.expected) << "off the bus";
    }
}
