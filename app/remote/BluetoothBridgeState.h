#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "app/foundation/LocalizedMessage.h"

namespace farvox::remote {

// What the user sees of a voice-remote link.
struct BluetoothBridgeState {
    enum class Kind {
        bluetoothUnavailable,
        ready,
        failed,
        stopped,
        scanning,
        connecting,
        discovering,
        reconnecting,
    };

    Kind kind = Kind::stopped;
    foundation::LocalizedMessage message;  // bluetoothUnavailable, failed
    std::string name;                      // ready

    static BluetoothBridgeState bluetoothUnavailable(foundation::LocalizedMessage message) {
        return {Kind::bluetoothUnavailable, std::move(message), {}};
    }
    static BluetoothBridgeState ready(std::string name) {
        return {Kind::ready, {}, std::move(name)};
    }
    static BluetoothBridgeState failed(foundation::LocalizedMessage message) {
        return {Kind::failed, std::move(message), {}};
    }
    static BluetoothBridgeState stopped() { return {Kind::stopped, {}, {}}; }
    static BluetoothBridgeState scanning() { return {Kind::scanning, {}, {}}; }
    static BluetoothBridgeState connecting() { return {Kind::connecting, {}, {}}; }
    static BluetoothBridgeState discovering() { return {Kind::discovering, {}, {}}; }
    static BluetoothBridgeState reconnecting() { return {Kind::reconnecting, {}, {}}; }

    // The connection status shown to the user.
    foundation::LocalizedMessage localizedStatus() const;
    // Case name and payload, as log lines print it: "ready(MI RC)", "failed(<key>)", "stopped".
    std::string description() const;

    friend bool operator==(const BluetoothBridgeState&, const BluetoothBridgeState&) = default;
};

// Where the connection of a link stands; every phase but `stopped` belongs to the generation of
// the central it was reached with.
struct BluetoothLifecyclePhase {
    enum class Kind {
        scanning,
        connecting,
        discovering,
        awaitingCapabilities,
        ready,
        disconnecting,
        waitingReconnect,
        waitingBluetoothPower,
        stopped,
    };

    Kind kind = Kind::stopped;
    std::uint64_t generation = 0;

    static BluetoothLifecyclePhase stopped() { return {Kind::stopped, 0}; }
    bool is(Kind k, std::uint64_t g) const { return kind == k && generation == g; }
    // "scanning(3)", "stopped".
    std::string description() const;

    friend bool operator==(const BluetoothLifecyclePhase& a, const BluetoothLifecyclePhase& b) {
        return a.kind == b.kind && (a.kind == Kind::stopped || a.generation == b.generation);
    }
};

// Back-off after failed connections: 3 s doubling to 60 s, with a random factor 0.9–1.1.
struct BluetoothReconnectPolicy {
    std::int64_t consecutiveFailureCount = 0;
    bool allowsCachedTargetRetrieval = true;

    struct Delay {
        double seconds = 0;
        double baseSeconds = 0;
    };
    // Counts one failure and returns the delay for u in [0, 1] (values outside are clamped).
    Delay nextDelay(bool usedCachedTarget, double u);

    friend bool operator==(const BluetoothReconnectPolicy&,
                           const BluetoothReconnectPolicy&) = default;
};

}  // namespace farvox::remote
