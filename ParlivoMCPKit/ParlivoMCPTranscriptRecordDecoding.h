#pragma once

// Internal to the day-file reader: the decoding and checking of one day file's JSON, and the
// block its accepted records are copied into.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include <simdjson.h>

#include "ParlivoMCPKit/ParlivoMCPTranscriptDayFileReader.h"

namespace farvox::mcpkit::detail {

// One decoded record whose texts still point into the parser's buffer. `id` has been checked
// to be a UUID text, either case.
struct RawRecord {
    std::int64_t schemaVersion = 0;
    std::string_view id;
    double startedAt = 0;
    double endedAt = 0;
    std::string_view localDateKey;
    std::string_view timeZoneIdentifier;
    std::string_view applicationKey;
    std::string_view applicationName;
    std::string_view bundleIdentifier;
    std::string_view source;
    std::string_view originalTranscript;
    std::int64_t captureMethodVersion = 0;
};

// The records of one day file that passed every check, their texts still in the parser's
// buffer, and whether the file counts as skipped.
struct RawDayFile {
    std::vector<RawRecord> records;
    bool counted = false;
};

// Decodes and checks the day file `<applicationKey>/<dateKey>.json`, `length` bytes at `bytes`;
// `padded` when the parser's padding follows them.
RawDayFile decodeDayFile(simdjson::dom::parser& parser, const char* bytes, std::size_t length,
                         bool padded, std::string_view applicationKey, std::string_view dateKey);

// Copies the accepted records into one block of text per file. Texts that repeat from record
// to record (keys, names, time zone, source) are stored once.
std::shared_ptr<const TranscriptDayFileBlock> makeBlock(const RawDayFile& file);

}  // namespace farvox::mcpkit::detail
