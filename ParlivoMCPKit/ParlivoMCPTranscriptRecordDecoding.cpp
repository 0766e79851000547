// The day file's JSON: every key required with its type, the file's and each record's checks, and
// the accepted records as a block of text per file.
#include "ParlivoMCPKit/ParlivoMCPTranscriptRecordDecoding.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "ParlivoMCPKit/ParlivoMCPTranscriptQuery.h"
#include "ParlivoMCPKit/ParlivoMCPTranscriptReadBuffers.h"
#include "platform/core/Text.h"

namespace farvox::mcpkit {

namespace detail {

namespace {

// Limits in user-perceived characters. Breaking them has different effects: an over-long
// application key in the header refuses the file, an over-long name or bundle identifier in the
// header only sets counted, and a record over a limit is dropped and sets counted.
constexpr std::size_t kMaximumApplicationKeyCharacters = 200;
constexpr std::size_t kMaximumNameCharacters = 500;
constexpr std::size_t kMaximumTranscriptCharacters = 8'000;
constexpr std::size_t kMaximumTimeZoneCharacters = 200;
constexpr std::size_t kMaximumSourceCharacters = 100;

// A text never has more user-perceived characters than bytes, so only long texts are counted.
bool atMostCharacters(std::string_view text, std::size_t limit) {
    // With a limit of 200, a 300-byte text of 150 two-byte letters fails the byte test, is counted
    // as 150 and passes.
    return text.size() <= limit || core::graphemeCount(text) <= limit;
}

bool filledAndAtMostCharacters(std::string_view text, std::size_t limit) {
    return !text.empty() && atMostCharacters(text, limit);
}

// The byte comparison settles the usual case without normalising. The fallback lets "é" as one
// code point match "e" followed by a combining accent.
bool canonicallyEqual(std::string_view a, std::string_view b) {
    return a == b || core::nfcEquals(a, b);
}

// A structural fault: the whole file is refused.
struct Undecodable {};

// The view points into the parser's document, so it is valid only until the same parser parses
// again. A JSON null is refused like any other non-string.
std::string_view requireString(simdjson::dom::element value) {
    std::string_view text;
    if (value.get_string().get(text) != simdjson::SUCCESS) {
        throw Undecodable{};
    }
    return text;
}

// An integer above the signed 64-bit range has simdjson's separate unsigned type and ends in the
// default case, so it is refused and not wrapped.
std::int64_t requireInteger(simdjson::dom::element value) {
    switch (value.type()) {
        case simdjson::dom::element_type::INT64:
            return value.get_int64().value_unsafe();
        case simdjson::dom::element_type::DOUBLE: {
            // "1.0" is the integer 1, as any JSON decoder that reads integers from numbers
            // would read it.
            const double number = value.get_double().value_unsafe();
            // The bounds are -2^63, included, and 2^63, excluded, because converting a double
            // outside that range is undefined. 1.5 is refused since it truncates to 1.
            if (std::trunc(number) == number && number >= -9.2233720368547758e18 &&
                number < 9.2233720368547758e18) {
                return static_cast<std::int64_t>(number);
            }
            throw Undecodable{};
        }
        default:
            throw Undecodable{};
    }
}

// get_double also converts JSON integers, so a time written as 5 is read as 5.0.
double requireNumber(simdjson::dom::element value) {
    double number = 0;
    if (value.get_double().get(number) != simdjson::SUCCESS) {
        throw Undecodable{};
    }
    return number;
}

// Checks the form only and keeps the letter case of the file; appendUppercaseHex changes it when
// the record is copied out.
std::string_view requireUuidText(simdjson::dom::element value) {
    const std::string_view text = requireString(value);
    if (!isCanonicalUuidText(text)) {
        throw Undecodable{};
    }
    return text;
}

// Decodes one record object: every key required with its JSON type, other keys ignored.
RawRecord decodeRecord(simdjson::dom::element element) {
    simdjson::dom::object object;
    if (element.get_object().get(object) != simdjson::SUCCESS) {
        throw Undecodable{};
    }
    RawRecord record;
    // One bit per required key. The comma expressions below decode first and set the bit
    // afterwards, so a bit stands for a value that was present and had the right type. If a key is
    // repeated, each value is checked and the last one is kept.
    unsigned seen = 0;
    for (const auto field : object) {
        const std::string_view key = field.key;
        const auto value = field.value;
        if (key == "schemaVersion") {
            record.schemaVersion = requireInteger(value), seen |= 1u << 0;
        } else if (key == "id") {
            record.id = requireUuidText(value), seen |= 1u << 1;
        } else if (key == "sessionID") {
            // The value is checked but not kept; a missing or malformed sessionID still refuses
            // the file.
            requireUuidText(value), seen |= 1u << 2;
        } else if (key == "startedAt") {
            record.startedAt = requireNumber(value), seen |= 1u << 3;
        } else if (key == "endedAt") {
            record.endedAt = requireNumber(value), seen |= 1u << 4;
        } else if (key == "localDateKey") {
            record.localDateKey = requireString(value), seen |= 1u << 5;
        } else if (key == "timeZoneIdentifier") {
            record.timeZoneIdentifier = requireString(value), seen |= 1u << 6;
        } else if (key == "applicationKey") {
            record.applicationKey = requireString(value), seen |= 1u << 7;
        } else if (key == "applicationName") {
            record.applicationName = requireString(value), seen |= 1u << 8;
        } else if (key == "bundleIdentifier") {
            record.bundleIdentifier = requireString(value), seen |= 1u << 9;
        } else if (key == "source") {
            record.source = requireString(value), seen |= 1u << 10;
        } else if (key == "originalTranscript") {
            record.originalTranscript = requireString(value), seen |= 1u << 11;
        } else if (key == "captureMethodVersion") {
            record.captureMethodVersion = requireInteger(value), seen |= 1u << 12;
        }
    }
    // Thirteen keys fill bits 0 to 12, so a complete record gives 8192 - 1 = 8191. Without
    // sessionID the sum is 8187 and the record is refused. A new required key needs its own bit
    // and a larger shift here.
    if (seen != (1u << 13) - 1) {
        throw Undecodable{};
    }
    return record;
}

// The text views and the array borrow from the parsed document and share its lifetime.
struct DayFileHeader {
    std::int64_t formatVersion = 0;
    std::string_view applicationKey;
    std::string_view applicationName;
    std::string_view bundleIdentifier;
    std::string_view localDateKey;
    simdjson::dom::array records;
};

DayFileHeader decodeHeader(simdjson::dom::element root) {
    simdjson::dom::object object;
    if (root.get_object().get(object) != simdjson::SUCCESS) {
        throw Undecodable{};
    }
    DayFileHeader header;
    unsigned seen = 0;
    for (const auto field : object) {
        const std::string_view key = field.key;
        if (key == "formatVersion") {
            header.formatVersion = requireInteger(field.value), seen |= 1u << 0;
        } else if (key == "applicationKey") {
            header.applicationKey = requireString(field.value), seen |= 1u << 1;
        } else if (key == "applicationName") {
            header.applicationName = requireString(field.value), seen |= 1u << 2;
        } else if (key == "bundleIdentifier") {
            header.bundleIdentifier = requireString(field.value), seen |= 1u << 3;
        } else if (key == "localDateKey") {
            header.localDateKey = requireString(field.value), seen |= 1u << 4;
        } else if (key == "records") {
            if (field.value.get_array().get(header.records) != simdjson::SUCCESS) {
                throw Undecodable{};
            }
            seen |= 1u << 5;
        }
    }
    // Six keys give 64 - 1 = 63. As in decodeRecord, unknown keys are ignored and a missing one
    // refuses the file.
    if (seen != (1u << 6) - 1) {
        throw Undecodable{};
    }
    return header;
}

// Whether a well-formed record keeps within the per-record limits.
bool withinRecordLimits(const RawRecord& record) {
    // The application name and bundle identifier may be empty; the transcript, time zone and
    // source may not. A breach costs only this record, unlike the faults that throw Undecodable.
    return filledAndAtMostCharacters(record.originalTranscript, kMaximumTranscriptCharacters) &&
           atMostCharacters(record.applicationName, kMaximumNameCharacters) &&
           atMostCharacters(record.bundleIdentifier, kMaximumNameCharacters) &&
           filledAndAtMostCharacters(record.timeZoneIdentifier, kMaximumTimeZoneCharacters) &&
           filledAndAtMostCharacters(record.source, kMaximumSourceCharacters) &&
           std::isfinite(record.startedAt) && std::isfinite(record.endedAt);
}

// Appends exactly as many bytes as it is given, which makeBlock relies on for both its reserved
// size and its id view.
void appendUppercaseHex(std::string& out, std::string_view uuid) {
    for (char c : uuid) {
        out.push_back(c >= 'a' && c <= 'f' ? static_cast<char>(c - 'a' + 'A') : c);
    }
}

}  // namespace

// Parses one day file and checks it against the key and date the caller expects. The result holds
// views into the parser's document, so it must be used up before that parser runs again. Pass
// padded as true only if simdjson's padding is readable after length; otherwise the parser is
// allowed to make its own padded copy.
RawDayFile decodeDayFile(simdjson::dom::parser& parser, const char* bytes, std::size_t length,
                         bool padded, std::string_view applicationKey, std::string_view dateKey) {
    // A refused file is reported as no records with counted set, the same for bad JSON, a
    // structural fault or a failed check.
    RawDayFile refused{{}, true};
    simdjson::dom::element root;
    if (parser.parse(bytes, length, !padded).get(root) != simdjson::SUCCESS) {
        return refused;
    }
    // Undecodable, thrown at any depth by the helpers, is caught below and does not leave this
    // function.
    try {
        const DayFileHeader header = decodeHeader(root);
        // Decode every record before any check, so that a record that cannot be decoded
        // refuses the file whatever comes before it.
        RawDayFile contents;
        contents.records.reserve(header.records.size());
        for (const auto element : header.records) {
            contents.records.push_back(decodeRecord(element));
        }
        // The file must agree with the key and date passed in, so content that belongs to another
        // application or day is refused as a whole.
        if (header.formatVersion != 1 || !canonicallyEqual(header.applicationKey, applicationKey) ||
            !canonicallyEqual(header.localDateKey, dateKey) ||
            !atMostCharacters(header.applicationKey, kMaximumApplicationKeyCharacters)) {
            return refused;
        }
        // Over-long header names do not cost the file its records; they only mark it as counted.
        contents.counted = !atMostCharacters(header.applicationName, kMaximumNameCharacters) ||
                           !atMostCharacters(header.bundleIdentifier, kMaximumNameCharacters);
        for (const auto& record : contents.records) {
            // One record that disagrees with the header refuses the whole file, including the
            // records that agree. Any captureMethodVersion from 1 upwards is accepted, while
            // schemaVersion must be exactly 1.
            if (record.schemaVersion != 1 || record.captureMethodVersion < 1 ||
                !canonicallyEqual(record.applicationKey, header.applicationKey) ||
                !canonicallyEqual(record.localDateKey, header.localDateKey)) {
                return refused;
            }
        }
        // Moves the records within limits to the front and keeps their file order: A, B, C with B
        // over a limit becomes A, C, B, and the erase below removes B. A plain partition could
        // reorder the records that stay.
        const auto firstBreach = std::stable_partition(
            contents.records.begin(), contents.records.end(),
            [](const RawRecord& record) { return withinRecordLimits(record); });
        if (firstBreach != contents.records.end()) {
            contents.records.erase(firstBreach, contents.records.end());
            contents.counted = true;
        }
        return contents;
    } catch (const Undecodable&) {
        return refused;
    }
}

// Copies the texts out of the parser's document into one string, with each record holding views
// into it. The views are valid only while the block lives and its text is left alone, so callers
// must hold the returned pointer as long as they use them.
std::shared_ptr<const TranscriptDayFileBlock> makeBlock(const RawDayFile& file) {
    auto block = std::make_shared<TranscriptDayFileBlock>();
    // An upper bound: fields shared between neighbouring records are summed for each record but
    // stored once, so the appends below cannot exceed it.
    std::size_t total = 0;
    for (const auto& r : file.records) {
        total += r.id.size() + r.localDateKey.size() + r.timeZoneIdentifier.size() +
                 r.applicationKey.size() + r.applicationName.size() + r.bundleIdentifier.size() +
                 r.source.size() + r.originalTranscript.size();
    }
    // Reserved up front: the views below must never see the text move.
    block->text.reserve(total);
    block->records.reserve(file.records.size());
    // Reuses the previous record's view when the value repeats. Two neighbours named "Notes" store
    // the name once, while the order A, B, A stores A twice because only the direct neighbour is
    // compared. A null data pointer marks the first record; a view of an empty stored text is not
    // null and can be reused.
    auto add = [&](std::string_view piece, std::string_view raw, std::string_view previousRaw,
                   std::string_view previous) {
        if (!previous.data() || raw != previousRaw) {
            const std::size_t at = block->text.size();
            block->text.append(piece);
            return std::string_view(block->text).substr(at, piece.size());
        }
        return previous;
    };
    const RawRecord* before = nullptr;
    for (const auto& r : file.records) {
        TranscriptRecordView view;
        const std::size_t idAt = block->text.size();
        // The id is written in upper case straight into the block, so its view has to be taken
        // from the position noted before the append.
        appendUppercaseHex(block->text, r.id);
        view.id = std::string_view(block->text).substr(idAt, r.id.size());
        view.startedAt = r.startedAt;
        view.endedAt = r.endedAt;
        const TranscriptRecordView* last =
            block->records.empty() ? nullptr : &block->records.back();
        // Stands in for the missing neighbour of the first record, whose null previous views make
        // add append every field anyway.
        const RawRecord empty;
        const RawRecord& p = before ? *before : empty;
        view.localDateKey = add(r.localDateKey, r.localDateKey, p.localDateKey,
                                last ? last->localDateKey : std::string_view());
        view.timeZoneIdentifier =
            add(r.timeZoneIdentifier, r.timeZoneIdentifier, p.timeZoneIdentifier,
                last ? last->timeZoneIdentifier : std::string_view());
        view.applicationKey = add(r.applicationKey, r.applicationKey, p.applicationKey,
                                  last ? last->applicationKey : std::string_view());
        view.applicationName = add(r.applicationName, r.applicationName, p.applicationName,
                                   last ? last->applicationName : std::string_view());
        view.bundleIdentifier = add(r.bundleIdentifier, r.bundleIdentifier, p.bundleIdentifier,
                                    last ? last->bundleIdentifier : std::string_view());
        view.source = add(r.source, r.source, p.source, last ? last->source : std::string_view());
        // The transcript is appended for every record without comparing it to its neighbour.
        const std::size_t textAt = block->text.size();
        block->text.append(r.originalTranscript);
        view.originalTranscript =
            std::string_view(block->text).substr(textAt, r.originalTranscript.size());
        block->records.push_back(view);
        before = &r;
    }
    return block;
}

}  // namespace detail

using detail::appendUppercaseHex;
using detail::decodeDayFile;
using detail::makeBlock;
using detail::RawDayFile;
using detail::threadParser;

// Gives each record its own strings, because the raw views die at the next parse on this thread. A
// refused file comes back with no records and counted set.
TranscriptDayFileContents readTranscriptDayFile(std::string_view bytes,
                                                std::string_view applicationKey,
                                                std::string_view dateKey) {
    // Passes false for padded, since a plain string_view promises nothing about the bytes after
    // its end.
    const RawDayFile raw =
        decodeDayFile(threadParser(), bytes.data(), bytes.size(), false, applicationKey, dateKey);
    TranscriptDayFileContents contents;
    contents.counted = raw.counted;
    contents.records.reserve(raw.records.size());
    for (const auto& r : raw.records) {
        StoredTranscriptRecord record;
        record.schemaVersion = r.schemaVersion;
        appendUppercaseHex(record.id, r.id);
        record.startedAt = r.startedAt;
        record.endedAt = r.endedAt;
        record.localDateKey = r.localDateKey;
        record.timeZoneIdentifier = r.timeZoneIdentifier;
        record.applicationKey = r.applicationKey;
        record.applicationName = r.applicationName;
        record.bundleIdentifier = r.bundleIdentifier;
        record.source = r.source;
        record.originalTranscript = r.originalTranscript;
        record.captureMethodVersion = r.captureMethodVersion;
        contents.records.push_back(std::move(record));
    }
    return contents;
}

std::pair<TranscriptDayFileRecords, bool> readTranscriptDayFileBlock(
    std::string_view bytes, std::string_view applicationKey, std::string_view dateKey) {
    const RawDayFile raw =
        decodeDayFile(threadParser(), bytes.data(), bytes.size(), false, applicationKey, dateKey);
    // makeBlock copies the text before the thread's parser can be used again. The block pointer is
    // not null even for a refused file; its record list is then empty.
    return {makeBlock(raw), raw.counted};
}

// Makes one pass over the block, collecting the time span of the whole file and one group per
// application in order of first appearance. An empty block gives a count of 0, no groups and time
// fields left at their initial values.
TranscriptDayFileSummary summarizeTranscriptDayFile(const TranscriptDayFileBlock& block,
                                                    bool counted) {
    TranscriptDayFileSummary summary;
    summary.counted = counted;
    summary.recordCount = static_cast<std::int64_t>(block.records.size());
    // Consecutive records nearly always share their application, so the last key is remembered.
    std::string_view lastRaw;
    std::string lastKey;
    TranscriptApplicationGroup* group = nullptr;
    for (const TranscriptRecordView& record : block.records) {
        // group is null only before the first record, which therefore seeds the minimum and
        // maximum instead of being compared with unset values.
        if (group == nullptr) {
            summary.earliestEndedAt = summary.latestEndedAt = record.endedAt;
            summary.latestStartedAt = record.startedAt;
        } else {
            summary.latestStartedAt = std::max(summary.latestStartedAt, record.startedAt);
            summary.earliestEndedAt = std::min(summary.earliestEndedAt, record.endedAt);
            summary.latestEndedAt = std::max(summary.latestEndedAt, record.endedAt);
        }
        // Records without a bundle identifier are grouped by their application key.
        const std::string_view raw =
            record.bundleIdentifier.empty() ? record.applicationKey : record.bundleIdentifier;
        if (group == nullptr || raw != lastRaw) {
            lastRaw = raw;
            // Groups are matched on the normalised key, so two encodings of the same identifier
            // share a group. Normalising only when the raw text changes spares the work for runs
            // of equal records.
            lastKey = core::nfc(raw);
            // Finds the group again when an application returns after another: A, B, A gives two
            // groups with counts 2 and 1.
            auto found = std::find_if(summary.groups.begin(), summary.groups.end(),
                                      [&](const auto& g) { return g.names->key == lastKey; });
            if (found == summary.groups.end()) {
                // The names come from the first record of the group and are not updated by later
                // ones. The count starts at 0 because the increment below also covers this record.
                summary.groups.push_back(
                    {std::make_shared<const TranscriptApplicationNames>(
                         TranscriptApplicationNames{lastKey, std::string(record.applicationName),
                                                    std::string(record.bundleIdentifier)}),
                     0, record.endedAt, record.endedAt});
                found = summary.groups.end() - 1;
            }
            // push_back may move the groups, so the pointer is taken after it. It stays valid
            // until the next change of application, where it is taken anew.
            group = &*found;
        }
        ++group->count;
        // End times 20, 10, 30 within one group leave earliest at 10 and latest at 30, so the
        // records need not be sorted.
        if (record.endedAt < group->earliest) {
            group->earliest = record.endedAt;
        }
        if (record.endedAt >= group->latest) {
            group->latest = record.endedAt;
        }
    }
    return summary;
}

}  // namespace farvox::mcpkit
