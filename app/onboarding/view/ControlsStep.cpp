/*
 * Builds the step in which the user tries out the remote's buttons. It draws one tile for each
 * RemoteButton, in three columns, and marks those found in the controller's set of tested buttons.
 * Below the grid, three marks and a line of text show the progress towards three different
 * buttons. The step has no click handlers; it just reflects that set at the time the builder runs.
 */
#include <QGridLayout>

#include "app/onboarding/view/StepSupport.h"

namespace farvox::onboarding::view {

OnboardingPiece* makeControlsStep(const OnboardingViewContext& context, QWidget* parent) {
    return rebuildingStep(
        16,
        [&context](QWidget& self, QVBoxLayout& column) {
            const auto& tested = context.controller.testedControlButtons();
            column.addWidget(makeStepTitle(qt(context.text("onboarding.controls.title")), &self));
            column.addWidget(
                makeStepDetail(qt(context.text("onboarding.controls.detail")), 14, &self));
            auto* grid = new QGridLayout;
            grid->setHorizontalSpacing(8);
            grid->setVerticalSpacing(8);
            int index = 0;
            // Tiles follow the order of allCases, so a new RemoteButton value gets its tile
            // without a change here, as long as it has a name text.
            for (const auto button : core::allCases<foundation::RemoteButton>()) {
                const bool done = tested.contains(button);
                auto* tile = new Card(done ? Ink::green(0.10) : Ink::primary(0.035), {}, 9, &self);
                tile->setObjectName(QString("controlButton_") + core::rawValue(button).data());
                tile->setFixedHeight(38);
                auto* row = new QHBoxLayout(tile);
                row->setContentsMargins(10, 0, 10, 0);
                row->setSpacing(8);
                row->addWidget(new SymbolView(done ? "checkmark.circle.fill" : "circle",
                                              done ? Ink::green() : Ink::secondary(), 15, tile));
                auto* name =
                    makeLabel(qt(context.text(foundation::fullNameKey(button))), 12,
                              done ? QFont::DemiBold : QFont::Normal, Ink::primary(), tile, true);
                // Wrapping onto a second line in a narrow column, never widening the grid.
                row->addWidget(name, 1);
                // Fills row by row: the fifth button has index 4 and lands in row 4 / 3 = 1,
                // column 4 % 3 = 1.
                grid->addWidget(tile, index / 3, index % 3);
                ++index;
            }
            // Equal stretch keeps the columns equally eager to grow, whatever the length of the
            // names.
            for (int c = 0; c < 3; ++c) {
                grid->setColumnStretch(c, 1);
            }
            column.addLayout(grid);
            auto* progress = new QHBoxLayout;
            progress->setContentsMargins(0, 4, 0, 0);
            progress->setSpacing(8);
            // The cast to int lets the size be compared with the signed counters below.
            const auto count = static_cast<int>(tested.size());
            // The marks count buttons and don't stand for particular ones: with two tested, the
            // first two are filled, and with five all three are. The 3 here must agree with the 3
            // that picks the text below.
            for (int position = 0; position < 3; ++position) {
                const bool done = position < count;
                progress->addWidget(new SymbolView(done ? "checkmark.circle.fill" : "circle",
                                                   done ? Ink::green() : Ink::secondary(), 18,
                                                   &self));
            }
            auto* text = makeLabel(qt(context.text(count >= 3 ? "onboarding.controls.ready"
                                                              : "onboarding.controls.waiting")),
                                   13, QFont::Medium, Ink::secondary(), &self);
            text->setObjectName("controlsProgressText");
            markAsStatus(*text);
            progress->addWidget(text, 1);
            column.addLayout(progress);
        },
        parent);
}

}  // namespace farvox::onboarding::view
