#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/model/QtApprovalDialogs.h"
#include "platform/core/Logger.h"
#include "platform/core/Scheduler.h"
#include "platform/qt/QtSerialQueue.h"
#include "remote-transports/BluezBluetoothPeripheral.h"
#include "remote-transports/PhoneLink.h"
#include "remote-transports/PhoneRemoteServer.h"
#include "remote-transports/WatchBluetoothRemoteServer.h"
#include "remote-transports/WebRemoteRelayClient.h"
#include "remote-transports/WebSocketLink.h"

namespace farvox::shell {

// The running application's phone, watch and web remotes, each on its own Qt serial queue, and
// the dialogs in which the model asks the user to let a device in. The model holds them without
// owning them, so they are made before it and destroyed after it: each transport on its own
// queue (its sockets and bus objects live on that thread), then the queues.
//
// - Phone: a TCP listener announced through Avahi, on "Farvox.phoneRemote".
// - Watch: a Bluetooth LE peripheral over BlueZ on the system bus, on "Farvox.watchBluetooth".
//   Without the system bus or BlueZ the adapter counts as powered off and the watch remote
//   waits for one (its log says so).
// - Web: the relay's WebSocket on "Farvox.webRemote"; its state reports go to the main queue.
// The phone's listener and the relay's socket come from the network plugin (NetworkPlugin.h),
// opened when the phone remote first listens or the web remote first dials.
struct RemoteTransports {
    struct Environment {
        core::Scheduler& mainQueue;
        core::Logger& logger;
        // What phones and watches are told this computer is called.
        std::string computerName;
        std::optional<std::string> appVersion;
    };

    explicit RemoteTransports(const Environment& environment);
    ~RemoteTransports();
    RemoteTransports(const RemoteTransports&) = delete;
    RemoteTransports& operator=(const RemoteTransports&) = delete;

    std::unique_ptr<qtplatform::QtSerialQueue> phoneQueue;
    std::unique_ptr<qtplatform::QtSerialQueue> watchQueue;
    std::unique_ptr<qtplatform::QtSerialQueue> webQueue;
    std::unique_ptr<transports::PhoneListenerFactory> phoneListeners;
    std::unique_ptr<transports::BluezBluetoothPeripheralFactory> watchPeripherals;
    std::unique_ptr<transports::WebSocketConnector> webSockets;
    std::unique_ptr<transports::PhoneRemoteServer> phone;
    std::unique_ptr<transports::WatchBluetoothRemoteServer> watch;
    std::unique_ptr<transports::WebRemoteRelayClient> web;
    std::unique_ptr<model::QtApprovalDialogs> approvalDialogs;
    // The web page shows it too.
    std::string computerName;
};

}  // namespace farvox::shell
