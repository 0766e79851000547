/*
 * Asks for a deletion's confirmation in a message box that does not block the caller. The box
 * frees itself when closed, and its finished signal turns the way it was closed into the yes or no
 * passed to the callback.
 */
#include "app/history/view/DeletionConfirmation.h"

#include <QMessageBox>
#include <QPushButton>

namespace farvox::history::view {

void MessageBoxDeletionConfirmation::confirm(QWidget* parent, const DeletionAlert& alert,
                                             std::function<void(bool)> answer) {
    auto* box = new QMessageBox(parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(QString::fromStdString(alert.title));
    box->setText(QString::fromStdString(alert.title));
    box->setInformativeText(QString::fromStdString(alert.message));
    auto* remove =
        box->addButton(QString::fromStdString(alert.deleteButton), QMessageBox::DestructiveRole);
    auto* cancel =
        box->addButton(QString::fromStdString(alert.cancelButton), QMessageBox::RejectRole);
    // Cancel is both the default and the escape button, so neither Enter nor Escape on a fresh box
    // deletes.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    // Closed any way but by the delete button, the answer is no.
    QObject::connect(box, &QMessageBox::finished, box, [box, remove, answer = std::move(answer)] {
        answer(box->clickedButton() == remove);
    });
    // Returns at once, so the answer comes after confirm() has returned.
    box->open();
}

}  // namespace farvox::history::view
