/*
 * Shows the current step's progress as a titled card of rows, each ticked once it is done. The
 * controller supplies both the title and the rows, and the presence of a title decides whether the
 * piece is visible at all. Visibility is settled when the piece is made and again at each refresh,
 * while the card itself is produced by the build function given to the base class.
 */
#include "app/onboarding/view/StepSupport.h"

namespace farvox::onboarding::view {

namespace {

// The checklist shows only on the steps that have one.
class ChecklistPiece final : public RebuildingPiece {
  public:
    // Sets the visibility here as well, because a piece that has not been refreshed yet must
    // already be hidden on a step without a checklist.
    ChecklistPiece(const OnboardingViewContext& context,
                   std::function<void(QWidget&, QVBoxLayout&)> build, QWidget* parent)
        : RebuildingPiece(0, std::move(build), parent), context_(context) {
        setVisible(context_.controller.progressChecklistTitleKey().has_value());
    }
    // Visibility is brought up to date before the contents, since moving to another step can add
    // or remove the checklist as a whole.
    void refresh() override {
        setVisible(context_.controller.progressChecklistTitleKey().has_value());
        RebuildingPiece::refresh();
    }

  private:
    const OnboardingViewContext& context_;
};

}  // namespace

OnboardingPiece* makeProgressChecklist(const OnboardingViewContext& context, QWidget* parent) {
    auto* piece = new ChecklistPiece(
        context,
        [&context](QWidget& self, QVBoxLayout& outer) {
            const auto title = context.controller.progressChecklistTitleKey();
            // The same test as the one for visibility: without a title nothing is added, and the
            // dereference of the title below relies on this return.
            if (!title) {
                return;
            }
            auto* card = new Card(Ink::material(), Ink::primary(0.10), 14, &self);
            card->setObjectName("progressChecklist");
            // With margins of 16 on both sides, the rows get 300 - 32 = 268 pixels.
            card->setFixedWidth(300);
            outer.addWidget(card);
            auto* column = new QVBoxLayout(card);
            column->setContentsMargins(16, 16, 16, 16);
            column->setSpacing(10);
            column->addWidget(
                makeLabel(qt(context.text(*title)), 14, QFont::DemiBold, Ink::primary(), card));
            for (const auto& row : context.controller.progressChecklistRows()) {
                auto* line = new Card(Ink::primary(0.055), {}, 9, card);
                // The name comes from the text key, so it tells rows apart only as long as their
                // keys differ.
                line->setObjectName(qt("checklist_" + row.textKey));
                line->setProperty("done", row.done);
                line->setMinimumHeight(36);
                auto* layout = new QHBoxLayout(line);
                layout->setContentsMargins(10, 0, 10, 0);
                layout->setSpacing(9);
                layout->addWidget(new SymbolView(row.done ? "checkmark.circle.fill" : "circle",
                                                 row.done ? Ink::green() : Ink::accent(0.65), 16,
                                                 line));
                auto* text = makeLabel(qt(context.text(row.textKey)), 12, QFont::Normal,
                                       Ink::secondary(), line);
                // A row that comes to be done is said.
                markAsStatus(*text, row.done);
                layout->addWidget(text, 1);
                column->addWidget(line);
            }
        },
        parent);
    piece->setObjectName("progressChecklistPiece");
    return piece;
}

}  // namespace farvox::onboarding::view
