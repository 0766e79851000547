#include "app/remote/XiaomiBluetoothBridge.h"

namespace farvox::remote {

using Phase = BluetoothLifecyclePhase::Kind;

XiaomiBluetoothBridge::XiaomiBluetoothBridge(Dependencies dependencies,
                                             std::weak_ptr<XiaomiBluetoothBridgeDelegate> delegate,
                                             std::optional<core::Uuid> targetIdentifier,
                                             ExcludedIdentifiers excludedIdentifiers)
    : delegate_(*this, std::move(delegate)),
      connection_({dependencies.scheduler, dependencies.centrals, dependencies.logger,
                   std::move(dependencies.randomUnit)},
                  delegate_, *this, targetIdentifier, std::move(excludedIdentifiers)),
      session_(
          {dependencies.scheduler, dependencies.logger, std::move(dependencies.voiceGainDecibels)},
          connection_, delegate_),
      reader_(dependencies.logger, delegate_, session_.decoder()) {}

XiaomiBluetoothBridge::~XiaomiBluetoothBridge() = default;

// MARK: - Connection events

void XiaomiBluetoothBridge::connectionWillStop() {
    session_.closeMicrophone();
}

void XiaomiBluetoothBridge::connectionDidEndUse() {
    session_.resetStream();
}

void XiaomiBluetoothBridge::connectionDidFail() {
    session_.resetDecoding();
}

void XiaomiBluetoothBridge::connectionDidReleasePeripheral() {
    reader_.forgetPeripheral();
    session_.forgetPeripheral();
}

// MARK: - Peripheral callbacks

void XiaomiBluetoothBridge::connectionDidDiscoverCharacteristics(
    BluetoothPeripheral& peripheral, const core::Uuid& service,
    const std::optional<std::vector<GattCharacteristic>>& characteristics,
    const OptionalError& error) {
    if (BatteryAndModelReader::handlesService(service)) {
        if (connection_.isConnected()) {
            reader_.handleCharacteristics(peripheral, service, characteristics, error);
        }
        return;
    }
    if (service == atvv::serviceUuid() && connection_.lifecycle().kind == Phase::discovering) {
        session_.handleCharacteristics(peripheral, characteristics, error);
    }
}

void XiaomiBluetoothBridge::connectionDidUpdateNotificationState(
    BluetoothPeripheral&, const GattCharacteristic& characteristic, bool isNotifying,
    const OptionalError& error) {
    if (BatteryAndModelReader::followsCharacteristic(characteristic.uuid)) {
        reader_.handleNotificationState(characteristic, error);
    } else {
        session_.handleNotificationState(characteristic, isNotifying, error);
    }
}

void XiaomiBluetoothBridge::connectionDidUpdateValue(BluetoothPeripheral&,
                                                     const GattCharacteristic& characteristic,
                                                     const std::optional<Bytes>& value,
                                                     const OptionalError& error) {
    const core::Uuid& uuid = characteristic.uuid;
    if (BatteryAndModelReader::handlesCharacteristic(uuid)) {
        reader_.handleValue(uuid, value, error);
        return;
    }
    if (error || !value) {
        return;
    }
    const Phase phase = connection_.lifecycle().kind;
    if (uuid == atvv::controlUuid()) {
        if (phase == Phase::awaitingCapabilities || phase == Phase::ready) {
            session_.handleControl(*value);
        }
    } else if (uuid == atvv::audioUuid()) {
        if (phase == Phase::ready) {
            session_.handleAudio(*value);
        }
    }
}

}  // namespace farvox::remote
