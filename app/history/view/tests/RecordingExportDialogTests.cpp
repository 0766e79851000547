// The export's save dialog, offscreen: it proposes the name, answers once with the chosen file,
// and answers none when cancelled.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <optional>

#include "app/history/view/RecordingExportDialog.h"
#include "platform/testsupport/ScratchFolder.h"
#include "platform/testsupport/qt/QtTestSupport.h"

namespace farvox::history::view {
namespace {

// Finds the panel's dialog through Qt's list of top-level widgets, as the panel does not hand it
// out. The visibility check skips a dialog that was closed in an earlier round but still exists.
// Returns null if none is open.
QFileDialog* openDialog() {
    for (auto* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible()) {
            return dialog;
        }
    }
    return nullptr;
}

TEST(FileDialogRecordingExportPanelTest, AnswersOnceWithTheChosenFileOrNone) {
    farvox::testsupport::testApplication();
    testsupport::ScratchFolder folder;
    FileDialogRecordingExportPanel panel;

    for (const bool save : {true, false}) {
        int answers = 0;
        // This starts empty, so in the cancelled round it is the counter that proves the panel
        // answered at all.
        std::optional<std::filesystem::path> chosen;
        panel.chooseDestination("vu-2027-01-15.m4a", [&](auto destination) {
            ++answers;
            chosen = destination;
        });
        auto* dialog = openDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
        EXPECT_EQ(dialog->defaultSuffix(), "m4a");
        dialog->setDirectory(QString::fromStdString(folder.path().string()));
        dialog->selectFile(QString::fromStdString((folder.path() / "vu-2027-01-15.m4a").string()));
        if (save) {
            // QFileDialog declares accept as protected, while QDialog has it public. The call is
            // virtual, so the file dialog's own version still runs.
            static_cast<QDialog*>(dialog)->accept();
        } else {
            dialog->reject();
        }
        // The answer may arrive after the dialog has closed, so the test waits for it before
        // counting.
        ASSERT_TRUE(testsupport::waitUntil([&] { return answers > 0; }));
        EXPECT_EQ(answers, 1);
        if (save) {
            ASSERT_TRUE(chosen);
            EXPECT_EQ(chosen->filename(), "vu-2027-01-15.m4a");
        } else {
            EXPECT_EQ(chosen, std::nullopt);
        }
    }
}

}  // namespace
}  // namespace farvox::history::view
