#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/Logger.h"
#include "platform/core/Scheduler.h"
#include "remote-transports/BluetoothPeripheral.h"
#include "remote-transports/RemoteTransport.h"

namespace farvox::transports {

// The watch remote: while it runs, this computer is a Bluetooth LE peripheral offering the
// watch service and advertising it; it runs the watch's handshake (the user approves every
// watch), passes its buttons and voice requests to the owner, reassembles and decodes its ADPCM
// voice frames and sends JSON notifications back. All of its work runs on the queue it is given
// (named "Farvox.watchBluetooth" in the application; a ManualScheduler in tests), where the
// peripheral must deliver its events too.
//
// The watch's hello names an identity key that it never proves, so a key in a hello counts for
// nothing: every watch is shown to the user, and its request carries no fingerprint.
class WatchBluetoothRemoteServer final : public NearbyRemoteTransport {
  public:
    struct Environment {
        core::Scheduler& queue;
        core::Logger& logger;
        BluetoothPeripheralFactory& peripherals;
        // The computer's name, sent to an approved watch.
        std::string macName;
        std::optional<std::string> appVersion;
    };

    explicit WatchBluetoothRemoteServer(Environment environment);
    // Work already queued does nothing once the server is gone; destroy it on its queue (or
    // while the queue runs nothing).
    ~WatchBluetoothRemoteServer() override;
    WatchBluetoothRemoteServer(const WatchBluetoothRemoteServer&) = delete;
    WatchBluetoothRemoteServer& operator=(const WatchBluetoothRemoteServer&) = delete;

    void setCallbacks(RemoteTransportCallbacks callbacks) override;
    void start() override;
    void stop() override;
    void updateButtonTitles(ButtonTitles titles) override;

    // What a watch can make this side hold: frames still missing chunks (the oldest is dropped
    // beyond this) and notifications the peripheral has not taken yet (newer ones are dropped).
    static constexpr std::size_t maximumPendingFrames = 16;
    static constexpr std::size_t maximumPendingNotifications = 64;

  private:
    struct Core;
    std::shared_ptr<Core> core_;
};

}  // namespace farvox::transports
