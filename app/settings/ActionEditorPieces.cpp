/*
 * Makes the small widgets an editor page is assembled from, each built from the values passed in
 * and meant to be rebuilt when those values change. A choice tile derives its size hint from its
 * font and text; the grid takes the tallest hint as the height of every row and places its tiles
 * whenever it is resized. The functions that build a widget return it without a parent, so the
 * caller has to put it in a layout or own it otherwise. The one later change is
 * sayKeyNotRecordable(), which finds the recording bar's prompt by its object name.
 */
#include "app/settings/ActionEditorPieces.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <algorithm>

#include "app/automation/KeyLabels.h"
#include "app/automation/KeyboardShortcutVocabulary.h"
#include "app/foundation/ButtonTexts.h"
#include "app/settings/PageBuilding.h"
#include "app/ui/ChoiceButton.h"
#include "app/ui/GlassLook.h"
#include "app/ui/Symbols.h"

namespace farvox::settings::ActionEditorPieces {

using namespace PageBuilding;

namespace {

QColor primaryColor(const QPalette& palette) {
    return palette.color(QPalette::WindowText);
}

// A widget that paints a rounded rectangle of a colour behind its layout.
class RoundedBackground final : public QWidget {
  public:
    // The fill is a finished colour kept by value, so a later palette change does not recolour the
    // block.
    RoundedBackground(QColor fill, double radius) : fill_(fill), radius_(radius) {}

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill_);
        painter.drawPath(ui::continuousRoundedRect(QRectF(rect()), radius_));
    }

  private:
    QColor fill_;
    double radius_;
};

}  // namespace

// The symbol is picked once and copied into a std::string, so both views need to last only for
// this call.
ChoiceTile::ChoiceTile(const QString& title, bool chosen, std::string_view chosenSymbol,
                       std::string_view plainSymbol, Look look, QWidget* parent)
    : QAbstractButton(parent),
      chosen_(chosen),
      symbol_(chosen ? chosenSymbol : plainSymbol),
      look_(look) {
    setText(title);
    // The check mark serves assistive technologies, while painting reads chosen_. Both are set
    // only here, and the empty nextCheckState() keeps a click from toggling the mark, so a changed
    // choice needs a new tile.
    setCheckable(true);
    setAutoExclusive(true);
    setChecked(chosen);
    setCursor(Qt::PointingHandCursor);
    // A click leaves the focus where it is.
    setFocusPolicy(Qt::TabFocus);
    QFont font = this->font();
    font.setPixelSize(13);
    font.setWeight(chosen ? QFont::DemiBold : QFont::Normal);
    setFont(font);
    // The painted title may be cut short with an ellipsis; the tooltip still gives it in full.
    setToolTip(title);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ChoiceTile::focusInEvent(QFocusEvent* event) {
    QAbstractButton::focusInEvent(event);
    // Qt's own handler takes Tab focus away from the other buttons of an exclusive set, so this
    // has to run after it to keep them reachable.
    ui::keepChoicesTabbable(*this);
}

QSize ChoiceTile::sizeHint() const {
    const QFontMetrics metrics(font());
    // Left margin, 16 pixel symbol, gap, text, right margin: with a spacing of 7 that is 43 pixels
    // plus the text. These numbers must match the boxes in paintEvent(), or the title is elided at
    // its preferred width.
    return {10 + 16 + look_.spacing + metrics.horizontalAdvance(text()) + 10,
            std::max(look_.minimumHeight, metrics.height() + 12)};
}

QSize ChoiceTile::minimumSizeHint() const {
    // Leaves 20 pixels for the text, 63 in all with a spacing of 7; paintEvent() elides what does
    // not fit.
    return {10 + 16 + look_.spacing + 20 + 10, sizeHint().height()};
}

void ChoiceTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = accentColor(palette());
    const QColor secondary = secondaryColor(palette());
    // Half a pixel inwards on each side, the one pixel outline covers whole edge pixels and is not
    // clipped by the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const auto shape = ui::continuousRoundedRect(box, 8);
    const double enabledFactor = isEnabled() ? 1.0 : 0.55;
    painter.setPen(QPen(
        chosen_ ? ui::withOpacity(accent, look_.chosenOutline) : ui::withOpacity(secondary, 0.16),
        1));
    painter.setBrush(chosen_ ? ui::withOpacity(accent, look_.chosenFill)
                             : ui::withOpacity(primaryColor(palette()), look_.plainFill));
    painter.drawPath(shape);
    if (hasFocus()) {
        ui::paintFocusRing(painter, shape, palette());
    }
    // Set after the shape and the focus ring are drawn, so a disabled tile fades only its symbol
    // and text.
    painter.setOpacity(enabledFactor);
    const QRectF symbolBox(10, (height() - 16) / 2.0, 16, 16);
    ui::drawSymbol(painter, symbol_, symbolBox, chosen_ ? accent : secondary);
    painter.setFont(font());
    painter.setPen(chosen_ && look_.accentText ? accent : primaryColor(palette()));
    // The text starts after the symbol and its gap: with a spacing of 7 and a width of 120 it
    // begins at 33 and gets 77 pixels.
    const QRect textBox(10 + 16 + look_.spacing, 0, width() - (10 + 16 + look_.spacing) - 10,
                        height());
    painter.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft,
                     QFontMetrics(font()).elidedText(text(), Qt::ElideRight, textBox.width()));
}

AdaptiveGrid::AdaptiveGrid(int minimumColumnWidth, int spacing, QWidget* parent)
    : QWidget(parent), minimumColumnWidth_(minimumColumnWidth), spacing_(spacing) {
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Fewer columns mean more rows, so the height follows from the width; the policy says so in
    // step with hasHeightForWidth().
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Takes the tile as a child, so it must not be null. This only asks the parent layout to measure
// again; positions come from place() on a resize, so add the tiles before the grid is laid out.
void AdaptiveGrid::addTile(QWidget* tile) {
    tile->setParent(this);
    tiles_.push_back(tile);
    updateGeometry();
}

int AdaptiveGrid::columnsFor(int width) const {
    // One spacing is added to the width because n columns have only n - 1 gaps. With a minimum of
    // 150 and a spacing of 8, a width of 470 gives 478 / 158 = 3 columns, and 465 gives 2. A grid
    // narrower than one column still gets one, which also keeps the callers from dividing by zero.
    return std::max(1, (width + spacing_) / (minimumColumnWidth_ + spacing_));
}

int AdaptiveGrid::heightForWidth(int width) const {
    if (tiles_.empty()) {
        // With no rows, the sum at the end would come out as minus one spacing.
        return 0;
    }
    const int columns = columnsFor(width);
    // Rounds up so that a partly filled last row counts: 7 tiles in 3 columns give (7 + 2) / 3 = 3
    // rows.
    const int rows = (static_cast<int>(tiles_.size()) + columns - 1) / columns;
    int rowHeight = 0;
    for (auto* tile : tiles_) {
        rowHeight = std::max(rowHeight, tile->sizeHint().height());
    }
    return rows * rowHeight + (rows - 1) * spacing_;
}

QSize AdaptiveGrid::sizeHint() const {
    // Prefers the width of exactly three columns with their two gaps.
    const int width = 3 * minimumColumnWidth_ + 2 * spacing_;
    return {width, heightForWidth(width)};
}

QSize AdaptiveGrid::minimumSizeHint() const {
    return {minimumColumnWidth_, heightForWidth(minimumColumnWidth_)};
}

void AdaptiveGrid::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place(event->size().width());
}

void AdaptiveGrid::place(int width) {
    const int columns = columnsFor(width);
    // Whole pixels only: 470 wide with 3 columns and a spacing of 8 gives 454 / 3 = 151 each, and
    // the pixel left over stays free at the right.
    const int columnWidth = (width - (columns - 1) * spacing_) / columns;
    int rowHeight = 0;
    for (auto* tile : tiles_) {
        // The same row height as in heightForWidth(); if the two differed, the last row would be
        // cut off or leave a gap.
        rowHeight = std::max(rowHeight, tile->sizeHint().height());
    }
    for (std::size_t index = 0; index < tiles_.size(); ++index) {
        // Fills row by row: with 3 columns, index 4 lands in column 1 of row 1.
        const int column = static_cast<int>(index) % columns;
        const int row = static_cast<int>(index) / columns;
        tiles_[index]->setGeometry(column * (columnWidth + spacing_), row * (rowHeight + spacing_),
                                   columnWidth, rowHeight);
    }
}

QWidget* tintedBlock(QWidget* content, int padding, double radius) {
    auto* block =
        new RoundedBackground(ui::withOpacity(primaryColor(content->palette()), 0.035), radius);
    auto* layout = new QVBoxLayout(block);
    layout->setContentsMargins(padding, padding, padding, padding);
    // The layout makes the content a child of the block, so deleting the block deletes the content
    // too.
    layout->addWidget(content);
    return block;
}

QWidget* recordingBar(const foundation::LocalizationStore& localization,
                      std::function<void()> cancel) {
    auto* bar = new RoundedBackground(ui::withOpacity(accentColor(QPalette()), 0.1), 9);
    bar->setObjectName("recordingBar");
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(10);
    const QColor accent = accentColor(bar->palette());
    row->addWidget(symbol("keyboard.fill", accent, 14, 18));
    auto* prompt =
        sizedText(q(localization.string("shortcut.editor.recording_prompt")), 13, QFont::DemiBold);
    // sayKeyNotRecordable() looks the prompt up by this name, so change both together.
    prompt->setObjectName("recordingPrompt");
    QPalette palette = prompt->palette();
    palette.setColor(QPalette::WindowText, accent);
    prompt->setPalette(palette);
    row->addWidget(prompt);
    row->addStretch(1);
    auto* cancelButton = button(q(localization.string("common.action.cancel")));
    cancelButton->setObjectName("cancelRecordingButton");
    // The bar is the connection's context, so the callback cannot run once the bar is gone. An
    // empty callback makes the button do nothing.
    QObject::connect(cancelButton, &QPushButton::clicked, bar, [cancel = std::move(cancel)] {
        if (cancel) {
            cancel();
        }
    });
    row->addWidget(cancelButton);
    return bar;
}

void sayKeyNotRecordable(QWidget* within, const foundation::LocalizationStore& localization) {
    // Searches the whole tree below the widget. A null widget, or one with no recording bar open,
    // is accepted and nothing changes.
    auto* prompt = within ? within->findChild<QLabel*>("recordingPrompt") : nullptr;
    if (prompt != nullptr) {
        prompt->setText(q(localization.string("shortcut.editor.key_not_recordable")));
    }
}

QWidget* shortcutSummary(const std::optional<foundation::CustomKeyboardShortcut>& shortcut,
                         const foundation::LocalizationStore& localization,
                         std::uint16_t dictationKey) {
    auto* summary = new RoundedBackground(ui::withOpacity(QColor(128, 128, 128), 0.14), 9);
    summary->setObjectName("shortcutSummary");
    summary->setMinimumHeight(42);
    summary->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(summary);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(8);
    const QString title =
        shortcut ? q(automation::keyCombinationLabel(*shortcut, localization, dictationKey))
                 : q(localization.string("shortcut.editor.not_recorded"));
    const QColor secondary = secondaryColor(summary->palette());
    row->addWidget(
        shortcut ? symbol("keyboard.badge.checkmark", tintColor(StatusTint::green, {}), 18, 22)
                 : symbol("keyboard", secondary, 18, 22));
    auto* label = sizedText(title, 16, QFont::DemiBold, !shortcut);
    label->setObjectName("shortcutSummaryText");
    row->addWidget(label, 1);
    return summary;
}

QWidget* statusLabel(const QString& text, std::string_view symbolName, const QColor& color,
                     bool wraps) {
    auto* host = new QWidget;
    auto* row = new QHBoxLayout(host);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    // Kept at the top, so the symbol stays beside the first line when the text wraps.
    row->addWidget(symbol(symbolName, color, 13, 16), 0, Qt::AlignTop);
    auto* label = sizedText(text, 12, QFont::DemiBold, false, wraps);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    label->setObjectName("statusText");
    row->addWidget(label, 1);
    return host;
}

QWidget* captureFeedback(SettingsController& controller, std::string_view contextID) {
    const auto feedback = controller.shortcutCaptureFeedback(contextID);
    if (!feedback) {
        // The caller has to check for null before adding the result to a layout.
        return nullptr;
    }
    const auto line = captureFeedbackLine(feedback->result);
    const auto& localization = controller.dependencies().localization;
    auto* widget = statusLabel(q(localization.string(line.key)), line.symbol,
                               tintColor(line.tint, QPalette()), line.wraps);
    // Names the host; the label inside keeps the name "statusText". The property below holds the
    // untranslated key, which tells outcomes apart in any language.
    widget->setObjectName("captureFeedback");
    widget->setProperty("textKey", q(line.key));
    return widget;
}

}  // namespace farvox::settings::ActionEditorPieces
