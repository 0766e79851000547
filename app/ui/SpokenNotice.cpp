/*
 * Makes screen readers announce a text by hiding and showing an empty widget that has the
 * notification role. say() presents the text at once, or stores it and watches the top window
 * until that is activated. waitingFor_ and afterFocus_ hold the two stages of this wait, and a new
 * say() cancels both.
 */
#include "app/ui/SpokenNotice.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QEvent>

namespace farvox::ui {

namespace {

QAccessibleInterface* noticeInterface(const QString& className, QObject* object) {
    if (className == QLatin1String("farvox::ui::SpokenNotice") && object != nullptr &&
        object->isWidgetType()) {
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Notification);
    }
    // Null leaves the object to the other installed factories.
    return nullptr;
}

}  // namespace

SpokenNotice::SpokenNotice(QWidget* parent) : QWidget(parent) {
    // The static runs the installation once, however many notices are made.
    static const bool installed = [] {
        QAccessible::installFactory(&noticeInterface);
        return true;
    }();
    (void)installed;
    setObjectName("spokenNotice");
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(0, 0);
    hide();
}

void SpokenNotice::say(const QString& text) {
    disconnect(afterFocus_);
    if (waitingFor_ != nullptr) {
        waitingFor_->removeEventFilter(this);
        waitingFor_ = nullptr;
    }
    QWidget* top = window();
    // A notice without a parent is its own window and is presented directly, as is an empty text.
    if (!text.isEmpty() && top != this && top->isVisible() && !top->isActiveWindow()) {
        setHidden(true);
        setAccessibleName(text);
        waitingFor_ = top;
        top->installEventFilter(this);
        return;
    }
    present(text);
}

void SpokenNotice::present(const QString& text) {
    setAccessibleName(text);
    // Hidden first, so that a notice already showing makes a new transition to shown.
    setHidden(true);
    if (!text.isEmpty()) {
        setHidden(false);
    }
}

bool SpokenNotice::eventFilter(QObject* watched, QEvent* event) {
    if (watched == waitingFor_ && event->type() == QEvent::WindowActivate) {
        waitingFor_->removeEventFilter(this);
        waitingFor_ = nullptr;
        // After the focus the activation gives back: a screen reader reads the focus first and
        // would drop a notice that came before it.
        if (window()->focusWidget() == nullptr) {
            present(text());
        } else {
            afterFocus_ = connect(qApp, &QApplication::focusChanged, this, [this] {
                // One focus change is enough; later ones must not repeat the text.
                disconnect(afterFocus_);
                present(text());
            });
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace farvox::ui
