#pragma once

#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QStackedWidget>
#include <QWidget>
#include <functional>
#include <map>
#include <vector>

#include "app/foundation/LocalizationStore.h"
#include "app/foundation/OnboardingStateStore.h"
#include "app/shell/MenuModel.h"
#include "app/shell/Neighbours.h"
#include "app/shell/SettingsPageFactory.h"
#include "app/shell/ShellTypes.h"
#include "app/shell/UpdateInformationStore.h"
#include "platform/core/Coalescer.h"
#include "platform/core/Scheduler.h"
#include "platform/core/Signal.h"

namespace farvox::shell {

// What the settings view gets from the window.
struct SettingsViewActions {
    std::function<void()> checkForUpdates;
    std::function<void()> refreshUpdateInformation;
    std::function<void(bool)> setDockIconVisible;
};

// The settings: the list of sections and, beside it, the selected section's page. Each page is
// made by the page factory when its section is first selected, and kept.
class SettingsView final : public QWidget {
    Q_OBJECT
  public:
    SettingsView(const foundation::LocalizationStore& localization, SettingsPageFactory& pages,
                 SettingsSection initialSection, QSize minimumContentSize,
                 QWidget* parent = nullptr);
    SettingsSection selectedSection() const { return selected_; }
    void select(SettingsSection section);
    // The page shown now.
    SettingsPage* currentPage() const;
    void retranslate();

  private:
    void showSelectedPage();

    const foundation::LocalizationStore& localization_;
    SettingsPageFactory& pages_;
    SettingsSection selected_;
    QListWidget* list_;
    QStackedWidget* stack_;
    std::map<SettingsSection, SettingsPage*> made_;
};

// Stand-in for the first-run onboarding until it is built.
class OnboardingStandIn final : public QWidget {
    Q_OBJECT
  public:
    OnboardingStandIn(const foundation::LocalizationStore& localization,
                      const foundation::OnboardingStateStore& onboarding,
                      QWidget* parent = nullptr);
    void retranslate();

  private:
    const foundation::LocalizationStore& localization_;
    const foundation::OnboardingStateStore& onboarding_;
    QLabel* text_;
    QLabel* step_;
};

// The window's content: the onboarding until it has been completed, the settings pages
// afterwards. It starts the model once the onboarding has reached the permissions step.
class RootView final : public QWidget {
    Q_OBJECT
  public:
    RootView(CoreModel& model, const foundation::LocalizationStore& localization,
             UpdateInformationStore& updateInformation, SettingsPageFactory& settingsPages,
             SettingsViewActions actions, SettingsSection initialSettingsSection,
             core::Scheduler& mainQueue, QWidget* parent = nullptr);

    bool showsOnboarding() const;
    SettingsView* settingsView() const { return settings_; }
    void retranslate();

    // Whether the onboarding has progressed far enough for the model to run.
    static bool shouldStartModel(std::int64_t completedVersion, foundation::OnboardingStep step);

  private:
    void refreshContent();

    CoreModel& model_;
    const foundation::LocalizationStore& localization_;
    UpdateInformationStore& updateInformation_;
    SettingsPageFactory& settingsPages_;
    SettingsViewActions actions_;
    SettingsSection initialSection_;
    QStackedWidget* stack_;
    OnboardingStandIn* onboarding_ = nullptr;
    SettingsView* settings_ = nullptr;
    core::Coalescer refresh_;
    std::vector<core::Subscription> subscriptions_;
};

// The one main window: 1020 × 772 at least, kept when closed.
class MainWindow final : public QMainWindow {
    Q_OBJECT
  public:
    static constexpr int kWidth = 1020;
    static constexpr int kHeight = 772;
    // The name the window's frame is kept under in the preferences.
    static constexpr const char* kFrameAutosaveName = "FarvoxSettings";

    MainWindow(RootView* root, QWidget* parent = nullptr);
    RootView* rootView() const { return root_; }
    // Replaces the menu bar with these menus; `onCommand` receives every command.
    void setMenus(const std::vector<MenuRow>& menus, std::function<void(const MenuRow&)> onCommand);

  Q_SIGNALS:
    void windowWillClose();

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    RootView* root_;
};

// Builds Qt menu items from menu rows.
void fillMenu(class QMenu* menu, const std::vector<MenuRow>& rows,
              const std::function<void(const MenuRow&)>& onCommand);

}  // namespace farvox::shell
