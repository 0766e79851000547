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
#include "app/foundation/ConfiguredButtonAction.h"
#include "app/foundation/CustomApplicationProfile.h"
#include "app/foundation/FirstUseEvent.h"
#include "app/foundation/OnboardingVocabulary.h"
#include "app/foundation/RawValueJson.h"
#include "app/foundation/RemoteButton.h"
#include "app/foundation/RemoteDeviceProfile.h"
#include "app/foundation/UsageCalendar.h"
#include "app/foundation/UsageStatistics.h"
#include "app/foundation/UserDefaults.h"
#include "app/foundation/VoiceKeyMode.h"
#include "platform/core/Clock.h"
#include "platform/core/Signal.h"
#include "platform/core/Uuid.h"

namespace farvox::foundation {

// The voice key as it takes effect: the tap mode counts only with the fn key.
struct VoiceKeySettings {
    VoiceKeyMode mode = VoiceKeyMode::function;
    bool fnTapModeEnabled = false;
    friend bool operator==(const VoiceKeySettings&, const VoiceKeySettings&) = default;
};

// Why a personalised configuration document was refused.
class AppConfigurationError : public std::runtime_error {
  public:
    enum class Kind {
        unsupportedVersion,    // formatVersion is not 1
        invalidValues,         // gainDB is not finite or outside 0...24
        unsafeVoiceKeyChange,  // raised by the model's import while the voice key is busy
    };
    explicit AppConfigurationError(Kind kind);
    Kind kind() const { return kind_; }
    // The localisation key the preferences page shows.
    std::string_view localizationKey() const;

  private:
    Kind kind_;
};

// The document is not a configuration: not JSON, a required member is missing, a value has
// the wrong type or names no known value. The message says which.
class ConfigurationDecodingError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The settings cannot be written as a configuration document: a number in them (the gain, a
// frame of an application profile) is NaN or infinite, which JSON cannot hold.
class ConfigurationEncodingError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The personalised configuration document, format version 1.
struct PersonalizedConfiguration {
    std::int64_t formatVersion = 1;
    double gainDB = 10.0;
    std::string selectedAudioDeviceUID;
    bool customMappingEnabled = false;
    std::map<std::string, ButtonAction> buttonBindings;
    std::map<std::string, CustomKeyboardShortcut> buttonShortcuts;
    std::optional<std::map<std::string, core::Uuid>> buttonApplicationProfileIDs;
    std::map<std::string, std::map<std::string, ConfiguredButtonAction>> secondaryButtonBindings;
    std::optional<std::map<std::string, bool>> buttonRapidPressEnabled;
    std::optional<std::vector<CustomApplicationProfile>> customApplicationProfiles;
    AppLanguage applicationLanguage = AppLanguage::system;
    bool showDockIcon = true;
    std::optional<bool> openMainWindowAtLaunch;
    std::optional<bool> checksForPreReleaseUpdates;
    std::optional<bool> experimentalContinuousRecordingEnabled;
    std::optional<bool> voiceFnTapModeEnabled;
    std::optional<VoiceKeyMode> voiceKeyMode;
    std::optional<ConfiguredButtonAction> continuousRecordingPowerBindingBackup;

    friend bool operator==(const PersonalizedConfiguration&,
                           const PersonalizedConfiguration&) = default;
};

void to_json(core::Json& json, const PersonalizedConfiguration& configuration);
// Throws ConfigurationDecodingError.
void from_json(const core::Json& json, PersonalizedConfiguration& configuration);

// A property's current value and the stream of its newly assigned values.
template <typename T>
class Published {
  public:
    explicit Published(T initial = T{}) : value_(std::move(initial)) {}
    const T& value() const { return value_; }
    // Receives every newly assigned value, before it is stored.
    core::Signal<const T&>& changes() const { return changes_; }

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
class AppSettings {
  public:
    using UuidGenerator = std::function<core::Uuid()>;

    // Loads every property. Never fails: every unreadable value falls back to its default.
    // `clock` gives the current time (completing the onboarding); `makeUuid` new identifiers.
    // The store and the clock must outlive the settings.
    explicit AppSettings(UserDefaults& defaults,
                         const core::Clock& clock = core::SystemClock::shared(),
                         UuidGenerator makeUuid = &core::Uuid::random);
    AppSettings(const AppSettings&) = delete;
    AppSettings& operator=(const AppSettings&) = delete;

    // The default single-click action of each of the twelve buttons.
    static const ButtonBindings& defaultButtonBindings();

    // Announced before any observable property changes.
    core::Signal<>& objectWillChange() const { return objectWillChange_; }

    UserDefaults& defaults() const { return defaults_; }

#define FARVOX_SETTING(Type, name, Setter)             \
    const Type& name() const {                         \
        return name##_.value();                        \
    }                                                  \
    core::Signal<const Type&>& name##Changes() const { \
        return name##_.changes();                      \
    }                                                  \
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
    FARVOX_SETTING(bool, checksForPreReleaseUpdates, setChecksForPreReleaseUpdates)
    FARVOX_SETTING(bool, experimentalContinuousRecordingEnabled,
                   setExperimentalContinuousRecordingEnabled)
    FARVOX_SETTING(bool, voiceFnTapModeEnabled, setVoiceFnTapModeEnabled)
    FARVOX_SETTING(VoiceKeyMode, voiceKeyMode, setVoiceKeyMode)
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
    FARVOX_SETTING(std::int64_t, onboardingCompletedVersion, setOnboardingCompletedVersion)
    // Plain assignment of the step; setOnboardingStep() below keeps a completed onboarding.
    FARVOX_SETTING(OnboardingStep, onboardingStep, assignOnboardingStep)
    FARVOX_SETTING(OnboardingRemoteAvailability, onboardingRemoteAvailability,
                   assignOnboardingRemoteAvailability)
    FARVOX_SETTING(OnboardingControlMethod, onboardingControlMethod, setOnboardingControlMethod)
    FARVOX_SETTING(OnboardingVoiceTool, onboardingVoiceTool, assignOnboardingVoiceTool)
#undef FARVOX_SETTING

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

    // --- Button mappings ---
    ConfiguredButtonAction configuredAction(RemoteButton button, ButtonTrigger trigger,
                                            std::optional<core::Uuid> remoteProfileID) const;
    ConfiguredButtonAction secondaryButtonBinding(RemoteButton button, ButtonTrigger trigger) const;
    ButtonAction buttonAction(RemoteButton button, std::optional<core::Uuid> remoteProfileID) const;
    std::optional<CustomKeyboardShortcut> buttonShortcut(
        RemoteButton button, std::optional<core::Uuid> remoteProfileID) const;
    bool isRapidPressEnabled(RemoteButton button, std::optional<core::Uuid> remoteProfileID) const;
    bool hasMultiPressActions(RemoteButton button, std::optional<core::Uuid> remoteProfileID) const;
    void setButtonAction(ButtonAction action, RemoteButton button, ButtonTrigger trigger);
    void setButtonShortcut(std::optional<CustomKeyboardShortcut> shortcut, RemoteButton button,
                           ButtonTrigger trigger);
    void setButtonApplicationProfileID(std::optional<core::Uuid> id, RemoteButton button,
                                       ButtonTrigger trigger);
    void setRapidPressEnabled(bool enabled, RemoteButton button);
    void resetButtonMappings();

    // --- Remote device profiles ---
    std::optional<RemoteDeviceProfile> selectedRemoteDeviceProfile() const;
    void selectRemoteProfile(const core::Uuid& id);
    RemoteDeviceMappings mappingsForNewRemoteProfile() const;
    core::Uuid remoteProfileID(const core::Uuid& bluetoothIdentifier);
    core::Uuid remoteProfileID(const std::string& hidFingerprint);
    std::optional<core::Uuid> existingRemoteProfileID(const core::Uuid& bluetoothIdentifier) const;
    std::optional<core::Uuid> existingRemoteProfileID(const std::string& hidFingerprint) const;
    void updateRemoteModel(XiaomiRemoteModel model, const core::Uuid& profileID);
    std::optional<CustomApplicationProfile> customApplicationProfile(
        const std::optional<core::Uuid>& id) const;
    core::Uuid addCustomApplicationProfile(const CustomApplicationProfile& profile);
    void updateCustomApplicationProfile(const CustomApplicationProfile& profile);
    // The mappings a reset gives, in the stored form.
    static const RemoteDeviceMappings& defaultRemoteDeviceMappings();

    // --- Usage statistics ---
    void recordButtonPress(UsageControl control, UsageEventSource source, core::WallTime at,
                           const UsageCalendar& calendar);
    void recordVoiceSession(std::optional<core::WallTime> startedAt, core::WallTime endedAt,
                            double duration, UsageEventSource source,
                            const UsageCalendar& calendar);
    UsageStatistics usageStatistics(UsageStatisticsPeriod period, core::WallTime now,
                                    const UsageCalendar& calendar) const;
    std::vector<UsageStatisticsBucket> dailyUsageStatistics(int dayCount, core::WallTime endingAt,
                                                            const UsageCalendar& calendar) const;
    std::pair<UsageStatistics, std::vector<UsageStatisticsBucket>> usageStatisticsBuckets(
        int weekCount, core::WallTime endingAt, const UsageCalendar& calendar) const;

    // --- Onboarding ---
    void setOnboardingStep(OnboardingStep step);
    void recordFirstUseEvent(FirstUseEventKind kind, OnboardingStep step,
                             std::optional<FirstUseFailureReason> failureReason,
                             std::optional<std::int64_t> voiceAttemptID,
                             std::optional<FirstUseVoiceAttemptResult> voiceResult,
                             core::WallTime at);
    std::vector<FirstUseEvent> firstUseEvents() const;
    void setOnboardingVoiceTool(OnboardingVoiceTool tool);
    void setOnboardingRemoteAvailability(OnboardingRemoteAvailability availability);
    void completeOnboarding();
    void resetOnboarding();

    // --- Personalised configuration ---
    // The document's bytes (pretty-printed, keys sorted).
    // Throws ConfigurationEncodingError when a number JSON cannot hold is among the settings.
    std::string exportPersonalizedConfiguration() const;
    VoiceKeySettings currentVoiceKeySettings() const;
    // Validates the document and tells which voice key settings it would bring in.
    VoiceKeySettings voiceKeySettings(std::string_view configurationData) const;
    // Throws ConfigurationDecodingError or AppConfigurationError.
    PersonalizedConfiguration validatedConfiguration(std::string_view configurationData) const;
    // Validates again and writes every covered setting; nothing is written when it throws.
    void applyPersonalizedConfiguration(std::string_view configurationData);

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
    void keepUnreadableValueAside(std::string_view key);
    void load();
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

    Published<double> gainDB_{10.0};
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
};

}  // namespace farvox::foundation
