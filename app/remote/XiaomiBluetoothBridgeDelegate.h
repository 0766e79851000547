#pragma once

#include <memory>
#include <optional>
#include <utility>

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

// The delegate of one bridge as the bridge's parts reach it: called with the bridge, while it
// lives.
class BridgeDelegateHandle {
  public:
    BridgeDelegateHandle(XiaomiBluetoothBridge& bridge,
                         std::weak_ptr<XiaomiBluetoothBridgeDelegate> delegate)
        : bridge_(bridge), delegate_(std::move(delegate)) {}

    // `call(delegate, bridge)`, when the delegate still lives.
    template <typename Call>
    void notify(Call&& call) const {
        if (auto delegate = delegate_.lock()) {
            std::forward<Call>(call)(*delegate, bridge_);
        }
    }

  private:
    XiaomiBluetoothBridge& bridge_;
    std::weak_ptr<XiaomiBluetoothBridgeDelegate> delegate_;
};

}  // namespace farvox::remote
