/*
 * Lays items out left to right and starts a new row when the next one would pass the right edge.
 * Measuring and placing share one routine, arrange(), so the height reported for a width is the
 * height the placed rows take. Items that report themselves empty, such as those of hidden
 * widgets, take neither room nor spacing. The layout owns its items, though not the widgets in
 * them.
 */
#include "app/ui/FlowLayout.h"

#include <QWidget>
#include <algorithm>
#include <vector>

namespace farvox::ui {

FlowLayout::FlowLayout(int horizontalSpacing, int verticalSpacing, bool centred, QWidget* parent)
    : QLayout(parent),
      horizontalSpacing_(horizontalSpacing),
      verticalSpacing_(verticalSpacing),
      centred_(centred) {
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
    // QLayout leaves its items to the subclass; takeAt(0) yields null once the list is empty,
    // which ends the loop.
    while (QLayoutItem* item = takeAt(0)) {
        delete item;
    }
}

void FlowLayout::addItem(QLayoutItem* item) {
    items_.append(item);
}

int FlowLayout::count() const {
    return static_cast<int>(items_.size());
}

QLayoutItem* FlowLayout::itemAt(int index) const {
    // Qt walks a layout until it gets null, so an index out of range must not assert.
    return index >= 0 && index < items_.size() ? items_.at(index) : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index) {
    return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

Qt::Orientations FlowLayout::expandingDirections() const {
    return {};
}

bool FlowLayout::hasHeightForWidth() const {
    return true;
}

int FlowLayout::heightForWidth(int width) const {
    // The zero height does no harm: arrange() reads only the position and width of the area.
    return arrange(QRect(0, 0, width, 0), false);
}

QSize FlowLayout::minimumSize() const {
    QSize size;
    for (const auto* item : items_) {
        if (!item->isEmpty()) {
            size = size.expandedTo(item->minimumSize());
        }
    }
    const QMargins margins = contentsMargins();
    return size.grownBy(margins);
}

QSize FlowLayout::sizeHint() const {
    // All on one row.
    int width = 0;
    int height = 0;
    int shown = 0;
    for (const auto* item : items_) {
        if (item->isEmpty()) {
            continue;
        }
        width += item->sizeHint().width();
        height = std::max(height, item->sizeHint().height());
        ++shown;
    }
    // Three items 50 wide with spacing 8 give 150 + 16 = 166; the max keeps an empty layout from
    // getting a negative width.
    width += std::max(0, shown - 1) * horizontalSpacing_;
    return QSize(width, height).grownBy(contentsMargins());
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowLayout::arrange(const QRect& rect, bool place) const {
    const QRect area = rect.marginsRemoved(contentsMargins());
    struct Row {
        std::vector<QLayoutItem*> items;
        int width = 0;
        int height = 0;
    };
    // One empty row from the start keeps rows.back() valid, also when no item is shown.
    std::vector<Row> rows(1);
    for (auto* item : items_) {
        if (item->isEmpty()) {
            continue;
        }
        const QSize hint =
            item->sizeHint().boundedTo(QSize(area.width(), item->sizeHint().height()));
        Row* row = &rows.back();
        const int needed =
            row->items.empty() ? hint.width() : row->width + horizontalSpacing_ + hint.width();
        // The first item of a row never wraps, however narrow the area. With width 100, spacing 10
        // and items of 40, 40 and 30, the second needs 90 and stays; the third needs 130 and opens
        // a new row.
        if (!row->items.empty() && needed > area.width()) {
            rows.emplace_back();
            // Growing the vector may move its rows, so the pointer has to be fetched again.
            row = &rows.back();
        }
        row->width =
            row->items.empty() ? hint.width() : row->width + horizontalSpacing_ + hint.width();
        row->height = std::max(row->height, hint.height());
        row->items.push_back(item);
    }
    int y = area.y();
    for (const auto& row : rows) {
        if (row.items.empty()) {
            continue;
        }
        int x = area.x() + (centred_ ? std::max(0, (area.width() - row.width) / 2) : 0);
        for (auto* item : row.items) {
            // Must be bounded exactly as in the first pass, or the items would not add up to
            // row.width.
            const QSize hint =
                item->sizeHint().boundedTo(QSize(area.width(), item->sizeHint().height()));
            if (place) {
                // Each item in the middle of its row's height.
                item->setGeometry(QRect(QPoint(x, y + (row.height - hint.height()) / 2), hint));
            }
            x += hint.width() + horizontalSpacing_;
        }
        y += row.height + verticalSpacing_;
    }
    // The loop adds spacing after each row, so the last one comes off: two rows of 20 with spacing
    // 8 reach 56 and give 48. With nothing shown, no spacing was added.
    const int height =
        y - area.y() - (rows.back().items.empty() && rows.size() == 1 ? 0 : verticalSpacing_);
    const QMargins margins = contentsMargins();
    return std::max(0, height) + margins.top() + margins.bottom();
}

}  // namespace farvox::ui
