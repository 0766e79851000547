/*
 * Builds a two-mode shortcut chooser from self-painted buttons and keeps what it shows in step
 * with one state object. A toggled button changes the state, refresh then rewrites the marks from
 * the state with signals blocked, and for a preset, a key or a lone modifier the resulting
 * shortcut goes to the select handler. While the widgets are built, track registers how a button
 * learns its mark and translate registers how a text is written, so later changes only replay
 * those lists. The constructor must build the mode buttons and both halves before showMode and
 * refresh run.
 */
#include "app/automation/KeyboardShortcutPicker.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QResizeEvent>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/automation/KeyLabels.h"
#include "app/automation/SpokenKeyLabel.h"

namespace farvox::automation {

namespace {

using foundation::CustomKeyboardShortcut;

// The size is passed along, so the view need not end in a null character.
QString qText(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QFont pixelFont(const QFont& base, int pixels, QFont::Weight weight) {
    QFont font(base);
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

// Scales the alpha the colour already has instead of replacing it. With an opaque text colour,
// secondary has alpha 0.6, and withAlpha(secondary, 0.16) gives 0.096.
QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(static_cast<float>(color.alphaF() * alpha));
    return color;
}

// The colours of the picker's elements, from the widget's palette.
struct Colours {
    QColor accent;
    QColor primary;
    // Must stay declared after primary: members are initialised in declaration order, and this one
    // is computed from primary.
    QColor secondary;
    explicit Colours(const QPalette& palette)
        : accent(palette.color(QPalette::Highlight)),
          primary(palette.color(QPalette::WindowText)),
          secondary(withAlpha(primary, 0.6)) {}
};

// One of the picker's plain buttons, drawn by itself; checked while its choice is the current
// one, which also tells assistive technology that it is selected.
class PickerButton final : public QAbstractButton {
  public:
    // The look is fixed at construction and selects the fonts, the size hint, the frame colours
    // and the painting routine, so a new look needs a case in each of those switches.
    enum class Look { optionRow, modifierToggle, key };

    // `detail` is the subtitle of a row or the symbol of a toggle; a key shows its title alone,
    // at least `widthUnits` standard keys wide.
    PickerButton(Look look, QString title, QString detail, double widthUnits = 1)
        : look_(look), widthUnits_(widthUnits) {
        setTexts(std::move(title), std::move(detail));
        setCheckable(true);
        setFocusPolicy(Qt::StrongFocus);
        // Keys sit in a horizontal box layout, where Fixed keeps them at the width their units ask
        // for. The other looks are placed by AdaptiveGrid, which stretches them to its column
        // width.
        setSizePolicy(look == Look::key ? QSizePolicy::Fixed : QSizePolicy::Expanding,
                      QSizePolicy::Fixed);
    }

    void setTexts(QString title, QString detail) {
        setText(title);
        setAccessibleName(title);
        detail_ = std::move(detail);
        // QAbstractButton knows nothing of the detail, so a change in the detail alone would bring
        // neither a new size hint nor a repaint without these two calls.
        updateGeometry();
        update();
    }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    QFont titleFont() const;
    QFont detailFont() const;
    void paintFrame(QPainter& painter, const Colours& colours) const;
    void paintOptionRow(QPainter& painter, const Colours& colours) const;
    void paintToggle(QPainter& painter, const Colours& colours) const;

    // Pixels: the diameter of an option row's round mark, then the height of a key and the width
    // of one key unit.
    static constexpr int kMarkSize = 16;
    static constexpr int kKeySize = 34;

    Look look_;
    QString detail_;
    double widthUnits_;
};

// A checked row or key gets a heavier title. A toggle keeps one weight and shows its state through
// the frame and the symbol's colour.
QFont PickerButton::titleFont() const {
    switch (look_) {
        case Look::optionRow:
            return pixelFont(font(), 13, isChecked() ? QFont::DemiBold : QFont::Medium);
        case Look::modifierToggle:
            return pixelFont(font(), 12, QFont::Medium);
        case Look::key:
            break;
    }
    return pixelFont(font(), 12, isChecked() ? QFont::DemiBold : QFont::Normal);
}

QFont PickerButton::detailFont() const {
    return look_ == Look::modifierToggle ? pixelFont(font(), 15, QFont::DemiBold)
                                         : pixelFont(font(), 12, QFont::DemiBold);
}

QSize PickerButton::sizeHint() const {
    // Measured in the wider, selected weight so that selecting never clips the text.
    const QFont title = pixelFont(titleFont(), titleFont().pixelSize(), QFont::DemiBold);
    const int titleWidth = QFontMetrics(title).horizontalAdvance(text());
    const int detailWidth =
        detail_.isEmpty() ? 0 : QFontMetrics(detailFont()).horizontalAdvance(detail_);
    switch (look_) {
        case Look::optionRow:
            // The same margins are used in paintOptionRow, and those of the next case in
            // paintToggle; change them together or titles get elided. A title 80 wide over a
            // detail 50 wide asks for 10 + 16 + 8 + 80 + 10 = 124.
            return {10 + kMarkSize + 8 + std::max(titleWidth, detailWidth) + 10, 46};
        case Look::modifierToggle:
            return {9 + detailWidth + 7 + titleWidth + 9, 34};
        case Look::key:
            break;
    }
    // A key of 1.5 units is 51 wide, and one of 0.5 units is raised from 17 to 34. A long title
    // can widen it further: a title of 60 asks for 72.
    const int keyWidth = std::max(kKeySize, static_cast<int>(std::lround(widthUnits_ * kKeySize)));
    return {std::max(keyWidth, titleWidth + 12), kKeySize};
}

void PickerButton::paintFrame(QPainter& painter, const Colours& colours) const {
    const bool on = isChecked();
    // Half a pixel inwards on each side, so that the one-pixel border, which is centred on this
    // outline, is not cut off at the widget's edge.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = look_ == Look::key ? 7 : 8;
    QColor fill;
    // Stays invalid for a toggle without focus, which is how the pen below knows to draw no
    // border.
    QColor border;
    switch (look_) {
        case Look::optionRow:
            fill = on ? withAlpha(colours.accent, 0.13) : withAlpha(colours.primary, 0.045);
            border = on ? withAlpha(colours.accent, 0.55) : withAlpha(colours.secondary, 0.16);
            break;
        case Look::modifierToggle:
            fill = on ? withAlpha(colours.accent, 0.13) : withAlpha(colours.primary, 0.045);
            break;
        case Look::key:
            fill = on ? withAlpha(colours.accent, 0.16) : withAlpha(colours.primary, 0.055);
            border = on ? withAlpha(colours.accent, 0.65) : withAlpha(colours.secondary, 0.18);
            break;
    }
    // Comes after the switch so that focus overrides the border of whatever look was chosen, and
    // gives a toggle a border it otherwise lacks.
    if (hasFocus()) {
        border = colours.accent;
    }
    painter.setPen(border.isValid() ? QPen(border, 1) : Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(frame, radius, radius);
}

void PickerButton::paintOptionRow(QPainter& painter, const Colours& colours) const {
    // Dividing by 2.0 keeps the half pixel of an odd difference. At the hinted height of 46 the
    // mark starts at 15.
    const QRectF mark(10, (height() - kMarkSize) / 2.0, kMarkSize, kMarkSize);
    if (isChecked()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(colours.accent);
        painter.drawEllipse(mark);
        QPainterPath check;
        // The tick's points are offsets inside the mark. With the mark at (10, 15) and 16 wide,
        // the stroke runs from (14.5, 23.5) down to (17, 26) and up to (22, 20).
        check.moveTo(mark.left() + 4.5, mark.center().y() + 0.5);
        check.lineTo(mark.left() + 7, mark.center().y() + 3);
        check.lineTo(mark.right() - 4, mark.top() + 5);
        painter.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(check);
    } else {
        painter.setPen(QPen(colours.secondary, 1.4));
        painter.setBrush(Qt::NoBrush);
        // The inset is half the 1.4 pen width, so the empty ring has the same outer size as the
        // filled mark.
        painter.drawEllipse(mark.adjusted(0.7, 0.7, -0.7, -0.7));
    }
    // The text starts at 34 and leaves 10 free on the right: a row 144 wide has 100 for its text,
    // and longer text is elided.
    const int left = 10 + kMarkSize + 8;
    const int available = width() - left - 10;
    const QFontMetrics titleMetrics(titleFont());
    const QFontMetrics detailMetrics(detailFont());
    // Title and detail are centred as one block, and a row without a detail centres its title
    // alone. With line heights of 16 and 15 the block is 33 high, so in a height of 46 the title
    // starts at 6 and the detail at 24.
    const int textHeight =
        titleMetrics.height() + (detail_.isEmpty() ? 0 : 2 + detailMetrics.height());
    int top = (height() - textHeight) / 2;
    painter.setFont(titleFont());
    painter.setPen(colours.primary);
    // Not clipped to the line: a fallback font for CJK text may reach below the main font's.
    painter.drawText(QRect(left, top, available, titleMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip,
                     titleMetrics.elidedText(text(), Qt::ElideRight, available));
    if (!detail_.isEmpty()) {
        top += titleMetrics.height() + 2;
        painter.setFont(detailFont());
        painter.setPen(colours.secondary);
        painter.drawText(QRect(left, top, available, detailMetrics.height()),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip,
                         detailMetrics.elidedText(detail_, Qt::ElideRight, available));
    }
}

// Draws the symbol, then the title in the width that is left. Only the symbol takes the accent
// colour when checked. With an empty detail the symbol width is 0 and the title starts at 16.
void PickerButton::paintToggle(QPainter& painter, const Colours& colours) const {
    const QFontMetrics symbolMetrics(detailFont());
    const int symbolWidth = symbolMetrics.horizontalAdvance(detail_);
    painter.setFont(detailFont());
    painter.setPen(isChecked() ? colours.accent : colours.primary);
    painter.drawText(QRect(9, 0, symbolWidth, height()), Qt::AlignLeft | Qt::AlignVCenter, detail_);
    const int left = 9 + symbolWidth + 7;
    const int available = width() - left - 9;
    const QFontMetrics titleMetrics(titleFont());
    painter.setFont(titleFont());
    painter.setPen(colours.primary);
    painter.drawText(QRect(left, 0, available, height()), Qt::AlignLeft | Qt::AlignVCenter,
                     titleMetrics.elidedText(text(), Qt::ElideRight, available));
}

// The frame is painted first because its fill would cover the text. The colours are read from the
// palette at each paint, so a changed palette needs no extra handling here. A key leaves the
// switch and has its title centred without eliding, as sizeHint already made room for it.
void PickerButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Colours colours(palette());
    paintFrame(painter, colours);
    switch (look_) {
        case Look::optionRow:
            paintOptionRow(painter, colours);
            return;
        case Look::modifierToggle:
            paintToggle(painter, colours);
            return;
        case Look::key:
            break;
    }
    painter.setFont(titleFont());
    painter.setPen(colours.primary);
    painter.drawText(rect(), Qt::AlignCenter, text());
}

// Items in as many equal columns as fit, each at least the minimum column width and as wide as
// the widest item asks; every row as high as its tallest item.
class AdaptiveGrid final : public QWidget {
  public:
    AdaptiveGrid(int minimumColumnWidth, int spacing)
        : minimumColumnWidth_(minimumColumnWidth), spacing_(spacing) {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        // Makes an enclosing layout ask heightForWidth, since a narrower grid has fewer columns
        // and so needs more rows.
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    // Reparenting gives the grid ownership, while items_ holds plain pointers that are not removed
    // again; an added item must therefore live as long as the grid is in use. Position and size
    // are set only when the grid is resized.
    void add(QWidget* item) {
        item->setParent(this);
        items_.push_back(item);
        updateGeometry();
    }

    bool hasHeightForWidth() const override { return true; }
    // Measures with the same code that later places the items, so the promised height and the real
    // one agree.
    int heightForWidth(int width) const override { return place(width, false); }
    QSize sizeHint() const override {
        // Asks for three columns at most, however many items there are: with columns of 144 and a
        // spacing of 8 that is 3 * 144 + 2 * 8 = 448. An empty grid asks for no width and no
        // height.
        const int count = std::min<int>(static_cast<int>(items_.size()), 3);
        const int width = count * columnWidth() + std::max(0, count - 1) * spacing_;
        return {width, heightForWidth(width)};
    }
    QSize minimumSizeHint() const override {
        // The smallest useful grid is a single column with the items below one another.
        return {columnWidth(), heightForWidth(columnWidth())};
    }

  protected:
    void resizeEvent(QResizeEvent* event) override { place(event->size().width(), true); }

  private:
    int columnWidth() const {
        int widest = minimumColumnWidth_;
        for (const auto* item : items_) {
            widest = std::max(widest, item->sizeHint().width());
        }
        return widest;
    }

    // Lays the items out for the width (when `move`) and returns the height they take.
    int place(int width, bool move) const {
        // One spacing is added because n columns have only n - 1 gaps. With columns of 144 and a
        // spacing of 8, a width of 448 gives 456 / 152 = 3 columns, while 447 gives 2. The lower
        // bound of 1 keeps a too narrow grid at one column and the next division away from zero.
        const int columns = std::max(1, (width + spacing_) / (columnWidth() + spacing_));
        // Columns grow to share the whole width. The division rounds down, so a width of 450 still
        // gives 144 per item and leaves two pixels unused at the right.
        const int itemWidth = (width - (columns - 1) * spacing_) / columns;
        int top = 0;
        for (std::size_t first = 0; first < items_.size();
             first += static_cast<std::size_t>(columns)) {
            // The last row may hold fewer items than there are columns; its items keep the common
            // width.
            const auto last = std::min(items_.size(), first + static_cast<std::size_t>(columns));
            int rowHeight = 0;
            for (auto i = first; i < last; ++i) {
                rowHeight = std::max(rowHeight, items_[i]->sizeHint().height());
            }
            // The flag is part of the loop condition, so a mere measurement touches no geometry.
            // The row's height must be known before this pass, as each item in the row gets it.
            for (auto i = first; move && i < last; ++i) {
                const int column = static_cast<int>(i - first);
                items_[i]->setGeometry(column * (itemWidth + spacing_), top, itemWidth, rowHeight);
            }
            // Spacing is added between rows but not below the last one.
            top += rowHeight + (last < items_.size() ? spacing_ : 0);
        }
        return top;
    }

    int minimumColumnWidth_;
    int spacing_;
    std::vector<QWidget*> items_;
};

QLabel* makeLabel(const QString& text, int pixels, QFont::Weight weight, bool secondary) {
    // Created without a parent; the layout it is added to hands it to that layout's widget.
    auto* label = new QLabel(text);
    label->setFont(pixelFont(label->font(), pixels, weight));
    if (secondary) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, withAlpha(palette.color(QPalette::WindowText), 0.6));
        label->setPalette(palette);
        label->setWordWrap(true);
    }
    return label;
}

std::string buttonName(std::string_view kind, std::string_view name) {
    return std::string(kind) + "." + std::string(name);
}

}  // namespace

KeyboardShortcutPicker::KeyboardShortcutPicker(std::optional<CustomKeyboardShortcut> shortcut,
                                               KeyboardShortcutSelectionMode selectionMode,
                                               SelectHandler onSelect,
                                               foundation::LocalizationStore& localization,
                                               std::uint16_t dictationKey, QWidget* parent)
    : QWidget(parent),
      state_(std::move(shortcut), selectionMode),
      onSelect_(std::move(onSelect)),
      localization_(localization),
      dictationKey_(dictationKey) {
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(12);
    layout->addWidget(makeModeControl(), 0, Qt::AlignLeft);
    presetsHalf_ = makePresetsHalf();
    keyboardHalf_ = makeKeyboardHalf();
    layout->addWidget(presetsHalf_);
    layout->addWidget(keyboardHalf_);
    layout->addStretch(1);
    // Uses the mode buttons and both halves, so it cannot move above their creation. The refresh
    // after it sets the first marks, which track only registers.
    showMode(state_.selectionMode());
    refresh();
    // The texts have already been written once by translate; from here on a change of language
    // replays them.
    localeChanges_ =
        localization_.localeChanged.connect([this](const std::string&) { retranslate(); });
}

// Does not call the select handler: refresh sets the marks with signals blocked. The embedding
// view can therefore pass a reported shortcut straight back without causing another report.
void KeyboardShortcutPicker::setShortcut(std::optional<CustomKeyboardShortcut> shortcut) {
    state_.setShortcut(std::move(shortcut));
    refresh();
}

QWidget* KeyboardShortcutPicker::makeModeControl() {
    auto* control = new QWidget;
    translate([this, control] {
        control->setAccessibleName(qText(localization_.string("shortcut.picker.selection_method")));
    });
    auto* layout = new QHBoxLayout(control);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // A button group is exclusive by default, so checking one mode unchecks the other.
    auto* group = new QButtonGroup(control);
    for (const auto mode : core::allCases<KeyboardShortcutSelectionMode>()) {
        auto* button = new QPushButton;
        translate(
            [this, button, mode] { button->setText(qText(localization_.string(titleKey(mode)))); });
        button->setObjectName(qText(buttonName("mode", core::rawValue(mode))));
        button->setCheckable(true);
        button->setFont(pixelFont(button->font(), 13, QFont::Medium));
        button->setMinimumWidth(96);
        group->addButton(button);
        layout->addWidget(button);
        // The array has two slots indexed by the mode's case index, so a further mode needs a
        // larger array.
        modeButtons_[foundation::caseIndex(mode)] = button;
        connect(button, &QPushButton::toggled, this, [this, mode](bool on) {
            // Switching modes toggles two buttons, one off and one on; only the one switched on
            // acts.
            if (on) {
                showMode(mode);
            }
        });
    }
    return control;
}

QWidget* KeyboardShortcutPicker::makePresetsHalf() {
    auto* half = new QWidget;
    auto* layout = new QVBoxLayout(half);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* help = makeLabel({}, 12, QFont::Normal, true);
    translate([this, help] {
        help->setText(qText(localization_.string("shortcut.picker.presets.help")));
    });
    layout->addWidget(help);
    auto* grid = new AdaptiveGrid(144, 8);
    for (const auto preset : core::allCases<KeyboardShortcutPreset>()) {
        auto* button = new PickerButton(PickerButton::Look::optionRow, {}, {});
        // Title and subtitle both depend on the language, so one writer sets them together. The
        // subtitle shows the preset's key combination.
        translate([this, button, preset] {
            button->setTexts(
                qText(localization_.string(titleKey(preset))),
                qText(keyCombinationLabel(shortcut(preset), localization_, dictationKey_)));
        });
        button->setObjectName(qText(buttonName("preset", core::rawValue(preset))));
        // The new checked value is ignored. Clicking the preset already chosen unchecks its
        // button, but choose runs again and refresh restores the mark from the state, so a
        // repeated click is reported again too.
        connect(button, &QAbstractButton::toggled, this,
                [this, preset] { report(state_.choose(preset)); });
        grid->add(track(button, [this, preset] { return state_.isSelected(preset); }));
    }
    layout->addWidget(grid);
    return half;
}

QWidget* KeyboardShortcutPicker::makeKeyboardHalf() {
    auto* half = new QWidget;
    auto* layout = new QVBoxLayout(half);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    layout->addWidget(makeSection("shortcut.picker.modifiers.title",
                                  "shortcut.picker.modifiers.help", makeModifierToggles()));
    for (const auto& grid : standardKeyboardGrids()) {
        layout->addWidget(makeKeyGroup(grid));
    }
    layout->addWidget(makeSection("shortcut.picker.standalone_modifiers.title",
                                  "shortcut.picker.standalone_modifiers.help",
                                  makeStandaloneModifiers()));
    return half;
}

QWidget* KeyboardShortcutPicker::makeSection(const char* titleKey, const char* helpKey,
                                             QWidget* content) {
    auto* section = new QWidget;
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* title = makeLabel({}, 13, QFont::DemiBold, false);
    auto* help = makeLabel({}, 12, QFont::Normal, true);
    // The two keys are captured as plain pointers and read again at each language change, so they
    // must outlive the picker, as string literals do.
    translate([this, title, help, titleKey, helpKey] {
        title->setText(qText(localization_.string(titleKey)));
        help->setText(qText(localization_.string(helpKey)));
    });
    layout->addWidget(title);
    layout->addWidget(help);
    layout->addWidget(content);
    return section;
}

QWidget* KeyboardShortcutPicker::makeModifierToggles() {
    auto* grid = new AdaptiveGrid(100, 7);
    for (const auto modifier : core::allCases<KeyboardShortcutModifier>()) {
        auto* button = new PickerButton(PickerButton::Look::modifierToggle, {}, {});
        translate([this, button, modifier] {
            button->setTexts(qText(localizedTitle(modifier, localization_)), {});
        });
        button->setObjectName(qText(buttonName("modifier", core::rawValue(modifier))));
        // Changes the state and the marks without calling the select handler, unlike the preset,
        // key and lone modifier buttons. The refresh also renews the keys' accessible names.
        connect(button, &QAbstractButton::toggled, this, [this, modifier] {
            state_.toggle(modifier);
            refresh();
        });
        grid->add(track(button, [this, modifier] { return state_.isOn(modifier); }));
    }
    return grid;
}

// The writers, the click handlers and keys_ hold references to the grid and its keys rather than
// copies. The grid must therefore stay in place for as long as the picker lives; a temporary one
// would leave them dangling.
QWidget* KeyboardShortcutPicker::makeKeyGroup(const StandardKeyboardGrid& grid) {
    auto* group = new QWidget;
    auto* layout = new QVBoxLayout(group);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(7);
    auto* title = makeLabel({}, 13, QFont::DemiBold, false);
    translate([this, title, &grid] { title->setText(qText(localization_.string(grid.titleKey))); });
    layout->addWidget(title);
    for (const auto& row : grid.rows) {
        auto* rowLayout = new QHBoxLayout;
        rowLayout->setSpacing(4);
        for (const auto& key : row) {
            // The visible label comes straight from the key and is not registered with translate.
            // Only the accessible name follows the language, and refresh writes it.
            auto* button =
                new PickerButton(PickerButton::Look::key, qText(key.keyLabel), {}, key.widthUnits);
            button->setObjectName(qText(buttonName("key", key.id)));
            connect(button, &QAbstractButton::toggled, this,
                    [this, &key] { report(state_.choose(key)); });
            rowLayout->addWidget(track(button, [this, &key] { return state_.isSelected(key); }));
            keys_.emplace_back(button, &key);
        }
        // The stretch takes the spare width, so keys stay packed to the left in rows of different
        // lengths.
        rowLayout->addStretch(1);
        layout->addLayout(rowLayout);
    }
    return group;
}

QWidget* KeyboardShortcutPicker::makeStandaloneModifiers() {
    auto* grid = new AdaptiveGrid(130, 7);
    for (const auto modifier : core::allCases<StandaloneKeyboardModifier>()) {
        auto* button = new PickerButton(PickerButton::Look::optionRow, {}, {});
        translate([this, button, modifier] {
            // With an empty detail the option row shows one centred line.
            button->setTexts(qText(localizedTitle(modifier, localization_, dictationKey_)), {});
        });
        button->setObjectName(qText(buttonName("standalone", core::rawValue(modifier))));
        connect(button, &QAbstractButton::toggled, this,
                [this, modifier] { report(state_.choose(modifier)); });
        grid->add(track(button, [this, modifier] { return state_.isSelected(modifier); }));
    }
    return grid;
}

// Returns the button so that the call can be nested where the button is added. The predicate is
// run at each refresh and so must read the current state, not a value captured earlier. The mark
// itself is not set here.
QAbstractButton* KeyboardShortcutPicker::track(QAbstractButton* button,
                                               std::function<bool()> isSelected) {
    marks_.emplace_back(button, std::move(isSelected));
    return button;
}

void KeyboardShortcutPicker::report(const CustomKeyboardShortcut& shortcut) {
    // The caller has already changed the state through choose, so the marks are brought up to date
    // before the handler runs and may call back into the picker.
    refresh();
    if (onSelect_) {
        onSelect_(shortcut);
    }
}

void KeyboardShortcutPicker::showMode(KeyboardShortcutSelectionMode mode) {
    state_.setSelectionMode(mode);
    {
        // Without the blocker, checking the button here would emit toggled and enter showMode a
        // second time. After a user's click the button is already checked and the call changes
        // nothing.
        const QSignalBlocker quiet(modeButtons_[foundation::caseIndex(mode)]);
        modeButtons_[foundation::caseIndex(mode)]->setChecked(true);
    }
    presetsHalf_->setVisible(mode == KeyboardShortcutSelectionMode::presets);
    keyboardHalf_->setVisible(mode == KeyboardShortcutSelectionMode::keyboard);
}

// The writer is run repeatedly, so it must set its text afresh rather than add to it. It captures
// widgets by plain pointer, which holds because they belong to this picker and are not replaced
// while it lives.
void KeyboardShortcutPicker::translate(std::function<void()> write) {
    write();
    texts_.push_back(std::move(write));
}

void KeyboardShortcutPicker::retranslate() {
    for (const auto& write : texts_) {
        write();
    }
    // The keys' accessible names are not in texts_, so they need this call to change language.
    refresh();
}

void KeyboardShortcutPicker::refresh() {
    // The buttons act on any toggle; showing the picker's state is no user's toggle.
    for (const auto& [button, isSelected] : marks_) {
        const QSignalBlocker quiet(button);
        // Blocking signals stops only the handlers; setChecked still repaints the button.
        button->setChecked(isSelected());
    }
    for (const auto& [button, key] : keys_) {
        // The name describes the whole shortcut the key would give in the current state, not the
        // key alone, so it is rebuilt at every refresh. The combination's label is first turned
        // into its spoken form and then put into the localised sentence.
        const auto text =
            keyCombinationLabel(state_.shortcutFor(*key), localization_, dictationKey_);
        button->setAccessibleName(qText(localization_.format(
            "shortcut.picker.keyboard.key_accessibility", {spokenKeyLabel(text, localization_)})));
    }
}

}  // namespace farvox::automation
