/*
 * Finds the event nodes of one vendor and product through udev and tests whether another process
 * has grabbed one. The listing turns each matching device into a record with its paths and the
 * place and address of its HID parent; the grab check filters those records by place and address
 * and probes what remains. Nothing is kept between calls, so each listing shows the devices
 * present at that moment.
 */
#include "app/remote/RemoteEvdevNodes.h"

#include <fcntl.h>
#include <libudev.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/core/Crypto.h"

namespace farvox::remote {

namespace {

constexpr const char* kVendorID = "2717";
constexpr const char* kProductID = "32b8";

std::string property(udev_device* device, const char* name) {
    const char* value = device ? udev_device_get_property_value(device, name) : nullptr;
    return value ? value : "";
}

// A missing attribute counts as a mismatch. Case is ignored, so "32B8" matches "32b8".
bool hasAttribute(udev_device* device, const char* name, const char* expected) {
    const char* value = udev_device_get_sysattr_value(device, name);
    return value != nullptr && strcasecmp(value, expected) == 0;
}

// Big-endian: the first digest byte ends up highest, so eight bytes 00 00 00 00 00 00 01 02 give
// 0x0102.
std::uint64_t firstEightBytes(const std::array<std::uint8_t, 32>& digest) {
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i) {
        value = (value << 8) | digest[static_cast<std::size_t>(i)];
    }
    return value;
}

}  // namespace

std::vector<RemoteEvdevNode> listRemoteEvdevNodes() {
    std::vector<RemoteEvdevNode> nodes;
    std::unique_ptr<udev, decltype(&udev_unref)> context(udev_new(), &udev_unref);
    if (!context) {
        return nodes;
    }
    std::unique_ptr<udev_enumerate, decltype(&udev_enumerate_unref)> enumerate(
        udev_enumerate_new(context.get()), &udev_enumerate_unref);
    // The matches must be added before the scan, which applies them.
    if (!enumerate || udev_enumerate_add_match_subsystem(enumerate.get(), "input") < 0 ||
        udev_enumerate_add_match_sysname(enumerate.get(), "event*") < 0 ||
        udev_enumerate_scan_devices(enumerate.get()) < 0) {
        return nodes;
    }
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate.get())) {
        std::unique_ptr<udev_device, decltype(&udev_device_unref)> device(
            udev_device_new_from_syspath(context.get(), udev_list_entry_get_name(entry)),
            &udev_device_unref);
        // The device can vanish between the scan and this lookup, which then gives null.
        if (!device || udev_device_get_devnode(device.get()) == nullptr) {
            continue;
        }
        // The input device above the node carries the identifiers, the HID device above that
        // its place and address. Parents belong to the child and are not unreferenced.
        udev_device* input =
            udev_device_get_parent_with_subsystem_devtype(device.get(), "input", nullptr);
        if (input == nullptr || !hasAttribute(input, "id/vendor", kVendorID) ||
            !hasAttribute(input, "id/product", kProductID)) {
            continue;
        }
        // Our own uinput copies carry the remote's identifiers too, but no HID device.
        udev_device* hid =
            udev_device_get_parent_with_subsystem_devtype(device.get(), "hid", nullptr);
        if (hid == nullptr) {
            continue;
        }
        // The record copies the strings, because udev's own die with the device at the end of this
        // pass.
        nodes.push_back({udev_device_get_devnode(device.get()),
                         udev_device_get_syspath(device.get()), property(hid, "HID_PHYS"),
                         property(hid, "HID_UNIQ")});
    }
    return nodes;
}

std::uint64_t evdevNodeIdentity(const RemoteEvdevNode& node) {
    return firstEightBytes(core::sha256(node.syspath));
}

int probeEvdevGrab(const std::string& devnode) {
    const int fd = ::open(devnode.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return -errno;
    }
    int result = 0;
    if (::ioctl(fd, EVIOCGRAB, 1) < 0) {
        // errno is saved at once, since the close below may overwrite it.
        result = -errno;
    } else {
        ::ioctl(fd, EVIOCGRAB, 0);
    }
    ::close(fd);
    return result;
}

int evdevGrabbedElsewhere(const EvdevGrabCheck& check, const std::string& hidPhys,
                          const std::string& hidUniq) {
    if (!check.nodes || !check.probe) {
        return 0;
    }
    for (const RemoteEvdevNode& node : check.nodes()) {
        // Nodes held here are skipped before the probe, which would answer -EBUSY for them too.
        if (node.hidPhys != hidPhys || node.hidUniq != hidUniq ||
            (check.heldHere && check.heldHere(node.devnode))) {
            continue;
        }
        // Other failures, such as -EACCES, move on to the next node.
        if (check.probe(node.devnode) == -EBUSY) {
            return -EBUSY;
        }
    }
    return 0;
}

}  // namespace farvox::remote
