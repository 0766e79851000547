/*
 * Supplies the pieces settings pages are put together from: labels, symbols, dividers, buttons,
 * questions in a message box, and a page with a fixed header above scrolling content. The
 * functions that make labels, dividers and buttons return them without a parent, so the layout or
 * caller that takes them in becomes responsible for them. ScaffoldPage::rebuild() clears the page
 * and lets build() fill a new header and column. It also measures the wide form, and resizeEvent()
 * rebuilds when the page has to change between wide and narrow.
 */
#include "app/settings/PageBuilding.h"

#include <QPainter>
#include <QScrollBar>
#include <algorithm>

#include "app/ui/GlassLook.h"
#include "app/ui/Symbols.h"

namespace farvox::settings::PageBuilding {

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

// Passes the length along, since a string_view need not end in a null character.
QString q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QColor accentColor(const QPalette& palette) {
    return palette.color(QPalette::Highlight);
}

QColor secondaryColor(const QPalette& palette) {
    return ui::secondaryTextColor(palette);
}

// Green, orange, red and blue are the same in every palette; accent and secondary are taken from
// the palette given.
QColor tintColor(StatusTint tint, const QPalette& palette) {
    switch (tint) {
        case StatusTint::green:
            return QColor(52, 168, 83);
        case StatusTint::orange:
            return QColor(240, 140, 0);
        case StatusTint::red:
            return QColor(220, 50, 47);
        case StatusTint::blue:
            return QColor(0, 122, 255);
        case StatusTint::accent:
            return accentColor(palette);
        case StatusTint::secondary:
            return secondaryColor(palette);
    }
    // Reached only by a value that none of the cases names.
    return accentColor(palette);
}

namespace {

void styleLabel(QLabel* label, int pixelSize, QFont::Weight weight, bool secondary, bool wraps) {
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    label->setFont(font);
    if (secondary) {
        QPalette palette = label->palette();
        // The secondary colour is worked out from the palette before its WindowText is replaced.
        palette.setColor(QPalette::WindowText, secondaryColor(palette));
        label->setPalette(palette);
    }
    label->setWordWrap(wraps);
    // Text that looks like markup, such as "<b>", is shown as written; by default a QLabel would
    // guess and might render it.
    label->setTextFormat(Qt::PlainText);
    if (wraps) {
        // A policy of its own drops the label's height-for-width, which a narrow page needs for
        // its wrapped lines.
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::MinimumExpanding);
        policy.setHeightForWidth(true);
        label->setSizePolicy(policy);
    }
}

// A circle of the tint behind a symbol.
class TintedCircle final : public QWidget {
  public:
    // `side` is the symbol's size and `diameter` the circle's, which is also the widget's fixed
    // size.
    TintedCircle(std::string name, QColor color, int side, int diameter)
        : name_(std::move(name)), color_(color), side_(side) {
        setFixedSize(diameter, diameter);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath circle;
        // Drawn in by half a pixel, so the smoothed edge is not cut off at the widget's border.
        circle.addEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        ui::paintTintedShape(painter, circle, ui::withOpacity(color_, 0.14), palette());
        // Centres the symbol: with a diameter of 36 and a side of 18 the box starts at 9 and ends
        // at 27. Dividing by 2.0 keeps the half pixel when the difference is odd.
        const QRectF box((width() - side_) / 2.0, (height() - side_) / 2.0, side_, side_);
        ui::drawSymbol(painter, name_, box, color_);
    }

  private:
    std::string name_;
    QColor color_;
    int side_;
};

}  // namespace

QLabel* text(const QString& content, TextStyle style, bool secondary, bool wraps) {
    switch (style) {
        case TextStyle::headline:
            return sizedText(content, 14, QFont::DemiBold, secondary, wraps);
        case TextStyle::subheadline:
            return sizedText(content, 12, QFont::Normal, secondary, wraps);
        case TextStyle::subheadlineSemibold:
            return sizedText(content, 12, QFont::DemiBold, secondary, wraps);
        case TextStyle::body:
            return sizedText(content, 13, QFont::Normal, secondary, wraps);
        case TextStyle::callout:
            return sizedText(content, 12, QFont::Normal, secondary, wraps);
        case TextStyle::caption:
            return sizedText(content, 11, QFont::Normal, secondary, wraps);
    }
    return sizedText(content, 13, QFont::Normal, secondary, wraps);
}

QLabel* sizedText(const QString& content, int pixelSize, QFont::Weight weight, bool secondary,
                  bool wraps) {
    auto* label = new QLabel(content);
    styleLabel(label, pixelSize, weight, secondary, wraps);
    return label;
}

QLabel* symbol(std::string_view name, const QColor& color, int side, int frameWidth,
               int frameHeight) {
    auto* label = new QLabel;
    label->setObjectName(QStringLiteral("symbol:") + q(name));
    label->setAlignment(Qt::AlignCenter);
    // A frame height of zero or less means the symbol's own side; the width has no such fallback.
    label->setFixedSize(frameWidth, frameHeight > 0 ? frameHeight : side);
    label->setPixmap(ui::symbolIcon(name, color).pixmap(QSize(side, side)));
    return label;
}

QWidget* tintedSymbol(std::string_view name, const QColor& color, int side, int diameter) {
    auto* circle = new TintedCircle(std::string(name), color, side, diameter);
    circle->setObjectName(QStringLiteral("symbol:") + q(name));
    return circle;
}

QWidget* divider(int leadingInset) {
    auto* host = new QWidget;
    auto* layout = new QHBoxLayout(host);
    layout->setContentsMargins(leadingInset, 0, 0, 0);
    auto* line = new QFrame;
    line->setFrameShape(QFrame::NoFrame);
    line->setFixedHeight(1);
    // The colour is written into the style sheet as it is now, opacity included, so a later change
    // of palette reaches the line only when the divider is made again.
    line->setStyleSheet(QStringLiteral("background: %1;")
                            .arg(ui::outlineColor(line->palette()).name(QColor::HexArgb)));
    layout->addWidget(line);
    host->setFixedHeight(1);
    return host;
}

QWidget* verticalDivider() {
    auto* line = new QFrame;
    line->setFrameShape(QFrame::NoFrame);
    line->setFixedWidth(1);
    line->setStyleSheet(QStringLiteral("background: %1;")
                            .arg(ui::outlineColor(line->palette()).name(QColor::HexArgb)));
    return line;
}

Question question(QWidget* parent, const QuestionTexts& texts) {
    auto* box = new QMessageBox(parent);
    box->setObjectName(texts.objectName);
    box->setIcon(texts.icon);
    box->setText(texts.title);
    box->setInformativeText(texts.message);
    auto* confirm = box->addButton(texts.confirm, texts.confirmRole);
    confirm->setObjectName(texts.confirmObjectName);
    auto* cancel = box->addButton(texts.cancel, QMessageBox::RejectRole);
    cancel->setObjectName(texts.cancelObjectName);
    // The box deletes itself when closed, so the three pointers returned are good only until then.
    // It is not shown here; that is left to the caller.
    box->setAttribute(Qt::WA_DeleteOnClose);
    return {box, confirm, cancel};
}

// Routes the box's two signals to one answer. Cancelling can raise buttonClicked and then
// rejected, so asked() has to turn false once the first has been handled, or cancelled() runs
// twice. Both connections end with `context`, after which no callback is called.
void onAnswer(const Question& question, QObject* context, std::function<bool()> asked,
              std::function<void()> confirmed, std::function<void()> cancelled) {
    QObject::connect(
        question.box, &QMessageBox::buttonClicked, context,
        [asked, confirmed, cancelled, confirm = question.confirm](QAbstractButton* chosen) {
            if (!asked()) {
                return;
            }
            if (chosen == confirm) {
                confirmed();
            } else {
                cancelled();
            }
        });
    QObject::connect(question.box, &QMessageBox::rejected, context, [asked, cancelled] {
        if (asked()) {
            cancelled();
        }
    });
}

QPushButton* button(const QString& title, bool prominent, int width) {
    auto* result = new QPushButton(title);
    ui::applyButtonStyle(*result, prominent ? ui::CompatibilityButtonStyle::prominent
                                            : ui::CompatibilityButtonStyle::standard);
    if (width > 0) {
        result->setFixedWidth(width);
    }
    return result;
}

QPushButton* symbolButton(const QString& title, std::string_view symbolName, bool prominent,
                          int minimumLabelWidth) {
    auto* result = button(title, prominent);
    // Read after button() has applied the style; a prominent button gets a white symbol, others
    // the palette's button text colour.
    const QColor color =
        prominent ? QColor(Qt::white) : result->palette().color(QPalette::ButtonText);
    result->setIcon(ui::symbolIcon(symbolName, color));
    if (minimumLabelWidth > 0) {
        // Leaves 24 pixels beyond the label's width: 100 for the label makes a button at least 124
        // wide.
        result->setMinimumWidth(minimumLabelWidth + 24);
    }
    return result;
}

// Sets up only the frame; header and content stay empty until rebuild() is called.
ScaffoldPage::ScaffoldPage(QWidget* parent) : SettingsPage(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    headerHost_ = new QWidget(this);
    headerHost_->setObjectName("pageHeaderRow");
    // Its least width is no least width of the page's: a narrow page builds a narrower one.
    headerHost_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(headerHost_);
    layout->addWidget(divider());
    scroll_ = new QScrollArea(this);
    // Not a stop of Tab itself: Tab reaches the controls in it and scrolls them into view.
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Hidden, yet the bar still holds the scroll position, which rebuild() reads and puts back.
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setMinimumSize(0, 0);
    layout->addWidget(scroll_, 1);
}

void ScaffoldPage::rebuild() {
    const int scrolled = scroll_->verticalScrollBar()->value();
    // A widget accepts no second layout, so the old one must go before the new header row is made.
    // Deleting it leaves its widgets behind, which the loop below removes.
    delete headerHost_->layout();
    // Out of the tree at once, deleted later: the rebuild may run inside a handler of one of them.
    for (auto* child : headerHost_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        child->setParent(nullptr);
        child->deleteLater();
    }
    auto* header = new QHBoxLayout(headerHost_);
    header->setContentsMargins(22, 18, 22, 14);
    header->setSpacing(14);

    auto* content = new QWidget;
    content->setObjectName("pageContent");
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(14);
    build(header, column);
    // Shown now rather than one event-loop turn later, as a layout would.
    for (auto* child : headerHost_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        child->show();
    }
    // Added after build(), so content shorter than the view stays at the top.
    column->addStretch(1);
    // setWidget() would delete the previous content on the spot; taking it out first allows the
    // same deferred deletion as for the header.
    if (auto* old = scroll_->takeWidget()) {
        old->setParent(nullptr);
        old->deleteLater();
    }
    scroll_->setWidget(content);
    // If the new content is shorter, the scroll bar limits the old position to its new range.
    scroll_->verticalScrollBar()->setValue(scrolled);
    // Only the wide form is measured, as the larger need of header and column: 640 and 720 give
    // 720. A narrow form would give a figure of its own and shift the point at which the page
    // changes.
    if (!narrow_) {
        wideWidth_ = std::max(header->minimumSize().width(), column->minimumSize().width());
        // Before the page is visible its width says little, so the check waits. The nested call
        // runs with narrow_ set and skips this block, so it goes no deeper than one level.
        if (isVisible() && narrowAt(width())) {
            narrow_ = true;
            rebuild();
        }
    }
}

void ScaffoldPage::resizeEvent(QResizeEvent* event) {
    SettingsPage::resizeEvent(event);
    // Rebuilds only when the answer changes, not at each step of a resize. Going back to wide
    // measures again, and that rebuild may itself return to narrow if the content now needs more
    // room.
    if (narrowAt(width()) != narrow_) {
        narrow_ = !narrow_;
        rebuild();
    }
}

}  // namespace farvox::settings::PageBuilding
