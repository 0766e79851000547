#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/remote/XiaomiBluetoothBridgeDelegate.h"

namespace farvox::remote {

// The application model as the tests see it: records every call as a line of text
// ("state connecting", "start", "end", "audio 240", "battery 80", "power on_battery",
// "model rc003") and keeps the audio blocks. Hooks let a test answer like the model does
// (closeMicrophone from inside a stream start, openMicrophone from inside a stream end).
class RecordingBridgeDelegate final : public XiaomiBluetoothBridgeDelegate {
  public:
    void bluetoothBridgeStateDidChange(XiaomiBluetoothBridge& bridge,
                                       const BluetoothBridgeState& state) override;
    void bluetoothBridgeDidStartVoiceStream(XiaomiBluetoothBridge& bridge) override;
    void bluetoothBridgeDidEndVoiceStream(XiaomiBluetoothBridge& bridge) override;
    void bluetoothBridgeDidReceiveAudio(XiaomiBluetoothBridge& bridge,
                                        AudioSamples samples) override;
    void bluetoothBridgeDidUpdateBatteryLevel(XiaomiBluetoothBridge& bridge,
                                              std::optional<int> level) override;
    void bluetoothBridgeDidUpdatePowerState(
        XiaomiBluetoothBridge& bridge, std::optional<foundation::RemotePowerState> state) override;
    void bluetoothBridgeDidIdentifyModel(XiaomiBluetoothBridge& bridge,
                                         foundation::XiaomiRemoteModel model) override;

    std::vector<std::string> events;
    std::vector<BluetoothBridgeState> states;
    std::vector<AudioSamples> blocks;
    std::function<void(XiaomiBluetoothBridge&)> onStreamStart;
    std::function<void(XiaomiBluetoothBridge&)> onStreamEnd;
    std::function<void(XiaomiBluetoothBridge&)> onAudio;

    // All samples received, concatenated.
    AudioSamples allSamples() const;
    void clear();
};

}  // namespace farvox::remote
