/*
 * Answers assistive technologies' questions about plain scroll areas from a list of children built
 * anew for each question. A factory registered with Qt makes the interface; the count, the lookups
 * by index and by child, and the hit test all go through one private list builder, so they agree
 * on order and on what shows. No list is kept between calls, so an index obtained earlier may name
 * another child, or none, by the next call.
 */
#include "app/ui/AccessibleScrollAreas.h"

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QScrollBar>

namespace farvox::ui {

namespace {

class ScrollAreaAccessible final : public QAccessibleWidget {
  public:
    explicit ScrollAreaAccessible(QAbstractScrollArea* area)
        : QAccessibleWidget(area, QAccessible::Client) {}

    int childCount() const override { return static_cast<int>(children().size()); }

    QAccessibleInterface* child(int index) const override {
        const QWidgetList shown = children();
        if (index < 0 || index >= shown.size()) {
            return nullptr;
        }
        return QAccessible::queryAccessibleInterface(shown.at(index));
    }

    int indexOfChild(const QAccessibleInterface* child) const override {
        if (child == nullptr || !child->isValid()) {
            return -1;
        }
        // An object that is no widget casts to null, which the list never holds, so the result is
        // -1.
        return static_cast<int>(children().indexOf(qobject_cast<QWidget*>(child->object())));
    }

    QAccessibleInterface* childAt(int x, int y) const override {
        for (QWidget* shown : children()) {
            // The point is in screen coordinates, so each child's rectangle is moved to global
            // ones first.
            if (QRect(shown->mapToGlobal(QPoint(0, 0)), shown->size()).contains(x, y)) {
                return QAccessible::queryAccessibleInterface(shown);
            }
        }
        return nullptr;
    }

  private:
    QAbstractScrollArea* scrollArea() const { return qobject_cast<QAbstractScrollArea*>(object()); }

    // As Qt's own: the view, the containers of the scroll bars that show, the corner widget when
    // it shows.
    QWidgetList children() const {
        QWidgetList shown;
        const QAbstractScrollArea* area = scrollArea();
        // The widget may be gone while its interface is still held; the empty list then makes the
        // count 0 and the lookups fail.
        if (area == nullptr) {
            return shown;
        }
        if (QWidget* viewport = area->viewport()) {
            shown.append(viewport);
        }
        for (const QScrollBar* bar : {area->horizontalScrollBar(), area->verticalScrollBar()}) {
            if (bar != nullptr && bar->isVisible() && bar->parentWidget() != nullptr) {
                shown.append(bar->parentWidget());
            }
        }
        if (QWidget* corner = area->cornerWidget(); corner != nullptr && corner->isVisible()) {
            shown.append(corner);
        }
        return shown;
    }
};

QAccessibleInterface* scrollAreaInterface(const QString& className, QObject* object) {
    // Asked for the most derived class first: a text field, a list, a table keep Qt's own.
    if ((className == QLatin1String("QScrollArea") ||
         className == QLatin1String("QAbstractScrollArea")) &&
        object != nullptr && object->isWidgetType()) {
        if (auto* area = qobject_cast<QAbstractScrollArea*>(object)) {
            return new ScrollAreaAccessible(area);
        }
    }
    // Null sends Qt on to other factories and then to the base class's name, so a subclass of
    // QScrollArea that no factory knows by its own name arrives here as "QScrollArea".
    return nullptr;
}

}  // namespace

void installAccessibleScrollAreas() {
    static const bool installed = [] {
        QAccessible::installFactory(&scrollAreaInterface);
        return true;
    }();
    (void)installed;
}

}  // namespace farvox::ui
