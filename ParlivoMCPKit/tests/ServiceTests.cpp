/*
 * These tests drive ParlivoMCPService from start-up to queries and check both the answer and the
 * audit line that each call leaves behind. The fixture enables access, creates one authorization
 * in a scratch folder and fixes the clock, so that whole audit lines can be compared. Transcript
 * day files are written by hand where a test needs records. The outcomes fall into three groups:
 * allowed, denied for refused credentials, and error for other failures. A call whose event can't
 * be recorded must fail rather than answer.
 */
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ParlivoMCPKit/ParlivoMCPService.h"
#include "platform/core/Iso8601.h"
#include "platform/core/ManualScheduler.h"
#include "platform/testsupport/ScratchFolder.h"

namespace farvox::mcpkit {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testsupport::readFile;
using testsupport::ScratchFolder;
using testsupport::writeFile;

class ServiceTest : public ::testing::Test {
  protected:
    ServiceTest() {
        // This store lives only during setup. What the services see later comes from the state it
        // saved under the access folder, and access must be enabled there for the calls in these
        // tests to be allowed.
        ParlivoMCPAuthorizationStore store(paths.accessRoot, clock);
        store.setEnabled(true);
        created = store.createAuthorization("Codex", "codex", std::nullopt);
    }

    // Builds a new store on the same folder, so a change made through it reaches a running service
    // only by way of the disk.
    ParlivoMCPAuthorizationStore store() {
        return ParlivoMCPAuthorizationStore(paths.accessRoot, clock);
    }
    // Takes the credentials as plain strings so that tests can present empty, huge or malformed
    // ones.
    ParlivoMCPService service(std::string clientId, std::string token) {
        return ParlivoMCPService(paths, std::move(clientId), std::move(token), clock);
    }
    ParlivoMCPService goodService() {
        return service(created.clientId.toLowerString(), created.token);
    }

    // Writes one day file of `count` records for an application folder.
    void writeDay(const std::string& key, const std::string& bundle, const std::string& day,
                  int count, double firstEnd) {
        json records = json::array();
        for (int i = 0; i < count; ++i) {
            char id[40];
            // Numbers are padded to twelve digits and start at 1 in each file, so the first
            // identifier ends in 000000000001. Two day files written by this helper therefore
            // share identifiers.
            std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", i + 1);
            // Each record lasts one unit and ends one unit after the previous one: firstEnd = 100
            // with three records gives 99 to 100, 100 to 101 and 101 to 102.
            records.push_back({{"schemaVersion", 1},
                               {"id", id},
                               {"sessionID", id},
                               {"startedAt", firstEnd + i - 1},
                               {"endedAt", firstEnd + i},
                               {"localDateKey", day},
                               {"timeZoneIdentifier", "UTC"},
                               {"applicationKey", key},
                               {"applicationName", key},
                               {"bundleIdentifier", bundle},
                               {"source", "bluetooth_remote"},
                               {"originalTranscript", "text"},
                               {"captureMethodVersion", 1}});
        }
        // The folder name, the file header and the records all carry the same key, and the day
        // serves as both file name and localDateKey, so the parts of a file agree with each other.
        fs::create_directories(paths.transcriptRoot / key);
        writeFile(paths.transcriptRoot / key / (day + ".json"), json({{"formatVersion", 1},
                                                                      {"applicationKey", key},
                                                                      {"applicationName", key},
                                                                      {"bundleIdentifier", bundle},
                                                                      {"localDateKey", day},
                                                                      {"records", records}})
                                                                    .dump(2));
    }

    std::vector<json> auditLines() const {
        std::vector<json> lines;
        // The file name follows the date of the clock, so a test that uses another clock must stay
        // on this day for its lines to be found.
        const fs::path file = paths.accessRoot / "audit" / "2025-06-01.ndjson";
        // No file means that nothing was recorded, which gives an empty list instead of a failure.
        if (!fs::exists(file)) {
            return lines;
        }
        const std::string text = readFile(file);
        for (std::size_t start = 0; start < text.size();) {
            const std::size_t end = text.find('\n', start);
            // Each line is parsed by itself. A blank or damaged line throws here, so reading the
            // log also checks that it holds one JSON value per line.
            lines.push_back(json::parse(text.substr(start, end - start)));
            start = end + 1;
        }
        return lines;
    }

    // The scratch folder has to be declared before the paths, because members are initialized in
    // this order and the paths are built from it.
    ScratchFolder scratch;
    ParlivoMCPPaths paths{scratch / "Transcripts/v1", scratch / "MCP/v1"};
    // The fraction of 250 milliseconds shows that events keep their milliseconds; a whole second
    // couldn't tell a lost fraction from a zero.
    core::ManualScheduler clock{*core::parseIso8601("2025-06-01T08:30:00.250Z")};
    ParlivoMCPCreatedAuthorization created;
};

TEST_F(ServiceTest, AStartIsRecordedAllowedOrDenied) {
    goodService().validateServerStart();
    // The token is valid, but the empty client identifier alone is enough for a refusal.
    auto refused = service("", created.token);
    try {
        refused.validateServerStart();
        ADD_FAILURE();
    } catch (const ParlivoMCPAccessDeniedError& error) {
        EXPECT_EQ(error.code(), "invalid_credentials");
    }
    const auto lines = auditLines();
    ASSERT_EQ(lines.size(), 2u);
    // Whole objects are compared, so an extra or missing key fails too. An allowed event has no
    // reasonCode, while a denied one does.
    EXPECT_EQ(lines[0], (json{{"clientId", created.clientId.toLowerString()},
                              {"occurredAt", "2025-06-01T08:30:00.250Z"},
                              {"result", "allowed"},
                              {"tool", "server_start"}}));
    EXPECT_EQ(lines[1], (json{{"clientId", ""},
                              {"occurredAt", "2025-06-01T08:30:00.250Z"},
                              {"reasonCode", "invalid_credentials"},
                              {"result", "denied"},
                              {"tool", "server_start"}}));
    // The token never reaches the log.
    EXPECT_EQ(readFile(paths.accessRoot / "audit/2025-06-01.ndjson").find(created.token),
              std::string::npos);
}

// Anyone may start the server with any client identifier: what a refusal writes is bounded to
// 128 characters and marked where it was cut, with the line's keys as always.
TEST_F(ServiceTest, ARefusalWritesAtMost128CharactersOfWhatTheAgentPresented) {
    const std::string mark = "\u2026[truncated]";
    std::string e128;  // 128 two-byte characters
    for (int i = 0; i < 128; ++i) {
        e128 += "\u00e9";
    }
    const std::string huge(120 * 1024, 'a');
    // Exactly 128 characters are kept without a mark, and 129 are cut and marked. The limit counts
    // characters, not bytes: e128 is 256 bytes long and still passes whole. The last case keeps
    // one two-byte character and 127 letters, which is 128 characters in 129 bytes.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {huge, std::string(128, 'a') + mark},
        {std::string(128, 'b'), std::string(128, 'b')},
        {std::string(129, 'c'), std::string(128, 'c') + mark},
        {e128, e128},
        {e128 + "\u00e9\u00e9", e128 + mark},
        {"\u00e9" + std::string(200, 'd'), "\u00e9" + std::string(127, 'd') + mark},
    };
    for (const auto& [presented, written] : cases) {
        EXPECT_THROW(service(presented, created.token).validateServerStart(),
                     ParlivoMCPAccessDeniedError);
    }
    // Bytes that only continue a character, none started: still bounded.
    EXPECT_THROW(service(std::string(120 * 1024, '\x80'), created.token).validateServerStart(),
                 ParlivoMCPAccessDeniedError);
    // The filters are text chosen by the caller as well, so a refused query must shorten them in
    // the same way as the client identifier.
    ParlivoMCPTranscriptQuery query;
    query.startedAtOrAfter = huge;
    query.endedAtBefore = std::string(129, 'e');
    EXPECT_THROW(service(huge, created.token).query(query), ParlivoMCPAccessDeniedError);

    // One presented identifier alone has 122880 bytes, so this bound on all eight lines together
    // fails if a single one gets through uncut.
    ASSERT_LT(fs::file_size(paths.accessRoot / "audit/2025-06-01.ndjson"), 8192u);
    const auto lines = auditLines();
    // Six cases, then the identifier of continuation bytes, then the query.
    ASSERT_EQ(lines.size(), cases.size() + 2);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(lines[i], (json{{"clientId", cases[i].second},
                                  {"occurredAt", "2025-06-01T08:30:00.250Z"},
                                  {"reasonCode", "invalid_credentials"},
                                  {"result", "denied"},
                                  {"tool", "server_start"}}))
            << i;
    }
    // How the malformed bytes are replaced is left open; only the mark and an upper bound are
    // required. The line has already been parsed, and the parser rejects invalid UTF-8, so what
    // was written is valid.
    const std::string notUtf8 = lines[cases.size()].at("clientId").get<std::string>();
    EXPECT_TRUE(notUtf8.ends_with(mark));
    EXPECT_LT(notUtf8.size(), 2048u);
    EXPECT_EQ(lines.back(), (json{{"bundleIdentifierCount", 0},
                                  {"clientId", std::string(128, 'a') + mark},
                                  {"endedAtBefore", std::string(128, 'e') + mark},
                                  {"occurredAt", "2025-06-01T08:30:00.250Z"},
                                  {"reasonCode", "invalid_credentials"},
                                  {"result", "denied"},
                                  {"startedAtOrAfter", std::string(128, 'a') + mark},
                                  {"tool", "query_transcripts"}}));
}

TEST_F(ServiceTest, AStartThatCannotBeRecordedFails) {
    // A regular file now occupies the name of the audit folder, so the event can't be written even
    // though the credentials are good.
    writeFile(paths.accessRoot / "audit", "not a folder");
    auto service = goodService();
    try {
        service.validateServerStart();
        ADD_FAILURE();
    } catch (...) {
        // The current exception exists only inside the handler, so the code has to be taken here.
        // It is the general one, because a failed write isn't a refusal.
        EXPECT_EQ(ParlivoMCPService::errorCode(std::current_exception()), "request_failed");
    }
}

TEST_F(ServiceTest, ErrorCodesNameRefusalsOnly) {
    // The parameter is taken as auto so that each error keeps its own type inside the exception
    // pointer; errorCode has to tell the types apart.
    auto code = [](auto error) {
        return ParlivoMCPService::errorCode(std::make_exception_ptr(error));
    };
    EXPECT_EQ(code(ParlivoMCPAccessDeniedError::accessDisabled()), "access_disabled");
    EXPECT_EQ(code(ParlivoMCPHistoryError(ParlivoMCPHistoryError::Kind::invalidLimit)),
              "request_failed");
    EXPECT_EQ(code(std::runtime_error("x")), "request_failed");
    // Even a thrown value that doesn't derive from std::exception must map to a code.
    EXPECT_EQ(code(42), "request_failed");
}

TEST_F(ServiceTest, ListingRecordsTheNumberOfRecordsCovered) {
    writeDay("a", "com.example.a", "2025-01-01", 3, 100);
    writeDay("b", "com.example.b", "2025-01-01", 5, 200);
    auto service = goodService();
    const auto page = service.listApplications();
    EXPECT_EQ(page.applications.size(), 2u);
    const auto lines = auditLines();
    ASSERT_EQ(lines.size(), 1u);
    // The count is 3 + 5 = 8 records, not the two applications on the page. Both files use the
    // identifiers 1 to 3, so this is not a count of distinct identifiers.
    EXPECT_EQ(lines[0], (json{{"clientId", created.clientId.toLowerString()},
                              {"occurredAt", "2025-06-01T08:30:00.250Z"},
                              {"result", "allowed"},
                              {"returnedRecordCount", 8},
                              {"tool", "list_transcript_apps"}}));
}

TEST_F(ServiceTest, QueriesRecordTheirFiltersAsWritten) {
    writeDay("a", "com.example.a", "2025-01-01", 3, 100);
    auto service = goodService();
    ParlivoMCPTranscriptQuery all;
    EXPECT_EQ(service.query(all).records.size(), 3u);
    ParlivoMCPTranscriptQuery filtered;
    // The records carry times near 100 and still pass this limit in June 2000, so their numbers
    // can't be seconds counted from 1970.
    filtered.startedAtOrAfter = "2000-06-01T00:00:00+08:00";
    // Only the first name matches records, but the event will show 2: it counts the names asked
    // for and doesn't list them.
    filtered.bundleIdentifiers = std::vector<std::string>{"com.example.a", "other"};
    EXPECT_EQ(service.query(filtered).records.size(), 3u);
    ParlivoMCPTranscriptQuery refused;
    // A limit of zero is invalid. The credentials are good, so this ends as an error and not as a
    // denial.
    refused.limit = 0;
    refused.endedAtBefore = "2030-01-01T00:00:00Z";
    EXPECT_THROW(service.query(refused), ParlivoMCPHistoryError);

    const auto lines = auditLines();
    ASSERT_EQ(lines.size(), 3u);
    const std::string id = created.clientId.toLowerString();
    EXPECT_EQ(lines[0], (json{{"bundleIdentifierCount", 0},
                              {"clientId", id},
                              {"occurredAt", "2025-06-01T08:30:00.250Z"},
                              {"result", "allowed"},
                              {"returnedRecordCount", 3},
                              {"tool", "query_transcripts"}}));
    // The time keeps its +08:00 offset exactly as the caller wrote it; it isn't converted to UTC.
    // A filter that wasn't set has no key at all.
    EXPECT_EQ(lines[1], (json{{"bundleIdentifierCount", 2},
                              {"clientId", id},
                              {"occurredAt", "2025-06-01T08:30:00.250Z"},
                              {"result", "allowed"},
                              {"returnedRecordCount", 3},
                              {"startedAtOrAfter", "2000-06-01T00:00:00+08:00"},
                              {"tool", "query_transcripts"}}));
    // The failed query still records the filter it was given, but it has no returnedRecordCount,
    // since no answer was produced.
    EXPECT_EQ(lines[2], (json{{"bundleIdentifierCount", 0},
                              {"clientId", id},
                              {"endedAtBefore", "2030-01-01T00:00:00Z"},
                              {"occurredAt", "2025-06-01T08:30:00.250Z"},
                              {"reasonCode", "request_failed"},
                              {"result", "error"},
                              {"tool", "query_transcripts"}}));
}

// A clock that moves one second on every reading, as if each step of a call took that long.
class SteppingClock : public core::Clock {
  public:
    explicit SteppingClock(core::WallTime start) : next_(start) {}
    // Returns the present value and then moves on, so the first reading is the start time itself
    // and the second is one second later. The base method is const, which is why next_ is mutable.
    core::WallTime now() const override {
        const auto reading = next_;
        next_ += std::chrono::seconds(1);
        return reading;
    }
    // Reading the monotonic time doesn't move the clock, so only calls to now() count as steps.
    core::MonotonicTime monotonicNow() const override {
        return core::MonotonicTime{next_.time_since_epoch()};
    }

  private:
    mutable core::WallTime next_;
};

TEST_F(ServiceTest, AnEventCarriesTheMomentItsCallBegan) {
    writeDay("a", "com.example.a", "2025-01-01", 3, 100);
    const auto begin = *core::parseIso8601("2025-06-01T09:00:00Z");
    SteppingClock listingClock{begin};
    ParlivoMCPService(paths, created.clientId.toLowerString(), created.token, listingClock)
        .listApplications();
    // A second clock starts at the same moment again; sharing the first would give this call a
    // later start.
    SteppingClock queryClock{begin};
    ParlivoMCPService(paths, created.clientId.toLowerString(), created.token, queryClock)
        .query(ParlivoMCPTranscriptQuery{});
    const auto lines = auditLines();
    ASSERT_EQ(lines.size(), 2u);
    // The event must carry the first reading. Taking the time again when the event is written
    // would give 09:00:01 or later.
    EXPECT_EQ(lines[0]["occurredAt"], "2025-06-01T09:00:00.000Z");
    EXPECT_EQ(lines[1]["occurredAt"], "2025-06-01T09:00:00.000Z");
}

TEST_F(ServiceTest, ARevocationReachesTheNextCall) {
    // The same service object is used before and after the revocation, so it passes only if the
    // access state is looked up on each call and not kept from the start.
    auto service = goodService();
    service.validateServerStart();
    store().revokeAuthorization(created.clientId);
    ParlivoMCPTranscriptQuery query;
    // One filter name is set so that the denied event can be seen to carry its count of 1.
    query.bundleIdentifiers = std::vector<std::string>{"x"};
    try {
        service.query(query);
        ADD_FAILURE();
    } catch (const ParlivoMCPAccessDeniedError& error) {
        EXPECT_EQ(error.code(), "authorization_unavailable");
    }
    EXPECT_THROW(service.listApplications(), ParlivoMCPAccessDeniedError);
    const auto lines = auditLines();
    // The allowed start comes first, followed by the denied query and the denied listing.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1]["result"], "denied");
    EXPECT_EQ(lines[1]["reasonCode"], "authorization_unavailable");
    EXPECT_EQ(lines[1]["bundleIdentifierCount"], 1);
    EXPECT_EQ(lines[2], (json{{"clientId", created.clientId.toLowerString()},
                              {"occurredAt", "2025-06-01T08:30:00.250Z"},
                              {"reasonCode", "authorization_unavailable"},
                              {"result", "denied"},
                              {"tool", "list_transcript_apps"}}));
}

TEST_F(ServiceTest, AnAnswerIsDroppedWhenItsEventCannotBeWritten) {
    writeDay("a", "com.example.a", "2025-01-01", 3, 100);
    auto service = goodService();
    // A folder with the name of the day file makes the append fail, while reading the transcripts
    // still works. The exception therefore comes from the recording, and the records found must
    // not be returned.
    fs::create_directories(paths.accessRoot / "audit/2025-06-01.ndjson");
    EXPECT_ANY_THROW(service.query(ParlivoMCPTranscriptQuery{}));
    EXPECT_ANY_THROW(service.listApplications());
    // An unreadable access state fails the call as an error, not as a refusal.
    fs::remove(paths.accessRoot / "audit/2025-06-01.ndjson");
    // The state file is cut off after its first brace, so it can't be parsed. The log can be
    // written again by now, and the failure can be recorded.
    writeFile(paths.accessRoot / "access.json", "{");
    try {
        service.listApplications();
        ADD_FAILURE();
    } catch (const ParlivoMCPStorageError& error) {
        EXPECT_EQ(error.kind(), ParlivoMCPStorageError::Kind::invalidAccessState);
    }
    const auto lines = auditLines();
    // Only the last call left a line; the two before it had nowhere to write theirs.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["result"], "error");
    EXPECT_EQ(lines[0]["reasonCode"], "request_failed");
}

}  // namespace
}  // namespace farvox::mcpkit
