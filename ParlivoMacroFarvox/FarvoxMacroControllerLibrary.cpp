/*
 * Creates, copies, edits and deletes macros, stores recorded shortcuts and learned focus targets,
 * and tries out a focus target or a system shortcut. An entry point checks accessEnabled_, then
 * gives onWorkQueue a work function and a completion. The work functions capture copies and
 * handles rather than the controller, so controller members are touched before queuing or in the
 * completions. Store failures travel as values, because failureOf turns a thrown exception into a
 * MacroFailure. After a successful store call, reload comes first, then status, notification and
 * done. Saving or deleting a macro also changes the button bindings that refer to it and writes
 * them through trySave.
 */
#include <algorithm>

#include "ParlivoMacroFarvox/FarvoxMacroController.h"
#include "macro-platform/MacroText.h"
#include "platform/core/Text.h"

// Changes of the macro library and of the recorded shortcuts and learned focus targets, for the
// macro editor. Each store call runs on the work scheduler; the outcome is published on the main
// scheduler after a fresh load.
namespace farvox::macrofarvox {

namespace {

constexpr std::string_view kDuplicateSuffix = "(副本)";
// Counted in user-perceived characters, because it is subtracted from a length given to
// truncateGraphemes: two brackets and two ideographs make 4. The size() of the suffix would count
// bytes instead, which is 8 in UTF-8.
constexpr std::size_t kDuplicateSuffixLength = 4;

// What a store call threw; none when it succeeded.
template <typename Work>
std::optional<MacroFailure> failureOf(Work&& work) {
    // An exception derived from std::exception becomes a return value here, so it can be carried
    // from the work function to the completion. Anything else that is thrown passes through. The
    // failure is built inside the handler, while the exception still exists.
    try {
        work();
        return std::nullopt;
    } catch (const std::exception& error) {
        return MacroFailure::current(error);
    }
}

std::string lowerUuid() {
    return core::Uuid::random().toLowerString();
}

// An empty done is accepted and skipped. Calls that pass std::nullopt have to name T, because the
// type of std::nullopt would clash with the one deduced from done; calls that pass a bool can
// leave it out.
template <typename T>
void finish(const FarvoxMacroController::Done<T>& done, T value) {
    if (done) {
        done(std::move(value));
    }
}

}  // namespace

void FarvoxMacroController::createMacro(const std::string& name,
                                        Done<std::optional<macro::MacroDefinition>> done) {
    if (!accessEnabled_) {
        return finish<std::optional<macro::MacroDefinition>>(done, std::nullopt);
    }
    // The cut comes before the trim, so leading blanks use up the length. A name of 20 blanks
    // followed by text is cut to the blanks, trimmed to nothing and refused as missing.
    const auto trimmed = macro::text::trimmed(core::truncateGraphemes(name, kMacroNameLength));
    if (trimmed.empty()) {
        setStatus("macro.status.name_required");
        notifyChanged();
        return finish<std::optional<macro::MacroDefinition>>(done, std::nullopt);
    }
    macro::MacroDefinition definition;
    definition.schemaVersion = std::string(macro::MacroSchema::currentVersion);
    // The random part gives the macro an identity that does not depend on its name, so two macros
    // may share a name.
    definition.macroID = "local." + lowerUuid();
    definition.version = "1.0.0";
    definition.name = trimmed;
    definition.summary = "Farvox本机组合动作";
    definition.scope = macro::MacroScope{macro::MacroScopeKind::global, std::nullopt};
    // Both functions hold their own copy of the definition, since createMacro may have returned
    // before they run.
    onWorkQueue(
        work_,
        [library = library_, definition] {
            return failureOf([&] { library->importDefinition(definition, "create-local-macro"); });
        },
        [this, definition, done](std::optional<MacroFailure> failure) {
            if (failure) {
                setFailureStatus("macro.status.create_failed", std::move(*failure));
                notifyChanged();
                return finish<std::optional<macro::MacroDefinition>>(done, std::nullopt);
            }
            // Status and done wait for the reload, so a caller that looks at the macro list from
            // done sees it after the refresh. The value handed over is the definition built above,
            // not one looked up in the reloaded list.
            reload([this, definition, done] {
                setStatus("macro.status.created");
                notifyChanged();
                finish<std::optional<macro::MacroDefinition>>(done, definition);
            });
        });
}

void FarvoxMacroController::duplicateMacro(const macro::MacroDefinition& source,
                                           Done<std::optional<macro::MacroDefinition>> done) {
    if (!accessEnabled_) {
        return finish<std::optional<macro::MacroDefinition>>(done, std::nullopt);
    }
    // Starts from a full copy, so whatever is not overwritten below, such as the scope and the
    // content of the steps, is taken from the source.
    auto copy = source;
    // Room for the suffix is reserved before it is added, so the result stays within
    // kMacroNameLength. With a limit of 20, an 18-character name keeps its first 16 characters and
    // gains 4.
    copy.name = core::truncateGraphemes(source.name, kMacroNameLength - kDuplicateSuffixLength) +
                std::string(kDuplicateSuffix);
    copy.macroID = "local." + lowerUuid();
    copy.version = "1.0.0";
    // The steps were copied with their identifiers. New ones keep the copy from sharing step IDs
    // with its source.
    for (auto& step : copy.steps) {
        step.stepID = "step-" + lowerUuid();
    }
    onWorkQueue(
        work_,
        [library = library_, copy] {
            return failureOf([&] { library->importDefinition(copy, "duplicate-local-macro"); });
        },
        [this, copy, done](std::optional<MacroFailure> failure) {
            if (failure) {
                setFailureStatus("macro.status.duplicate_failed", std::move(*failure));
                notifyChanged();
                return finish<std::optional<macro::MacroDefinition>>(done, std::nullopt);
            }
            reload([this, copy, done] {
                setStatus("macro.status.duplicated");
                notifyChanged();
                finish<std::optional<macro::MacroDefinition>>(done, copy);
            });
        });
}

void FarvoxMacroController::saveDraft(const macro::MacroDefinition& draft,
                                      Done<std::optional<macro::MacroDefinition>> done) {
    if (!accessEnabled_) {
        return finish<std::optional<macro::MacroDefinition>>(done, std::nullopt);
    }
    // The new version is counted from the published macro when there is one, not from the draft. A
    // draft opened at 1.0.0 while macros_ holds 1.0.2 is therefore numbered after 1.0.2. The
    // draft's own version is used just for a macro that macros_ does not contain.
    const auto published =
        std::find_if(macros_.begin(), macros_.end(),
                     [&](const auto& definition) { return definition.macroID == draft.macroID; });
    const auto& base = published == macros_.end() ? draft.version : published->version;
    const auto version = nextVersion(base);
    if (!version) {
        // No later version can be written: refused rather than going back to a lower one.
        setFailureStatus("macro.status.save_failed",
                         MacroFailure::of(FarvoxMacroControllerError::versionExhausted(base)));
        notifyChanged();
        return finish<std::optional<macro::MacroDefinition>>(done, std::nullopt);
    }
    auto saved = draft;
    saved.schemaVersion = std::string(macro::MacroSchema::currentVersion);
    saved.name = core::truncateGraphemes(draft.name, kMacroNameLength);
    saved.version = *version;

    // Builds the set of macros for the cycle check, one per ID. try_emplace leaves an entry that
    // is already there untouched and returns it, so the comparison can replace it when the
    // definition at hand has a higher version. The result does not depend on the order of macros_.
    std::unordered_map<std::string, macro::MacroDefinition> definitions;
    for (const auto& definition : macros_) {
        const auto [at, inserted] = definitions.try_emplace(definition.macroID, definition);
        if (!inserted && compareVersions(definition.version, at->second.version) > 0) {
            at->second = definition;
        }
    }
    // The edited macro replaces its published form before the check, so the check sees the nesting
    // as it would be after the save. A cycle that the draft introduces is caught before anything
    // is written.
    definitions.insert_or_assign(saved.macroID, saved);
    if (const auto cycle = nestedMacroCycle(saved.macroID, definitions)) {
        // The IDs are joined with an arrow in front of all but the first, so entries a, b and c
        // read as "a → b → c" in the status detail.
        std::string detail;
        for (std::size_t i = 0; i < cycle->size(); ++i) {
            detail += (i > 0 ? " \u2192 " : "") + (*cycle)[i];
        }
        setStatus("macro.status.nested_cycle", detail);
        notifyChanged();
        return finish<std::optional<macro::MacroDefinition>>(done, std::nullopt);
    }
    onWorkQueue(
        work_,
        [library = library_, saved] {
            return failureOf([&] { library->importDefinition(saved, "edit-local-macro"); });
        },
        [this, saved, done](std::optional<MacroFailure> failure) {
            // Bindings are moved and written after the library has accepted the new version, so a
            // refused import leaves them pointing at the version they had. A failure of trySave
            // takes the same path as a failed import.
            if (!failure) {
                repointMacroBindings(saved);
                failure = trySave();
            }
            if (failure) {
                setFailureStatus("macro.status.save_failed", std::move(*failure));
                notifyChanged();
                return finish<std::optional<macro::MacroDefinition>>(done, std::nullopt);
            }
            reload([this, saved, done] {
                setStatus("macro.status.saved");
                notifyChanged();
                finish<std::optional<macro::MacroDefinition>>(done, saved);
            });
        });
}

// Bindings store a version next to the macro ID, so without this step the buttons would still
// refer to the version before the edit. The match is on the ID alone, which moves bindings of any
// older version, in all profiles and not just the active ones.
void FarvoxMacroController::repointMacroBindings(const macro::MacroDefinition& saved) {
    for (auto& profile : buttonProfiles_) {
        for (auto& [key, binding] : profile.bindings) {
            if (const auto* reference = binding.macroReference();
                reference && reference->macroID == saved.macroID) {
                // The reference points into the binding that is replaced here, so it must not be
                // read after this assignment. The map key stays as it is, which keeps the
                // iteration valid.
                binding = FarvoxButtonProfileBinding::macro({saved.macroID, saved.version});
            }
        }
    }
    rebuildBindingsFromActiveProfiles();
}

void FarvoxMacroController::deleteMacro(const std::string& macroID, Done<bool> done) {
    if (!accessEnabled_) {
        return finish(done, false);
    }
    // The store call can end in three ways: it removed something, it found nothing to remove, or
    // it threw. A failure alone could not tell the first two apart.
    struct Outcome {
        bool removed = false;
        std::optional<MacroFailure> failure;
    };
    onWorkQueue(
        work_,
        [library = library_, macroID] {
            Outcome outcome;
            outcome.failure = failureOf(
                [&] { outcome.removed = library->deleteMacro(macroID, "delete-local-macro"); });
            return outcome;
        },
        [this, macroID, done](Outcome outcome) {
            // Nothing was stored under this ID, so bindings and status are left alone and the
            // caller just gets false.
            if (!outcome.failure && !outcome.removed) {
                return finish(done, false);
            }
            if (!outcome.failure) {
                // Takes out bindings to any version of the deleted macro, so no profile keeps a
                // reference to it. trySave rebuilds the active bindings before it writes, so no
                // separate rebuild is needed here.
                for (auto& profile : buttonProfiles_) {
                    std::erase_if(profile.bindings, [&](const auto& entry) {
                        const auto* reference = entry.second.macroReference();
                        return reference && reference->macroID == macroID;
                    });
                }
                outcome.failure = trySave();
            }
            if (outcome.failure) {
                setFailureStatus("macro.status.delete_failed", std::move(*outcome.failure));
                notifyChanged();
                return finish(done, false);
            }
            reload([this, done] {
                setStatus("macro.status.deleted");
                notifyChanged();
                finish(done, true);
            });
        });
}

// Returns the entries stored before the given version. With 1.0.0, 1.0.1 and 1.0.2 in the group,
// asking for 1.0.1 yields 1.0.0, and asking for 1.0.0 yields an empty list. This relies on the
// group being ordered from oldest to newest. An unknown ID or version also gives an empty list.
std::vector<macro::MacroDefinition> FarvoxMacroController::earlierVersions(
    const macro::MacroDefinition& definition) const {
    const auto group = versionsByMacroID_.find(definition.macroID);
    if (group == versionsByMacroID_.end()) {
        return {};
    }
    const auto& versions = group->second;
    const auto at = std::find_if(versions.begin(), versions.end(), [&](const auto& candidate) {
        return candidate.version == definition.version;
    });
    if (at == versions.end()) {
        return {};
    }
    return {versions.begin(), at};
}

void FarvoxMacroController::saveShortcut(
    const std::string& id, const std::string& displayName, const FarvoxKeyboardShortcut& shortcut,
    Done<std::optional<macro::RecordedKeyboardShortcut>> done) {
    using Result = std::optional<macro::RecordedKeyboardShortcut>;
    if (!accessEnabled_) {
        return finish<Result>(done, std::nullopt);
    }
    // The clock is read once, so both time fields of the record hold the same instant. The reading
    // is taken before queuing and does not include time spent waiting for the store.
    const auto now = main_.clock().now();
    macro::RecordedKeyboardShortcut recorded{
        id, displayName, shortcut.keyCode, shortcut.keyLabel, shortcut.modifiers, now, now};
    onWorkQueue(
        work_,
        [profiles = profiles_, recorded] {
            return failureOf([&] { profiles->saveKeyboardShortcut(recorded); });
        },
        [this, recorded, done](std::optional<MacroFailure> failure) {
            if (failure) {
                setStatus("macro.status.shortcut_save_failed");
                notifyChanged();
                return finish<Result>(done, std::nullopt);
            }
            reload([this, recorded, done] {
                setStatus("macro.status.shortcut_saved");
                notifyChanged();
                finish<Result>(done, recorded);
            });
        });
}

void FarvoxMacroController::learnFocus(const std::string& id, const std::string& displayName,
                                       const std::string& bundleIdentifier,
                                       const std::optional<macro::LearnedFocusProfile>& replacing,
                                       Done<std::optional<macro::LearnedFocusProfile>> done) {
    using Result = std::optional<macro::LearnedFocusProfile>;
    if (!accessEnabled_) {
        return finish<Result>(done, std::nullopt);
    }
    struct Outcome {
        Result learned;
        std::optional<MacroFailure> failure;
    };
    // The accessibility calls block on other applications, so they run off the main thread.
    onWorkQueue(
        work_,
        [focus = focusController_, profiles = profiles_, id, displayName, bundleIdentifier,
         replacing] {
            // Learning and saving share one failureOf, so an exception from either ends in the
            // same failure. If the save throws, learned may already hold a value, which is why the
            // completion looks at failure first.
            Outcome outcome;
            if (!focus) {
                outcome.failure =
                    MacroFailure::of(FarvoxMacroControllerError::accessibilityUnavailable());
                return outcome;
            }
            outcome.failure = failureOf([&] {
                outcome.learned =
                    focus->learnFocusedTarget(id, displayName, bundleIdentifier, replacing);
                profiles->saveFocusProfile(*outcome.learned);
            });
            return outcome;
        },
        [this, done](Outcome outcome) {
            if (outcome.failure) {
                setFailureStatus("macro.status.focus_save_failed", std::move(*outcome.failure));
                notifyChanged();
                return finish<Result>(done, std::nullopt);
            }
            reload([this, learned = std::move(outcome.learned), done] {
                setStatus("macro.status.focus_saved");
                notifyChanged();
                finish<Result>(done, learned);
            });
        });
}

void FarvoxMacroController::testFocus(const macro::LearnedFocusProfile& profile,
                                      std::function<void()> done) {
    // done carries no result and runs in this case too, so a caller waiting for the end of the
    // test is not left hanging. Whether the target could be focused is shown through the status
    // alone.
    if (!accessEnabled_) {
        if (done) {
            done();
        }
        return;
    }
    onWorkQueue(
        work_,
        [focus = focusController_, profile] { return focus->focus(profile, true).isSuccessful; },
        [this, done](bool focused) {
            setStatus(focused ? "macro.status.focus_test_success" : "macro.status.focus_invalid");
            notifyChanged();
            if (done) {
                done();
            }
        });
}

void FarvoxMacroController::testSystemShortcut(const std::string& identifier,
                                               std::function<void()> done) {
    if (!accessEnabled_) {
        if (done) {
            done();
        }
        return;
    }
    // Marks the test as running and tells observers before any work is queued. The marker stays
    // set across both queued steps until end clears it.
    testingSystemShortcutIdentifier_ = identifier;
    notifyChanged();
    // An empty list optional with cancelled unset means that listing failed. A list that is
    // present but has no entries is a success and leads to the "unavailable" status below.
    struct Listed {
        std::optional<std::vector<macro::MacOSShortcut>> list;
        bool cancelled = false;
    };
    // Shared ending for all outcomes once the marker is set. It clears the marker before
    // notifying, so observers that react to the new status no longer see a running test. Because
    // it takes the status key as a string, it also serves directly as the completion of the second
    // step.
    auto end = [this, done](std::string status) {
        testingSystemShortcutIdentifier_.reset();
        setStatus(std::move(status));
        notifyChanged();
        if (done) {
            done();
        }
    };
    onWorkQueue(
        shortcutsQueue_,
        [client = systemShortcutsClient_] {
            Listed listed;
            try {
                listed.list = client->listShortcuts();
            } catch (const macro::MacOSShortcutsCancelled&) {
                listed.cancelled = true;
            } catch (...) {
            }
            return listed;
        },
        [this, identifier, end](Listed listed) {
            if (!listed.list) {
                return end(listed.cancelled ? "macro.status.system_shortcut_test_cancelled"
                                            : "macro.status.system_shortcut_test_failed");
            }
            // The list just read replaces the stored one, so the identifier is checked against the
            // current shortcuts. One that was removed since the last listing is reported instead
            // of being run.
            systemShortcuts_ = std::move(*listed.list);
            const bool known = std::any_of(
                systemShortcuts_.begin(), systemShortcuts_.end(),
                [&](const auto& shortcut) { return shortcut.identifier == identifier; });
            if (!known) {
                return end("macro.status.system_shortcut_unavailable");
            }
            // Publishes the refreshed list before the run starts, as the run may take a while.
            notifyChanged();
            onWorkQueue(
                shortcutsQueue_,
                [client = systemShortcutsClient_, identifier]() -> std::string {
                    // Exceptions are turned into status keys inside the work function, so end
                    // receives a string whichever way the run finishes.
                    try {
                        client->runShortcut(identifier);
                        return "macro.status.system_shortcut_test_success";
                    } catch (const macro::MacOSShortcutsCancelled&) {
                        return "macro.status.system_shortcut_test_cancelled";
                    } catch (...) {
                        return "macro.status.system_shortcut_test_failed";
                    }
                },
                end);
        });
}

}  // namespace farvox::macrofarvox
