// The clipboard on a real X display, application icons from desktop entries, and the section's
// dates, times and numbers.
#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <cstdlib>
#include <fstream>

#include "app/history/view/ApplicationIcons.h"
#include "app/history/view/HistoryFormatting.h"
#include "platform/testsupport/ScratchFolder.h"
#include "platform/testsupport/qt/QtTestSupport.h"

namespace farvox::history::view {
namespace {

// The text is put on the clipboard by a child process and read back by xclip, so the check goes
// through the X server and not through this process's own copy. The writer reports with one line
// on its output and stays alive until its input is closed.
TEST(QtPasteboardTest, TheTextIsOnTheClipboardOfTheDisplayExactlyAsWritten) {
    farvox::testsupport::testApplication();
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        GTEST_SKIP() << "needs an X display (scripts/with-test-session starts Xvfb)";
    }
    // Spaces at both ends, a line break, Chinese and an emoji outside the 16-bit range make
    // trimming or a lossy encoding show up as a difference.
    const QString text = QString::fromUtf8("  first line\n第二行 😀  ");
    QProcess writer;
    auto environment = QProcessEnvironment::systemEnvironment();
    // The child needs Qt's X11 platform plugin even if the tests themselves run with another one,
    // such as offscreen.
    environment.insert("QT_QPA_PLATFORM", "xcb");
    writer.setProcessEnvironment(environment);
    writer.start(FARVOX_CLIPBOARD_WRITER, {text});
    ASSERT_TRUE(writer.waitForStarted());
    // Waiting for a complete line keeps readLine from returning half of the word.
    ASSERT_TRUE(farvox::testsupport::waitUntil([&] { return writer.canReadLine(); }))
        << "the writer said nothing; its errors: " << writer.readAllStandardError().toStdString();
    EXPECT_EQ(writer.readLine().trimmed().toStdString(), "written");

    // The read has to happen while the writer still runs: under X11 the program that owns a
    // selection hands out its contents on request, so the text can vanish with its owner.
    QProcess xclip;
    xclip.start("xclip", {"-o", "-selection", "clipboard", "-t", "UTF8_STRING"});
    ASSERT_TRUE(xclip.waitForStarted()) << "xclip is installed by scripts/install-deps";
    ASSERT_TRUE(
        farvox::testsupport::waitUntil([&] { return xclip.state() == QProcess::NotRunning; }));
    EXPECT_EQ(QString::fromUtf8(xclip.readAllStandardOutput()).toStdString(), text.toStdString());

    // End of input is the writer's signal to finish; it is expected to exit without being killed.
    writer.closeWriteChannel();
    EXPECT_TRUE(
        farvox::testsupport::waitUntil([&] { return writer.state() == QProcess::NotRunning; }));
}

TEST(DesktopEntryIconsTest, TakesTheIconThatTheInstalledEntryNames) {
    farvox::testsupport::testApplication();
    farvox::testsupport::ScratchFolder folder;
    const auto applications = folder / "applications";
    std::filesystem::create_directories(applications);
    QImage image(48, 48, QImage::Format_ARGB32);
    image.fill(Qt::red);
    const auto iconFile = folder / "editor.png";
    ASSERT_TRUE(image.save(QString::fromStdString(iconFile.string())));
    // The action group has an Icon key of its own. Only the one in the [Desktop Entry] group
    // counts, so a reader that ignores the group headers would end up with "other".
    std::ofstream(applications / "org.example.Editor.desktop")
        << "[Desktop Entry]\nType=Application\nName=Editor\nIcon=" << iconFile.string()
        << "\nExec=editor\n[Desktop Action New]\nIcon=other\n";
    std::ofstream(applications / "org.example.Bare.desktop")
        << "[Desktop Entry]\nType=Application\nName=Bare\nExec=bare\n";
    // The variable is set before the lookup object exists, so the scratch folder is in place
    // whether it is read at construction or at lookup.
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(folder.path().string()));

    DesktopEntryIcons icons;
    const QIcon editor = icons.icon("org.example.Editor");
    EXPECT_FALSE(editor.isNull());
    // The 48-pixel image is scaled down to 24, and its centre is compared, away from any smoothing
    // at the edges.
    EXPECT_EQ(editor.pixmap(24, 24).toImage().pixelColor(12, 12), QColor(Qt::red));
    // An entry without an icon, an id without an entry, an empty id and an id with path parts give
    // a null icon, not a substitute picture.
    for (const auto* none : {"org.example.Bare", "org.example.Missing", "", "../applications/x"}) {
        SCOPED_TRACE(none);
        EXPECT_TRUE(icons.icon(none).isNull());
    }
    // If the variable was unset before, it comes back empty, which the XDG base directory rules
    // treat like unset.
    qputenv("XDG_DATA_HOME", saved);
}

// The key is a calendar day, not an instant, so Los Angeles still shows January 15 and does not
// slip to the 14th. When the zone is unknown, absent or empty, or the key is no real date in
// year-month-day form, the key comes back unchanged; that includes a valid date with one extra
// character.
TEST(HistoryFormattingTest, DayTitlesInTheRecordsTimeZoneOrTheKeyItself) {
    const std::vector<std::tuple<std::string, std::optional<std::string>, std::string, std::string>>
        cases{
            {"2027-01-15", "Asia/Shanghai", "en", "January 15, 2027"},
            {"2027-01-15", "America/Los_Angeles", "zh-Hans", "2027年1月15日"},
            {"2027-01-15", "Nowhere/Invalid", "en", "2027-01-15"},
            {"2027-01-15", std::nullopt, "en", "2027-01-15"},
            {"2027-01-15", "", "en", "2027-01-15"},
            {"2027-13-40", "Asia/Shanghai", "en", "2027-13-40"},
            {"15.01.2027", "Asia/Shanghai", "en", "15.01.2027"},
            {"2027-01-15x", "Asia/Shanghai", "en", "2027-01-15x"},
        };
    for (const auto& [key, zone, locale, expected] : cases) {
        SCOPED_TRACE(key + " " + zone.value_or("<none>") + " " + locale);
        EXPECT_EQ(dayTitle(key, zone, locale), expected);
    }
}

TEST(HistoryFormattingTest, TimesInTheGivenZoneOrTheDefaultOne) {
    // 2027-01-15 04:26:40 UTC.
    constexpr double endedAt = 821'680'000;
    // A narrow no-break space stands before AM and PM, so a plain space in the expected text would
    // not match. Shanghai is 8 hours ahead: 04:26:40 becomes 12:26, with the seconds cut off and
    // not rounded up.
    EXPECT_EQ(timeText(endedAt, "Asia/Shanghai", "en"), "12:26\u202fPM");
    EXPECT_EQ(timeText(endedAt, "Asia/Shanghai", "zh-Hans"), "12:26");
    EXPECT_EQ(timeText(endedAt, "Europe/London", "en"), "4:26\u202fAM");
    // The default zone depends on the machine, so the two fallbacks are compared with each other
    // and not with a fixed time.
    EXPECT_EQ(timeText(endedAt, "Nowhere/Invalid", "en"), timeText(endedAt, "", "en"));
    EXPECT_FALSE(timeText(endedAt, "Nowhere/Invalid", "en").empty());
}

TEST(HistoryFormattingTest, CountsAndWholeSeconds) {
    EXPECT_EQ(formattedCount(1234567, "en"), "1,234,567");
    EXPECT_EQ(formattedCount(0, "zh-Hans"), "0");
    // An unknown locale still has to give digits; 42 is too short for a thousands separator, so
    // the result does not hang on the grouping rules.
    EXPECT_EQ(formattedCount(42, "no-such-locale"), "42");
    // Halves round up: 1,499 ms is 1 second and 1,500 ms is 2, and likewise 499 ms is 0 and 500 ms
    // is 1.
    for (const auto& [milliseconds, seconds] : std::vector<std::pair<std::int64_t, std::int64_t>>{
             {1499, 1}, {1500, 2}, {0, 0}, {499, 0}, {500, 1}, {61'250, 61}}) {
        EXPECT_EQ(wholeSeconds(milliseconds), seconds) << milliseconds;
    }
}

}  // namespace
}  // namespace farvox::history::view
