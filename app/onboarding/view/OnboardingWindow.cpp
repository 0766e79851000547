/*
 * Builds the onboarding page's fixed frame once and then keeps swappable pieces inside it in line
 * with the settings, the controller and the locale. Changes from those sources ask for a refresh,
 * and refreshNow() redraws the step, header and side panel, then announces new statuses and
 * repairs the tab order. Each swappable piece has a stored key of what chose it: a differing key
 * deletes and remakes the piece, an equal one only refreshes it. Resizing switches between two
 * columns and one, which moves the side panel's content into the step column.
 */
#include "app/onboarding/view/OnboardingWindow.h"

#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <algorithm>
#include <cmath>

#include "app/onboarding/OnboardingVocabulary.h"
#include "app/onboarding/view/OnboardingComponents.h"
#include "app/onboarding/view/SidePanel.h"
#include "app/ui/FocusOrder.h"
#include "app/ui/GlassLook.h"
#include "app/ui/SpokenNotice.h"
#include "app/ui/Symbols.h"

namespace farvox::onboarding::view {

// The thin bar under the phases: a track over the full width and a fill of step index ÷ 9.
class ProgressBar final : public QWidget {
  public:
    explicit ProgressBar(QWidget* parent) : QWidget(parent) {
        setFixedHeight(3);
        setObjectName("stepProgressBar");
    }
    // Expects a value from 0 to 1, as it is multiplied straight into the track's width: on a 600
    // pixel track, 3 / 9 gives a fill 200 wide. At 0 no fill is drawn at all.
    void setFraction(double fraction) {
        fraction_ = fraction;
        update();
    }
    double fraction() const { return fraction_; }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF track(rect());
        painter.fillPath(ui::continuousRoundedRect(track, 1.5),
                         Ink::primary(0.09).resolve(palette()));
        if (fraction_ > 0) {
            QRectF fill = track;
            fill.setWidth(track.width() * fraction_);
            painter.fillPath(ui::continuousRoundedRect(fill, 1.5),
                             Ink::primary().resolve(palette()));
        }
    }

  private:
    double fraction_ = 0;
};

namespace {

// The order here is the order in the header, and an index into this array is also the index into
// phaseTitles_.
constexpr std::array<OnboardingPhase, 3> kPhases{OnboardingPhase::prepare, OnboardingPhase::setup,
                                                 OnboardingPhase::tryIt};

void setLabelInk(QLabel& label, Ink ink, QFont::Weight weight) {
    QFont font = label.font();
    font.setWeight(weight);
    label.setFont(font);
    QPalette palette = label.palette();
    // The ink is resolved against the parent's palette because the label's own has its text colour
    // overwritten by the previous call.
    palette.setColor(QPalette::WindowText, ink.resolve(label.parentWidget()->palette()));
    label.setPalette(palette);
}

}  // namespace

// The step column takes 53 % of the width but at least 520: a 980 wide window gives 519.4, rounded
// to 519 and raised to 520, while 1200 gives 636.
int OnboardingWindow::contentColumnWidth(int width) {
    return std::max(static_cast<int>(std::lround(width * 0.53)), 520);
}

OnboardingWindow::OnboardingWindow(OnboardingWindowParts parts, QWidget* parent)
    : QWidget(parent),
      parts_(std::move(parts)),
      refresh_(parts_.mainQueue, [this] { refreshNow(); }) {
    setObjectName("onboardingView");
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    // The controller is built from parts_, not from the constructor's parameter, which has been
    // moved from by now. The context below holds references to the controller and to parts_, so
    // both must outlive it and every piece made with it.
    controller_ = std::make_unique<OnboardingController>(
        parts_.model, parts_.settings, parts_.localization, parts_.desktop, parts_.mainQueue,
        parts_.logger, parts_.options);
    context_ = std::make_unique<OnboardingViewContext>(OnboardingViewContext{
        *controller_, parts_.model, parts_.settings, parts_.localization, parts_.services, images_,
        parts_.mainQueue, [this](const QString& text) { announcer_->say(text); }});
    // The frame has to stand before refreshNow() at the end of the constructor, which writes into
    // its labels, buttons and layouts. The announcer is made just after it; the context's lambda
    // reads the pointer only when something is said.
    buildFrame();
    announcer_ = new ui::SpokenNotice(this);

    subscriptions_.push_back(controller_->changed.connect([this] { requestRefresh(); }));
    subscriptions_.push_back(parts_.model.changed.connect([this] { requestRefresh(); }));
    subscriptions_.push_back(
        parts_.model.isConnectedChanges.connect([this](bool) { requestRefresh(); }));
    subscriptions_.push_back(
        parts_.settings.objectWillChange().connect([this] { requestRefresh(); }));
    subscriptions_.push_back(parts_.localization.localeChanged.connect(
        [this](const std::string&) { requestRefresh(); }));
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) {
                // An activation while the page is hidden is not passed on; handleAppear() runs
                // when the page shows.
                if (state == Qt::ApplicationActive && isVisible()) {
                    controller_->handleApplicationDidBecomeActive();
                }
            });
    // Drawn directly, not through a request, so that a step exists as soon as the constructor
    // returns.
    refreshNow();
}

OnboardingWindow::~OnboardingWindow() {
    // The pieces and the subscriptions go before the controller they read.
    subscriptions_.clear();
    dropPieces();
}

// Left to Qt, child widgets would be deleted in the QWidget base destructor, after members such as
// the controller and the context are gone. The keys are cleared along with the pointers, since a
// key without its piece would make a refresh believe the piece is still there.
void OnboardingWindow::dropPieces() {
    delete step_;
    step_ = nullptr;
    delete recovery_;
    recovery_ = nullptr;
    delete sideContent_;
    sideContent_ = nullptr;
    stepKey_.reset();
    recoveryReason_.reset();
    sideKey_.reset();
}

void OnboardingWindow::buildFrame() {
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    // Header: the phases over the progress bar, 76 high.
    auto* header = new QWidget(this);
    header->setObjectName("phaseHeader");
    header->setFixedHeight(kHeaderHeight);
    auto* headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(0, 12, 0, 0);
    headerColumn->setSpacing(14);
    auto* phases = new QHBoxLayout;
    phases->setSpacing(22);
    phases->addStretch();
    // A chevron goes before every title but the first. The titles start empty and get their text
    // and weight from refreshHeader().
    for (std::size_t i = 0; i < kPhases.size(); ++i) {
        if (i > 0) {
            phases->addWidget(new SymbolView("chevron.right", Ink::tertiary(), 12, header), 0,
                              Qt::AlignVCenter);
        }
        auto* title = makeLabel({}, 14, QFont::Normal, Ink::secondary(), header, false);
        title->setObjectName(QString("phase_%1").arg(i));
        phaseTitles_.push_back(title);
        phases->addWidget(title, 0, Qt::AlignVCenter);
    }
    phases->addStretch();
    headerColumn->addLayout(phases);
    auto* barRow = new QHBoxLayout;
    barRow->setContentsMargins(28, 0, 28, 0);
    progress_ = new ProgressBar(header);
    barRow->addWidget(progress_);
    headerColumn->addLayout(barRow);
    headerColumn->addStretch();
    page->addWidget(header);

    // The two columns.
    auto* area = new QHBoxLayout;
    area->setSpacing(0);
    area->setContentsMargins(0, 0, 0, 0);
    column_ = new QWidget(this);
    column_->setObjectName("contentColumn");
    auto* column = new QVBoxLayout(column_);
    column->setContentsMargins(48, 28, 48, 28);
    column->setSpacing(0);

    backRow_ = new QWidget(column_);
    backRow_->setFixedHeight(40);
    auto* backLayout = new QHBoxLayout(backRow_);
    backLayout->setContentsMargins(0, 0, 0, 0);
    back_ = new QPushButton(backRow_);
    back_->setObjectName("backButton");
    back_->setFlat(true);
    back_->setCursor(Qt::PointingHandCursor);
    QFont backFont = back_->font();
    backFont.setPixelSize(13);
    backFont.setWeight(QFont::Medium);
    back_->setFont(backFont);
    backLayout->addWidget(back_, 0, Qt::AlignLeft | Qt::AlignTop);
    backLayout->addStretch();
    connect(back_, &QPushButton::clicked, this, [this] {
        // The target is asked for again at the click rather than remembered from the last draw, so
        // a state that changed in between leads to the current target or to no move.
        if (const auto target = controller_->goBack()) {
            controller_->backAction(*target);
        }
    });
    column->addWidget(backRow_);

    auto* scroll = new QScrollArea(column_);
    scroll->setObjectName("mainArea");
    // Tab goes to the step's controls, and the area scrolls to the one that takes the focus.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* mainWidget = new QWidget;
    mainWidget->setAutoFillBackground(false);
    main_ = new QVBoxLayout(mainWidget);
    main_->setContentsMargins(0, 0, 0, 0);
    main_->setSpacing(18);
    // This stretch stays the last item of the layout and pushes the pieces to the top. The inserts
    // elsewhere count on it: the step goes in at 0, the recovery card at 1 and the single-column
    // side content just before the stretch.
    main_->addStretch();
    scroll->setWidget(mainWidget);
    scroll->viewport()->setAutoFillBackground(false);
    column->addWidget(scroll, 1);

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(0, 14, 0, 0);
    footer->addStretch();
    continue_ = new QPushButton(column_);
    continue_->setObjectName("continueButton");
    continue_->setMinimumWidth(118);
    continue_->setMinimumHeight(32);
    QFont continueFont = continue_->font();
    continueFont.setPixelSize(14);
    continueFont.setWeight(QFont::DemiBold);
    continue_->setFont(continueFont);
    ui::applyButtonStyle(*continue_, ui::CompatibilityButtonStyle::prominent);
    connect(continue_, &QPushButton::clicked, this, [this] { controller_->continueFromStep(); });
    footer->addWidget(continue_);
    column->addLayout(footer);
    area->addWidget(column_);

    side_ = new SidePanel(this);
    area->addWidget(side_, 1);
    page->addLayout(area, 1);
    // A starting width of 520 that holds until the first resize event brings the real one.
    column_->setFixedWidth(contentColumnWidth(kTwoColumnWidth));
}

void OnboardingWindow::requestRefresh() {
    refresh_.request();
}

void OnboardingWindow::refreshNow() {
    // Taken before refreshSteps() overwrites enteredStep_, so that the comparison below can tell a
    // page turn from a redraw. On the very first refresh it is empty, which counts as a turn.
    const auto shownStep = enteredStep_;
    // The step first: a page turn takes the focus off the continue button before the button
    // takes the new step's text ("Open Farvox"), which a screen reader cannot read of the control
    // it is on.
    refreshSteps();
    refreshHeader();
    refreshSidePanel();
    announceStatuses(shownStep != enteredStep_);
    // Tab follows the page as it reads: the back button, the step, its recovery card, the
    // continue button, the side panel.
    ui::orderTabsAsLaidOut(*this);
    // The step's title, where the focus comes as the page turns, leads the step: Tab goes on from
    // it to the step's first control (the first stop after the back button).
    if (auto* title = step_->findChild<QLabel*>(QStringLiteral("stepTitle"))) {
        // Walks the focus chain from the back button to the first widget that Tab can stop at,
        // passing over the title. The chain is a ring, so coming back to the back button means
        // there is no such widget and the order is left alone.
        QWidget* next = back_->nextInFocusChain();
        while (next != back_ && (next == title || (next->focusPolicy() & Qt::TabFocus) == 0)) {
            next = next->nextInFocusChain();
        }
        if (next != back_ && title->nextInFocusChain() != next) {
            // Puts the title directly before that stop by ordering it after the stop's
            // predecessor.
            QWidget::setTabOrder(next->previousInFocusChain(), title);
        }
    }
}

void OnboardingWindow::refreshHeader() {
    const auto step = parts_.settings.onboardingStep();
    const auto current = foundation::phase(step);
    for (std::size_t i = 0; i < kPhases.size(); ++i) {
        auto* title = phaseTitles_[i];
        title->setText(qt(parts_.localization.string(titleKey(kPhases[i]))));
        const bool isCurrent = kPhases[i] == current;
        setLabelInk(*title, isCurrent ? Ink::primary() : Ink::secondary(),
                    isCurrent ? QFont::DemiBold : QFont::Normal);
    }
    // The step's number over 9: a step numbered 3 fills a third of the bar, 0 leaves it empty and
    // 9 fills it.
    progress_->setFraction(static_cast<double>(static_cast<int>(step)) / 9.0);

    const auto target = controller_->goBack();
    back_->setVisible(target.has_value());
    // With a back button the row is 48 high, without one it keeps 40, so the step below shifts by
    // only 8 pixels between the two.
    backRow_->setFixedHeight(target ? 40 + 24 - 16 : 40);
    back_->setText(qt(parts_.localization.string("onboarding.action.back")));
    back_->setIcon(ui::symbolIcon("arrow.left", Ink::primary().resolve(palette())));

    continue_->setText(qt(parts_.localization.string(controller_->continueButtonLabelKey())));
    continue_->setEnabled(controller_->canContinue());
}

void OnboardingWindow::refreshSteps() {
    const auto step = parts_.settings.onboardingStep();
    const auto method = parts_.settings.onboardingControlMethod();
    // The control method counts only on the remote step, where it selects the view; elsewhere it
    // is pinned to unselected so that changing it does not tear down the step the user is working
    // in. The locale is part of the key, so a language change remakes the step.
    const auto key = std::make_tuple(
        step, step == OnboardingStep::remote ? method : OnboardingControlMethod::unselected,
        parts_.localization.locale());
    if (!stepKey_ || *stepKey_ != key) {
        // The recovery card goes with the old step. With its reason cleared too, the comparison
        // further down sees a difference whenever a reason exists and makes the card anew.
        delete step_;
        delete recovery_;
        recovery_ = nullptr;
        recoveryReason_.reset();
        step_ = nullptr;
        const auto& context = *context_;
        QWidget* parent = main_->parentWidget();
        switch (step) {
            case OnboardingStep::welcome:
                step_ = makeWelcomeStep(context, parent);
                break;
            case OnboardingStep::voiceTool:
                step_ = makeVoiceToolStep(context, parent);
                break;
            case OnboardingStep::remoteAvailability:
                step_ = makeRemoteAvailabilityStep(context, parent);
                break;
            case OnboardingStep::controlMethod:
                step_ = makeControlMethodStep(context, parent);
                break;
            case OnboardingStep::permissions:
                step_ = makePermissionsStep(context, parent);
                break;
            case OnboardingStep::remote:
                switch (method) {
                    case OnboardingControlMethod::physicalRemote:
                        step_ = makePhysicalRemoteStep(context, parent);
                        break;
                    case OnboardingControlMethod::iPhoneApp:
                        step_ = makeIPhoneAppStep(context, parent);
                        break;
                    case OnboardingControlMethod::webRemote:
                        step_ = makeWebRemoteStep(context, parent);
                        break;
                    case OnboardingControlMethod::unselected:
                        // Without a chosen method there is no remote to set up, so the
                        // availability step is drawn in its place.
                        step_ = makeRemoteAvailabilityStep(context, parent);
                        break;
                }
                break;
            case OnboardingStep::audio:
                step_ = makeAudioStep(context, parent);
                break;
            case OnboardingStep::voiceTest:
                step_ = makeVoiceTestStep(context, parent);
                break;
            case OnboardingStep::controls:
                step_ = makeControlsStep(context, parent);
                break;
            case OnboardingStep::complete:
                step_ = makeCompleteStep(context, parent);
                break;
        }
        step_->setObjectName(QString("step_") + QString::fromLatin1(core::rawValue(step).data()));
        main_->insertWidget(0, step_);
        // Must be computed before enteredStep_ is updated. Remaking the same step for a new
        // language, palette or control method is not a turn, which decides both the focus and the
        // announcements.
        const bool turned = enteredStep_ != step;
        // A widget added to a parent already on screen does not become visible at once. Showing it
        // here lets the later isVisibleTo() check in announceStatuses() count it in this same
        // refresh.
        step_->show();
        stepKey_ = key;
        enteredStep_ = step;
        enterStep(turned);
    } else {
        step_->refresh();
    }

    const auto reason = controller_->recoveryCardReason();
    // Both sides are optional, so this covers a card that appears, one that changes its reason and
    // one that goes away; in the last case only the deletion happens. An unchanged reason
    // refreshes the existing card.
    if (reason != recoveryReason_) {
        delete recovery_;
        recovery_ = nullptr;
        if (reason) {
            recovery_ = makeRecoveryCard(*context_, *reason, main_->parentWidget());
            recovery_->setObjectName("recoveryCard");
            main_->insertWidget(1, recovery_);
            recovery_->show();
        }
        recoveryReason_ = reason;
    } else if (recovery_) {
        recovery_->refresh();
    }
}

void OnboardingWindow::enterStep(bool turned) {
    auto* title = step_->findChild<QLabel*>(QStringLiteral("stepTitle"));
    const QString name = title != nullptr ? title->text() : QString();
    // The signal goes out only when the title text differs, so a rebuild for a new palette stays
    // silent. A step without a title gives the page an empty name.
    if (name != pageName_) {
        pageName_ = name;
        Q_EMIT pageNameChanged(pageName_);
    }
    // A new language makes the step anew: the keyboard stays on the page, where it went with
    // the old one.
    QWidget* focus = focusWidget();
    // The focus counts as lost when no widget has it, or when its holder lies outside the page or
    // is hidden. After a language change, a focus on the continue button is therefore left there,
    // while one that vanished with the old step moves to the new title.
    const bool lost = focus == nullptr || !isAncestorOf(focus) || !focus->isVisibleTo(this);
    if (title == nullptr || (!turned && !lost)) {
        return;
    }
    if (step_->isAncestorOf(focus)) {
        return;  // the step gave it to its own control (the voice test's field)
    }
    // A screen reader reads the title as the focus comes to it; Tab goes on from there to the
    // step's controls, and the title is no stop of its own.
    title->setFocusPolicy(Qt::ClickFocus);
    title->setFocus(Qt::OtherFocusReason);
}

// Collects the texts of the visible status widgets of all pieces and speaks those that were not
// there at the last refresh. After a page turn they are only recorded, so the next refresh has
// something to compare with.
void OnboardingWindow::announceStatuses(bool turned) {
    QStringList shown;
    for (const QWidget* piece : {static_cast<QWidget*>(step_), static_cast<QWidget*>(recovery_),
                                 static_cast<QWidget*>(sideContent_)}) {
        if (piece == nullptr || !piece->isVisibleTo(this)) {
            continue;
        }
        for (const auto* widget : piece->findChildren<QWidget*>()) {
            if (isStatus(*widget) && widget->isVisibleTo(this)) {
                if (const QString text = statusText(*widget); !text.isEmpty()) {
                    shown << text;
                }
            }
        }
    }
    if (!turned) {
        // Said once each, in the page's order.
        QStringList news;
        // If the last refresh showed A and B and this one shows B, C and C, only one C is spoken.
        for (const auto& text : shown) {
            if (!statuses_.contains(text) && !news.contains(text)) {
                news << text;
            }
        }
        if (!news.isEmpty()) {
            announcer_->say(news.join(QLatin1Char(' ')));
        }
    }
    // The list is replaced, not added to, so a status that disappears and later returns is spoken
    // again.
    statuses_ = shown;
}

void OnboardingWindow::refreshSidePanel() {
    side_->setDark(isDarkAppearance(*this));
    // The key joins the appearance, the panel choice, the locale and the column mode, since each
    // of them calls for different content or a different place for it.
    const auto key =
        std::make_tuple(static_cast<int>(isDarkAppearance(*this)),
                        sidePanelChoice(parts_.settings) + "/" + parts_.localization.locale() +
                            (singleColumn_ ? "/single" : ""));
    if (!sideKey_ || *sideKey_ != key) {
        delete sideContent_;
        sideContent_ = nullptr;
        if (!singleColumn_) {
            // In two columns the content belongs to the side panel. In one column it is made only
            // when it speaks to the step; otherwise none exists, and the key is still stored so
            // that later refreshes do not try again.
            sideContent_ = makeSidePanelContent(*context_, side_);
            side_->setContent(sideContent_, sidePanelHangsFromTop(parts_.settings));
        } else if (sidePanelSpeaksToTheStep(parts_.settings)) {
            // Below the step and its recovery card, above the stretch that holds them up.
            sideContent_ = makeSidePanelContent(*context_, main_->parentWidget());
            // The last index is the stretch. With a step, a recovery card and the stretch the
            // count is 3, so the content goes in at 2.
            main_->insertWidget(main_->count() - 1, sideContent_, 0, Qt::AlignHCenter);
            sideContent_->show();
        }
        sideKey_ = key;
    } else if (sideContent_) {
        sideContent_->refresh();
    }
}

void OnboardingWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The page comes on screen: the controller subscribes and enters the stored step (once per
    // window) and reads the permissions every second until the page is hidden again.
    controller_->handleAppear();
    requestRefresh();
    // The window that takes the page in names itself after it as it shows.
    Q_EMIT pageNameChanged(pageName_);
}

void OnboardingWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    controller_->handleDisappear();
}

void OnboardingWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    applyWidth(event->size().width());
}

// Below 980 the step column stands alone: 979 gives one column, 980 gives two with a 520 wide step
// column.
void OnboardingWindow::applyWidth(int width) {
    const bool single = width < kTwoColumnWidth;
    if (single) {
        // setFixedWidth() sets both the minimum and the maximum, so both have to be released
        // before the column can follow the window again.
        column_->setMinimumWidth(0);
        column_->setMaximumWidth(QWIDGETSIZE_MAX);
    } else {
        column_->setFixedWidth(contentColumnWidth(width));
    }
    side_->setVisible(!single);
    // Only crossing the threshold rebuilds the content; resizing within one mode just changes the
    // widths. The new mode is stored first because refreshSidePanel() reads it for the key and the
    // placement.
    if (single != singleColumn_) {
        singleColumn_ = single;
        // The side panel's content moves: made anew where it goes.
        refreshSidePanel();
    }
}

void OnboardingWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        // The side key knows only dark or light, and the step key nothing of colours, so a palette
        // change could leave both equal and the old pieces standing. Clearing them forces a
        // rebuild, while enteredStep_ stays and keeps it from counting as a page turn.
        sideKey_.reset();
        stepKey_.reset();
        requestRefresh();
    }
}

bool isDarkAppearance(const QWidget& widget) {
    // Judged by the palette's window colour, not by a system setting: a grey of 32 out of 255 has
    // a lightness near 0.13 and is dark, 240 gives about 0.94 and is light.
    return widget.palette().color(QPalette::Window).lightnessF() < 0.5;
}

}  // namespace farvox::onboarding::view
