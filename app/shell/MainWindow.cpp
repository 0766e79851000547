#include "app/shell/MainWindow.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QVBoxLayout>

#include "app/ui/WindowDragArea.h"

namespace farvox::shell {

namespace {
QString q(const std::string& text) {
    return QString::fromStdString(text);
}
std::string sectionTitleKey(SettingsSection section) {
    return "settings.section." + std::string(rawValue(section));
}
}  // namespace

SettingsView::SettingsView(const foundation::LocalizationStore& localization,
                           SettingsPageFactory& pages, SettingsSection initialSection,
                           QSize minimumContentSize, QWidget* parent)
    : QWidget(parent), localization_(localization), pages_(pages), selected_(initialSection) {
    setObjectName("settingsView");
    setMinimumSize(minimumContentSize);
    auto* layout = new QHBoxLayout(this);
    // The sidebar: a strip to drag the window by above the list of sections.
    auto* sidebar = new QVBoxLayout;
    sidebar->setSpacing(0);
    auto* dragArea = new ui::WindowDragArea(this);
    dragArea->setFixedWidth(220);
    sidebar->addWidget(dragArea);
    list_ = new QListWidget(this);
    list_->setFixedWidth(220);
    sidebar->addWidget(list_);
    layout->addLayout(sidebar);
    stack_ = new QStackedWidget(this);
    layout->addWidget(stack_, 1);
    connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0 && row < static_cast<int>(kAllSettingsSections.size())) {
            selected_ = kAllSettingsSections[static_cast<std::size_t>(row)];
            showSelectedPage();
        }
    });
    retranslate();
    showSelectedPage();
}

void SettingsView::select(SettingsSection section) {
    selected_ = section;
    retranslate();
    showSelectedPage();
}

SettingsPage* SettingsView::currentPage() const {
    return static_cast<SettingsPage*>(stack_->currentWidget());
}

void SettingsView::showSelectedPage() {
    auto& page = made_[selected_];
    if (page == nullptr) {
        page = pages_.makePage(selected_).release();
        stack_->addWidget(page);
    }
    stack_->setCurrentWidget(page);
}

void SettingsView::retranslate() {
    const QSignalBlocker blocker(list_);
    list_->clear();
    for (const auto section : kAllSettingsSections) {
        list_->addItem(q(localization_.string(sectionTitleKey(section))));
    }
    for (std::size_t i = 0; i < kAllSettingsSections.size(); ++i) {
        if (kAllSettingsSections[i] == selected_) {
            list_->setCurrentRow(static_cast<int>(i));
        }
    }
    for (const auto& [section, page] : made_) {
        page->retranslate();
    }
}

OnboardingStandIn::OnboardingStandIn(const foundation::LocalizationStore& localization,
                                     const foundation::OnboardingStateStore& onboarding,
                                     QWidget* parent)
    : QWidget(parent), localization_(localization), onboarding_(onboarding) {
    setObjectName("onboardingView");
    auto* layout = new QVBoxLayout(this);
    layout->addStretch();
    text_ = new QLabel(this);
    text_->setAlignment(Qt::AlignCenter);
    step_ = new QLabel(this);
    step_->setAlignment(Qt::AlignCenter);
    layout->addWidget(text_);
    layout->addWidget(step_);
    layout->addStretch();
    retranslate();
}

void OnboardingStandIn::retranslate() {
    text_->setText(q(localization_.string("shell.placeholder.onboarding")));
    step_->setText(
        q(localization_.format("shell.placeholder.onboarding_step",
                               {std::string(core::rawValue(onboarding_.onboardingStep()))})));
}

RootView::RootView(CoreModel& model, const foundation::LocalizationStore& localization,
                   UpdateInformationStore& updateInformation, SettingsPageFactory& settingsPages,
                   SettingsViewActions actions, SettingsSection initialSettingsSection,
                   core::Scheduler& mainQueue, QWidget* parent)
    : QWidget(parent),
      model_(model),
      localization_(localization),
      updateInformation_(updateInformation),
      settingsPages_(settingsPages),
      actions_(std::move(actions)),
      initialSection_(initialSettingsSection),
      refresh_(mainQueue, [this] { refreshContent(); }) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    stack_ = new QStackedWidget(this);
    layout->addWidget(stack_);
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

bool RootView::shouldStartModel(std::int64_t completedVersion, foundation::OnboardingStep step) {
    return completedVersion > 0 || step > foundation::OnboardingStep::controlMethod;
}

bool RootView::showsOnboarding() const {
    return onboarding_ != nullptr && stack_->currentWidget() == onboarding_;
}

void RootView::refreshContent() {
    const bool onboarding = model_.settings().onboardingCompletedVersion() < 1;
    if (onboarding) {
        if (!onboarding_) {
            onboarding_ = new OnboardingStandIn(localization_, model_.settings(), stack_);
            stack_->addWidget(onboarding_);
        }
        onboarding_->retranslate();
        stack_->setCurrentWidget(onboarding_);
        return;
    }
    if (!settings_) {
        settings_ = new SettingsView(localization_, settingsPages_, initialSection_,
                                     QSize(980, 732), stack_);
        stack_->addWidget(settings_);
    }
    stack_->setCurrentWidget(settings_);
}

void RootView::retranslate() {
    if (onboarding_) {
        onboarding_->retranslate();
    }
    if (settings_) {
        settings_->retranslate();
    }
}

MainWindow::MainWindow(RootView* root, QWidget* parent) : QMainWindow(parent), root_(root) {
    setObjectName(kFrameAutosaveName);
    setAttribute(Qt::WA_DeleteOnClose, false);
    setCentralWidget(root);
    setMinimumSize(kWidth, kHeight);
    resize(kWidth, kHeight);
    // A new window opens in the middle of the screen.
    if (const auto* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.x() + (area.width() - kWidth) / 2, area.y() + (area.height() - kHeight) / 2);
    }
}

void MainWindow::closeEvent(QCloseEvent* event) {
    Q_EMIT windowWillClose();
    QMainWindow::closeEvent(event);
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
