// The binding card at the top of the left column: the remote picture, the press kinds of the
// selected button for the draft's macro, and the changes waiting for the save.
#include <QCheckBox>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <array>

#include "ParlivoMacroFarvox/view/FarvoxMacroView.h"
#include "ParlivoMacroFarvox/view/FarvoxRemotePreview.h"
#include "ParlivoMacroFarvox/view/MacroViewParts.h"
#include "platform/core/RawValueTable.h"

namespace farvox::macrofarvox::view {

namespace {

// Where the picture and the button card sit in the 272 × 234 remote area for the selected
// button: the picture on the far side, the card beside it level with the button's row.
struct CardPlacement {
    // The key of the row; placement() compares it with the selected button.
    FarvoxMacroButton button;
    // Left edge of the picture, which is 156 wide: 6 puts it at 6 to 162, 110 at 110 to 266, so it
    // keeps 6 pixels from the edge of the 272 wide area on its own side.
    int pictureX;
    // Left edge of the 102 wide button card: 164 ends at 266, 6 ends at 108. Either way 2 pixels
    // remain between card and picture, so the two x values of a row have to change together.
    int cardX;
    // Top edge of the card; the fraction is cut off when the geometry is set.
    double cardY;
    // True when the card stands left of the picture; its heading and tick boxes then align right,
    // towards the picture.
    bool trailing;
};

// The count must match the rows: with fewer rows the rest would be filled with zeros, and the last
// entry is what placement() falls back to.
constexpr std::array<CardPlacement, 12> kPlacements{{
    {FarvoxMacroButton::power, 110, 6, 0, true},
    {FarvoxMacroButton::up, 6, 164, 18.12, false},
    {FarvoxMacroButton::left, 110, 6, 34.5, true},
    {FarvoxMacroButton::ok, 6, 164, 34.5, false},
    {FarvoxMacroButton::right, 6, 164, 34.5, false},
    {FarvoxMacroButton::down, 6, 164, 50.88, false},
    {FarvoxMacroButton::back, 110, 6, 64.92, true},
    {FarvoxMacroButton::volumeUp, 6, 164, 64.92, false},
    {FarvoxMacroButton::home, 110, 6, 85.98, true},
    {FarvoxMacroButton::volumeDown, 6, 164, 85.98, false},
    {FarvoxMacroButton::menu, 110, 6, 107.04, true},
    {FarvoxMacroButton::tv, 6, 164, 107.04, false},
}};

// Returns a reference into the constant table, so callers may keep it for as long as they like.
const CardPlacement& placement(FarvoxMacroButton button) {
    for (const auto& entry : kPlacements) {
        if (entry.button == button) {
            return entry;
        }
    }
    // A button without a row gets the tv placement instead of a failure.
    return kPlacements.back();
}

}  // namespace

// Builds a new card from the model's current state. The handlers only call the model; the visible
// change comes with the redraw that follows. The card has no parent yet, so the caller has to
// place it.
QWidget* FarvoxMacroView::buildBindingCard() {
    const auto& state = model_.state();
    const bool hasDraft = state.draft.has_value();
    QWidget* card = new QWidget;
    card->setObjectName("macroBindingCard");
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(parts::label(text("macro.binding.title"), 16, QFont::DemiBold));
    layout->addWidget(parts::label(text("macro.binding.collapsed_hint"), 12, QFont::Normal, true));

    auto* editMode = new QCheckBox(text("macro.binding.edit_mode"));
    editMode->setObjectName("macroBindingEditMode");
    // Set before the connection below, so drawing the state does not report a toggle back to the
    // model.
    editMode->setChecked(state.isBindingEditorActive);
    editMode->setEnabled(hasDraft);
    editMode->setProperty("symbol",
                          state.isBindingEditorActive ? "pencil.circle.fill" : "pencil.circle");
    connect(editMode, &QCheckBox::toggled, this,
            [this](bool on) { model_.setBindingEditorActive(on); });
    layout->addWidget(editMode);
    layout->addWidget(parts::label(text("macro.binding.edit_mode_hint"), 12, QFont::Normal, true));

    // The remote area: picture and button card placed by hand.
    auto* area = new QWidget;
    area->setObjectName("macroBindingArea");
    area->setFixedSize(272, 234);
    const auto& place = placement(state.selectedBindingButton);
    auto* preview = new FarvoxRemotePreview(
        [this](FarvoxMacroButton button) { return model_.buttonTitle(button); }, area);
    preview->setSelectedButton(state.selectedBindingButton);
    // The model is asked about the tv button alone; a further reserved button has to be added to
    // this list.
    if (MacroPageModel::isReservedBindingButton(FarvoxMacroButton::tv)) {
        preview->setReservedButtons({FarvoxMacroButton::tv});
    }
    preview->setGeometry(place.pictureX, 0, 156, 234);
    preview->onSelect = [this](FarvoxMacroButton button) {
        model_.setSelectedBindingButton(button);
    };
    auto* buttonCard = new QWidget(area);
    buttonCard->setObjectName("macroBindingButtonCard");
    buttonCard->setProperty("trailing", place.trailing);
    auto* cardLayout = new QVBoxLayout(buttonCard);
    cardLayout->setContentsMargins(0, 0, 0, 0);
    cardLayout->setSpacing(8);
    const Qt::Alignment alignment = place.trailing ? Qt::AlignRight : Qt::AlignLeft;
    auto* heading = parts::label(
        format("macro.binding.selected_button", {model_.buttonTitle(state.selectedBindingButton)}),
        13, QFont::DemiBold);
    heading->setObjectName("macroBindingHeading");
    heading->setAlignment(alignment);
    cardLayout->addWidget(heading);
    for (const auto trigger : MacroPageModel::bindingTriggers()) {
        const std::string raw{core::rawValue(trigger)};
        auto* tick = new QCheckBox(QString::fromStdString(model_.triggerTitle(trigger)));
        tick->setObjectName(QString::fromStdString("macroBindingTick." + raw));
        // Right to left puts the box itself on the right of its text, next to the picture.
        tick->setLayoutDirection(place.trailing ? Qt::RightToLeft : Qt::LeftToRight);
        tick->setChecked(model_.isBindingTicked(trigger));
        tick->setEnabled(model_.isBindingTickable());
        // However it is ticked: a click, the keyboard or an assistive technology's toggle.
        connect(tick, &QCheckBox::toggled, this,
                [this, trigger](bool ticked) { model_.tickBinding(trigger, ticked); });
        cardLayout->addWidget(tick);
    }
    cardLayout->addStretch(1);
    // The card reaches from the button's row to the foot of the area.
    buttonCard->setGeometry(place.cardX, int(place.cardY), 102, 234 - int(place.cardY));
    layout->addWidget(area);

    for (const auto& change : model_.bindingChangeRows()) {
        const std::string raw{core::rawValue(change.trigger)};
        auto* row =
            new parts::Panel(ui::withOpacity(palette().color(QPalette::Highlight), 0.08), 8);
        row->setObjectName(QString::fromStdString("macroBindingChange." + raw));
        auto* rowLayout = new QVBoxLayout(row);
        rowLayout->setContentsMargins(10, 10, 10, 10);
        rowLayout->setSpacing(4);
        rowLayout->addWidget(parts::label(QString::fromStdString(change.currentLine), 12));
        rowLayout->addWidget(
            parts::label(QString::fromStdString(change.afterSaveLine), 12, QFont::DemiBold));
        layout->addWidget(row);
    }
    layout->addWidget(
        parts::label(text(hasDraft ? "macro.binding.description" : "macro.binding.no_action"), 12,
                     QFont::Normal, true));
    return card;
}

}  // namespace farvox::macrofarvox::view
