/*
 * Pins what clients see of the two history tools and how their arguments become a query. The tests
 * call the conversion functions directly, with no server, service or files involved. Definitions
 * and results are compared as compact JSON text, so renamed keys, altered limits or changed
 * wording fail here. The argument tests cover both sides of one function: what queryFromArguments
 * accepts, including values it passes on unchecked, and what it refuses with a protocol error.
 */
#include <gtest/gtest.h>

#include "ParlivoMCP/ParlivoMCPTools.h"
#include "platform/core/Json.h"

namespace farvox::mcp {
namespace {

using mcpkit::ParlivoMCPTranscriptOrder;
using mcpkit::ParlivoMCPTranscriptQuery;
using nlohmann::json;

// Compares the full text, so any edit to a title, description or schema has to be made here too.
// Object keys come out sorted, while lists such as `required` keep the order in which they were
// defined.
TEST(ToolDefinitions, AreExactlyTheTwoToolsWithTheirSchemas) {
    const std::string expected =
        R"([{"annotations":{"destructiveHint":false,"idempotentHint":true,"openWorldHint":false,"readOnlyHint":true},)"
        R"("description":"List applications represented in the user's local OrunaParlivo voice transcript history. Does not return transcript text.",)"
        R"("inputSchema":{"additionalProperties":false,"type":"object"},"name":"list_transcript_apps",)"
        R"("outputSchema":{"additionalProperties":false,"properties":{"applications":{"items":{"additionalProperties":false,)"
        R"("properties":{"applicationName":{"type":"string"},"bundleIdentifier":{"type":"string"},)"
        R"("earliestEndedAt":{"format":"date-time","type":"string"},"latestEndedAt":{"format":"date-time","type":"string"},)"
        R"("recordCount":{"minimum":0,"type":"integer"}},)"
        R"("required":["applicationName","bundleIdentifier","recordCount","earliestEndedAt","latestEndedAt"],"type":"object"},)"
        R"("type":"array"},"skippedFileCount":{"minimum":0,"type":"integer"}},)"
        R"("required":["applications","skippedFileCount"],"type":"object"},)"
        R"("title":"List OrunaParlivo transcript applications"},)"
        R"({"annotations":{"destructiveHint":false,"idempotentHint":true,"openWorldHint":false,"readOnlyHint":true},)"
        R"("description":"Read authorized local OrunaParlivo transcript records with optional time and application filters. Results are paginated.",)"
        R"("inputSchema":{"additionalProperties":false,"properties":{)"
        R"("bundleIdentifiers":{"items":{"maxLength":500,"minLength":1,"type":"string"},"maxItems":100,"type":"array"},)"
        R"("cursor":{"maxLength":2048,"type":"string"},)"
        R"("endedAtBefore":{"format":"date-time","type":"string"},)"
        R"("limit":{"maximum":500,"minimum":1,"type":"integer"},)"
        R"("order":{"enum":["ascending","descending"],"type":"string"},)"
        R"("startedAtOrAfter":{"format":"date-time","type":"string"}},"type":"object"},)"
        R"("name":"query_transcripts",)"
        R"("outputSchema":{"additionalProperties":false,"properties":{"hasMore":{"type":"boolean"},)"
        R"("nextCursor":{"type":["string","null"]},)"
        R"("records":{"items":{"additionalProperties":false,"properties":{)"
        R"("applicationName":{"type":"string"},"bundleIdentifier":{"type":"string"},)"
        R"("endedAt":{"format":"date-time","type":"string"},"id":{"format":"uuid","type":"string"},)"
        R"("localDateKey":{"pattern":"^\\d{4}-\\d{2}-\\d{2}$","type":"string"},)"
        R"("source":{"type":"string"},"startedAt":{"format":"date-time","type":"string"},)"
        R"("text":{"type":"string"},"timeZoneIdentifier":{"type":"string"}},)"
        R"("required":["id","startedAt","endedAt","localDateKey","timeZoneIdentifier","applicationName","bundleIdentifier","source","text"],)"
        R"("type":"object"},"type":"array"},"skippedFileCount":{"minimum":0,"type":"integer"}},)"
        R"("required":["records","nextCursor","hasMore","skippedFileCount"],"type":"object"},)"
        R"("title":"Query OrunaParlivo transcripts"}])";
    EXPECT_EQ(core::toCompactJson(toolDefinitions()), expected);
    // Counts the characters of the pattern value: the two anchors, two hyphens and three groups of
    // five make 19. The doubled backslashes above are only JSON escaping; if they were in the
    // value itself, the size would be 22.
    EXPECT_EQ(
        transcriptRecordSchema()["properties"]["localDateKey"]["pattern"].get<std::string>().size(),
        19u);
}

TEST(ToolResults, ErrorAndSuccessShapes) {
    EXPECT_EQ(
        core::toCompactJson(toolErrorResult("request_failed", "The local history request failed.")),
        R"({"content":[{"text":"{\"code\":\"request_failed\",\"message\":\"The local history request failed.\"}","type":"text"}],"isError":true})");

    // A page with nothing else set gives an empty record list, a null cursor and hasMore false.
    // The null is written out, as the output schema lists nextCursor among the required keys.
    mcpkit::ParlivoMCPTranscriptPage page;
    page.skippedFileCount = 2;
    const json result = toolResult(page);
    // The page appears twice: indented as text and as an object in structuredContent. Unlike the
    // error shape above, there is no isError key.
    EXPECT_EQ(
        core::toCompactJson(result),
        R"({"content":[{"text":"{\n  \"hasMore\": false,\n  \"nextCursor\": null,\n  \"records\": [],\n  \"skippedFileCount\": 2\n}","type":"text"}],)"
        R"("structuredContent":{"hasMore":false,"nextCursor":null,"records":[],"skippedFileCount":2}})");

    mcpkit::ParlivoMCPApplicationPage applications;
    applications.applications.push_back(
        {"Notes", "com.example/notes", 3, "2025-01-01T00:00:00.000Z", "2025-01-02T00:00:00.000Z"});
    const json listed = toolResult(applications);
    EXPECT_EQ(listed["structuredContent"], json(applications));
    EXPECT_EQ(listed["content"][0]["text"], core::toPrettyJson(json(applications)));
    // The slash in the identifier is there to show that it is not escaped as \/ in the text.
    EXPECT_NE(listed["content"][0]["text"].get<std::string>().find("com.example/notes"),
              std::string::npos);
}

// Conversion checks types and keys, not meaning: the date "x", the padded " b " and the limit -3
// pass through unchanged, and refusing them is left to whoever runs the query.
TEST(QueryArguments, BuildTheQuery) {
    struct Case {
        const char* arguments;
        ParlivoMCPTranscriptQuery query;
    };
    ParlivoMCPTranscriptQuery full;
    full.startedAtOrAfter = "2025-01-01T00:00:00Z";
    full.endedAtBefore = "x";
    full.bundleIdentifiers = std::vector<std::string>{"a", " b "};
    full.order = ParlivoMCPTranscriptOrder::ascending;
    full.limit = 20;
    full.cursor = "abc";
    ParlivoMCPTranscriptQuery limit20;
    limit20.limit = 20;
    // An empty list is kept apart from an absent one, so a filter that names no application does
    // not turn into no filter.
    ParlivoMCPTranscriptQuery emptyList;
    emptyList.bundleIdentifiers = std::vector<std::string>{};
    ParlivoMCPTranscriptQuery negative;
    negative.limit = -3;
    // 20.0 and 2e1 are both the integer 20. A wrong type or null for the order, the two dates or
    // the cursor is treated as if the key were absent, and the default query results.
    const Case cases[] = {
        {R"({})", {}},
        {R"({"startedAtOrAfter":"2025-01-01T00:00:00Z","endedAtBefore":"x","bundleIdentifiers":["a"," b "],"order":"ascending","limit":20,"cursor":"abc"})",
         full},
        {R"({"limit":20.0})", limit20},
        {R"({"limit":2e1})", limit20},
        {R"({"limit":-3})", negative},
        {R"({"order":1})", {}},
        {R"({"order":null,"startedAtOrAfter":5,"endedAtBefore":null,"cursor":[]})", {}},
        {R"({"bundleIdentifiers":[]})", emptyList},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(queryFromArguments(json::parse(c.arguments)), c.query) << c.arguments;
    }
}

// Limit and bundleIdentifiers are strict where other keys are lenient: a wrong type or null is
// refused, and so is a list with one element that is not a string. The order is ignored when it is
// not a string, but a string must match exactly, case included. 1e300 and 18446744073709551615,
// which is 2^64 - 1, are whole numbers too large for a signed 64-bit integer. In the last case the
// valid limit does not help, since Limit is an unknown key.
TEST(QueryArguments, RefuseWhatBreaksTheRules) {
    for (const char* arguments : {
             R"({"limit":true})",
             R"({"limit":"20"})",
             R"({"limit":20.5})",
             R"({"limit":null})",
             R"({"limit":1e300})",
             R"({"limit":18446744073709551615})",
             R"({"order":"Ascending"})",
             R"({"order":""})",
             R"({"bundleIdentifiers":"com.example"})",
             R"({"bundleIdentifiers":["a",1]})",
             R"({"bundleIdentifiers":null})",
             R"({"unknown":1})",
             R"({"limit":20,"Limit":20})",
         }) {
        // Caught by hand because the kind inside the error matters as well as its type.
        // ADD_FAILURE is reached only when nothing was thrown, and it lets the remaining cases
        // run.
        try {
            queryFromArguments(json::parse(arguments));
            ADD_FAILURE() << arguments;
        } catch (const ParlivoMCPProtocolError& error) {
            EXPECT_EQ(error.kind(), ParlivoMCPProtocolError::Kind::invalidArguments) << arguments;
        }
    }
}

}  // namespace
}  // namespace farvox::mcp
