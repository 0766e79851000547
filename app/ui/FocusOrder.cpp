/*
 * Walks a widget tree in layout order to collect its tab stops, and uses that list to chain Tab,
 * to focus the first control and to restore focus after a rebuild. Chaining takes in hidden and
 * disabled controls too, while the focus functions look only at those shown and enabled.
 * FocusKeeper works by scope: it records the focus when made and acts when destroyed, so it must
 * be made before the change and end after it, while the root still lives.
 */
#include "app/ui/FocusOrder.h"

#include <QLayout>
#include <QWidget>
#include <algorithm>
#include <set>
#include <vector>

namespace farvox::ui {

namespace {

void visit(QWidget& widget, std::vector<QWidget*>& order, std::set<QWidget*>& seen);

void visitLayout(QLayout& layout, std::vector<QWidget*>& order, std::set<QWidget*>& seen) {
    for (int i = 0; i < layout.count(); ++i) {
        QLayoutItem* item = layout.itemAt(i);
        // Spacers are neither widget nor layout and are passed over.
        if (QWidget* widget = item->widget()) {
            visit(*widget, order, seen);
        } else if (QLayout* inner = item->layout()) {
            visitLayout(*inner, order, seen);
        }
    }
}

void visit(QWidget& widget, std::vector<QWidget*>& order, std::set<QWidget*>& seen) {
    // The set keeps a widget reached through a layout from being listed again among its parent's
    // children. Child windows are left out with all they contain, since Tab does not cross
    // windows.
    if (!seen.insert(&widget).second || widget.isWindow()) {
        return;
    }
    // Tests the Tab bit, so StrongFocus and WheelFocus count as well, and ClickFocus does not.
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

std::vector<QWidget*> tabStopsAsLaidOut(QWidget& root) {
    std::vector<QWidget*> order;
    // The root counts as seen from the start, so it is never a stop of its own, and it may itself
    // be a window.
    std::set<QWidget*> seen{&root};
    if (QLayout* layout = root.layout()) {
        visitLayout(*layout, order, seen);
    }
    for (QObject* child : root.children()) {
        if (auto* inner = qobject_cast<QWidget*>(child)) {
            visit(*inner, order, seen);
        }
    }
    return order;
}

// The controls of `root` Tab reaches now.
std::vector<QWidget*> shownTabStops(QWidget& root) {
    std::vector<QWidget*> shown;
    for (QWidget* stop : tabStopsAsLaidOut(root)) {
        // Visibility is judged relative to the root, so this also works while the root itself is
        // hidden.
        if (stop->isVisibleTo(&root) && stop->isEnabled()) {
            shown.push_back(stop);
        }
    }
    return shown;
}

}  // namespace

void orderTabsAsLaidOut(QWidget& root) {
    const auto order = tabStopsAsLaidOut(root);
    for (std::size_t i = 1; i < order.size(); ++i) {
        // Pairs must be linked front to back, a to b and then b to c, for the chain to hold.
        QWidget::setTabOrder(order[i - 1], order[i]);
    }
}

bool focusFirstControl(QWidget& root) {
    const auto stops = shownTabStops(root);
    if (stops.empty()) {
        return false;
    }
    stops.front()->setFocus(Qt::OtherFocusReason);
    return true;
}

FocusKeeper::FocusKeeper(QWidget& root) : root_(root) {
    // The window's own focus, also while another window is active.
    QWidget* focused = root.window()->focusWidget();
    // Focus outside the root, or on the root itself, records nothing, and the destructor then does
    // nothing.
    if (focused == nullptr || !root.isAncestorOf(focused)) {
        return;
    }
    focused_ = focused;
    name_ = focused->objectName();
    const auto stops = shownTabStops(root);
    const auto at = std::find(stops.begin(), stops.end(), focused);
    // -1 marks a focused widget that Tab does not reach; only its name can then find a successor.
    place_ = at == stops.end() ? -1 : static_cast<int>(at - stops.begin());
}

FocusKeeper::~FocusKeeper() {
    if (place_ < 0 && name_.isEmpty()) {
        return;
    }
    // The QPointer is null if the control was deleted. If it still shows, focus is set only when
    // the window has lost it altogether.
    if (focused_ && focused_->isVisibleTo(&root_)) {
        if (root_.window()->focusWidget() == nullptr) {
            focused_->setFocus(Qt::OtherFocusReason);
        }
        return;
    }
    const auto stops = shownTabStops(root_);
    if (stops.empty()) {
        return;
    }
    QWidget* successor = nullptr;
    if (!name_.isEmpty()) {
        const auto same = std::find_if(stops.begin(), stops.end(),
                                       [&](QWidget* stop) { return stop->objectName() == name_; });
        successor = same == stops.end() ? nullptr : *same;
    }
    if (successor == nullptr && place_ >= 0) {
        // Clamped to the last stop: place 4 among 3 remaining stops picks index 2.
        successor = stops[std::min<std::size_t>(place_, stops.size() - 1)];
    }
    if (successor != nullptr) {
        successor->setFocus(Qt::OtherFocusReason);
    }
}

}  // namespace farvox::ui
