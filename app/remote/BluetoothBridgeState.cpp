/*
 * Gives the connection states their user and log texts and computes the back-off between
 * connection attempts. The text methods change nothing, while nextDelay updates the policy it is
 * called on, so it must run once per failure. A freshly assigned policy starts again at the
 * shortest delay.
 */
#include "app/remote/BluetoothBridgeState.h"

#include <algorithm>
#include <cmath>

namespace farvox::remote {

foundation::LocalizedMessage BluetoothBridgeState::localizedStatus() const {
    switch (kind) {
        case Kind::bluetoothUnavailable:
        // These two kinds carry their own message, as their causes differ; the others map to a
        // fixed key.
        case Kind::failed:
            return message;
        case Kind::ready:
            return {"connection.status.connected_to_device", {}};
        case Kind::stopped:
            return {"common.status.stopped", {}};
        case Kind::scanning:
            return {"connection.status.searching", {}};
        case Kind::connecting:
            return {"connection.status.connecting", {}};
        case Kind::discovering:
            return {"connection.status.initializing_voice", {}};
        case Kind::reconnecting:
            return {"connection.status.reconnecting", {}};
    }
    // Reached if `kind` holds no listed value. Without a default case, compilers can warn when a
    // new kind is not handled.
    return {};
}

std::string BluetoothBridgeState::description() const {
    switch (kind) {
        case Kind::bluetoothUnavailable:
            return "bluetoothUnavailable(" + message.key + ")";
        case Kind::ready:
            return "ready(" + name + ")";
        case Kind::failed:
            return "failed(" + message.key + ")";
        case Kind::stopped:
            return "stopped";
        case Kind::scanning:
            return "scanning";
        case Kind::connecting:
            return "connecting";
        case Kind::discovering:
            return "discovering";
        case Kind::reconnecting:
            return "reconnecting";
    }
    return {};
}

std::string BluetoothLifecyclePhase::description() const {
    const char* name = "stopped";
    switch (kind) {
        case Kind::scanning:
            name = "scanning";
            break;
        case Kind::connecting:
            name = "connecting";
            break;
        case Kind::discovering:
            name = "discovering";
            break;
        case Kind::awaitingCapabilities:
            name = "awaitingCapabilities";
            break;
        case Kind::ready:
            name = "ready";
            break;
        case Kind::disconnecting:
            name = "disconnecting";
            break;
        case Kind::waitingReconnect:
            name = "waitingReconnect";
            break;
        case Kind::waitingBluetoothPower:
            name = "waitingBluetoothPower";
            break;
        // A stopped phase belongs to no generation, so its text carries no number.
        case Kind::stopped:
            return "stopped";
    }
    return std::string(name) + "(" + std::to_string(generation) + ")";
}

BluetoothReconnectPolicy::Delay BluetoothReconnectPolicy::nextDelay(bool usedCachedTarget,
                                                                    double u) {
    const std::int64_t n = consecutiveFailureCount;
    consecutiveFailureCount = n + 1;
    // Stays off for the following attempts until the policy is replaced by a new one.
    if (usedCachedTarget) {
        allowsCachedTargetRetrieval = false;
    }
    // The count before this failure is the exponent: 0, 1 and 4 give 3, 6 and 48 s, and from 5 on
    // 96 s is cut to 60.
    const double base =
        std::min(3.0 * std::ldexp(1.0, static_cast<int>(std::clamp<std::int64_t>(n, 0, 5))), 60.0);
    double factor = 0.9 + 0.2 * u;
    if (!(u >= 0.0)) {  // below 0, or NaN
        factor = 0.9;
    } else if (u >= 1.0) {
        factor = 1.1;
    }
    // Capped again after the factor, so a 60 s base gives 54 to 60 s.
    return {std::min(base * factor, 60.0), base};
}

}  // namespace farvox::remote
