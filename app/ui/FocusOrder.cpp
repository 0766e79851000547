#include "app/ui/FocusOrder.h"

#include <QLayout>
#include <QWidget>
#include <set>
#include <vector>

namespace farvox::ui {

namespace {

void visit(QWidget& widget, std::vector<QWidget*>& order, std::set<QWidget*>& seen);

void visitLayout(QLayout& layout, std::vector<QWidget*>& order, std::set<QWidget*>& seen) {
    for (int i = 0; i < layout.count(); ++i) {
        QLayoutItem* item = layout.itemAt(i);
        if (QWidget* widget = item->widget()) {
            visit(*widget, order, seen);
        } else if (QLayout* inner = item->layout()) {
            visitLayout(*inner, order, seen);
        }
    }
}

void visit(QWidget& widget, std::vector<QWidget*>& order, std::set<QWidget*>& seen) {
    if (!seen.insert(&widget).second || widget.isWindow()) {
        return;
    }
    if ((widget.focusPolicy() & Qt::TabFocus) != 0) {
        order.push_back(&widget);
    }
    if (QLayout* layout = widget.layout()) {
        visitLayout(*layout, order, seen);
    }
    for (QObject* child : widget.children()) {
        if (auto* inner = qobject_cast<QWidget*>(child)) {
            visit(*inner, order, seen);
        }
    }
}

}  // namespace

void orderTabsAsLaidOut(QWidget& root) {
    std::vector<QWidget*> order;
    std::set<QWidget*> seen{&root};
    if (QLayout* layout = root.layout()) {
        visitLayout(*layout, order, seen);
    }
    for (QObject* child : root.children()) {
        if (auto* inner = qobject_cast<QWidget*>(child)) {
            visit(*inner, order, seen);
        }
    }
    for (std::size_t i = 1; i < order.size(); ++i) {
        QWidget::setTabOrder(order[i - 1], order[i]);
    }
}

}  // namespace farvox::ui
