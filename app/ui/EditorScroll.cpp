/*
 * Scrolls a QScrollArea so that a widget inside it comes to the top, or just far enough that it
 * shows. Both functions queue the work on the given scheduler, so positions are read when the task
 * runs, not at the call. Guarded pointers turn the task into nothing if a widget was deleted in
 * between.
 */
#include "app/ui/EditorScroll.h"

#include <QCoreApplication>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <algorithm>

namespace farvox::ui {

void scrollToEditor(core::Scheduler& mainQueue, QScrollArea& area, QWidget& target, bool animated) {
    mainQueue.post(
        [area = QPointer<QScrollArea>(&area), target = QPointer<QWidget>(&target), animated] {
            // mapTo() needs an ancestor, so a target moved out of the content since the call is
            // left alone.
            if (!area || !target || !area->widget() || !area->widget()->isAncestorOf(target)) {
                return;
            }
            auto* bar = area->verticalScrollBar();
            const int top = target->mapTo(area->widget(), QPoint(0, 0)).y();
            // A target near the end cannot reach the top: at 650 with a maximum of 400, the bar
            // goes to 400.
            const int value = std::clamp(top, bar->minimum(), bar->maximum());
            if (!animated) {
                bar->setValue(value);
                return;
            }
            // The bar owns the animation, which goes with it if the bar is deleted first.
            auto* animation = new QPropertyAnimation(bar, "value", bar);
            animation->setObjectName("editorScroll");
            animation->setDuration(kEditorScrollMilliseconds);
            animation->setEasingCurve(kEditorScrollCurve);
            animation->setStartValue(bar->value());
            animation->setEndValue(value);
            animation->start(QAbstractAnimation::DeleteWhenStopped);
        });
}

void keepInView(core::Scheduler& mainQueue, QWidget& target) {
    mainQueue.post([target = QPointer<QWidget>(&target)] {
        if (!target) {
            return;
        }
        QScrollArea* area = nullptr;
        for (QWidget* up = target->parentWidget(); up != nullptr && area == nullptr;
             up = up->parentWidget()) {
            // The nearest enclosing scroll area is the one that moves.
            area = qobject_cast<QScrollArea*>(up);
        }
        if (area == nullptr || !area->widget() || !area->widget()->isAncestorOf(target)) {
            return;
        }
        // The content's new height and the bar's new range come with the pending layout requests.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        area->ensureWidgetVisible(target, 0, 12);
    });
}

}  // namespace farvox::ui
