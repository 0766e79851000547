/*
 * Draws the mapping page's picture of the remote and turns clicks on it into onSelect and onEdit
 * calls. The setters store their state and ask for a repaint, and paintEvent() draws from that
 * state and from geometry_, which is worked out from the width at construction and at each resize.
 * Mouse hit tests, tooltips and the hotspot widgets read the same geometry_, so it has to be
 * renewed before the hotspots are placed. Two index orders meet here: geometry_.buttons follows
 * remoteMappingPlacements(), while texts, summaries, hotspots and symbols follow the button's enum
 * value, and indexOf() leads from one to the other.
 */
#include "app/settings/RemoteMappingCanvas.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStringList>
#include <QToolTip>
#include <algorithm>
#include <cmath>

#include "app/settings/PageBuilding.h"
#include "app/ui/GlassLook.h"
#include "app/ui/RC003Photo.h"
#include "app/ui/Symbols.h"
#include "platform/core/RawValueTable.h"

namespace farvox::settings {

using foundation::ButtonTrigger;
using foundation::RemoteButton;

namespace {

// Shared by the painted box and its hotspot, as kCellRadius is by the cells, so the two outlines
// stay the same when a value changes.
constexpr double kBoxRadius = 10;
constexpr double kCellRadius = 5;
constexpr double kPhotoRadius = 14;
// The side of a symbol's square at the left of a header. With kHeaderSpacing it sets where a title
// begins: 14 + 6 = 20 pixels from the header's left edge.
constexpr double kSymbolFrame = 14;
constexpr double kHeaderSpacing = 6;
constexpr double kDotDiameter = 8;
constexpr double kCellInsetX = 1;
// The smallest a text is drawn before it is shortened: box titles, and the cells' texts.
constexpr int kSmallestTitlePixels = 11;
constexpr int kSmallestCellPixels = 9;

// The enum value itself is the index, so the buttons must keep the values 0 to 11 in listing
// order; the arrays indexed with it have twelve entries and are not range-checked.
std::size_t indexOf(RemoteButton button) {
    return static_cast<std::size_t>(button);
}

// The symbol of each button's box, in listing order, then the voice box's.
constexpr std::array<std::string_view, 13> kSymbols{
    "power",         "chevron.up",    "chevron.left",         "circle.circle",
    "chevron.right", "chevron.down",  "arrow.uturn.backward", "speaker.plus",
    "house",         "speaker.minus", "line.3.horizontal",    "tv",
    "mic.fill"};
// The twelve buttons take the indices 0 to 11, so the voice box's symbol is the entry right after
// them.
constexpr std::size_t kVoiceSymbol = 12;

// Sizes are in pixels, not points, because the geometry the text must fit is in pixels too.
QFont sized(const QFont& base, int pixelSize, QFont::Weight weight) {
    QFont font = base;
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

QColor orange(const QPalette& palette) {
    return PageBuilding::tintColor(StatusTint::orange, palette);
}

// The length is passed along because a string_view need not end in a null character.
QString latin1(std::string_view text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// Measures with the font the painter holds at the moment, so the caller sets the font first. The
// width is cut to whole pixels (57.8 becomes 57), so a text is shortened slightly early rather
// than running over its place.
void drawElided(QPainter& painter, const QRectF& rect, const QString& text, Qt::Alignment align) {
    const QString shown =
        painter.fontMetrics().elidedText(text, Qt::ElideRight, static_cast<int>(rect.width()));
    painter.drawText(rect, static_cast<int>(align | Qt::TextSingleLine), shown);
}

}  // namespace

RemoteMappingCanvas::RemoteMappingCanvas(QWidget* parent)
    : RemoteMappingCanvas(ui::RC003Photo::remotePhoto(), parent) {}

// The last three steps depend on their order: placeHotspots() reads geometry_ and goes through the
// pointers that makeHotspots() fills in.
RemoteMappingCanvas::RemoteMappingCanvas(std::optional<QImage> photo, QWidget* parent)
    : QWidget(parent), photo_(std::move(photo)) {
    setObjectName("remoteMappingCanvas");
    setFixedHeight(static_cast<int>(kMappingCanvasHeight));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMouseTracking(false);
    geometry_ = remoteMappingGeometry(width());
    makeHotspots();
    placeHotspots();
}

// Creates one hotspot per box and three per box for its press cells, all children of the canvas,
// which owns them. Qt's default tab order is the order in which widgets are created, so the order
// of creation here is what the keyboard follows. Positions and accessible names come later, from
// placeHotspots() and nameHotspots().
void RemoteMappingCanvas::makeHotspots() {
    // In the order Tab takes: the left column from the top, then the right one.
    std::array<std::size_t, 12> order{};
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    const auto& placements = remoteMappingPlacements();
    // The side decides first and the height only within one side: a box on the first side with
    // targetY 300 comes before one on the second side with targetY 100. This needs the left side
    // to have the lower enum value. Boxes with equal keys stay in placement order, since the sort
    // is stable.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const auto sideA = static_cast<int>(placements[a].side);
        const auto sideB = static_cast<int>(placements[b].side);
        return sideA != sideB ? sideA < sideB : placements[a].targetY < placements[b].targetY;
    });
    for (const std::size_t index : order) {
        const RemoteButton button = placements[index].button;
        const QString name = latin1(core::rawValue(button));
        auto* box = new ui::PictureHotspot(this);
        box->setObjectName("mappingBox." + name);
        // The callback is looked up at the time of the click, so onSelect may be set or replaced
        // after construction, or left empty. The button is captured by value because the loop
        // variable is gone by then.
        connect(box, &QAbstractButton::clicked, this, [this, button] {
            if (onSelect) {
                onSelect(button);
            }
        });
        boxButtons_[indexOf(button)] = box;
        // The index doubles as the ButtonTrigger value: 0 single, 1 double, 2 long, the order of
        // triggerTitles and of the summaries.
        for (std::size_t t = 0; t < 3; ++t) {
            const auto trigger = static_cast<ButtonTrigger>(t);
            auto* cell = new ui::PictureHotspot(this);
            cell->setObjectName("mappingPress." + name + "." + latin1(core::rawValue(trigger)));
            // Keeps the order of a mouse click in mouseReleaseEvent(): the button is selected
            // first, then its editor is asked for.
            connect(cell, &QAbstractButton::clicked, this, [this, button, trigger] {
                if (onSelect) {
                    onSelect(button);
                }
                if (onEdit) {
                    onEdit(button, trigger);
                }
            });
            pressButtons_[indexOf(button)][t] = cell;
        }
    }
}

// Moves each hotspot onto its painted counterpart. The callout is read by placement index, but the
// hotspot by the button's own slot; using one index for both would put hotspots over the wrong
// boxes wherever the two orders differ.
void RemoteMappingCanvas::placeHotspots() {
    const auto& placements = remoteMappingPlacements();
    for (std::size_t index = 0; index < placements.size(); ++index) {
        const auto slot = indexOf(placements[index].button);
        const MappingCallout& callout = geometry_.buttons[index];
        boxButtons_[slot]->place(callout.box, kBoxRadius);
        for (std::size_t t = 0; t < 3; ++t) {
            pressButtons_[slot][t]->place(callout.cells[t], kCellRadius);
        }
    }
}

// Combines texts_ and spokenSummaries_, so setTexts() and setSummaries() both call it. They may
// come in either order; until both have been called, the part not yet set reads as empty.
void RemoteMappingCanvas::nameHotspots() {
    for (const auto& placement : remoteMappingPlacements()) {
        const auto slot = indexOf(placement.button);
        const QString& fullName = texts_.fullNames[slot];
        QStringList presses;
        for (std::size_t t = 0; t < 3; ++t) {
            const QString& summary = spokenSummaries_[slot][t];
            const QString& trigger = texts_.triggerTitles[t];
            auto* cell = pressButtons_[slot][t];
            // As the cell's tooltip names it; what it does is its description.
            cell->setAccessibleName(fullName + QStringLiteral(" \u00B7 ") + trigger);
            cell->setAccessibleDescription(summary);
            // The box's description joins all three presses, for example "Single: Play, Double:
            // Next, Long: Mute".
            presses << trigger + QStringLiteral(": ") + summary;
        }
        boxButtons_[slot]->setAccessibleName(fullName);
        boxButtons_[slot]->setAccessibleDescription(presses.join(QStringLiteral(", ")));
    }
}

ui::PictureHotspot* RemoteMappingCanvas::boxButton(RemoteButton button) const {
    return boxButtons_[indexOf(button)];
}

ui::PictureHotspot* RemoteMappingCanvas::pressButton(RemoteButton button,
                                                     ButtonTrigger trigger) const {
    return pressButtons_[indexOf(button)][static_cast<std::size_t>(trigger)];
}

void RemoteMappingCanvas::setTexts(Texts texts) {
    texts_ = std::move(texts);
    nameHotspots();
    update();
}

// Without spoken summaries the drawn ones are read out as well.
void RemoteMappingCanvas::setSummaries(const Summaries& summaries,
                                       const std::optional<Summaries>& spoken) {
    const Summaries& said = spoken ? *spoken : summaries;
    // Both sets are compared, because the spoken wording can change while the drawn one stays the
    // same, and the hotspots' descriptions must then still be renewed.
    if (summaries_ != summaries || spokenSummaries_ != said) {
        summaries_ = summaries;
        spokenSummaries_ = said;
        nameHotspots();
        update();
    }
}

// Only changes what is drawn and does not call onSelect, so a handler of onSelect can call it
// without starting a loop.
void RemoteMappingCanvas::setSelectedButton(RemoteButton button) {
    if (selected_ != button) {
        selected_ = button;
        update();
    }
}

// The set replaces the previous one as a whole: a button missing from it is no longer drawn as
// held.
void RemoteMappingCanvas::setActiveButtons(const std::set<RemoteButton>& buttons) {
    if (active_ != buttons) {
        active_ = buttons;
        update();
    }
}

void RemoteMappingCanvas::setVoiceActive(bool active) {
    if (voiceActive_ != active) {
        voiceActive_ = active;
        update();
    }
}

QSize RemoteMappingCanvas::sizeHint() const {
    return {880, static_cast<int>(kMappingCanvasHeight)};
}

QSize RemoteMappingCanvas::minimumSizeHint() const {
    // The zero width lets a layout make the canvas narrower than its preferred 880 pixels; the
    // height is the same in both hints because it is fixed.
    return {0, static_cast<int>(kMappingCanvasHeight)};
}

void RemoteMappingCanvas::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    geometry_ = remoteMappingGeometry(width());
    placeHotspots();
}

// Later steps paint over earlier ones: the boxes cover the photo and connectors beneath them, and
// the texts come last so that no box fill hides them.
void RemoteMappingCanvas::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    drawPhoto(painter);
    drawConnectors(painter);
    const auto texts = placedTexts();
    for (std::size_t i = 0; i < geometry_.buttons.size(); ++i) {
        drawButtonBox(painter, i);
    }
    // The badge's size depends on its text, so its place is taken from the laid-out texts and
    // handed to drawVoiceBox(), which then fills exactly the area the text is centred in.
    QRectF badge;
    for (const auto& placed : texts) {
        if (placed.role == TextRole::voiceBadge) {
            badge = placed.drawn.rect;
        }
    }
    drawVoiceBox(painter, badge);
    for (const auto& placed : texts) {
        drawText(painter, placed);
    }
}

// The one place where text layout is decided, used by both paintEvent() and drawnTexts(), so what
// is reported matches what is painted. Each entry holds the whole text with its already shrunk
// font; shortening with an ellipsis happens only in drawText().
std::vector<RemoteMappingCanvas::PlacedText> RemoteMappingCanvas::placedTexts() const {
    std::vector<PlacedText> placed;
    // Seven texts per button (its title, then a title and a summary for each of three presses) and
    // three for the voice box: 87 in all.
    placed.reserve(12 * 7 + 3);
    const auto& placements = remoteMappingPlacements();
    for (std::size_t index = 0; index < placements.size(); ++index) {
        const RemoteButton button = placements[index].button;
        const QString name = latin1(core::rawValue(button));
        const MappingCallout& callout = geometry_.buttons[index];
        // Starts after the symbol and its gap: a header beginning at x = 100 has its title at 120.
        // The extra pixel above and below gives the line of text a little more height than the
        // header.
        const QRectF title =
            callout.header.adjusted(kSymbolFrame + kHeaderSpacing, 0, 0, 0).adjusted(0, -1, 0, 1);
        const QString& fullName = texts_.fullNames[indexOf(button)];
        placed.push_back({{name + ".title", fullName, title,
                           ui::shrunkToFit(sized(font(), 13, QFont::DemiBold), fullName,
                                           title.width(), kSmallestTitlePixels)},
                          TextRole::boxTitle,
                          button,
                          Qt::AlignLeft | Qt::AlignVCenter});
        for (std::size_t t = 0; t < 3; ++t) {
            // The upper half holds the press title, the lower half the summary. A cell 40 pixels
            // high, for example, leaves 32 after the insets, so 16 for each line.
            const QRectF inner = callout.cells[t].adjusted(kCellInsetX, 4, -kCellInsetX, -4);
            const double half = inner.height() / 2;
            const QRectF top(inner.left(), inner.top(), inner.width(), half);
            const QRectF bottom(inner.left(), inner.top() + half, inner.width(), half);
            const QString trigger =
                name + "." + latin1(core::rawValue(static_cast<foundation::ButtonTrigger>(t)));
            const QString& pressTitle = texts_.triggerTitles[t];
            const QString& summary = summaries_[indexOf(button)][t];
            placed.push_back({{trigger + ".title", pressTitle, top,
                               ui::shrunkToFit(sized(font(), 12, QFont::Medium), pressTitle,
                                               top.width(), kSmallestCellPixels)},
                              TextRole::pressTitle,
                              button,
                              Qt::AlignHCenter | Qt::AlignVCenter});
            // The single press's summary is set in a heavier weight than the other two, and its
            // fit is measured in that weight.
            placed.push_back(
                {{trigger + ".summary", summary, bottom,
                  ui::shrunkToFit(sized(font(), 12, t == 0 ? QFont::DemiBold : QFont::Normal),
                                  summary, bottom.width(), kSmallestCellPixels)},
                 TextRole::summary,
                 button,
                 Qt::AlignHCenter | Qt::AlignVCenter});
        }
    }

    // The voice box: the badge at the trailing end of the header, the title in what is left, the
    // detail on at most two lines under them.
    const MappingCallout& voice = geometry_.voice;
    const QRectF header = voice.header;
    const QFont badgeFont = sized(font(), 12, QFont::DemiBold);
    const QFontMetricsF badgeMetrics(badgeFont);
    // The 12 leaves 6 pixels on either side of the text, and the 4 below leaves 2 above and
    // beneath. This font is not shrunk, so the badge grows with its text and takes the room from
    // the title.
    const double badgeWidth = badgeMetrics.horizontalAdvance(texts_.voiceFixed) + 12;
    const double badgeHeight = badgeMetrics.height() + 4;
    const QRectF badge(header.right() - badgeWidth, header.center().y() - badgeHeight / 2,
                       badgeWidth, badgeHeight);
    placed.push_back({{"voice.badge", texts_.voiceFixed, badge, badgeFont},
                      TextRole::voiceBadge,
                      std::nullopt,
                      Qt::AlignCenter});
    const double titleLeft = header.left() + kSymbolFrame + kHeaderSpacing;
    // With the header from 300 to 500 and a badge 52 wide, the badge starts at 448, the title at
    // 320, and the title gets 448 - 6 - 320 = 122 pixels. The lower bound of zero keeps the width
    // from turning negative when the badge leaves no room.
    const QRectF title(titleLeft, header.top() - 1,
                       std::max(0.0, badge.left() - kHeaderSpacing - titleLeft),
                       header.height() + 2);
    placed.push_back({{"voice.title", texts_.voiceTitle, title,
                       ui::shrunkToFit(sized(font(), 13, QFont::DemiBold), texts_.voiceTitle,
                                       title.width(), kSmallestTitlePixels)},
                      TextRole::voiceTitle,
                      std::nullopt,
                      Qt::AlignLeft | Qt::AlignVCenter});
    const QFont detailFont = sized(font(), 12, QFont::Normal);
    // The voice box has one text across the space of three cells, from the first one's left edge
    // to the last one's right.
    const QRectF detail(voice.cells[0].left(), voice.cells[0].top(),
                        voice.cells[2].right() - voice.cells[0].left(), voice.cells[0].height());
    // The cells' height holds two lines, also of Chinese, whose glyphs come from a font with taller
    // lines than the page's own.
    placed.push_back({{"voice.detail", texts_.voiceDetail, detail, detailFont, true},
                      TextRole::voiceDetail,
                      std::nullopt,
                      Qt::AlignLeft | Qt::AlignTop});
    return placed;
}

// Drops role, button and alignment, which only painting needs. The list is a temporary of this
// call, so the texts can be moved out of it.
std::vector<ui::DrawnText> RemoteMappingCanvas::drawnTexts() const {
    std::vector<ui::DrawnText> drawn;
    for (auto& placed : placedTexts()) {
        drawn.push_back(std::move(placed.drawn));
    }
    return drawn;
}

// The role picks only the colour. Of all the texts, the voice badge alone changes colour with the
// state, turning orange while voice is active.
void RemoteMappingCanvas::drawText(QPainter& painter, const PlacedText& placed) const {
    const QPalette& colors = palette();
    switch (placed.role) {
        case TextRole::boxTitle:
        case TextRole::summary:
        case TextRole::voiceTitle:
            painter.setPen(colors.color(QPalette::WindowText));
            break;
        case TextRole::pressTitle:
        case TextRole::voiceDetail:
            painter.setPen(ui::secondaryTextColor(colors));
            break;
        case TextRole::voiceBadge:
            painter.setPen(voiceActive_ ? orange(colors) : ui::secondaryTextColor(colors));
            break;
    }
    // Must come before drawElided(), which measures with the painter's font.
    painter.setFont(placed.drawn.font);
    if (placed.drawn.wraps) {
        painter.drawText(placed.drawn.rect, static_cast<int>(placed.alignment | Qt::TextWordWrap),
                         placed.drawn.text);
    } else {
        drawElided(painter, placed.drawn.rect, placed.drawn.text, placed.alignment);
    }
}

void RemoteMappingCanvas::drawPhoto(QPainter& painter) const {
    const QRectF frame = geometry_.photo;
    const QPainterPath clip = ui::continuousRoundedRect(frame, kPhotoRadius);
    // The clip and the smooth scaling belong to the photo alone; without save and restore the clip
    // would also cut off the connectors and boxes painted afterwards.
    painter.save();
    if (photo_) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setClipPath(clip);
        // Filling the frame with the proportions kept; the rounded frame cuts what reaches beyond.
        const QSizeF filled =
            QSizeF(photo_->size()).scaled(frame.size(), Qt::KeepAspectRatioByExpanding);
        // Centres the enlarged picture so that both sides lose equally. A 400 by 800 photo in a
        // 200 by 500 frame is scaled by 0.625, the larger of 0.5 and 0.625, to 250 by 500, and 25
        // pixels are cut on the left and on the right.
        const QRectF target(frame.center().x() - filled.width() / 2,
                            frame.center().y() - filled.height() / 2, filled.width(),
                            filled.height());
        painter.drawImage(target, *photo_);
    } else {
        painter.fillPath(clip, ui::withOpacity(palette().color(QPalette::WindowText), 0.1));
        painter.setFont(sized(font(), 10, QFont::Normal));
        painter.setPen(ui::secondaryTextColor(palette()));
        painter.drawText(frame.adjusted(8, 0, -8, 0), Qt::AlignCenter | Qt::TextWordWrap,
                         texts_.photoMissing);
    }
    painter.restore();
}

void RemoteMappingCanvas::drawConnectors(QPainter& painter) const {
    // One pass over the thirteen connectors: the twelve buttons in placement order, then the voice
    // button's.
    const QColor accent = PageBuilding::accentColor(palette());
    const QColor plain = ui::withOpacity(ui::secondaryTextColor(palette()), 0.42);
    const QColor dot = orange(palette());
    const auto& placements = remoteMappingPlacements();
    // Runs one step past the placements on purpose: the last index stands for the voice button.
    // placements[i] must therefore be read only when isVoice is false.
    for (std::size_t i = 0; i <= placements.size(); ++i) {
        const bool isVoice = i == placements.size();
        const MappingConnector& c =
            isVoice ? geometry_.voice.connector : geometry_.buttons[i].connector;
        // For a button, being selected and being held are separate: selection colours and thickens
        // the line, holding adds the orange dot. The voice button cannot be selected, so one flag
        // drives both.
        const bool highlighted = isVoice ? voiceActive_ : placements[i].button == selected_;
        const bool held = isVoice ? voiceActive_ : active_.contains(placements[i].button);
        const QColor color = highlighted ? accent : plain;

        QPainterPath curve(c.start);
        curve.cubicTo(c.control1, c.control2, c.end);
        QPen pen(color, highlighted ? 1.6 : 1.0);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        painter.strokePath(curve, pen);
        // Painted after the curve so that the dot covers the end of the line.
        if (held) {
            QPainterPath circle;
            circle.addEllipse(c.start, kDotDiameter / 2, kDotDiameter / 2);
            painter.fillPath(circle, dot);
        }
        QPainterPath arrow;
        arrow.addPolygon(QPolygonF({c.arrowhead[0], c.arrowhead[1], c.arrowhead[2]}));
        arrow.closeSubpath();
        painter.fillPath(arrow, color);
    }
}

// The index is in placement order; the symbol is looked up through indexOf().
void RemoteMappingCanvas::drawButtonBox(QPainter& painter, std::size_t index) const {
    const RemoteButton button = remoteMappingPlacements()[index].button;
    const MappingCallout& callout = geometry_.buttons[index];
    const QPalette& colors = palette();
    const QColor text = colors.color(QPalette::WindowText);
    const QColor secondary = ui::secondaryTextColor(colors);
    QColor fill;
    QColor outline;
    // Held is tested before selected, so the selected button's box turns orange while it is
    // pressed and goes back to the accent colour on release. Its connector keeps the accent colour
    // throughout.
    if (active_.contains(button)) {
        fill = ui::withOpacity(orange(colors), 0.12);
        outline = ui::withOpacity(orange(colors), 0.65);
    } else if (button == selected_) {
        fill = ui::withOpacity(PageBuilding::accentColor(colors), 0.10);
        outline = ui::withOpacity(PageBuilding::accentColor(colors), 0.45);
    } else {
        fill = ui::withOpacity(text, 0.035);
        outline = ui::withOpacity(secondary, 0.15);
    }
    // The box covers what lies under it (the photo on a narrow picture), then takes its tint.
    const QPainterPath shape =
        ui::continuousRoundedRect(callout.box.adjusted(0.5, 0.5, -0.5, -0.5), kBoxRadius);
    painter.fillPath(shape, colors.color(QPalette::Window));
    painter.fillPath(shape, fill);
    // The shape was inset by half a pixel because a pen one pixel wide is centred on its path;
    // this way the straight edges fill whole pixels at normal scale and the outline stays inside
    // the box.
    painter.strokePath(shape, QPen(outline, 1));

    const QRectF header = callout.header;
    // The empty source rectangle means the whole pixmap, which is scaled into the 14-pixel frame
    // whatever its real size.
    painter.drawPixmap(QRectF(header.left(), header.top() + 1.5, kSymbolFrame, kSymbolFrame),
                       symbolPixmap(indexOf(button)), QRectF());
    const QColor cellFill = ui::withOpacity(text, 0.06);
    for (const QRectF& cell : callout.cells) {
        painter.fillPath(ui::continuousRoundedRect(cell, kCellRadius), cellFill);
    }
}

// Has the active and the plain look but no selected one, and paints no cells, since the detail
// text runs across their space. The badge rectangle comes from placedTexts().
void RemoteMappingCanvas::drawVoiceBox(QPainter& painter, const QRectF& badge) const {
    const MappingCallout& callout = geometry_.voice;
    const QPalette& colors = palette();
    const QColor text = colors.color(QPalette::WindowText);
    const QColor secondary = ui::secondaryTextColor(colors);
    const QColor tint = voiceActive_ ? orange(colors) : secondary;
    const QPainterPath shape =
        ui::continuousRoundedRect(callout.box.adjusted(0.5, 0.5, -0.5, -0.5), kBoxRadius);
    painter.fillPath(shape, colors.color(QPalette::Window));
    painter.fillPath(
        shape, voiceActive_ ? ui::withOpacity(orange(colors), 0.12) : ui::withOpacity(text, 0.035));
    painter.strokePath(shape, QPen(voiceActive_ ? ui::withOpacity(orange(colors), 0.65)
                                                : ui::withOpacity(secondary, 0.15),
                                   1));
    const QRectF header = callout.header;
    painter.drawPixmap(QRectF(header.left(), header.top() + 1.5, kSymbolFrame, kSymbolFrame),
                       symbolPixmap(kVoiceSymbol), QRectF());
    // A radius of half the height makes the ends of the badge round.
    painter.fillPath(ui::continuousRoundedRect(badge, badge.height() / 2),
                     ui::withOpacity(tint, 0.12));
}

// Draws a symbol the first time it is asked for and keeps it, so that frequent repaints while
// buttons are held do not redraw it. The reference points into symbols_, so the pixmap behind it
// is replaced by the next call after a colour change.
const QPixmap& RemoteMappingCanvas::symbolPixmap(std::size_t index) const {
    const QColor color = palette().color(QPalette::WindowText);
    // The colour is part of the drawn pixels, so a palette change empties the whole store.
    // symbolColor_ starts as an invalid colour, so the first call also passes through here.
    if (color != symbolColor_) {
        symbols_ = {};
        symbolColor_ = color;
    }
    auto& pixmap = symbols_[index];
    if (pixmap.isNull()) {
        // Sharp at the screen's scale; drawn into the 14-pixel frame.
        const double scale = std::max(1.0, devicePixelRatioF());
        // Rounded up to whole pixels: at a scale of 1.25, 14 becomes 17.5 and then 18.
        const int side = static_cast<int>(std::ceil(kSymbolFrame * scale));
        pixmap = QPixmap(side, side);
        // A new pixmap's contents are undefined until filled.
        pixmap.fill(Qt::transparent);
        // Lives only within this block, so painting on the pixmap has ended before it is returned
        // and drawn elsewhere.
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        ui::drawSymbol(painter, kSymbols[index], QRectF(0, 0, side, side), color);
    }
    return pixmap;
}

// Only remembers where the press began; the action waits for the release. Accepting the event
// claims the press, so the matching release comes here too.
void RemoteMappingCanvas::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        pressedAt_ = event->position();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void RemoteMappingCanvas::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // Taken and reset before any callback runs, so no old press remains whatever the callback
    // does. The reset value lies outside the widget and stands for no press.
    const QPointF pressed = pressedAt_;
    pressedAt_ = QPointF(-1, -1);
    const auto cell = geometry_.pressCellAt(event->position());
    // Press and release must fall in the same cell. If the pointer went from one cell to another,
    // nothing is edited, and the test for the box below can at most select the button.
    if (cell && geometry_.pressCellAt(pressed) == cell) {
        if (onSelect) {
            onSelect(cell->first);
        }
        if (onEdit) {
            onEdit(cell->first, cell->second);
        }
        return;
    }
    // Reached when no single cell was clicked. Here too both ends must be on the same box, so
    // dragging away from a box before letting go cancels the click.
    const auto button = geometry_.buttonAt(event->position());
    if (button && geometry_.buttonAt(pressed) == button && onSelect) {
        onSelect(*button);
    }
}

bool RemoteMappingCanvas::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        // The tooltip gives the full button name and press title, which the picture may show
        // shortened. The hit test takes the position within the widget; the tip itself is placed
        // in screen coordinates.
        if (const auto cell = geometry_.pressCellAt(help->pos())) {
            QToolTip::showText(help->globalPos(),
                               texts_.fullNames[indexOf(cell->first)] + QStringLiteral(" \u00B7 ") +
                                   texts_.triggerTitles[static_cast<std::size_t>(cell->second)],
                               this);
        } else {
            QToolTip::hideText();
            // An ignored tooltip event is offered to the parent widget, so a tip set there can
            // still appear. Returning true keeps QWidget's own tooltip handling out in both cases.
            event->ignore();
        }
        return true;
    }
    return QWidget::event(event);
}

}  // namespace farvox::settings
