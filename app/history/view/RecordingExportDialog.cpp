/*
 * Asks for the place to save a recording in a dialog that does not block. The dialog has no parent
 * and frees itself on closing; its finished signal delivers the chosen path, or none, to the
 * completion.
 */
#include "app/history/view/RecordingExportDialog.h"

#include <QFileDialog>
#include <memory>

#include "app/ui/DialogOwner.h"

namespace farvox::history::view {

void FileDialogRecordingExportPanel::chooseDestination(const std::string& proposedFileName,
                                                       Completion completion) {
    auto* dialog = new QFileDialog();
    // A dialog of the transcripts' window, which does not own it.
    ui::makeTransientFor(*dialog, ui::dialogOwner());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilter(QStringLiteral("*.m4a"));
    // A name typed without an extension gets one: "note" becomes "note.m4a".
    dialog->setDefaultSuffix(QStringLiteral("m4a"));
    dialog->selectFile(QString::fromStdString(proposedFileName));
    // Closed any way but by the save button, the answer is none.
    auto answer = std::make_shared<Completion>(std::move(completion));
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, answer](int result) {
        std::optional<std::filesystem::path> chosen;
        const auto files = dialog->selectedFiles();
        // A cancelled dialog can still list a selected file, so the result is checked as well.
        if (result == QDialog::Accepted && !files.isEmpty() && !files.front().isEmpty()) {
            chosen = std::filesystem::path(files.front().toStdString());
        }
        if (*answer) {
            // Taken out before the call, so a repeated finished signal finds nothing left to run.
            auto once = std::move(*answer);
            *answer = nullptr;
            once(chosen);
        }
    });
    dialog->open();
}

}  // namespace farvox::history::view
