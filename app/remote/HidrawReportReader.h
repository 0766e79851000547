#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "app/remote/HidDeviceSource.h"

namespace farvox::remote {

// Reads the input reports of one hidraw node: each read() gives one whole report, report ID
// first when the device numbers its reports.
class HidrawReportReader {
  public:
    // Longer reads are not the remote's; they are passed on as failed (-EMSGSIZE).
    static constexpr std::size_t kMaxReportBytes = 64;

    using ReportHandler = std::function<void(HidResult result, std::uint32_t reportID,
                                             std::span<const std::uint8_t> bytes)>;

    enum class Outcome : std::uint8_t {
        drained,  // nothing more to read now
        ended,    // end of file or a read error: the node has gone
    };

    // Reads every report waiting on the non-blocking descriptor and hands each to `onReport`.
    // A read of zero bytes (end of file) or a failing read other than EAGAIN/EINTR ends it.
    static Outcome drain(int fd, const ReportHandler& onReport);
};

}  // namespace farvox::remote
