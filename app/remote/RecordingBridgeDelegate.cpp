/*
 * Appends one line per bridge callback to a single list, so that the order across different kinds
 * of call can be compared, and keeps states and audio blocks in lists of their own. Where a
 * callback has a hook, the hook runs last, after the recording. A callback that the bridge makes
 * while a hook runs therefore adds its line after the one that caused it.
 */
#include "app/remote/RecordingBridgeDelegate.h"

namespace farvox::remote {

void RecordingBridgeDelegate::bluetoothBridgeStateDidChange(XiaomiBluetoothBridge&,
                                                            const BluetoothBridgeState& state) {
    states.push_back(state);
    events.push_back("state " + state.description());
}

void RecordingBridgeDelegate::bluetoothBridgeDidStartVoiceStream(XiaomiBluetoothBridge& bridge) {
    events.push_back("start");
    if (onStreamStart) {
        onStreamStart(bridge);
    }
}

void RecordingBridgeDelegate::bluetoothBridgeDidEndVoiceStream(XiaomiBluetoothBridge& bridge) {
    events.push_back("end");
    if (onStreamEnd) {
        onStreamEnd(bridge);
    }
}

void RecordingBridgeDelegate::bluetoothBridgeDidReceiveAudio(XiaomiBluetoothBridge& bridge,
                                                             AudioSamples samples) {
    // The size is taken before the move below, which may leave samples empty.
    events.push_back("audio " + std::to_string(samples.size()));
    blocks.push_back(std::move(samples));
    if (onAudio) {
        onAudio(bridge);
    }
}

void RecordingBridgeDelegate::bluetoothBridgeDidUpdateBatteryLevel(XiaomiBluetoothBridge&,
                                                                   std::optional<int> level) {
    // A level of 0 is recorded as "battery 0"; only a missing level gives "none".
    events.push_back("battery " + (level ? std::to_string(*level) : std::string("none")));
}

void RecordingBridgeDelegate::bluetoothBridgeDidUpdatePowerState(
    XiaomiBluetoothBridge&, std::optional<foundation::RemotePowerState> state) {
    const std::string text =
        state ? std::string(foundation::remotePowerStateLogName(*state)) : "none";
    events.push_back("power " + text);
}

void RecordingBridgeDelegate::bluetoothBridgeDidIdentifyModel(XiaomiBluetoothBridge&,
                                                              foundation::XiaomiRemoteModel model) {
    events.push_back("model " + std::string(core::rawValue(model)));
}

AudioSamples RecordingBridgeDelegate::allSamples() const {
    AudioSamples all;
    // Blocks are joined in order of arrival; with none recorded the result is empty.
    for (const auto& block : blocks) {
        all.insert(all.end(), block.begin(), block.end());
    }
    return all;
}

void RecordingBridgeDelegate::clear() {
    // The hooks stay set, so a test can clear the record midway and go on with the same answers.
    events.clear();
    states.clear();
    blocks.clear();
}

}  // namespace farvox::remote
