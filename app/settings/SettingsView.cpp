/*
 * Builds the settings window's content, a column of section rows beside a stack of pages, and
 * keeps both in step with the controller's state. Checking a row asks the controller for that
 * section, and redraw() then marks the rows and turns the stack by what the state holds. A page is
 * made when its section is first selected and kept for later visits. A controller state change
 * redraws at once, while the other sources go through redraw_. Showing and hiding the view is
 * passed on to the controller as well.
 */
#include "app/settings/SettingsView.h"

#include <QApplication>
#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>

#include "app/ui/ChoiceButton.h"
#include "app/ui/FocusOrder.h"
#include "app/ui/GlassLook.h"
#include "app/ui/Symbols.h"
#include "app/ui/WindowDragArea.h"

namespace farvox::settings {

namespace {

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

constexpr int kSidebarWidth = 108;
constexpr int kDragAreaHeight = 56;
constexpr int kSymbolSize = 21;
constexpr int kRowSpacing = 7;
constexpr int kRowPadding = 12;

QFont rowTitleFont(const QFont& base) {
    QFont font = base;
    font.setPixelSize(13);
    font.setWeight(QFont::DemiBold);
    return font;
}

}  // namespace

SidebarRow::SidebarRow(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    // A click leaves the focus where it is.
    setFocusPolicy(Qt::TabFocus);
    setCheckable(true);
    // Assistive technologies read the rows as radio buttons.
    setAutoExclusive(true);
    // The column may stretch the row sideways, while its height stays what sizeHint() gives.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SidebarRow::setSymbol(const QString& symbol) {
    symbol_ = symbol;
    update();
}

void SidebarRow::setSelected(bool selected) {
    selected_ = selected;
    {
        // What the controller holds, not a choice of the user's.
        const QSignalBlocker quiet(this);
        // Qt refuses to uncheck the checked button of an exclusive group, so this does nothing on
        // the old row when its turn comes first. The group unchecks that row once the new one is
        // checked.
        setChecked(selected);
    }
    update();
}

void SidebarRow::focusInEvent(QFocusEvent* event) {
    QAbstractButton::focusInEvent(event);
    ui::keepChoicesTabbable(*this);
}

// With a line height of 16 the row is 12 + 21 + 7 + 16 + 12 = 68 pixels high. paintEvent() places
// the symbol and title by the same constants, so the two change together.
QSize SidebarRow::sizeHint() const {
    const QFontMetrics metrics(rowTitleFont(font()));
    return {kSidebarWidth,
            kRowPadding + kSymbolSize + kRowSpacing + metrics.height() + kRowPadding};
}

void SidebarRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = palette().color(QPalette::Highlight);
    if (selected_) {
        // A copy is made translucent, which leaves the accent at full strength for the symbol and
        // title.
        QColor fill = accent;
        fill.setAlphaF(0.1);
        painter.fillRect(rect(), fill);
    }
    // The dimmed look is only borrowed from the palette's disabled colours; the row itself stays
    // enabled.
    const QColor foreground =
        selected_ ? accent : palette().color(QPalette::Disabled, QPalette::WindowText);
    const QRect symbolRect(0, kRowPadding, width(), kSymbolSize);
    painter.drawPixmap(
        QRect((width() - kSymbolSize) / 2, symbolRect.top(), kSymbolSize, kSymbolSize),
        ui::symbolIcon(symbol_.toStdString(), foreground).pixmap(QSize(kSymbolSize, kSymbolSize)));
    if (hasFocus()) {
        ui::paintFocusRing(painter,
                           ui::continuousRoundedRect(QRectF(rect()).adjusted(3, 2, -3, -2), 8),
                           palette());
    }
    painter.setPen(foreground);
    painter.setFont(rowTitleFont(font()));
    // Down to the row's bottom: fallback fonts of some scripts are taller than the metrics say.
    const QRect titleRect(2, symbolRect.bottom() + 1 + kRowSpacing, width() - 4,
                          height() - symbolRect.bottom() - 1 - kRowSpacing);
    // QRect::bottom() is top + height - 1, hence the + 1 in the rectangle: the symbol covers 12 to
    // 32, so the title starts at 32 + 1 + 7 = 40 and has 28 pixels in a row 68 high.
    painter.drawText(titleRect, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, text());
}

SettingsView::SettingsView(SettingsController& controller, SettingsPageFactory& pages,
                           core::Scheduler& mainQueue, QSize minimumContentSize, QWidget* parent)
    : QWidget(parent),
      controller_(controller),
      pages_(pages),
      localization_(controller.dependencies().localization),
      redraw_(mainQueue, [this] { redraw(); }) {
    setObjectName("settingsView");
    setMinimumSize(minimumContentSize);
    setAutoFillBackground(true);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* sidebar = new QWidget(this);
    sidebar->setObjectName("settingsSidebar");
    sidebar->setFixedWidth(kSidebarWidth);
    sidebar->setAutoFillBackground(true);
    sidebar->setBackgroundRole(QPalette::Base);
    auto* column = new QVBoxLayout(sidebar);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* dragArea = new ui::WindowDragArea(sidebar);
    dragArea->setFixedHeight(kDragAreaHeight);
    column->addWidget(dragArea);
    // One row checked at a time, however it comes to be checked.
    auto* rowGroup = new QButtonGroup(sidebar);
    rowGroup->setExclusive(true);
    for (const auto section : kSidebarOrder) {
        auto* row = new SidebarRow(sidebar);
        row->setObjectName(q("sidebar." + std::string(rawValue(section))));
        row->setSymbol(q(std::string(sectionSymbol(section))));
        rowGroup->addButton(row);
        connect(row, &QAbstractButton::toggled, this, [this, row, section](bool checked) {
            // The row that loses its check reports too, with false, and must not select its
            // section again.
            if (checked) {
                // The arrows walk the rows, checking each on the way: the focus stays with them.
                auto* focused = QApplication::focusWidget();
                // Set before selectSection(), since a state change there runs redraw() at once and
                // redraw() reads the flag. When Space checks the focused row, focused equals row,
                // the flag is false and the focus moves into the new page.
                walkingRows_ =
                    focused != row && std::find(rows_.begin(), rows_.end(), focused) != rows_.end();
                controller_.selectSection(section);
                // The controller may keep the section it has: the rows show what it holds.
                redraw();
                walkingRows_ = false;
            }
        });
        column->addWidget(row);
        // retranslate() and redraw() pair rows_[i] with kSidebarOrder[i], so there must be one row
        // for each entry, in that order.
        rows_.push_back(row);
    }
    column->addStretch(1);
    shareEntry_ = new SidebarRow(sidebar);
    shareEntry_->setObjectName("sidebar.share");
    shareEntry_->setSymbol("square.and.arrow.up");
    // Left out of rowGroup and rows_ too, so it takes no part in the choice of a section and
    // redraw() does not mark it.
    shareEntry_->setCheckable(false);
    connect(shareEntry_, &QAbstractButton::clicked, this,
            [this] { controller_.openShareFromSidebar(); });
    column->addWidget(shareEntry_);
    layout->addWidget(sidebar);

    auto* separator = new QFrame(this);
    separator->setObjectName("settingsSeparator");
    separator->setFixedWidth(1);
    separator->setAutoFillBackground(true);
    separator->setBackgroundRole(QPalette::Mid);
    layout->addWidget(separator);

    stack_ = new QStackedWidget(this);
    stack_->setMinimumSize(0, 0);
    layout->addWidget(stack_, 1);

    subscriptions_.push_back(controller_.stateChanged.connect([this] { redraw(); }));
    auto& d = controller_.dependencies();
    subscriptions_.push_back(d.settings.objectWillChange().connect([this] { redraw_.request(); }));
    // Language and locale changes need no call of their own to retranslate(), as redraw() makes
    // it.
    subscriptions_.push_back(d.localization.languageChanged.connect(
        [this](foundation::AppLanguage) { redraw_.request(); }));
    subscriptions_.push_back(
        d.localization.localeChanged.connect([this](const std::string&) { redraw_.request(); }));
    subscriptions_.push_back(d.loginItems.changed.connect([this] { redraw_.request(); }));
    subscriptions_.push_back(d.updates.changed.connect([this] { redraw_.request(); }));
    subscriptions_.push_back(d.model.changed.connect([this] { redraw_.request(); }));

    // No page exists yet, so this writes the sidebar's texts; redraw() then makes the first page
    // and writes that page's own.
    retranslate();
    redraw();
}

SettingsView::~SettingsView() = default;

SettingsPage* SettingsView::currentPage() const {
    // The cast holds because redraw() alone fills the stack, and with SettingsPage objects only.
    // An empty stack gives null.
    return static_cast<SettingsPage*>(stack_->currentWidget());
}

// Runs on each redraw, so shown_ remembers the language and locale last written and spares the
// rest. The window's name comes before that check because it also changes with the section.
void SettingsView::retranslate() {
    nameWindow();
    // Texts depend on the language alone: once written in it, nothing to do.
    if (shown_ && shown_->first == localization_.language() &&
        shown_->second == localization_.locale()) {
        return;
    }
    const ui::FocusKeeper keeper(*this);
    shown_ = std::pair(localization_.language(), localization_.locale());
    for (std::size_t i = 0; i < kSidebarOrder.size(); ++i) {
        const auto section = kSidebarOrder[i];
        const auto key = sectionTitleKey(section);
        rows_[i]->setText(key.empty() ? q(pages_.featureSectionTitle(section))
                                      : q(localization_.string(key)));
    }
    shareEntry_->setText(q(localization_.string("share.action")));
    shareEntry_->setAccessibleName(q(localization_.string("share.sidebar.accessibility_label")));
    for (const auto& [section, page] : made_) {
        page->retranslate();
    }
}

void SettingsView::redraw() {
    const auto selected = controller_.state().selectedSection;
    for (std::size_t i = 0; i < kSidebarOrder.size(); ++i) {
        rows_[i]->setSelected(kSidebarOrder[i] == selected);
    }
    // On a first visit operator[] inserts a null entry, and the reference lets the new page be
    // stored in it.
    auto& page = made_[selected];
    if (page == nullptr) {
        // The stack becomes the page's parent and owner in addWidget(), so made_ keeps a plain
        // pointer.
        page = pages_.makePage(selected, controller_).release();
        // Needed here because the retranslate() below returns early when the language has not
        // changed.
        page->retranslate();
        stack_->addWidget(page);
    }
    // Read before the stack turns. The very first page counts as not turned, since an empty
    // QStackedWidget makes the first widget added its current one; its focus comes from
    // showEvent().
    const bool turned = stack_->currentWidget() != page;
    {
        const ui::FocusKeeper keeper(*this);
        retranslate();
        // Refreshed before it becomes current, so a page comes up with its content up to date.
        // Pages not selected are left alone until their next visit.
        page->refresh();
        stack_->setCurrentWidget(page);
    }
    if (turned) {
        nameWindow();
        if (isVisible() && !walkingRows_) {
            ui::focusFirstControl(*page);
        }
    }
}

void SettingsView::nameWindow() {
    // Named once shown: the view is made before it goes into its window.
    if (!isVisible()) {
        return;
    }
    const auto section = controller_.state().selectedSection;
    const auto key = sectionTitleKey(section);
    const QString page =
        key.empty() ? q(pages_.featureSectionTitle(section)) : q(localization_.string(key));
    // The pages' frame reads as the page: screen readers say it as the focus comes into it.
    if (stack_->accessibleName() != page) {
        stack_->setAccessibleName(page);
    }
    // Its title stays the program's name; assistive technologies read the page's.
    const QString name = page + QStringLiteral(" \u2013 ") + q(localization_.string("app.name"));
    if (window()->accessibleName() != name) {
        window()->setAccessibleName(name);
    }
}

void SettingsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The view already counts as visible in its show event, so the name that was held back during
    // construction is written now.
    nameWindow();
    // A window that opens gives the focus to the page.
    const QWidget* focused = window()->focusWidget();
    // A visible control that has the focus keeps it; with none, or one on a hidden page, the
    // current page's first control takes it.
    if ((focused == nullptr || !focused->isVisible()) && currentPage() != nullptr) {
        ui::focusFirstControl(*currentPage());
    }
    controller_.onAppear();
}

void SettingsView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // The window may show the onboarding next, which its title names.
    if (window() != this && !window()->accessibleName().isEmpty()) {
        window()->setAccessibleName(QString());
    }
    controller_.onDisappear();
}

}  // namespace farvox::settings
