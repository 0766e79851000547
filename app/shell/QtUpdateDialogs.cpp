/*
 * Shows the updater's notices as modal message boxes whose texts come from the localization store.
 * Each method builds its box on the stack, ties it to the current dialog owner and blocks in
 * exec() until the user answers. Only the update offer returns an answer, and opening the release
 * page is a separate call left to the caller.
 */
#include "app/shell/QtUpdateDialogs.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

#include "app/ui/DialogOwner.h"

namespace farvox::shell {

namespace {
QString q(const std::string& text) {
    return QString::fromStdString(text);
}
}  // namespace

bool QtUpdateDialogs::offerUpdate(const UpdateItem& item, const std::string& installedVersion) {
    QMessageBox box(QMessageBox::Information,
                    q(localization_.format("update.available.title", {item.displayVersion})),
                    q(localization_.format("update.available.title", {item.displayVersion})));
    // Done before exec(), which is what shows the box.
    ui::makeTransientFor(box, ui::dialogOwner());
    box.setInformativeText(q(localization_.format("update.available.message", {installedVersion})));
    // Kept so that the clicked button can be told apart by identity, not by its translated text.
    auto* open = box.addButton(q(localization_.string("update.available.open_release_page")),
                               QMessageBox::AcceptRole);
    box.addButton(q(localization_.string("common.action.cancel")), QMessageBox::RejectRole);
    box.exec();
    // Cancel or dismissing the box leaves a different button clicked, so both count as a refusal.
    return box.clickedButton() == open;
}

void QtUpdateDialogs::tellUpToDate(const std::string& installedVersion) {
    QMessageBox box(QMessageBox::Information, q(localization_.string("update.none.title")),
                    q(localization_.string("update.none.title")));
    ui::makeTransientFor(box, ui::dialogOwner());
    box.setInformativeText(q(localization_.format("update.none.message", {installedVersion})));
    box.addButton(q(localization_.string("common.action.ok")), QMessageBox::AcceptRole);
    box.exec();
}

void QtUpdateDialogs::tellCheckFailed() {
    QMessageBox box(QMessageBox::Warning, q(localization_.string("update.failed.title")),
                    q(localization_.string("update.failed.title")));
    ui::makeTransientFor(box, ui::dialogOwner());
    box.setInformativeText(q(localization_.string("update.failed.message")));
    box.addButton(q(localization_.string("common.action.ok")), QMessageBox::AcceptRole);
    box.exec();
}

void QtUpdateDialogs::openReleasePage(const std::string& url) {
    QDesktopServices::openUrl(QUrl(q(url)));
}

}  // namespace farvox::shell
