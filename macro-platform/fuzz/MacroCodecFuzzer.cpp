// Feeds arbitrary bytes to the strict macro document reader and checks what it promises: no
// crash, only its own error, and for an accepted document a written form that reads back equal.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "macro-platform/MacroCapability.h"
#include "macro-platform/MacroCodec.h"

using namespace farvox::macro;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const MacroCodec codec;
    MacroDefinition definition;
    try {
        definition = codec.decode(input);
    } catch (const MacroCodecError&) {
        return 0;
    }
    if (!MacroValidator().validate(definition).isValid()) {
        std::abort();
    }
    const std::string written = codec.encode(definition);
    if (!(codec.decode(written) == definition)) {
        std::abort();
    }
    (void)MacroCapabilityAnalyzer().capabilities(definition);
    return 0;
}
