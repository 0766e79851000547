#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/foundation/AppSettings.h"
#include "app/foundation/LocalizationStore.h"
#include "app/foundation/LocalizedMessage.h"
#include "app/foundation/LoginItemService.h"
#include "app/shell/ShellTypes.h"
#include "app/voice/SystemAudioLifecycle.h"
#include "platform/core/Signal.h"

// What the shell uses of the subsystems around it. Each is an interface here so that the shell
// can be built and tested before they exist; the running application gets the real ones when
// they are built, and the stand-ins of StandIns.h until then.

namespace farvox::shell {

// The AI polishing feature.
class AIFeature {
  public:
    virtual ~AIFeature() = default;
    virtual void updateLocaleIdentifier(const std::string& localeIdentifier) = 0;
    virtual bool hudShouldBeVisible() const = 0;
    // Every new value of hudShouldBeVisible.
    core::Signal<bool> hudShouldBeVisibleChanged;
};

// The AI feature's floating status panel.
class AIHUD {
  public:
    virtual ~AIHUD() = default;
    virtual void setVisible(bool visible) = 0;
    virtual void hideImmediately() = 0;
};
using AIHUDFactory = std::function<std::unique_ptr<AIHUD>(AIFeature&)>;

// The remote-button macro feature.
class MacroFeature {
  public:
    virtual ~MacroFeature() = default;
    virtual void updateLocaleIdentifier(const std::string& localeIdentifier) = 0;
    virtual bool isEditorActive() const = 0;
    virtual void setEditorActive(bool active) = 0;
};

// The one core model.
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
    // Any of the four above changed (on the main thread).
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
};

}  // namespace farvox::shell
