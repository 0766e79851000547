/*
 * Shows approval questions as windows that do not block the caller and reports each answer through
 * a callback. present builds the window, files it with its callback under a new id and returns at
 * once. A button, Escape, the close button and dismiss all end in finish, which takes the entry
 * out of the map before anything else happens, so a dialog answers at most once. The map is the
 * one record of what is open, and the destructor deletes what is left in it.
 */
#include "app/model/QtApprovalDialogs.h"

#include <QDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <utility>

namespace farvox::model {

namespace {

QString qt(const std::string& text) {
    return QString::fromStdString(text);
}

// Builds the large, centred code. The parent owns the label, and the accessible name lets a screen
// reader speak the supplied wording instead of the bare code.
QLabel* codeLabel(const ApprovalDialogContent& content, QWidget* parent) {
    auto* label = new QLabel(qt(content.codeText), parent);
    label->setObjectName(QStringLiteral("approvalCode"));
    label->setAlignment(Qt::AlignCenter);
    label->setFixedSize(content.codeWidth, 44);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(30);
    font.setBold(true);
    label->setFont(font);
    // Works on a copy, because a widget's palette changes only through setPalette.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::Highlight));
    label->setPalette(palette);
    label->setAccessibleName(qt(content.codeAccessibilityLabel));
    return label;
}

}  // namespace

QtApprovalDialogs::~QtApprovalDialogs() {
    for (auto& [id, open] : open_) {
        delete open.window;
    }
}

ApprovalDialogs::DialogId QtApprovalDialogs::present(const ApprovalDialogContent& content,
                                                     Answer answer) {
    // Ids start at 1 and are not reused, so a late call with an old id finds no entry.
    const DialogId id = ++lastDialog_;
    // Created without a parent, so finish or the destructor has to delete it; the labels and
    // buttons below belong to it and go with it.
    auto* dialog = new QDialog;
    dialog->setObjectName(QStringLiteral("approvalDialog"));
    // Set before show, since a change of modality on a visible window has no effect until it is
    // hidden and shown again.
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->setWindowTitle(qt(content.messageText));
    auto* layout = new QVBoxLayout(dialog);
    // As large as its content: a fixed size also makes a tiling compositor float it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    auto* message = new QLabel(qt(content.messageText), dialog);
    message->setObjectName(QStringLiteral("approvalMessage"));
    QFont bold = message->font();
    bold.setBold(true);
    message->setFont(bold);
    message->setWordWrap(true);
    layout->addWidget(message);
    auto* informative = new QLabel(qt(content.informativeText), dialog);
    informative->setObjectName(QStringLiteral("approvalInformative"));
    informative->setWordWrap(true);
    layout->addWidget(informative);
    layout->addWidget(codeLabel(content, dialog), 0, Qt::AlignHCenter);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    for (std::size_t index = 0; index < content.buttons.size(); ++index) {
        auto* button = new QPushButton(qt(content.buttons[index]), dialog);
        button->setObjectName(QStringLiteral("approvalButton%1").arg(index));
        // Push buttons in a dialog are auto-default unless told otherwise; leaving this on for the
        // first alone keeps the Enter key on that button.
        button->setAutoDefault(index == 0);
        // The answer is the button's position in content.buttons. The dialog as context object
        // ends the connection when the dialog is destroyed.
        QObject::connect(button, &QPushButton::clicked, dialog, [this, id, index] {
            finish(id, static_cast<int>(index), Disposal::later);
        });
        buttons->addWidget(button);
    }
    layout->addLayout(buttons);
    // Escape or the window's close button: no choice.
    QObject::connect(dialog, &QDialog::finished, dialog,
                     [this, id] { finish(id, std::nullopt, Disposal::later); });
    // Filed before the attach callback and show run, so that window, dismiss and finish already
    // know the id by then.
    open_[id] = Open{dialog, std::move(answer)};
    if (attach_) {
        attach_(*dialog);
    }
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    return id;
}

// Answers with no choice and deletes the window at once, so it must not be called for an open
// dialog from inside one of that dialog's own signals.
void QtApprovalDialogs::dismiss(DialogId dialog) {
    finish(dialog, std::nullopt, Disposal::now);
}

QDialog* QtApprovalDialogs::window(DialogId dialog) const {
    const auto found = open_.find(dialog);
    return found == open_.end() ? nullptr : found->second.window;
}

void QtApprovalDialogs::finish(DialogId dialog, std::optional<int> button, Disposal disposal) {
    const auto found = open_.find(dialog);
    // An id that was already answered or dismissed ends here, for example when the finished signal
    // follows a button's click.
    if (found == open_.end()) {
        return;
    }
    Open open = std::move(found->second);
    open_.erase(found);
    open.window->hide();
    if (disposal == Disposal::now) {
        // Now, not after whatever the event loop has queued: a peer that asks again and again
        // would leave windows (and their accessible objects) behind.
        delete open.window;
    } else {
        // Answered from one of its own signals, which are still running.
        open.window->deleteLater();
    }
    // Called last, on a local copy with the entry gone: the callback may present or dismiss
    // dialogs, and no member is touched after it returns.
    if (open.answer) {
        open.answer(button);
    }
}

}  // namespace farvox::model
