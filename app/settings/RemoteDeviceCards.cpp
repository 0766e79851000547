/*
 * Turns the known remotes and their latest readings into plain values for the cards.
 * remoteDeviceCards() walks the profiles in order, drops those not connected and derives each
 * text, symbol and tint from the battery level and power state with the small functions above it.
 * Nothing is kept between calls.
 */
#include "app/settings/RemoteDeviceCards.h"

#include "app/ui/SettingsActions.h"

namespace farvox::settings {

namespace {

// Returns a copy of the value, or nothing for an unknown id, so a remote without a reading differs
// from one at 0.
template <typename Map>
auto lookup(const Map& map, const core::Uuid& id) -> std::optional<typename Map::mapped_type> {
    const auto found = map.find(id);
    if (found == map.end()) {
        return std::nullopt;
    }
    return found->second;
}

}  // namespace

// Takes all known profiles, not just the connected ones, so a remote keeps its number when another
// disconnects.
std::string remoteDeviceName(const std::vector<foundation::RemoteDeviceProfile>& profiles,
                             const foundation::RemoteDeviceProfile& profile,
                             const foundation::LocalizationStore& localization) {
    return ui::SettingsActions::remoteDisplayName(
        profiles, profile,
        localization.string(ui::SettingsActions::remoteModelNameKey(profile.model)));
}

// The limits are inclusive: 10 gives the empty symbol, 11 the 25 percent one, 76 the full one. No
// level looks empty too; batteryTint() tells the two apart, grey against red.
std::string batterySymbol(std::optional<int> level) {
    if (!level || *level <= 10) {
        return "battery.0percent";
    }
    if (*level <= 25) {
        return "battery.25percent";
    }
    if (*level <= 50) {
        return "battery.50percent";
    }
    if (*level <= 75) {
        return "battery.75percent";
    }
    return "battery.100percent";
}

StatusTint batteryTint(std::optional<int> level) {
    if (!level) {
        return StatusTint::secondary;
    }
    if (*level <= 10) {
        return StatusTint::red;
    }
    if (*level <= 25) {
        return StatusTint::orange;
    }
    return StatusTint::secondary;
}

// A power state that is present decides first, even `unknown`; an absent one equals none of the
// three, and then the level decides.
std::string powerTextKey(std::optional<foundation::RemotePowerState> powerState, bool hasLevel) {
    using foundation::RemotePowerState;
    if (powerState == RemotePowerState::externalPower) {
        return "remote.device.power.external";
    }
    if (powerState == RemotePowerState::charging) {
        return "remote.device.power.charging";
    }
    if (powerState == RemotePowerState::unknown) {
        return "remote.device.power.unknown";
    }
    return hasLevel ? "remote.device.power.battery" : "remote.device.battery_unavailable";
}

std::vector<RemoteDeviceCard> remoteDeviceCards(const RemoteDeviceListSource& source,
                                                const foundation::LocalizationStore& localization) {
    using foundation::RemotePowerState;
    std::vector<RemoteDeviceCard> cards;
    for (const auto& profile : source.profiles) {
        if (!source.connectedProfileIDs.contains(profile.id)) {
            continue;
        }
        const auto level = lookup(source.batteryLevels, profile.id);
        const auto powerState = lookup(source.powerStates, profile.id);
        RemoteDeviceCard card;
        card.id = profile.id;
        card.name = remoteDeviceName(source.profiles, profile, localization);
        // With no remote selected this is false for every card.
        card.isCurrent = source.selectedProfileID == profile.id;
        card.batterySymbol = batterySymbol(level);
        card.batteryTint = batteryTint(level);
        card.levelText = level ? std::to_string(*level) + "%" : "\u2014";
        card.showsChargingBadge = powerState == RemotePowerState::externalPower ||
                                  powerState == RemotePowerState::charging;
        card.powerText = localization.string(powerTextKey(powerState, level.has_value()));
        cards.push_back(std::move(card));
    }
    return cards;
}

}  // namespace farvox::settings
