/*
 * Reads a whole file into a growable buffer kept per thread, zero-padded so that simdjson can
 * parse it in place, and keeps one parser per thread beside it.
 */
#include "ParlivoMCPKit/ParlivoMCPTranscriptReadBuffers.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace farvox::mcpkit::detail {

std::optional<std::string_view> ReadBuffer::readAll(int fd, std::int64_t expectedSize,
                                                    std::int64_t limit) {
    const auto maximum = static_cast<std::size_t>(limit);
    // The extra byte lets a file of the expected size reach its end without growing: 100 expected
    // bytes give 101, and the final read returns 0.
    reserve(static_cast<std::size_t>(std::clamp<std::int64_t>(expectedSize, 0, limit)) + 1);
    std::size_t length = 0;
    while (true) {
        if (length == capacity_) {
            if (length > maximum) {
                return std::nullopt;
            }
            // Growth stops one byte past the limit, enough to tell a file that is too large from
            // one that just fits.
            reserve(std::min(length * 2, maximum + 1));
        }
        const ssize_t got = ::read(fd, bytes_.get() + length, capacity_ - length);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::nullopt;
        }
        if (got == 0) {
            break;
        }
        length += static_cast<std::size_t>(got);
    }
    if (length > maximum) {
        return std::nullopt;
    }
    // Stays inside the allocation because reserve adds the padding beyond capacity_.
    std::memset(bytes_.get() + length, 0, simdjson::SIMDJSON_PADDING);
    return std::string_view(bytes_.get(), length);
}

void ReadBuffer::reserve(std::size_t capacity) {
    if (capacity <= capacity_) {
        return;
    }
    std::unique_ptr<char[]> grown(new char[capacity + simdjson::SIMDJSON_PADDING]);
    if (bytes_) {
        std::memcpy(grown.get(), bytes_.get(), capacity_);
    }
    bytes_ = std::move(grown);
    capacity_ = capacity;
}

ReadBuffer& threadReadBuffer() {
    thread_local ReadBuffer buffer;
    return buffer;
}

simdjson::dom::parser& threadParser() {
    thread_local simdjson::dom::parser parser;
    return parser;
}

}  // namespace farvox::mcpkit::detail
