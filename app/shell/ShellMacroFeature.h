#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "ParlivoMacroFarvox/ParlivoMacroFarvoxFeature.h"
#include "app/shell/Neighbours.h"
#include "platform/core/SerialQueue.h"
#include "platform/desktop/AccessibilityReader.h"
#include "platform/desktop/ApplicationCatalog.h"
#include "platform/desktop/WindowSystem.h"

namespace farvox::shell {

// The macro engine as the model sees it: the engine's feature object with its stores in the
// engine's folder, its queues (loads and library changes, the Shortcuts tool, macro runs), the
// frontmost-application monitor over the application catalog and the step executor.
class ShellMacroFeature final : public MacroFeature {
  public:
    struct Desktop {
        core::Scheduler& mainQueue;
        const core::Clock& clock;
        desktop::ApplicationCatalog& applications;
        desktop::WindowSystem& windows;
        // None: the desktop's accessibility is off, focus targets cannot be learned.
        desktop::AccessibilityReader* accessibility = nullptr;
        std::shared_ptr<macro::MacroActionExecuting> executor;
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
    bool executeBoundMacro(const std::optional<core::Uuid>& remoteProfileID,
                           const std::string& button, const std::string& trigger) override;
    void noteButtonInteraction(const std::string& button) override;
    void stop() override;

  private:
    // Declared before the feature, so that they outlive it and finish what it gave them.
    std::unique_ptr<core::SerialQueue> workQueue_;
    std::unique_ptr<core::SerialQueue> shortcutsQueue_;
    std::unique_ptr<core::SerialQueue> runQueue_;
    std::unique_ptr<macrofarvox::CatalogFrontmostApplicationMonitor> monitor_;
    std::unique_ptr<macrofarvox::ParlivoMacroFarvoxFeature> feature_;
};

}  // namespace farvox::shell
