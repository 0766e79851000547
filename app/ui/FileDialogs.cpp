/*
 * Each call builds a QFileDialog on the stack, sets it up from the request, runs it modally and
 * turns the outcome into an optional path. The settings both kinds share are applied first, then
 * those that tell saving from opening. No dialog state is kept between calls.
 */
#include "app/ui/FileDialogs.h"

#include <QFileDialog>
#include <QStringList>

#include "app/ui/DialogOwner.h"

namespace farvox::ui {

namespace {

void prepare(QFileDialog& dialog, const FileDialogRequest& request) {
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    if (dialog.parentWidget() == nullptr) {
        makeTransientFor(dialog, dialogOwner());
    }
    dialog.setWindowTitle(QString::fromStdString(request.title));
    dialog.setLabelText(QFileDialog::Accept, QString::fromStdString(request.prompt));
    if (!request.namePatterns.empty()) {
        QStringList patterns;
        for (const auto& pattern : request.namePatterns) {
            patterns << QString::fromStdString(pattern);
        }
        // Joined by spaces, the patterns form one filter entry: "*.json" and "*.txt" give "*.json
        // *.txt", which shows files matching either.
        dialog.setNameFilter(patterns.join(' '));
    }
    if (!request.directory.empty()) {
        dialog.setDirectory(QString::fromStdString(request.directory.string()));
    }
}

std::optional<std::filesystem::path> run(QFileDialog& dialog) {
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    const QStringList files = dialog.selectedFiles();
    // An accepted dialog without a selection counts as a cancel, so front() below always has an
    // element.
    if (files.isEmpty()) {
        return std::nullopt;
    }
    return std::filesystem::path(files.front().toStdString());
}

}  // namespace

std::optional<std::filesystem::path> QtFileDialogs::chooseSaveFile(
    const FileDialogRequest& request) {
    QFileDialog dialog(parent_);
    prepare(dialog, request);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // A bare name is taken relative to the directory prepare() has set.
    dialog.selectFile(QString::fromStdString(request.proposedName));
    return run(dialog);
}

std::optional<std::filesystem::path> QtFileDialogs::chooseOpenFile(
    const FileDialogRequest& request) {
    QFileDialog dialog(parent_);
    prepare(dialog, request);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    return run(dialog);
}

}  // namespace farvox::ui
