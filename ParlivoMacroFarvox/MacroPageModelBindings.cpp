/*
 * Tracks which press kinds of the selected button should run the open draft, as a map of pending
 * changes laid over the bindings the engine has stored. Ticking edits only that map; nothing here
 * writes to the engine, so the changes take effect when a save applies them. Ticks and rows build
 * their keys from the current remote profile and button, so selecting another button changes what
 * they show while entries for the earlier button stay pending.
 */
#include "ParlivoMacroFarvox/MacroPageModel.h"
#include "app/foundation/LocalizationStore.h"

// The macro page's binding editor: the selected button's press kinds, their pending changes and
// the rows that show them.
namespace farvox::macrofarvox {

// MARK: binding editor

bool MacroPageModel::isReservedBindingButton(FarvoxMacroButton button) {
    return button == FarvoxMacroButton::tv;
}

const std::vector<FarvoxMacroTrigger>& MacroPageModel::bindingTriggers() {
    // Built once and returned by reference; its order is also the order of the rows in
    // bindingChangeRows.
    static const std::vector<FarvoxMacroTrigger> triggers{FarvoxMacroTrigger::singleClick,
                                                          FarvoxMacroTrigger::doubleClick,
                                                          FarvoxMacroTrigger::longPress};
    return triggers;
}

void MacroPageModel::setSelectedBindingButton(FarvoxMacroButton button) {
    state_.selectedBindingButton = button;
    notify();
}

void MacroPageModel::setBindingEditorActive(bool active) {
    // Only switching on needs a draft. Switching off goes through without one, so the editor can
    // still close after the draft is gone.
    if (active && !state_.draft) {
        return;
    }
    if (state_.isBindingEditorActive == active) {
        return;
    }
    // Set before the callback runs, so a callback that reads the model already sees the new value.
    state_.isBindingEditorActive = active;
    if (onBindingEditorActivityChanged_) {
        onBindingEditorActivityChanged_(active);
    }
    notify();
}

FarvoxMacroBindingKey MacroPageModel::bindingKey(FarvoxMacroTrigger trigger) const {
    return {state_.selectedRemoteProfileID, state_.selectedBindingButton, trigger};
}

std::optional<macro::MacroDefinition> MacroPageModel::storedBoundMacro(
    const FarvoxMacroBindingKey& key) const {
    const auto profile = engine_.activeButtonProfileID(key.remoteProfileID);
    if (!profile) {
        return std::nullopt;
    }
    return engine_.boundMacro(*profile, key.button, key.trigger);
}

bool MacroPageModel::storedBindingState(const FarvoxMacroBindingKey& key) const {
    if (!state_.draft) {
        return false;
    }
    const auto bound = storedBoundMacro(key);
    // A press kind bound to a different macro counts as not bound here. The IDs are compared, so
    // renaming the draft does not matter.
    return bound && bound->macroID == state_.draft->macroID;
}

bool MacroPageModel::isBindingTicked(FarvoxMacroTrigger trigger) const {
    const auto key = bindingKey(trigger);
    // A pending entry wins even when it is false: stored true with pending false shows as
    // unticked.
    if (const auto pending = state_.pendingBindingChanges.find(key);
        pending != state_.pendingBindingChanges.end()) {
        return pending->second;
    }
    return storedBindingState(key);
}

bool MacroPageModel::isBindingTickable() const {
    return state_.draft && !isReservedBindingButton(state_.selectedBindingButton);
}

void MacroPageModel::tickBinding(FarvoxMacroTrigger trigger, bool ticked) {
    if (!isBindingTickable()) {
        return;
    }
    const auto key = bindingKey(trigger);
    // The map holds only differences from the stored state. With nothing stored, ticking adds an
    // entry of true; unticking then equals the stored state and erases it, so saveChanges finds no
    // binding change left.
    if (ticked == storedBindingState(key)) {
        state_.pendingBindingChanges.erase(key);
    } else {
        state_.pendingBindingChanges[key] = ticked;
    }
    notify();
}

std::string MacroPageModel::hostActionTitle(const FarvoxMacroBindingKey& key) const {
    if (configuredActionTitle_) {
        if (auto title =
                configuredActionTitle_(core::rawValue(key.button), core::rawValue(key.trigger))) {
            return *title;
        }
    }
    return localizedString("macro.binding.action.not_set");
}

std::vector<MacroPageModel::BindingChangeRow> MacroPageModel::bindingChangeRows() const {
    std::vector<BindingChangeRow> rows;
    if (!state_.draft) {
        return rows;
    }
    for (const auto trigger : bindingTriggers()) {
        const auto key = bindingKey(trigger);
        const auto pending = state_.pendingBindingChanges.find(key);
        if (pending == state_.pendingBindingChanges.end()) {
            continue;
        }
        const auto host = hostActionTitle(key);
        const auto bound = storedBoundMacro(key);
        // With the key bound to macro A and draft B ticked, the rows read A now and B after
        // saving. When B itself is unticked, they read B now and the host's action after. The
        // current name is the stored one, while the name after saving includes unsaved edits.
        const auto current = bound ? bound->name : host;
        const auto after = pending->second ? state_.draft->name : host;
        rows.push_back(BindingChangeRow{
            trigger,
            foundation::formatLocalized(localizedString("macro.binding.change.current"),
                                        {buttonTitle(key.button), triggerTitle(trigger), current}),
            foundation::formatLocalized(localizedString("macro.binding.change.after_save"),
                                        {after}),
        });
    }
    return rows;
}

std::string MacroPageModel::buttonTitle(FarvoxMacroButton button) const {
    if (button == FarvoxMacroButton::ok) {
        return "OK";
    }
    if (button == FarvoxMacroButton::tv) {
        return "TV";
    }
    return localizedString("remote.button." + std::string(core::rawValue(button)));
}

std::string MacroPageModel::triggerTitle(FarvoxMacroTrigger trigger) const {
    switch (trigger) {
        case FarvoxMacroTrigger::singleClick:
            return localizedString("macro.trigger.single");
        case FarvoxMacroTrigger::doubleClick:
            return localizedString("macro.trigger.double");
        case FarvoxMacroTrigger::longPress:
            return localizedString("macro.trigger.long");
    }
    // Reached only by a value outside the three enumerators.
    return {};
}

}  // namespace farvox::macrofarvox
