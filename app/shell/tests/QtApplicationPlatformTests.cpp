#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDesktopServices>
#include <QProcess>
#include <QUrl>
#include <vector>

#include "app/shell/QtApplicationPlatform.h"
#include "platform/testsupport/qt/PrivateBus.h"
#include "platform/testsupport/qt/QtTestSupport.h"

using namespace farvox::shell;

namespace {

// Receives what the platform opens through the desktop's handler for file URLs.
class OpenedFiles final : public QObject {
    Q_OBJECT
  public:
    OpenedFiles() { QDesktopServices::setUrlHandler("file", this, "open"); }
    ~OpenedFiles() override { QDesktopServices::unsetUrlHandler("file"); }
    std::vector<QUrl> urls;

  public Q_SLOTS:
    void open(const QUrl& url) { urls.push_back(url); }
};

const QString kFileManager = "org.freedesktop.FileManager1";

// The arguments of each ShowItems call the mock file manager received.
std::vector<QVariantList> showItemsCalls(QDBusInterface& mock) {
    const QDBusMessage reply = mock.call("GetMethodCalls", QString("ShowItems"));
    std::vector<QVariantList> calls;
    if (reply.type() == QDBusMessage::ErrorMessage) {
        return calls;
    }
    const auto log = reply.arguments().value(0).value<QDBusArgument>();
    log.beginArray();
    while (!log.atEnd()) {
        quint64 time = 0;
        QVariantList arguments;
        log.beginStructure();
        log >> time >> arguments;
        log.endStructure();
        calls.push_back(arguments);
    }
    log.endArray();
    return calls;
}

// The file manager stand-in runs on a private session bus, where no other test's file manager
// answers and no other test's program asks this one.
class RevealFile : public ::testing::Test {
  protected:
    void SetUp() override {
        farvox::testsupport::testApplication();
        ASSERT_TRUE(session.start()) << session.error().toStdString();
        if (!session.serveAsSessionBus()) {
            GTEST_SKIP() << session.error().toStdString();
        }
    }
    void TearDown() override { farvox::testsupport::PrivateBus::stop(fileManager); }

    farvox::testsupport::PrivateBus session;
    QDBusConnection& bus = session.bus();
    QProcess fileManager;
    OpenedFiles opened;
    QtApplicationPlatform platform;
};

}  // namespace

// revealFile never waits for the bus; the file manager comes and goes within the one test.
TEST_F(RevealFile, AsksTheFileManagerWithoutWaitingAndOpensTheFolderWithoutOne) {
    // 1. No file manager: the folder is opened instead, once the bus's refusal has arrived.
    platform.revealFile("/state/Farvox/runtime.log");
    EXPECT_TRUE(opened.urls.empty());
    ASSERT_TRUE(farvox::testsupport::waitUntil([&] { return !opened.urls.empty(); }));
    EXPECT_EQ(opened.urls, std::vector<QUrl>{QUrl::fromLocalFile("/state/Farvox")});
    opened.urls.clear();

    // 2. A file manager shows the file, and nothing opens instead.
    if (!farvox::testsupport::PrivateBus::dbusmockAvailable()) {
        GTEST_SKIP() << "needs python3-dbusmock";
    }
    ASSERT_TRUE(session.startMock(
        fileManager, {kFileManager, "/org/freedesktop/FileManager1", kFileManager}, kFileManager));
    QDBusInterface mock(kFileManager, "/org/freedesktop/FileManager1", "org.freedesktop.DBus.Mock",
                        bus);
    const QDBusMessage added = mock.call("AddMethod", QString(), QString("ShowItems"),
                                         QString("ass"), QString(""), QString(""));
    ASSERT_NE(added.type(), QDBusMessage::ErrorMessage) << added.errorMessage().toStdString();

    platform.revealFile("/state/Farvox/runtime.log");
    EXPECT_TRUE(opened.urls.empty());
    std::vector<QVariantList> calls;
    ASSERT_TRUE(farvox::testsupport::waitUntil([&] {
        calls = showItemsCalls(mock);
        return !calls.empty();
    }));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].value(0).toStringList(), QStringList{"file:///state/Farvox/runtime.log"});

    // Once the file manager has gone, another file falls back to its folder; the first file's
    // answer came before that, so had it opened anything, it would show here first.
    farvox::testsupport::PrivateBus::stop(fileManager);
    ASSERT_TRUE(farvox::testsupport::waitUntil(
        [&] { return !bus.interface()->isServiceRegistered(kFileManager).value(); }));
    platform.revealFile("/data/Farvox/other.txt");
    ASSERT_TRUE(farvox::testsupport::waitUntil([&] { return !opened.urls.empty(); }));
    EXPECT_EQ(opened.urls, std::vector<QUrl>{QUrl::fromLocalFile("/data/Farvox")});
}

#include "QtApplicationPlatformTests.moc"
