/*
 * Builds the closing step: a check mark, the title and detail, and a summary of feature rows. Two
 * parts depend on the controller: a reconnect row, when it supplies a text key for one, and a
 * warning card, when it says that the user can't continue.
 */
#include "app/onboarding/view/StepSupport.h"

namespace farvox::onboarding::view {

OnboardingPiece* makeCompleteStep(const OnboardingViewContext& context, QWidget* parent) {
    return rebuildingStep(
        18,
        [&context](QWidget& self, QVBoxLayout& column) {
            column.addWidget(new SymbolView("checkmark.circle.fill", Ink::green(), 46, &self));
            column.addWidget(makeStepTitle(qt(context.text("onboarding.complete.title")), &self));
            column.addWidget(
                makeStepDetail(qt(context.text("onboarding.complete.detail")), 15, &self));
            auto* summary = new QVBoxLayout;
            summary->setContentsMargins(0, 8, 0, 0);
            summary->setSpacing(12);
            // Symbol first, text key second. Both are plain strings, so a swapped pair would still
            // compile.
            const std::pair<const char*, const char*> rows[] = {
                {"mic.fill", "onboarding.complete.voice"},
                {"button.programmable", "onboarding.complete.controls"},
                {"gearshape", "onboarding.complete.settings"},
            };
            for (const auto& [symbol, key] : rows) {
                summary->addWidget(makeFeatureRow(symbol, qt(context.text(key)), &self));
            }
            // The phone and the web page are connected anew after each start of Farvox.
            if (const auto key = context.controller.completeReconnectKey()) {
                auto* reconnect = makeFeatureRow("iphone", qt(context.text(*key)), &self);
                reconnect->setObjectName("reconnectEachStart");
                summary->addWidget(reconnect);
            }
            column.addLayout(summary);
            // The conditions can change after the user has got this far, so they are asked again
            // here; the card explains why going on is blocked.
            if (!context.controller.canContinue()) {
                auto* card = makeStatusCard(
                    "exclamationmark.triangle.fill", false,
                    qt(context.text("onboarding.complete.runtime_changed")),
                    qt(context.text("onboarding.complete.runtime_changed_detail")), &self);
                card->setObjectName("runtimeChangedCard");
                column.addWidget(card);
            }
        },
        parent);
}

}  // namespace farvox::onboarding::view
