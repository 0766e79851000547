// The recovery card under a step that has a failure: what went wrong, the action that mends it
// and the copy of the diagnostic report.

#include <QPushButton>

#include "app/onboarding/view/StepSupport.h"
#include "app/ui/GlassLook.h"

namespace farvox::onboarding::view {

// The texts and the button's label are worked out once, while the card is made, from the control
// method and the Bluetooth state of that moment. The caller supplies the reason, which also
// decides what the action button does.
OnboardingPiece* makeRecoveryCard(const OnboardingViewContext& context,
                                  foundation::FirstUseFailureReason reason, QWidget* parent) {
    auto* piece = new OnboardingPiece(parent);
    piece->setObjectName("recoveryCard");
    auto* outer = new QVBoxLayout(piece);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = new Card(Ink::orange(0.07), Ink::orange(0.25), 12, piece);
    outer->addWidget(card);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(new SymbolTile("wrench.and.screwdriver.fill", Ink::orange(), 18,
                                     Ink::orange(0.12), 34, -1, card),
                      0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    // The texts speak of what the user controls Farvox with; Bluetooth that is missing rather
    // than refused says what is missing.
    const auto method = context.settings.onboardingControlMethod();
    auto& controller = context.controller;
    // Both conditions are needed: the reason alone does not tell a refusal from Bluetooth that is
    // not there. With the same reason and any other access state, the general texts for that
    // reason are used.
    const bool bluetoothMissing =
        reason == foundation::FirstUseFailureReason::bluetoothPermissionDenied &&
        controller.bluetoothAccess() == OnboardingBluetoothAccess::unavailable;
    const auto titleKey = bluetoothMissing
                              ? "onboarding.recovery.permission.bluetooth_unavailable.title"
                              : recoveryTitleKey(reason, method);
    // When Bluetooth is missing, the detail is the controller's own, the same key that the
    // Bluetooth row of the permissions step shows.
    const auto detailKey =
        bluetoothMissing ? controller.bluetoothDetailKey() : recoveryDetailKey(reason, method);
    const auto actionKey = bluetoothMissing
                               ? "onboarding.recovery.permission.bluetooth_unavailable.action"
                               : recoveryActionKey(reason, method);
    auto* title = makeLabel(qt(context.text(titleKey)), 14, QFont::DemiBold, Ink::primary(), card);
    title->setObjectName("recoveryTitle");
    // Only the title is marked as a status; the detail below is an ordinary label.
    markAsStatus(*title);
    texts->addWidget(title);
    auto* detail =
        makeLabel(qt(context.text(detailKey)), 12, QFont::Normal, Ink::secondary(), card);
    detail->setObjectName("recoveryDetail");
    texts->addWidget(detail);
    header->addLayout(texts, 1);
    column->addLayout(header);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(10);
    auto* action = new QPushButton(qt(context.text(actionKey)), card);
    action->setObjectName("recoveryAction");
    // Starts from the button's own font so that only the size and the weight change and the family
    // stays.
    QFont strong = action->font();
    strong.setPixelSize(13);
    strong.setWeight(QFont::DemiBold);
    action->setFont(strong);
    ui::applyButtonStyle(*action, ui::CompatibilityButtonStyle::prominent);
    // The reason is captured by value because the parameter is gone by the time of the click.
    // Missing and refused Bluetooth send the same reason, so the two differ here in the label and
    // not in the call.
    onClicked(*action, [&controller, reason] { controller.performRecoveryAction(reason); });
    actions->addWidget(action);
    auto* copy = new QPushButton(qt(context.text("onboarding.diagnostics.copy")), card);
    copy->setObjectName("copyDiagnostics");
    ui::applyButtonStyle(*copy, ui::CompatibilityButtonStyle::standard);
    onClicked(*copy, [&controller] { controller.copyOnboardingDiagnostics(); });
    actions->addWidget(copy);
    // The stretch takes up the remaining width, so both buttons stay together at the leading edge.
    actions->addStretch(1);
    column->addLayout(actions);
    return piece;
}

}  // namespace farvox::onboarding::view
