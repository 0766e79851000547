/*
 * Draws the button-profile page from its model and turns clicks, typing and recorded shortcuts
 * into calls on that model. The controls keep no state of their own: a change in the model
 * requests a redraw, and rebuild() then replaces the whole body with the library or, while a draft
 * exists, with the current editor step. The title, the divider and the capture widget survive, and
 * keyboard focus is found again by object name. Handlers therefore capture copies of ids and
 * values, and checkable controls get their state before their signals are connected.
 */
#include "ParlivoMacroFarvox/view/ButtonProfilesView.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

#include "app/foundation/LocalizationStore.h"
#include "app/ui/Symbols.h"
#include "platform/core/RawValueTable.h"

namespace farvox::macrofarvox::view {

namespace {

using Step = FarvoxButtonProfileEditorStep;
using Content = ButtonProfilePageModel::SectionContent;

// These three sizes are shared by badgeForm(), the painting and the fixed width in
// buildOverview(). The width test and the drawing have to use the same numbers, or a row would
// choose pills that do not fit.
constexpr int kSpacing = 5;
constexpr int kFlexibleMinimum = 2;
constexpr int kSymbolSide = 22;

// The model speaks UTF-8 std::string and the widgets QString; texts cross over here.
QString q(const std::string& text) {
    return QString::fromStdString(text);
}

// Read from the palette at each call and not cached, so a rebuild picks up the highlight colour in
// force at that time.
QColor accent(const QWidget* widget) {
    return widget->palette().color(QPalette::Highlight);
}
const QColor kGreen(52, 168, 83);
const QColor kOrange(236, 140, 28);

// Makes a wrapping label owned by its parent. The size is scaled by 0.75, so 12 gives 9 pt and 24
// gives 18 pt, while 0 keeps the font's own size. A secondary label borrows the palette's
// placeholder colour instead of a fixed grey. Callers that need a single line switch the wrapping
// off afterwards.
QLabel* label(const QString& text, QWidget* parent, int points = 0, bool bold = false,
              bool secondary = false) {
    auto* l = new QLabel(text, parent);
    l->setWordWrap(true);
    auto font = l->font();
    if (points > 0) {
        font.setPointSizeF(points * 0.75);
    }
    font.setBold(bold);
    l->setFont(font);
    if (secondary) {
        auto palette = l->palette();
        palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
        l->setPalette(palette);
    }
    return l;
}

// Makes a button owned by its parent. The name becomes the object name, by which rebuild() finds
// the focused control again. Qt copies the characters, so callers may pass c_str() of a temporary
// string. The symbol is also kept as a property, because an icon cannot be asked which symbol it
// was drawn from.
QPushButton* button(const QString& text, const char* name, QWidget* parent,
                    const char* symbol = nullptr) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    if (symbol != nullptr) {
        b->setIcon(ui::symbolIcon(symbol, b->palette().color(QPalette::ButtonText)));
        b->setProperty("symbol", symbol);
    }
    return b;
}

// A plain frame lets its parent's background show through, so the card has to be told to fill its
// own.
QFrame* card(QWidget* parent) {
    auto* frame = new QFrame(parent);
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setAutoFillBackground(true);
    return frame;
}

// The step header shared by the switching and review steps.
QWidget* stepHeader(const char* symbol, const QString& title, const QString& description,
                    QWidget* parent) {
    // The icon is aligned to the top so that it stays beside the title when the description wraps
    // over several lines; the text column takes the remaining width.
    auto* header = new QWidget(parent);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    auto* icon = new QLabel(header);
    icon->setPixmap(ui::symbolIcon(symbol, accent(parent)).pixmap(22, 22));
    icon->setProperty("symbol", symbol);
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->addWidget(label(title, header, 14, true));
    column->addWidget(label(description, header, 12, false, true));
    row->addLayout(column, 1);
    return header;
}

}  // namespace

// MARK: badges

BadgeForm badgeForm(const std::vector<int>& pillWidths, int offeredWidth) {
    // Adds up what the row needs with its texts written out: a minimum of 2, and for each pill its
    // width plus a gap of 5. Pills of 40, 50 and 60 need 2 + 45 + 55 + 65 = 167, so a width of 167
    // still shows pills and 166 falls back to symbols. An empty list needs just the 2.
    int ideal = kFlexibleMinimum;
    for (const int width : pillWidths) {
        ideal += width + kSpacing;
    }
    return ideal <= offeredWidth ? BadgeForm::pills : BadgeForm::symbols;
}

ProfileBadgeRow::ProfileBadgeRow(std::vector<Badge> badges, QWidget* parent)
    : QWidget(parent), badges_(std::move(badges)) {
    // The font is set on the widget before anything is measured, because pillWidth() reads the
    // widget's font metrics and the painter starts with the same font.
    auto font = this->font();
    font.setPointSizeF(12 * 0.75);
    font.setBold(true);
    setFont(font);
    // Ignored across, so long badge texts cannot widen the card around them: the row accepts the
    // width it is given, and form() reacts by changing to symbols.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setFixedHeight(kSymbolSide);
    // The tooltip joins the badge texts with commas, which keeps the words available when the row
    // is drawn as symbols.
    for (const auto& badge : badges_) {
        setToolTip(toolTip().isEmpty() ? badge.text : toolTip() + ", " + badge.text);
    }
}

// The text's advance plus 8 on either side. form(), the painting and buildOverview() measure
// through this one method, so they agree on when a row fits.
int ProfileBadgeRow::pillWidth(const QString& text) const {
    return fontMetrics().horizontalAdvance(text) + 16;
}

// Worked out from the current width on each call and not stored, so after a resize the next paint
// makes the choice again.
BadgeForm ProfileBadgeRow::form() const {
    std::vector<int> widths;
    for (const auto& badge : badges_) {
        widths.push_back(pillWidth(badge.text));
    }
    return badgeForm(widths, width());
}

QSize ProfileBadgeRow::sizeHint() const {
    return {60, kSymbolSide};
}
// A minimum of zero across lets a layout squeeze the row below its hint; the height stays that of
// one symbol.
QSize ProfileBadgeRow::minimumSizeHint() const {
    return {0, kSymbolSide};
}

// Paints in three passes over the badges: their widths in the chosen form, the room the trailing
// ones take together, then the shapes from left to right. Leading and trailing badges each have
// their own running position, so their order in the list matters only within their own group.
void ProfileBadgeRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Decided once for the whole row, so pills and symbols are not mixed.
    const bool pills = form() == BadgeForm::pills;
    std::vector<int> widths;
    for (const auto& badge : badges_) {
        widths.push_back(pills ? pillWidth(badge.text) : kSymbolSide);
    }
    // The leading badge from the left, the others packed at the trailing edge.
    int trailing = 0;
    for (std::size_t i = 0; i < badges_.size(); ++i) {
        if (!badges_[i].leading) {
            trailing += widths[i] + kSpacing;
        }
    }
    int x = 0;
    // The sum counts a gap after the last trailing badge too, and adding one gap back puts that
    // badge flush with the edge. With a width of 200 and trailing badges of 40 and 50, trailing is
    // 45 + 55 = 100 and right starts at 105: the first covers 105 to 145, the second 150 to 200.
    int right = width() - trailing + kSpacing;
    for (std::size_t i = 0; i < badges_.size(); ++i) {
        const auto& badge = badges_[i];
        int left = badge.leading ? x : right;
        const QRectF box(left, 0, widths[i], kSymbolSide);
        // A copy is made translucent for the background; badge.color itself stays opaque for the
        // text or the symbol.
        QColor fill = badge.color;
        fill.setAlphaF(0.12);
        QPainterPath shape;
        if (pills) {
            shape.addRoundedRect(box, kSymbolSide / 2.0, kSymbolSide / 2.0);
        } else {
            shape.addEllipse(box);
        }
        painter.fillPath(shape, fill);
        if (pills) {
            painter.setPen(badge.color);
            painter.drawText(box, Qt::AlignCenter, badge.text);
        } else {
            // Inset by 5 on each side, which leaves a 12 by 12 symbol inside the circle of 22.
            ui::drawSymbol(painter, badge.symbol, box.adjusted(5, 5, -5, -5), badge.color);
        }
        if (badge.leading) {
            x += widths[i] + kSpacing;
        } else {
            right += widths[i] + kSpacing;
        }
    }
}

// MARK: page

ButtonProfilesView::ButtonProfilesView(std::unique_ptr<ButtonProfilePageModel> model,
                                       Desktop desktop, QWidget* parent)
    : QWidget(parent),
      model_(std::move(model)),
      desktop_(std::move(desktop)),
      redraw_(desktop_.mainQueue, [this] { rebuild(); }) {
    // redraw_ is built from desktop_.mainQueue, so desktop_ has to be initialised before it. The
    // order in which the class declares the two members decides that, not the order of the
    // initialiser list.
    setObjectName("profile.page");
    // The title takes index 0 and the divider index 1, and rebuild() inserts the body at index 2.
    // Another fixed item above the body would have to change that number.
    layout_ = new QVBoxLayout(this);
    title_ = label(t("profile.page.title"), this, 24, true);
    title_->setObjectName("profile.page.title");
    layout_->addWidget(title_);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    layout_->addWidget(divider);
    // The capture service is optional. The two callbacks carry its results to the model, and what
    // they change becomes visible through the model's state, not through the capture widget.
    if (desktop_.capture) {
        auto recorder = makeMacroShortcutCaptureView(
            *desktop_.capture,
            [this](FarvoxKeyboardShortcut shortcut) { model_->handleCapturedShortcut(shortcut); },
            [this](ui::ShortcutCaptureStartFailure failure) {
                // Translates the interface's failure values into the model's. A missing
                // accessibility permission keeps its meaning; whatever else is reported becomes
                // eventTapUnavailable.
                model_->handleShortcutCaptureFailure(
                    failure == ui::ShortcutCaptureStartFailure::accessibilityPermissionRequired
                        ? FarvoxShortcutCaptureStartFailure::accessibilityPermissionRequired
                        : FarvoxShortcutCaptureStartFailure::eventTapUnavailable);
            },
            this);
        // The waiting line says why nothing happened, and the recording goes on.
        recorder->setOnUnrecordableKey([this] {
            // The label is looked up by name at the moment of the key press, because a rebuild
            // replaces it and a stored pointer would go stale. It exists only while a recording is
            // shown, hence the test for null. The next rebuild puts the usual waiting text back.
            if (auto* waiting = findChild<QLabel*>("profile.shortcut.waiting")) {
                waiting->setText(t("common.shortcut.key_not_recordable"));
            }
        });
        // Ownership passes from the smart pointer to the page: as a child widget, the recorder is
        // deleted by Qt together with its parent.
        captureView_ = recorder.release();
    } else {
        // An empty widget takes the recorder's place, so that rebuild() can move, show and hide
        // captureView_ without asking whether there is a capture service.
        captureView_ = new QWidget(this);
    }
    captureView_->setObjectName("profile.shortcut.capture");
    // One pixel high and hidden until needed: it is there to take part in the recording, not to be
    // looked at. rebuild() shows it while the model is capturing a shortcut.
    captureView_->setFixedHeight(1);
    captureView_->hide();
    // Return acts like the prominent button, and only while it may.
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        // Limits the shortcut to times when the focus is on the page or on something inside it, so
        // Return pressed elsewhere in the window does not advance the editor. Both keys are
        // needed, as Qt reports the keypad's Enter separately.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] { advance(); });
    }
    // Goes through redraw_ instead of calling rebuild() here: the model often changes inside the
    // click handler of a control which the rebuild would remove.
    modelSubscription_ = model_->changed.connect([this] { redraw_.request(); });
    // Builds the body once at construction, so that the page has its content and a size hint
    // before it is first shown.
    rebuild();
}

ButtonProfilesView::~ButtonProfilesView() {
    // A page taken away while shown disappears as well.
    if (isVisible()) {
        // Has to happen here: once this destructor has finished, the hide event sent by QWidget's
        // own destructor no longer reaches the override in this class. The model is still alive at
        // this point, since members are destroyed after the body has run.
        model_->disappear();
    }
}

// Looks a key up through the model, so the text follows the locale the model was last given. Texts
// are fetched again at each rebuild, which is how a new language reaches the controls.
QString ButtonProfilesView::t(std::string_view key) const {
    return q(model_->text(key));
}

// The model is told first and the body is built afterwards, so the page opens with whatever
// appear() has changed instead of the state left from the last time it was visible.
void ButtonProfilesView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    model_->appear();
    rebuild();
}

// The counterpart of showEvent(). Qt also sends show and hide events when a window is minimised
// and restored, so the model can see several such pairs in the life of one page.
void ButtonProfilesView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    model_->disappear();
}

// Applies the present locale at once and again at each signal. The direct call has to come first,
// because the function is moved into the handler on the next statement and is empty here
// afterwards.
void ButtonProfilesView::followLanguage(core::Signal<>& changed,
                                        std::function<std::string()> locale) {
    model_->setLocaleIdentifier(locale());
    languageSubscription_ = changed.connect(
        [this, locale = std::move(locale)] { model_->setLocaleIdentifier(locale()); });
}

// The shared way forward for the Next or Save button and for the Return keys. The shortcuts stay
// connected while the library is shown, where there is no draft, so both conditions are tested
// here and not left to the button's enabled state.
void ButtonProfilesView::advance() {
    if (model_->draft() && model_->canAdvance()) {
        model_->advanceEditor();
    }
}

// Replaces the whole body in a fixed order: remember the focus, detach the old body, build the new
// one, put the capture widget last, give the focus back. The focus has to be read before the old
// controls leave the page, and can be restored only once the new ones exist.
void ButtonProfilesView::rebuild() {
    // Keep the keyboard where it was: the focused field by its name and its cursor.
    QString focusName;
    // Stays at -1 when the focused control is not a line edit, so that no cursor is set later. 0
    // is a valid position, the start of the text.
    int cursor = -1;
    if (auto* focused = focusWidget(); focused != nullptr && isAncestorOf(focused)) {
        focusName = focused->objectName();
        if (auto* edit = qobject_cast<QLineEdit*>(focused)) {
            cursor = edit->cursorPosition();
        }
    }
    if (body_ != nullptr) {
        // Out of the page at once, so that nothing finds the old controls; deleted once the
        // event that may still be running in it has returned.
        layout_->removeWidget(body_);
        body_->hide();
        body_->setParent(nullptr);
        body_->deleteLater();
    }
    // The title is created once in the constructor, so unlike the body it has to be given its text
    // again for a changed language.
    title_->setText(t("profile.page.title"));
    // The presence of a draft alone chooses between the two pages. The editor builders dereference
    // the draft without a test and rely on being reached from here.
    body_ = model_->draft() ? buildEditor() : buildLibrary();
    layout_->insertWidget(2, body_, 1);
    body_->show();
    // Taken out and added again so that it comes after the body just inserted. On the first call
    // it is not in the layout yet, and removing it then does nothing.
    layout_->removeWidget(captureView_);
    layout_->addWidget(captureView_);
    captureView_->setVisible(model_->isCapturingShortcut());
    if (!focusName.isEmpty()) {
        // The object name is the link between an old control and its successor, which makes it
        // part of the behaviour: a field whose name changed between rebuilds would lose the focus
        // in the middle of typing. If the control is not on the new body, the focus is simply not
        // restored.
        if (auto* target = body_->findChild<QWidget*>(focusName)) {
            target->setFocus();
            if (auto* edit = qobject_cast<QLineEdit*>(target); edit && cursor >= 0) {
                // A new line edit places its cursor at the end of its text. Without this, typing
                // in the middle of a word would jump to the end after a rebuild.
                edit->setCursorPosition(cursor);
            }
        }
    }
}

// MARK: library and overview

QWidget* ButtonProfilesView::buildLibrary() {
    // Two panes side by side: the list of profiles at a fixed width of 250, and beside it the
    // overview of the selected profile, or an invitation to create one when nothing is selected.
    auto* body = new QWidget(this);
    auto* row = new QHBoxLayout(body);
    auto* library = new QWidget(body);
    library->setObjectName("profile.library");
    library->setFixedWidth(250);
    auto* column = new QVBoxLayout(library);
    const auto profiles = model_->listedProfiles();
    auto* titleRow = new QHBoxLayout;
    titleRow->addWidget(label(t("profile.library.title"), library, 16, true));
    titleRow->addStretch();
    auto* count = label(QString::number(profiles.size()), library, 12);
    count->setObjectName("profile.library.count");
    titleRow->addWidget(count);
    column->addLayout(titleRow);
    for (const auto& profile : profiles) {
        const auto badges = model_->badges(profile);
        auto* cardButton = new QPushButton(library);
        // The profile's id is part of the name, so the focus returns to the same profile even if
        // the list has been reordered or a profile renamed.
        cardButton->setObjectName(q("profile.card." + profile.id.toLowerString()));
        cardButton->setFlat(true);
        cardButton->setMinimumHeight(76);
        // The profile being viewed is the one selected on this page, which need not be the active
        // one; the tint and the leading badge mark it apart from the two trailing badges.
        if (badges.viewing) {
            QPalette palette = cardButton->palette();
            QColor tint = accent(this);
            tint.setAlphaF(0.10);
            palette.setColor(QPalette::Button, tint);
            cardButton->setPalette(palette);
            cardButton->setAutoFillBackground(true);
        }
        // The card's texts are labels laid out inside the button. They do not handle mouse
        // presses, so a click on a text goes on to the button below it.
        auto* lines = new QVBoxLayout(cardButton);
        std::vector<ProfileBadgeRow::Badge> shown;
        if (badges.viewing) {
            shown.push_back({t("profile.badge.viewing"), accent(this), "eye.fill", true});
        }
        if (badges.active) {
            shown.push_back({t("profile.badge.active"), kGreen, "bolt.fill", false});
        }
        if (badges.isDefault) {
            shown.push_back({t("profile.badge.default"), kOrange, "house.fill", false});
        }
        auto* badgeRow = new ProfileBadgeRow(std::move(shown), cardButton);
        badgeRow->setObjectName("profile.card.badges");
        lines->addWidget(badgeRow);
        auto* name = label(q(model_->displayName(profile)), cardButton, 13, true);
        // One line each for the name and the summary, against the default of label(), so that a
        // long text does not make one card taller than its neighbours.
        name->setWordWrap(false);
        lines->addWidget(name);
        auto* summary = label(q(model_->profileSummary(profile)), cardButton, 12, false, true);
        summary->setWordWrap(false);
        lines->addWidget(summary);
        // The id is copied for the handler, because the list of profiles is local to this method
        // and gone by the time of a click.
        const auto id = profile.id;
        connect(cardButton, &QPushButton::clicked, this, [this, id] { model_->selectProfile(id); });
        column->addWidget(cardButton);
    }
    column->addStretch();
    auto* create = button(t("profile.action.create"), "profile.create", library, "plus");
    create->setDefault(true);
    connect(create, &QPushButton::clicked, this, [this] { model_->createProfile(); });
    column->addWidget(create);
    auto* actions = new QHBoxLayout;
    auto* duplicate = button(t("profile.action.duplicate"), "profile.duplicate", library,
                             "plus.square.on.square");
    // Both actions work on the selected profile. Duplicating needs just a selection, while for
    // deleting the model decides, as a selected profile may still be one that has to stay.
    duplicate->setEnabled(model_->selectedProfile().has_value());
    connect(duplicate, &QPushButton::clicked, this, [this] { model_->duplicateSelectedProfile(); });
    auto* remove = button(t("common.action.delete"), "profile.delete", library, "trash");
    remove->setEnabled(model_->canDeleteSelectedProfile());
    connect(remove, &QPushButton::clicked, this, [this] { model_->deleteSelectedProfile(); });
    actions->addWidget(duplicate);
    actions->addStretch();
    actions->addWidget(remove);
    column->addLayout(actions);
    row->addWidget(library);
    auto* divider = new QFrame(body);
    divider->setFrameShape(QFrame::VLine);
    row->addWidget(divider);

    // The scroll area takes over the overview widget, so each rebuild disposes of it together with
    // the body.
    if (const auto selected = model_->selectedProfile()) {
        auto* scroll = new QScrollArea(body);
        // Not a stop of Tab itself: Tab reaches the controls in it and scrolls them into view.
        scroll->setFocusPolicy(Qt::NoFocus);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        // Across too where a narrow page (half a laptop screen) is narrower than the overview.
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        scroll->setWidget(buildOverview(*selected));
        row->addWidget(scroll, 1);
    } else {
        auto* empty = new QWidget(body);
        empty->setObjectName("profile.empty");
        auto* centre = new QVBoxLayout(empty);
        centre->addStretch();
        auto* symbol = new QLabel(empty);
        symbol->setPixmap(ui::symbolIcon("rectangle.3.group", accent(this)).pixmap(40, 40));
        centre->addWidget(symbol, 0, Qt::AlignHCenter);
        centre->addWidget(label(t("profile.empty.title"), empty, 16, true), 0, Qt::AlignHCenter);
        centre->addWidget(label(t("profile.empty.description"), empty, 12, false, true), 0,
                          Qt::AlignHCenter);
        auto* emptyCreate =
            button(t("profile.action.create"), "profile.empty.create", empty, "plus");
        connect(emptyCreate, &QPushButton::clicked, this, [this] { model_->createProfile(); });
        centre->addWidget(emptyCreate, 0, Qt::AlignHCenter);
        centre->addStretch();
        row->addWidget(empty, 1);
    }
    return body;
}

QWidget* ButtonProfilesView::buildOverview(const FarvoxButtonProfile& profile) {
    using S = ButtonProfilePageModel::SwitchingState;
    // The model condenses the profile into the facts shown here: whether it is active or the
    // default, its switching state, its applications and its number of bindings. This method only
    // chooses texts and controls from them.
    const auto overview = model_->overview(profile);
    auto* pane = new QWidget(this);
    pane->setObjectName("profile.overview");
    pane->setMaximumWidth(920);
    auto* column = new QVBoxLayout(pane);
    auto* header = new QHBoxLayout;
    auto* names = new QVBoxLayout;
    // The names wrap in what the badges and the Edit button leave: a wrapping label asks for a
    // wide minimum of its own, which pushed the badges under the button and past the pane.
    for (auto* name : {label(q(model_->displayName(profile)), pane, 22, true),
                       label(t("profile.overview.description"), pane, 12, false, true)}) {
        // 1 and not 0, because Qt takes a minimum of 0 as none set and would go back to the
        // label's own hint.
        name->setMinimumWidth(1);
        names->addWidget(name);
    }
    header->addLayout(names, 1);
    std::vector<ProfileBadgeRow::Badge> pills;
    if (overview.isActive) {
        pills.push_back({t("profile.badge.active"), kGreen, "bolt.fill", false});
    }
    if (overview.isDefault) {
        pills.push_back({t("profile.badge.default"), kOrange, "house.fill", false});
    }
    if (!pills.empty()) {
        auto* row = new ProfileBadgeRow(pills, pane);
        // The same sum as in badgeForm(), so the row gets exactly the width at which pills still
        // fit. Pills of 40 and 50 give 2 + 45 + 55 = 102, and 102 offered against 102 needed keeps
        // the texts; the overview therefore does not fall back to symbols.
        int width = kFlexibleMinimum;
        for (const auto& pill : pills) {
            width += row->pillWidth(pill.text) + kSpacing;
        }
        row->setFixedWidth(width);
        // Under the names, never beside the Edit button, which it slid under in a narrow pane.
        names->addWidget(row);
    }
    auto* edit = button(t("profile.action.edit"), "profile.overview.edit", pane);
    // The handler holds its own copy of the profile, as the parameter is a reference that ends
    // with the build. The model thus receives the profile as it was when this overview was drawn.
    connect(edit, &QPushButton::clicked, this, [this, profile] { model_->editProfile(profile); });
    header->addWidget(edit, 0, Qt::AlignTop);
    column->addLayout(header);

    auto* columns = new QHBoxLayout;
    auto* switching = new QVBoxLayout;
    switching->addWidget(label(t("profile.overview.switching_title"), pane, 16, true));
    // The manual texts are the starting values, so the manual case below has nothing to set. The
    // other three states replace title and hint together, which keeps the pair matched.
    const char* titleKey = "profile.mode.manual";
    const char* hintKey = "profile.mode.manual_hint";
    switch (overview.state) {
        case S::paused:
            titleKey = "profile.mode.paused";
            hintKey = "profile.mode.paused_hint";
            break;
        case S::automatic:
            titleKey = "profile.mode.automatic";
            hintKey = "profile.mode.automatic_hint";
            break;
        case S::defaultFallback:
            titleKey = "profile.mode.default_fallback";
            hintKey = "profile.mode.default_fallback_hint";
            break;
        case S::manual:
            break;
    }
    auto* state = label(t(titleKey), pane, 14, true);
    state->setObjectName("profile.overview.state");
    // Keeps the untranslated key on the label, so the state can be told from the widget whatever
    // language is shown.
    state->setProperty("key", titleKey);
    if (overview.state == S::paused) {
        auto palette = state->palette();
        palette.setColor(QPalette::WindowText, kOrange);
        state->setPalette(palette);
    }
    switching->addWidget(state);
    switching->addWidget(label(t(hintKey), pane, 12, false, true));
    // Offered in the paused state alone, as the way back to automatic switching.
    if (overview.state == S::paused) {
        auto* enable =
            button(t("profile.action.enable_automatic"), "profile.overview.enable_automatic", pane);
        connect(enable, &QPushButton::clicked, this,
                [this] { model_->enableAutomaticSwitching(); });
        switching->addWidget(enable);
    }
    for (const auto& identifier : overview.applications) {
        switching->addWidget(label(q(model_->applicationDisplayName(identifier)), pane, 13));
    }
    if (overview.showsNoApplications) {
        switching->addWidget(label(t("profile.overview.no_apps"), pane, 12, false, true));
    }
    switching->addStretch();
    columns->addLayout(switching, 1);
    auto* divider = new QFrame(pane);
    divider->setFrameShape(QFrame::VLine);
    columns->addWidget(divider);
    auto* bindings = new QVBoxLayout;
    bindings->addWidget(label(t("profile.overview.buttons_title"), pane, 16, true));
    bindings->addWidget(
        label(q(foundation::formatLocalized(model_->text("profile.overview.binding_count"),
                                            {std::to_string(overview.bindingCount)})),
              pane, 14, true));
    // The count above is shown even when it is 0; this line is added to it, and the loop below
    // then has nothing to list.
    if (profile.bindings.empty()) {
        bindings->addWidget(label(t("profile.overview.no_bindings"), pane, 12, false, true));
    }
    // Sorted by the model's helper, so the rows keep one order from rebuild to rebuild.
    // buildReviewStep() uses the same helper, and the two lists read alike.
    for (const auto& [key, binding] : ButtonProfilePageModel::sortedBindings(profile.bindings)) {
        bindings->addWidget(label(q(model_->bindingKeyTitle(key)), pane, 12, true));
        bindings->addWidget(label(q(model_->bindingLabel(binding)), pane, 12, false, true));
    }
    bindings->addStretch();
    columns->addLayout(bindings, 1);
    column->addLayout(columns);

    auto* actions = new QHBoxLayout;
    auto* setDefault =
        button(t("profile.action.set_default"), "profile.overview.set_default", pane);
    // Setting the default and using the profile are switched off when they already hold for it, so
    // a click on either button has something to change.
    setDefault->setEnabled(!overview.isDefault);
    connect(setDefault, &QPushButton::clicked, this,
            [this, profile] { model_->setDefaultProfile(profile); });
    // The wording depends on the mode: under automatic switching, choosing a profile by hand is
    // named as such, otherwise the button simply says that it will be used now.
    auto* use =
        button(t(overview.mode == FarvoxButtonProfileMode::automatic ? "profile.action.use_manually"
                                                                     : "profile.action.use_now"),
               "profile.overview.use", pane);
    use->setEnabled(!overview.isActive);
    connect(use, &QPushButton::clicked, this, [this, profile] { model_->useProfile(profile); });
    actions->addWidget(setDefault);
    actions->addWidget(use);
    actions->addStretch();
    actions->addWidget(label(t("profile.overview.edit_hint"), pane, 12, false, true));
    column->addLayout(actions);
    column->addStretch();
    return pane;
}

// MARK: editor

QWidget* ButtonProfilesView::buildEditor() {
    // The frame around the three steps: title and step count, indicator, the content of the
    // current step, and the bar with the buttons. Only the content differs from step to step,
    // apart from the missing Previous button on the first one and the Save label on the last.
    auto* editor = new QWidget(this);
    editor->setObjectName("profile.editor");
    auto* column = new QVBoxLayout(editor);
    auto* titleRow = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    auto* title = label(q(model_->editorTitle()), editor, 20, true);
    title->setObjectName("profile.editor.title");
    titles->addWidget(title);
    titles->addWidget(label(t("profile.editor.description"), editor, 12, false, true));
    titleRow->addLayout(titles, 1);
    auto* counter = label(q(model_->stepCountText()), editor, 12, false, true);
    counter->setObjectName("profile.editor.step_count");
    titleRow->addWidget(counter, 0, Qt::AlignTop);
    column->addLayout(titleRow);

    // The step indicator: done steps with a check, the current one emphasised.
    auto* indicator = new QHBoxLayout;
    // The step's numeric value is used as a position, so the enumeration has to run from 0 in the
    // order of the names below: switching, buttons, review.
    const auto current = static_cast<int>(model_->editorStep());
    const char* names[] = {"profile.editor.step.switching", "profile.editor.step.buttons",
                           "profile.editor.step.review"};
    // On the second step current is 1: the first circle shows the check mark, the second shows 2
    // with a bold title, and both are filled with the accent colour; the third shows 3 in grey.
    // The line after the first step is coloured, the one after the second is not, since 1 is not
    // less than 1.
    for (int step = 0; step < 3; ++step) {
        auto* circle = new QLabel(
            step < current ? QString::fromUtf8("\u2713") : QString::number(step + 1), editor);
        circle->setFixedSize(24, 24);
        circle->setAlignment(Qt::AlignCenter);
        const QColor fill = step <= current ? accent(this) : QColor(128, 128, 128, 60);
        // A radius of 12 on a label of 24 by 24 makes the circle. The colour is written with its
        // alpha, so the grey with alpha 60 becomes #3c808080 and stays faint; the short form would
        // drop the alpha and paint it solid.
        circle->setStyleSheet(QString("border-radius: 12px; background: %1; color: %2;")
                                  .arg(fill.name(QColor::HexArgb))
                                  .arg(step <= current ? "white" : "gray"));
        indicator->addWidget(circle);
        indicator->addWidget(label(t(names[step]), editor, 12, step == current, step != current));
        if (step < 2) {
            auto* line = new QFrame(editor);
            line->setFixedHeight(1);
            line->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            line->setStyleSheet(QString("background: %1;")
                                    .arg((step < current ? accent(this) : QColor(128, 128, 128, 60))
                                             .name(QColor::HexArgb)));
            indicator->addWidget(line, 1);
        }
    }
    column->addLayout(indicator);
    auto* divider = new QFrame(editor);
    divider->setFrameShape(QFrame::HLine);
    column->addWidget(divider);

    // The switch handles the three steps and content is used right after it without a test. A new
    // step therefore needs its case here, or a null pointer would be dereferenced.
    QWidget* content = nullptr;
    switch (model_->editorStep()) {
        case Step::switching:
            content = buildSwitchingStep();
            break;
        case Step::buttons:
            content = buildButtonsStep();
            break;
        case Step::review:
            content = buildReviewStep();
            break;
    }
    content->setMaximumWidth(920);
    // The buttons step scrolls its binding panel itself, which keeps the remote in view beside a
    // long list of actions. The other two steps are scrolled as a whole.
    if (model_->editorStep() == Step::buttons) {
        column->addWidget(content, 1);
    } else {
        auto* scroll = new QScrollArea(editor);
        // Not a stop of Tab itself: Tab reaches the controls in it and scrolls them into view.
        scroll->setFocusPolicy(Qt::NoFocus);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        scroll->setWidget(content);
        column->addWidget(scroll, 1);
    }
    auto* bottom = new QFrame(editor);
    bottom->setFrameShape(QFrame::HLine);
    column->addWidget(bottom);

    auto* bar = new QHBoxLayout;
    // There is no step before switching, so the button is left out there instead of being
    // disabled.
    if (model_->editorStep() != Step::switching) {
        auto* previous = button(t("profile.editor.previous"), "profile.editor.previous", editor);
        connect(previous, &QPushButton::clicked, this, [this] { model_->goToPreviousStep(); });
        bar->addWidget(previous);
    }
    bar->addStretch();
    // The label tells what will be cancelled, the recording or the editing. The click goes to
    // cancelEditor() in both cases, and the model, which knows whether it is capturing, tells them
    // apart.
    auto* cancel = button(t(model_->isCapturingShortcut() ? "profile.shortcut.cancel_recording"
                                                          : "common.action.cancel"),
                          "profile.editor.cancel", editor);
    connect(cancel, &QPushButton::clicked, this, [this] { model_->cancelEditor(); });
    bar->addWidget(cancel);
    const bool review = model_->editorStep() == Step::review;
    auto* next = button(t(review ? "profile.editor.save" : "profile.editor.next"),
                        "profile.editor.next", editor);
    // The enabled state is taken from the model at build time, so it is as recent as the last
    // rebuild; advance() asks canAdvance() again before it acts.
    next->setEnabled(model_->canAdvance());
    next->setDefault(true);
    connect(next, &QPushButton::clicked, this, [this] { advance(); });
    bar->addWidget(next);
    column->addLayout(bar);
    return editor;
}

QWidget* ButtonProfilesView::buildSwitchingStep() {
    // Three cards: the name, the choice of mode, and a third whose content depends on that mode.
    // The draft is read while building, and the handlers go through the model instead of keeping a
    // reference to it.
    const auto& draft = *model_->draft();
    auto* step = new QWidget(this);
    step->setObjectName("profile.step.switching");
    auto* column = new QVBoxLayout(step);

    auto* nameCard = card(step);
    auto* nameColumn = new QVBoxLayout(nameCard);
    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(label(t("profile.editor.name_title"), nameCard, 13, true));
    auto* name = new QLineEdit(q(draft.name), nameCard);
    name->setObjectName("profile.editor.name");
    name->setPlaceholderText(t("profile.name.placeholder"));
    name->setAccessibleName(t("profile.editor.name_title"));
    name->setMaximumWidth(520);
    // textEdited is sent for the user's typing and not for setText(), so writing the kept text
    // back below does not call this handler again.
    connect(name, &QLineEdit::textEdited, this, [this, name](const QString& text) {
        model_->setDraftName(text.toStdString());
        // The field never holds more than the draft keeps.
        const auto kept = q(model_->draftName());
        if (kept != text) {
            // Written only when the draft kept something different, because setText() moves the
            // cursor to the end of the field.
            name->setText(kept);
        }
    });
    nameRow->addWidget(name, 1);
    nameColumn->addLayout(nameRow);
    nameColumn->addWidget(label(t("profile.editor.name_description"), nameCard, 12, false, true));
    auto* counter = label(q(model_->nameCounterText()), nameCard, 12, false, true);
    counter->setObjectName("profile.editor.name_counter");
    nameColumn->addWidget(counter);
    column->addWidget(nameCard);

    auto* switchingCard = card(step);
    auto* switchingColumn = new QVBoxLayout(switchingCard);
    switchingColumn->addWidget(stepHeader("arrow.triangle.2.circlepath",
                                          t("profile.editor.switching_title"),
                                          t("profile.editor.switching_description"), this));
    auto* modes = new QHBoxLayout;
    struct Mode {
        FarvoxButtonProfileMode mode;
        const char* name;
        const char* symbol;
        const char* title;
        const char* description;
    };
    for (const Mode& mode :
         {Mode{FarvoxButtonProfileMode::manual, "profile.mode.manual", "hand.tap",
               "profile.mode.manual", "profile.editor.manual_description"},
          Mode{FarvoxButtonProfileMode::automatic, "profile.mode.automatic", "app.badge.checkmark",
               "profile.mode.automatic", "profile.editor.automatic_description"}}) {
        const bool selected = draft.mode == mode.mode;
        auto* modeCard = button(t(mode.title) + "\n" + t(mode.description), mode.name,
                                switchingCard, selected ? "checkmark.circle.fill" : "circle");
        modeCard->setCheckable(true);
        // Set before toggled is connected; the other way round, building the card for the current
        // mode would already call selectSwitchingMode().
        modeCard->setChecked(selected);
        modeCard->setMinimumHeight(56);
        // The mode is copied out of the entry, since the list this loop runs over is gone once the
        // loop ends.
        const auto chosen = mode.mode;
        // Any toggle acts; each is made afresh with its state at every rebuild.
        connect(modeCard, &QPushButton::toggled, this,
                [this, chosen] { model_->selectSwitchingMode(chosen); });
        modes->addWidget(modeCard, 1);
    }
    switchingColumn->addLayout(modes);
    column->addWidget(switchingCard);

    auto* third = card(step);
    auto* thirdColumn = new QVBoxLayout(third);
    // Automatic mode needs the applications that bring the profile to the front. Manual mode has
    // no such trigger, so it asks instead whether the profile is to be activated on saving.
    if (draft.mode == FarvoxButtonProfileMode::automatic) {
        thirdColumn->addWidget(stepHeader("square.grid.2x2", t("profile.editor.apps_title"),
                                          t("profile.editor.apps_description"), this));
        auto* grid = new QGridLayout;
        int index = 0;
        for (const auto& preset : model_->ruleCatalogue()) {
            // Made a string of its own for two uses: it becomes part of the tile's object name,
            // and the handler keeps a copy that outlives the catalogue entry.
            const std::string identifier(preset.bundleIdentifier);
            const bool selected = model_->isApplicationSelected(identifier);
            auto* tile =
                button(q(std::string(preset.displayName)), ("profile.tile." + identifier).c_str(),
                       third, selected ? "checkmark.circle.fill" : "circle");
            tile->setCheckable(true);
            tile->setChecked(selected);
            tile->setMinimumWidth(180);
            connect(tile, &QPushButton::toggled, this, [this, identifier, selected] {
                model_->toggleApplication(identifier, selected);
            });
            // Three tiles to a row, filled from the left: index 4 lands in row 1, column 1.
            grid->addWidget(tile, index / 3, index % 3);
            ++index;
        }
        thirdColumn->addLayout(grid);
        auto* other =
            button(t("profile.rules.choose_other"), "profile.rules.choose_other", third, "plus");
        connect(other, &QPushButton::clicked, this, [this] { chooseOtherApplication(); });
        thirdColumn->addWidget(other, 0, Qt::AlignLeft);
    } else {
        auto* activate = new QCheckBox(t("profile.editor.activate_after_save"), third);
        activate->setObjectName("profile.editor.activate_after_save");
        // As with the tiles, the state is set before the signal is connected, so that showing the
        // stored choice does not count as a new one.
        activate->setChecked(model_->draftActivatesAfterSave());
        connect(activate, &QCheckBox::toggled, this,
                [this](bool on) { model_->setDraftActivatesAfterSave(on); });
        thirdColumn->addWidget(activate);
        thirdColumn->addWidget(
            label(t("profile.editor.activate_after_save_hint"), third, 12, false, true));
    }
    column->addWidget(third);
    column->addStretch();
    return step;
}

void ButtonProfilesView::chooseOtherApplication() {
    // The file dialogs are optional. Without them the button does nothing, and neither does a
    // dialog closed without a choice: the draft changes only when a desktop entry was picked.
    if (desktop_.fileDialogs == nullptr) {
        return;
    }
    const auto chosen =
        desktop_.fileDialogs->chooseOpenFile({model_->text("profile.rules.picker_title"),
                                              model_->text("common.action.choose"),
                                              {},
                                              {"*.desktop"},
                                              desktop_.applicationsFolder});
    if (chosen) {
        model_->chooseOtherApplication(*chosen);
    }
}

QWidget* ButtonProfilesView::buildButtonsStep() {
    // The remote on the left chooses the button, the panel on the right edits what that button
    // does. They do not know each other: a click on the remote changes the model's selected
    // button, and the rebuild that follows draws both sides for it.
    const auto& draft = *model_->draft();
    auto* step = new QWidget(this);
    step->setObjectName("profile.step.buttons");
    auto* column = new QVBoxLayout(step);
    column->addWidget(stepHeader("appletvremote.gen4", t("profile.editor.buttons_title"),
                                 t("profile.editor.buttons_description"), this));
    auto* body = new QHBoxLayout;
    auto* remote = new QWidget(step);
    remote->setFixedWidth(260);
    auto* remoteColumn = new QVBoxLayout(remote);
    auto* count =
        label(q(foundation::formatLocalized(model_->text("profile.editor.configured_count"),
                                            {std::to_string(model_->configuredCount())})),
              remote, 13, true);
    count->setObjectName("profile.editor.configured_count");
    remoteColumn->addWidget(count, 0, Qt::AlignHCenter);
    // The remote's buttons in their places, the selected one checked, bound ones in bold and the
    // reserved one tinted.
    auto* picture = new QWidget(remote);
    picture->setObjectName("profile.remote");
    // As high as its rows need, so the hint under it stays in view on a small window.
    picture->setFixedWidth(248);
    auto* grid = new QGridLayout(picture);
    grid->setContentsMargins(0, 6, 0, 6);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(10);
    using B = FarvoxMacroButton;
    // Row and column of each button in a grid of 7 rows by 3 columns. Cells without a button stay
    // empty, such as the first two of row 0, and the width loop below has to expect them.
    const struct {
        B button;
        int row, column;
    } places[] = {{B::power, 0, 2}, {B::up, 1, 1},       {B::left, 2, 0}, {B::ok, 2, 1},
                  {B::right, 2, 2}, {B::down, 3, 1},     {B::back, 4, 0}, {B::home, 4, 2},
                  {B::menu, 5, 0},  {B::volumeUp, 5, 2}, {B::tv, 6, 0},   {B::volumeDown, 6, 2}};
    // Computed once from the draft's bindings and then asked for each button.
    const auto highlighted = ButtonProfilePageModel::highlightedButtons(draft.bindings);
    for (const auto& place : places) {
        auto* marker = new QPushButton(q(model_->buttonTitle(place.button)), picture);
        marker->setObjectName(q("profile.remote." + std::string(core::rawValue(place.button))));
        marker->setCheckable(true);
        // Checked before toggled is connected, or the selected button would select itself during
        // the build. The handler ignores the new state, so a click on the selected button, which
        // unchecks it, still selects that button.
        marker->setChecked(model_->selectedButton() == place.button);
        marker->setToolTip(marker->text());
        auto font = marker->font();
        // The font has to be final before the widths are measured further down, because bold text
        // is wider than regular text.
        font.setBold(highlighted.contains(place.button));
        marker->setFont(font);
        if (ButtonProfilePageModel::reservedButtons().contains(place.button)) {
            QColor tint = accent(this);
            tint.setAlphaF(0.82);
            marker->setStyleSheet(QString("color: %1;").arg(tint.name(QColor::HexArgb)));
        }
        const auto chosen = place.button;
        connect(marker, &QPushButton::toggled, this,
                [this, chosen] { model_->selectButton(chosen); });
        grid->addWidget(marker, place.row, place.column);
    }
    // Each column as wide as its longest name needs ("Volume down"), the rest shared out: a
    // button's usual floor of width gives way first, never its name.
    for (int c = 0; c < 3; ++c) {
        // A button needs its text plus margin and frame on both sides: a text of 70 with a margin
        // of 6 and a frame of 2 needs 70 + 12 + 4 = 86. The picture is 248 wide and two gaps take
        // 12, so the three columns share 236, and what their minimums leave over is spread among
        // them.
        int needed = 0;
        for (int r = 0; r < grid->rowCount(); ++r) {
            // An empty cell gives no item and is passed over. The cast to QPushButton below relies
            // on the grid holding nothing but the markers added above.
            if (auto* item = grid->itemAtPosition(r, c); item && item->widget()) {
                auto* marker = item->widget();
                const auto* style = marker->style();
                const int own =
                    marker->fontMetrics().horizontalAdvance(
                        static_cast<QPushButton*>(marker)->text()) +
                    2 * style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, marker) +
                    2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, marker);
                // An explicit minimum takes precedence over the style's own hint, which may ask
                // for more than the name needs.
                marker->setMinimumWidth(own);
                needed = std::max(needed, own);
            }
        }
        grid->setColumnMinimumWidth(c, needed);
    }
    remoteColumn->addWidget(picture, 0, Qt::AlignHCenter);
    auto* hint = label(t("profile.editor.physical_button_hint"), remote, 12, false, true);
    hint->setObjectName("profile.editor.physical_button_hint");
    remoteColumn->addWidget(hint);
    remoteColumn->addStretch();
    body->addWidget(remote, 0, Qt::AlignTop);
    auto* divider = new QFrame(step);
    divider->setFrameShape(QFrame::VLine);
    body->addWidget(divider);
    auto* scroll = new QScrollArea(step);
    // Not a stop of Tab itself: Tab reaches the controls in it and scrolls them into view.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The panel is created with the page as parent and handed to the scroll area here, which owns
    // it from now on.
    scroll->setWidget(buildBindingPanel());
    body->addWidget(scroll, 1);
    column->addLayout(body, 1);
    return step;
}

QWidget* ButtonProfilesView::buildBindingPanel() {
    auto* panel = new QWidget(this);
    panel->setObjectName("profile.binding");
    auto* column = new QVBoxLayout(panel);
    column->addWidget(
        label(q(foundation::formatLocalized(model_->text("profile.binding.selected_button"),
                                            {model_->buttonTitle(model_->selectedButton())})),
              panel, 16, true));
    // This button has a fixed function across profiles, so the panel shows a notice and returns
    // early: with no triggers and no actions on it, there is nothing through which a binding could
    // be made.
    if (model_->selectedButton() == FarvoxMacroButton::tv) {
        auto* notice = card(panel);
        notice->setObjectName("profile.global_control");
        auto* lines = new QVBoxLayout(notice);
        lines->addWidget(label(t("profile.global_control.title"), notice, 13, true));
        lines->addWidget(label(t("profile.global_control.description"), notice, 12));
        lines->addWidget(label(t("profile.global_control.value"), notice, 12, false, true));
        column->addWidget(notice);
        column->addStretch();
        return panel;
    }
    auto* triggers = new QHBoxLayout;
    // One segment per trigger, taken from the enumeration itself, so a new trigger appears without
    // a change here. The raw value serves as the object name because, unlike the title, it does
    // not change with the language.
    for (const auto trigger : core::allCases<FarvoxMacroTrigger>()) {
        auto* segment =
            button(q(model_->triggerTitle(trigger)),
                   ("profile.trigger." + std::string(core::rawValue(trigger))).c_str(), panel);
        segment->setCheckable(true);
        segment->setChecked(model_->selectedTrigger() == trigger);
        connect(segment, &QPushButton::toggled, this,
                [this, trigger] { model_->setSelectedTrigger(trigger); });
        triggers->addWidget(segment);
    }
    column->addLayout(triggers);

    auto* current = card(panel);
    auto* currentRow = new QHBoxLayout(current);
    auto* currentColumn = new QVBoxLayout;
    currentColumn->addWidget(label(t("profile.binding.current_action"), current, 12, false, true));
    auto* currentTitle = label(q(model_->currentBindingTitle()), current, 13, true);
    currentTitle->setObjectName("profile.binding.current");
    currentColumn->addWidget(currentTitle);
    currentRow->addLayout(currentColumn, 1);
    // Offered only where the chosen button and trigger have a binding; removing it means setting
    // an empty one.
    if (model_->currentBinding()) {
        auto* remove =
            button(t("profile.binding.remove"), "profile.binding.remove", current, "xmark.circle");
        connect(remove, &QPushButton::clicked, this,
                [this] { model_->setCurrentBinding(std::nullopt); });
        currentRow->addWidget(remove);
    }
    column->addWidget(current);

    auto* disable = new QCheckBox(t("profile.binding.disable"), panel);
    disable->setObjectName("profile.binding.disable");
    // The value comes from the model, and the signal is connected afterwards, so a rebuild does
    // not report the switch as changed.
    disable->setChecked(model_->disableSwitchValue());
    connect(disable, &QCheckBox::toggled, this, [this](bool on) { model_->setDisableSwitch(on); });
    column->addWidget(disable);
    column->addWidget(label(t("profile.binding.disable_hint"), panel, 12, false, true));

    auto* chips = new QGridLayout;
    int index = 0;
    // The chips choose which group of actions is listed below, two to a row. Their number follows
    // the sections the model offers.
    for (const auto& section : model_->actionSections()) {
        auto* chip = button(q(section.title), ("profile.chip." + section.id).c_str(), panel);
        chip->setCheckable(true);
        chip->setChecked(model_->selectedActionSectionID() == section.id);
        chip->setMinimumWidth(0);
        const auto id = section.id;
        connect(chip, &QPushButton::toggled, this, [this, id] { model_->selectActionSection(id); });
        chips->addWidget(chip, index / 2, index % 2);
        ++index;
    }
    column->addLayout(chips);
    // Filled from the model, because the field is a new one after each rebuild. Together with the
    // restored focus and cursor this lets typing go on while the list below is being filtered.
    auto* search = new QLineEdit(q(model_->actionSearchText()), panel);
    search->setObjectName("profile.binding.search");
    search->setPlaceholderText(t("profile.binding.search_all"));
    // Assistive technologies read no placeholder: it names the field.
    search->setAccessibleName(search->placeholderText());
    connect(search, &QLineEdit::textEdited, this,
            [this](const QString& text) { model_->setActionSearchText(text.toStdString()); });
    column->addWidget(search);

    // Adds its message to the column at the moment it is called, which is before the grid of rows
    // is added. It therefore stands where the rows would have been.
    const auto empty = [&](std::string_view key) {
        auto* message = label(t(key), panel, 12, false, true);
        message->setAlignment(Qt::AlignCenter);
        message->setObjectName("profile.binding.empty");
        message->setMinimumHeight(72);
        column->addWidget(message);
    };
    auto* rows = new QGridLayout;
    int cell = 0;
    // Fills the grid two to a row and counts the cells itself, so the fifth row button, cell 4,
    // lands in row 2, column 0. A chosen entry shows the check mark in place of its symbol. An
    // unavailable one stays listed but cannot be clicked.
    const auto addRow = [&](const QString& title, const QString& detail, const char* symbol,
                            bool chosen, bool available, std::function<void()> choose) {
        auto* row = button(detail.isEmpty() ? title : title + "\n" + detail, "profile.binding.row",
                           panel, chosen ? "checkmark.circle.fill" : symbol);
        row->setCheckable(true);
        row->setChecked(chosen);
        row->setEnabled(available);
        row->setMinimumWidth(0);
        // The handler takes no argument, so it acts whichever way the button was toggled: a click
        // on the entry already chosen sets the same binding again and does not clear it.
        connect(row, &QPushButton::toggled, this, std::move(choose));
        rows->addWidget(row, cell / 2, cell % 2);
        ++cell;
    };
    // The model decides what the section holds. Shortcuts bring a widget of their own and leave
    // the grid empty; macros and host actions fill the grid or show a message when the filter
    // leaves nothing.
    switch (model_->sectionContent()) {
        case Content::shortcuts:
            column->addWidget(buildShortcutSection());
            break;
        case Content::macros: {
            const auto macros = model_->filteredMacros();
            if (macros.empty()) {
                empty("profile.binding.no_macros");
            }
            for (const auto& macro : macros) {
                // Holds the macro's id together with its version, so the binding names the version
                // listed here. It is copied into the handler, as the list is local. The name
                // before the double colon still means the namespace, because variables are ignored
                // in that position.
                const macro::MacroReference reference{macro.macroID, macro.version};
                addRow(q(macro.name), q(model_->macroStepCountText(macro.steps.size())),
                       "square.stack.3d.up", model_->isChosen(macro), true, [this, reference] {
                           model_->setCurrentBinding(FarvoxButtonProfileBinding::macro(reference));
                       });
            }
            break;
        }
        case Content::hostActions: {
            const auto actions = model_->filteredHostActions();
            if (actions.empty()) {
                empty("profile.binding.no_matching_actions");
            }
            for (const auto& action : actions) {
                // Copied for the handler, which runs long after the list of actions has been
                // destroyed.
                const auto reference = action.reference;
                addRow(q(action.reference.displayName), q(action.detail.value_or("")),
                       action.systemImage.c_str(), model_->isChosen(action), action.isAvailable,
                       [this, reference] {
                           model_->setCurrentBinding(FarvoxButtonProfileBinding::host(reference));
                       });
            }
            break;
        }
        case Content::noActions:
            empty("profile.binding.no_actions");
            break;
    }
    column->addLayout(rows);
    column->addStretch();
    return panel;
}

QWidget* ButtonProfilesView::buildShortcutSection() {
    // Top to bottom: the record button, the result of the last recording, the box shown while one
    // is running, and the recorded shortcuts to choose from. Recording itself is done by
    // captureView_, which rebuild() shows at the same time as the box.
    auto* section = new QWidget(this);
    section->setObjectName("profile.shortcut.section");
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    auto* header = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->addWidget(label(t("profile.shortcut.title"), section, 13, true));
    titles->addWidget(label(t("profile.shortcut.description"), section, 12, false, true));
    header->addLayout(titles, 1);
    auto* record = button(t("profile.shortcut.record"), "profile.shortcut.record", section, "plus");
    // Off while a recording runs, so a second one cannot be started on top of it; the box below
    // then offers the way out.
    record->setEnabled(!model_->isCapturingShortcut());
    connect(record, &QPushButton::clicked, this, [this] { model_->startShortcutRecording(); });
    header->addWidget(record);
    column->addLayout(header);
    if (const auto& status = model_->shortcutCaptureStatusKey()) {
        // The status is a text key, and the saved one is the single success: it is shown in green,
        // and whatever other key arrives is treated as a failure, in red.
        const bool saved = *status == "profile.shortcut.saved";
        auto* line = label(t(*status), section, 12, true);
        line->setObjectName("profile.shortcut.status");
        line->setProperty("symbol",
                          saved ? "checkmark.circle.fill" : "exclamationmark.triangle.fill");
        auto palette = line->palette();
        palette.setColor(QPalette::WindowText, saved ? kGreen : QColor(220, 53, 69));
        line->setPalette(palette);
        column->addWidget(line);
    }
    if (model_->isCapturingShortcut()) {
        auto* box = card(section);
        box->setObjectName("profile.shortcut.recording");
        auto* row = new QHBoxLayout(box);
        auto* waiting = label(t("profile.shortcut.waiting"), box, 13);
        // The constructor's handler for unrecordable keys finds the label by this very name, so
        // the two have to change together.
        waiting->setObjectName("profile.shortcut.waiting");
        // The line takes the width beside the button, so that a longer word still fits.
        waiting->setMinimumWidth(waiting->fontMetrics().averageCharWidth() * 24);
        row->addWidget(waiting, 1);
        auto* stop = button(t("profile.shortcut.cancel_recording"),
                            "profile.shortcut.cancel_recording", box);
        connect(stop, &QPushButton::clicked, this, [this] { model_->cancelShortcutRecording(); });
        row->addWidget(stop);
        column->addWidget(box);
    }
    // Taken directly from the controller, so the list holds the recorded shortcuts as they are,
    // without the search text being applied here.
    const auto& shortcuts = model_->controller().shortcuts();
    if (shortcuts.empty()) {
        auto* message = label(t("profile.shortcut.empty"), section, 12, false, true);
        message->setAlignment(Qt::AlignCenter);
        message->setMinimumHeight(72);
        column->addWidget(message);
    }
    auto* grid = new QGridLayout;
    int index = 0;
    for (const auto& shortcut : shortcuts) {
        const bool chosen = model_->isChosen(shortcut);
        // Two lines: the keys written for the model's locale, and below them the shortcut's name.
        auto* cell =
            button(q(recordedShortcutLabel(shortcut, model_->localeIdentifier())) + "\n" +
                       q(shortcut.displayName),
                   "profile.shortcut.cell", section, chosen ? "checkmark.circle.fill" : "command");
        cell->setCheckable(true);
        cell->setChecked(chosen);
        cell->setMinimumWidth(0);
        // The binding refers to the shortcut by its id, and the handler keeps a copy of that id,
        // not of the shortcut.
        const auto id = shortcut.id;
        connect(cell, &QPushButton::toggled, this, [this, id] {
            model_->setCurrentBinding(FarvoxButtonProfileBinding::shortcut(id));
        });
        grid->addWidget(cell, index / 2, index % 2);
        ++index;
    }
    column->addLayout(grid);
    return section;
}

QWidget* ButtonProfilesView::buildReviewStep() {
    // Shows the draft as it stands, with nothing to edit; changes are made by going back to the
    // earlier steps. What the Save button in the bar below will store can be read here first.
    const auto& draft = *model_->draft();
    auto* step = new QWidget(this);
    step->setObjectName("profile.step.review");
    auto* column = new QVBoxLayout(step);
    auto* summary = card(step);
    auto* rows = new QVBoxLayout(summary);
    rows->addWidget(stepHeader("checkmark.seal", t("profile.editor.review_title"),
                               t("profile.editor.review_description"), this));
    // Appends one line to the card at the moment of the call, so the order of the calls is the
    // order on screen. The value takes the remaining width and is aligned to the right. Rows of
    // the same kind share an object name.
    const auto addRow = [&](const QString& name, const QString& value, const char* objectName) {
        auto* row = new QHBoxLayout;
        row->addWidget(label(name, summary, 13, false, true), 0, Qt::AlignTop);
        auto* shown = label(value, summary, 13);
        shown->setAlignment(Qt::AlignRight | Qt::AlignTop);
        shown->setObjectName(objectName);
        row->addWidget(shown, 1);
        rows->addLayout(row);
    };
    // A generated name is not read from the draft but translated now, so it appears in the
    // language of the page.
    addRow(t("profile.name.label"),
           draft.usesGeneratedDefaultName ? t("profile.default_name") : q(draft.name),
           "profile.review.name");
    addRow(t("profile.mode.title"),
           t(draft.mode == FarvoxButtonProfileMode::automatic ? "profile.mode.automatic"
                                                              : "profile.mode.manual"),
           "profile.review.mode");
    addRow(t("profile.overview.buttons_title"),
           q(foundation::formatLocalized(model_->text("profile.overview.binding_count"),
                                         {std::to_string(draft.bindings.size())})),
           "profile.review.count");
    for (const auto& [key, binding] : ButtonProfilePageModel::sortedBindings(draft.bindings)) {
        addRow(q(model_->bindingKeyTitle(key)), q(model_->bindingLabel(binding)),
               "profile.review.binding");
    }
    // Placed between the bindings and the applications by its position in the code, since it goes
    // into the same column as the rows.
    auto* global = card(summary);
    auto* globalRows = new QVBoxLayout(global);
    globalRows->addWidget(label(t("profile.global_control.title"), global, 13, true));
    globalRows->addWidget(label(t("profile.global_control.value"), global, 12, false, true));
    rows->addWidget(global);
    // The applications are listed whenever the draft holds some: their rules are stored in
    // manual mode too.
    if (!draft.applicationBundleIdentifiers.empty() ||
        draft.mode == FarvoxButtonProfileMode::automatic) {
        // In automatic mode the line appears even with no application chosen and then shows a
        // count of 0, which makes the missing choice visible before saving.
        addRow(t("profile.editor.apps_title"),
               q(foundation::formatLocalized(
                   model_->text("profile.editor.selected_apps_count"),
                   {std::to_string(draft.applicationBundleIdentifiers.size())})),
               "profile.review.apps");
        for (const auto& identifier : draft.applicationBundleIdentifiers) {
            // An empty name leaves the left side blank, so the applications line up under the
            // count above them.
            addRow({}, q(model_->applicationDisplayName(identifier)), "profile.review.app");
        }
    }
    column->addWidget(summary);
    // Present after a save has failed. The draft still exists then, so the editor stays on this
    // step and the reason stands below the summary.
    if (const auto& failure = model_->saveFailureText()) {
        auto* line = label(q(*failure), step, 12, true);
        line->setObjectName("profile.review.failure");
        auto palette = line->palette();
        palette.setColor(QPalette::WindowText, QColor(220, 53, 69));
        line->setPalette(palette);
        column->addWidget(line);
    }
    column->addWidget(label(t("profile.editor.save_hint"), step, 12, false, true));
    column->addStretch();
    return step;
}

}  // namespace farvox::macrofarvox::view
