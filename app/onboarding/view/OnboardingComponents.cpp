/*
 * Draws the onboarding's symbols, tiles and cards, and builds labels, rows and notices from them.
 * Painted widgets store inks as roles and resolve them against their palette in paintEvent, while
 * labels and badges get a resolved colour once, when they are made. On a refresh the takeLook
 * methods copy a widget's own drawing fields and schedule a repaint only if one differs; texts and
 * sizes are left to reconcileLayout. Choice cards report through onToggled, so their action can
 * move from a fresh card to the one on screen.
 */
#include "app/onboarding/view/OnboardingComponents.h"

#include <QPainter>
#include <QPainterPath>

#include "app/ui/ChoiceButton.h"
#include "app/ui/GlassLook.h"
#include "app/ui/Symbols.h"

namespace farvox::onboarding::view {

QColor Ink::resolve(const QPalette& palette) const {
    QColor color;
    switch (role) {
        case Role::primary:
            color = palette.color(QPalette::WindowText);
            break;
        case Role::secondary:
            color = ui::secondaryTextColor(palette);
            break;
        case Role::tertiary:
            color = ui::withOpacity(palette.color(QPalette::WindowText), 0.3);
            break;
        case Role::accent:
            color = palette.color(QPalette::Highlight);
            break;
        case Role::green:
            color = QColor(52, 178, 89);
            break;
        case Role::orange:
            color = QColor(240, 140, 0);
            break;
        case Role::white:
            color = QColor(255, 255, 255);
            break;
        case Role::material:
            color = palette.color(QPalette::Window);
            break;
        case Role::none:
            // Returns before the opacity step, so an ink without a role stays fully clear whatever
            // its opacity says.
            return Qt::transparent;
    }
    return ui::withOpacity(color, opacity);
}

QString qt(const std::string& text) {
    return QString::fromStdString(text);
}

SymbolView::SymbolView(std::string symbol, Ink ink, int side, QWidget* parent)
    : QWidget(parent), symbol_(std::move(symbol)), ink_(ink), side_(side) {
    setFixedSize(side, side);
    // Clicks fall through to the widget beneath, so a symbol inside a CardButton does not swallow
    // the press.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

// The cast is unchecked and relies on the caller to pair only widgets of the same class. The fixed
// size set in the constructor is not changed here, only the stored side.
bool SymbolView::takeLook(const QWidget& fresh) {
    const auto& other = static_cast<const SymbolView&>(fresh);
    if (symbol_ != other.symbol_ || !(ink_ == other.ink_) || side_ != other.side_) {
        symbol_ = other.symbol_;
        ink_ = other.ink_;
        side_ = other.side_;
        update();
    }
    return true;
}

void SymbolView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    ui::drawSymbol(painter, symbol_, QRectF(rect()), ink_.resolve(palette()));
}

SymbolTile::SymbolTile(std::string symbol, Ink symbolInk, int symbolSide, Ink fill, int side,
                       double radius, QWidget* parent)
    : QWidget(parent),
      symbol_(std::move(symbol)),
      symbolInk_(symbolInk),
      symbolSide_(symbolSide),
      fill_(fill),
      radius_(radius) {
    setFixedSize(side, side);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

// The tile's outer side is held only as the widget's fixed size, not as a field, so a difference
// in that side alone triggers no copy and no repaint here.
bool SymbolTile::takeLook(const QWidget& fresh) {
    const auto& other = static_cast<const SymbolTile&>(fresh);
    if (symbol_ != other.symbol_ || !(symbolInk_ == other.symbolInk_) ||
        symbolSide_ != other.symbolSide_ || !(fill_ == other.fill_) || radius_ != other.radius_) {
        symbol_ = other.symbol_;
        symbolInk_ = other.symbolInk_;
        symbolSide_ = other.symbolSide_;
        fill_ = other.fill_;
        radius_ = other.radius_;
        update();
    }
    return true;
}

void SymbolTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    if (radius_ < 0) {
        shape.addEllipse(QRectF(rect()));
    } else {
        shape = ui::continuousRoundedRect(QRectF(rect()), radius_);
    }
    painter.fillPath(shape, fill_.resolve(palette()));
    // Centres the symbol in the tile: a side of 36 with a symbol of 20 puts the box at (36 - 20) /
    // 2 = 8, from 8 to 28. Dividing by 2.0 keeps the half pixel when the difference is odd.
    const QRectF box((width() - symbolSide_) / 2.0, (height() - symbolSide_) / 2.0, symbolSide_,
                     symbolSide_);
    ui::drawSymbol(painter, symbol_, box, symbolInk_.resolve(palette()));
}

QLabel* makeLabel(const QString& text, int pixelSize, QFont::Weight weight, Ink ink,
                  QWidget* parent, bool wrap) {
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    label->setFont(font);
    label->setWordWrap(wrap);
    // Plain text shows any markup characters in a text as they are, where QLabel's default would
    // guess at rich text.
    label->setTextFormat(Qt::PlainText);
    QPalette palette = label->palette();
    // The colour is fixed at this moment. Once set on the label, the role no longer follows a
    // parent's palette, so a change between light and dark needs the colour resolved and set
    // again.
    palette.setColor(QPalette::WindowText, ink.resolve(label->palette()));
    label->setPalette(palette);
    // Inside a card that is a button the inherited role would be the button text's.
    label->setForegroundRole(QPalette::WindowText);
    return label;
}

// A dynamic property lets any widget carry the mark without a class of its own. A widget never
// marked has no such property, which isStatus reads as false.
void markAsStatus(QWidget& widget, bool status) {
    widget.setProperty("onboardingStatus", status);
}

bool isStatus(const QWidget& widget) {
    return widget.property("onboardingStatus").toBool();
}

QString statusText(const QWidget& widget) {
    // A label answers with its own text even while hidden; the visibility test below applies only
    // to labels inside another widget.
    if (const auto* label = qobject_cast<const QLabel*>(&widget)) {
        return label->text();
    }
    QStringList texts;
    for (const auto* label : widget.findChildren<QLabel*>()) {
        // Visibility is judged relative to the card, so the texts count even before the window is
        // shown, while a label hidden within the card is left out. Labels reading "A" and "B" give
        // "A B".
        if (label->isVisibleTo(&widget) && !label->text().isEmpty()) {
            texts << label->text();
        }
    }
    return texts.join(QLatin1Char(' '));
}

QLabel* makeStepTitle(const QString& text, QWidget* parent) {
    auto* title = makeLabel(text, 30, QFont::Bold, Ink::primary(), parent);
    // Starts from the font makeLabel has set, so the size and weight survive when the letter
    // spacing is added.
    QFont font = title->font();
    font.setLetterSpacing(QFont::AbsoluteSpacing, -0.5);
    title->setFont(font);
    // The name takes part in matching live and fresh widgets, so a title is paired with a title
    // and not with some other label.
    title->setObjectName("stepTitle");
    return title;
}

QLabel* makeStepDetail(const QString& text, int pixelSize, QWidget* parent) {
    auto* detail = makeLabel(text, pixelSize, QFont::Normal, Ink::secondary(), parent);
    detail->setObjectName("stepDetail");
    return detail;
}

Card::Card(Ink fill, Ink border, double radius, QWidget* parent)
    : QWidget(parent), fill_(fill), border_(border), radius_(radius) {}

void Card::setInks(Ink fill, Ink border) {
    fill_ = fill;
    border_ = border;
    update();
}

bool Card::takeLook(const QWidget& fresh) {
    const auto& other = static_cast<const Card&>(fresh);
    if (!(fill_ == other.fill_) || !(border_ == other.border_) || radius_ != other.radius_) {
        radius_ = other.radius_;
        // The repaint that setInks schedules covers the changed radius too.
        setInks(other.fill_, other.border_);
    }
    return true;
}

namespace {
void paintCard(QWidget& widget, Ink fill, Ink border, double radius) {
    QPainter painter(&widget);
    painter.setRenderHint(QPainter::Antialiasing);
    // A one-pixel pen is centred on its path, so the half-pixel inset keeps the whole border
    // inside the widget: at a width of 100 the path runs from 0.5 to 99.5 and the stroke covers 0
    // to 100.
    const QRectF box = QRectF(widget.rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath shape = ui::continuousRoundedRect(box, radius);
    painter.fillPath(shape, fill.resolve(widget.palette()));
    if (!border.isNone()) {
        painter.setPen(QPen(border.resolve(widget.palette()), 1));
        painter.drawPath(shape);
    }
    // The ring follows the full rectangle, not the inset one, and is painted last so that the fill
    // and border do not cover it.
    if (widget.hasFocus()) {
        ui::paintFocusRing(painter, ui::continuousRoundedRect(QRectF(widget.rect()), radius),
                           widget.palette());
    }
}
}  // namespace

void Card::paintEvent(QPaintEvent*) {
    paintCard(*this, fill_, border_, radius_);
}

CardButton::CardButton(Ink fill, Ink border, double radius, QWidget* parent)
    : QAbstractButton(parent), fill_(fill), border_(border), radius_(radius) {
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setFocusPolicy(Qt::TabFocus);
}

bool CardButton::takeLook(const QWidget& fresh) {
    const auto& other = static_cast<const CardButton&>(fresh);
    if (!(fill_ == other.fill_) || !(border_ == other.border_) || radius_ != other.radius_) {
        radius_ = other.radius_;
        setInks(other.fill_, other.border_);
    }
    return true;
}

void CardButton::focusInEvent(QFocusEvent* event) {
    // The base class must go first: in an exclusive group it narrows Tab focus to one button, and
    // the call after it makes the other choices reachable again.
    QAbstractButton::focusInEvent(event);
    ui::keepChoicesTabbable(*this);
}

void CardButton::makeChoice(bool chosen, std::function<void(CardButton& card)> choose) {
    setCheckable(true);
    setAutoExclusive(true);
    // Set before the action is attached, so showing the current choice does not count as making
    // one.
    setChecked(chosen);
    onToggled(*this, [choose = std::move(choose)](QAbstractButton& card, bool checked) {
        // Moving from one choice to another toggles both cards, the old one off and the new one
        // on. Only the one turned on runs its action, so a change of choice is reported once.
        if (checked) {
            // Uses the card handed in rather than capturing this, because the card that made the
            // closure may be a fresh copy deleted after its action has moved to the live one.
            choose(static_cast<CardButton&>(card));
        }
    });
}

void CardButton::setInks(Ink fill, Ink border) {
    fill_ = fill;
    border_ = border;
    update();
}

QSize CardButton::sizeHint() const {
    return layout() ? layout()->sizeHint() : QAbstractButton::sizeHint();
}

QSize CardButton::minimumSizeHint() const {
    return layout() ? layout()->minimumSize() : QAbstractButton::minimumSizeHint();
}

void CardButton::paintEvent(QPaintEvent*) {
    paintCard(*this, fill_, border_, radius_);
}

Ink choiceFill(bool chosen) {
    return chosen ? Ink::accent(0.09) : Ink::primary(0.035);
}

Ink choiceBorder(bool chosen) {
    return chosen ? Ink::accent(0.65) : Ink::primary(0.08);
}

Card* makeStatusCard(const std::string& symbol, bool done, const QString& title,
                     const QString& detail, QWidget* parent) {
    auto* card = new Card(Ink::primary(0.035), {}, 12, parent);
    card->setObjectName("statusCard");
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(13);
    const Ink tint = done ? Ink::green() : Ink::accent();
    // The radius of -1 makes the tile a circle. Its fill reuses the tint's role at 0.10, so the
    // disc turns green together with the symbol when done.
    row->addWidget(new SymbolTile(symbol, tint, 20, Ink{tint.role, 0.10}, 36, -1, card), 0,
                   Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    // What the card's title says (connected, waiting, received) is a status.
    auto* heading = makeLabel(title, 14, QFont::DemiBold, Ink::primary(), card);
    markAsStatus(*heading);
    texts->addWidget(heading);
    texts->addWidget(makeLabel(detail, 12, QFont::Normal, Ink::secondary(), card));
    row->addLayout(texts, 1);
    return card;
}

QWidget* makeFeatureRow(const std::string& symbol, const QString& text, QWidget* parent) {
    auto* widget = new QWidget(parent);
    auto* row = new QHBoxLayout(widget);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto* column = new QWidget(widget);
    // A fixed column lines up the texts of stacked rows: the 18-pixel symbol sits centred with 4
    // pixels on either side.
    column->setFixedWidth(26);
    auto* inner = new QHBoxLayout(column);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->addWidget(new SymbolView(symbol, Ink::accent(), 18, column), 0, Qt::AlignCenter);
    row->addWidget(column);
    row->addWidget(makeLabel(text, 14, QFont::Medium, Ink::primary(), widget), 1);
    return widget;
}

Card* makeNoticeCard(const std::string& symbol, Ink tint, const QString& text, double fillOpacity,
                     double borderOpacity, QWidget* parent) {
    // Only the tint's role reaches the fill and border, each at the opacity passed for it; the
    // tint's own opacity affects the symbol alone.
    auto* card = new Card(Ink{tint.role, fillOpacity}, Ink{tint.role, borderOpacity}, 12, parent);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(10);
    row->addWidget(new SymbolView(symbol, tint, 16, card), 0, Qt::AlignTop);
    row->addWidget(makeLabel(text, 12, QFont::Normal, Ink::secondary(), card), 1);
    return card;
}

namespace {
class Badge final : public QLabel, public TakesLook {
  public:
    using QLabel::QLabel;
    // The capsule depends only on the badge's size and palette, so there is no field to copy and
    // the live badge can stay.
    bool takeLook(const QWidget&) override { return true; }

  protected:
    void paintEvent(QPaintEvent* event) override {
        {
            // This painter has its own scope because it must end before QLabel opens another on
            // the same widget. The capsule comes first so the text lies on top; half the height as
            // radius rounds the ends fully, 10 for a height of 20.
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.fillPath(ui::continuousRoundedRect(QRectF(rect()), height() / 2.0),
                             Ink::accent(0.10).resolve(palette()));
        }
        QLabel::paintEvent(event);
    }
};
}  // namespace

QLabel* makeBadge(const QString& text, QWidget* parent) {
    auto* badge = new Badge(text, parent);
    QFont font = badge->font();
    font.setPixelSize(12);
    font.setWeight(QFont::DemiBold);
    badge->setFont(font);
    badge->setContentsMargins(7, 2, 7, 2);
    QPalette palette = badge->palette();
    palette.setColor(QPalette::WindowText, Ink::accent().resolve(badge->palette()));
    badge->setPalette(palette);
    badge->setForegroundRole(QPalette::WindowText);
    // Keeps a layout from stretching the capsule beyond its text and margins.
    badge->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return badge;
}

SymbolView* makeSelectionMark(bool chosen, int side, QWidget* parent) {
    return new SymbolView(chosen ? "checkmark.circle.fill" : "circle",
                          chosen ? Ink::accent() : Ink::secondary(), side, parent);
}

// Empties the layout but leaves the layout itself in place for reuse; the pointer must not be
// null.
void clearLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        // Refreshes run on a later turn of the main queue, never inside a widget's own
        // handler, so the widgets go at once.
        delete item->widget();
        // A nested layout is its own item, so the delete below destroys it. It has to be emptied
        // first, since destroying a layout does not delete the widgets it arranged.
        if (QLayout* inner = item->layout()) {
            clearLayout(inner);
        }
        delete item;
    }
}

}  // namespace farvox::onboarding::view
