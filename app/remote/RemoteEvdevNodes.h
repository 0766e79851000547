#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace farvox::remote {

// One input-event node (/dev/input/eventN) of the voice remote (vendor 0x2717, product 0x32B8).
struct RemoteEvdevNode {
    std::string devnode;
    std::string syspath;
    // Of the HID device behind it: where it is attached and its Bluetooth address.
    std::string hidPhys;
    std::string hidUniq;
    friend bool operator==(const RemoteEvdevNode&, const RemoteEvdevNode&) = default;
};

// The remote's input-event nodes now present, in udev's order; none when udev cannot be asked.
// The uinput copies the key-event proxy makes of them are not among them.
std::vector<RemoteEvdevNode> listRemoteEvdevNodes();

// A stable identity of a node for as long as it exists: a reconnected remote gets new ones.
std::uint64_t evdevNodeIdentity(const RemoteEvdevNode& node);

// Whether another program holds the node for itself: 0 when not, -EBUSY when it does, another
// negative errno when the node cannot be opened. Takes and gives back a grab of its own, so it
// answers -EBUSY also for a node this process holds.
int probeEvdevGrab(const std::string& devnode);

// How a plain open of the remote learns that another program holds it: by a grab on one of the
// input-event nodes of the same HID device. The parts are the real ones unless replaced.
struct EvdevGrabCheck {
    std::function<std::vector<RemoteEvdevNode>()> nodes = listRemoteEvdevNodes;
    std::function<int(const std::string& devnode)> probe = probeEvdevGrab;
    // Whether this process holds the node itself (the key-event proxy's grab, which the probe
    // cannot tell from another program's); none: it holds none.
    std::function<bool(const std::string& devnode)> heldHere;
};

// -EBUSY when another program holds one of the input-event nodes of the HID device with this
// place and address (HID_PHYS, HID_UNIQ), not counting the nodes held here; 0 otherwise, also
// when a node cannot be looked at (the hidraw node tells its own failures).
int evdevGrabbedElsewhere(const EvdevGrabCheck& check, const std::string& hidPhys,
                          const std::string& hidUniq);

}  // namespace farvox::remote
