#include <QApplication>
#include <QVBoxLayout>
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
                                 QWidget* parent)
    : OnboardingPiece(parent), build_(std::move(build)) {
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
    reconcileLayout(*column_, *column);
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

}  // namespace farvox::onboarding::view
