#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDesktopServices>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QUrl>
#include <filesystem>
#include <vector>

#include "app/foundation/LocalizationStore.h"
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
    QtApplicationPlatform platform{[](const std::string& key) { return key; }};
};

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

// The notices of failed opens shown now, with their texts.
std::vector<QMessageBox*> openFailedNotices() {
    std::vector<QMessageBox*> found;
    for (auto* widget : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(widget);
            box && box->objectName() == "openFailedNotice" && box->isVisible()) {
            found.push_back(box);
        }
    }
    return found;
}

}  // namespace

// Where nothing opens a help file, a folder or a web address (no launcher on PATH: Qt only says so
// on stderr), a message names it in the user's language, to be opened by hand; where something
// opens it, nothing shows.
TEST(OpenURL, WhereNothingOpensItTheUserIsToldWhereItIs) {
    farvox::testsupport::testApplication();
    const QByteArray path = qgetenv("PATH");
    const QByteArray browser = qgetenv("BROWSER");
    qputenv("PATH", "/nonexistent-farvox-test");
    qunsetenv("BROWSER");
    qunsetenv("DEFAULT_BROWSER");
    struct Case {
        const char* url;
        const char* line;
        const char* shown;
    };
    for (const auto* locale : {"en", "zh-Hans"}) {
        const auto& table = *farvox::foundation::StringTableBundle::builtIn().table(locale);
        QtApplicationPlatform platform(
            [&table](const std::string& key) { return std::string(table.at(key)); });
        for (const auto& c : {Case{"file:///usr/share/doc/farvox/README.md",
                                   "desktop.open_failed.file", "/usr/share/doc/farvox/README.md"},
                              Case{"https://farvox.quobel.com/api/guest-entry?source=linux",
                                   "desktop.open_failed.address",
                                   "https://farvox.quobel.com/api/guest-entry?source=linux"}}) {
            SCOPED_TRACE(std::string(locale) + " " + c.url);
            platform.openURL(c.url);
            const auto notices = openFailedNotices();
            ASSERT_EQ(notices.size(), 1u);
            EXPECT_EQ(notices[0]->text().toStdString(), table.at("desktop.open_failed.title"));
            EXPECT_EQ(notices[0]->informativeText().toStdString(),
                      std::string(table.at(c.line)) + "\n\n" + c.shown);
            const auto path = std::filesystem::path(FARVOX_BINARY_DIR) / "screenshots" /
                              ("open-failed-" + std::string(locale) + "-" + (c.line + 20) + ".png");
            std::filesystem::create_directories(path.parent_path());
            notices[0]->grab().save(QString::fromStdString(path.string()));
            notices[0]->close();
            QApplication::processEvents();
        }
    }
    {
        // A handler takes it: no message.
        OpenedFiles opened;
        QtApplicationPlatform platform([](const std::string& key) { return key; });
        platform.openURL("file:///usr/share/doc/farvox/README.md");
        EXPECT_EQ(opened.urls.size(), 1u);
        EXPECT_TRUE(openFailedNotices().empty());
    }
    qputenv("PATH", path);
    if (!browser.isEmpty()) {
        qputenv("BROWSER", browser);
    }
}

#include "QtApplicationPlatformTests.moc"
