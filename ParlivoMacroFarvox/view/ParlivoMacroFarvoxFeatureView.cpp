// The feature's page entry, built here so that the engine stays free of widgets.
#include "ParlivoMacroFarvox/ParlivoMacroFarvoxFeature.h"
#include "ParlivoMacroFarvox/view/MacroSettingsView.h"

namespace farvox::macrofarvox {

std::unique_ptr<QWidget> ParlivoMacroFarvoxFeature::settingsView(
    const view::MacroViewDesktop& desktop, std::optional<core::Uuid> selectedRemoteProfileID,
    ConfiguredActionTitle configuredActionTitle,
    std::function<void(bool)> onBindingEditorActivityChanged) {
    return std::make_unique<view::MacroSettingsView>(*this, desktop, selectedRemoteProfileID,
                                                     std::move(configuredActionTitle),
                                                     std::move(onBindingEditorActivityChanged));
}

}  // namespace farvox::macrofarvox
