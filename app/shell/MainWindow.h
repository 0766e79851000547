#pragma once

#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QMargins>
#include <QStackedLayout>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "app/foundation/LocalizationStore.h"
#include "app/foundation/OnboardingStateStore.h"
#include "app/onboarding/view/OnboardingWindow.h"
#include "app/settings/SettingsController.h"
#include "app/settings/SettingsView.h"
#include "app/shell/MenuModel.h"
#include "app/shell/Neighbours.h"
#include "app/shell/SettingsPageFactory.h"
#include "app/shell/ShellTypes.h"
#include "app/shell/UpdateInformationStore.h"
#include "app/ui/FileDialogs.h"
#include "platform/core/Coalescer.h"
#include "platform/core/Scheduler.h"
#include "platform/core/Signal.h"
#include "platform/desktop/PermissionSource.h"

namespace farvox::shell {

// What the settings view gets from the window.
struct SettingsViewActions {
    std::function<void()> checkForUpdates;
    std::function<void()> refreshUpdateInformation;
    std::function<void(bool)> setDockIconVisible;
};

// What a settings window is made of besides its actions: the model and the stores it shows, the
// desktop it reaches, and its pages. Each window gets a controller of its own over these.
struct SettingsWindowParts {
    settings::SettingsModel& model;
    foundation::LocalizationStore& localization;
    foundation::LoginItemService& loginItems;
    desktop::PermissionSource& permissions;
    settings::UpdateInformationSource& updates;
    settings::SettingsDesktop& desktop;
    settings::ApplicationActivation& activation;
    const core::Clock& clock;
    std::function<foundation::UsageCalendar()> calendar;
    std::filesystem::path logFile;
    ui::FileDialogs& fileDialogs;
    std::optional<std::string> version;
    settings::SettingsPageFactory& pages;
    core::Scheduler& mainQueue;
    settings::ActionEditorServices* actionEditor = nullptr;
    // What the onboarding window is made of; none: the onboarding shows an empty page.
    const onboarding::view::OnboardingWindowParts* onboarding = nullptr;

    // A controller for a window that opens at `initial`.
    std::unique_ptr<settings::SettingsController> makeController(
        SettingsViewActions actions, settings::SettingsController::Initial initial) const;
};

using settings::SettingsView;

// The window's content: the onboarding until it has been completed, the settings pages
// afterwards. It starts the model once the onboarding has reached the permissions step. Each
// time the onboarding is shown anew (at first, or after a restart from the settings) it is a
// new onboarding window with a controller of its own.
class RootView final : public QWidget {
    Q_OBJECT
  public:
    // Less than half a laptop screen (a tiled window beside another), where the pages reflow.
    static constexpr int kSettingsMinimumWidth = 660;
    // As high as its sidebar needs (its pages scroll).
    static QSize settingsMinimumSize() { return {kSettingsMinimumWidth, 0}; }

    RootView(CoreModel& model, const foundation::LocalizationStore& localization,
             const SettingsWindowParts& settingsWindow, SettingsViewActions actions,
             SettingsSection initialSettingsSection, core::Scheduler& mainQueue,
             QWidget* parent = nullptr);

    ~RootView() override;

    bool showsOnboarding() const;
    SettingsView* settingsView() const { return settings_; }
    // The onboarding window while it is shown (none without its parts).
    onboarding::view::OnboardingWindow* onboardingWindow() const;
    void retranslate();

    // Whether the onboarding has progressed far enough for the model to run.
    static bool shouldStartModel(std::int64_t completedVersion, foundation::OnboardingStep step);

  private:
    // Titles the window after the onboarding's page ("All set – Farvox"), or after the program
    // alone for an empty `page`; the settings view titles it after its own pages.
    void nameWindow(const QString& page);

    void refreshContent();

    CoreModel& model_;
    const foundation::LocalizationStore& localization_;
    const SettingsWindowParts& settingsWindow_;
    SettingsViewActions actions_;
    std::unique_ptr<settings::SettingsController> settingsController_;
    SettingsSection initialSection_;
    // A layout, not a widget of its own: a stacked widget reads as an unnamed "layered pane"
    // between the window and the page.
    QStackedLayout* stack_;
    QWidget* onboarding_ = nullptr;
    SettingsView* settings_ = nullptr;
    core::Coalescer refresh_;
    std::vector<core::Subscription> subscriptions_;
};

// The one main window, kept when closed: 1020 × 772, or no larger than the screen's available
// area; its minimum size fits half a laptop screen (the pages reflow and scroll). Its frame is
// placed wholly inside the available area.
class MainWindow final : public QMainWindow {
    Q_OBJECT
  public:
    static constexpr int kWidth = 1020;
    static constexpr int kHeight = 772;
    // Until framed: a title bar, and the border or handle some window managers put below.
    static constexpr QMargins kAssumedDecorations{0, 40, 0, 8};
    // The name the window's frame is kept under in the preferences.
    static constexpr const char* kFrameAutosaveName = "FarvoxSettings";

    MainWindow(RootView* root, QWidget* parent = nullptr);
    RootView* rootView() const { return root_; }
    // Whether a text field of the window holds text the user typed (changed since it was last
    // set by the page), which only the window may keep.
    bool holdsTypedText() const;
    // Replaces the menu bar with these menus; `onCommand` receives every command.
    void setMenus(const std::vector<MenuRow>& menus, std::function<void(const MenuRow&)> onCommand);

    // Fits the window with its decorations into a screen's available area, shrinking it and
    // moving it onto the area where it reaches past an edge; where it fits, it stays.
    void fitInto(const QRect& available);
    // The screen the window is on, else the primary one.
    void fitToScreen();
    // `window` moved the least that puts it inside `room`; its top left edges win where it is
    // larger. Both without decorations.
    static QRect keptInside(const QRect& window, const QRect& room);
    // The geometry, without decorations, that centres the framed window in `available`.
    static QRect centredIn(QSize size, const QMargins& decorations, const QRect& available);
    // A minimised window comes back as it was before (a maximised one maximised).
    void present();
    // The real ones once known, else kAssumedDecorations.
    QMargins decorations() const;

  Q_SIGNALS:
    void windowWillClose();

  protected:
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;

  private:
    RootView* root_;
    // Placed with the decorations assumed: fitted again once framed (X11: first activation).
    bool awaitingFrame_ = false;
};

// Builds Qt menu items from menu rows.
void fillMenu(class QMenu* menu, const std::vector<MenuRow>& rows,
              const std::function<void(const MenuRow&)>& onCommand);

}  // namespace farvox::shell
