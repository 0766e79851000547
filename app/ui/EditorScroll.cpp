#include "app/ui/EditorScroll.h"

#include <QPropertyAnimation>
#include <QScrollBar>
#include <algorithm>

namespace farvox::ui {

void scrollToEditor(core::Scheduler& mainQueue, QScrollArea& area, QWidget& target, bool animated) {
    mainQueue.post(
        [area = QPointer<QScrollArea>(&area), target = QPointer<QWidget>(&target), animated] {
            if (!area || !target || !area->widget() || !area->widget()->isAncestorOf(target)) {
                return;
            }
            auto* bar = area->verticalScrollBar();
            const int top = target->mapTo(area->widget(), QPoint(0, 0)).y();
            const int value = std::clamp(top, bar->minimum(), bar->maximum());
            if (!animated) {
                bar->setValue(value);
                return;
            }
            auto* animation = new QPropertyAnimation(bar, "value", bar);
            animation->setObjectName("editorScroll");
            animation->setDuration(kEditorScrollMilliseconds);
            animation->setEasingCurve(kEditorScrollCurve);
            animation->setStartValue(bar->value());
            animation->setEndValue(value);
            animation->start(QAbstractAnimation::DeleteWhenStopped);
        });
}

}  // namespace farvox::ui
