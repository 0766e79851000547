#include "app/foundation/ConfigurationTransfer.h"
#include "app/model/BridgeAppModel.h"

namespace farvox::model {

using foundation::AppConfigurationError;

void BridgeAppModel::importConfiguration(std::string_view configurationData) {
    const bool streaming = isStreaming_.value();
    try {
        // Decodes and validates the whole document; nothing is applied when it throws.
        const auto incoming = settings_.voiceKeySettings(configurationData);
        if (incoming == settings_.currentVoiceKeySettings()) {
            settings_.applyPersonalizedConfiguration(configurationData);
        } else {
            // The voice key never changes under a running session, nor while it cannot be let go.
            if (streaming || !forceReleaseVoiceKey()) {
                throw AppConfigurationError(AppConfigurationError::Kind::unsafeVoiceKeyChange);
            }
            settings_.applyPersonalizedConfiguration(configurationData);
            preferredInputSourceMonitor().endSession(
                "voice_session_end", voice::PreferredInputSourceMonitor::Owner::explicitVoice);
        }
    } catch (const AppConfigurationError& error) {
        if (error.kind() == AppConfigurationError::Kind::unsafeVoiceKeyChange) {
            log("CONFIGURATION IMPORT rejected reason=unsafe_voice_key_change");
        }
        throw;
    }
    stopLongRecording("audio_reconfigure");
    if (audioRouting_.isVirtualAudioRequired()) {
        audioRouting_.rebindAudioOutput("configuration_import");
    } else {
        audioRouting_.releaseVirtualAudio("configuration_import");
    }
    refreshVoiceTrigger(true);
}

}  // namespace farvox::model
