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

// A step piece that rebuilds itself: `build` receives the piece and its column. In a single column
// the side panel's content goes after the first `companionAt` items (-1: after the step).
template <typename Build>
OnboardingPiece* rebuildingStep(int spacing, Build build, QWidget* parent, int companionAt = -1) {
    return new RebuildingPiece(spacing, std::move(build), parent, companionAt);
}

}  // namespace farvox::onboarding::view
