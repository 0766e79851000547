#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ParlivoMacroFarvox/MacroFailure.h"
#include "ParlivoMacroFarvox/MacroPageState.h"
#include "ParlivoMacroFarvox/MacroVocabulary.h"
#include "macro-platform/FocusProfile.h"
#include "macro-platform/LocalAutomationProfileStore.h"
#include "macro-platform/MacOSShortcutsClient.h"
#include "macro-platform/MacroModel.h"
#include "platform/core/Signal.h"
#include "platform/core/Uuid.h"

namespace farvox::macrofarvox {

class FarvoxMacroController;

// What the macro page uses of the macro engine: its published lists and status, and the
// operations the page calls. Main scheduler only; every completion comes back there, never
// inside the call that started it. The application gives the engine's controller
// (ControllerMacroPageEngine); tests give a fake.
class MacroPageEngine {
  public:
    template <typename T>
    using Done = std::function<void(T)>;

    virtual ~MacroPageEngine() = default;

    // Published state.
    virtual const std::vector<macro::MacroDefinition>& macros() const = 0;
    virtual const std::vector<macro::RecordedKeyboardShortcut>& shortcuts() const = 0;
    virtual const std::vector<macro::LearnedFocusProfile>& focusProfiles() const = 0;
    virtual const std::vector<macro::MacOSShortcut>& systemShortcuts() const = 0;
    virtual bool isRefreshingSystemShortcuts() const = 0;
    // Whether Shortcut steps can run on this computer at all.
    virtual bool canRunSystemShortcuts() const = 0;
    virtual const std::optional<std::string>& testingSystemShortcutIdentifier() const = 0;
    virtual bool isRunning() const = 0;
    virtual bool hasLoadedContent() const = 0;
    // A text key of the engine's tables; empty while there is none.
    virtual const std::string& statusMessage() const = 0;
    virtual const std::optional<std::string>& statusMessageDetail() const = 0;
    // What the failure the status tells of threw, when it is a failure.
    virtual const std::optional<MacroFailure>& statusFailure() const = 0;
    // After any published value changed.
    virtual core::Signal<>& changed() = 0;
    // Each remote press the host reports, also a repeat of the same button.
    virtual core::Signal<FarvoxMacroButton>& buttonInteractions() = 0;

    // Loading.
    virtual void reload(std::function<void()> done) = 0;
    virtual void refreshSystemShortcuts(bool showStatus, std::function<void()> done) = 0;

    // The library. A failure answers none (or false) and sets the status.
    virtual void createMacro(const std::string& name,
                             Done<std::optional<macro::MacroDefinition>> done) = 0;
    virtual void duplicateMacro(const macro::MacroDefinition& source,
                                Done<std::optional<macro::MacroDefinition>> done) = 0;
    virtual void saveDraft(const macro::MacroDefinition& draft,
                           Done<std::optional<macro::MacroDefinition>> done) = 0;
    virtual void deleteMacro(const std::string& macroID, Done<bool> done) = 0;
    // The stored versions of the macro's id before its own version, in ascending version order.
    virtual std::vector<macro::MacroDefinition> earlierVersions(
        const macro::MacroDefinition& definition) const = 0;
    // Runs the definition as it is; the outcome arrives as a status.
    virtual void execute(const macro::MacroDefinition& definition) = 0;

    // Bindings: synchronous; false leaves the stored profiles as they were.
    virtual bool applyBindingChanges(const FarvoxPendingBindingChanges& changes,
                                     const macro::MacroDefinition& macro) = 0;
    virtual std::optional<core::Uuid> activeButtonProfileID(
        const std::optional<core::Uuid>& remoteProfileID) = 0;
    virtual std::optional<macro::MacroDefinition> boundMacro(const core::Uuid& buttonProfileID,
                                                             FarvoxMacroButton button,
                                                             FarvoxMacroTrigger trigger) const = 0;

    // Recorded shortcuts, focus targets and the user's Shortcuts.
    virtual void saveShortcut(const std::string& id, const std::string& displayName,
                              const FarvoxKeyboardShortcut& shortcut,
                              Done<std::optional<macro::RecordedKeyboardShortcut>> done) = 0;
    virtual void learnFocus(const std::string& id, const std::string& displayName,
                            const std::string& bundleIdentifier,
                            const std::optional<macro::LearnedFocusProfile>& replacing,
                            Done<std::optional<macro::LearnedFocusProfile>> done) = 0;
    virtual void testFocus(const macro::LearnedFocusProfile& profile,
                           std::function<void()> done) = 0;
    virtual void testSystemShortcut(const std::string& identifier, std::function<void()> done) = 0;
};

// The engine's controller as the page's engine.
class ControllerMacroPageEngine final : public MacroPageEngine {
  public:
    explicit ControllerMacroPageEngine(FarvoxMacroController& controller);

    const std::vector<macro::MacroDefinition>& macros() const override;
    const std::vector<macro::RecordedKeyboardShortcut>& shortcuts() const override;
    const std::vector<macro::LearnedFocusProfile>& focusProfiles() const override;
    const std::vector<macro::MacOSShortcut>& systemShortcuts() const override;
    bool isRefreshingSystemShortcuts() const override;
    bool canRunSystemShortcuts() const override;
    const std::optional<std::string>& testingSystemShortcutIdentifier() const override;
    bool isRunning() const override;
    bool hasLoadedContent() const override;
    const std::string& statusMessage() const override;
    const std::optional<std::string>& statusMessageDetail() const override;
    const std::optional<MacroFailure>& statusFailure() const override;
    core::Signal<>& changed() override;
    core::Signal<FarvoxMacroButton>& buttonInteractions() override;

    void reload(std::function<void()> done) override;
    void refreshSystemShortcuts(bool showStatus, std::function<void()> done) override;
    void createMacro(const std::string& name,
                     Done<std::optional<macro::MacroDefinition>> done) override;
    void duplicateMacro(const macro::MacroDefinition& source,
                        Done<std::optional<macro::MacroDefinition>> done) override;
    void saveDraft(const macro::MacroDefinition& draft,
                   Done<std::optional<macro::MacroDefinition>> done) override;
    void deleteMacro(const std::string& macroID, Done<bool> done) override;
    std::vector<macro::MacroDefinition> earlierVersions(
        const macro::MacroDefinition& definition) const override;
    void execute(const macro::MacroDefinition& definition) override;
    bool applyBindingChanges(const FarvoxPendingBindingChanges& changes,
                             const macro::MacroDefinition& macro) override;
    std::optional<core::Uuid> activeButtonProfileID(
        const std::optional<core::Uuid>& remoteProfileID) override;
    std::optional<macro::MacroDefinition> boundMacro(const core::Uuid& buttonProfileID,
                                                     FarvoxMacroButton button,
                                                     FarvoxMacroTrigger trigger) const override;
    void saveShortcut(const std::string& id, const std::string& displayName,
                      const FarvoxKeyboardShortcut& shortcut,
                      Done<std::optional<macro::RecordedKeyboardShortcut>> done) override;
    void learnFocus(const std::string& id, const std::string& displayName,
                    const std::string& bundleIdentifier,
                    const std::optional<macro::LearnedFocusProfile>& replacing,
                    Done<std::optional<macro::LearnedFocusProfile>> done) override;
    void testFocus(const macro::LearnedFocusProfile& profile, std::function<void()> done) override;
    void testSystemShortcut(const std::string& identifier, std::function<void()> done) override;

  private:
    FarvoxMacroController& controller_;
};

}  // namespace farvox::macrofarvox
