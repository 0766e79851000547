// Draws the section as the transcripts page shows it, in English and in Chinese, into PNG files
// for people to look at: build/<preset>/screenshots/transcript-history/<language>-<state>.png.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPalette>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/history/view/tests/SectionTestSupport.h"
#include "app/ui/GlassLook.h"

namespace farvox::history::view {
namespace {

using testing::SectionHarness;

// The section in a page of the settings window's content size, drawn once the main queue and
// the event loop have settled.
QImage draw(SectionHarness& h) {
    QWidget page;
    page.setPalette(ui::lightScreenshotPalette());
    page.setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(&page);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(&page);
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the width of the viewport, so the section is laid out as wide as the
    // page allows.
    scroll->setWidgetResizable(true);
    auto* content = new QWidget;
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(22, 22, 22, 22);
    h.section().setPalette(ui::lightScreenshotPalette());
    contentLayout->addWidget(&h.section());
    // The stretch takes the spare height, which leaves the section at the top in its natural size.
    contentLayout->addStretch(1);
    scroll->setWidget(content);
    layout->addWidget(scroll);
    // The page counts as shown, so layouts and polishing take place, but no window appears on the
    // screen.
    page.setAttribute(Qt::WA_DontShowOnScreen, true);
    page.setFixedSize(780, 772);
    page.show();
    // The two queues can feed each other: a task on the scheduler may change widgets, which posts
    // layout events, and handling those may queue further tasks. A fixed number of rounds also
    // ends if something keeps posting.
    for (int round = 0; round < 4; ++round) {
        h.settle();
        QCoreApplication::processEvents();
    }
    const QImage image = page.grab().toImage();
    // Adding the section to the layout made the page's content its parent. It must be detached
    // before the page goes out of scope, or the page would delete a widget that the harness owns
    // and deletes again.
    h.section().setParent(nullptr);
    return image;
}

TEST(SectionScreenshotTest, DrawsTheSectionInBothLanguages) {
    farvox::testsupport::testApplication();
    const QString folder = QStringLiteral(FARVOX_BINARY_DIR "/screenshots/transcript-history");
    ASSERT_TRUE(QDir().mkpath(folder));
    // The file path is the fallback for an icon theme that has no such icon.
    const QIcon editorIcon =
        QIcon::fromTheme("gvim", QIcon("/usr/share/icons/hicolor/48x48/apps/gvim.png"));
    for (const auto& [language, name] : std::vector<std::pair<foundation::AppLanguage, QString>>{
             {foundation::AppLanguage::english, "en"},
             {foundation::AppLanguage::simplifiedChinese, "zh-Hans"}}) {
        SCOPED_TRACE(name.toStdString());
        // A state is a name for the file and a step that brings a new harness into that state. Six
        // states in two languages give twelve pictures, such as en-history.png.
        std::vector<std::pair<QString, std::function<void(SectionHarness&)>>> states{
            {"history",
             [](SectionHarness& h) {
                 h.publishFixture();
                 h.model.setPlaybackError(RecordingPlaybackFailure::missingAsset);
             }},
            {"application",
             [](SectionHarness& h) {
                 h.publishFixture();
                 h.section().viewModel().expandApplicationSwitcher();
                 h.section().viewModel().selectApplication("editor-1");
                 // Choosing an application expands only its newest day, here January 14, so this
                 // opens the older one as well.
                 h.section().viewModel().toggleDayGroup("2027-01-07");
             }},
            {"copied",
             [](SectionHarness& h) {
                 h.publishFixture();
                 h.settle();
                 // The copied mark runs out on virtual time, and settling alone does not bring it
                 // to its end, so it is still there when the picture is taken.
                 h.section().copyTranscript(h.model.transcriptRecords()[2]);
             }},
            {"old-records",
             [](SectionHarness& h) {
                 // Nine days is outside the recent window, so this shows the message about having
                 // no recent records in place of a day list.
                 h.model.setRecords({h.record("r1", "s1", "editor-1", "Editor",
                                              9 * SectionHarness::kDay, "2027-01-06", "old")});
             }},
            {"empty-disabled",
             [](SectionHarness& h) { h.settings.setLocalTranscriptHistoryEnabled(false); }},
            {"unreadable",
             [](SectionHarness& h) {
                 auto record = h.record("r1", "s1", "xterm-1", "", 2 * SectionHarness::kHour,
                                        "2027-01-15", "Typed into a terminal.");
                 // The helper would derive an identifier from the empty name; the plain identity
                 // is what the row shows when there is no name.
                 record.bundleIdentifier = "XTerm";
                 h.model.setRecords({record});
                 h.model.setUnreadableApplications({"Tk", "Wish"});
             }},
        };
        for (const auto& [state, prepare] : states) {
            // A new harness for every picture keeps selections, expanded days and marks from
            // leaking into the next one.
            SectionHarness h(language);
            h.icons.icons["org.example.Editor"] = editorIcon;
            // The section is built before the state is prepared, so the changes reach it as
            // updates to an existing widget. The icon is already in the table by then.
            h.section();
            prepare(h);
            const QImage image = draw(h);
            ASSERT_FALSE(image.isNull());
            EXPECT_TRUE(image.save(folder + "/" + name + "-" + state + ".png"));
        }
    }
}

}  // namespace
}  // namespace farvox::history::view
