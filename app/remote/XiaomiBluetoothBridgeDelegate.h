#pragma once

#include <optional>

#include "app/foundation/XiaomiRemoteModel.h"
#include "app/remote/AtvvAudioDecoding.h"
#include "app/remote/BluetoothBridgeState.h"

namespace farvox::remote {

class XiaomiBluetoothBridge;

// How a voice-remote link reports to the application model. Every call is made synchronously on
// the main queue; the model may call back into the bridge: closeMicrophone from inside
// bluetoothBridgeDidStartVoiceStream, openMicrophone from inside bluetoothBridgeDidEndVoiceStream.
class XiaomiBluetoothBridgeDelegate {
  public:
    virtual ~XiaomiBluetoothBridgeDelegate() = default;
    // After every change of the bridge's state (not when the new state equals the old one).
    virtual void bluetoothBridgeStateDidChange(XiaomiBluetoothBridge& bridge,
                                               const BluetoothBridgeState& state) = 0;
    virtual void bluetoothBridgeDidStartVoiceStream(XiaomiBluetoothBridge& bridge) = 0;
    virtual void bluetoothBridgeDidEndVoiceStream(XiaomiBluetoothBridge& bridge) = 0;
    // One decoded frame: 16-bit samples, 16 kHz mono; the receiver owns them.
    virtual void bluetoothBridgeDidReceiveAudio(XiaomiBluetoothBridge& bridge,
                                                AudioSamples samples) = 0;
    // 0…255, or none when it cannot be known.
    virtual void bluetoothBridgeDidUpdateBatteryLevel(XiaomiBluetoothBridge& bridge,
                                                      std::optional<int> level) = 0;
    virtual void bluetoothBridgeDidUpdatePowerState(
        XiaomiBluetoothBridge& bridge, std::optional<foundation::RemotePowerState> state) = 0;
    virtual void bluetoothBridgeDidIdentifyModel(XiaomiBluetoothBridge& bridge,
                                                 foundation::XiaomiRemoteModel model) = 0;
};

}  // namespace farvox::remote
