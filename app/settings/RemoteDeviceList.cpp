/*
 * Shows the connected remotes as cards, or a status panel when there are none, and reports which
 * card was chosen. setCards() drops the earlier content and builds everything anew, as a column or
 * a row. A card does not select itself: a click goes out through `onSelect`, the card returns to
 * its old look, and the choice shows once setCards() brings cards with a new `isCurrent`. Size
 * hint, battery and mark rectangles and painting repeat the same pixel offsets, so they have to
 * change together.
 */
#include "app/settings/RemoteDeviceList.h"

#include <QBoxLayout>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSignalBlocker>
#include <QToolTip>

#include "app/settings/PageBuilding.h"
#include "app/ui/GlassLook.h"
#include "app/ui/Symbols.h"

namespace farvox::settings {

namespace {

constexpr int kHorizontalPadding = 10;
constexpr int kVerticalPadding = 8;
constexpr int kRowSpacing = 5;
constexpr double kCornerRadius = 10;

// Sizes are in pixels, like the paddings and offsets the texts are laid out with.
QFont fontOfSize(const QFont& base, int pixels, QFont::Weight weight = QFont::Normal) {
    QFont font = base;
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

// Same signature as PageBuilding::accentColor(), so this file names that namespace explicitly; a
// using directive for it would make the calls below ambiguous.
QColor accentColor(const QPalette& palette) {
    return palette.color(QPalette::Highlight);
}

// The panel and card shape: a rounded rectangle filled and outlined one pixel wide.
void drawRoundedBox(QPainter& painter, const QRectF& box, const QColor& fill,
                    const QColor& outline) {
    QPainterPath path;
    // A one-pixel line is centred on its path. Half a pixel inwards, it covers the outermost
    // pixels whole (0 to 1 on the left) instead of losing half of itself outside the widget.
    const auto inner = box.adjusted(0.5, 0.5, -0.5, -0.5);
    path.addRoundedRect(inner, kCornerRadius, kCornerRadius);
    painter.fillPath(path, fill);
    painter.setPen(QPen(outline, 1));
    // drawPath() also fills with the painter's brush, so callers must pass a painter without one,
    // as a new painter is.
    painter.drawPath(path);
}

// The empty panel: the status beside a remote symbol, on the card shape.
class EmptyPanel final : public QWidget {
  public:
    using QWidget::QWidget;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        const auto& colors = palette();
        drawRoundedBox(painter, QRectF(rect()),
                       ui::withOpacity(colors.color(QPalette::WindowText), 0.045),
                       ui::withOpacity(ui::secondaryTextColor(colors), 0.18));
    }
};

// The remote symbol of the empty panel, as big as the layout asks.
class SymbolView final : public QWidget {
  public:
    SymbolView(std::string name, int side, QWidget* parent = nullptr)
        : QWidget(parent), name_(std::move(name)) {
        setFixedSize(side, side);
    }

  protected:
    // Reads the palette at each painting, so a changed palette needs no new widget.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        ui::drawSymbol(painter, name_, QRectF(rect()), ui::secondaryTextColor(palette()));
    }

  private:
    std::string name_;
};

}  // namespace

RemoteDeviceCardView::RemoteDeviceCardView(RemoteDeviceCard card, QString connectedText,
                                           QString currentText, bool vertical, QWidget* parent)
    : QAbstractButton(parent),
      card_(std::move(card)),
      connectedText_(std::move(connectedText)),
      currentText_(std::move(currentText)),
      vertical_(vertical) {
    setCheckable(true);
    // From here on the members are read, as the parameters have been moved from. The state is set
    // before `toggled` is connected, so the first check mark is not taken for a choice.
    setChecked(card_.isCurrent);
    setText(QString::fromStdString(card_.name));
    setAccessibleName(text());
    setCursor(Qt::PointingHandCursor);
    // Reached with Tab, pressed with Space; a click leaves the focus where it is.
    setFocusPolicy(Qt::TabFocus);
    // In a column the card grows with the list's width; in a row it keeps the width of its size
    // hint.
    setSizePolicy(vertical ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Any toggle selects; the checked look follows the settings, never the toggle itself.
    connect(this, &QAbstractButton::toggled, this, [this] {
        // Without the blocker, setting the state back would emit `toggled` a second time within
        // the first, and the list would report one click as two choices. Pressing the current card
        // ends up here too: it stays checked, and its id is reported again.
        const QSignalBlocker quiet(this);
        setChecked(card_.isCurrent);
    });
}

// A card in a row has a fixed width whatever its texts, and a long name is elided. A card in a
// column asks for the wider of its two lines.
QSize RemoteDeviceCardView::sizeHint() const {
    const QFontMetrics title(fontOfSize(font(), 13, QFont::DemiBold));
    const QFontMetrics status(fontOfSize(font(), 12));
    const int height = 2 * kVerticalPadding + title.height() + kRowSpacing + status.height();
    if (!vertical_) {
        return {kRowCardWidth, height};
    }
    // Dot, gap, connected text, gap, battery, gap, level. With texts 60 and 30 pixels wide: 10 + 4
    // + 60 + 7 + 20 + 4 + 30 = 135, and 155 with the padding.
    const int statusWidth = 10 + 4 + status.horizontalAdvance(connectedText_) + 7 + 20 + 4 +
                            status.horizontalAdvance(QString::fromStdString(card_.levelText));
    // Room for the mark is counted for every card, so the wanted width does not change with the
    // selection.
    const int titleWidth = title.horizontalAdvance(text()) + 6 + 16;
    return {2 * kHorizontalPadding + std::max(statusWidth, titleWidth), height};
}

// In a column the card may shrink to 120 pixels; in a row it does not shrink.
QSize RemoteDeviceCardView::minimumSizeHint() const {
    return vertical_ ? QSize(120, sizeHint().height()) : sizeHint();
}

// Where the mark goes, at the trailing end and centred on the title line: in a card 200 pixels
// wide it starts at 200 - 10 - 15 = 175. It is computed for every card, so callers check
// `isCurrent` first.
QRectF RemoteDeviceCardView::currentMarkRect() const {
    const QFontMetrics title(fontOfSize(font(), 13, QFont::DemiBold));
    const double side = 15;
    return {width() - kHorizontalPadding - side, kVerticalPadding + (title.height() - side) / 2.0,
            side, side};
}

// Covers the battery symbol and the level beside it, for both painting and the tooltip. With a
// connected text 60 pixels wide it starts at 10 + 10 + 4 + 60 + 7 = 91.
QRectF RemoteDeviceCardView::batteryRect() const {
    const QFontMetrics title(fontOfSize(font(), 13, QFont::DemiBold));
    const QFontMetrics status(fontOfSize(font(), 12));
    const double top = kVerticalPadding + title.height() + kRowSpacing;
    const double left = kHorizontalPadding + 10 + 4 + status.horizontalAdvance(connectedText_) + 7;
    const double width = 20 + 4 + status.horizontalAdvance(QString::fromStdString(card_.levelText));
    return {left, top, width, static_cast<double>(status.height())};
}

void RemoteDeviceCardView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const auto& colors = palette();
    const auto accent = accentColor(colors);
    const auto secondary = ui::secondaryTextColor(colors);
    // Hides the button's text(), which is why the name is read through `this` below.
    const auto text = colors.color(QPalette::WindowText);
    drawRoundedBox(
        painter, QRectF(rect()),
        card_.isCurrent ? ui::withOpacity(accent, 0.13) : ui::withOpacity(text, 0.045),
        card_.isCurrent ? ui::withOpacity(accent, 0.65) : ui::withOpacity(secondary, 0.18));
    if (hasFocus()) {
        ui::paintFocusRing(painter, ui::continuousRoundedRect(QRectF(rect()), kCornerRadius),
                           colors);
    }

    // Title row: the name on one line, the current marker at the end.
    const auto titleFont = fontOfSize(font(), 13, QFont::DemiBold);
    const QFontMetrics title(titleFont);
    // The current card gives up 15 + 6 = 21 pixels of its name to the mark; at a width of 200 the
    // name has 200 - 20 - 21 = 159 left before it is elided.
    const double markSpace = card_.isCurrent ? currentMarkRect().width() + 6 : 0;
    const QRectF nameBox(kHorizontalPadding, kVerticalPadding,
                         width() - 2 * kHorizontalPadding - markSpace, title.height());
    painter.setFont(titleFont);
    painter.setPen(text);
    painter.drawText(
        nameBox, Qt::AlignLeft | Qt::AlignVCenter,
        title.elidedText(this->text(), Qt::ElideRight, static_cast<int>(nameBox.width())));
    if (card_.isCurrent) {
        ui::drawSymbol(painter, "checkmark.circle.fill", currentMarkRect(), accent);
    }

    // Status row: connected in green, then the battery in its tint.
    const auto statusFont = fontOfSize(font(), 12);
    const QFontMetrics status(statusFont);
    painter.setFont(statusFont);
    const double top = kVerticalPadding + title.height() + kRowSpacing;
    // The symbols are centred on this line, whatever the height of the font.
    const double middle = top + status.height() / 2.0;
    const auto green = PageBuilding::tintColor(StatusTint::green, colors);
    ui::drawSymbol(painter, "circle.fill", QRectF(kHorizontalPadding + 1, middle - 4, 8, 8), green);
    painter.setPen(green);
    const double connectedLeft = kHorizontalPadding + 14;
    painter.drawText(
        QRectF(connectedLeft, top, status.horizontalAdvance(connectedText_) + 1, status.height()),
        Qt::AlignLeft | Qt::AlignVCenter, connectedText_);

    const auto battery = batteryRect();
    const auto tint = PageBuilding::tintColor(card_.batteryTint, colors);
    const QRectF symbolBox(battery.left(), middle - 8, 20, 16);
    ui::drawSymbol(painter, card_.batterySymbol, symbolBox.adjusted(0, 1, 0, -1), tint);
    // The badge reaches 3 pixels past the symbol (8 back, 11 wide), and the level starts 4 past
    // it, so the two do not touch.
    if (card_.showsChargingBadge) {
        // The bolt on a window-coloured circle at the symbol's lower trailing corner.
        const QRectF badge(symbolBox.right() - 8, symbolBox.bottom() - 8, 11, 11);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colors.color(QPalette::Window));
        painter.drawEllipse(badge);
        ui::drawSymbol(painter, "bolt.fill", badge.adjusted(2, 2, -2, -2), green);
    }
    // Has to be set again after the badge, which turns the pen off.
    painter.setPen(tint);
    painter.drawText(QRectF(battery.left() + 24, top, battery.width() - 24 + 1, status.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(card_.levelText));
}

// Chooses the tooltip by the part of the card under the pointer; elsewhere one still showing is
// hidden. Returning true keeps the base class from handling the tooltip as well.
bool RemoteDeviceCardView::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const QPointF at = help->pos();
        if (batteryRect().contains(at)) {
            QToolTip::showText(help->globalPos(), QString::fromStdString(card_.powerText), this);
        } else if (card_.isCurrent && currentMarkRect().contains(at)) {
            QToolTip::showText(help->globalPos(), currentText_, this);
        } else {
            QToolTip::hideText();
        }
        return true;
    }
    return QAbstractButton::event(event);
}

// The list stays empty until the first setCards().
RemoteDeviceList::RemoteDeviceList(bool vertical, QWidget* parent)
    : QWidget(parent), vertical_(vertical) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

// Deletion waits for the event loop because setCards() may be called from `onSelect` or
// `onReconnect`, while a button inside the old content is still emitting its signal. Hiding it at
// once keeps old and new from showing together. The other two pointers lead into the old content
// and must go with it.
void RemoteDeviceList::clear() {
    if (content_) {
        content_->hide();
        content_->deleteLater();
    }
    content_ = nullptr;
    emptyStatus_ = nullptr;
    reconnect_ = nullptr;
}

// Searches the present content alone, so cards still waiting for deletion are left out. Empty
// before the first setCards() and while the status panel shows.
std::vector<RemoteDeviceCardView*> RemoteDeviceList::cardViews() const {
    std::vector<RemoteDeviceCardView*> views;
    if (content_) {
        for (auto* view : content_->findChildren<RemoteDeviceCardView*>()) {
            views.push_back(view);
        }
    }
    return views;
}

void RemoteDeviceList::setCards(const std::vector<RemoteDeviceCard>& cards, const Texts& texts) {
    clear();
    if (cards.empty()) {
        auto* panel = new EmptyPanel;
        panel->setObjectName(QStringLiteral("remoteDeviceEmptyPanel"));
        auto* column = new QVBoxLayout(panel);
        column->setContentsMargins(10, 10, 10, 10);
        column->setSpacing(8);
        const auto alignment = vertical_ ? Qt::AlignLeft : Qt::AlignHCenter;
        column->addWidget(new SymbolView("appletvremote.gen4.fill", vertical_ ? 24 : 18), 0,
                          alignment);
        emptyStatus_ = new QLabel(texts.connectionStatus);
        emptyStatus_->setObjectName(QStringLiteral("remoteDeviceEmptyStatus"));
        emptyStatus_->setWordWrap(true);
        emptyStatus_->setFont(fontOfSize(font(), 12));
        emptyStatus_->setAlignment(vertical_ ? Qt::AlignLeft : Qt::AlignHCenter);
        // Changes the text colour in a copy of the label's palette. The colour is fixed from then
        // on, until the next setCards().
        QPalette secondary = emptyStatus_->palette();
        secondary.setColor(QPalette::WindowText, ui::secondaryTextColor(palette()));
        emptyStatus_->setPalette(secondary);
        column->addWidget(emptyStatus_);
        // A column has no reconnect button, and `reconnect_` stays null there, as it does while
        // cards show.
        if (!vertical_) {
            reconnect_ = new QPushButton(texts.reconnect);
            reconnect_->setObjectName(QStringLiteral("remoteDeviceReconnect"));
            connect(reconnect_, &QPushButton::clicked, this, [this] {
                // Looked up at the click, so the callback may be set after the cards; without one
                // the click does nothing.
                if (onReconnect) {
                    onReconnect();
                }
            });
            column->addWidget(reconnect_, 0, Qt::AlignHCenter);
        }
        content_ = panel;
    } else {
        content_ = new QWidget;
        // The casts give both branches of the conditional one type, which two sibling layout
        // classes lack.
        QBoxLayout* box = vertical_ ? static_cast<QBoxLayout*>(new QVBoxLayout(content_))
                                    : static_cast<QBoxLayout*>(new QHBoxLayout(content_));
        box->setContentsMargins(0, 0, 0, 0);
        box->setSpacing(8);
        for (const auto& card : cards) {
            auto* view = new RemoteDeviceCardView(card, texts.connected, texts.current, vertical_);
            // `card` belongs to the caller's vector, which may be gone by the time of the click,
            // so the lambda keeps a copy of the id.
            const auto id = card.id;
            // Connected after the card's own handler and so called after it: the card has its old
            // look back before `onSelect` runs.
            connect(view, &QAbstractButton::toggled, this, [this, id] {
                if (onSelect) {
                    onSelect(id);
                }
            });
            box->addWidget(view);
        }
        // Takes the spare width, so the cards gather at the leading end.
        if (!vertical_) {
            box->addStretch(1);
        }
    }
    // Either branch made its content without a parent; adding it here makes it a child of the
    // list.
    layout()->addWidget(content_);
}

}  // namespace farvox::settings
