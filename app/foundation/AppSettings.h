#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/foundation/AppLanguage.h"
#include "app/foundation/ButtonAction.h"
#include "app/foundation/ButtonMappingStore.h"
#include "app/foundation/ConfigurationTransfer.h"
#include "app/foundation/ConfiguredButtonAction.h"
#include "app/foundation/CustomApplicationProfile.h"
#include "app/foundation/FirstUseEvent.h"
#include "app/foundation/OnboardingStateStore.h"
#include "app/foundation/OnboardingVocabulary.h"
#include "app/foundation/RawValueJson.h"
#include "app/foundation/RemoteButton.h"
#include "app/foundation/RemoteDeviceProfile.h"
#include "app/foundation/RemoteProfileStore.h"
#include "app/foundation/UpdatePreferences.h"
#include "app/foundation/UsageCalendar.h"
#include "app/foundation/UsageStatistics.h"
#include "app/foundation/UsageStatisticsStore.h"
#include "app/foundation/UserDefaults.h"
#include "app/foundation/VoiceKeyMode.h"
#include "platform/core/Clock.h"
#include "platform/core/Signal.h"
#include "platform/core/Uuid.h"

namespace farvox::foundation {

// A property's current value and the stream of its newly assigned values.
template <typename T>
class Published {
  public:
    explicit Published(T initial = T{}) : value_(std::move(initial)) {}
    const T& value() const { return value_; }
    // Receives every newly assigned value, before it is stored.
    core::Signal<const T&>& changes() const { return changes_; }
    // Announces `value` on the stream, then stores it (for owners other than the settings,
    // which write their own through their setters).
    void assign(T value) {
        changes_.notify(value);
        value_ = std::move(value);
    }

  private:
    friend class AppSettings;
    T value_;
    mutable core::Signal<const T&> changes_;
};

// Every preference of the application, the button mappings and remote device profiles, the
// usage statistics, the trusted phone identities and the onboarding state, over the user
// defaults. Each assignment writes its key before it returns (write-through), also when the
// value did not change; nothing is saved at quit. Observers hear objectWillChange, then the
// property's own stream, before the value is stored. Used from the main thread only.
//
// A part that a collaborator needs alone is one of the seams it implements: the update
// preference, the button mappings, the remote device profiles, the usage statistics, the
// onboarding state and the configuration transfer. Give a collaborator the seam, not the
// settings.
// The voice remote link's gain until the user sets one: a remote's microphone is that much
// quieter than speech should reach the dictation tool.
inline constexpr double kDefaultGainDB = 10.0;

class AppSettings final : public UpdatePreferences,
                          public ButtonMappingStore,
                          public RemoteProfileStore,
                          public UsageStatisticsStore,
                          public OnboardingStateStore,
                          public ConfigurationTransfer {
  public:
    using UuidGenerator = std::function<core::Uuid()>;

    // Loads every property. Never fails: every unreadable value falls back to its default.
    // `clock` gives the current time (completing the onboarding); `makeUuid` new identifiers.
    // The store and the clock must outlive the settings.
    AppSettings(UserDefaults& defaults, const core::Clock& clock,
                UuidGenerator makeUuid = &core::Uuid::random);
    AppSettings(const AppSettings&) = delete;
    AppSettings& operator=(const AppSettings&) = delete;

    // The default single-click action of each of the twelve buttons.
    static const ButtonBindings& defaultButtonBindings();

    // Announced before any observable property changes.
    core::Signal<>& objectWillChange() const { return objectWillChange_; }

    UserDefaults& defaults() const { return defaults_; }

// A property's reader and stream (`override` when a seam declares them), and its setter.
#define FARVOX_SETTING_READERS(Type, name, ...)                    \
    const Type& name() const __VA_ARGS__ {                         \
        return name##_.value();                                    \
    }                                                              \
    core::Signal<const Type&>& name##Changes() const __VA_ARGS__ { \
        return name##_.changes();                                  \
    }
#define FARVOX_SETTING(Type, name, Setter) \
    FARVOX_SETTING_READERS(Type, name)     \
    void Setter(Type value);

    FARVOX_SETTING(double, gainDB, setGainDB)
    FARVOX_SETTING(std::string, selectedAudioDeviceUID, setSelectedAudioDeviceUID)
    FARVOX_SETTING(bool, customMappingEnabled, setCustomMappingEnabled)
    FARVOX_SETTING(ButtonBindings, buttonBindings, setButtonBindings)
    FARVOX_SETTING(ButtonShortcuts, buttonShortcuts, setButtonShortcuts)
    FARVOX_SETTING(ButtonApplicationProfileIDs, buttonApplicationProfileIDs,
                   setButtonApplicationProfileIDs)
    FARVOX_SETTING(SecondaryButtonBindings, secondaryButtonBindings, setSecondaryButtonBindings)
    FARVOX_SETTING(ButtonRapidPressEnabled, buttonRapidPressEnabled, setButtonRapidPressEnabled)
    FARVOX_SETTING(std::vector<CustomApplicationProfile>, customApplicationProfiles,
                   setCustomApplicationProfiles)
    FARVOX_SETTING(std::vector<RemoteDeviceProfile>, remoteDeviceProfiles, setRemoteDeviceProfiles)
    FARVOX_SETTING(std::optional<core::Uuid>, selectedRemoteProfileID, setSelectedRemoteProfileID)
    FARVOX_SETTING(AppLanguage, applicationLanguage, setApplicationLanguage)
    FARVOX_SETTING(bool, showDockIcon, setShowDockIcon)
    FARVOX_SETTING(bool, openMainWindowAtLaunch, setOpenMainWindowAtLaunch)
    FARVOX_SETTING_READERS(bool, checksForPreReleaseUpdates, override)
    void setChecksForPreReleaseUpdates(bool value) override;
    FARVOX_SETTING(bool, experimentalContinuousRecordingEnabled,
                   setExperimentalContinuousRecordingEnabled)
    FARVOX_SETTING(bool, voiceFnTapModeEnabled, setVoiceFnTapModeEnabled)
    FARVOX_SETTING(VoiceKeyMode, voiceKeyMode, setVoiceKeyMode)
    // The key that stands for fn (X cannot see a real fn key), by its Linux input-event code;
    // KEY_F18 unless the user picked another. A preference of this desktop only: the exported
    // configuration leaves it out. A code outside 1...767 reads as the default.
    FARVOX_SETTING(std::uint16_t, dictationKey, setDictationKey)
    static constexpr std::uint16_t kDefaultDictationKey = 188;
    // The input-method engine of this desktop (its Fcitx5 or IBus name) that stands for an input
    // source identifier of the voice tools; empty when the user named none. A preference of
    // this desktop only, read from the store at each call.
    std::string inputSourceEngine(std::string_view sourceID) const;
    void setInputSourceEngine(std::string_view sourceID, std::string engine);
    // Not persisted: the command-key voice key parked by the onboarding, for this process only.
    FARVOX_SETTING(std::optional<VoiceKeyMode>, pendingOnboardingVoiceKeyMigration,
                   setPendingOnboardingVoiceKeyMigration)
    FARVOX_SETTING(bool, localTranscriptHistoryEnabled, setLocalTranscriptHistoryEnabled)
    FARVOX_SETTING(bool, localOriginalAudioRecordingEnabled, setLocalOriginalAudioRecordingEnabled)
    FARVOX_SETTING(std::uint64_t, totalButtonPressCount, setTotalButtonPressCount)
    FARVOX_SETTING(double, totalVoiceDuration, setTotalVoiceDuration)
    FARVOX_SETTING(DailyStatisticsMap, dailyStatistics, setDailyStatistics)
    FARVOX_SETTING(std::vector<VoiceSessionUsageRecord>, voiceSessionRanking,
                   setVoiceSessionRanking)
    FARVOX_SETTING(std::set<std::string>, trustedPhoneIdentityFingerprints,
                   setTrustedPhoneIdentityFingerprints)
    FARVOX_SETTING_READERS(std::int64_t, onboardingCompletedVersion, override)
    void setOnboardingCompletedVersion(std::int64_t value);
    // Plain assignment of the step; setOnboardingStep() below keeps a completed onboarding.
    FARVOX_SETTING_READERS(OnboardingStep, onboardingStep, override)
    void assignOnboardingStep(OnboardingStep value);
    FARVOX_SETTING_READERS(OnboardingRemoteAvailability, onboardingRemoteAvailability, override)
    void assignOnboardingRemoteAvailability(OnboardingRemoteAvailability value);
    FARVOX_SETTING_READERS(OnboardingControlMethod, onboardingControlMethod, override)
    void setOnboardingControlMethod(OnboardingControlMethod value) override;
    FARVOX_SETTING_READERS(OnboardingVoiceTool, onboardingVoiceTool, override)
    void assignOnboardingVoiceTool(OnboardingVoiceTool value);
#undef FARVOX_SETTING
#undef FARVOX_SETTING_READERS

    // Not observable; its key is removed when empty.
    const std::optional<ConfiguredButtonAction>& continuousRecordingPowerBindingBackup() const {
        return continuousRecordingPowerBindingBackup_;
    }
    void setContinuousRecordingPowerBindingBackup(std::optional<ConfiguredButtonAction> backup);
    // True only while a profile's mappings are loaded into the flat properties.
    bool isLoadingRemoteProfile() const {
        return isLoadingRemoteProfile_;
    }
    void setIsLoadingRemoteProfile(bool loading) {
        isLoadingRemoteProfile_ = loading;
    }

    // --- Settings store ---
    // Copies the five flat mapping properties into the selected profile and writes the list.
    void storeMappingsInSelectedProfile();
    // Switches continuous recording off and gives the power button back its binding.
    void normalizeContinuousRecordingBindings(std::optional<ConfiguredButtonAction> backup);
    // Trusts a phone identity; an empty text changes nothing.
    void trustPhoneIdentityFingerprint(const std::string& fingerprint);

    // --- Launch migration ---
    // Records the build and brings the onboarding of older installations up to date; true when
    // this launch follows an update.
    bool performLaunchMigration(const std::string& currentBuild, bool hasLaunchedBefore);
    bool hasExistingUserData() const;

    // --- Button mappings (ButtonMappingStore) ---
    ConfiguredButtonAction configuredAction(
        RemoteButton button, ButtonTrigger trigger,
        std::optional<core::Uuid> remoteProfileID) const override;
    ConfiguredButtonAction secondaryButtonBinding(RemoteButton button,
                                                  ButtonTrigger trigger) const override;
    ButtonAction buttonAction(RemoteButton button,
                              std::optional<core::Uuid> remoteProfileID) const override;
    std::optional<CustomKeyboardShortcut> buttonShortcut(
        RemoteButton button, std::optional<core::Uuid> remoteProfileID) const override;
    bool isRapidPressEnabled(RemoteButton button,
                             std::optional<core::Uuid> remoteProfileID) const override;
    bool hasMultiPressActions(RemoteButton button,
                              std::optional<core::Uuid> remoteProfileID) const override;
    void setButtonAction(ButtonAction action, RemoteButton button, ButtonTrigger trigger) override;
    void setButtonShortcut(std::optional<CustomKeyboardShortcut> shortcut, RemoteButton button,
                           ButtonTrigger trigger) override;
    void setButtonApplicationProfileID(std::optional<core::Uuid> id, RemoteButton button,
                                       ButtonTrigger trigger) override;
    void setRapidPressEnabled(bool enabled, RemoteButton button) override;
    void resetButtonMappings() override;
    std::optional<CustomApplicationProfile> customApplicationProfile(
        const std::optional<core::Uuid>& id) const override;
    core::Uuid addCustomApplicationProfile(const CustomApplicationProfile& profile) override;
    void updateCustomApplicationProfile(const CustomApplicationProfile& profile) override;

    // --- Remote device profiles (RemoteProfileStore) ---
    std::optional<RemoteDeviceProfile> selectedRemoteDeviceProfile() const override;
    void selectRemoteProfile(const core::Uuid& id) override;
    RemoteDeviceMappings mappingsForNewRemoteProfile() const override;
    core::Uuid remoteProfileID(const core::Uuid& bluetoothIdentifier) override;
    core::Uuid remoteProfileID(const std::string& hidFingerprint) override;
    std::optional<core::Uuid> existingRemoteProfileID(
        const core::Uuid& bluetoothIdentifier) const override;
    std::optional<core::Uuid> existingRemoteProfileID(
        const std::string& hidFingerprint) const override;
    void updateRemoteModel(XiaomiRemoteModel model, const core::Uuid& profileID) override;
    // The mappings a reset gives, in the stored form.
    static const RemoteDeviceMappings& defaultRemoteDeviceMappings();

    // --- Usage statistics (UsageStatisticsStore) ---
    void recordButtonPress(UsageControl control, UsageEventSource source, core::WallTime at,
                           const UsageCalendar& calendar) override;
    void recordVoiceSession(std::optional<core::WallTime> startedAt, core::WallTime endedAt,
                            double duration, UsageEventSource source,
                            const UsageCalendar& calendar) override;
    UsageStatistics usageStatistics(UsageStatisticsPeriod period, core::WallTime now,
                                    const UsageCalendar& calendar) const override;
    std::vector<UsageStatisticsBucket> dailyUsageStatistics(
        int dayCount, core::WallTime endingAt, const UsageCalendar& calendar) const override;
    std::pair<UsageStatistics, std::vector<UsageStatisticsBucket>> usageStatisticsBuckets(
        int weekCount, core::WallTime endingAt, const UsageCalendar& calendar) const override;

    // --- Onboarding (OnboardingStateStore) ---
    void setOnboardingStep(OnboardingStep step) override;
    void recordFirstUseEvent(FirstUseEventKind kind, OnboardingStep step,
                             std::optional<FirstUseFailureReason> failureReason,
                             std::optional<std::int64_t> voiceAttemptID,
                             std::optional<FirstUseVoiceAttemptResult> voiceResult,
                             core::WallTime at) override;
    std::vector<FirstUseEvent> firstUseEvents() const override;
    void setOnboardingVoiceTool(OnboardingVoiceTool tool) override;
    void setOnboardingRemoteAvailability(OnboardingRemoteAvailability availability) override;
    void completeOnboarding() override;
    void resetOnboarding() override;

    // --- Personalised configuration (ConfigurationTransfer) ---
    std::string exportPersonalizedConfiguration() const override;
    VoiceKeySettings currentVoiceKeySettings() const override;
    VoiceKeySettings voiceKeySettings(std::string_view configurationData) const override;
    PersonalizedConfiguration validatedConfiguration(
        std::string_view configurationData) const override;
    void applyPersonalizedConfiguration(std::string_view configurationData) override;

    // Keys under which a stored document that could not be read is kept before anything
    // overwrites it.
    static std::string unreadableBackupKey(std::string_view key);

  private:
    template <typename T, typename Write>
    void assign(Published<T>& property, T value, Write write);
    // Writes a JSON document under its key; one that JSON cannot hold (a NaN or infinite
    // number) is not written, and the key keeps what it held.
    void writeJsonKey(std::string_view key, const core::Json& json);
    // Recording an event changes one day in place: the change is announced first, then the day
    // is changed, the stream hears the whole new map and the document is written; only that
    // day is encoded again.
    template <typename Change>
    void updateDailyStatistics(const std::string& dayKey, Change change);
    void writeDailyStatistics(const std::string* changedDay);
    // Writes a value through, or adds it to the values being collected by writingTogether().
    void store(std::string_view key, DefaultsValue value);
    // Runs the assignments with the writes that go through store() collected, then stores
    // them in one change of the defaults, so that a crash never keeps some without the others.
    template <typename Assignments>
    void writingTogether(Assignments assignments);
    void recordVoiceSessionFigures(std::optional<core::WallTime> startedAt, core::WallTime endedAt,
                                   double duration, UsageEventSource source,
                                   const UsageCalendar& calendar);
    void keepUnreadableValueAside(std::string_view key);
    // Loading, one part of the settings at a time.
    void load();
    void loadPlainPreferences();
    void loadButtonMappings();
    void loadUsageStatistics();
    void loadOnboardingState();
    void loadRemoteDeviceProfiles();
    void loadFlatMappingsFromProfile(const RemoteDeviceProfile& profile);
    struct MappingSource {
        ButtonBindings bindings;
        ButtonShortcuts shortcuts;
        ButtonApplicationProfileIDs applicationProfileIDs;
        SecondaryButtonBindings secondary;
        ButtonRapidPressEnabled rapidPress;
        bool isProfile = false;
    };
    // The flat maps (none) or the profile's maps converted back.
    std::optional<MappingSource> profileMappingSource(
        const std::optional<core::Uuid>& remoteProfileID) const;
    bool runOnboardingMigration(const char* versionKey, bool isFresh);

    UserDefaults& defaults_;
    const core::Clock& clock_;
    UuidGenerator makeUuid_;
    mutable core::Signal<> objectWillChange_;

    Published<double> gainDB_{kDefaultGainDB};
    Published<std::string> selectedAudioDeviceUID_;
    Published<bool> customMappingEnabled_;
    Published<ButtonBindings> buttonBindings_;
    Published<ButtonShortcuts> buttonShortcuts_;
    Published<ButtonApplicationProfileIDs> buttonApplicationProfileIDs_;
    Published<SecondaryButtonBindings> secondaryButtonBindings_;
    Published<ButtonRapidPressEnabled> buttonRapidPressEnabled_;
    Published<std::vector<CustomApplicationProfile>> customApplicationProfiles_;
    Published<std::vector<RemoteDeviceProfile>> remoteDeviceProfiles_;
    Published<std::optional<core::Uuid>> selectedRemoteProfileID_;
    Published<AppLanguage> applicationLanguage_;
    Published<bool> showDockIcon_{true};
    Published<bool> openMainWindowAtLaunch_{true};
    Published<bool> checksForPreReleaseUpdates_;
    Published<bool> experimentalContinuousRecordingEnabled_;
    Published<bool> voiceFnTapModeEnabled_;
    Published<VoiceKeyMode> voiceKeyMode_;
    Published<std::uint16_t> dictationKey_{kDefaultDictationKey};
    Published<std::optional<VoiceKeyMode>> pendingOnboardingVoiceKeyMigration_;
    Published<bool> localTranscriptHistoryEnabled_;
    Published<bool> localOriginalAudioRecordingEnabled_;
    std::optional<ConfiguredButtonAction> continuousRecordingPowerBindingBackup_;
    bool isLoadingRemoteProfile_ = false;
    Published<std::uint64_t> totalButtonPressCount_;
    Published<double> totalVoiceDuration_;
    Published<DailyStatisticsMap> dailyStatistics_;
    Published<std::vector<VoiceSessionUsageRecord>> voiceSessionRanking_;
    Published<std::set<std::string>> trustedPhoneIdentityFingerprints_;
    Published<std::int64_t> onboardingCompletedVersion_;
    Published<OnboardingStep> onboardingStep_;
    Published<OnboardingRemoteAvailability> onboardingRemoteAvailability_;
    Published<OnboardingControlMethod> onboardingControlMethod_;
    Published<OnboardingVoiceTool> onboardingVoiceTool_;

    // The compact JSON member text ("key":{...}) of each stored day, so that recording an
    // event re-encodes only the day it changed; the stored document is put together from
    // these texts.
    std::map<std::string, std::string> encodedDays_;
    // Days whose figures JSON cannot hold; while there is one, the stored map is left as it is.
    std::set<std::string> unencodableDays_;
    // The writes collected while writingTogether() runs.
    DefaultsValues* pendingWrites_ = nullptr;
};

}  // namespace farvox::foundation
