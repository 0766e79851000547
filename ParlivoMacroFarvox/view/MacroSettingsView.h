#pragma once

#include <QIcon>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "ParlivoMacroFarvox/MacroApplicationDirectory.h"
#include "ParlivoMacroFarvox/MacroPageEngine.h"
#include "ParlivoMacroFarvox/MacroPageModel.h"
#include "ParlivoMacroFarvox/ParlivoMacroFarvoxFeature.h"
#include "ParlivoMacroFarvox/view/FarvoxMacroView.h"
#include "platform/core/Signal.h"
#include "platform/desktop/ApplicationCatalog.h"

namespace farvox::macrofarvox::view {

// What the host gives every macro page it makes; it must outlive the pages.
struct MacroViewDesktop {
    core::Scheduler& mainQueue;
    // Recording shortcuts (its main queue is `mainQueue`).
    MacroCaptureDesktop capture;
    // The installed applications the steps name.
    desktop::ApplicationCatalog& applications;
    // The open panel of "choose another application"; none: the button does nothing.
    ui::FileDialogs* fileDialogs = nullptr;
    std::filesystem::path applicationFolder;
    std::function<QIcon(const std::string& identifier)> applicationIcon;
};

// The macros page as the feature hands it out: it owns the page model over the feature's
// controller and follows the feature's language.
class MacroSettingsView final : public QWidget {
  public:
    MacroSettingsView(ParlivoMacroFarvoxFeature& feature, const MacroViewDesktop& desktop,
                      std::optional<core::Uuid> selectedRemoteProfileID,
                      MacroPageModel::ConfiguredActionTitle configuredActionTitle,
                      std::function<void(bool)> onBindingEditorActivityChanged,
                      QWidget* parent = nullptr);
    ~MacroSettingsView() override;

    MacroPageModel& model() { return *model_; }
    FarvoxMacroView& page() { return *page_; }

  private:
    std::unique_ptr<ControllerMacroPageEngine> engine_;
    std::unique_ptr<CatalogMacroApplicationDirectory> applications_;
    std::unique_ptr<MacroPageModel> model_;
    FarvoxMacroView* page_ = nullptr;
    core::Subscription languageChanges_;
};

}  // namespace farvox::macrofarvox::view
