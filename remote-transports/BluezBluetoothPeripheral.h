#pragma once

#include <QDBusConnection>
#include <QString>

#include "platform/core/Scheduler.h"
#include "remote-transports/BluetoothPeripheral.h"

namespace farvox::transports {

// Peripherals over BlueZ on the system bus: the service is an application exported under
// `objectRoot` (an ObjectManager with one GattService1 and its GattCharacteristic1 objects)
// and registered with the adapter's GattManager1; the advertisement is an LEAdvertisement1
// beside it, registered with LEAdvertisingManager1. The first adapter BlueZ lists is used; its
// presence and Powered property give the state (no adapter or no BlueZ counts as powered off,
// bluetoothd going away as resetting), as the voice-remote link reads them.
//
// A write's central is its "device" option. Notifications go through the socket of
// AcquireNotify when bluetoothd asks for one (a full socket refuses an update; the socket
// becoming writable is the ready notice), else as changes of the characteristic's Value while
// StartNotify is in force (never refused; the central is then unknown, the empty id). The
// socket closing, StopNotify, or the subscribed device disconnecting is an unsubscription.
//
// Must be used on a queue whose thread runs a Qt event loop (QtSerialQueue
// "Farvox.watchBluetooth"): the exported objects and the bus's signals are served there, and the
// handlers are posted on `queue`.
class BluezBluetoothPeripheralFactory final : public BluetoothPeripheralFactory {
  public:
    explicit BluezBluetoothPeripheralFactory(
        core::Scheduler& queue, QDBusConnection bus = QDBusConnection::systemBus(),
        QString objectRoot = QStringLiteral("/com/quobel/Farvox/watch"));

    std::unique_ptr<BluetoothPeripheral> makePeripheral(
        BluetoothPeripheral::Handlers handlers) override;

  private:
    core::Scheduler& queue_;
    QDBusConnection bus_;
    QString objectRoot_;
};

}  // namespace farvox::transports
