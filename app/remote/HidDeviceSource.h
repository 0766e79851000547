#pragma once

#include <cerrno>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "app/remote/RemoteInputReport.h"

namespace farvox::remote {

// A result of the device source: 0 for success, otherwise a negative errno value.
using HidResult = std::int32_t;
inline constexpr HidResult kHidSuccess = 0;
// Another program holds the remote exclusively.
inline constexpr HidResult kHidExclusiveAccess = -EBUSY;

// One node of the remote, as long as the source knows it.
using HidDeviceID = std::uint64_t;

enum class HidOpenMode : std::uint8_t { plain, exclusive };

// Finds the remote's HID nodes (vendor 0x2717, product 0x32B8), tells when one appears or goes
// away and delivers every input report of every matched node while the source is open. Opening
// a device only tells whether it may be used on its own; reports keep arriving through the
// source either way. Callbacks run on the owner's thread, never inside the call that caused them.
class HidDeviceSource {
  public:
    struct Callbacks {
        // A node matched (again, for those present when the source opened); a non-zero result
        // means it could not be looked at.
        std::function<void(HidResult result, HidDeviceID device)> matched;
        std::function<void(HidDeviceID device)> removed;
        // One input report; `sender` is none when its node is unknown. `bytes` start with the
        // report ID when the node numbers its reports.
        std::function<void(HidResult result, std::optional<HidDeviceID> sender,
                           std::uint32_t reportID, std::span<const std::uint8_t> bytes)>
            report;
    };

    virtual ~HidDeviceSource() = default;

    // Starts matching and reading; the callbacks stay in use until close().
    virtual HidResult open(Callbacks callbacks) = 0;
    virtual void close() = 0;
    // Opens one matched node, plainly or exclusively; kHidExclusiveAccess when another program
    // holds it.
    virtual HidResult openDevice(HidDeviceID device, HidOpenMode mode) = 0;
    virtual void closeDevice(HidDeviceID device) = 0;
    // What the node tells about itself; none for a node no longer known.
    virtual std::optional<HidDeviceProperties> properties(HidDeviceID device) const = 0;
};

}  // namespace farvox::remote
