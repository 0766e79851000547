/*
 * Builds a simulated Bluetooth voice remote for tests: selectScriptedRemote stores a profile in
 * the settings, addRemote puts the matching peripheral into the scripted world, and bytes and
 * frame make the payloads it sends. The profile and the peripheral are tied together by the
 * identifier alone, so a test that wants the selected remote passes kRemoteId to addRemote.
 */
#pragma once

#include <initializer_list>
#include <memory>

#include "app/foundation/AppSettings.h"
#include "app/remote/AtvvProtocol.h"
#include "app/remote/ScriptedBluetoothCentral.h"

// A scripted voice remote for the model's tests: its identity, its GATT table and its frames.
namespace farvox::model::testing {

using remote::Bytes;
using remote::ScriptedPeripheral;

// The parse results are dereferenced unchecked, so these literals must stay well-formed UUIDs.
inline const core::Uuid kRemoteId = *core::Uuid::parse("11111111-2222-4333-8444-555555555555");
inline const core::Uuid kOtherId = *core::Uuid::parse("99999999-2222-4333-8444-555555555555");
inline const core::Uuid kProfileId = *core::Uuid::parse("AAAAAAAA-2222-4333-8444-555555555555");

// Makes the scripted remote (kRemoteId, an RC003) the selected remote profile.
inline void selectScriptedRemote(foundation::AppSettings& settings) {
    foundation::RemoteDeviceProfile profile;
    profile.id = kProfileId;
    profile.model = foundation::XiaomiRemoteModel::rc003;
    profile.bluetoothIdentifier = kRemoteId;
    settings.setRemoteDeviceProfiles({profile});
    settings.selectRemoteProfile(kProfileId);
}

inline Bytes bytes(std::initializer_list<int> values) {
    Bytes out;
    for (int v : values) {
        // Taking ints lets callers mix literals and constants without casts; only the low eight
        // bits are kept, so 0x10B would become 0x0B.
        out.push_back(static_cast<std::uint8_t>(v));
    }
    return out;
}

// A voice remote with the full GATT table that answers the capability request.
inline std::shared_ptr<ScriptedPeripheral> addRemote(remote::ScriptedBluetoothWorld& world,
                                                     const core::Uuid& identifier) {
    namespace atvv = remote::atvv;
    auto peripheral = world.addPeripheral(identifier, "MI RC");
    const std::uint32_t tx = remote::kPropertyWrite | remote::kPropertyWriteWithoutResponse;
    peripheral->services = {
        {atvv::serviceUuid(),
         {{atvv::serviceUuid(), atvv::transmitUuid(), tx},
          {atvv::serviceUuid(), atvv::audioUuid(), remote::kPropertyNotify},
          {atvv::serviceUuid(), atvv::controlUuid(), remote::kPropertyNotify}}},
        {atvv::batteryServiceUuid(),
         {{atvv::batteryServiceUuid(), atvv::batteryLevelUuid(),
           remote::kPropertyRead | remote::kPropertyNotify}}},
    };
    peripheral->values[atvv::batteryLevelUuid()] = {140};
    // The handler is stored inside the peripheral, so it captures a raw pointer: a captured
    // shared_ptr would keep the peripheral alive for ever. The answer is sent from within the
    // write itself.
    peripheral->onWrite = [p = peripheral.get()](const ScriptedPeripheral::Write& write) {
        if (write.value == remote::atvvGetCapsCommand()) {
            p->notify(atvv::controlUuid(), bytes({0x0B, 0x01, 0x00, 0x02, 0x03, 0x00, 0x00}));
        }
    };
    return peripheral;
}

// One 120-byte ADPCM frame (240 samples once decoded).
inline Bytes frame(int index) {
    Bytes out(120);
    for (std::size_t i = 0; i < out.size(); ++i) {
        // Bytes wrap at 256: frame 0 starts 11, 48, 85 and frame 1 starts 16, 53, 90, so
        // neighbouring frames can be told apart.
        out[i] = static_cast<std::uint8_t>(i * 37 + 11 + static_cast<std::size_t>(index) * 5);
    }
    return out;
}

}  // namespace farvox::model::testing
