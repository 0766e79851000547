#pragma once

#include <memory>

#include "app/remote/HidDeviceSource.h"
#include "app/remote/RemoteEvdevNodes.h"
#include "platform/core/Scheduler.h"

namespace farvox::remote {

// The remote's hidraw nodes, found and watched through udev (HID_ID 0x2717:0x32B8). Reports
// are read from /dev/hidrawN on the Qt main thread. The identity: the address is HID_UNIQ, the
// serial number ID_SERIAL_SHORT when udev knows one, the location hidLocationID(HID_PHYS,
// HID_UNIQ). No exclusive open exists for hidraw: it answers -EOPNOTSUPP. The plain open answers
// kHidExclusiveAccess when another program holds one of the remote's input-event nodes
// (`grabs`; the application passes the key-event proxy's EvdevKeyEventProxy::holds as
// heldHere, so that our own grab never counts). A node whose read ends (end of file or an
// error) is reported removed.
std::unique_ptr<HidDeviceSource> makeUdevHidDeviceSource(core::Scheduler& scheduler,
                                                         EvdevGrabCheck grabs = {});

}  // namespace farvox::remote
