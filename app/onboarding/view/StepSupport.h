#pragma once

// Parts several step files share (not part of the window's seam).

#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include "app/onboarding/view/OnboardingComponents.h"
#include "app/onboarding/view/OnboardingStepViews.h"

namespace farvox::onboarding::view {

// The notice naming the command key the onboarding replaced by fn; none while nothing was
// replaced.
QWidget* makeVoiceKeyMigrationNotice(const OnboardingViewContext& context, QWidget* parent);

// A step piece that rebuilds itself: `build` receives the piece and its column.
template <typename Build>
OnboardingPiece* rebuildingStep(int spacing, Build build, QWidget* parent) {
    return new RebuildingPiece(spacing, std::move(build), parent);
}

}  // namespace farvox::onboarding::view
