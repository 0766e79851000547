#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ParlivoMacroFarvox/FarvoxMacroController.h"
#include "platform/core/LivenessGuard.h"
#include "platform/core/Signal.h"

class QWidget;

namespace farvox::macrofarvox {

namespace view {
struct MacroViewDesktop;
}

// The one object through which the application uses the macro engine: it owns the controller
// and switches it on at once, answers the two questions of a remote press (is something bound,
// run the bound macro), passes the button a binding editor waits for, holds the editors' flags
// and gives the engine's section titles. Buttons and press kinds come as their raw values.
// Lives on the main scheduler.
class ParlivoMacroFarvoxFeature {
  public:
    ParlivoMacroFarvoxFeature(std::unique_ptr<FarvoxMacroController> controller,
                              std::string localeIdentifier);

    FarvoxMacroController& controller() { return *controller_; }

    const std::string& localeIdentifier() const { return localeIdentifier_; }
    // Stores the locale and tells the observers even when it did not change.
    void updateLocaleIdentifier(const std::string& localeIdentifier);
    std::string sectionTitle() const;
    static constexpr const char* sectionSystemImage = "square.stack.3d.up";
    std::string buttonProfilesSectionTitle() const;
    static constexpr const char* buttonProfilesSectionSystemImage = "rectangle.3.group";
    std::string actionSequencesSectionTitle() const { return sectionTitle(); }
    static constexpr const char* actionSequencesSectionSystemImage = sectionSystemImage;

    // The macros page over this feature's engine, in its language, for the given remote (none:
    // the global profiles). `configuredActionTitle` names the host's own action of a press
    // (button and press-kind raw values); `onBindingEditorActivityChanged` hears whether the
    // binding editor takes remote presses. Built by the widget target
    // (parlivo_macro_farvox_view), which a host of the page links.
    using ConfiguredActionTitle = std::function<std::optional<std::string>(
        std::string_view button, std::string_view trigger)>;
    std::unique_ptr<QWidget> settingsView(const view::MacroViewDesktop& desktop,
                                          std::optional<core::Uuid> selectedRemoteProfileID,
                                          ConfiguredActionTitle configuredActionTitle,
                                          std::function<void(bool)> onBindingEditorActivityChanged);

    // The button-profile page of the remote (none: the global set) in the feature's language,
    // offering the host's own actions; while the feature lives, its editor's activity sets
    // isButtonProfileBindingEditorActive. Built by the widget target, as settingsView is.
    std::unique_ptr<QWidget> buttonProfilesView(
        const view::MacroViewDesktop& desktop, std::optional<core::Uuid> selectedRemoteProfileID,
        std::vector<FarvoxHostActionSection> hostActionSections);

    // The macros page's binding editor waits for remote presses: they perform nothing.
    bool isEditorActive() const { return isEditorActive_; }
    void setEditorActive(bool active);
    // The same for the button-profile pages.
    bool isButtonProfileBindingEditorActive() const { return isButtonProfileBindingEditorActive_; }
    void setButtonProfileBindingEditorActive(bool active);

    bool hasActiveBinding(const std::optional<core::Uuid>& remoteProfileID,
                          const std::string& button, const std::string& trigger);
    void noteButtonInteraction(const std::string& button);
    // True once the bound macro has been started; its outcome comes later in the status.
    bool executeBoundMacro(const std::optional<core::Uuid>& remoteProfileID,
                           const std::string& button, const std::string& trigger);
    bool executeBoundAction(const std::optional<core::Uuid>& remoteProfileID,
                            const std::string& button, const std::string& trigger,
                            const FarvoxMacroController::HostActionPerformer& host,
                            const FarvoxMacroController::ShortcutPerformer& shortcut);
    // For good: the controller is disabled and the profile editor's flag cleared.
    void stop();

    // The locale or an editor flag changed.
    core::Signal<> changed;

  private:
    std::unique_ptr<FarvoxMacroController> controller_;
    std::string localeIdentifier_;
    bool isButtonProfileBindingEditorActive_ = false;
    bool isEditorActive_ = false;
    // Lets the pages' activity reports find out whether the feature is still there.
    core::LivenessGuard guard_;
};

}  // namespace farvox::macrofarvox
