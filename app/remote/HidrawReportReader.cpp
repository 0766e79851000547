/*
 * Hands each read to the callback before making the next, until nothing is waiting or the node
 * ends.
 */
#include "app/remote/HidrawReportReader.h"

#include <unistd.h>

#include <array>
#include <cerrno>

namespace farvox::remote {

HidrawReportReader::Outcome HidrawReportReader::drain(int fd, const ReportHandler& onReport) {
    // One byte more than the limit, so that a 65-byte read shows up as too long instead of being
    // cut to a valid-looking 64.
    std::array<std::uint8_t, kMaxReportBytes + 1> buffer{};
    for (;;) {
        const ssize_t count = ::read(fd, buffer.data(), buffer.size());
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                return Outcome::drained;
            }
            return Outcome::ended;
        }
        if (count == 0) {
            return Outcome::ended;
        }
        const std::span<const std::uint8_t> bytes(buffer.data(), static_cast<std::size_t>(count));
        const HidResult result = bytes.size() > kMaxReportBytes ? -EMSGSIZE : kHidSuccess;
        // The zero-count return above guarantees that bytes[0] exists; the next read overwrites
        // the buffer behind the span.
        onReport(result, bytes[0], bytes);
    }
}

}  // namespace farvox::remote
