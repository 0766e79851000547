#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/foundation/AppSettings.h"
#include "app/foundation/LocalizationStore.h"
#include "app/foundation/LocalizedMessage.h"
#include "app/foundation/LoginItemService.h"
#include "app/voice/SystemAudioLifecycle.h"
#include "platform/core/Signal.h"
#include "remote-transports/WebRemoteProtocol.h"

namespace farvox::model {

// The AI polishing feature, as the shell and the model use it.
class AIFeature {
  public:
    virtual ~AIFeature() = default;
    virtual void updateLocaleIdentifier(const std::string& localeIdentifier) = 0;
    virtual bool hudShouldBeVisible() const = 0;
    // A voice session started: the feature notes the field it will polish.
    virtual void startVoiceSession() = 0;
    // The voice session ended: the feature waits for the dictated text on its own.
    virtual void finishVoiceSession() = 0;
    // Once, when the model stops: cancels what runs and hides the status panel.
    virtual void stop() = 0;
    // Every new value of hudShouldBeVisible.
    core::Signal<bool> hudShouldBeVisibleChanged;
};

// The remote-button macro feature. Buttons and triggers are named by their raw values
// ("volume_up", "singleClick").
class MacroFeature {
  public:
    virtual ~MacroFeature() = default;
    virtual void updateLocaleIdentifier(const std::string& localeIdentifier) = 0;
    // While the binding editor captures remote presses: the button paths perform nothing.
    virtual bool isEditorActive() const = 0;
    virtual void setEditorActive(bool active) = 0;
    // Whether the remote's active button profile binds something usable to the button and
    // trigger; false for unknown names and once stopped.
    virtual bool hasActiveBinding(const std::optional<core::Uuid>& remoteProfileID,
                                  const std::string& button, const std::string& trigger) = 0;
    // The same while the button-profile page's editor waits on its buttons step.
    virtual bool isButtonProfileBindingEditorActive() const = 0;
    virtual void setButtonProfileBindingEditorActive(bool active) = 0;
    // A host-action binding hands its payload (the raw value of a ButtonAction) to the first, a
    // shortcut binding its key code and modifier names ("command", "shift", ...) to the second.
    using HostActionPerformer = std::function<bool(const std::string& payload)>;
    using ShortcutPerformer =
        std::function<bool(std::uint16_t keyCode, const std::vector<std::string>& modifiers)>;
    // Carries out what the remote's active button profile binds to the button and trigger: starts
    // the macro, or hands the host action or the shortcut over, and answers true; false when
    // nothing usable is bound, for unknown names and once stopped.
    virtual bool executeBoundAction(const std::optional<core::Uuid>& remoteProfileID,
                                    const std::string& button, const std::string& trigger,
                                    const HostActionPerformer& host,
                                    const ShortcutPerformer& shortcut) = 0;
    // Tells the binding editor which button was pressed; unknown names are ignored.
    virtual void noteButtonInteraction(const std::string& button) = 0;
    // At shutdown: the macro controller is disabled and the editor flag cleared.
    virtual void stop() = 0;
};

// The one core model, as the shell drives it.
class CoreModel {
  public:
    virtual ~CoreModel() = default;

    virtual foundation::AppSettings& settings() = 0;
    virtual AIFeature& privateFeature() = 0;
    virtual MacroFeature& macroFeature() = 0;
    virtual foundation::LoginItemService& loginItemService() = 0;

    virtual foundation::LocalizedMessage connectionStatus() const = 0;
    virtual foundation::LocalizedMessage audioStatus() const = 0;
    virtual foundation::LocalizedMessage hidStatus() const = 0;
    virtual bool isStreaming() const = 0;
    // What the status menu tells a phone or web user.
    virtual bool isPhoneRemoteSwitchedOn() const = 0;
    virtual bool isPhoneConnected() const = 0;
    virtual transports::WebRemoteSessionState webRemoteState() const = 0;
    // Any of the above changed (on the main thread).
    core::Signal<> statusChanged;

    // Starts once; later calls do nothing.
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual void scheduleHIDRecoveryAfterUpdate(double delaySeconds) = 0;
    virtual void handlePermissionChange() = 0;
    virtual void handleSystemAudioLifecycleEvent(voice::SystemAudioLifecycleEvent event) = 0;
    virtual void updateRemoteButtonTitles(
        const foundation::ButtonBindings& bindings, const foundation::ButtonShortcuts& shortcuts,
        const foundation::ButtonApplicationProfileIDs& applicationProfileIDs,
        const std::vector<foundation::CustomApplicationProfile>& profiles,
        const foundation::LocalizationStore& localization) = 0;
    virtual void startMissingBluetoothBridges() = 0;
    // Switch the phone remote, or the web remote's relay client, on (nothing when it runs).
    virtual void enablePhoneRemote() = 0;
    virtual void enableWebRemote() = 0;
};

}  // namespace farvox::model
