#pragma once

// Internal to the day-file reader: what each thread keeps from file to file to read and parse
// day files.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include <simdjson.h>

namespace farvox::mcpkit::detail {

// One buffer per thread for the bytes of the file being read, padded for the JSON parser and
// reused from file to file, so a scan does not allocate and clear a buffer per file.
class ReadBuffer {
  public:
    // Reads the whole file open at `fd`, at most `limit` bytes; nullopt when the file is larger
    // or a read fails. The bytes stay valid until the next call.
    std::optional<std::string_view> readAll(int fd, std::int64_t expectedSize, std::int64_t limit);

  private:
    void reserve(std::size_t capacity);

    std::unique_ptr<char[]> bytes_;
    std::size_t capacity_ = 0;  // usable bytes; the padding follows them
};

// The calling thread's buffer and parser.
ReadBuffer& threadReadBuffer();
simdjson::dom::parser& threadParser();

}  // namespace farvox::mcpkit::detail
