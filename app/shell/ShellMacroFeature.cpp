#include "app/shell/ShellMacroFeature.h"

#include "macro-platform/MacroPaths.h"
#include "platform/core/XdgPaths.h"

namespace farvox::shell {

ShellMacroFeature::ShellMacroFeature(Desktop desktop, const std::filesystem::path& root,
                                     std::string localeIdentifier)
    : workQueue_(std::make_unique<core::SerialQueue>("Farvox.macros.storage", desktop.clock)),
      shortcutsQueue_(
          std::make_unique<core::SerialQueue>("Farvox.macros.shortcuts", desktop.clock)),
      runQueue_(std::make_unique<core::SerialQueue>("Farvox.macros.run", desktop.clock)),
      monitor_(std::make_unique<macrofarvox::CatalogFrontmostApplicationMonitor>(
          desktop.applications, desktop.mainQueue)) {
    std::shared_ptr<macro::AccessibilityFocusController> focus;
    if (desktop.accessibility) {
        focus = std::make_shared<macro::AccessibilityFocusController>(
            *desktop.accessibility, desktop.applications, desktop.windows, desktop.clock);
    }
    auto controller = std::make_unique<macrofarvox::FarvoxMacroController>(
        macrofarvox::FarvoxMacroController::Parts{
            .rootURL = root,
            .mainScheduler = desktop.mainQueue,
            .workScheduler = *workQueue_,
            .shortcutsScheduler = *shortcutsQueue_,
            .runScheduler = *runQueue_,
            .library = std::make_shared<macro::MacroLibraryStore>(root / "library", desktop.clock),
            .profiles = std::make_shared<macro::LocalAutomationProfileStore>(root / "private"),
            .focusController = std::move(focus),
            .systemShortcutsClient = std::make_shared<macro::MacOSShortcutsClient>(),
            .executor = std::move(desktop.executor),
            .frontmostApplicationMonitor = *monitor_,
        });
    feature_ = std::make_unique<macrofarvox::ParlivoMacroFarvoxFeature>(
        std::move(controller), std::move(localeIdentifier));
}

ShellMacroFeature::~ShellMacroFeature() {
    feature_.reset();
}

std::filesystem::path ShellMacroFeature::userRoot() {
    return macro::MacroPaths::forUser(core::XdgPaths::fromEnvironment()).macros;
}

void ShellMacroFeature::updateLocaleIdentifier(const std::string& localeIdentifier) {
    feature_->updateLocaleIdentifier(localeIdentifier);
}

bool ShellMacroFeature::isEditorActive() const {
    return feature_->isEditorActive();
}

void ShellMacroFeature::setEditorActive(bool active) {
    feature_->setEditorActive(active);
}

bool ShellMacroFeature::hasActiveBinding(const std::optional<core::Uuid>& remoteProfileID,
                                         const std::string& button, const std::string& trigger) {
    return feature_->hasActiveBinding(remoteProfileID, button, trigger);
}

bool ShellMacroFeature::executeBoundMacro(const std::optional<core::Uuid>& remoteProfileID,
                                          const std::string& button, const std::string& trigger) {
    return feature_->executeBoundMacro(remoteProfileID, button, trigger);
}

void ShellMacroFeature::noteButtonInteraction(const std::string& button) {
    feature_->noteButtonInteraction(button);
}

void ShellMacroFeature::stop() {
    feature_->stop();
}

}  // namespace farvox::shell
