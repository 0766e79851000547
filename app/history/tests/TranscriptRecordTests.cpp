/*
 * Checks how transcript day files and recording manifests are read from JSON and written back. Two
 * builders supply a valid record and a valid day file around it; the tests change one thing at a
 * time and expect either an equal value or a decoding error. Unknown keys are tolerated, while a
 * missing or mistyped required key is not.
 */
#include <gtest/gtest.h>

#include "app/foundation/JsonDecoding.h"
#include "app/history/RecordingAssetManifest.h"
#include "app/history/TranscriptRecord.h"
#include "platform/core/Json.h"

namespace farvox::history {
namespace {

using core::Json;

// Holds all thirteen keys of a record. The empty name and identifier are valid, and endedAt is
// written without a fraction on purpose.
Json goodRecord() {
    return core::parseJsonOrThrow(R"({
      "applicationKey": "k-1", "applicationName": "", "bundleIdentifier": "",
      "captureMethodVersion": 1, "endedAt": 10, "id": "11111111-1111-4111-8111-111111111111",
      "localDateKey": "2025-03-07", "originalTranscript": "hi", "schemaVersion": 1,
      "sessionID": "22222222-2222-4222-8222-222222222222", "source": "web_remote",
      "startedAt": 9.5, "timeZoneIdentifier": "UTC"})");
}

// Returns a new document on each call, so a test can damage its copy without affecting another.
Json goodDayFile() {
    Json dayFile = {{"formatVersion", 1},
                    {"applicationKey", "k-1"},
                    {"applicationName", ""},
                    {"bundleIdentifier", ""},
                    {"localDateKey", "2025-03-07"}};
    dayFile["records"] = Json::array({goodRecord()});
    return dayFile;
}

TEST(TranscriptRecordJson, ReadsEveryKeyAndIgnoresOthers) {
    Json document = goodDayFile();
    document["extra"] = "ignored";
    // An unknown key is ignored inside a record too, whatever its type.
    document["records"][0]["alsoExtra"] = {1, 2};
    const auto dayFile = document.get<TranscriptDayFile>();
    ASSERT_EQ(dayFile.records.size(), 1u);
    const auto& record = dayFile.records[0];
    EXPECT_EQ(record.endedAt, 10.0);  // an integer number is a point in time too
    EXPECT_EQ(record.startedAt, 9.5);
    EXPECT_EQ(record.source, foundation::UsageEventSource::webRemote);
    EXPECT_EQ(record.id.toString(), "11111111-1111-4111-8111-111111111111");
    // Written back, the object has exactly the thirteen keys.
    EXPECT_EQ(Json(record).size(), 13u);
    // Five keys and the records: "extra" was not carried over.
    EXPECT_EQ(Json(dayFile).size(), 6u);
    EXPECT_EQ(Json(dayFile).get<TranscriptDayFile>(), dayFile);
}

// One bad record is enough to reject the file; it is not skipped to save the others.
TEST(TranscriptRecordJson, AnyDefectMakesTheWholeDayFileUndecodable) {
    struct Case {
        const char* name;
        std::function<void(Json&)> change;
    };
    const Case cases[] = {
        {"no captureMethodVersion", [](Json& d) { d["records"][0].erase("captureMethodVersion"); }},
        {"null text", [](Json& d) { d["records"][0]["originalTranscript"] = nullptr; }},
        {"date as text", [](Json& d) { d["records"][0]["endedAt"] = "2025-03-07T10:00:00Z"; }},
        {"not a UUID", [](Json& d) { d["records"][0]["id"] = "1234"; }},
        {"unknown source", [](Json& d) { d["records"][0]["source"] = "telepathy"; }},
        {"fractional version", [](Json& d) { d["records"][0]["schemaVersion"] = 1.5; }},
        {"no records", [](Json& d) { d.erase("records"); }},
        {"records not an array", [](Json& d) { d["records"] = Json::object(); }},
        {"key not a text", [](Json& d) { d["applicationKey"] = 7; }},
        {"no formatVersion", [](Json& d) { d.erase("formatVersion"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from a good file each time, so the error can come only from this case's change.
        Json document = goodDayFile();
        c.change(document);
        EXPECT_THROW(decodeDayFile(core::toCompactJson(document)), foundation::DecodingError);
    }
    // Text that is not JSON fails earlier, in the parser, and so with a different exception type.
    EXPECT_THROW(decodeDayFile("not json"), core::JsonParseError);
    // Another version still decodes; the store is the one that refuses it.
    Json version2 = goodDayFile();
    version2["formatVersion"] = 2;
    EXPECT_EQ(decodeDayFile(core::toCompactJson(version2)).formatVersion, 2);
}

TEST(RecordingManifestJson, OptionalApplicationFieldsAreLeftOutWhenAbsent) {
    RecordingAssetManifest manifest;
    manifest.id = core::Uuid::random();
    manifest.sessionID = core::Uuid::random();
    manifest.localDateKey = "2025-03-07";
    manifest.relativeMediaPath = "2025-03-07/x/original.m4a";
    Json json = manifest;
    // Both application fields are absent, and the remaining thirteen are written even where they
    // keep their defaults.
    EXPECT_EQ(json.size(), 13u);
    EXPECT_FALSE(json.contains("applicationKey"));
    // Empty is not absent: the key is written, making fourteen, and the reading keeps the
    // difference.
    manifest.applicationName = "";
    json = manifest;
    EXPECT_EQ(json.size(), 14u);
    EXPECT_EQ(json.get<RecordingAssetManifest>(), manifest);
    // Left at its default above, yet required when read.
    json.erase("sha256");
    EXPECT_THROW(json.get<RecordingAssetManifest>(), foundation::DecodingError);
}

}  // namespace
}  // namespace farvox::history
