#include "app/shell/RemoteTransports.h"

#include "app/shell/NetworkPlugin.h"
#include "app/ui/DialogOwner.h"

namespace farvox::shell {

RemoteTransports::RemoteTransports(const Environment& environment)
    : phoneQueue(std::make_unique<qtplatform::QtSerialQueue>("Farvox.phoneRemote")),
      watchQueue(std::make_unique<qtplatform::QtSerialQueue>("Farvox.watchBluetooth")),
      webQueue(std::make_unique<qtplatform::QtSerialQueue>("Farvox.webRemote")),
      phoneListeners(makePhoneListenerFactory(*phoneQueue)),
      watchPeripherals(std::make_unique<transports::BluezBluetoothPeripheralFactory>(*watchQueue)),
      webSockets(makeWebSocketConnector(*webQueue)),
      phone(std::make_unique<transports::PhoneRemoteServer>(
          transports::PhoneRemoteServer::Environment{
              .queue = *phoneQueue,
              .logger = environment.logger,
              .listeners = *phoneListeners,
              .macName = environment.computerName,
              .appVersion = environment.appVersion,
          })),
      watch(std::make_unique<transports::WatchBluetoothRemoteServer>(
          transports::WatchBluetoothRemoteServer::Environment{
              .queue = *watchQueue,
              .logger = environment.logger,
              .peripherals = *watchPeripherals,
              .macName = environment.computerName,
              .appVersion = environment.appVersion,
          })),
      web(std::make_unique<transports::WebRemoteRelayClient>(
          transports::WebRemoteRelayClient::Environment{*webQueue, environment.mainQueue,
                                                        *webSockets})),
      // A prompt floats over the window it belongs to (the onboarding, or the settings).
      approvalDialogs(std::make_unique<model::QtApprovalDialogs>(
          [](QWidget& dialog) { ui::makeTransientFor(dialog, ui::dialogOwner()); })),
      computerName(environment.computerName) {}

RemoteTransports::~RemoteTransports() {
    // Each transport goes on its own queue, after the work queued there before (a last stop
    // among it); what it made on that thread goes with it.
    approvalDialogs.reset();
    webQueue->sync([this] { web.reset(); });
    watchQueue->sync([this] { watch.reset(); });
    phoneQueue->sync([this] { phone.reset(); });
}

}  // namespace farvox::shell
