#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ParlivoMacroFarvox/ButtonProfileModel.h"
#include "ParlivoMacroFarvox/FarvoxMacroController.h"
#include "ParlivoMacroFarvox/MacroPageState.h"
#include "ParlivoMacroFarvox/MacroVocabulary.h"
#include "app/automation/ApplicationAliases.h"
#include "platform/core/Signal.h"
#include "platform/desktop/ApplicationCatalog.h"

namespace farvox::macrofarvox {

// The three steps of the profile editor, in order.
enum class FarvoxButtonProfileEditorStep { switching = 0, buttons = 1, review = 2 };
std::optional<FarvoxButtonProfileEditorStep> editorStepFromRawValue(int rawValue);

// The state of the button-profile page of one remote (none: the global set) and every operation
// of it: the profile library with its overview, and the three-step profile editor over a draft.
// Nothing is stored while the user edits; the controller stores a draft when the editor saves.
// Plain data for the widgets, which draw it and call the operations; `changed` fires after any
// change of the page's own state. Main thread only.
class ButtonProfilePageModel {
  public:
    struct Inputs {
        FarvoxMacroController& controller;
        std::optional<core::Uuid> selectedRemoteProfileID;
        std::vector<FarvoxHostActionSection> hostActionSections;
        // The editor-activity report to the host.
        std::function<void(bool)> onBindingEditorActivityChanged;
        // Installed applications, for the rule catalogue and the application names.
        desktop::ApplicationCatalog& applications;
        const automation::ApplicationAliases& aliases = automation::ApplicationAliases::shared();
        std::string localeIdentifier = "en";
    };

    static constexpr const char* shortcutActionSectionID = "saved-shortcuts";
    static constexpr const char* macroActionSectionID = "macro";
    static constexpr const char* disabledHostActionID = "disabled";
    static constexpr std::size_t nameLimit = 20;
    static constexpr int stepCount = 3;

    explicit ButtonProfilePageModel(Inputs inputs);
    ~ButtonProfilePageModel();
    ButtonProfilePageModel(const ButtonProfilePageModel&) = delete;
    ButtonProfilePageModel& operator=(const ButtonProfilePageModel&) = delete;

    FarvoxMacroController& controller() { return controller_; }
    const FarvoxMacroController& controller() const { return controller_; }
    const std::optional<core::Uuid>& selectedRemoteProfileID() const { return remote_; }
    const std::vector<FarvoxHostActionSection>& hostActionSections() const { return hostSections_; }
    const std::string& localeIdentifier() const { return locale_; }
    void setLocaleIdentifier(std::string localeIdentifier);
    // The text of a key in the page's language.
    std::string text(std::string_view key) const;

    // Page state.
    const std::optional<core::Uuid>& selectedProfileID() const { return selectedProfileID_; }
    const std::optional<FarvoxButtonProfileDraft>& draft() const { return draft_; }
    const std::optional<core::Uuid>& editingProfileID() const { return editingProfileID_; }
    FarvoxButtonProfileEditorStep editorStep() const { return editorStep_; }
    FarvoxMacroButton selectedButton() const { return selectedButton_; }
    FarvoxMacroTrigger selectedTrigger() const { return selectedTrigger_; }
    const std::string& actionSearchText() const { return actionSearchText_; }
    const std::optional<std::string>& selectedActionSectionID() const {
        return selectedActionSectionID_;
    }
    bool isCapturingShortcut() const { return isCapturingShortcut_; }
    const std::optional<std::string>& shortcutCaptureStatusKey() const {
        return shortcutCaptureStatusKey_;
    }
    // The controller's outcome of the last refused or failed save, shown on the review step until
    // the editor closes or saves again: the status text, with its detail when there is one.
    const std::optional<std::string>& saveFailureText() const { return saveFailureText_; }

    // Page hooks.
    void appear();
    void disappear();

    // The profile library.
    std::vector<FarvoxButtonProfile> listedProfiles() const;
    std::optional<FarvoxButtonProfile> activeProfile() const;
    std::optional<FarvoxButtonProfile> selectedProfile() const;
    std::string displayName(const FarvoxButtonProfile& profile) const;
    std::string profileSummary(const FarvoxButtonProfile& profile) const;
    struct Badges {
        bool viewing = false;
        bool active = false;
        bool isDefault = false;
        friend bool operator==(const Badges&, const Badges&) = default;
    };
    Badges badges(const FarvoxButtonProfile& profile) const;
    // A card press: shows the profile, nothing else.
    void selectProfile(const core::Uuid& profileID);
    void syncSelectedProfile();
    void createProfile();
    void duplicateSelectedProfile();
    bool canDeleteSelectedProfile() const;
    void deleteSelectedProfile();
    void editProfile(const FarvoxButtonProfile& profile);

    // The overview of a profile.
    enum class SwitchingState { paused, automatic, defaultFallback, manual };
    struct Overview {
        FarvoxButtonProfileMode mode = FarvoxButtonProfileMode::manual;
        std::vector<std::string> applications;
        bool isDefault = false;
        bool isActive = false;
        std::size_t bindingCount = 0;
        SwitchingState state = SwitchingState::manual;
        // The no-applications note is shown.
        bool showsNoApplications = false;
    };
    Overview overview(const FarvoxButtonProfile& profile) const;
    void setDefaultProfile(const FarvoxButtonProfile& profile);
    void useProfile(const FarvoxButtonProfile& profile);
    void enableAutomaticSwitching();

    // Labels and the application catalogue.
    static std::string buttonTitle(FarvoxMacroButton button, std::string_view localeIdentifier);
    std::string buttonTitle(FarvoxMacroButton button) const;
    std::string triggerTitle(FarvoxMacroTrigger trigger) const;
    std::string bindingLabel(const FarvoxButtonProfileBinding& binding) const;
    // "OK · Double Click".
    std::string bindingKeyTitle(const FarvoxButtonBindingKey& key) const;
    static std::set<FarvoxMacroButton> highlightedButtons(const FarvoxButtonBindings& bindings);
    static std::vector<std::pair<FarvoxButtonBindingKey, FarvoxButtonProfileBinding>>
    sortedBindings(const FarvoxButtonBindings& bindings);
    static const std::set<FarvoxMacroButton>& reservedButtons();
    bool isApplicationInstalled(const std::string& bundleIdentifier) const;
    std::string applicationDisplayName(const std::string& bundleIdentifier) const;
    // The installed presets other than this application, in preset order.
    std::vector<FarvoxPresetApplication> ruleCatalogue() const;
    // A desktop file chosen in the open panel: its application joins the draft's set, unless the
    // file is no readable desktop file or names this application. True when the set gained it.
    bool chooseOtherApplication(const std::filesystem::path& desktopFile);

    // The editor frame and the switching step.
    std::string editorTitle() const;
    std::string stepCountText() const;
    std::string nameCounterText() const;
    std::string draftName() const;
    void setDraftName(const std::string& name);
    bool draftActivatesAfterSave() const;
    void setDraftActivatesAfterSave(bool value);
    void selectSwitchingMode(FarvoxButtonProfileMode mode);
    bool isApplicationSelected(const std::string& bundleIdentifier) const;
    void toggleApplication(const std::string& bundleIdentifier, bool isSelected);

    // The buttons step.
    std::size_t configuredCount() const;
    // A marker click.
    void selectButton(FarvoxMacroButton button);

    // The binding panel.
    void setSelectedTrigger(FarvoxMacroTrigger trigger);
    void setActionSearchText(std::string text);
    std::optional<FarvoxButtonProfileBinding> currentBinding() const;
    std::string currentBindingTitle() const;
    void setCurrentBinding(const std::optional<FarvoxButtonProfileBinding>& binding);
    std::vector<FarvoxHostActionSection> actionSections() const;
    void ensureValidActionSection();
    void selectActionSection(const std::string& sectionID);
    bool isSelectedHostSection(const std::string& sectionID) const;
    bool hostActionMatchesSearch(const FarvoxHostActionDescriptor& descriptor) const;
    bool macroMatchesSearch(const macro::MacroDefinition& macro) const;
    bool disableSwitchValue() const;
    void setDisableSwitch(bool on);
    std::string macroStepCountText(std::size_t count) const;
    enum class SectionContent { shortcuts, macros, hostActions, noActions };
    SectionContent sectionContent() const;
    // The chosen host section's listed actions that match the search.
    std::vector<FarvoxHostActionDescriptor> filteredHostActions() const;
    std::vector<macro::MacroDefinition> filteredMacros() const;
    bool isChosen(const FarvoxHostActionDescriptor& descriptor) const;
    bool isChosen(const macro::MacroDefinition& macro) const;
    bool isChosen(const macro::RecordedKeyboardShortcut& shortcut) const;

    // Shortcut recording.
    void startShortcutRecording();
    void cancelShortcutRecording();
    void handleCapturedShortcut(const FarvoxKeyboardShortcut& shortcut);
    void handleShortcutCaptureFailure(FarvoxShortcutCaptureStartFailure failure);

    // Navigation and saving.
    bool canAdvance() const;
    void goToPreviousStep();
    void advanceEditor();
    void saveProfileDraft();
    void cancelEditor();
    void closeEditor();
    void resetEditorSelection();
    bool isBindingEditorActive() const;
    void reportBindingEditorActivity();

    core::Signal<> changed;

  private:
    void setEditorStep(FarvoxButtonProfileEditorStep step);
    void setDraftPresence(std::optional<FarvoxButtonProfileDraft> draft);
    void controllerChanged();
    void physicalPress(FarvoxMacroButton button);
    void notify() { changed.notify(); }

    FarvoxMacroController& controller_;
    std::optional<core::Uuid> remote_;
    std::vector<FarvoxHostActionSection> hostSections_;
    std::function<void(bool)> onActivity_;
    desktop::ApplicationCatalog& applications_;
    const automation::ApplicationAliases& aliases_;
    std::string locale_;

    std::optional<core::Uuid> selectedProfileID_;
    std::optional<FarvoxButtonProfileDraft> draft_;
    std::optional<core::Uuid> editingProfileID_;
    FarvoxButtonProfileEditorStep editorStep_ = FarvoxButtonProfileEditorStep::switching;
    FarvoxMacroButton selectedButton_ = FarvoxMacroButton::menu;
    FarvoxMacroTrigger selectedTrigger_ = FarvoxMacroTrigger::singleClick;
    std::string actionSearchText_;
    std::optional<std::string> selectedActionSectionID_;
    bool isCapturingShortcut_ = false;
    std::optional<std::string> shortcutCaptureStatusKey_;
    std::optional<std::string> saveFailureText_;

    // Counts the openings of the editor, so that a shortcut saved late binds only into the
    // draft it was recorded for.
    std::uint64_t editorSession_ = 0;
    std::vector<FarvoxButtonProfile> seenProfiles_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    core::Subscription controllerSubscription_;
    core::Subscription pressSubscription_;
};

}  // namespace farvox::macrofarvox
