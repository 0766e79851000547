/*
 * Plays a HID device source from memory, with devices, results and reports set by its user.
 * Callbacks are not called directly but posted to the scheduler, each with the openGeneration_ of
 * its time. open() and close() both raise that number, so a callback left over from an earlier
 * session does nothing when it runs. The source has to outlive the tasks it posted.
 */
#include "app/remote/FakeHidDeviceSource.h"

namespace farvox::remote {

HidDeviceID FakeHidDeviceSource::addDevice(HidDeviceProperties properties, HidResult matchResult) {
    const HidDeviceID device = nextID_++;
    nodes_[device] = Node{std::move(properties), matchResult, {}};
    // A device added while closed is only stored; open() announces it.
    if (open_) {
        announce(device);
    }
    return device;
}

void FakeHidDeviceSource::announce(HidDeviceID device) {
    const HidResult result = nodes_.at(device).matchResult;
    scheduler_.post([this, device, result, generation = openGeneration_] {
        // Only the session is checked, so a device removed in the meantime is still announced.
        if (open_ && generation == openGeneration_ && callbacks_.matched) {
            callbacks_.matched(result, device);
        }
    });
}

void FakeHidDeviceSource::removeDevice(HidDeviceID device) {
    // Gone at once: when the removed callback runs, properties() no longer finds the device.
    nodes_.erase(device);
    openDevices_.erase(device);
    if (!open_) {
        return;
    }
    scheduler_.post([this, device, generation = openGeneration_] {
        if (open_ && generation == openGeneration_ && callbacks_.removed) {
            callbacks_.removed(device);
        }
    });
}

void FakeHidDeviceSource::setOpenResult(HidDeviceID device, HidOpenMode mode, HidResult result) {
    // The device must have been added, since at() throws for an unknown one. Each mode has its own
    // result.
    nodes_.at(device).openResults[mode] = result;
}

void FakeHidDeviceSource::sendReport(std::optional<HidDeviceID> sender,
                                     std::vector<std::uint8_t> bytes, std::uint32_t reportID,
                                     HidResult result) {
    if (!open_) {
        return;
    }
    scheduler_.post(
        [this, sender, bytes = std::move(bytes), reportID, result, generation = openGeneration_] {
            // A report posted in generation 1 is dropped after a close (2) and a new open (3),
            // although the source is open again. The sender is handed on without a check that it
            // exists.
            if (open_ && generation == openGeneration_ && callbacks_.report) {
                callbacks_.report(result, sender, reportID, bytes);
            }
        });
}

HidResult FakeHidDeviceSource::open(Callbacks callbacks) {
    // A scripted failure leaves the state and the earlier callbacks as they were.
    if (openResult != kHidSuccess) {
        return openResult;
    }
    callbacks_ = std::move(callbacks);
    open_ = true;
    // Raised before the devices are announced, because announce() captures it.
    ++openGeneration_;
    for (const auto& [device, node] : nodes_) {
        announce(device);
    }
    return kHidSuccess;
}

void FakeHidDeviceSource::close() {
    // The devices themselves stay, so the next open() announces them again.
    open_ = false;
    ++openGeneration_;
    callbacks_ = {};
    openDevices_.clear();
}

HidResult FakeHidDeviceSource::openDevice(HidDeviceID device, HidOpenMode mode) {
    // Recorded before the lookup, so attempts that fail are listed too.
    openCalls_.emplace_back(device, mode);
    const auto node = nodes_.find(device);
    if (node == nodes_.end()) {
        return -ENODEV;
    }
    const auto scripted = node->second.openResults.find(mode);
    // A scripted result wins. Without one, exclusive opening is refused and any other mode
    // succeeds.
    const HidResult result = scripted != node->second.openResults.end() ? scripted->second
                             : mode == HidOpenMode::exclusive           ? -EOPNOTSUPP
                                                                        : kHidSuccess;
    if (result == kHidSuccess) {
        openDevices_.insert(device);
    }
    return result;
}

void FakeHidDeviceSource::closeDevice(HidDeviceID device) {
    openDevices_.erase(device);
}

std::optional<HidDeviceProperties> FakeHidDeviceSource::properties(HidDeviceID device) const {
    const auto node = nodes_.find(device);
    if (node == nodes_.end()) {
        return std::nullopt;
    }
    return node->second.properties;
}

}  // namespace farvox::remote
