#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <vector>

#include "ParlivoMacroFarvox/ButtonProfileDocument.h"
#include "ParlivoMacroFarvox/ButtonProfileModel.h"
#include "ParlivoMacroFarvox/FrontmostApplicationMonitor.h"
#include "ParlivoMacroFarvox/MacroFailure.h"
#include "ParlivoMacroFarvox/MacroVocabulary.h"
#include "macro-platform/AccessibilityFocusController.h"
#include "macro-platform/LocalAutomationProfileStore.h"
#include "macro-platform/MacOSShortcutsClient.h"
#include "macro-platform/MacroLibraryStore.h"
#include "macro-platform/MacroRuntime.h"
#include "platform/core/LivenessGuard.h"
#include "platform/core/Scheduler.h"
#include "platform/core/Signal.h"

namespace farvox::macrofarvox {

using FarvoxMacroBindings =
    std::unordered_map<FarvoxMacroBindingKey, macro::MacroReference, FarvoxMacroBindingKeyHash>;

// The macro engine's one state holder: the macro library, the recorded shortcuts and learned
// focus targets, the button profiles with their selections and rules, the derived table of
// bound macros, the run of a macro and the status of the last operation.
//
// Everything here is called on the main scheduler, where the state lives and `changed` fires.
// Loads and library changes run on the work scheduler, the Shortcuts tool on its own scheduler
// and macro runs on the runtime's; their results come back to the main scheduler. Button-profile
// edits write the document at once, on the calling thread.
class FarvoxMacroController {
  public:
    struct Parts {
        std::filesystem::path rootURL;
        core::Scheduler& mainScheduler;
        // Loads and library changes, one at a time.
        core::Scheduler& workScheduler;
        // Listing and running the user's Shortcuts, which may take a minute.
        core::Scheduler& shortcutsScheduler;
        // Where the runtime runs macros.
        core::Scheduler& runScheduler;
        std::shared_ptr<macro::MacroLibraryStore> library;
        std::shared_ptr<macro::LocalAutomationProfileStore> profiles;
        // None where the desktop has no accessibility: learning and testing focus targets fail.
        std::shared_ptr<macro::AccessibilityFocusController> focusController;
        std::shared_ptr<macro::MacOSShortcutsServing> systemShortcutsClient;
        std::shared_ptr<macro::MacroActionExecuting> executor;
        FarvoxFrontmostApplicationMonitoring& frontmostApplicationMonitor;
        core::Duration frontmostApplicationDebounce = core::seconds(0.15);
        ButtonProfileFileWriter documentWriter = atomicPrivateFileWriter();
    };

    static constexpr bool isCompiledIn = true;
    static constexpr std::int64_t executionTimeoutMilliseconds = 60000;

    // Starts the first load; the controller starts disabled and writes nothing.
    explicit FarvoxMacroController(Parts parts);
    ~FarvoxMacroController();
    FarvoxMacroController(const FarvoxMacroController&) = delete;
    FarvoxMacroController& operator=(const FarvoxMacroController&) = delete;

    // Published state; `changed` fires after an operation has changed any of it.
    const std::vector<macro::MacroDefinition>& macros() const { return macros_; }
    const std::vector<macro::RecordedKeyboardShortcut>& shortcuts() const { return shortcuts_; }
    const std::vector<macro::LearnedFocusProfile>& focusProfiles() const { return focusProfiles_; }
    const std::vector<macro::MacOSShortcut>& systemShortcuts() const { return systemShortcuts_; }
    const FarvoxMacroBindings& bindings() const { return bindings_; }
    const std::vector<FarvoxButtonProfile>& buttonProfiles() const { return buttonProfiles_; }
    const std::vector<FarvoxButtonProfileSelection>& buttonProfileSelections() const {
        return buttonProfileSelections_;
    }
    const std::vector<FarvoxApplicationProfileRule>& applicationProfileRules() const {
        return applicationProfileRules_;
    }
    const std::optional<std::string>& frontmostBundleIdentifier() const {
        return frontmostBundleIdentifier_;
    }
    const std::optional<FarvoxMacroButton>& lastInteractedButton() const {
        return lastInteractedButton_;
    }
    const std::string& statusMessage() const { return statusMessage_; }
    const std::optional<std::string>& statusMessageDetail() const { return statusMessageDetail_; }
    // What the last failure threw, beside its text in the detail; none for any other status.
    const std::optional<MacroFailure>& statusFailure() const { return statusFailure_; }
    bool isRunning() const { return isRunning_; }
    bool isRefreshingSystemShortcuts() const { return isRefreshingSystemShortcuts_; }
    // Whether the Shortcuts tool is installed: never on Linux desktops, where a stored Shortcut
    // step is kept but cannot run.
    bool canRunSystemShortcuts() const {
        return systemShortcutsClient_ && systemShortcutsClient_->isAvailable();
    }
    const std::optional<std::string>& testingSystemShortcutIdentifier() const {
        return testingSystemShortcutIdentifier_;
    }
    bool hasLoadedContent() const { return hasLoadedContent_; }
    const std::map<std::string, std::vector<macro::MacroDefinition>>& versionsByMacroID() const {
        return versionsByMacroID_;
    }
    const std::filesystem::path& rootURL() const { return files_.rootURL(); }
    const std::filesystem::path& bindingsURL() const { return files_.documentURL(); }
    bool accessEnabled() const { return accessEnabled_; }
    core::Signal<> changed;
    // Each button the host reported, after `changed` published it; also a repeat of the same one.
    core::Signal<FarvoxMacroButton> buttonInteractionNoted;

    // Loading and switching.
    void reload(std::function<void()> done = {});
    void setAccessEnabled(bool enabled);
    void refreshSystemShortcuts(bool showStatus, std::function<void()> done = {});
    // Any thread: the main scheduler publishes the button.
    void noteButtonInteraction(FarvoxMacroButton button);

    // The active profile and bound actions.
    std::optional<FarvoxButtonProfileSelection> buttonProfileSelection(
        const std::optional<core::Uuid>& remote) const;
    std::optional<core::Uuid> activeButtonProfileID(const std::optional<core::Uuid>& remote);
    void refreshActiveButtonProfile(std::size_t selectionIndex,
                                    const std::optional<std::string>& frontmostBundleIdentifier);
    void reconcileActiveButtonProfiles();
    void rebuildBindingsFromActiveProfiles();
    bool ensureButtonProfiles(const std::optional<core::Uuid>& remote);
    void updateFrontmostApplicationMonitoring();
    void frontmostApplicationDidChange(std::optional<std::string> bundleIdentifier);
    void applyFrontmostBundleIdentifier(std::optional<std::string> bundleIdentifier);
    std::optional<FarvoxButtonProfileBinding> boundAction(const core::Uuid& buttonProfileID,
                                                          FarvoxMacroButton button,
                                                          FarvoxMacroTrigger trigger) const;
    std::optional<FarvoxButtonProfileBinding> boundActionForRemote(
        const std::optional<core::Uuid>& remote, FarvoxMacroButton button,
        FarvoxMacroTrigger trigger);
    std::optional<macro::MacroDefinition> boundMacro(const core::Uuid& buttonProfileID,
                                                     FarvoxMacroButton button,
                                                     FarvoxMacroTrigger trigger) const;
    std::optional<macro::MacroDefinition> boundMacroForRemote(
        const std::optional<core::Uuid>& remote, FarvoxMacroButton button,
        FarvoxMacroTrigger trigger);
    bool hasActiveBinding(const std::optional<core::Uuid>& remote, FarvoxMacroButton button,
                          FarvoxMacroTrigger trigger);

    // Running macros.
    void execute(const macro::MacroDefinition& definition);
    bool executeBoundMacro(const std::optional<core::Uuid>& remote, FarvoxMacroButton button,
                           FarvoxMacroTrigger trigger);
    using HostActionPerformer = std::function<bool(const std::string& payload)>;
    using ShortcutPerformer =
        std::function<bool(std::uint16_t keyCode, const std::vector<std::string>& modifiers)>;
    bool executeBoundAction(const std::optional<core::Uuid>& remote, FarvoxMacroButton button,
                            FarvoxMacroTrigger trigger, const HostActionPerformer& host,
                            const ShortcutPerformer& shortcut);

    // Button-profile queries.
    std::vector<FarvoxButtonProfile> buttonProfiles(const std::optional<core::Uuid>& remote) const;
    std::optional<FarvoxButtonProfile> activeButtonProfile(const std::optional<core::Uuid>& remote);
    bool isDefaultButtonProfile(const core::Uuid& profileID,
                                const std::optional<core::Uuid>& remote) const;
    FarvoxButtonProfileMode buttonProfileMode(const std::optional<core::Uuid>& remote) const;
    std::vector<std::string> applicationBundleIdentifiers(
        const core::Uuid& profileID, const std::optional<core::Uuid>& remote) const;
    std::optional<core::Uuid> assignedButtonProfileID(
        const std::string& bundleIdentifier, const std::optional<core::Uuid>& remote) const;
    void refreshFrontmostApplicationSnapshot();

    // Button-profile changes: each writes the whole document or puts back what it changed.
    void prepareButtonProfiles(const std::optional<core::Uuid>& remote);
    std::optional<FarvoxButtonProfile> createButtonProfile(
        const std::string& name, const std::optional<core::Uuid>& remote,
        const std::optional<core::Uuid>& copying = std::nullopt);
    bool renameButtonProfile(const core::Uuid& profileID, const std::string& name);
    bool deleteButtonProfile(const core::Uuid& profileID, const std::optional<core::Uuid>& remote);
    bool setDefaultButtonProfile(const core::Uuid& profileID,
                                 const std::optional<core::Uuid>& remote);
    bool selectButtonProfile(const core::Uuid& profileID, const std::optional<core::Uuid>& remote);
    bool setButtonProfileMode(FarvoxButtonProfileMode mode,
                              const std::optional<core::Uuid>& remote);
    bool setApplicationProfileRule(const std::string& bundleIdentifier,
                                   const core::Uuid& buttonProfileID,
                                   const std::optional<core::Uuid>& remote, bool enabled);
    std::optional<FarvoxButtonProfile> saveButtonProfileDraft(
        const FarvoxButtonProfileDraft& draft);
    void bind(const std::optional<macro::MacroDefinition>& macro,
              const std::optional<core::Uuid>& remote, FarvoxMacroButton button,
              FarvoxMacroTrigger trigger);
    void bind(const std::optional<macro::MacroDefinition>& macro, const core::Uuid& buttonProfileID,
              FarvoxMacroButton button, FarvoxMacroTrigger trigger);
    void bind(const std::optional<FarvoxButtonProfileBinding>& binding,
              const core::Uuid& buttonProfileID, FarvoxMacroButton button,
              FarvoxMacroTrigger trigger);
    bool applyBindingChanges(
        const std::unordered_map<FarvoxMacroBindingKey, bool, FarvoxMacroBindingKeyHash>& changes,
        const macro::MacroDefinition& macro);

    // Macro library and private profile changes; each completion runs on the main scheduler.
    template <typename T>
    using Done = std::function<void(T)>;
    void createMacro(const std::string& name,
                     Done<std::optional<macro::MacroDefinition>> done = {});
    void duplicateMacro(const macro::MacroDefinition& source,
                        Done<std::optional<macro::MacroDefinition>> done = {});
    void saveDraft(const macro::MacroDefinition& draft,
                   Done<std::optional<macro::MacroDefinition>> done = {});
    void deleteMacro(const std::string& macroID, Done<bool> done = {});
    std::vector<macro::MacroDefinition> earlierVersions(
        const macro::MacroDefinition& definition) const;
    void saveShortcut(const std::string& id, const std::string& displayName,
                      const FarvoxKeyboardShortcut& shortcut,
                      Done<std::optional<macro::RecordedKeyboardShortcut>> done = {});
    void learnFocus(const std::string& id, const std::string& displayName,
                    const std::string& bundleIdentifier,
                    const std::optional<macro::LearnedFocusProfile>& replacing,
                    Done<std::optional<macro::LearnedFocusProfile>> done = {});
    void testFocus(const macro::LearnedFocusProfile& profile, std::function<void()> done = {});
    void testSystemShortcut(const std::string& identifier, std::function<void()> done = {});
    // Rebuilds the derived bindings, then writes the document. Throws the writer's error.
    void saveButtonProfiles();

    // The versions' order: numeric pieces (a piece that is no number counts 0), a prefix is
    // smaller. Negative, zero or positive.
    static int compareVersions(std::string_view a, std::string_view b);
    // 1.2.3 gives 1.2.4, 2 gives 2.0.1, 1.2.3.4 gives 1.2.4; none when the third piece cannot
    // be raised within 64 bits or is no number.
    static std::optional<std::string> nextVersion(std::string_view version);
    // The first cycle of nested macros reachable from `macroID`, as the ids on it with the first
    // repeated once more at the end; none without one.
    static std::optional<std::vector<std::string>> nestedMacroCycle(
        const std::string& macroID,
        const std::unordered_map<std::string, macro::MacroDefinition>& definitions);

  private:
    struct LoadResult;
    struct ActiveRun;
    struct PendingRun {
        std::uint64_t generation = 0;
        macro::MacroDefinition definition;
    };

    void publishLoad(LoadResult result, std::uint64_t loadGeneration, std::uint64_t savesAtStart,
                     std::function<void()> done);
    void startRun(std::uint64_t generation, const macro::MacroDefinition& definition);
    void finishRun(const std::shared_ptr<ActiveRun>& run, macro::MacroExecutionResult result);
    void setStatus(std::string key, std::optional<std::string> detail = std::nullopt);
    // A failure's status: its text as the detail, the failure kept for the page.
    void setFailureStatus(std::string key, MacroFailure failure);
    // saveButtonProfiles(), what it threw.
    std::optional<MacroFailure> trySave();
    std::optional<std::size_t> ownSelectionIndex(const std::optional<core::Uuid>& remote) const;
    FarvoxButtonProfile* findProfile(const core::Uuid& id);
    const FarvoxButtonProfile* findProfile(const core::Uuid& id) const;
    bool isProfileOf(const core::Uuid& id, const std::optional<core::Uuid>& remote) const;
    std::optional<macro::MacroDefinition> resolveMacro(
        const macro::MacroReference& reference) const;
    FarvoxButtonProfileDocument currentDocument() const;
    void repointMacroBindings(const macro::MacroDefinition& saved);
    // Runs `work` on the work scheduler and `then` with its outcome on the main scheduler, while
    // the controller lives.
    template <typename Work, typename Then>
    void onWorkQueue(core::Scheduler& queue, Work work, Then then);
    void notifyChanged() { changed.notify(); }

    core::Scheduler& main_;
    core::Scheduler& work_;
    core::Scheduler& shortcutsQueue_;
    std::shared_ptr<macro::MacroLibraryStore> library_;
    std::shared_ptr<macro::LocalAutomationProfileStore> profiles_;
    std::shared_ptr<macro::AccessibilityFocusController> focusController_;
    std::shared_ptr<macro::MacOSShortcutsServing> systemShortcutsClient_;
    std::unique_ptr<macro::MacroRuntime> runtime_;
    core::Scheduler& runScheduler_;
    FarvoxFrontmostApplicationMonitoring& monitor_;
    core::Duration debounce_;
    ButtonProfileFiles files_;

    std::vector<macro::MacroDefinition> macros_;
    std::vector<macro::RecordedKeyboardShortcut> shortcuts_;
    std::vector<macro::LearnedFocusProfile> focusProfiles_;
    std::vector<macro::MacOSShortcut> systemShortcuts_;
    FarvoxMacroBindings bindings_;
    std::vector<FarvoxButtonProfile> buttonProfiles_;
    std::vector<FarvoxButtonProfileSelection> buttonProfileSelections_;
    std::vector<FarvoxApplicationProfileRule> applicationProfileRules_;
    std::optional<std::string> frontmostBundleIdentifier_;
    std::optional<FarvoxMacroButton> lastInteractedButton_;
    std::string statusMessage_;
    std::optional<std::string> statusMessageDetail_;
    std::optional<MacroFailure> statusFailure_;
    bool isRunning_ = false;
    bool isRefreshingSystemShortcuts_ = false;
    std::optional<std::string> testingSystemShortcutIdentifier_;
    bool hasLoadedContent_ = false;
    std::map<std::string, std::vector<macro::MacroDefinition>> versionsByMacroID_;
    bool accessEnabled_ = false;
    std::uint64_t executionGeneration_ = 0;
    std::shared_ptr<ActiveRun> activeRun_;
    std::optional<PendingRun> pendingRun_;
    core::ScheduledTask frontmostApplicationTask_;
    std::map<std::string, core::Uuid> activeButtonProfileIDs_;

    // Until the first save, a missing document gives a default profile with this one id.
    core::Uuid unsavedDefaultProfileID_;
    // Loads started and profile saves made, so that an older load never publishes profiles
    // older than what memory holds.
    std::uint64_t loadGeneration_ = 0;
    std::uint64_t profileSaves_ = 0;
    // The last load could not read the document: it is kept as a snapshot before a save replaces
    // it.
    bool documentUnreadable_ = false;

    core::LivenessGuard guard_;
};

template <typename Work, typename Then>
void FarvoxMacroController::onWorkQueue(core::Scheduler& queue, Work work, Then then) {
    queue.post([&main = main_, token = guard_.token(), work = std::move(work),
                then = std::move(then)]() mutable {
        auto outcome = work();
        main.post([token, then = std::move(then), outcome = std::move(outcome)]() mutable {
            if (token.alive()) {
                then(std::move(outcome));
            }
        });
    });
}

// "global" for the global set, else the remote's UUID in lower case.
std::string selectionKey(const std::optional<core::Uuid>& remote);

}  // namespace farvox::macrofarvox
