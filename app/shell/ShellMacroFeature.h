#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "ParlivoMacroFarvox/ParlivoMacroFarvoxFeature.h"
#include "ParlivoMacroFarvox/StepExecutor.h"
#include "app/automation/KeyboardInjector.h"
#include "app/shell/Neighbours.h"
#include "platform/core/SerialQueue.h"
#include "platform/desktop/AccessibilityReader.h"
#include "platform/desktop/ApplicationCatalog.h"
#include "platform/desktop/WindowSystem.h"

namespace farvox::shell {

// The macro engine as the model sees it: the engine's feature object with its stores in the
// engine's folder, its queues (loads and library changes, the Shortcuts tool, macro runs), the
// frontmost-application monitor over the application catalog and the step executor, which runs
// the steps on a queue of its own and opens links with the desktop's handler.
class ShellMacroFeature final : public MacroFeature {
  public:
    struct Desktop {
        core::Scheduler& mainQueue;
        const core::Clock& clock;
        desktop::ApplicationCatalog& applications;
        desktop::WindowSystem& windows;
        // None: the desktop's accessibility is off, focus targets cannot be learned.
        desktop::AccessibilityReader* accessibility = nullptr;
        // None (as without accessibility): the steps cannot run and say so.
        automation::KeyboardInjector* keyboard = nullptr;
    };

    // `root` is the engine's folder: "Far Vox/Macros" in the user's data folder, or a temporary
    // one for the screenshots.
    ShellMacroFeature(Desktop desktop, const std::filesystem::path& root,
                      std::string localeIdentifier);
    ~ShellMacroFeature() override;

    static std::filesystem::path userRoot();

    macrofarvox::ParlivoMacroFarvoxFeature& feature() { return *feature_; }

    // MacroFeature
    void updateLocaleIdentifier(const std::string& localeIdentifier) override;
    bool isEditorActive() const override;
    void setEditorActive(bool active) override;
    bool hasActiveBinding(const std::optional<core::Uuid>& remoteProfileID,
                          const std::string& button, const std::string& trigger) override;
    bool isButtonProfileBindingEditorActive() const override;
    void setButtonProfileBindingEditorActive(bool active) override;
    bool executeBoundAction(const std::optional<core::Uuid>& remoteProfileID,
                            const std::string& button, const std::string& trigger,
                            const HostActionPerformer& host,
                            const ShortcutPerformer& shortcut) override;
    void noteButtonInteraction(const std::string& button) override;
    void stop() override;

  private:
    // What the step executor works with, declared before its queue: the steps still queued when
    // the feature goes run against them.
    std::shared_ptr<macro::MacroLibraryStore> library_;
    std::shared_ptr<macro::LocalAutomationProfileStore> profiles_;
    std::shared_ptr<macro::MacOSShortcutsServing> shortcuts_;
    std::shared_ptr<macro::AccessibilityFocusController> focus_;
    std::unique_ptr<macrofarvox::FarvoxURLOpening> urlOpener_;
    // Declared before the feature, so that they outlive it and finish what it gave them.
    std::unique_ptr<core::SerialQueue> workQueue_;
    std::unique_ptr<core::SerialQueue> shortcutsQueue_;
    std::unique_ptr<core::SerialQueue> runQueue_;
    std::unique_ptr<core::SerialQueue> stepQueue_;
    std::unique_ptr<macrofarvox::CatalogFrontmostApplicationMonitor> monitor_;
    std::unique_ptr<macrofarvox::ParlivoMacroFarvoxFeature> feature_;
};

}  // namespace farvox::shell
