#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/foundation/AppLanguage.h"
#include "app/foundation/ButtonAction.h"
#include "app/foundation/ConfiguredButtonAction.h"
#include "app/foundation/CustomApplicationProfile.h"
#include "app/foundation/CustomKeyboardShortcut.h"
#include "app/foundation/VoiceKeyMode.h"
#include "platform/core/JsonFwd.h"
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

// The settings' export to and import from a personalised configuration document.
class ConfigurationTransfer {
  public:
    virtual ~ConfigurationTransfer() = default;

    // The document's bytes (pretty-printed, keys sorted). The preferences file is brought up to
    // date first.
    // Throws ConfigurationEncodingError when a number JSON cannot hold is among the settings.
    virtual std::string exportPersonalizedConfiguration() const = 0;
    virtual VoiceKeySettings currentVoiceKeySettings() const = 0;
    // Validates the document and tells which voice key settings it would bring in.
    virtual VoiceKeySettings voiceKeySettings(std::string_view configurationData) const = 0;
    // Throws ConfigurationDecodingError or AppConfigurationError.
    virtual PersonalizedConfiguration validatedConfiguration(
        std::string_view configurationData) const = 0;
    // Validates again and writes every covered setting; nothing is written when it throws.
    virtual void applyPersonalizedConfiguration(std::string_view configurationData) = 0;
};

}  // namespace farvox::foundation
