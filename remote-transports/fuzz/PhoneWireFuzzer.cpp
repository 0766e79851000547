// Feeds arbitrary bytes to the phone remote's framing, wire decoding and box opening, and checks
// what they promise: no crash, the buffer limit, lines without line feeds, decoded messages that
// write and read back the same, and boxes that open only under their key.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/core/Base64.h"
#include "remote-transports/PhoneSessionProtocol.h"

using namespace farvox::transports::phone;

namespace {

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    // Framing: the input cut into chunks at the positions its first byte picks.
    LineFramer framer;
    const std::size_t step = size == 0 ? 1 : 1 + data[0] % 64;
    for (std::size_t at = 0; at < size; at += step) {
        const bool kept = framer.consume(input.substr(at, step), [](std::string_view line) {
            check(!line.empty());
            check(line.find('\n') == std::string_view::npos);
            if (const auto message = decodeWireMessage(line)) {
                check(decodeWireMessage(encodeWireMessage(*message)) == message);
            }
        });
        check(kept);
        check(framer.bufferedSize() <= kReceiveBufferLimit);
    }

    // Wire decoding of the whole input as one line.
    if (const auto message = decodeWireMessage(input)) {
        check(decodeWireMessage(encodeWireMessage(*message)) == message);
    }

    // Box opening: the input as a box, raw and as base64 text.
    const std::string key(32, '\x07');
    (void)openBox(key, input);
    if (const auto box = farvox::core::base64Decode(input)) {
        (void)openBox(key, *box);
    }
    if (size >= kNonceSize) {
        const std::string sealed = sealBox(key, input.substr(0, kNonceSize), input);
        check(openBox(key, sealed) == std::string(input));
        check(!openBox(std::string(32, '\x08'), sealed));
    }
    return 0;
}
