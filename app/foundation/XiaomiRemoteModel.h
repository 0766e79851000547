#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "app/foundation/RawValueJson.h"

namespace farvox::foundation {

// The remote's hardware model.
enum class XiaomiRemoteModel : std::uint8_t { rc001, rc003, unknown };

}  // namespace farvox::foundation

template <>
struct farvox::core::RawValueTable<farvox::foundation::XiaomiRemoteModel> {
    using XiaomiRemoteModel = foundation::XiaomiRemoteModel;
    static constexpr std::array<std::pair<XiaomiRemoteModel, std::string_view>, 3> entries{{
        {XiaomiRemoteModel::rc001, "rc001"},
        {XiaomiRemoteModel::rc003, "rc003"},
        {XiaomiRemoteModel::unknown, "unknown"},
    }};
};

namespace farvox::foundation {

FARVOX_RAW_VALUE_JSON(XiaomiRemoteModel)

// The model named by the Device Information Model Number String; never `unknown`.
std::optional<XiaomiRemoteModel> xiaomiRemoteModel(std::string_view modelNumber);

// The remote's power source, kept in memory only.
enum class RemotePowerState : std::uint8_t { onBattery, externalPower, charging, unknown };

// From the value of the Battery Level Status characteristic; none when it is shorter than 3 bytes.
std::optional<RemotePowerState> remotePowerState(std::string_view batteryLevelStatus);

// The word that log lines use for a power state ("on_battery", "external_power", …).
std::string_view remotePowerStateLogName(RemotePowerState state);

}  // namespace farvox::foundation
