/*
 * Finds the hidraw nodes of one vendor and product pair through udev, follows their arrival and
 * removal, and turns what they send into callbacks. The start-up enumeration and the udev monitor
 * both lead to add(), which gives a new node an ID and a non-blocking descriptor watched by a
 * socket notifier. Readable data goes through readReports(), which queues one callback per report
 * and drops the node once its stream has ended. Callbacks pass through post(), which ties them to
 * the current open() by a generation number. A second, plain descriptor per node is opened and
 * closed on request and does not affect the reading one.
 */
#include "app/remote/UdevHidDeviceSource.h"

#include <fcntl.h>
#include <libudev.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cinttypes>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "app/remote/HidLocation.h"
#include "app/remote/HidrawReportReader.h"
#include "platform/core/LivenessGuard.h"

namespace farvox::remote {
namespace {

constexpr unsigned kRemoteVendorID = 0x2717;
constexpr unsigned kRemoteProductID = 0x32B8;

// The value is copied because libudev owns the string and frees it with the device. A null device
// and an unset property both give nullopt.
std::optional<std::string> findProperty(udev_device* device, const char* name) {
    if (!device) {
        return std::nullopt;
    }
    const char* value = udev_device_get_property_value(device, name);
    if (!value) {
        return std::nullopt;
    }
    return std::string(value);
}

// HID_ID is "<bus>:<vendor>:<product>" in hexadecimal.
bool isRemote(udev_device* hid) {
    const auto id = findProperty(hid, "HID_ID");
    unsigned bus = 0;
    unsigned vendor = 0;
    unsigned product = 0;
    // All three fields must parse, but any bus is accepted. For example "0005:00002717:000032B8"
    // gives bus 5, vendor 0x2717 and product 0x32B8, which matches.
    return id && std::sscanf(id->c_str(), "%x:%x:%x", &bus, &vendor, &product) == 3 &&
           vendor == kRemoteVendorID && product == kRemoteProductID;
}

int openNode(const std::string& path) {
    // O_NONBLOCK lets a read return when no report is waiting instead of stalling the thread, and
    // O_CLOEXEC keeps the descriptor out of programs started later. On failure this is -1 with
    // errno set, which the callers turn into a negative result.
    return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
}

class UdevHidDeviceSource final : public HidDeviceSource {
  public:
    UdevHidDeviceSource(core::Scheduler& scheduler, EvdevGrabCheck grabs)
        : scheduler_(scheduler), grabs_(std::move(grabs)) {}
    ~UdevHidDeviceSource() override { close(); }

    HidResult open(Callbacks callbacks) override {
        close();
        udev_ = udev_new();
        if (!udev_) {
            return -ENOMEM;
        }
        // Listening starts before the enumeration below, so a node that appears in between is not
        // missed; if it is seen by both, add() drops the second sighting. The "udev" source
        // delivers events after the udev rules have run. Without a monitor, open() still succeeds
        // with the nodes that the enumeration finds.
        monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
        if (monitor_) {
            udev_monitor_filter_add_match_subsystem_devtype(monitor_, "hidraw", nullptr);
            if (udev_monitor_enable_receiving(monitor_) == 0) {
                watcher_ = std::make_unique<QSocketNotifier>(udev_monitor_get_fd(monitor_),
                                                             QSocketNotifier::Read);
                QObject::connect(watcher_.get(), &QSocketNotifier::activated,
                                 [this] { receiveUdevEvents(); });
            }
        }
        callbacks_ = std::move(callbacks);
        // Raised before any add(), so that the matched callbacks queued below carry the new number
        // and are let through.
        ++generation_;
        udev_enumerate* enumerate = udev_enumerate_new(udev_);
        udev_enumerate_add_match_subsystem(enumerate, "hidraw");
        udev_enumerate_scan_devices(enumerate);
        udev_list_entry* entry = nullptr;
        udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate)) {
            if (udev_device* device =
                    udev_device_new_from_syspath(udev_, udev_list_entry_get_name(entry))) {
                add(device);
                udev_device_unref(device);
            }
        }
        udev_enumerate_unref(enumerate);
        return kHidSuccess;
    }

    void close() override {
        // Callbacks already queued hold the older number, so post() skips them even if open() is
        // called again before they come up.
        ++generation_;
        callbacks_ = {};
        for (auto& [id, node] : nodes_) {
            closeNode(node);
        }
        nodes_.clear();
        // The notifier goes first because the monitor owns the descriptor it watches.
        watcher_.reset();
        if (monitor_) {
            udev_monitor_unref(monitor_);
            monitor_ = nullptr;
        }
        if (udev_) {
            udev_unref(udev_);
            udev_ = nullptr;
        }
    }

    HidResult openDevice(HidDeviceID device, HidOpenMode mode) override {
        const auto found = nodes_.find(device);
        if (found == nodes_.end()) {
            return -ENODEV;
        }
        if (mode == HidOpenMode::exclusive) {
            return -EOPNOTSUPP;
        }
        Node& node = found->second;
        // Plain opens are not counted: a second one succeeds without a new descriptor, and a
        // single closeDevice() undoes them all.
        if (node.plainFd >= 0) {
            return kHidSuccess;
        }
        // Only -EBUSY stops the open; any other answer lets it go on. The check is made when a
        // descriptor is about to be opened, not while one is already held.
        if (evdevGrabbedElsewhere(grabs_, node.hidPhys, node.hidUniq) == -EBUSY) {
            return kHidExclusiveAccess;
        }
        node.plainFd = openNode(node.devicePath);
        return node.plainFd >= 0 ? kHidSuccess : -errno;
    }

    void closeDevice(HidDeviceID device) override {
        const auto found = nodes_.find(device);
        // The node stays listed and its reports keep coming, because those are read through
        // readFd.
        if (found != nodes_.end() && found->second.plainFd >= 0) {
            ::close(found->second.plainFd);
            found->second.plainFd = -1;
        }
    }

    std::optional<HidDeviceProperties> properties(HidDeviceID device) const override {
        const auto found = nodes_.find(device);
        if (found == nodes_.end()) {
            return std::nullopt;
        }
        return found->second.properties;
    }

  private:
    // Both descriptors belong to the node, and -1 means not open. sysPath matches a node to later
    // udev events, while callers know it by the map key alone.
    struct Node {
        std::string sysPath;
        std::string devicePath;
        std::string hidPhys;
        std::string hidUniq;
        HidDeviceProperties properties;
        int readFd = -1;
        int plainFd = -1;
        std::unique_ptr<QSocketNotifier> reader;
    };

    void add(udev_device* device) {
        // The parent belongs to the child device in libudev, so it must not be released here. The
        // HID_ properties are looked up on this parent, not on the hidraw node.
        udev_device* hid = udev_device_get_parent_with_subsystem_devtype(device, "hid", nullptr);
        const char* devicePath = udev_device_get_devnode(device);
        if (!hid || !devicePath || !isRemote(hid)) {
            return;
        }
        const std::string sysPath = udev_device_get_syspath(device);
        for (const auto& [id, node] : nodes_) {
            if (node.sysPath == sysPath) {
                return;
            }
        }
        // The counter is not reset by close(), so a remote that is plugged in again gets a new ID
        // and an old ID cannot come to mean another node.
        const HidDeviceID id = nextID_++;
        Node& node = nodes_[id];
        node.sysPath = sysPath;
        node.devicePath = devicePath;
        const auto uniq = findProperty(hid, "HID_UNIQ");
        const auto phys = findProperty(hid, "HID_PHYS");
        node.hidPhys = phys.value_or("");
        node.hidUniq = uniq.value_or("");
        node.properties.deviceAddress = uniq;
        // The hidraw node's own serial number wins; its HID parent is asked only when the node has
        // none.
        node.properties.serialNumber = findProperty(device, "ID_SERIAL_SHORT");
        if (!node.properties.serialNumber) {
            node.properties.serialNumber = findProperty(hid, "ID_SERIAL_SHORT");
        }
        node.properties.locationID = hidLocationID(phys.value_or(""), uniq.value_or(""));
        node.readFd = openNode(node.devicePath);
        // A node that cannot be opened stays listed, and its matched callback carries the negative
        // errno, for example -EACCES when permission is missing. It has no reader, so only a udev
        // removal or close() takes it away.
        const HidResult result = node.readFd >= 0 ? kHidSuccess : -errno;
        if (node.readFd >= 0) {
            node.reader = std::make_unique<QSocketNotifier>(node.readFd, QSocketNotifier::Read);
            QObject::connect(node.reader.get(), &QSocketNotifier::activated,
                             [this, id] { readReports(id); });
        }
        post([this, result, id] {
            if (callbacks_.matched) {
                callbacks_.matched(result, id);
            }
        });
    }

    void remove(HidDeviceID id) {
        const auto found = nodes_.find(id);
        if (found == nodes_.end()) {
            return;
        }
        closeNode(found->second);
        nodes_.erase(found);
        // The node is already gone from the map when this runs, so openDevice() answers -ENODEV
        // even before the callback arrives.
        post([this, id] {
            if (callbacks_.removed) {
                callbacks_.removed(id);
            }
        });
    }

    void readReports(HidDeviceID id) {
        const auto found = nodes_.find(id);
        if (found == nodes_.end()) {
            return;
        }
        struct Report {
            HidResult result;
            std::uint32_t reportID;
            std::vector<std::uint8_t> bytes;
        };
        std::vector<Report> reports;
        const auto outcome = HidrawReportReader::drain(
            found->second.readFd, [&reports](HidResult result, std::uint32_t reportID,
                                             std::span<const std::uint8_t> bytes) {
                // The bytes are copied out of the span so that each report can wait in the queue
                // on its own.
                reports.push_back({result, reportID, {bytes.begin(), bytes.end()}});
            });
        for (auto& report : reports) {
            post([this, id, report = std::move(report)] {
                if (callbacks_.report) {
                    callbacks_.report(report.result, id, report.reportID, report.bytes);
                }
            });
        }
        // Checked after the reports are queued, so the last ones read before the end are posted
        // ahead of the removal.
        if (outcome == HidrawReportReader::Outcome::ended) {
            remove(id);
        }
    }

    void receiveUdevEvents() {
        // One activation may stand for several events, so the loop runs until none is left.
        // Actions other than "add" and "remove" are ignored.
        while (udev_device* device = udev_monitor_receive_device(monitor_)) {
            const char* action = udev_device_get_action(device);
            const std::string sysPath = udev_device_get_syspath(device);
            if (action && std::string(action) == "add") {
                add(device);
            } else if (action && std::string(action) == "remove") {
                for (const auto& [id, node] : nodes_) {
                    if (node.sysPath == sysPath) {
                        remove(id);
                        // remove() has erased the entry the loop stands on, so the iteration must
                        // not go on.
                        break;
                    }
                }
            }
            udev_device_unref(device);
        }
    }

    // A node's reader may be the notifier whose handler is running: it is disabled now and
    // deleted once that handler has returned.
    static void closeNode(Node& node) {
        if (node.reader) {
            // Disabled before the descriptor is closed, so the notifier never watches a number
            // that the system may hand out again.
            node.reader->setEnabled(false);
            node.reader.release()->deleteLater();
        }
        if (node.readFd >= 0) {
            ::close(node.readFd);
            node.readFd = -1;
        }
        if (node.plainFd >= 0) {
            ::close(node.plainFd);
            node.plainFd = -1;
        }
    }

    // Callbacks never run inside the call that caused them, and none of an older open().
    void post(std::function<void()> call) {
        // The generation is copied when the call is queued. A callback queued under 2 is skipped
        // once close() has raised the member to 3.
        scheduler_.post(guard_.wrap([this, call = std::move(call), generation = generation_] {
            if (generation == generation_) {
                call();
            }
        }));
    }

    core::Scheduler& scheduler_;
    EvdevGrabCheck grabs_;
    Callbacks callbacks_;
    udev* udev_ = nullptr;
    udev_monitor* monitor_ = nullptr;
    std::unique_ptr<QSocketNotifier> watcher_;
    std::map<HidDeviceID, Node> nodes_;
    HidDeviceID nextID_ = 1;
    std::uint64_t generation_ = 0;
    core::LivenessGuard guard_;
};

}  // namespace

std::unique_ptr<HidDeviceSource> makeUdevHidDeviceSource(core::Scheduler& scheduler,
                                                         EvdevGrabCheck grabs) {
    return std::make_unique<UdevHidDeviceSource>(scheduler, std::move(grabs));
}

}  // namespace farvox::remote
