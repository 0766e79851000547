/*
 * Builds the welcome step, and the notice about a voice key migration that the voice tool step
 * shows as well. The notice depends on whether the controller reports a migration source, and both
 * steps ask for it anew inside their build functions, so it comes and goes with that state on a
 * refresh.
 */
#include "app/onboarding/view/StepSupport.h"

namespace farvox::onboarding::view {

// Returns null when there is no migration source, so callers must test the result before adding it
// to a layout. Otherwise the card belongs to `parent`.
QWidget* makeVoiceKeyMigrationNotice(const OnboardingViewContext& context, QWidget* parent) {
    const auto source = context.controller.voiceKeyMigrationSource();
    if (!source) {
        return nullptr;
    }
    auto* card = new Card(Ink::orange(0.10), Ink::orange(0.35), 12, parent);
    card->setObjectName("voiceKeyMigrationNotice");
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(10);
    row->addWidget(
        new SymbolView("arrow.triangle.2.circlepath.circle.fill", Ink::orange(), 18, card), 0,
        Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(5);
    // The source key's title is translated before it is inserted, so the whole sentence appears in
    // one language.
    const auto key = context.text(foundation::titleKey(*source));
    texts->addWidget(
        makeLabel(qt(context.localization.format("onboarding.voice_key.migration.title", {key})),
                  13, QFont::DemiBold, Ink::primary(), card));
    texts->addWidget(makeLabel(qt(context.text("onboarding.voice_key.migration.detail")), 12,
                               QFont::Normal, Ink::secondary(), card));
    // The stretch of 1 hands the remaining width to the texts, while the symbol stays at the top
    // left.
    row->addLayout(texts, 1);
    return card;
}

OnboardingPiece* makeWelcomeStep(const OnboardingViewContext& context, QWidget* parent) {
    return rebuildingStep(
        18,
        [&context](QWidget& self, QVBoxLayout& column) {
            column.addWidget(makeStepTitle(qt(context.text("onboarding.welcome.title")), &self));
            column.addWidget(
                makeStepDetail(qt(context.text("onboarding.welcome.detail")), 15, &self));
            if (auto* notice = makeVoiceKeyMigrationNotice(context, &self)) {
                column.addWidget(notice);
            }
            auto* features = new QVBoxLayout;
            features->setSpacing(12);
            features->setContentsMargins(0, 10, 0, 0);
            // Pairs of symbol name and text key, drawn in this order. The keys are translated
            // inside the loop, so a rebuild after a language change picks up the new texts.
            const std::pair<const char*, const char*> rows[] = {
                {"waveform", "onboarding.welcome.feature.voice"},
                {"rectangle.and.hand.point.up.left", "onboarding.welcome.feature.controls"},
                {"checkmark.shield", "onboarding.welcome.feature.verify"},
            };
            for (const auto& [symbol, key] : rows) {
                features->addWidget(makeFeatureRow(symbol, qt(context.text(key)), &self));
            }
            column.addLayout(features);
        },
        parent);
}

}  // namespace farvox::onboarding::view
