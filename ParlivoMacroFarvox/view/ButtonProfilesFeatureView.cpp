// The feature's button-profile page entry, built here so that the engine stays free of widgets.
#include "ParlivoMacroFarvox/ParlivoMacroFarvoxFeature.h"
#include "ParlivoMacroFarvox/view/ButtonProfilesView.h"
#include "ParlivoMacroFarvox/view/MacroSettingsView.h"

namespace farvox::macrofarvox {

// Builds the page's model first and moves it into the page, which owns it from then on; the
// returned pointer hands the page itself to the caller. The hooks given to the model lead back
// into this feature.
std::unique_ptr<QWidget> ParlivoMacroFarvoxFeature::buttonProfilesView(
    const view::MacroViewDesktop& desktop, std::optional<core::Uuid> selectedRemoteProfileID,
    std::vector<FarvoxHostActionSection> hostActionSections) {
    auto model = std::make_unique<ButtonProfilePageModel>(ButtonProfilePageModel::Inputs{
        .controller = *controller_,
        .selectedRemoteProfileID = selectedRemoteProfileID,
        .hostActionSections = std::move(hostActionSections),
        .onBindingEditorActivityChanged =
            [this, alive = guard_.token()](bool active) {
                // The token is tested before the feature is touched, since the model lives in the
                // page and may call after the feature has gone.
                if (alive) {
                    setButtonProfileBindingEditorActive(active);
                }
            },
        .applications = desktop.applications,
        .localeIdentifier = localeIdentifier_,
    });
    auto page = std::make_unique<view::ButtonProfilesView>(
        std::move(model),
        view::ButtonProfilesView::Desktop{desktop.mainQueue, desktop.fileDialogs, desktop.capture,
                                          desktop.applicationFolder});
    // Passed as a function, so each language change reads the locale held at that moment.
    page->followLanguage(changed, [this] { return localeIdentifier_; });
    return page;
}

}  // namespace farvox::macrofarvox
