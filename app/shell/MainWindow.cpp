#include "app/shell/MainWindow.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTextDocument>
#include <QTextEdit>
#include <algorithm>

namespace farvox::shell {

namespace {
QString q(const std::string& text) {
    return QString::fromStdString(text);
}
}  // namespace

std::unique_ptr<settings::SettingsController> SettingsWindowParts::makeController(
    SettingsViewActions actions, settings::SettingsController::Initial initial) const {
    return std::make_unique<settings::SettingsController>(
        settings::SettingsController::Dependencies{
            model, model.settings(), localization, loginItems, permissions, updates, desktop,
            activation, clock, calendar,
            settings::SettingsActions{std::move(actions.checkForUpdates),
                                      std::move(actions.refreshUpdateInformation),
                                      std::move(actions.setDockIconVisible)},
            logFile, fileDialogs, version, actionEditor},
        initial);
}

RootView::RootView(CoreModel& model, const foundation::LocalizationStore& localization,
                   const SettingsWindowParts& settingsWindow, SettingsViewActions actions,
                   SettingsSection initialSettingsSection, core::Scheduler& mainQueue,
                   QWidget* parent)
    : QWidget(parent),
      model_(model),
      localization_(localization),
      settingsWindow_(settingsWindow),
      actions_(std::move(actions)),
      initialSection_(initialSettingsSection),
      refresh_(mainQueue, [this] { refreshContent(); }) {
    stack_ = new QStackedLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    refreshContent();

    auto& settings = model_.settings();
    if (shouldStartModel(settings.onboardingCompletedVersion(), settings.onboardingStep())) {
        model_.start();
    }
    // Observers hear a new value before it is stored: act on the value given, and redraw on the
    // main queue once the assignment has finished.
    subscriptions_.push_back(
        settings.onboardingStepChanges().connect([this](const foundation::OnboardingStep& step) {
            if (shouldStartModel(model_.settings().onboardingCompletedVersion(), step)) {
                model_.start();
            }
            refresh_.request();
        }));
    subscriptions_.push_back(settings.onboardingCompletedVersionChanges().connect(
        [this](const std::int64_t&) { refresh_.request(); }));
}

RootView::~RootView() {
    // The views go before the controllers they draw.
    delete settings_;
    delete onboarding_;
}

bool RootView::shouldStartModel(std::int64_t completedVersion, foundation::OnboardingStep step) {
    return completedVersion > 0 || step > foundation::OnboardingStep::controlMethod;
}

bool RootView::showsOnboarding() const {
    return onboarding_ != nullptr && stack_->currentWidget() == onboarding_;
}

onboarding::view::OnboardingWindow* RootView::onboardingWindow() const {
    return qobject_cast<onboarding::view::OnboardingWindow*>(onboarding_);
}

void RootView::refreshContent() {
    const bool onboarding = model_.settings().onboardingCompletedVersion() < 1;
    if (onboarding) {
        if (!onboarding_) {
            if (settingsWindow_.onboarding) {
                auto* window =
                    new onboarding::view::OnboardingWindow(*settingsWindow_.onboarding, this);
                connect(window, &onboarding::view::OnboardingWindow::pageNameChanged, this,
                        &RootView::nameWindow);
                onboarding_ = window;
            } else {
                onboarding_ = new QWidget(this);
                onboarding_->setObjectName("onboardingView");
            }
            stack_->addWidget(onboarding_);
        }
        stack_->setCurrentWidget(onboarding_);
        return;
    }
    // A completed onboarding goes with its controller; a restart makes a new one.
    if (onboarding_) {
        stack_->removeWidget(onboarding_);
        delete onboarding_;
        onboarding_ = nullptr;
        nameWindow({});
    }
    if (!settings_) {
        settingsController_ = settingsWindow_.makeController(actions_, {initialSection_, {}, {}});
        settings_ = new SettingsView(*settingsController_, settingsWindow_.pages,
                                     settingsWindow_.mainQueue, settingsMinimumSize(), this);
        stack_->addWidget(settings_);
    }
    stack_->setCurrentWidget(settings_);
    // The onboarding took the focus with it: the settings' first control has it, not nothing.
    const QWidget* focused = window()->focusWidget();
    if (focused == nullptr || !focused->isVisible()) {
        for (QWidget* next = settings_->nextInFocusChain(); next != settings_;
             next = next->nextInFocusChain()) {
            if ((next->focusPolicy() & Qt::TabFocus) != 0 && next->isVisible() &&
                next->isEnabled() && settings_->isAncestorOf(next)) {
                next->setFocus(Qt::TabFocusReason);
                break;
            }
        }
    }
}

void RootView::nameWindow(const QString& page) {
    QWidget* top = window();
    if (top == this) {
        return;
    }
    const QString app = q(localization_.string("app.name"));
    top->setWindowTitle(page.isEmpty() ? app : page + QStringLiteral(" \u2013 ") + app);
}

void RootView::retranslate() {
    // The onboarding window follows the language itself.
    if (settings_) {
        settings_->retranslate();
    }
}

MainWindow::MainWindow(RootView* root, QWidget* parent) : QMainWindow(parent), root_(root) {
    setObjectName(kFrameAutosaveName);
    setAttribute(Qt::WA_DeleteOnClose, false);
    setCentralWidget(root);
    resize(kWidth, kHeight);
    // Fitted before it is placed: a window taller than the room would otherwise keep a place
    // that puts its title bar above the screen.
    if (const auto* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        fitInto(area);
        // Its geometry without the frame: the window manager keeps it there (static gravity)
        // and puts the frame around it.
        setGeometry(centredIn(size(), decorations(), area));
    }
}

QRect MainWindow::keptInside(const QRect& window, const QRect& room) {
    const auto along = [](int start, int length, int roomStart, int roomLength) {
        return std::max(roomStart, std::min(start, roomStart + roomLength - length));
    };
    return {along(window.x(), window.width(), room.x(), room.width()),
            along(window.y(), window.height(), room.y(), room.height()), window.width(),
            window.height()};
}

QRect MainWindow::centredIn(QSize size, const QMargins& decorations, const QRect& available) {
    const QSize framed = size.grownBy(decorations);
    const QPoint frameCorner(available.x() + (available.width() - framed.width()) / 2,
                             available.y() + (available.height() - framed.height()) / 2);
    const QRect window(frameCorner + QPoint(decorations.left(), decorations.top()), size);
    return keptInside(window, available.marginsRemoved(decorations));
}

QMargins MainWindow::decorations() const {
    const QRect outer = frameGeometry();
    const QRect inner = geometry();
    if (outer == inner) {
        return kAssumedDecorations;
    }
    return {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
            outer.bottom() - inner.bottom()};
}

void MainWindow::fitInto(const QRect& available) {
    const QRect room = available.marginsRemoved(decorations());
    // The layout keeps the content's size as pages change; bounded here only on a smaller screen.
    const QSize content = minimumSizeHint();
    if (content.width() <= room.width() && content.height() <= room.height()) {
        setMinimumSize(0, 0);
        layout()->invalidate();
        layout()->activate();
    } else {
        setMinimumSize(content.boundedTo(room.size()));
    }
    if (isMaximized() || isFullScreen()) {
        return;
    }
    // Geometry, not a move: before the window is framed a move places the frame's corner, whose
    // size is not known yet.
    const QSize fitted = size().boundedTo(room.size()).expandedTo(minimumSize());
    setGeometry(keptInside(QRect(geometry().topLeft(), fitted), room));
}

void MainWindow::fitToScreen() {
    const QScreen* screen = QGuiApplication::screenAt(geometry().center());
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    if (screen != nullptr) {
        fitInto(screen->availableGeometry());
    }
}

void MainWindow::present() {
    // Showing, raising and activating leave a minimised window iconic (X11 activates a window
    // only once it is exposed again); it comes back when its state says so.
    if (isMinimized()) {
        setWindowState(windowState() & ~Qt::WindowMinimized);
    }
    show();
    raise();
    activateWindow();
}

bool MainWindow::holdsTypedText() const {
    for (const auto* line : findChildren<QLineEdit*>()) {
        if (line->isModified() && !line->text().isEmpty()) {
            return true;
        }
    }
    for (const auto* text : findChildren<QTextEdit*>()) {
        if (text->document()->isModified() && !text->document()->isEmpty()) {
            return true;
        }
    }
    for (const auto* plain : findChildren<QPlainTextEdit*>()) {
        if (plain->document()->isModified() && !plain->document()->isEmpty()) {
            return true;
        }
    }
    return false;
}

void MainWindow::closeEvent(QCloseEvent* event) {
    Q_EMIT windowWillClose();
    QMainWindow::closeEvent(event);
}

bool MainWindow::event(QEvent* event) {
    const bool handled = QMainWindow::event(event);
    switch (event->type()) {
        case QEvent::Show:
            awaitingFrame_ = true;
            break;
        case QEvent::Hide:
            awaitingFrame_ = false;
            break;
        case QEvent::WindowActivate:
        case QEvent::Move:
        case QEvent::Resize:
            // X11 tells a window its frame without an event of its own, but has framed it by the
            // time it activates it: fitted again in case the frame is larger than assumed.
            if (awaitingFrame_ && frameGeometry() != geometry()) {
                awaitingFrame_ = false;
                fitToScreen();
            }
            break;
        default:
            break;
    }
    return handled;
}

void MainWindow::setMenus(const std::vector<MenuRow>& menus,
                          std::function<void(const MenuRow&)> onCommand) {
    auto* bar = new QMenuBar(this);
    for (const auto& top : menus) {
        auto* menu = bar->addMenu(q(top.title));
        fillMenu(menu, top.submenu, onCommand);
    }
    setMenuBar(bar);
}

void fillMenu(QMenu* menu, const std::vector<MenuRow>& rows,
              const std::function<void(const MenuRow&)>& onCommand) {
    for (const auto& row : rows) {
        switch (row.kind) {
            case MenuRow::Kind::separator:
                menu->addSeparator();
                break;
            case MenuRow::Kind::submenu: {
                auto* sub = menu->addMenu(q(row.title));
                fillMenu(sub, row.submenu, onCommand);
                break;
            }
            case MenuRow::Kind::item: {
                auto* action = menu->addAction(q(row.title));
                action->setEnabled(row.enabled);
                if (row.command == MenuCommand::selectLanguage) {
                    action->setCheckable(true);
                    action->setChecked(row.checked);
                }
                if (!row.keyEquivalent.empty()) {
                    QString sequence = row.shift ? "Ctrl+Shift+" : "Ctrl+";
                    action->setShortcut(QKeySequence(sequence + q(row.keyEquivalent).toUpper()));
                    // The application-wide key monitor handles Ctrl+Q and Ctrl+W itself.
                    action->setShortcutContext(Qt::WidgetShortcut);
                }
                if (row.command != MenuCommand::none) {
                    QObject::connect(action, &QAction::triggered, menu,
                                     [onCommand, row] { onCommand(row); });
                }
                break;
            }
        }
    }
}

}  // namespace farvox::shell
