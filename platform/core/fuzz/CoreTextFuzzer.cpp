// Feeds arbitrary bytes to the text, JSON, date, UUID and base64 readers of platform/core and
// checks the properties they promise: no crash, valid UTF-8 out, and the round trips.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/core/Base64.h"
#include "platform/core/Iso8601.h"
#include "platform/core/Json.h"
#include "platform/core/Text.h"
#include "platform/core/Uuid.h"

using namespace farvox::core;

namespace {

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void fuzzText(std::string_view input) {
    const std::string repaired = repairUtf8(input);
    check(isValidUtf8(repaired));
    // Holds both ways: repair leaves valid text byte for byte as it was, and it must change
    // invalid text.
    check(isValidUtf8(input) == (repaired == input));

    const std::u16string units = toUtf16(input);
    check(units.size() == utf16Length(input));
    check(fromUtf16(units) == repaired);
    // The end offsets must map to each other in bytes of the input as given, not of the repaired
    // text, whose length can differ.
    check(utf8OffsetForUtf16Offset(input, units.size()) == input.size());
    check(utf16OffsetForUtf8Offset(input, input.size()) == units.size());

    const std::size_t count = graphemeCount(input);
    check(count <= units.size());
    check(graphemeCount(truncateGraphemes(input, count / 2)) == count / 2);
    check(truncateGraphemes(input, count) == repaired);

    // The substring offset can fall inside a surrogate pair: two emoji make 4 units, and 4 / 3 = 1
    // points between the halves of the first. The result must still be valid UTF-8.
    for (const std::string& out : {nfc(input), trimWhiteSpace(input), foldCase(input),
                                   foldCaseAndDiacritics(input), replaceControlCharacters(input),
                                   utf16Substring(input, units.size() / 3, units.size() / 2)}) {
        check(isValidUtf8(out));
    }
    check(nfcEquals(input, nfc(input)));
    check(containsFolded(input, input.substr(0, 0)));
    check(containsFolded(repaired, repaired));
}

void fuzzReaders(std::string_view input) {
    if (const auto json = parseJson(input)) {
        // Both sides are optionals, so output that no longer parses compares unequal and fails
        // here too.
        check(parseJson(toCompactJson(*json)) == json);
        check(parseJson(toPrettyJson(*json)) == json);
    }
    if (const auto time = parseIso8601(input)) {
        const auto again = parseIso8601(formatIso8601(*time));
        // The written form keeps milliseconds. Rounding goes down rather than towards zero, which
        // matters before 1970: -0.5 ms becomes -1 ms, not 0.
        check(again && *again == std::chrono::floor<std::chrono::milliseconds>(*time));
    }
    if (const auto uuid = Uuid::parse(input)) {
        check(Uuid::parse(uuid->toString()) == uuid);
    }
    if (const auto bytes = base64Decode(input)) {
        // Comparing with the input itself means that each byte string has one accepted spelling; a
        // decoder that let stray bits or spaces pass would fail here.
        check(base64Encode(*bytes) == input);
    }
    if (const auto bytes = base64UrlDecode(input)) {
        check(base64UrlEncode(*bytes) == input);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    fuzzText(input);
    fuzzReaders(input);
    return 0;
}
