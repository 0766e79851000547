/*
 * Shows the transcript history as widgets built from the state of a view model. Changes in the
 * view model, the model, the settings or the palette ask rebuilder_ for a rebuild, which throws
 * away the content, notice and footer and makes them anew. Clicks do not alter the widgets
 * directly: they go to the view model or the model, whose change signals lead to the next rebuild.
 * Whatever must outlast a rebuild, such as the selection, the open days and the copied mark, is
 * therefore kept outside the widgets.
 */
#include "app/history/view/TranscriptHistorySection.h"

#include <QAbstractButton>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "app/history/view/HistoryFormatting.h"
#include "app/ui/GlassLook.h"
#include "app/ui/GlassPanel.h"
#include "app/ui/Symbols.h"
#include "app/ui/TintedBox.h"
#include "platform/core/Text.h"

namespace farvox::history::view {

namespace {

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

// The colour roles of the section, from the widget's palette.
struct Colours {
    QColor accent;
    QColor primary;
    QColor secondary;
    QColor tertiary;
    QColor separator;
    // These two do not come from the palette, so they stay the same in light and dark themes.
    QColor orange{255, 149, 0};
    QColor destructive{224, 52, 43};

    // `tertiary` is computed from `primary`. Members are initialised in the order of their
    // declaration, so `primary` must stay declared above it.
    explicit Colours(const QPalette& palette)
        : accent(palette.color(QPalette::Highlight)),
          primary(palette.color(QPalette::WindowText)),
          secondary(ui::secondaryTextColor(palette)),
          tertiary(ui::withOpacity(primary, 0.32)),
          separator(ui::outlineColor(palette)) {}
};

QColor withAlpha(const QColor& colour, qreal alpha) {
    return ui::withOpacity(colour, alpha);
}

QIcon symbolIcon(std::string_view name, const QColor& colour) {
    return ui::symbolIcon(name, colour);
}

// Sizes are in pixels, to fit the fixed pixel sizes of the rows and chips; setPixelSize replaces a
// point size in the base font, while its family is kept.
QFont fontOf(const QFont& base, int pixels, QFont::Weight weight = QFont::Normal) {
    QFont font = base;
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

// Writes a colour for a style sheet, with the alpha as a fraction to three places: the section's
// orange becomes "rgba(255,149,0,1.000)".
QString cssColour(const QColor& colour) {
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(colour.alphaF(), 0, 'f', 3);
}

// A one-line label that elides what does not fit instead of widening its parent.
class ElidedLabel final : public QLabel {
  public:
    // The ignored horizontal policy makes a layout disregard the width of the full text, so the
    // label takes what room is left over.
    ElidedLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setTextFormat(Qt::PlainText);
    }
    // QLabel would ask for the width of its text as a minimum; zero lets the label shrink as far
    // as needed while its height is kept.
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

  protected:
    // The text is shortened anew at each painting, so it follows a resize without further code,
    // and text() still returns the full string.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(palette().color(foregroundRole()));
        painter.setFont(font());
        const auto elided =
            fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
        painter.drawText(contentsRect(), int(alignment()) | Qt::TextSingleLine, elided);
    }
};

// Plain text is forced because transcripts and application names come from outside: a spoken or
// pasted "<b>" must appear as written and not be taken for markup. The colour is fixed in the
// label's own palette, so an existing label does not follow a theme change until it is rebuilt.
QLabel* makeLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent,
                  bool elided = false) {
    QLabel* label = elided ? new ElidedLabel(text, parent) : new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

// `side` is in logical pixels. The widget's ratio makes a side of 16 a bitmap of 32 pixels on a 2×
// screen, which is still laid out as 16.
QPixmap iconPixmap(const QIcon& icon, int side, const QWidget* widget) {
    return icon.pixmap(QSize(side, side), widget->devicePixelRatioF());
}

// The application's icon in a square of `side`, or the placeholder: the application symbol on
// a faint rounded tile.
QPixmap applicationPixmap(ApplicationIcons& icons, const std::string& bundleIdentifier, int side,
                          const QWidget* widget, const Colours& colours) {
    const QIcon icon = icons.icon(bundleIdentifier);
    if (!icon.isNull() && !icon.availableSizes().isEmpty()) {
        return iconPixmap(icon, side, widget);
    }
    if (!icon.isNull()) {
        // An icon may list no sizes and still be able to draw itself, so it is tried; only a null
        // pixmap leads on to the placeholder.
        const auto pixmap = iconPixmap(icon, side, widget);
        if (!pixmap.isNull()) {
            return pixmap;
        }
    }
    const qreal ratio = widget->devicePixelRatioF();
    // The bitmap is allocated in device pixels and then told its ratio, so the painting below
    // works in logical units: a side of 32 at ratio 2 has 64 pixels and is painted from 0 to 32.
    QPixmap pixmap(QSize(side, side) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // The opacity is divided by the colour's own alpha, so a more translucent secondary colour
    // gets a larger factor: at alpha 0.5 it is 0.2 instead of 0.1.
    painter.setBrush(withAlpha(colours.secondary, 0.1 / colours.secondary.alphaF()));
    // The corner radius scales with the tile: 8 for a side of 32, 6 for a side of 24. The inset
    // below scales in the same way, 5.76 for a side of 32.
    painter.drawRoundedRect(QRectF(0, 0, side, side), 8 * side / 32.0, 8 * side / 32.0);
    const qreal inset = side * 0.18;
    symbolIcon("app.fill", colours.secondary)
        .paint(&painter, QRectF(inset, inset, side - 2 * inset, side - 2 * inset).toRect());
    return pixmap;
}

// The button has no text, so the tooltip doubles as the accessible name. It takes the focus by the
// Tab key but not by a click.
QToolButton* makeIconButton(std::string_view symbol, const QColor& colour,
                            const std::string& tooltip, const QString& name, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setIcon(symbolIcon(symbol, colour));
    button->setIconSize(QSize(16, 16));
    button->setToolTip(q(tooltip));
    button->setAccessibleName(q(tooltip));
    button->setFocusPolicy(Qt::TabFocus);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// The text colour is written into the style sheet, which means that only a rebuild brings in a new
// palette's colour.
QPushButton* makeTextButton(const QString& text, const QColor& colour, const QFont& font,
                            const QString& name, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setFlat(true);
    button->setFont(font);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(
        QStringLiteral(
            "QPushButton { border: none; padding: 3px 4px; color: %1; text-align: left; }"
            "QPushButton:hover { text-decoration: underline; }")
            .arg(cssColour(colour)));
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return button;
}

// A filled strip one pixel thick rather than a frame line, so the current style has no say in its
// look. The length is left to the layout.
QFrame* makeDivider(Qt::Orientation orientation, const Colours& colours, QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::NoFrame);
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, colours.separator);
    line->setPalette(palette);
    if (orientation == Qt::Horizontal) {
        line->setFixedHeight(1);
    } else {
        line->setFixedWidth(1);
    }
    return line;
}

// A chip of the application switcher: an icon, a title and a count, on an accent tile while it
// is selected.
class ChipButton final : public QAbstractButton {
  public:
    ChipButton(QPixmap icon, bool symbolTile, QString title, QString count, bool selected,
               QWidget* parent)
        : QAbstractButton(parent),
          icon_(std::move(icon)),
          symbolTile_(symbolTile),
          title_(std::move(title)),
          count_(std::move(count)),
          selected_(selected) {
        setCursor(Qt::PointingHandCursor);
        // paintEvent draws title_ itself; the button's text is set for assistive tools and for the
        // tooltip that makeChip takes from it.
        setText(title_);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override { return {158, 50}; }
    // gridColumns() and this hint share the width of 142; change both together, or the grid's
    // columns no longer match what the chips need.
    QSize minimumSizeHint() const override { return {142, 50}; }
    bool isSelected() const { return selected_; }
    const QString& countText() const { return count_; }

  protected:
    void paintEvent(QPaintEvent*) override {
        const Colours colours(palette());
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (selected_) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(withAlpha(colours.accent, 0.12));
            painter.drawRoundedRect(QRectF(rect()), 10, 10);
        } else if (underMouse()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(withAlpha(colours.primary, 0.05));
            painter.drawRoundedRect(QRectF(rect()), 10, 10);
        }
        const QRect inner = rect().adjusted(9, 7, -9, -7);
        // QRect's centre rounds down, hence 15 and not 16. In a chip 50 high, `inner` runs from 7
        // to 42 with its centre at 24, so the icon covers 9 to 40 and leaves 9 pixels above and
        // below.
        const QRect iconRect(inner.left(), inner.center().y() - 15, 32, 32);
        if (symbolTile_) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(withAlpha(colours.accent, selected_ ? 0.12 : 0.06));
            painter.drawRoundedRect(QRectF(iconRect), 8, 8);
            // The 16-pixel symbol is centred on the 32-pixel tile in the same way: a tile from 9
            // to 40 has its centre at 24, the symbol covers 17 to 32, and 8 pixels remain on
            // either side.
            painter.drawPixmap(QRect(iconRect.center() - QPoint(7, 7), QSize(16, 16)), icon_);
        } else {
            painter.drawPixmap(iconRect, icon_);
        }
        // right() is the last pixel inside the rectangle, so 1 is added before the gap of 9. In a
        // chip 158 wide the icon ends at 40, the text starts at 50 and has 148 - 50 - 4 = 94
        // pixels.
        const int textLeft = iconRect.right() + 1 + 9;
        const int textWidth = inner.right() - textLeft - 4;
        const QFont titleFont = fontOf(font(), 13, QFont::Medium);
        const QFont countFont = fontOf(font(), 12);
        const QFontMetrics titleMetrics(titleFont);
        const QFontMetrics countMetrics(countFont);
        const int textHeight = titleMetrics.height() + 3 + countMetrics.height();
        // Title, a gap of 3 and count are centred as one block, whatever heights the font gives
        // them.
        const int top = inner.center().y() - textHeight / 2 + 1;
        painter.setFont(titleFont);
        painter.setPen(selected_ ? colours.accent : colours.primary);
        painter.drawText(QRect(textLeft, top, textWidth, titleMetrics.height()),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         titleMetrics.elidedText(title_, Qt::ElideRight, textWidth));
        painter.setFont(countFont);
        painter.setPen(colours.secondary);
        painter.drawText(
            QRect(textLeft, top + titleMetrics.height() + 3, textWidth, countMetrics.height()),
            Qt::AlignLeft | Qt::AlignVCenter,
            countMetrics.elidedText(count_, Qt::ElideRight, textWidth));
    }
    // paintEvent picks the hover tile by underMouse(), so entering and leaving each need a
    // repaint.
    void enterEvent(QEnterEvent* event) override {
        update();
        QAbstractButton::enterEvent(event);
    }
    void leaveEvent(QEvent* event) override {
        update();
        QAbstractButton::leaveEvent(event);
    }

  private:
    QPixmap icon_;
    bool symbolTile_;
    QString title_;
    QString count_;
    bool selected_;
};

// The header of a day group: chevron, day, a middle dot and the count.
class DayHeaderButton final : public QAbstractButton {
  public:
    DayHeaderButton(QString title, QString count, bool expanded, QWidget* parent)
        : QAbstractButton(parent),
          title_(std::move(title)),
          count_(std::move(count)),
          expanded_(expanded) {
        setText(title_);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override {
        // The extra 18 are the insets of 9 above and below that paintEvent takes off again; a
        // smaller hint would clip the title.
        return {200, QFontMetrics(fontOf(font(), 14, QFont::DemiBold)).height() + 18};
    }
    bool isExpanded() const { return expanded_; }

  protected:
    void paintEvent(QPaintEvent*) override {
        const Colours colours(palette());
        const QColor colour = expanded_ ? colours.accent : colours.secondary;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRect inner = rect().adjusted(4, 9, -4, -9);
        int x = inner.left();
        const int middle = inner.center().y();
        painter.drawPixmap(
            QRect(x + 1, middle - 5, 12, 12),
            iconPixmap(symbolIcon(expanded_ ? "chevron.down" : "chevron.right", colour), 12, this));
        // The chevron takes a cell of 14 and a gap of 9, so with the inset of 4 the title starts
        // at 27.
        x += 14 + 9;
        // Draws one piece at x and moves x past it, so the calls must run from left to right. A
        // piece that does not fit is elided to the room left, and once no room remains the later
        // ones are skipped. A text 88 wide needs 90 with its 2 spare pixels, and the next piece
        // starts 97 further on.
        const auto drawPiece = [&](const QString& text, const QFont& font, const QColor& pen) {
            painter.setFont(font);
            painter.setPen(pen);
            const QFontMetrics metrics = painter.fontMetrics();
            const int room = inner.right() - x;
            const int needed = metrics.horizontalAdvance(text) + 2;
            if (room <= 0) {
                return;
            }
            const QString shown =
                needed <= room ? text : metrics.elidedText(text, Qt::ElideRight, room);
            painter.drawText(QRect(x, inner.top(), std::min(needed, room), inner.height()),
                             Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
            x += std::min(needed, room) + 7;
        };
        drawPiece(title_, fontOf(font(), 14, QFont::DemiBold), colour);
        drawPiece(QStringLiteral("·"), fontOf(font(), 14), colours.tertiary);
        drawPiece(count_, fontOf(font(), 12, QFont::Medium), colour);
    }

  private:
    QString title_;
    QString count_;
    bool expanded_;
};

// The timeline beside a row: a thin line over the row's height and a dot at the first line.
class TimelineMarker final : public QWidget {
  public:
    TimelineMarker(QColor colour, QWidget* parent) : QWidget(parent), colour_(colour) {
        setFixedWidth(28);
        // The marker stretches over the row's full height. Rows stand in their group without
        // spacing, so the lines of neighbouring rows join into one.
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal centre = width() / 2.0;
        painter.fillRect(QRectF(centre - 0.5, 0, 1, height()), withAlpha(colour_, 0.78));
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour_);
        // The dot covers 17 to 25 and has its centre at 21, level with the middle of the time
        // label, which is 24 high and starts 9 below the row's top (9 + 12 = 21).
        painter.drawEllipse(QRectF(centre - 4, 17, 8, 8));
    }

  private:
    QColor colour_;
};

// The collapsed switcher's row of chips: scrolls sideways, also with an upright wheel.
class ChipRow final : public QScrollArea {
  public:
    using QScrollArea::QScrollArea;

  protected:
    void wheelEvent(QWheelEvent* event) override {
        const QPoint delta = event->angleDelta();
        // A sideways movement wins; only without one does the upright wheel count. A step of -120
        // raises the scroll value by 120, and the scroll bar keeps the value within its range.
        const int step = delta.x() != 0 ? delta.x() : delta.y();
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() - step);
        // Accepted even at either end of the row, so the surrounding page does not scroll while
        // the pointer is over the chips.
        event->accept();
    }
};

}  // namespace

// The callbacks given to the view model and to rebuilder_ capture `this`. The layout and the agent
// access slot must exist before the first rebuild(), which places its parts around the slot.
TranscriptHistorySection::TranscriptHistorySection(Dependencies dependencies, QWidget* parent)
    : QWidget(parent),
      dependencies_(dependencies),
      viewModel_({dependencies.model, dependencies.mainQueue,
                  [this](std::string_view key) { return text(key); }, dependencies.logger,
                  &core::localizedStandardCompare}),
      rebuilder_(dependencies.mainQueue, [this] { rebuild(); }) {
    setObjectName("transcriptHistorySection");
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(14);
    // This slot is made once and is left alone by rebuild(), so whatever is placed in it lasts.
    // The content and the notice are inserted above it and the footer is added below.
    agentAccessSlot_ = new QWidget(this);
    agentAccessSlot_->setObjectName("agentAccessSlot");
    auto* slotLayout = new QVBoxLayout(agentAccessSlot_);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    layout_->addWidget(agentAccessSlot_);

    // These handlers ask rebuilder_ and do not call rebuild() themselves: a rebuild deletes the
    // buttons whose clicks cause many of these changes, and a button must not be destroyed in the
    // middle of its own signal.
    viewModelSubscription_ = viewModel_.changed.connect([this] { rebuilder_.request(); });
    playbackSubscription_ = dependencies_.model.recordingPlaybackErrorChanged.connect(
        [this](const auto&) { rebuilder_.request(); });
    unreadableSubscription_ = dependencies_.model.unreadableApplicationsChanged.connect(
        [this](const auto&) { rebuilder_.request(); });
    settingsSubscription_ = dependencies_.settings.localTranscriptHistoryEnabledChanges().connect(
        [this](const bool&) { rebuilder_.request(); });
    rebuild();
}

TranscriptHistorySection::~TranscriptHistorySection() = default;

std::string TranscriptHistorySection::text(std::string_view key) const {
    return dependencies_.localization.string(key);
}

// The number is formatted for the locale first and then put into the translated phrase, so 1234
// enters the English one as "1,234".
std::string TranscriptHistorySection::entryCountText(std::int64_t count) const {
    return dependencies_.localization.format(
        "statistics.transcripts.entry_count",
        {formattedCount(count, dependencies_.localization.locale())});
}

void TranscriptHistorySection::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A spontaneous show comes from the window system, for instance when a minimised window is
    // restored; only a show made by the program counts as appearing.
    if (!event->spontaneous()) {
        viewModel_.handleAppear();
    }
}

void TranscriptHistorySection::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Only the expanded grid depends on the width. Comparing with the column count it was built
    // with avoids a rebuild for each pixel of a window being dragged.
    if (viewModel_.isApplicationSwitcherExpanded() && viewModel_.hasHistory() &&
        gridColumns() != builtColumns_) {
        rebuilder_.request();
    }
}

void TranscriptHistorySection::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Colours are fixed in label palettes, style sheets and pixmaps when the parts are built, so a
    // new palette shows only after a rebuild.
    if (event->type() == QEvent::PaletteChange) {
        rebuilder_.request();
    }
}

// n chips need 142n + 8(n - 1) pixels, which makes n the usable width plus 8, divided by 150 and
// rounded down: 640 gives 648 / 150 = 4, and four chips need 592. The minimum of 1 covers a narrow
// or not yet laid out section, and makeSwitcher relies on it because it divides by this number.
int TranscriptHistorySection::gridColumns() const {
    // The chips stand inside the records' panel.
    return std::max(1, (width() - 2 * ui::GlassPanel::kPadding + 8) / (142 + 8));
}

// A hidden section is not evaluated here, since showEvent does that when it is next shown. The
// rebuild is asked for in either case because the existing labels hold text in the old language.
void TranscriptHistorySection::retranslate() {
    // The name of the unknown application is part of the evaluation: evaluated again, as when
    // the section comes on screen.
    if (isVisible()) {
        viewModel_.handleAppear();
    }
    rebuilder_.request();
}

// Runs at once instead of through rebuilder_. It deletes the section's buttons, so it must not be
// called from one of their click handlers.
void TranscriptHistorySection::rebuildNow() {
    rebuild();
}

// Deleting a part also takes it out of the layout, and deleting the absent notice (null) does
// nothing. Pointers to widgets inside these parts are invalid afterwards.
void TranscriptHistorySection::rebuild() {
    delete content_;
    delete unreadableNotice_;
    delete footer_;
    // The row lay inside the deleted content. makeSwitcher sets the pointer again only for the
    // collapsed switcher, so null also tells centreSelectedChip that there is no row to scroll.
    chipRow_ = nullptr;
    content_ = viewModel_.hasHistory() ? makeRecordsArea() : makeEmptyState();
    unreadableNotice_ = makeUnreadableNotice();
    footer_ = makeFooter();
    // Index 0 puts the content above the agent access slot, and index 1 puts the notice between
    // the two; inserting them in another order would change the places.
    layout_->insertWidget(0, content_);
    if (unreadableNotice_ != nullptr) {
        layout_->insertWidget(1, unreadableNotice_);
    }
    layout_->addWidget(footer_);
    centreSelectedChip();
}

// Stacks the header, the switcher, a banner while a playback failure stands, the button for more
// applications and the day list. The make functions create their widgets under the section, and
// adding these to the panel's layout moves them under the panel, so they are deleted with it.
QWidget* TranscriptHistorySection::makeRecordsArea() {
    const Colours colours(palette());
    auto* area = new ui::GlassPanel(this);
    area->setObjectName("recordsArea");
    auto* layout = area->contentLayout();
    layout->setSpacing(16);
    layout->addWidget(makeHeader());
    layout->addWidget(makeSwitcher());
    if (const auto failure = dependencies_.model.recordingPlaybackError()) {
        layout->addWidget(makeBanner(*failure));
    }
    if (viewModel_.showsViewMoreByApplication()) {
        auto* more = makeTextButton(q(text("statistics.transcripts.view_more_by_application")),
                                    colours.accent, fontOf(font(), 12, QFont::Medium),
                                    "viewMoreButton", area);
        more->setIcon(symbolIcon("clock.arrow.circlepath", colours.accent));
        more->setIconSize(QSize(14, 14));
        // The added rule has the same selector as the one from makeTextButton and comes later, so
        // its padding wins while the colour and border stay.
        more->setStyleSheet(more->styleSheet() +
                            QStringLiteral("QPushButton { padding: 3px 8px; }"));
        connect(more, &QPushButton::clicked, this,
                [this] { viewModel_.expandApplicationSwitcher(); });
        layout->addWidget(more, 0, Qt::AlignLeft);
    }
    const auto& evaluation = viewModel_.evaluation();
    // There can be history without a day group to list; the switcher then stays usable and a line
    // of text takes the list's place.
    if (!evaluation.transcriptDayGroups.empty() || !evaluation.recordingDayGroups.empty()) {
        layout->addWidget(makeDayList());
    } else {
        auto* none = makeLabel(q(text("statistics.transcripts.no_recent_records")),
                               fontOf(font(), 13), colours.secondary, area);
        none->setObjectName("noRecentRecords");
        none->setWordWrap(true);
        none->setContentsMargins(12, 12, 12, 12);
        layout->addWidget(none);
    }
    return area;
}

// Puts the title and count on the left and the buttons on the right. The title is an eliding label
// in the stretching column, so a long application name is shortened instead of pushing the buttons
// out.
QWidget* TranscriptHistorySection::makeHeader() {
    const Colours colours(palette());
    auto* header = new QWidget(this);
    header->setObjectName("listHeader");
    auto* layout = new QHBoxLayout(header);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto* title = makeLabel(q(viewModel_.headerTitle()), fontOf(font(), 22, QFont::DemiBold),
                            colours.primary, header, true);
    title->setObjectName("headerTitle");
    auto* count = makeLabel(q(entryCountText(viewModel_.headerCount())), fontOf(font(), 12),
                            colours.secondary, header);
    count->setObjectName("headerCount");
    titles->addWidget(title);
    titles->addWidget(count);
    layout->addLayout(titles, 1);
    layout->addSpacing(16);
    // Both conditions are needed: the view model must offer the deletion, and the summary must be
    // there to supply the key and the name.
    if (const auto& summary = viewModel_.evaluation().selectedApplicationSummary;
        viewModel_.showsDeleteApplication() && summary) {
        auto* remove = makeTextButton(q(text("statistics.transcripts.delete_application")),
                                      colours.destructive, fontOf(font(), 12, QFont::Medium),
                                      "deleteApplicationButton", header);
        connect(remove, &QPushButton::clicked, this,
                [this, key = summary->id, name = summary->name] {
                    askToDelete({TranscriptDeletionRequest::Application{key, name}});
                });
        layout->addWidget(remove, 0, Qt::AlignVCenter);
    }
    const bool expanded = viewModel_.isApplicationSwitcherExpanded();
    auto* toggle =
        makeTextButton(q(text(expanded ? "statistics.transcripts.collapse_applications"
                                       : "statistics.transcripts.expand_applications")),
                       colours.accent, fontOf(font(), 12, QFont::Medium), "switcherToggle", header);
    toggle->setIcon(symbolIcon(expanded ? "chevron.up" : "chevron.down", colours.accent));
    toggle->setIconSize(QSize(12, 12));
    // The reversed direction puts the chevron to the right of the text; the order of the words is
    // not affected.
    toggle->setLayoutDirection(Qt::RightToLeft);
    connect(toggle, &QPushButton::clicked, this,
            [this] { viewModel_.toggleApplicationSwitcher(); });
    layout->addWidget(toggle, 0, Qt::AlignVCenter);
    return header;
}

// Without a summary this makes the chip for all applications, with a symbol on a tile, the count
// of recent sessions and a click that clears the selection. With one it shows that application's
// icon and count and selects it by its key.
QWidget* TranscriptHistorySection::makeChip(
    const std::optional<TranscriptApplicationSummary>& summary, bool selected) {
    const Colours colours(palette());
    ChipButton* chip;
    if (summary) {
        chip = new ChipButton(
            applicationPixmap(dependencies_.applicationIcons, summary->bundleIdentifier, 32, this,
                              colours),
            false, q(summary->name),
            q(formattedCount(summary->count, dependencies_.localization.locale())), selected, this);
        // centreSelectedChip finds the chip by this name, so the prefix must be the same in both
        // places.
        chip->setObjectName(q("chip." + summary->id));
        // The chip shows a bare number; the description gives assistive tools the full phrase.
        chip->setAccessibleDescription(q(entryCountText(summary->count)));
        connect(chip, &QAbstractButton::clicked, this,
                [this, key = summary->id] { viewModel_.selectApplication(key); });
    } else {
        const auto recent = viewModel_.evaluation().recentSessionCount;
        chip = new ChipButton(
            iconPixmap(
                symbolIcon("square.grid.2x2.fill", selected ? colours.accent : colours.secondary),
                16, this),
            true, q(text("statistics.transcripts.all_applications")),
            q(formattedCount(recent, dependencies_.localization.locale())), selected, this);
        chip->setObjectName("chip.all");
        chip->setAccessibleDescription(q(entryCountText(recent)));
        connect(chip, &QAbstractButton::clicked, this,
                [this] { viewModel_.selectApplication(std::nullopt); });
    }
    // The title may be elided on the chip, so the tooltip carries it whole.
    chip->setToolTip(chip->text());
    return chip;
}

// Builds one of two forms: expanded, a grid that wraps to the width; collapsed, one line that
// scrolls sideways. Only the collapsed form sets chipRow_, and only the grid sets builtColumns_.
QWidget* TranscriptHistorySection::makeSwitcher() {
    const Colours colours(palette());
    const auto& evaluation = viewModel_.evaluation();
    const bool allSelected = !viewModel_.selectedApplicationKey().has_value();
    const auto isSelected = [&](const TranscriptApplicationSummary& summary) {
        return evaluation.effectiveSelectedApplicationKey == summary.id;
    };
    auto* switcher = new QWidget(this);
    switcher->setObjectName(viewModel_.isApplicationSwitcherExpanded() ? "switcherGrid"
                                                                       : "switcherRow");
    if (viewModel_.isApplicationSwitcherExpanded()) {
        auto* grid = new QGridLayout(switcher);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setHorizontalSpacing(8);
        grid->setVerticalSpacing(8);
        // Kept for resizeEvent, which asks for a rebuild only when the width would give another
        // number.
        builtColumns_ = gridColumns();
        std::vector<QWidget*> chips{makeChip(std::nullopt, allSelected)};
        for (const auto& summary : evaluation.applicationSummaries) {
            chips.push_back(makeChip(summary, isSelected(summary)));
        }
        for (std::size_t index = 0; index < chips.size(); ++index) {
            chips[index]->setMaximumWidth(220);
            // Fills row by row, with the chip for all applications first: in four columns, index 5
            // lands in row 1, column 1.
            grid->addWidget(chips[index], int(index) / builtColumns_, int(index) % builtColumns_);
        }
        for (int column = 0; column < builtColumns_; ++column) {
            // Equal stretch gives the columns like shares of the spare width, until a chip reaches
            // its maximum of 220.
            grid->setColumnStretch(column, 1);
        }
        return switcher;
    }
    auto* row = new QHBoxLayout(switcher);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    // This chip and the divider stand outside the scroll area, so they stay in view while the
    // applications scroll.
    auto* all = makeChip(std::nullopt, allSelected);
    all->setFixedWidth(166);
    row->addWidget(all);
    auto* divider = makeDivider(Qt::Vertical, colours, switcher);
    divider->setFixedHeight(42);
    row->addWidget(divider, 0, Qt::AlignVCenter);
    chipRow_ = new ChipRow(switcher);
    chipRow_->setObjectName("chipRow");
    chipRow_->setFrameShape(QFrame::NoFrame);
    chipRow_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipRow_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The chips keep their own width instead of being fitted to the viewport; otherwise there
    // would be nothing to scroll. Three chips take 3 × 158 + 2 × 8 = 490 pixels.
    chipRow_->setWidgetResizable(false);
    chipRow_->viewport()->setAutoFillBackground(false);
    auto* chips = new QWidget;
    auto* chipLayout = new QHBoxLayout(chips);
    chipLayout->setContentsMargins(0, 0, 0, 0);
    chipLayout->setSpacing(8);
    for (const auto& summary : evaluation.applicationSummaries) {
        auto* chip = makeChip(summary, isSelected(summary));
        chip->setParent(chips);
        chip->setFixedWidth(158);
        chipLayout->addWidget(chip);
    }
    // The scroll area does not resize its widget here, so the holder has to be given its full size
    // explicitly.
    chips->adjustSize();
    chipRow_->setWidget(chips);
    // The row stands on the panel: the scroll area would fill the chips' background.
    chips->setAutoFillBackground(false);
    // With both scroll bars switched off, the height of the chips alone is enough.
    chipRow_->setFixedHeight(chips->sizeHint().height());
    row->addWidget(chipRow_, 1);
    return switcher;
}

// Scrolls the collapsed row to the selected chip, but only when the effective key differs from the
// one at the last call. The key is recorded before the early return, so a change that happens
// without a row, as in the expanded grid, counts as handled.
void TranscriptHistorySection::centreSelectedChip() {
    const auto& key = viewModel_.evaluation().effectiveSelectedApplicationKey;
    const bool changed = key != centredKey_;
    centredKey_ = key;
    if (!changed || !key || !chipRow_) {
        return;
    }
    if (auto* chip = chipRow_->widget()->findChild<QWidget*>(q("chip." + *key))) {
        // The margin asks for equal room on both sides of the chip: a viewport of 500 and a chip
        // of 158 give 171 each. A chip wider than the viewport gets 0 rather than a negative
        // margin.
        const int margin = std::max(0, (chipRow_->viewport()->width() - chip->width()) / 2);
        chipRow_->ensureWidgetVisible(chip, margin, 0);
    }
}

QWidget* TranscriptHistorySection::makeBanner(RecordingPlaybackFailure failure) {
    const Colours colours(palette());
    auto* banner = new ui::TintedBox(withAlpha(colours.orange, 0.1), 8, this);
    banner->setObjectName("playbackErrorBanner");
    auto* layout = new QHBoxLayout(banner);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(8);
    auto* symbol = new QLabel(banner);
    symbol->setPixmap(
        iconPixmap(symbolIcon("exclamationmark.triangle.fill", colours.orange), 16, this));
    layout->addWidget(symbol, 0, Qt::AlignVCenter);
    // A failure other than the two named ones gets the "unavailable" text, and so would a kind
    // added later.
    const char* key = failure == RecordingPlaybackFailure::missingAsset
                          ? "statistics.transcripts.recording_playback_error.missing"
                      : failure == RecordingPlaybackFailure::invalidAsset
                          ? "statistics.transcripts.recording_playback_error.invalid"
                          : "statistics.transcripts.recording_playback_error.unavailable";
    auto* message = makeLabel(q(text(key)), fontOf(font(), 12), colours.secondary, banner);
    message->setObjectName("bannerMessage");
    message->setWordWrap(true);
    layout->addWidget(message, 1);
    layout->addSpacing(8);
    auto* close = makeIconButton("xmark", colours.secondary, text("common.action.dismiss"),
                                 "bannerClose", banner);
    // The click only tells the model; the banner goes when a rebuild finds no failure there.
    connect(close, &QToolButton::clicked, this,
            [this] { dependencies_.model.dismissRecordingPlaybackError(); });
    layout->addWidget(close, 0, Qt::AlignVCenter);
    return banner;
}

// Returns null when there is nothing to report, and rebuild() then adds no widget. The notice
// stands apart from the records area, so it can appear together with the empty state as well.
QWidget* TranscriptHistorySection::makeUnreadableNotice() {
    const auto& names = dependencies_.model.unreadableApplications();
    if (names.empty()) {
        return nullptr;
    }
    std::string list;
    for (const auto& name : names) {
        // The translated separator goes before each name but the first, so two names are joined by
        // one separator with none at the end.
        list += (list.empty() ? "" : text("statistics.transcripts.unreadable_separator")) + name;
    }
    const Colours colours(palette());
    auto* notice = new ui::TintedBox(withAlpha(colours.orange, 0.1), 8, this);
    notice->setObjectName("unreadableApplications");
    auto* layout = new QHBoxLayout(notice);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(8);
    auto* symbol = new QLabel(notice);
    symbol->setPixmap(
        iconPixmap(symbolIcon("exclamationmark.triangle.fill", colours.orange), 16, this));
    layout->addWidget(symbol, 0, Qt::AlignTop);
    auto* message = makeLabel(q(dependencies_.localization.format(
                                  "statistics.transcripts.unreadable_applications", {list})),
                              fontOf(font(), 12), colours.secondary, notice);
    message->setObjectName("unreadableMessage");
    message->setWordWrap(true);
    layout->addWidget(message, 1);
    return notice;
}

// Lists the transcript days first and the recording days after them. A closed day gets only its
// header, whose count still covers all its entries; its rows are not built until a click opens it
// and the section is rebuilt.
QWidget* TranscriptHistorySection::makeDayList() {
    auto* list = new QWidget(this);
    list->setObjectName("dayList");
    auto* layout = new QVBoxLayout(list);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    const auto& evaluation = viewModel_.evaluation();
    const auto& expanded = viewModel_.expandedDayKeys();
    const auto& locale = dependencies_.localization.locale();
    // Wraps a header, a divider and the rows in one group widget and takes them over as its
    // children. The group has no inner spacing, so the rows' timelines meet; the gap of 12 lies
    // only between groups.
    const auto addGroup = [&](const std::string& id, QWidget* header, std::vector<QWidget*> rows) {
        auto* group = new QWidget(list);
        group->setObjectName(q("dayGroup." + id));
        auto* groupLayout = new QVBoxLayout(group);
        groupLayout->setContentsMargins(0, 0, 0, 0);
        groupLayout->setSpacing(0);
        header->setParent(group);
        groupLayout->addWidget(header);
        groupLayout->addWidget(makeDivider(Qt::Horizontal, Colours(palette()), group));
        for (auto* row : rows) {
            row->setParent(group);
            groupLayout->addWidget(row);
        }
        layout->addWidget(group);
    };
    for (const auto& group : evaluation.transcriptDayGroups) {
        const bool open = expanded.contains(group.id);
        // The day is titled in the time zone of its first record. An empty group has none, and
        // dayTitle then shows the key as it is.
        const std::optional<std::string> zone =
            group.records.empty() ? std::nullopt
                                  : std::optional(group.records.front()->timeZoneIdentifier);
        std::vector<QWidget*> rows;
        if (open) {
            for (std::size_t index = 0; index < group.records.size(); ++index) {
                // The last row is told so, because it leaves out the divider below it.
                rows.push_back(
                    makeRecordRow(*group.records[index], index + 1 == group.records.size()));
            }
        }
        addGroup(group.id,
                 makeDayHeader(group.id, dayTitle(group.id, zone, locale),
                               std::int64_t(group.records.size()), open, true),
                 std::move(rows));
    }
    for (const auto& group : evaluation.recordingDayGroups) {
        const bool open = expanded.contains(group.id);
        const std::optional<std::string> zone =
            group.assets.empty() ? std::nullopt
                                 : std::optional(group.assets.front()->timeZoneIdentifier);
        std::vector<QWidget*> rows;
        if (open) {
            for (std::size_t index = 0; index < group.assets.size(); ++index) {
                rows.push_back(
                    makeRecordingRow(*group.assets[index], index + 1 == group.assets.size()));
            }
        }
        addGroup(group.id,
                 makeDayHeader(group.id, dayTitle(group.dateKey, zone, locale),
                               std::int64_t(group.assets.size()), open, false),
                 std::move(rows));
    }
    return list;
}

QWidget* TranscriptHistorySection::makeDayHeader(const std::string& id, const std::string& title,
                                                 std::int64_t count, bool expanded,
                                                 bool withAccessibleValue) {
    auto* header = new DayHeaderButton(q(title), q(entryCountText(count)), expanded, this);
    header->setObjectName(q("dayHeader." + id));
    if (withAccessibleValue) {
        header->setAccessibleDescription(q(entryCountText(count)));
    }
    // The id is captured by value, since the caller's string may be gone by the time of the click.
    connect(header, &QAbstractButton::clicked, this, [this, id] { viewModel_.toggleDayGroup(id); });
    return header;
}

// The fixed width lines up what follows in all rows: 24 for the icon, 8 of spacing and 94 for the
// name, which is elided and repeated in the tooltip.
QWidget* TranscriptHistorySection::makeApplicationLabel(const std::string& bundleIdentifier,
                                                        const std::optional<std::string>& name) {
    const Colours colours(palette());
    auto* application = new QWidget(this);
    application->setFixedWidth(126);
    auto* layout = new QHBoxLayout(application);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* icon = new QLabel(application);
    icon->setFixedSize(24, 24);
    icon->setPixmap(
        applicationPixmap(dependencies_.applicationIcons, bundleIdentifier, 24, this, colours));
    layout->addWidget(icon);
    // No desktop entry: shown by its identity (its window's class), as the log does.
    std::optional<std::string> shown;
    // The first usable text wins: the name, then the identifier, then the translated "unknown"
    // text. White space alone does not count, so a name of two blanks with the identifier "
    // org.example.App " shows "org.example.App".
    if (name && !core::trimWhiteSpace(*name).empty()) {
        shown = *name;
    } else if (!core::trimWhiteSpace(bundleIdentifier).empty()) {
        shown = core::trimWhiteSpace(bundleIdentifier);
    }
    const auto nameText = q(shown.value_or(text("statistics.transcripts.unknown_application")));
    auto* label =
        makeLabel(nameText, fontOf(font(), 12, QFont::Medium), colours.primary, application, true);
    label->setObjectName("applicationName");
    label->setToolTip(nameText);
    layout->addWidget(label, 1);
    return application;
}

// Lays out the timeline, time, application, transcript and buttons from left to right. The items
// are aligned to the top, so they stay beside the first line when a long transcript wraps.
QWidget* TranscriptHistorySection::makeRecordRow(const TranscriptRecord& record, bool last) {
    const Colours colours(palette());
    auto* row = new QWidget(this);
    row->setObjectName(q("recordRow." + record.id.toString()));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new TimelineMarker(colours.accent, row));
    auto* column = new QVBoxLayout;
    column->setSpacing(0);
    auto* content = new QHBoxLayout;
    content->setContentsMargins(0, 9, 0, 9);
    content->setSpacing(12);
    QFont timeFont = fontOf(font(), 12);
    timeFont.setStyleHint(QFont::SansSerif);
    auto* time = makeLabel(
        q(timeText(record.endedAt, record.timeZoneIdentifier, dependencies_.localization.locale())),
        timeFont, colours.secondary, row);
    time->setObjectName("time");
    // A fixed cell keeps the application names in one column whatever the length of the time text.
    time->setFixedSize(54, 24);
    content->addWidget(time, 0, Qt::AlignTop);
    content->addWidget(makeApplicationLabel(record.bundleIdentifier, record.applicationName), 0,
                       Qt::AlignTop);
    auto* transcript =
        makeLabel(q(record.originalTranscript), fontOf(font(), 13), colours.primary, row);
    transcript->setObjectName("transcript");
    transcript->setWordWrap(true);
    transcript->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    transcript->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QSizePolicy wrapping(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // A wrapped label's height depends on its width; without this flag the layout would not ask
    // for it and long transcripts could be cut off.
    wrapping.setHeightForWidth(true);
    transcript->setSizePolicy(wrapping);
    transcript->setMinimumWidth(80);
    // The first line sits level with the application's name.
    transcript->setContentsMargins(0, 3, 0, 0);
    content->addWidget(transcript, 1, Qt::AlignTop);

    // The check mark is not switched on the button itself: copyTranscript stores the record's ID
    // and asks for a rebuild, and this comparison picks the symbol and object name.
    const bool copied = copiedRecordID_ == record.id;
    auto* copy = makeIconButton(copied ? "checkmark" : "doc.on.doc", colours.secondary,
                                text("statistics.transcripts.copy"),
                                copied ? "copyButton.copied" : "copyButton", row);
    // The handlers hold copies of the record, because the evaluation it comes from may be replaced
    // while the row is still on screen.
    connect(copy, &QToolButton::clicked, this, [this, record] { copyTranscript(record); });
    content->addWidget(copy, 0, Qt::AlignTop);
    auto* remove =
        makeIconButton("trash", colours.destructive, text("statistics.transcripts.delete_record"),
                       "deleteRecordButton", row);
    connect(remove, &QToolButton::clicked, this,
            [this, record] { askToDelete({TranscriptDeletionRequest::Record{record}}); });
    content->addWidget(remove, 0, Qt::AlignTop);
    const auto& recordings = viewModel_.evaluation().recordingsBySessionID;
    // The recording is looked up by the record's session; a record without one simply lacks the
    // three recording buttons.
    if (const auto found = recordings.find(record.sessionID); found != recordings.end()) {
        // Copied for the same reason as the record: the map's entry belongs to the current
        // evaluation.
        const RecordingAssetManifest manifest = *found->second;
        auto* play =
            makeIconButton("play.fill", colours.secondary,
                           text("statistics.transcripts.recording_play"), "playButton", row);
        connect(play, &QToolButton::clicked, this,
                [this, manifest] { dependencies_.model.playRecording(manifest); });
        auto* save =
            makeIconButton("waveform.and.arrow.up", colours.secondary,
                           text("statistics.transcripts.recording_export"), "exportButton", row);
        connect(save, &QToolButton::clicked, this,
                [this, manifest] { dependencies_.model.presentRecordingExportPanel(manifest); });
        auto* drop = makeIconButton("waveform.badge.minus", colours.destructive,
                                    text("statistics.transcripts.recording_delete"),
                                    "deleteRecordingButton", row);
        connect(drop, &QToolButton::clicked, this, [this, manifest] {
            askToDelete({TranscriptDeletionRequest::Recording{manifest}});
        });
        for (auto* button : {play, save, drop}) {
            content->addWidget(button, 0, Qt::AlignTop);
        }
    }
    column->addLayout(content);
    if (!last) {
        // The divider lies in the column beside the timeline, so the vertical line runs on
        // unbroken from row to row.
        auto* divider = makeDivider(Qt::Horizontal, colours, row);
        divider->setObjectName("rowDivider");
        column->addWidget(divider);
    }
    layout->addLayout(column, 1);
    return row;
}

// The row for a recording listed by itself: an orange timeline, and the duration where a record
// row has its transcript. Its buttons always include play, export and delete, as the row stands
// for the recording.
QWidget* TranscriptHistorySection::makeRecordingRow(const RecordingAssetManifest& manifest,
                                                    bool last) {
    const Colours colours(palette());
    auto* row = new QWidget(this);
    row->setObjectName(q("recordingRow." + manifest.id.toString()));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new TimelineMarker(colours.orange, row));
    auto* column = new QVBoxLayout;
    column->setSpacing(0);
    auto* content = new QHBoxLayout;
    content->setContentsMargins(0, 9, 0, 9);
    content->setSpacing(10);
    auto* time = makeLabel(q(timeText(manifest.endedAt, manifest.timeZoneIdentifier,
                                      dependencies_.localization.locale())),
                           fontOf(font(), 12), colours.secondary, row);
    time->setObjectName("time");
    time->setFixedSize(54, 24);
    content->addWidget(time);
    content->addWidget(
        makeApplicationLabel(manifest.bundleIdentifier.value_or(""), manifest.applicationName));
    auto* duration = new QWidget(row);
    auto* durationLayout = new QHBoxLayout(duration);
    durationLayout->setContentsMargins(0, 0, 0, 0);
    durationLayout->setSpacing(5);
    auto* wave = new QLabel(duration);
    wave->setPixmap(iconPixmap(symbolIcon("waveform", colours.secondary), 14, this));
    durationLayout->addWidget(wave);
    auto* seconds = makeLabel(q(dependencies_.localization.format(
                                  "statistics.transcripts.recording_duration",
                                  {std::to_string(wholeSeconds(manifest.durationMilliseconds))})),
                              fontOf(font(), 13), colours.secondary, duration);
    seconds->setObjectName("duration");
    durationLayout->addWidget(seconds);
    content->addWidget(duration);
    // No item in this row grows by itself, so the stretch pushes the buttons to the right edge.
    content->addStretch(1);
    content->addSpacing(8);
    auto* play = makeIconButton("play.fill", colours.secondary,
                                text("statistics.transcripts.recording_play"), "playButton", row);
    connect(play, &QToolButton::clicked, this,
            [this, manifest] { dependencies_.model.playRecording(manifest); });
    auto* save =
        makeIconButton("square.and.arrow.up", colours.secondary,
                       text("statistics.transcripts.recording_export"), "exportButton", row);
    connect(save, &QToolButton::clicked, this,
            [this, manifest] { dependencies_.model.presentRecordingExportPanel(manifest); });
    auto* drop = makeIconButton("trash", colours.destructive,
                                text("statistics.transcripts.recording_delete"),
                                "deleteRecordingButton", row);
    connect(drop, &QToolButton::clicked, this,
            [this, manifest] { askToDelete({TranscriptDeletionRequest::Recording{manifest}}); });
    for (auto* button : {play, save, drop}) {
        content->addWidget(button);
    }
    column->addLayout(content);
    if (!last) {
        auto* divider = makeDivider(Qt::Horizontal, colours, row);
        divider->setObjectName("rowDivider");
        column->addWidget(divider);
    }
    layout->addLayout(column, 1);
    return row;
}

// Tells an empty history apart from one that is switched off, by symbol and by text. The setting
// is read at each build, and the subscription from the constructor asks for a rebuild when it
// changes.
QWidget* TranscriptHistorySection::makeEmptyState() {
    const Colours colours(palette());
    const bool enabled = dependencies_.settings.localTranscriptHistoryEnabled();
    auto* empty = new ui::GlassPanel(this);
    empty->setObjectName("emptyState");
    empty->setMinimumHeight(116);
    auto* layout = empty->contentLayout();
    layout->setSpacing(8);
    // This stretch and the one at the end centre the symbol and text within the panel's minimum
    // height.
    layout->addStretch(1);
    auto* symbol = new QLabel(empty);
    symbol->setObjectName(enabled ? "emptySymbol.bubble" : "emptySymbol.bubbleFill");
    symbol->setPixmap(iconPixmap(
        symbolIcon(enabled ? "text.bubble" : "text.bubble.fill", colours.tertiary), 28, this));
    symbol->setAlignment(Qt::AlignCenter);
    layout->addWidget(symbol);
    auto* message = makeLabel(
        q(text(enabled ? "statistics.transcripts.empty" : "statistics.transcripts.disabled")),
        fontOf(font(), 13), colours.secondary, empty);
    message->setObjectName("emptyText");
    message->setWordWrap(true);
    message->setAlignment(Qt::AlignCenter);
    layout->addWidget(message);
    layout->addStretch(1);
    return empty;
}

QWidget* TranscriptHistorySection::makeFooter() {
    const Colours colours(palette());
    auto* footer = new QWidget(this);
    footer->setObjectName("footer");
    auto* layout = new QHBoxLayout(footer);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->setSpacing(16);
    auto* description = makeLabel(q(text("statistics.transcripts.description")), fontOf(font(), 12),
                                  colours.secondary, footer);
    description->setObjectName("footerText");
    description->setWordWrap(true);
    layout->addWidget(description, 1);
    layout->addSpacing(18);
    // The button is offered only while there is something to delete; the description stays in
    // either case.
    if (viewModel_.hasHistory()) {
        auto* all =
            makeTextButton(q(text("statistics.transcripts.delete_all")), colours.destructive,
                           fontOf(font(), 12, QFont::Medium), "deleteAllButton", footer);
        connect(all, &QPushButton::clicked, this,
                [this] { askToDelete({TranscriptDeletionRequest::All{}}); });
        layout->addWidget(all, 0, Qt::AlignVCenter);
    }
    return footer;
}

// Marks the record as copied only after the pasteboard has confirmed the text, so a failed copy
// shows no check mark. The mark is removed again after kCopiedMarkDuration.
void TranscriptHistorySection::copyTranscript(const TranscriptRecord& record) {
    if (!dependencies_.pasteboard.writeString(record.originalTranscript)) {
        return;
    }
    copiedRecordID_ = record.id;
    rebuilder_.request();
    // Each copy gets a timer of its own under a new number, so a later copy does not replace a
    // task that is still waiting.
    const auto timer = nextCopyTimer_++;
    copiedMarkTimers_[timer] = core::ScheduledTask(
        dependencies_.mainQueue,
        dependencies_.mainQueue.postAfter(kCopiedMarkDuration, [this, id = record.id, timer] {
            // The timer clears only its own record's mark. When A and then B is copied, A's timer
            // finds B marked and leaves it, and B's timer removes it later.
            if (copiedRecordID_ == id) {
                copiedRecordID_.reset();
                rebuilder_.request();
            }
            copiedMarkTimers_.erase(timer);
        }));
}

// Registers the request with the view model before asking, because the answer is checked against
// the request waiting there. The kind of target picks the texts; whatever is not a record, a
// recording or an application is treated as a request to delete everything.
void TranscriptHistorySection::askToDelete(const TranscriptDeletionRequest& request) {
    viewModel_.requestDeletion(request);
    DeletionAlert alert{{}, {}, text("common.action.delete"), text("common.action.cancel")};
    if (std::holds_alternative<TranscriptDeletionRequest::Record>(request.target)) {
        alert.title = text("statistics.transcripts.delete_record_confirm.title");
        alert.message = text("statistics.transcripts.delete_record_confirm.message");
    } else if (std::holds_alternative<TranscriptDeletionRequest::Recording>(request.target)) {
        alert.title = text("statistics.transcripts.recording_delete_confirm.title");
        alert.message = text("statistics.transcripts.recording_delete_confirm.message");
    } else if (const auto* application =
                   std::get_if<TranscriptDeletionRequest::Application>(&request.target)) {
        alert.title = text("statistics.transcripts.delete_application_confirm.title");
        alert.message = dependencies_.localization.format(
            "statistics.transcripts.delete_application_confirm.message", {application->name});
    } else {
        alert.title = text("statistics.transcripts.delete_all_confirm.title");
        alert.message = text("statistics.transcripts.delete_all_confirm.message");
    }
    // Only the answer to the request still waiting counts.
    const auto id = request.id();
    // The answer comes later and the section may have been destroyed by then; the QPointer turns
    // null in that case and the callback does nothing.
    QPointer<TranscriptHistorySection> self(this);
    dependencies_.confirmation.confirm(window(), alert, [self, id](bool confirmed) {
        if (!self || !self->viewModel_.deletionRequest() ||
            self->viewModel_.deletionRequest()->id() != id) {
            return;
        }
        if (confirmed) {
            // confirmDeletion() takes no argument and acts on the waiting request, so the ID check
            // above is what ties the user's yes to the deletion that was asked about.
            self->viewModel_.confirmDeletion();
        } else {
            self->viewModel_.cancelDeletion();
        }
    });
}

}  // namespace farvox::history::view
