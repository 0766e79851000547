#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/foundation/LocalizationStore.h"
#include "app/foundation/RemoteDeviceProfile.h"
#include "app/foundation/XiaomiRemoteModel.h"
#include "app/settings/SettingsState.h"
#include "platform/core/Uuid.h"

namespace farvox::settings {

// One connected remote as its card shows it.
struct RemoteDeviceCard {
    core::Uuid id;
    std::string name;
    // The remote whose mappings the mapping page edits.
    bool isCurrent = false;
    // "battery.0percent" ... "battery.100percent".
    std::string batterySymbol;
    StatusTint batteryTint = StatusTint::secondary;
    // The level followed by "%", or "—" with no level.
    std::string levelText;
    // The bolt over the battery while the remote is on external power or charging.
    bool showsChargingBadge = false;
    // The tooltip of the battery: where the remote's power comes from.
    std::string powerText;

    friend bool operator==(const RemoteDeviceCard&, const RemoteDeviceCard&) = default;
};

// What the remote list reads from the settings and the model.
struct RemoteDeviceListSource {
    std::vector<foundation::RemoteDeviceProfile> profiles;
    std::optional<core::Uuid> selectedProfileID;
    std::set<core::Uuid> connectedProfileIDs;
    std::map<core::Uuid, int> batteryLevels;
    std::map<core::Uuid, foundation::RemotePowerState> powerStates;
};

// The cards of the connected remotes, in the stored order of the known ones; empty when none is
// connected (the list then shows the connection status).
std::vector<RemoteDeviceCard> remoteDeviceCards(const RemoteDeviceListSource& source,
                                                const foundation::LocalizationStore& localization);

// The card's name: the model's title, followed by a space and the remote's position among the
// known remotes of its model when more than one of that model is known.
std::string remoteDeviceName(const std::vector<foundation::RemoteDeviceProfile>& profiles,
                             const foundation::RemoteDeviceProfile& profile,
                             const foundation::LocalizationStore& localization);

std::string batterySymbol(std::optional<int> level);
StatusTint batteryTint(std::optional<int> level);
// The localisation key of the battery's tooltip.
std::string powerTextKey(std::optional<foundation::RemotePowerState> powerState, bool hasLevel);

}  // namespace farvox::settings
