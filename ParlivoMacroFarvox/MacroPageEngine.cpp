/*
 * Stands between the macro page and FarvoxMacroController: each call of the page's engine
 * interface becomes one call of the controller, with no state, check or cache added. A value read
 * here is therefore the controller's value at that moment, and subscribers attach to the
 * controller's own signals. Completions are moved through untouched, so when they run is decided
 * behind this layer.
 */
#include "ParlivoMacroFarvox/MacroPageEngine.h"

#include "ParlivoMacroFarvox/FarvoxMacroController.h"

namespace farvox::macrofarvox {

// Keeps a reference and no ownership: the controller must outlive this object and whatever still
// calls through it.
ControllerMacroPageEngine::ControllerMacroPageEngine(FarvoxMacroController& controller)
    : controller_(controller) {}

// Hands on the controller's reference without a copy. MacroPageModel::storedMacro returns pointers
// into this list, so a temporary list built here would leave them dangling.
const std::vector<macro::MacroDefinition>& ControllerMacroPageEngine::macros() const {
    return controller_.macros();
}
const std::vector<macro::RecordedKeyboardShortcut>& ControllerMacroPageEngine::shortcuts() const {
    return controller_.shortcuts();
}
const std::vector<macro::LearnedFocusProfile>& ControllerMacroPageEngine::focusProfiles() const {
    return controller_.focusProfiles();
}
const std::vector<macro::MacOSShortcut>& ControllerMacroPageEngine::systemShortcuts() const {
    return controller_.systemShortcuts();
}
bool ControllerMacroPageEngine::isRefreshingSystemShortcuts() const {
    return controller_.isRefreshingSystemShortcuts();
}
bool ControllerMacroPageEngine::canRunSystemShortcuts() const {
    return controller_.canRunSystemShortcuts();
}
const std::optional<std::string>& ControllerMacroPageEngine::testingSystemShortcutIdentifier()
    const {
    return controller_.testingSystemShortcutIdentifier();
}
bool ControllerMacroPageEngine::isRunning() const {
    return controller_.isRunning();
}
bool ControllerMacroPageEngine::hasLoadedContent() const {
    return controller_.hasLoadedContent();
}
const std::string& ControllerMacroPageEngine::statusMessage() const {
    return controller_.statusMessage();
}
const std::optional<std::string>& ControllerMacroPageEngine::statusMessageDetail() const {
    return controller_.statusMessageDetail();
}
// MacroPageModel::statusText reads this together with `statusMessage` and `statusMessageDetail`: a
// failure set here wins over the detail, and neither is read while the message is empty.
const std::optional<MacroFailure>& ControllerMacroPageEngine::statusFailure() const {
    return controller_.statusFailure();
}
// Gives out the controller's signal itself instead of relaying it, so there is no second signal to
// keep in step with the first.
core::Signal<>& ControllerMacroPageEngine::changed() {
    return controller_.changed;
}
core::Signal<FarvoxMacroButton>& ControllerMacroPageEngine::buttonInteractions() {
    return controller_.buttonInteractionNoted;
}

// An empty `done` is passed on unchecked, and MacroPageModel::appear does pass one, so the
// controller has to accept it.
void ControllerMacroPageEngine::reload(std::function<void()> done) {
    controller_.reload(std::move(done));
}
void ControllerMacroPageEngine::refreshSystemShortcuts(bool showStatus,
                                                       std::function<void()> done) {
    controller_.refreshSystemShortcuts(showStatus, std::move(done));
}
void ControllerMacroPageEngine::createMacro(const std::string& name,
                                            Done<std::optional<macro::MacroDefinition>> done) {
    controller_.createMacro(name, std::move(done));
}
void ControllerMacroPageEngine::duplicateMacro(const macro::MacroDefinition& source,
                                               Done<std::optional<macro::MacroDefinition>> done) {
    controller_.duplicateMacro(source, std::move(done));
}
void ControllerMacroPageEngine::saveDraft(const macro::MacroDefinition& draft,
                                          Done<std::optional<macro::MacroDefinition>> done) {
    controller_.saveDraft(draft, std::move(done));
}
void ControllerMacroPageEngine::deleteMacro(const std::string& macroID, Done<bool> done) {
    controller_.deleteMacro(macroID, std::move(done));
}
// Returned by value, unlike `macros()`: the caller owns the list and may keep it while the library
// changes.
std::vector<macro::MacroDefinition> ControllerMacroPageEngine::earlierVersions(
    const macro::MacroDefinition& definition) const {
    return controller_.earlierVersions(definition);
}
void ControllerMacroPageEngine::execute(const macro::MacroDefinition& definition) {
    controller_.execute(definition);
}
// Answers in the return value instead of through a completion, so the caller can act on the
// outcome within the same call.
bool ControllerMacroPageEngine::applyBindingChanges(const FarvoxPendingBindingChanges& changes,
                                                    const macro::MacroDefinition& macro) {
    return controller_.applyBindingChanges(changes, macro);
}
std::optional<core::Uuid> ControllerMacroPageEngine::activeButtonProfileID(
    const std::optional<core::Uuid>& remoteProfileID) {
    return controller_.activeButtonProfileID(remoteProfileID);
}
std::optional<macro::MacroDefinition> ControllerMacroPageEngine::boundMacro(
    const core::Uuid& buttonProfileID, FarvoxMacroButton button, FarvoxMacroTrigger trigger) const {
    return controller_.boundMacro(buttonProfileID, button, trigger);
}
void ControllerMacroPageEngine::saveShortcut(
    const std::string& id, const std::string& displayName, const FarvoxKeyboardShortcut& shortcut,
    Done<std::optional<macro::RecordedKeyboardShortcut>> done) {
    controller_.saveShortcut(id, displayName, shortcut, std::move(done));
}
// The three leading strings share one type, so a swapped pair would still compile: keep the order
// id, display name, bundle identifier on both sides.
void ControllerMacroPageEngine::learnFocus(
    const std::string& id, const std::string& displayName, const std::string& bundleIdentifier,
    const std::optional<macro::LearnedFocusProfile>& replacing,
    Done<std::optional<macro::LearnedFocusProfile>> done) {
    controller_.learnFocus(id, displayName, bundleIdentifier, replacing, std::move(done));
}
void ControllerMacroPageEngine::testFocus(const macro::LearnedFocusProfile& profile,
                                          std::function<void()> done) {
    controller_.testFocus(profile, std::move(done));
}
void ControllerMacroPageEngine::testSystemShortcut(const std::string& identifier,
                                                   std::function<void()> done) {
    controller_.testSystemShortcut(identifier, std::move(done));
}

}  // namespace farvox::macrofarvox
