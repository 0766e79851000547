/*
 * Checks the value types that carry transcript queries and their answers: how they compare, and
 * how they turn into JSON and back. The writing tests compare whole dump() strings, whose keys
 * nlohmann sorts by name, so a key added, renamed or dropped shows as a difference in the text.
 * The reading tests start from a valid document, spoil one key and expect a json::exception.
 * Everything runs on values in memory, with one sample record shared by the record and page tests.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ParlivoMCPKit/ParlivoMCPTranscriptQuery.h"

namespace farvox::mcpkit {
namespace {

using nlohmann::json;

// The id is in upper case because records read back from written JSON are compared with this one.
// The text holds a slash and quotes so that the dump shows which characters get escaped: the
// quotes do, the slash does not.
ParlivoMCPTranscriptRecord sampleRecord() {
    return ParlivoMCPTranscriptRecord{
        .id = "0F8FAD5B-D9CB-469F-A165-70867728950E",
        .startedAt = "2025-06-01T08:29:58.000Z",
        .endedAt = "2025-06-01T08:30:00.250Z",
        .localDateKey = "2025-06-01",
        .timeZoneIdentifier = "Europe/Berlin",
        .applicationName = "Notes",
        .bundleIdentifier = "com.example.Notes",
        .source = "bluetooth_remote",
        .text = "a/b \"quoted\"",
    };
}

TEST(TranscriptOrder, ReadsOnlyTheExactRawValues) {
    EXPECT_EQ(transcriptOrderFromRawValue("ascending"), ParlivoMCPTranscriptOrder::ascending);
    EXPECT_EQ(transcriptOrderFromRawValue("descending"), ParlivoMCPTranscriptOrder::descending);
    for (const char* text : {"Ascending", "asc", "", "descending ", "DESCENDING"}) {
        EXPECT_FALSE(transcriptOrderFromRawValue(text)) << text;
        // An unknown string has to throw. nlohmann's enum macro would turn it into the first
        // listed value without an error, so a conversion built on that macro fails here.
        EXPECT_THROW(json(text).get<ParlivoMCPTranscriptOrder>(), json::exception) << text;
    }
    EXPECT_EQ(json(ParlivoMCPTranscriptOrder::descending), json("descending"));
    // std::hash does not promise different results for different values in general; for these two
    // orders the test demands it.
    EXPECT_NE(std::hash<ParlivoMCPTranscriptOrder>{}(ParlivoMCPTranscriptOrder::ascending),
              std::hash<ParlivoMCPTranscriptOrder>{}(ParlivoMCPTranscriptOrder::descending));
}

TEST(TranscriptQuery, EqualityTellsAbsentFromEmptyAndKeepsListOrder) {
    ParlivoMCPTranscriptQuery none;
    ParlivoMCPTranscriptQuery empty;
    // A list that is set but empty is a different query from one whose list was left unset.
    empty.bundleIdentifiers = std::vector<std::string>{};
    EXPECT_NE(none, empty);

    ParlivoMCPTranscriptQuery ab;
    ab.bundleIdentifiers = std::vector<std::string>{"a", "b"};
    ParlivoMCPTranscriptQuery ba;
    ba.bundleIdentifiers = std::vector<std::string>{"b", "a"};
    EXPECT_NE(ab, ba);

    // Filled by position: the two dates come first and are both strings, so swapping those fields
    // would still compile.
    ParlivoMCPTranscriptQuery full{"2025-01-01T00:00:00Z",
                                   "2025-02-01T00:00:00Z",
                                   std::vector<std::string>{"x"},
                                   ParlivoMCPTranscriptOrder::ascending,
                                   20,
                                   "cursor"};
    ParlivoMCPTranscriptQuery copy = full;
    EXPECT_EQ(full, copy);
    copy.limit = 21;
    EXPECT_NE(full, copy);
}

TEST(TranscriptRecordJson, WritesAllNineKeysAndUppercasesTheId) {
    auto record = sampleRecord();
    // In lower case here, so the upper case in the dump can only come from the conversion.
    record.id = "0f8fad5b-d9cb-469f-a165-70867728950e";
    json written = record;
    EXPECT_EQ(written.dump(),
              R"({"applicationName":"Notes","bundleIdentifier":"com.example.Notes",)"
              R"("endedAt":"2025-06-01T08:30:00.250Z","id":"0F8FAD5B-D9CB-469F-A165-70867728950E",)"
              R"("localDateKey":"2025-06-01","source":"bluetooth_remote",)"
              R"("startedAt":"2025-06-01T08:29:58.000Z","text":"a/b \"quoted\"",)"
              R"("timeZoneIdentifier":"Europe/Berlin"})");
    EXPECT_EQ(written.get<ParlivoMCPTranscriptRecord>(), sampleRecord());
}

TEST(TranscriptRecordJson, ReadingRefusesMissingKeysWrongTypesAndBadIds) {
    const json good = sampleRecord();
    json withExtra = good;
    // A key the reader does not know is ignored, not refused.
    withExtra["unknown"] = 1;
    EXPECT_EQ(withExtra.get<ParlivoMCPTranscriptRecord>(), sampleRecord());

    for (const auto& key : {"applicationName", "bundleIdentifier", "endedAt", "id", "localDateKey",
                            "source", "startedAt", "text", "timeZoneIdentifier"}) {
        json missing = good;
        missing.erase(key);
        EXPECT_THROW(missing.get<ParlivoMCPTranscriptRecord>(), json::exception) << key;
        json wrongType = good;
        // Null counts as a wrong type for all nine keys, unlike the page's nextCursor, where it
        // means absent.
        wrongType[key] = nullptr;
        EXPECT_THROW(wrongType.get<ParlivoMCPTranscriptRecord>(), json::exception) << key;
    }
    // In order: empty, one digit short (35 characters), 32 digits without hyphens, the right
    // length but ending in G, and wrapped in braces.
    for (const char* id :
         {"", "0F8FAD5B-D9CB-469F-A165-70867728950", "0F8FAD5BD9CB469FA16570867728950E",
          "0F8FAD5B-D9CB-469F-A165-70867728950G", "{0F8FAD5B-D9CB-469F-A165-70867728950E}"}) {
        json bad = good;
        bad["id"] = id;
        EXPECT_THROW(bad.get<ParlivoMCPTranscriptRecord>(), json::exception) << id;
    }
}

TEST(ApplicationPageJson, RoundTripsAndAlwaysWritesTheList) {
    ParlivoMCPApplicationPage empty;
    // A default json value is null, so a writer that merely appends applications would give null
    // here instead of [].
    EXPECT_EQ(json(empty).dump(), R"({"applications":[],"skippedFileCount":0})");

    ParlivoMCPApplicationPage page{
        {{"Notes", "", 3, "2025-01-01T00:00:00.000Z", "2025-01-02T00:00:00.000Z"}}, 2};
    json written = page;
    EXPECT_EQ(written.dump(),
              R"({"applications":[{"applicationName":"Notes","bundleIdentifier":"",)"
              R"("earliestEndedAt":"2025-01-01T00:00:00.000Z",)"
              R"("latestEndedAt":"2025-01-02T00:00:00.000Z","recordCount":3}],)"
              R"("skippedFileCount":2})");
    EXPECT_EQ(written.get<ParlivoMCPApplicationPage>(), page);

    json floatCount = written;
    // nlohmann's own conversion would turn 3.0 into the integer 3 silently, so the reader has to
    // check the number's stored type.
    floatCount["applications"][0]["recordCount"] = 3.0;
    EXPECT_THROW(floatCount.get<ParlivoMCPApplicationPage>(), json::exception);
    json textCount = written;
    textCount["skippedFileCount"] = "2";
    EXPECT_THROW(textCount.get<ParlivoMCPApplicationPage>(), json::exception);
}

TEST(TranscriptPageJson, WritesNullCursorAndReadsMissingOrNullAsAbsent) {
    ParlivoMCPTranscriptPage last;
    EXPECT_EQ(json(last).dump(),
              R"({"hasMore":false,"nextCursor":null,"records":[],"skippedFileCount":0})");

    ParlivoMCPTranscriptPage page{{sampleRecord()}, "abc", true, 1};
    json written = page;
    EXPECT_EQ(written["nextCursor"], "abc");
    EXPECT_EQ(written.get<ParlivoMCPTranscriptPage>(), page);

    // Reading accepts both forms of a last page, though writing gives the null one.
    json withoutKey = json(last);
    withoutKey.erase("nextCursor");
    json withNull = json(last);
    EXPECT_EQ(withoutKey.get<ParlivoMCPTranscriptPage>(), withNull.get<ParlivoMCPTranscriptPage>());
    EXPECT_FALSE(withoutKey.get<ParlivoMCPTranscriptPage>().nextCursor);

    json badCursor = json(last);
    badCursor["nextCursor"] = 5;
    EXPECT_THROW(badCursor.get<ParlivoMCPTranscriptPage>(), json::exception);
    json badHasMore = json(last);
    // No conversion from numbers: 0 is refused, not read as false.
    badHasMore["hasMore"] = 0;
    EXPECT_THROW(badHasMore.get<ParlivoMCPTranscriptPage>(), json::exception);
}

TEST(HistoryError, EqualityComparesCaseAndField) {
    using Kind = ParlivoMCPHistoryError::Kind;
    // Same kind, different field name: the field has to take part in the comparison.
    EXPECT_NE(ParlivoMCPHistoryError::invalidDate("startedAtOrAfter"),
              ParlivoMCPHistoryError::invalidDate("endedAtBefore"));
    EXPECT_EQ(ParlivoMCPHistoryError::invalidDate("endedAtBefore"),
              ParlivoMCPHistoryError::invalidDate("endedAtBefore"));
    EXPECT_EQ(ParlivoMCPHistoryError(Kind::invalidCursor),
              ParlivoMCPHistoryError(Kind::invalidCursor));
    EXPECT_NE(ParlivoMCPHistoryError(Kind::invalidCursor),
              ParlivoMCPHistoryError(Kind::cursorOrderMismatch));
    // Compares characters; EXPECT_EQ on two C strings would compare their addresses.
    EXPECT_STREQ(ParlivoMCPHistoryError(Kind::invalidLimit).what(), "invalidLimit");
}

}  // namespace
}  // namespace farvox::mcpkit
