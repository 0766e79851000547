/*
 * Converts transcript records and day files to and from JSON. Decoding fills a fresh value field
 * by field and moves it into the caller's object only at the end, so an exception on the way
 * leaves that object as it was. encodeDayFile and decodeDayFile apply these conversions to whole
 * files; the records inside go through the record conversion one by one, and a single bad record
 * fails the whole file. Version numbers are checked for range here but not against a supported
 * version.
 */
#include "app/history/TranscriptRecord.h"

#include "app/foundation/JsonDecoding.h"
#include "platform/core/Json.h"

namespace farvox::history {
namespace {

using core::Json;
namespace fj = foundation::json;

// The range is checked before narrowing to int, so a stored 2147483648 ends in a DecodingError
// instead of wrapping to a negative version.
int readVersion(const Json& object, std::string_view key) {
    const auto value = fj::readInteger(fj::requireMember(object, key), key);
    if (value < INT32_MIN || value > INT32_MAX) {
        throw foundation::DecodingError(std::string(key) + ": out of range");
    }
    return static_cast<int>(value);
}

std::string readText(const Json& object, std::string_view key) {
    return fj::readString(fj::requireMember(object, key), key);
}

}  // namespace

// The keys written here must match those from_json requires. A key renamed on one side only makes
// every newly written record unreadable.
void to_json(Json& json, const TranscriptRecord& record) {
    json = Json::object();
    json["schemaVersion"] = record.schemaVersion;
    json["id"] = record.id;
    json["sessionID"] = record.sessionID;
    json["startedAt"] = record.startedAt;
    json["endedAt"] = record.endedAt;
    json["localDateKey"] = record.localDateKey;
    json["timeZoneIdentifier"] = record.timeZoneIdentifier;
    json["applicationKey"] = record.applicationKey;
    json["applicationName"] = record.applicationName;
    json["bundleIdentifier"] = record.bundleIdentifier;
    json["source"] = record.source;
    json["originalTranscript"] = record.originalTranscript;
    json["captureMethodVersion"] = record.captureMethodVersion;
}

void from_json(const Json& json, TranscriptRecord& record) {
    const Json& object = fj::requireObject(json, "TranscriptRecord");
    TranscriptRecord decoded;
    decoded.schemaVersion = readVersion(object, "schemaVersion");
    decoded.id = fj::readUuid(fj::requireMember(object, "id"), "id");
    decoded.sessionID = fj::readUuid(fj::requireMember(object, "sessionID"), "sessionID");
    decoded.startedAt = fj::readDouble(fj::requireMember(object, "startedAt"), "startedAt");
    decoded.endedAt = fj::readDouble(fj::requireMember(object, "endedAt"), "endedAt");
    decoded.localDateKey = readText(object, "localDateKey");
    decoded.timeZoneIdentifier = readText(object, "timeZoneIdentifier");
    decoded.applicationKey = readText(object, "applicationKey");
    decoded.applicationName = readText(object, "applicationName");
    decoded.bundleIdentifier = readText(object, "bundleIdentifier");
    decoded.source = fj::requireMember(object, "source").get<foundation::UsageEventSource>();
    decoded.originalTranscript = readText(object, "originalTranscript");
    decoded.captureMethodVersion = readVersion(object, "captureMethodVersion");
    record = std::move(decoded);
}

void to_json(Json& json, const TranscriptDayFile& dayFile) {
    json = Json::object();
    json["formatVersion"] = dayFile.formatVersion;
    json["applicationKey"] = dayFile.applicationKey;
    json["applicationName"] = dayFile.applicationName;
    json["bundleIdentifier"] = dayFile.bundleIdentifier;
    json["localDateKey"] = dayFile.localDateKey;
    json["records"] = dayFile.records;
}

void from_json(const Json& json, TranscriptDayFile& dayFile) {
    const Json& object = fj::requireObject(json, "TranscriptDayFile");
    TranscriptDayFile decoded;
    decoded.formatVersion = readVersion(object, "formatVersion");
    decoded.applicationKey = readText(object, "applicationKey");
    decoded.applicationName = readText(object, "applicationName");
    decoded.bundleIdentifier = readText(object, "bundleIdentifier");
    decoded.localDateKey = readText(object, "localDateKey");
    const Json& records = fj::requireMember(object, "records");
    // Without this check a value that is no array could reach the loop below. An empty array is
    // accepted and gives a day file without records.
    if (!records.is_array()) {
        throw foundation::DecodingError("records: expected an array");
    }
    decoded.records.reserve(records.size());
    for (const Json& element : records) {
        // Records keep the order of the array. Nothing here sorts them or compares their
        // applicationKey and localDateKey with those of the day file.
        decoded.records.push_back(element.get<TranscriptRecord>());
    }
    dayFile = std::move(decoded);
}

std::string encodeDayFile(const TranscriptDayFile& dayFile) {
    return core::toPrettyJson(Json(dayFile));
}

TranscriptDayFile decodeDayFile(std::string_view bytes) {
    return core::parseJsonOrThrow(bytes).get<TranscriptDayFile>();
}

namespace {
// The switch has no default, so a compiler that warns about unhandled enumerators points here when
// a code is added. The return after it covers values outside the enumeration.
const char* describe(TranscriptArchiveStoreError::Code code) {
    switch (code) {
        case TranscriptArchiveStoreError::Code::unsupportedFormat:
            return "unsupported transcript day file";
        case TranscriptArchiveStoreError::Code::invalidRecord:
            return "invalid transcript record";
    }
    return "transcript archive error";
}
}  // namespace

// describe is given the parameter, not code_, because the base class is constructed before the
// member is set.
TranscriptArchiveStoreError::TranscriptArchiveStoreError(Code code)
    : std::runtime_error(describe(code)), code_(code) {}

}  // namespace farvox::history
