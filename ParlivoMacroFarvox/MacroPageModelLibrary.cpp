/*
 * Saves the draft through the engine and moves the page from one macro to another. A save has two
 * stages, the definition and then the pending binding changes, and selecting, creating or
 * duplicating another macro goes on only when both succeed. Engine replies come back through
 * callbacks wrapped by guard_, and they compare the present state with what was captured at the
 * start, since the user may have gone on working. Deleting saves nothing first.
 */
#include <algorithm>
#include <utility>

#include "ParlivoMacroFarvox/MacroPageModel.h"
#include "platform/core/Text.h"

// The macro page's saving and its library commands: save, test, switch, create, duplicate and
// delete, each saving the draft first where it leaves it.
namespace farvox::macrofarvox {

namespace {

void call(const std::function<void()>& done) {
    if (done) {
        done();
    }
}

void answer(const std::function<void(bool)>& done, bool value) {
    if (done) {
        done(value);
    }
}

}  // namespace

// MARK: saving and library commands

void MacroPageModel::saveChanges(std::function<void(bool)> done) {
    const bool unsaved = hasUnsavedChanges();
    // Having nothing to save counts as success, so selecting or creating a macro also works with
    // no draft open.
    if (!unsaved && state_.pendingBindingChanges.empty()) {
        return answer(done, true);
    }
    if (!state_.draft) {
        return answer(done, false);
    }
    if (!unsaved) {
        // Only binding changes: they refer to the draft as it is stored.
        const auto current = *state_.draft;
        return applyPendingBindingChanges(current, done);
    }
    // This copy travels with the request, so that adoptSavedDraft can tell whether the draft was
    // edited before the reply came.
    auto sent = *state_.draft;
    engine_.saveDraft(sent, guard_.wrap([this, sent, done = std::move(done)](
                                            std::optional<macro::MacroDefinition> saved) {
        if (!saved) {
            notify();
            return answer(done, false);
        }
        // The draft is brought up to date before the binding stage notifies. The bindings get the
        // saved definition, not the draft, which may hold newer edits.
        adoptSavedDraft(sent, *saved);
        applyPendingBindingChanges(*saved, done);
    }));
}

void MacroPageModel::adoptSavedDraft(const macro::MacroDefinition& sent,
                                     const macro::MacroDefinition& saved) {
    if (!state_.draft || state_.draft->macroID != saved.macroID) {
        // Another macro was opened meanwhile; it stays.
        return;
    }
    if (*state_.draft == sent) {
        state_.draft = saved;
    } else {
        // Typed while the save was on its way: the edits stay, on top of the stored version.
        state_.draft->version = saved.version;
        state_.draft->schemaVersion = saved.schemaVersion;
    }
    state_.selectedMacroID = saved.macroID;
}

void MacroPageModel::applyPendingBindingChanges(const macro::MacroDefinition& saved,
                                                const std::function<void(bool)>& done) {
    if (!state_.pendingBindingChanges.empty()) {
        // The map is cleared only on success. After a failure the ticks stay pending for the next
        // save, although the definition itself may already be stored.
        if (!engine_.applyBindingChanges(state_.pendingBindingChanges, saved)) {
            notify();
            return answer(done, false);
        }
        state_.pendingBindingChanges.clear();
    }
    notify();
    answer(done, true);
}

void MacroPageModel::submitDraft() {
    saveChanges(guard_.wrap([this](bool saved) {
        if (saved) {
            state_.isMacroNameFocused = false;
            notify();
        }
    }));
}

void MacroPageModel::testDraft() {
    if (state_.draft) {
        engine_.execute(*state_.draft);
    }
}

void MacroPageModel::openMacro(const macro::MacroDefinition& macro) {
    state_.selectedMacroID = macro.macroID;
    state_.draft = macro;
    seedEditHistory(macro);
}

void MacroPageModel::selectMacro(const std::optional<std::string>& macroID) {
    // A second selection is refused while the first still waits for its save, so two replies
    // cannot compete over which macro opens.
    if (!macroID || macroID == state_.selectedMacroID || state_.isChangingSelection) {
        return;
    }
    state_.isChangingSelection = true;
    notify();
    saveChanges(guard_.wrap([this, id = *macroID](bool saved) {
        if (saved) {
            // Looked up when the save has answered, not when the user clicked, so a macro that has
            // left the library since is not opened.
            if (const auto* stored = storedMacro(id)) {
                ++openings_;
                openMacro(macro::MacroDefinition(*stored));
            }
        }
        // Cleared after a failed save or a missing macro as well; if it stayed set, selectMacro
        // would refuse every later choice.
        state_.isChangingSelection = false;
        notify();
    }));
}

void MacroPageModel::startMacroCreation() {
    state_.isCreatingMacro = true;
    state_.isNewMacroNameFocused = true;
    notify();
}

void MacroPageModel::cancelMacroCreation() {
    state_.isCreatingMacro = false;
    state_.newMacroName.clear();
    notify();
}

void MacroPageModel::setNewMacroName(const std::string& name) {
    state_.newMacroName = core::truncateGraphemes(name, kMacroNameLength);
    notify();
}

bool MacroPageModel::canSubmitNewMacro() const {
    // Trimming serves only this test: a name of blanks is refused, while createMacro gets the text
    // with its outer spaces.
    return !core::trimWhiteSpace(state_.newMacroName).empty();
}

void MacroPageModel::submitNewMacro() {
    if (canSubmitNewMacro()) {
        createAndOpenMacro();
    }
}

void MacroPageModel::createAndOpenMacro(std::function<void()> done) {
    saveChanges(guard_.wrap([this, done = std::move(done)](bool saved) {
        // After a failed save the new name and its form stay as they are. The callback still runs,
        // but it is not told the outcome.
        if (!saved) {
            return call(done);
        }
        engine_.createMacro(state_.newMacroName,
                            guard_.wrap([this, done](std::optional<macro::MacroDefinition> made) {
                                if (made) {
                                    state_.newMacroName.clear();
                                    state_.isCreatingMacro = false;
                                    state_.isNewMacroNameFocused = false;
                                    state_.pendingBindingChanges.clear();
                                    ++openings_;
                                    openMacro(*made);
                                }
                                notify();
                                call(done);
                            }));
    }));
}

void MacroPageModel::duplicateAndOpenMacro(const macro::MacroDefinition& macro,
                                           std::function<void()> done) {
    const bool isDraft = state_.draft && state_.draft->macroID == macro.macroID;
    // Source and callback are captured by value, because this may run after a save has finished.
    // For the open macro the draft is the source, so the copy includes unsaved edits.
    auto duplicate = [this, source = isDraft ? *state_.draft : macro, done] {
        engine_.duplicateMacro(
            source, guard_.wrap([this, done](std::optional<macro::MacroDefinition> copy) {
                if (copy) {
                    // Binding keys name a remote profile, button and trigger but no macro, so
                    // entries left here would be applied to the copy at its next save.
                    state_.pendingBindingChanges.clear();
                    ++openings_;
                    openMacro(*copy);
                }
                notify();
                call(done);
            }));
    };
    if (isDraft || !state_.draft) {
        return duplicate();
    }
    // Copying another macro leaves this one: its edits and binding changes are saved first.
    saveChanges(guard_.wrap([duplicate, done](bool saved) {
        if (!saved) {
            return call(done);
        }
        duplicate();
    }));
}

void MacroPageModel::removeMacro(const std::string& macroID, std::function<void()> done) {
    const bool selectedAtStart = state_.selectedMacroID == macroID;
    // Tells a user's choice from an automatic one, as synchronizeDraftWithSelection opens macros
    // without raising the count. If it is 4 at the start and still 4 at the reply, the first macro
    // is opened; if selectMacro has made it 5, the user's choice stays.
    const auto openingsAtStart = openings_;
    engine_.deleteMacro(macroID, guard_.wrap([this, macroID, selectedAtStart, openingsAtStart,
                                              done = std::move(done)](bool deleted) {
        // The library's refresh may already have moved the selection off the deleted macro;
        // it still counts as the selected one unless the user opened another meanwhile.
        const bool wasSelected =
            state_.selectedMacroID == macroID || (selectedAtStart && openings_ == openingsAtStart);
        if (deleted && wasSelected) {
            state_.pendingBindingChanges.clear();
            ++openings_;
            const auto& macros = engine_.macros();
            if (macros.empty()) {
                state_.selectedMacroID.reset();
                state_.draft.reset();
            } else {
                openMacro(macro::MacroDefinition(macros.front()));
            }
        }
        notify();
        call(done);
    }));
}

void MacroPageModel::seedEditHistory(const macro::MacroDefinition& macro) {
    // An existing entry is kept, so undo steps recorded earlier survive reopening the macro.
    // Otherwise the history starts from the engine's earlier versions, which lets undo reach back
    // before the state that was opened.
    if (state_.editHistory.hasEntry(macro.macroID)) {
        return;
    }
    state_.editHistory.undoStatesByMacroID[macro.macroID] = engine_.earlierVersions(macro);
}

void MacroPageModel::setNewMacroNameFocused(bool focused) {
    state_.isNewMacroNameFocused = focused;
    notify();
}

void MacroPageModel::setMacroNameFocused(bool focused) {
    state_.isMacroNameFocused = focused;
    notify();
}

}  // namespace farvox::macrofarvox
