#pragma once

#include <QDBusConnection>
#include <memory>
#include <string_view>

#include "app/remote/BluetoothCentral.h"
#include "platform/core/Scheduler.h"

namespace farvox::remote {

class BluezManager;

// Centrals over BlueZ on the system bus (org.bluez): the adapter's presence and Powered property
// give the state, its devices are the peripherals, their GATT objects the services and
// characteristics. All centrals made by one factory share one view of the bus and one discovery
// session (BlueZ counts discovery per client). Callbacks come on `mainQueue`, which must be the
// queue of the Qt event loop that receives the bus's signals.
//
// Ending the application's connection releases only its own use of the remote (notifications
// stopped, references dropped): the remote stays connected to the system, which also carries
// its buttons. Only a connection attempt that is still pending is aborted with Disconnect.
class BluezBluetoothCentralFactory final : public BluetoothCentralFactory {
  public:
    explicit BluezBluetoothCentralFactory(core::Scheduler& mainQueue,
                                          QDBusConnection bus = QDBusConnection::systemBus());
    ~BluezBluetoothCentralFactory() override;

    std::unique_ptr<BluetoothCentral> makeCentral(BluetoothCentralDelegate& delegate) override;

    // The stable identifier of a device: the name-based UUID of "<adapter>/<device>" with both
    // Bluetooth addresses in upper case.
    static core::Uuid deviceIdentifier(std::string_view adapterAddress,
                                       std::string_view deviceAddress);

  private:
    std::shared_ptr<BluezManager> manager_;
};

}  // namespace farvox::remote
