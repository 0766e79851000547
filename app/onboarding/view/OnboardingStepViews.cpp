#include <QApplication>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>
#include <optional>

#include "app/onboarding/view/OnboardingStepViews.h"

#include "app/automation/KeyLabels.h"
#include "app/onboarding/view/LayoutReconciler.h"
#include "app/ui/AccessibilityEventsDropped.h"

namespace farvox::onboarding::view {

std::string OnboardingViewContext::voiceKeyText(std::string_view key) const {
    return localization.format(
        key, {automation::dictationKeyName(settings.dictationKey(), localization)});
}

RebuildingPiece::RebuildingPiece(int spacing,
                                 std::function<void(QWidget& self, QVBoxLayout&)> build,
                                 QWidget* parent, int companionAt)
    : OnboardingPiece(parent), build_(std::move(build)), companionAt_(companionAt) {
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(spacing);
    build_(*this, *column_);
}

void RebuildingPiece::refresh() {
    // A child of the piece, so with the piece's palette and font.
    const bool focusedHere = isAncestorOf(QApplication::focusWidget());
    // Made, told of nobody, and gone again: only what the live widgets take over reaches a
    // screen reader.
    std::optional<ui::AccessibilityEventsDropped> quiet(std::in_place);
    auto fresh = std::make_unique<QWidget>(this);
    auto* column = new QVBoxLayout(fresh.get());
    column->setContentsMargins(column_->contentsMargins());
    column->setSpacing(column_->spacing());
    build_(*fresh, *column);
    quiet.reset();
    // The companion is not the build's: out while the built items are brought up to date.
    if (companion_) {
        column_->removeWidget(companion_);
    }
    reconcileLayout(*column_, *column);
    if (companion_) {
        column_->insertWidget(std::min(companionAt_, column_->count()), companion_, 0,
                              Qt::AlignHCenter);
    }
    quiet.emplace();
    fresh.reset();
    quiet.reset();
    // The control that had the keyboard went (the button that made the virtual microphone):
    // the keyboard stays in the piece, on its first control, rather than nowhere.
    if (focusedHere && QApplication::focusWidget() == nullptr) {
        for (QWidget* control : findChildren<QWidget*>()) {
            if ((control->focusPolicy() & Qt::TabFocus) != 0 && control->isVisible() &&
                control->isEnabled()) {
                control->setFocus(Qt::TabFocusReason);
                break;
            }
        }
    }
}

bool RebuildingPiece::holdCompanion(QWidget* companion) {
    if (companionAt_ < 0) {
        return false;
    }
    companion_ = companion;
    companion->setParent(this);
    column_->insertWidget(std::min(companionAt_, column_->count()), companion, 0, Qt::AlignHCenter);
    return true;
}

}  // namespace farvox::onboarding::view
