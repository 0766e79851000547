#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/foundation/AppLogger.h"
#include "app/remote/AtvvAudioDecoding.h"
#include "app/remote/AtvvProtocol.h"
#include "app/remote/BluetoothCentral.h"
#include "app/remote/XiaomiBluetoothBridgeDelegate.h"
#include "platform/core/Scheduler.h"

namespace farvox::remote {

class BluetoothRemoteConnection;

// The voice channel of a connected remote: subscribes to its audio and control
// characteristics, asks for its capabilities, opens, closes and extends the microphone, follows
// the remote's stream start, stop and sync messages and its voice key, and hands decoded audio
// frames to the delegate. It runs on `connection`, whose phase gates it and which it fails when
// the remote misbehaves. Single-threaded, on the scheduler's (main) queue.
class VoiceProtocolSession {
  public:
    static constexpr double kCancelledOpenWindowSeconds = 2.0;
    static constexpr double kAfterStopWindowSeconds = 0.3;

    struct Dependencies {
        core::Scheduler& scheduler;
        core::Logger& logger;
        // The user's voice gain in decibels, read once per decoded frame.
        std::function<double()> voiceGainDecibels;
    };

    VoiceProtocolSession(Dependencies dependencies, BluetoothRemoteConnection& connection,
                         const BridgeDelegateHandle& delegate);
    VoiceProtocolSession(const VoiceProtocolSession&) = delete;
    VoiceProtocolSession& operator=(const VoiceProtocolSession&) = delete;

    bool openMicrophone();
    bool closeMicrophone();
    bool extendMicrophone();

    // The characteristics of the voice service, as discovered.
    void handleCharacteristics(
        BluetoothPeripheral& peripheral,
        const std::optional<std::vector<GattCharacteristic>>& characteristics,
        const OptionalError& error);
    // A subscription of the voice service changed (or failed).
    void handleNotificationState(const GattCharacteristic& characteristic, bool isNotifying,
                                 const OptionalError& error);
    // A notification of the control characteristic.
    void handleControl(const Bytes& value);
    // A notification of the audio characteristic.
    void handleAudio(const Bytes& value);

    // A stream in progress ends; the microphone counts as closed and decoding starts over.
    void resetStream();
    // Decoding starts over: partial frame, pending sync and decoder state dropped.
    void resetDecoding();
    // The peripheral is gone: its characteristics, subscriptions and capabilities are forgotten
    // and any stream ends.
    void forgetPeripheral();

    // The decoder, whose nibble order the remote's model decides.
    IMAADPCMDecoder& decoder() { return decoder_; }
    const IMAADPCMDecoder& decoder() const { return decoder_; }
    const ATVVCapabilities& capabilities() const { return capabilities_; }
    const std::optional<PendingAudioSync>& pendingSync() const { return pendingSync_; }
    std::size_t pendingAudioByteCount() const { return accumulator_.pendingByteCount(); }
    bool isStreaming() const { return streaming_; }
    bool isMicrophoneOpened() const { return microphoneOpened_; }
    std::uint8_t sessionID() const { return sessionID_; }

  private:
    void requestCapabilities();
    void handleCapabilitiesResponse(const Bytes& value);
    void handleAudioStart(const Bytes& value);
    void handleAudioSync(const Bytes& value);
    // False when the audio is to be dropped (or the stream ended from inside the delegate).
    bool acceptAudio(std::size_t byteCount);
    bool writeCommand(const Bytes& command);
    void beginStream();
    void endStream();
    void fail(const std::string& key);
    bool isReady() const;
    double secondsSince(core::MonotonicTime time) const;
    void log(const std::string& line) { dependencies_.logger.log(line); }

    Dependencies dependencies_;
    BluetoothRemoteConnection& connection_;
    const BridgeDelegateHandle& delegate_;

    std::optional<GattCharacteristic> transmitCharacteristic_;
    std::optional<GattCharacteristic> audioCharacteristic_;
    std::optional<GattCharacteristic> controlCharacteristic_;
    std::set<core::Uuid> subscribedUUIDs_;
    bool capabilitiesRequested_ = false;
    bool capabilitiesConfirmed_ = false;
    ATVVCapabilities capabilities_;
    IMAADPCMDecoder decoder_;
    FrameAccumulator accumulator_;
    std::optional<PendingAudioSync> pendingSync_;
    bool streaming_ = false;
    bool microphoneOpened_ = false;
    std::optional<core::MonotonicTime> cancelledMicrophoneOpenAt_;
    std::uint8_t sessionID_ = 0;
    std::optional<core::MonotonicTime> lastStopAt_;
};

}  // namespace farvox::remote
