/*
 * Turns the raw button and press-kind texts of a remote press into typed values and hands them to
 * the macro controller. A press whose texts do not parse is answered with false and never reaches
 * the controller, so a caller cannot tell an unknown name from an unbound press. The setters store
 * their value first and then notify, so an observer that reads back sees the new state. The
 * controller accepts work from construction until stop.
 */
#include "ParlivoMacroFarvox/ParlivoMacroFarvoxFeature.h"

#include "ParlivoMacroFarvox/MacroStrings.h"

namespace farvox::macrofarvox {

namespace {

// A press whose two parts were both recognised; a half-known press is never built.
struct Press {
    FarvoxMacroButton button;
    FarvoxMacroTrigger trigger;
};

// The button first: when it is unknown the press kind is not looked at.
std::optional<Press> parsePress(const std::string& button, const std::string& trigger) {
    const auto parsedButton = parseMacroButton(button);
    if (!parsedButton) {
        return std::nullopt;
    }
    const auto parsedTrigger = parseMacroTrigger(trigger);
    if (!parsedTrigger) {
        return std::nullopt;
    }
    return Press{*parsedButton, *parsedTrigger};
}

}  // namespace

ParlivoMacroFarvoxFeature::ParlivoMacroFarvoxFeature(
    std::unique_ptr<FarvoxMacroController> controller, std::string localeIdentifier)
    : controller_(std::move(controller)), localeIdentifier_(std::move(localeIdentifier)) {
    // The controller is used at once, so a null pointer must not be passed in.
    controller_->setAccessEnabled(true);
}

void ParlivoMacroFarvoxFeature::updateLocaleIdentifier(const std::string& localeIdentifier) {
    localeIdentifier_ = localeIdentifier;
    changed.notify();
}

std::string ParlivoMacroFarvoxFeature::sectionTitle() const {
    // Looked up on each call, so a title read after a locale change is already in the new
    // language.
    return macroLocalizedString("settings.section.macros", localeIdentifier_);
}

std::string ParlivoMacroFarvoxFeature::buttonProfilesSectionTitle() const {
    return macroLocalizedString("profile.page.title", localeIdentifier_);
}

void ParlivoMacroFarvoxFeature::setEditorActive(bool active) {
    isEditorActive_ = active;
    changed.notify();
}

void ParlivoMacroFarvoxFeature::setButtonProfileBindingEditorActive(bool active) {
    isButtonProfileBindingEditorActive_ = active;
    changed.notify();
}

bool ParlivoMacroFarvoxFeature::hasActiveBinding(const std::optional<core::Uuid>& remoteProfileID,
                                                 const std::string& button,
                                                 const std::string& trigger) {
    const auto press = parsePress(button, trigger);
    return press && controller_->hasActiveBinding(remoteProfileID, press->button, press->trigger);
}

void ParlivoMacroFarvoxFeature::noteButtonInteraction(const std::string& button) {
    // An unknown button is dropped silently, as the caller gets no result to look at.
    if (const auto parsed = parseMacroButton(button)) {
        controller_->noteButtonInteraction(*parsed);
    }
}

bool ParlivoMacroFarvoxFeature::executeBoundMacro(const std::optional<core::Uuid>& remoteProfileID,
                                                  const std::string& button,
                                                  const std::string& trigger) {
    const auto press = parsePress(button, trigger);
    return press && controller_->executeBoundMacro(remoteProfileID, press->button, press->trigger);
}

bool ParlivoMacroFarvoxFeature::executeBoundAction(
    const std::optional<core::Uuid>& remoteProfileID, const std::string& button,
    const std::string& trigger, const FarvoxMacroController::HostActionPerformer& host,
    const FarvoxMacroController::ShortcutPerformer& shortcut) {
    const auto press = parsePress(button, trigger);
    return press && controller_->executeBoundAction(remoteProfileID, press->button, press->trigger,
                                                    host, shortcut);
}

void ParlivoMacroFarvoxFeature::stop() {
    // Disabled before the notification, so observers reacting to it meet a controller that is
    // already off.
    controller_->setAccessEnabled(false);
    isButtonProfileBindingEditorActive_ = false;
    changed.notify();
}

}  // namespace farvox::macrofarvox
