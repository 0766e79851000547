/*
 * Builds the two steps in which the user picks one of two cards: whether there is a remote, and
 * which control method stands in for it. Both builders loop over a fixed pair of values, read the
 * current choice from the settings, and have choiceCard draw each card with a ChoiceLook of sizes.
 * The card then gets an object name and, through makeChoice, a handler that passes its value to
 * the controller. A click doesn't restyle the cards; the new choice shows when the builder runs
 * again and reads the settings.
 */
#include <QGraphicsOpacityEffect>

#include "app/onboarding/OnboardingVocabulary.h"
#include "app/onboarding/view/StepSupport.h"

namespace farvox::onboarding::view {

namespace {

// One choice card: a symbol tile, the title row (with its tag) and the detail, and the
// selection mark.
struct ChoiceLook {
    // The looks further down fill these fields by position, so a field added or moved here must be
    // moved there too; most are plain ints, and a swapped pair would still compile.
    int padding;
    int spacing;
    int tileSide;
    int symbolSide;
    double tileRadius;
    int titleSize;
    int detailSize;
    int markSide;
    double radius;
    int minimumHeight;
};

// Lays out the card from left to right: the tile, the texts, which take all spare width, and the
// mark. It draws the chosen state but attaches no handler, so the caller must still call
// makeChoice with the same state. The tag may be null.
CardButton* choiceCard(const ChoiceLook& look, const std::string& symbol, const QString& title,
                       QWidget* tag, const QString& detail, bool chosen, QWidget* parent) {
    auto* card = new CardButton(choiceFill(chosen), choiceBorder(chosen), look.radius, parent);
    // A card has no text of its own: assistive technologies name it by its title.
    card->setAccessibleName(title);
    card->setMinimumHeight(look.minimumHeight);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(look.padding, look.padding, look.padding, look.padding);
    row->setSpacing(look.spacing);
    row->addWidget(new SymbolTile(symbol, Ink::accent(), look.symbolSide, Ink::accent(0.10),
                                  look.tileSide, look.tileRadius, card),
                   0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    // Telling the two looks apart by title size: the larger one, with 16, gets a gap of 5 and the
    // one with 15 gets 4. A change of title size can therefore change this gap as well.
    texts->setSpacing(look.titleSize == 16 ? 5 : 4);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    titleRow->addWidget(
        makeLabel(title, look.titleSize, QFont::DemiBold, Ink::primary(), card, true), 1);
    if (tag) {
        // The tag arrives with no parent or with the step as its parent. The card takes it over
        // here, so that it is deleted together with the card.
        tag->setParent(card);
        titleRow->addWidget(tag, 0, Qt::AlignVCenter);
    }
    titleRow->addStretch();
    texts->addLayout(titleRow);
    texts->addWidget(makeLabel(detail, look.detailSize, QFont::Normal, Ink::secondary(), card));
    row->addLayout(texts, 1);
    row->addSpacing(10);
    row->addWidget(makeSelectionMark(chosen, look.markSide, card), 0, Qt::AlignVCenter);
    return card;
}

// Read by position, this is padding 16, spacing 16, a 24 symbol in a 46 tile with radius 12, title
// 16, detail 13, mark 19, card radius 14 and a minimum height of 112.
constexpr ChoiceLook kAvailabilityLook{16, 16, 46, 24, 12, 16, 13, 19, 14, 112};
constexpr ChoiceLook kMethodLook{13, 14, 38, 20, 10, 15, 12, 18, 12, 84};

}  // namespace

OnboardingPiece* makeRemoteAvailabilityStep(const OnboardingViewContext& context, QWidget* parent) {
    return rebuildingStep(
        18,
        [&context](QWidget& self, QVBoxLayout& column) {
            column.addWidget(
                makeStepTitle(qt(context.text("onboarding.remote_availability.title")), &self));
            column.addWidget(makeStepDetail(
                qt(context.text("onboarding.remote_availability.detail")), 14, &self));
            auto* cards = new QVBoxLayout;
            cards->setSpacing(12);
            for (const auto availability : {OnboardingRemoteAvailability::hasRemote,
                                            OnboardingRemoteAvailability::noRemote}) {
                const bool has = availability == OnboardingRemoteAvailability::hasRemote;
                // The badge goes on the first card alone; for the other one the null tag makes
                // choiceCard leave that place empty.
                QWidget* badge =
                    has ? makeBadge(qt(context.text("onboarding.remote_availability.recommended")),
                                    nullptr)
                        : nullptr;
                auto* card = choiceCard(
                    kAvailabilityLook, has ? "appletvremote.gen4.fill" : "iphone.and.arrow.forward",
                    qt(context.text(titleKey(availability))), badge,
                    qt(context.text(detailKey(availability))),
                    context.settings.onboardingRemoteAvailability() == availability, &self);
                card->setObjectName(QString("remoteAvailability_") +
                                    core::rawValue(availability).data());
                // The state is given twice, to choiceCard for the look and here for the choice
                // itself. Both must use the same test, or a card could look chosen without being
                // so.
                card->makeChoice(context.settings.onboardingRemoteAvailability() == availability,
                                 [&context, availability](CardButton&) {
                                     // The value is captured by copy, as the loop variable is gone
                                     // long before a click.
                                     context.controller.selectRemoteAvailability(availability);
                                 });
                cards->addWidget(card);
            }
            column.addLayout(cards);
        },
        parent);
}

OnboardingPiece* makeControlMethodStep(const OnboardingViewContext& context, QWidget* parent) {
    return rebuildingStep(
        18,
        [&context](QWidget& self, QVBoxLayout& column) {
            column.addWidget(
                makeStepTitle(qt(context.text("onboarding.control_method.title")), &self));
            column.addWidget(
                makeStepDetail(qt(context.text("onboarding.control_method.detail")), 14, &self));
            auto* cards = new QVBoxLayout;
            cards->setSpacing(10);
            for (const auto method :
                 {OnboardingControlMethod::iPhoneApp, OnboardingControlMethod::webRemote}) {
                const bool phone = method == OnboardingControlMethod::iPhoneApp;
                // A method that cannot work here is shown, dimmed and off, with the reason as
                // its detail.
                const bool choosable = context.controller.isControlMethodChoosable(method);
                // The phone method keeps its recommended badge even when it can't be chosen, while
                // the web method's tag switches to the "unavailable" text. The cast gives both
                // branches of the conditional the one type QWidget*.
                QWidget* tag =
                    phone
                        ? static_cast<QWidget*>(makeBadge(
                              qt(context.text("onboarding.control_method.recommended")), nullptr))
                        : makeLabel(
                              qt(context.text(choosable ? "onboarding.control_method.no_iphone"
                                                        : "onboarding.control_method.unavailable")),
                              12, QFont::DemiBold, Ink::secondary(), &self, false);
                // The controller picks the detail key, so the reason why a method is off comes
                // from the same place as the decision itself.
                const auto detail =
                    qt(context.text(context.controller.controlMethodDetailKey(method)));
                auto* card = choiceCard(
                    kMethodLook, phone ? "iphone" : "safari.fill",
                    qt(context.text(titleKey(method))), tag, detail,
                    choosable && context.settings.onboardingControlMethod() == method, &self);
                card->setObjectName(QString("controlMethod_") + core::rawValue(method).data());
                if (!choosable) {
                    // A disabled widget gets no mouse or keyboard input in Qt, so the handler
                    // attached below can't be set off by the user. The arrow cursor takes away the
                    // hint that the card can be clicked.
                    card->setEnabled(false);
                    card->setCursor(Qt::ArrowCursor);
                    card->setAccessibleName(qt(context.text(titleKey(method))));
                    card->setAccessibleDescription(detail);
                    // The effect covers the card with everything in it, so no label or symbol
                    // needs a dimmed colour. A Qt effect belongs to a single widget, which deletes
                    // it, so each dimmed card gets its own.
                    auto* dim = new QGraphicsOpacityEffect(card);
                    dim->setOpacity(0.55);
                    card->setGraphicsEffect(dim);
                }
                card->makeChoice(choosable && context.settings.onboardingControlMethod() == method,
                                 [&context, method](CardButton&) {
                                     context.controller.selectControlMethod(method);
                                 });
                cards->addWidget(card);
            }
            column.addLayout(cards);
        },
        parent);
}

}  // namespace farvox::onboarding::view
