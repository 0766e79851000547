#include <QVBoxLayout>

#include "app/onboarding/view/OnboardingStepViews.h"

#include "app/automation/KeyLabels.h"

namespace farvox::onboarding::view {

std::string OnboardingViewContext::voiceKeyText(std::string_view key) const {
    return localization.format(
        key, {automation::dictationKeyName(settings.dictationKey(), localization)});
}

RebuildingPiece::RebuildingPiece(int spacing,
                                 std::function<void(QWidget& self, QVBoxLayout&)> build,
                                 QWidget* parent)
    : OnboardingPiece(parent), build_(std::move(build)) {
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(spacing);
    build_(*this, *column_);
}

namespace {
void dropItems(QLayout& layout) {
    while (QLayoutItem* item = layout.takeAt(0)) {
        if (QLayout* inner = item->layout()) {
            dropItems(*inner);
        }
        delete item;
    }
}
}  // namespace

void RebuildingPiece::refresh() {
    // Refreshes run on a later turn of the main queue, never inside a handler of a widget of
    // this piece, so the old content goes at once.
    dropItems(*column_);
    qDeleteAll(findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
    build_(*this, *column_);
    // A layout shows the widgets added to a visible parent only on a later turn of Qt's own
    // loop; the new content shows at once instead.
    for (auto* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!child->testAttribute(Qt::WA_WState_ExplicitShowHide)) {
            child->show();
        }
    }
}

}  // namespace farvox::onboarding::view
