// Stand-ins for the pieces that are not built yet: the physical-remote, phone-app and
// web-remote steps, the voice test, the recovery card and the phone's and web remote's side
// panels. Each shows its title; the window and the flow work around them. Replace a function
// here by its own file when the piece is built, and delete this file when none is left.

#include "app/onboarding/OnboardingVocabulary.h"
#include "app/onboarding/view/OnboardingComponents.h"
#include "app/onboarding/view/OnboardingStepViews.h"

namespace farvox::onboarding::view {

namespace {
OnboardingPiece* pending(const OnboardingViewContext& context, std::string titleKey,
                         QWidget* parent) {
    return new RebuildingPiece(
        18,
        [&context, titleKey](QWidget& self, QVBoxLayout& column) {
            column.addWidget(makeStepTitle(qt(context.text(titleKey)), &self));
        },
        parent);
}
}  // namespace

OnboardingPiece* makePhysicalRemoteStep(const OnboardingViewContext& context, QWidget* parent) {
    return pending(context, titleKey(OnboardingControlMethod::physicalRemote), parent);
}

OnboardingPiece* makeIPhoneAppStep(const OnboardingViewContext& context, QWidget* parent) {
    return pending(context, titleKey(OnboardingControlMethod::iPhoneApp), parent);
}

OnboardingPiece* makeWebRemoteStep(const OnboardingViewContext& context, QWidget* parent) {
    return pending(context, titleKey(OnboardingControlMethod::webRemote), parent);
}

OnboardingPiece* makeVoiceTestStep(const OnboardingViewContext& context, QWidget* parent) {
    return pending(context, "onboarding.voice_test.title", parent);
}

OnboardingPiece* makeRecoveryCard(const OnboardingViewContext& context,
                                  foundation::FirstUseFailureReason reason, QWidget* parent) {
    return new RebuildingPiece(
        8,
        [&context, reason](QWidget& self, QVBoxLayout& column) {
            column.addWidget(makeStatusCard("exclamationmark.triangle.fill", false,
                                            qt(context.text(recoveryTitleKey(reason))),
                                            qt(context.text(recoveryDetailKey(reason))), &self));
        },
        parent);
}

OnboardingPiece* makeIPhoneRemotePreview(const OnboardingViewContext& context, QWidget* parent) {
    auto* piece = new OnboardingPiece(parent);
    auto* column = new QVBoxLayout(piece);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(18);
    column->addWidget(new SymbolView("iphone", Ink::accent(), 120, piece), 0, Qt::AlignCenter);
    column->addWidget(makeProgressChecklist(context, piece));
    return piece;
}

OnboardingPiece* makeWebRemotePreview(const OnboardingViewContext& context, QWidget* parent) {
    auto* piece = new OnboardingPiece(parent);
    auto* column = new QVBoxLayout(piece);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(16);
    column->addWidget(new SymbolView("qrcode", Ink::accent(), 120, piece), 0, Qt::AlignCenter);
    column->addWidget(makeProgressChecklist(context, piece));
    return piece;
}

}  // namespace farvox::onboarding::view
