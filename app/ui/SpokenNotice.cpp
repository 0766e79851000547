#include "app/ui/SpokenNotice.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace farvox::ui {

namespace {

QAccessibleInterface* noticeInterface(const QString& className, QObject* object) {
    if (className == QLatin1String("farvox::ui::SpokenNotice") && object != nullptr &&
        object->isWidgetType()) {
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Notification);
    }
    return nullptr;
}

}  // namespace

SpokenNotice::SpokenNotice(QWidget* parent) : QWidget(parent) {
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
    setAccessibleName(text);
    setHidden(true);
    if (!text.isEmpty()) {
        setHidden(false);
    }
}

}  // namespace farvox::ui
