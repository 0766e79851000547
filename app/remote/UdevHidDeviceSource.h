#pragma once

#include <memory>

#include "app/remote/HidDeviceSource.h"
#include "platform/core/Scheduler.h"

namespace farvox::remote {

// The remote's hidraw nodes, found and watched through udev (HID_ID 0x2717:0x32B8). Reports
// are read from /dev/hidrawN on the Qt main thread. The identity: the address is HID_UNIQ, the
// serial number ID_SERIAL_SHORT when udev knows one, the location hidLocationID(HID_PHYS,
// HID_UNIQ). No exclusive open exists for hidraw: it answers -EOPNOTSUPP. A node whose read
// ends (end of file or an error) is reported removed.
std::unique_ptr<HidDeviceSource> makeUdevHidDeviceSource(core::Scheduler& scheduler);

}  // namespace farvox::remote
