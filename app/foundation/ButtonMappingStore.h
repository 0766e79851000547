#pragma once

#include <optional>

#include "app/foundation/ButtonAction.h"
#include "app/foundation/ButtonTrigger.h"
#include "app/foundation/ConfiguredButtonAction.h"
#include "app/foundation/CustomApplicationProfile.h"
#include "app/foundation/CustomKeyboardShortcut.h"
#include "app/foundation/RemoteButton.h"
#include "platform/core/Uuid.h"

namespace farvox::foundation {

// What each button of the remote does on each trigger, and the custom application profiles a
// button can open. Readers given a remote profile answer from that profile's mappings; given
// none (or the selected profile), from the mappings in effect. Writers change the mappings in
// effect, which are kept in the selected remote profile too.
class ButtonMappingStore {
  public:
    virtual ~ButtonMappingStore() = default;

    virtual ConfiguredButtonAction configuredAction(
        RemoteButton button, ButtonTrigger trigger,
        std::optional<core::Uuid> remoteProfileID) const = 0;
    virtual ConfiguredButtonAction secondaryButtonBinding(RemoteButton button,
                                                          ButtonTrigger trigger) const = 0;
    virtual ButtonAction buttonAction(RemoteButton button,
                                      std::optional<core::Uuid> remoteProfileID) const = 0;
    virtual std::optional<CustomKeyboardShortcut> buttonShortcut(
        RemoteButton button, std::optional<core::Uuid> remoteProfileID) const = 0;
    virtual bool isRapidPressEnabled(RemoteButton button,
                                     std::optional<core::Uuid> remoteProfileID) const = 0;
    virtual bool hasMultiPressActions(RemoteButton button,
                                      std::optional<core::Uuid> remoteProfileID) const = 0;
    virtual void setButtonAction(ButtonAction action, RemoteButton button,
                                 ButtonTrigger trigger) = 0;
    virtual void setButtonShortcut(std::optional<CustomKeyboardShortcut> shortcut,
                                   RemoteButton button, ButtonTrigger trigger) = 0;
    virtual void setButtonApplicationProfileID(std::optional<core::Uuid> id, RemoteButton button,
                                               ButtonTrigger trigger) = 0;
    virtual void setRapidPressEnabled(bool enabled, RemoteButton button) = 0;
    virtual void resetButtonMappings() = 0;

    virtual std::optional<CustomApplicationProfile> customApplicationProfile(
        const std::optional<core::Uuid>& id) const = 0;
    virtual core::Uuid addCustomApplicationProfile(const CustomApplicationProfile& profile) = 0;
    virtual void updateCustomApplicationProfile(const CustomApplicationProfile& profile) = 0;
};

}  // namespace farvox::foundation
