#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDesktopServices>
#include <QProcess>
#include <QUrl>
#include <filesystem>
#include <vector>

#include "app/shell/QtApplicationPlatform.h"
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

class RevealFile : public ::testing::Test {
  protected:
    void SetUp() override {
        farvox::testsupport::testApplication();
        if (!bus.isConnected()) {
            GTEST_SKIP() << "needs the private test session bus";
        }
        if (bus.interface()->isServiceRegistered(kFileManager).value()) {
            GTEST_SKIP() << "a file manager already answers on this bus";
        }
    }
    void TearDown() override {
        if (fileManager.state() != QProcess::NotRunning) {
            fileManager.terminate();
            fileManager.waitForFinished();
        }
    }

    QDBusConnection bus = QDBusConnection::sessionBus();
    QProcess fileManager;
    OpenedFiles opened;
    QtApplicationPlatform platform;
};

}  // namespace

// revealFile never waits for the bus. The stand-in file manager would answer for any test on the
// shared test bus, so both cases run in this one test.
TEST_F(RevealFile, AsksTheFileManagerWithoutWaitingAndOpensTheFolderWithoutOne) {
    // 1. No file manager: the folder is opened instead, once the bus's refusal has arrived.
    platform.revealFile("/state/Farvox/runtime.log");
    EXPECT_TRUE(opened.urls.empty());
    ASSERT_TRUE(farvox::testsupport::waitUntil([&] { return !opened.urls.empty(); }));
    EXPECT_EQ(opened.urls, std::vector<QUrl>{QUrl::fromLocalFile("/state/Farvox")});
    opened.urls.clear();

    // 2. A file manager shows the file, and nothing opens instead.
    if (!std::filesystem::exists("/usr/lib/python3/dist-packages/dbusmock")) {
        GTEST_SKIP() << "needs python3-dbusmock";
    }
    fileManager.start("/usr/bin/python3", {"-m", "dbusmock", kFileManager,
                                           "/org/freedesktop/FileManager1", kFileManager});
    ASSERT_TRUE(fileManager.waitForStarted());
    ASSERT_TRUE(farvox::testsupport::waitUntil(
        [&] { return bus.interface()->isServiceRegistered(kFileManager).value(); }));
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
    fileManager.terminate();
    fileManager.waitForFinished();
    ASSERT_TRUE(farvox::testsupport::waitUntil(
        [&] { return !bus.interface()->isServiceRegistered(kFileManager).value(); }));
    platform.revealFile("/data/Farvox/other.txt");
    ASSERT_TRUE(farvox::testsupport::waitUntil([&] { return !opened.urls.empty(); }));
    EXPECT_EQ(opened.urls, std::vector<QUrl>{QUrl::fromLocalFile("/data/Farvox")});
}

#include "QtApplicationPlatformTests.moc"
