/*
 * Turns the battery and device information characteristics of a connected remote into delegate
 * notifications and one decoder setting. Discovered characteristics come in first and start the
 * reads and, for battery data, the subscriptions; the answers return through handleValue, which
 * sorts them by UUID to the matching parser. Battery level and power state are sent as nullopt
 * when discovery, lookup or a read fails, which replaces a value reported earlier. Errors end in a
 * log line and are not passed back to the caller.
 */
#include "app/remote/BatteryAndModelReader.h"

#include <string_view>

#include "app/foundation/XiaomiRemoteModel.h"
#include "app/remote/AtvvProtocol.h"
#include "platform/core/Text.h"

namespace farvox::remote {

namespace {

// Changes a to z and nothing else, so the result does not depend on the locale, and the bytes of
// multi-byte UTF-8 characters, being 0x80 or above, pass through as they are.
std::string asciiUpper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return text;
}

}  // namespace

BatteryAndModelReader::BatteryAndModelReader(core::Logger& logger,
                                             const BridgeDelegateHandle& delegate,
                                             IMAADPCMDecoder& decoder)
    : logger_(logger), delegate_(delegate), decoder_(decoder) {}

bool BatteryAndModelReader::handlesService(const core::Uuid& service) {
    return service == atvv::batteryServiceUuid() || service == atvv::deviceInformationServiceUuid();
}

bool BatteryAndModelReader::handlesCharacteristic(const core::Uuid& characteristic) {
    return characteristic == atvv::batteryLevelUuid() ||
           characteristic == atvv::batteryLevelStatusUuid() ||
           characteristic == atvv::modelNumberUuid();
}

// Narrower than handlesCharacteristic: the model number is read but not subscribed to.
bool BatteryAndModelReader::followsCharacteristic(const core::Uuid& characteristic) {
    return characteristic == atvv::batteryLevelUuid() ||
           characteristic == atvv::batteryLevelStatusUuid();
}

void BatteryAndModelReader::forgetPeripheral() {
    batteryCharacteristic_.reset();
    batteryStatusCharacteristic_.reset();
}

// MARK: - Discovery

void BatteryAndModelReader::handleCharacteristics(
    BluetoothPeripheral& peripheral, const core::Uuid& service,
    const std::optional<std::vector<GattCharacteristic>>& characteristics,
    const OptionalError& error) {
    // What is not the battery service is treated as device information below, so callers filter
    // with handlesService first.
    if (service == atvv::batteryServiceUuid()) {
        handleBatteryCharacteristics(peripheral, characteristics, error);
        return;
    }
    if (error) {
        log("BLE MODEL characteristic_discovery_failed " + bluetoothErrorLogFields(error));
        return;
    }
    // A missing list and a list without the model number both give no match; then nothing is read
    // or logged.
    if (auto model = findCharacteristic(characteristics, atvv::modelNumberUuid())) {
        peripheral.readValue(*model);
    }
}

void BatteryAndModelReader::handleBatteryCharacteristics(
    BluetoothPeripheral& peripheral,
    const std::optional<std::vector<GattCharacteristic>>& characteristics,
    const OptionalError& error) {
    // A missing list without an error counts as a failure too, but there is nothing to log. Both
    // values become unknown, since neither can be read.
    if (error || !characteristics) {
        if (error) {
            log("BLE BATTERY characteristic_discovery_failed " + bluetoothErrorLogFields(error));
        }
        delegate_.notify([](auto& d, auto& bridge) {
            d.bluetoothBridgeDidUpdateBatteryLevel(bridge, std::nullopt);
        });
        delegate_.notify([](auto& d, auto& bridge) {
            d.bluetoothBridgeDidUpdatePowerState(bridge, std::nullopt);
        });
        return;
    }
    // The read fetches the current value without waiting for the next notification.
    const auto subscribeIfPossible = [&](const GattCharacteristic& c) {
        peripheral.readValue(c);
        // Either property is enough. The mask is 0x30, so properties 0x12 (read and notify) leave
        // 0x10 and subscribe, while 0x02 leaves 0 and the single read is the one source of the
        // value.
        if (c.properties & (kPropertyNotify | kPropertyIndicate)) {
            peripheral.setNotifyValue(true, c);
        }
    };
    if (auto level = findCharacteristic(characteristics, atvv::batteryLevelUuid())) {
        batteryCharacteristic_ = level;
        subscribeIfPossible(*level);
    } else {
        delegate_.notify([](auto& d, auto& bridge) {
            d.bluetoothBridgeDidUpdateBatteryLevel(bridge, std::nullopt);
        });
    }
    // Looked up independently of the level: a remote with a level but no status gets its level
    // read and its power state reported as unknown.
    if (auto status = findCharacteristic(characteristics, atvv::batteryLevelStatusUuid())) {
        batteryStatusCharacteristic_ = status;
        subscribeIfPossible(*status);
    } else {
        delegate_.notify([](auto& d, auto& bridge) {
            d.bluetoothBridgeDidUpdatePowerState(bridge, std::nullopt);
        });
    }
}

void BatteryAndModelReader::handleNotificationState(const GattCharacteristic& characteristic,
                                                    const OptionalError& error) {
    // A failed subscription does not make the value unknown; what the initial read delivered still
    // stands.
    if (error) {
        log("BLE BATTERY notification_failed uuid=" + gattUuidText(characteristic.uuid) + " " +
            bluetoothErrorLogFields(error));
    }
}

// MARK: - Values

void BatteryAndModelReader::handleValue(const core::Uuid& uuid, const std::optional<Bytes>& value,
                                        const OptionalError& error) {
    if (error) {
        handleReadError(uuid, error);
        return;
    }
    // No value and no error brings no news, so the last report stays. An empty value is different:
    // handleBatteryLevel reports it as unknown.
    if (!value) {
        return;
    }
    if (uuid == atvv::batteryLevelUuid()) {
        handleBatteryLevel(*value);
    } else if (uuid == atvv::batteryLevelStatusUuid()) {
        handlePowerState(*value);
    } else if (uuid == atvv::modelNumberUuid()) {
        handleModelNumber(*value);
    }
}

void BatteryAndModelReader::handleReadError(const core::Uuid& uuid, const OptionalError& error) {
    if (uuid == atvv::batteryLevelUuid()) {
        log("BLE BATTERY read_failed " + bluetoothErrorLogFields(error));
        delegate_.notify([](auto& d, auto& bridge) {
            d.bluetoothBridgeDidUpdateBatteryLevel(bridge, std::nullopt);
        });
    } else if (uuid == atvv::batteryLevelStatusUuid()) {
        log("BLE POWER read_failed " + bluetoothErrorLogFields(error));
        delegate_.notify([](auto& d, auto& bridge) {
            d.bluetoothBridgeDidUpdatePowerState(bridge, std::nullopt);
        });
    } else if (uuid == atvv::modelNumberUuid()) {
        // Logged without telling the delegate, and the decoder keeps the nibble order it has.
        log("BLE MODEL read_failed " + bluetoothErrorLogFields(error));
    }
}

void BatteryAndModelReader::handleBatteryLevel(const Bytes& value) {
    std::optional<int> level;
    // The level is the first byte taken as unsigned, so 0x57 gives 87. Further bytes are ignored,
    // and an empty value leaves the level unknown.
    if (!value.empty()) {
        level = value.front();
    }
    log("BLE BATTERY level=" + (level ? std::to_string(*level) : std::string("unknown")));
    delegate_.notify(
        [&](auto& d, auto& bridge) { d.bluetoothBridgeDidUpdateBatteryLevel(bridge, level); });
}

void BatteryAndModelReader::handlePowerState(const Bytes& value) {
    // The view refers to the bytes of `value` without copying them. A status that gives no power
    // state is logged as unavailable and passed on as nullopt.
    const auto power = foundation::remotePowerState(
        std::string_view(reinterpret_cast<const char*>(value.data()), value.size()));
    const std::string text =
        power ? std::string(foundation::remotePowerStateLogName(*power)) : "unavailable";
    log("BLE POWER state=" + text);
    delegate_.notify(
        [&](auto& d, auto& bridge) { d.bluetoothBridgeDidUpdatePowerState(bridge, power); });
}

void BatteryAndModelReader::handleModelNumber(const Bytes& value) {
    const std::string text(value.begin(), value.end());
    // Text that is not valid UTF-8 stops here, before it reaches the text helpers or the log.
    if (!core::isValidUtf8(text)) {
        log("BLE MODEL unreadable");
        return;
    }
    const std::string normalized = asciiUpper(core::trimWhiteSpace(text));
    // Matches a part of the name: " arn9-b " becomes "ARN9-B" and passes. This comes before the
    // model lookup so that the nibble order is set even when the lookup does not recognise the
    // model.
    if (normalized.find("ARN9") != std::string::npos) {
        decoder_.setLowNibbleFirst(true);
        log("BLE MODEL ARN9 adpcm=low-nibble-first");
    }
    // The lookup gets the text as it was read; the normalized form serves the test above and the
    // log line.
    const auto model = foundation::xiaomiRemoteModel(text);
    if (!model) {
        log("BLE MODEL unrecognized modelNumber=" + normalized);
        return;
    }
    log("BLE MODEL identified=" + std::string(core::rawValue(*model)));
    delegate_.notify(
        [&](auto& d, auto& bridge) { d.bluetoothBridgeDidIdentifyModel(bridge, *model); });
}

}  // namespace farvox::remote
