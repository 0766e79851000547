/*
 * Pins down the exact text of an audit line, the day file an event goes to and what append()
 * leaves on disk. Events are built by event(), turned into text by line(), matched to a file by
 * fileName() and stored by append(), which the disk tests then compare with line() again. The
 * expected strings therefore spell out the stored format, and a change to it shows up here first.
 */
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ParlivoMCPKit/ParlivoMCPAuditLog.h"
#include "platform/core/Iso8601.h"
#include "platform/testsupport/ScratchFolder.h"

namespace farvox::mcpkit {
namespace {

namespace fs = std::filesystem;
using testsupport::modeOf;
using testsupport::namesIn;
using testsupport::readFile;
using testsupport::ScratchFolder;

// The parse result is dereferenced unchecked, so the text must be a well-formed instant; an offset
// such as +08:00 is fine.
core::WallTime at(const char* text) {
    return *core::parseIso8601(text);
}

// Leaves the optional fields unset, so a line shows only the optional keys that a test assigned
// itself.
ParlivoMCPAuditEvent event(const char* tool, const char* when, const char* result) {
    ParlivoMCPAuditEvent e;
    e.clientId = "0f8fad5b-d9cb-469f-a165-70867728950e";
    e.tool = tool;
    e.occurredAt = at(when);
    e.result = result;
    return e;
}

TEST(AuditLog, LinesHaveSortedKeysAndLeaveOutAbsentFields) {
    auto query = event("query_transcripts", "2025-06-01T08:30:00.250Z", "allowed");
    query.returnedRecordCount = 3;
    // Zero is a value, not an absent field, so the key must still appear.
    query.bundleIdentifierCount = 0;
    EXPECT_EQ(ParlivoMCPAuditLog::line(query),
              R"({"bundleIdentifierCount":0,"clientId":"0f8fad5b-d9cb-469f-a165-70867728950e",)"
              R"("occurredAt":"2025-06-01T08:30:00.250Z","result":"allowed",)"
              R"("returnedRecordCount":3,"tool":"query_transcripts"})");

    auto start = event("server_start", "2025-06-01T08:30:00Z", "allowed");
    EXPECT_EQ(
        ParlivoMCPAuditLog::line(start),
        R"({"clientId":"0f8fad5b-d9cb-469f-a165-70867728950e",)"
        R"("occurredAt":"2025-06-01T08:30:00.000Z","result":"allowed","tool":"server_start"})");

    auto refused = event("query_transcripts", "2025-06-01T08:30:00Z", "denied");
    // The newline must be written as a backslash and an n, as in the raw literal below, or one
    // event would spread over two lines of the file. The slash stays unescaped.
    refused.clientId = "a/b\nc";
    refused.reasonCode = "invalid_credentials";
    // The bounds are kept as the text given: the offset is not converted to UTC, and even "x" goes
    // through.
    refused.startedAtOrAfter = "2025-06-01T00:00:00+08:00";
    refused.endedAtBefore = "x";
    refused.bundleIdentifierCount = 2;
    EXPECT_EQ(ParlivoMCPAuditLog::line(refused),
              R"({"bundleIdentifierCount":2,"clientId":"a/b\nc","endedAtBefore":"x",)"
              R"("occurredAt":"2025-06-01T08:30:00.000Z","reasonCode":"invalid_credentials",)"
              R"("result":"denied","startedAtOrAfter":"2025-06-01T00:00:00+08:00",)"
              R"("tool":"query_transcripts"})");

    const auto parsed = nlohmann::json::parse(ParlivoMCPAuditLog::line(refused));
    EXPECT_EQ(parsed.get<ParlivoMCPAuditEvent>(), refused);
}

TEST(AuditLog, FilesAreChosenByTheUtcDayOfTheEvent) {
    EXPECT_EQ(ParlivoMCPAuditLog::fileName(at("2025-06-01T23:59:59.999Z")), "2025-06-01.ndjson");
    // 07:30 at +08:00 is 23:30 UTC on the day before, so the local date must not pick the file.
    EXPECT_EQ(ParlivoMCPAuditLog::fileName(at("2025-06-02T07:30:00+08:00")), "2025-06-01.ndjson");
    EXPECT_EQ(ParlivoMCPAuditLog::fileName(at("2025-06-02T00:00:00Z")), "2025-06-02.ndjson");
    // One millisecond before the epoch belongs to the previous day; rounding towards zero would
    // give 1970-01-01.
    EXPECT_EQ(ParlivoMCPAuditLog::fileName(at("1969-12-31T23:59:59.999Z")), "1969-12-31.ndjson");
}

TEST(AuditLog, AppendsCreateOwnerOnlyFilesInOrder) {
    ScratchFolder scratch;
    const fs::path root = scratch / "MCP/v1";
    ParlivoMCPAuditLog log{root};
    EXPECT_EQ(log.auditDirectory(), root / "audit");
    // Constructing the log creates no folder; the first append does.
    EXPECT_FALSE(fs::exists(root));

    const auto first = event("server_start", "2025-06-01T23:59:59.999Z", "allowed");
    // Earlier than the first event but appended after it: lines keep the order of the calls and
    // are not sorted by time.
    const auto second = event("list_transcript_apps", "2025-06-01T10:00:00Z", "error");
    const auto third = event("server_start", "2025-06-02T00:00:00Z", "allowed");
    log.append(first);
    log.append(second);
    log.append(third);

    EXPECT_EQ(modeOf(root), 0700u);
    EXPECT_EQ(modeOf(root / "audit"), 0700u);
    EXPECT_EQ(namesIn(root / "audit"),
              (std::vector<std::string>{"2025-06-01.ndjson", "2025-06-02.ndjson"}));
    EXPECT_EQ(modeOf(root / "audit/2025-06-01.ndjson"), 0600u);
    EXPECT_EQ(readFile(root / "audit/2025-06-01.ndjson"),
              ParlivoMCPAuditLog::line(first) + "\n" + ParlivoMCPAuditLog::line(second) + "\n");
}

TEST(AuditLog, AFolderInPlaceOfTheDayFileFailsTheAppend) {
    ScratchFolder scratch;
    fs::create_directories(scratch / "audit/2025-06-01.ndjson");
    ParlivoMCPAuditLog log{scratch.path()};
    // An event that cannot be stored must surface as an exception, not vanish silently.
    EXPECT_ANY_THROW(log.append(event("server_start", "2025-06-01T08:00:00Z", "allowed")));
    EXPECT_TRUE(fs::is_empty(scratch / "audit/2025-06-01.ndjson"));
}

}  // namespace
}  // namespace farvox::mcpkit
