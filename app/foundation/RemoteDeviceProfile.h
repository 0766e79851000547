#pragma once

#include <map>
#include <optional>
#include <string>

#include "app/foundation/ButtonAction.h"
#include "app/foundation/ConfiguredButtonAction.h"
#include "app/foundation/CustomKeyboardShortcut.h"
#include "app/foundation/RemoteButton.h"
#include "app/foundation/XiaomiRemoteModel.h"
#include "platform/core/Uuid.h"

namespace farvox::foundation {

// The working form of one remote's button configuration, keyed by the enumerations.
using ButtonBindings = std::map<RemoteButton, ButtonAction>;
using ButtonShortcuts = std::map<RemoteButton, CustomKeyboardShortcut>;
using ButtonApplicationProfileIDs = std::map<RemoteButton, core::Uuid>;
using SecondaryButtonBindings =
    std::map<RemoteButton, std::map<ButtonTrigger, ConfiguredButtonAction>>;
using ButtonRapidPressEnabled = std::map<RemoteButton, bool>;

// The stored form of one remote's button configuration: every map keyed by the button's raw
// value text (the secondary inner maps by the trigger's raw value text). The texts are not
// checked when stored or read; only the conversion to the working form drops unknown ones.
// An absent optional map differs from an empty one.
struct RemoteDeviceMappings {
    std::map<std::string, ButtonAction> buttonBindings;
    std::map<std::string, CustomKeyboardShortcut> buttonShortcuts;
    std::optional<std::map<std::string, core::Uuid>> buttonApplicationProfileIDs;
    std::map<std::string, std::map<std::string, ConfiguredButtonAction>> secondaryButtonBindings;
    std::optional<std::map<std::string, bool>> buttonRapidPressEnabled;

    friend bool operator==(const RemoteDeviceMappings&, const RemoteDeviceMappings&) = default;
};

// A known remote with its identity, model and own button mappings.
struct RemoteDeviceProfile {
    core::Uuid id;
    XiaomiRemoteModel model = XiaomiRemoteModel::unknown;
    std::string customName;
    std::optional<core::Uuid> bluetoothIdentifier;
    std::optional<std::string> hidFingerprint;
    RemoteDeviceMappings mappings;

    friend bool operator==(const RemoteDeviceProfile&, const RemoteDeviceProfile&) = default;
};

// Working form to stored form: re-keyed by raw values; an empty application-profile map is
// left out, and of the rapid-press flags only the true ones are kept (none at all: left out).
RemoteDeviceMappings encodeButtonMappingDictionaries(const ButtonBindings& bindings,
                                                     const ButtonShortcuts& shortcuts,
                                                     const ButtonApplicationProfileIDs& profileIDs,
                                                     const SecondaryButtonBindings& secondary,
                                                     const ButtonRapidPressEnabled& rapidPress);

// Stored form to working form: entries whose text names no button (or, inside the secondary
// bindings, no trigger) are dropped, as is a button left without triggers; an absent optional
// map gives an empty one.
ButtonBindings decodeButtonBindings(const std::map<std::string, ButtonAction>& stored);
ButtonShortcuts decodeButtonShortcuts(const std::map<std::string, CustomKeyboardShortcut>& stored);
ButtonApplicationProfileIDs decodeButtonApplicationProfileIDs(
    const std::optional<std::map<std::string, core::Uuid>>& stored);
SecondaryButtonBindings decodeSecondaryButtonBindings(
    const std::map<std::string, std::map<std::string, ConfiguredButtonAction>>& stored);
ButtonRapidPressEnabled decodeButtonRapidPressEnabled(
    const std::optional<std::map<std::string, bool>>& stored);

void to_json(core::Json& json, const RemoteDeviceMappings& mappings);
void from_json(const core::Json& json, RemoteDeviceMappings& mappings);
void to_json(core::Json& json, const RemoteDeviceProfile& profile);
void from_json(const core::Json& json, RemoteDeviceProfile& profile);

}  // namespace farvox::foundation
