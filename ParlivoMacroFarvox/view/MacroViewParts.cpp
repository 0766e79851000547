/*
 * Small builders for the widgets of the macro pages, so that labels, buttons, dividers and panels
 * share fonts, colours and sizes. Colours taken from a palette are read once, when the widget is
 * built. The buttons and the divider are made without a parent, so the caller must place them in a
 * layout or give them one.
 */
#include "ParlivoMacroFarvox/view/MacroViewParts.h"

#include <QGridLayout>
#include <QPainter>
#include <string>

#include "app/ui/Symbols.h"

namespace farvox::macrofarvox::view::parts {

QLabel* label(const QString& text, int pixelSize, QFont::Weight weight, bool secondary,
              QWidget* parent) {
    auto* result = new QLabel(text, parent);
    QFont font = result->font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    result->setFont(font);
    result->setWordWrap(true);
    if (secondary) {
        QPalette palette = result->palette();
        // The secondary colour is derived from the label's own palette and set on a copy, which
        // setPalette() then applies.
        palette.setColor(QPalette::WindowText, ui::secondaryTextColor(palette));
        result->setPalette(palette);
    }
    return result;
}

QPushButton* button(const QString& text, const QString& objectName,
                    ui::CompatibilityButtonStyle style, std::string_view symbol) {
    auto* result = new QPushButton(text);
    result->setObjectName(objectName);
    ui::applyButtonStyle(*result, style);
    if (!symbol.empty()) {
        // The icon takes the colour of the text beside it: HighlightedText on a prominent button,
        // ButtonText otherwise.
        result->setIcon(ui::symbolIcon(
            symbol, result->palette().color(style == ui::CompatibilityButtonStyle::prominent
                                                ? QPalette::HighlightedText
                                                : QPalette::ButtonText)));
        // The size is passed because a string_view need not end in a null character.
        result->setProperty("symbol", QString::fromUtf8(symbol.data(), qsizetype(symbol.size())));
    }
    return result;
}

// The face shows only the symbol, so the text goes into the tooltip and the accessible name.
QPushButton* iconButton(const QString& text, const QString& objectName, std::string_view symbol) {
    auto* result = new QPushButton;
    result->setObjectName(objectName);
    result->setFlat(true);
    result->setToolTip(text);
    result->setAccessibleName(text);
    result->setIcon(ui::symbolIcon(symbol, result->palette().color(QPalette::ButtonText)));
    result->setProperty("symbol", QString::fromUtf8(symbol.data(), qsizetype(symbol.size())));
    result->setFixedSize(24, 24);
    return result;
}

// The style and the "chosen" property are both set from the flag here; nothing in this function
// updates them later.
QPushButton* choiceButton(const QString& text, const QString& objectName, bool chosen) {
    auto* result = button(
        text, objectName,
        chosen ? ui::CompatibilityButtonStyle::prominent : ui::CompatibilityButtonStyle::standard);
    result->setProperty("chosen", chosen);
    result->setMinimumHeight(28);
    return result;
}

QFrame* divider(bool vertical) {
    auto* line = new QFrame;
    line->setFrameShape(vertical ? QFrame::VLine : QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    QPalette palette = line->palette();
    // A plain QFrame line is drawn in the WindowText colour, so that role carries the outline
    // colour.
    palette.setColor(QPalette::WindowText, ui::outlineColor(palette));
    line->setPalette(palette);
    return line;
}

Panel::Panel(QColor fill, double radius, QWidget* parent)
    : QFrame(parent), fill_(fill), radius_(radius) {}

// QFrame's own painting is not called, so only the rounded fill appears and a frame shape set on
// the panel would not show.
void Panel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(ui::continuousRoundedRect(QRectF(rect()), radius_), fill_);
}

// Fills row by row: with 3 columns, widget 4 goes to row 1, column 1, counted from 0. columns must
// be above 0 if there are widgets, since it divides the index. Equal stretch goes to all columns,
// even those left empty by a short list.
void fillGrid(QGridLayout& grid, const std::vector<QWidget*>& widgets, int columns) {
    for (std::size_t i = 0; i < widgets.size(); ++i) {
        grid.addWidget(widgets[i], int(i) / columns, int(i) % columns);
    }
    for (int column = 0; column < columns; ++column) {
        grid.setColumnStretch(column, 1);
    }
}

// A fixed colour that does not follow the palette, like green and red below.
QColor orange() {
    return {230, 126, 34};
}
QColor green() {
    return {52, 168, 83};
}
QColor red() {
    return {220, 53, 69};
}

}  // namespace farvox::macrofarvox::view::parts
