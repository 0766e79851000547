/*
 * Runs the authorization store against a real access.json in a scratch folder, with a clock that
 * moves only when a test moves it. Access has to be switched on before an authorization can be
 * created; creation hands out a token and stores its digest, and requireAuthorized() checks a
 * client id and token against the stored records. Revoking keeps a record but ends its use, while
 * discarding deletes it. Tests also write access.json directly, past the store, to see how the
 * next call takes what it finds.
 */
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ParlivoMCPKit/ParlivoMCPAuthorizationStore.h"
#include "platform/core/Crypto.h"
#include "platform/core/Iso8601.h"
#include "platform/core/ManualScheduler.h"
#include "platform/testsupport/ScratchFolder.h"

namespace farvox::mcpkit {
namespace {

namespace fs = std::filesystem;
using testsupport::modeOf;
using testsupport::readFile;
using testsupport::ScratchFolder;
using testsupport::writeFile;
using AuthKind = ParlivoMCPAuthorizationError::Kind;
using StorageKind = ParlivoMCPStorageError::Kind;

core::WallTime instantAt(const char* text) {
    return *core::parseIso8601(text);
}

// Passes only if work() throws this error type with this kind. A normal return is recorded as a
// failure and the test goes on; an exception of another type is not caught here and fails the test
// that called.
template <typename Work>
void expectAuthorizationError(AuthKind kind, Work&& work) {
    try {
        work();
        ADD_FAILURE() << "expected " << toString(kind);
    } catch (const ParlivoMCPAuthorizationError& error) {
        EXPECT_EQ(error.kind(), kind) << toString(error.kind());
    }
}

// The same for storage errors, which concern the state file or its path rather than the request
// made.
template <typename Work>
void expectStorageError(StorageKind kind, Work&& work) {
    try {
        work();
        ADD_FAILURE() << "expected " << toString(kind);
    } catch (const ParlivoMCPStorageError& error) {
        EXPECT_EQ(error.kind(), kind) << toString(error.kind());
    }
}

// Denials are told apart by their code: access switched off, credentials that do not fit, or an
// authorization that cannot be used.
template <typename Work>
void expectDenied(const char* code, Work&& work) {
    try {
        work();
        ADD_FAILURE() << "expected " << code;
    } catch (const ParlivoMCPAccessDeniedError& error) {
        EXPECT_EQ(error.code(), code);
    }
}

// The members depend on each other in the order they are declared: root is built from scratch, and
// store from root and clock. Reordering them would use a member before it is constructed.
class AuthorizationStoreTest : public ::testing::Test {
  protected:
    ScratchFolder scratch;
    fs::path root = scratch / "MCP/v1";
    core::ManualScheduler clock{instantAt("2025-03-04T05:06:07.089Z")};
    ParlivoMCPAuthorizationStore store{root, clock};

    fs::path stateFile() const { return root / "access.json"; }
    // Goes past the store, so it has to make the folder itself: the store creates it only when it
    // first writes.
    void writeState(const std::string& text) {
        fs::create_directories(root);
        writeFile(stateFile(), text);
    }
    // A record the reader accepts as it stands. The extra text lands just before the closing
    // brace, so it must begin with a comma, as in ,"revokedAt":"...".
    std::string validRecord(const std::string& extra = "") const {
        return R"({"clientId":"0F8FAD5B-D9CB-469F-A165-70867728950E","displayName":"Codex",)"
               R"("scope":"transcripts.read.all","tokenHash":")" +
               std::string(64, 'a') + R"(","createdAt":"2025-01-01T00:00:00.000Z")" + extra + "}";
    }
};

TEST_F(AuthorizationStoreTest, WithoutAFileAccessIsOffAndNothingIsCreated) {
    EXPECT_FALSE(store.isEnabled());
    EXPECT_TRUE(store.listAuthorizations().empty());
    // A missing file counts as access switched off, and that is reported before anything else
    // about the request.
    expectDenied("access_disabled", [&] { store.createAuthorization("Codex", {}, {}); });
    expectDenied("access_disabled", [&] {
        store.requireAuthorized("0F8FAD5B-D9CB-469F-A165-70867728950E", std::string(43, 'a'));
    });
    const auto someone = *core::Uuid::parse("0F8FAD5B-D9CB-469F-A165-70867728950E");
    // Revoking and discarding do not ask whether access is on; they look for the record and report
    // that it is not there.
    expectAuthorizationError(AuthKind::authorizationNotFound,
                             [&] { store.revokeAuthorization(someone); });
    expectAuthorizationError(AuthKind::authorizationNotFound,
                             [&] { store.discardAuthorization(someone); });
    // Checks the parent of root too: neither reads nor refused calls may leave folders behind.
    EXPECT_FALSE(fs::exists(scratch / "MCP"));

    // Access was off already, yet the call writes the file, which now states it explicitly.
    store.setEnabled(false);
    EXPECT_EQ(readFile(stateFile()),
              "{\n  \"authorizations\": [],\n  \"enabled\": false,\n  \"schemaVersion\": 1\n}");
    EXPECT_EQ(modeOf(stateFile()), 0600u);
    EXPECT_EQ(modeOf(root), 0700u);
}

TEST_F(AuthorizationStoreTest, CreationStoresOnlyTheDigestsInTheExactFileForm) {
    store.setEnabled(true);
    // The name carries whitespace to be trimmed and the path a ".." to be resolved, so the checks
    // below show which form is stored.
    const auto created = store.createAuthorization(" \tCodex\n", "codex", "/opt/a/../bin/mcp");
    EXPECT_EQ(created.displayName, "Codex");
    EXPECT_EQ(created.integrationIdentifier, "codex");
    EXPECT_EQ(created.scope, "transcripts.read.all");
    EXPECT_EQ(created.createdAt, instantAt("2025-03-04T05:06:07.089Z"));
    EXPECT_EQ(created.clientId.version(), 4);
    ASSERT_EQ(created.token.size(), 43u);
    EXPECT_EQ(created.token.find_first_not_of(
                  "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos);

    const std::string text = readFile(stateFile());
    // The token itself must not be in the file; it exists only in the value returned here, so it
    // cannot be recovered from the state later.
    EXPECT_EQ(text.find(created.token), std::string::npos);
    // Compared as a whole: sorted keys, two-space indentation, no newline at the end. The path
    // digest is that of /opt/bin/mcp, the form /opt/a/../bin/mcp resolves to.
    const std::string expected =
        "{\n  \"authorizations\": [\n    {\n      \"clientId\": \"" + created.clientId.toString() +
        "\",\n      \"createdAt\": \"2025-03-04T05:06:07.089Z\",\n      \"displayName\": "
        "\"Codex\",\n      \"helperExecutablePathHash\": \"" +
        core::sha256Hex("/opt/bin/mcp") +
        "\",\n      \"integrationIdentifier\": \"codex\",\n      \"scope\": "
        "\"transcripts.read.all\",\n      \"tokenHash\": \"" +
        core::sha256Hex(created.token) +
        "\"\n    }\n  ],\n  \"enabled\": true,\n  \"schemaVersion\": 1\n}";
    EXPECT_EQ(text, expected);

    // The file holds the client id in upper case, but a lower-case one is accepted, since ids are
    // matched as UUIDs and not as text.
    const auto record = store.requireAuthorized(created.clientId.toLowerString(), created.token);
    EXPECT_EQ(record.clientId, created.clientId);
    EXPECT_EQ(store.listAuthorizations(), std::vector{record});
}

TEST_F(AuthorizationStoreTest, NameAndIdentifierRules) {
    store.setEnabled(true);
    const std::string hundred(100, 'n');
    // Trimming comes before the length check: 103 characters go in and the 100 left are allowed,
    // while 101 letters are refused below.
    EXPECT_EQ(store.createAuthorization("  " + hundred + " ", {}, {}).displayName, hundred);
    expectAuthorizationError(AuthKind::invalidClientName,
                             [&] { store.createAuthorization(hundred + "m", {}, {}); });
    // U+3000, the ideographic space, counts as whitespace too, so nothing is left of this name.
    expectAuthorizationError(AuthKind::invalidClientName,
                             [&] { store.createAuthorization(" \n\t\u3000", {}, {}); });
    // Characters, not bytes: 100 accented letters are accepted.
    std::string accents;
    // Each pass adds an e and a combining accent: one character as a reader sees it, but two code
    // points and three bytes. The name ends up with 200 code points and 300 bytes and still counts
    // as 100.
    for (int i = 0; i < 100; ++i) {
        accents += "e\u0301";
    }
    EXPECT_NO_THROW(store.createAuthorization(accents, {}, {}));

    // Unlike names, identifiers are not trimmed or changed to lower case but refused. An empty one
    // is a bad value, not the same as passing none.
    for (const std::string& bad :
         std::vector<std::string>{"Codex", " codex", "", std::string(51, 'a'), "co dex"}) {
        // The name is acceptable in every round, so the identifier is what the error is about.
        expectAuthorizationError(AuthKind::invalidIntegrationIdentifier,
                                 [&] { store.createAuthorization("Other " + bad, bad, {}); });
    }
    // Fifty characters is the longest identifier allowed; the list above has one of 51.
    EXPECT_NO_THROW(store.createAuthorization("Fifty", std::string(50, 'a'), {}));
}

TEST_F(AuthorizationStoreTest, ActiveDuplicatesAreRefusedUntilRevoked) {
    store.setEnabled(true);
    const auto first = store.createAuthorization("Café", "codex", {});
    expectAuthorizationError(AuthKind::activeIntegrationExists,
                             [&] { store.createAuthorization("Other", "codex", {}); });
    // Both collide: the identifier wins.
    expectAuthorizationError(AuthKind::activeIntegrationExists,
                             [&] { store.createAuthorization("Café", "codex", {}); });
    // Names are compared without regard to case or accents, so CAFE collides with Café.
    expectAuthorizationError(AuthKind::activeClientNameExists,
                             [&] { store.createAuthorization("CAFE", {}, {}); });

    // Gives the second authorization a later creation time, so that the listing order below is
    // settled by time and not by a tie.
    clock.advance(std::chrono::seconds(1));
    store.revokeAuthorization(first.clientId);
    // Only active records block a name or an identifier. The revoked one stays in the list beside
    // its successor.
    const auto second = store.createAuthorization("cafe", "codex", {});
    const auto listed = store.listAuthorizations();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].clientId, second.clientId);
    EXPECT_EQ(listed[1].clientId, first.clientId);
    EXPECT_FALSE(listed[1].isActive());
}

TEST_F(AuthorizationStoreTest, ListingIsNewestFirstAndStableForEqualTimes) {
    store.setEnabled(true);
    // The clock stands still between A and B, so both have the same creation time. They must keep
    // the order they were created in: simply reversing the stored list would put B before A.
    const auto a = store.createAuthorization("A", {}, {});
    const auto b = store.createAuthorization("B", {}, {});
    clock.advance(std::chrono::milliseconds(5));
    const auto c = store.createAuthorization("C", {}, {});
    const auto listed = store.listAuthorizations();
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0].clientId, c.clientId);
    EXPECT_EQ(listed[1].clientId, a.clientId);
    EXPECT_EQ(listed[2].clientId, b.clientId);
}

TEST_F(AuthorizationStoreTest, RevokingKeepsTheFirstTimeAndWorksWhenTheClockWentBack) {
    store.setEnabled(true);
    const auto created = store.createAuthorization("Codex", {}, {});
    clock.advance(std::chrono::seconds(10));
    store.revokeAuthorization(created.clientId);
    const auto firstRevocation = store.listAuthorizations()[0].revokedAt;
    // Ten seconds after the creation at 05:06:07.089.
    EXPECT_EQ(firstRevocation, instantAt("2025-03-04T05:06:17.089Z"));
    clock.advance(std::chrono::seconds(10));
    const std::string before = readFile(stateFile());
    // Revoking again succeeds but must not move the time to 05:06:27.089; the file stays the same
    // to the byte.
    store.revokeAuthorization(created.clientId);
    EXPECT_EQ(readFile(stateFile()), before);

    // The clock now stands an hour behind the next record's creation.
    const auto later = store.createAuthorization("Later", {}, {});
    clock.setWallTime(instantAt("2025-03-04T04:00:00.000Z"));
    // The revocation time is raised to the creation time. Storing 04:00 would put it before
    // createdAt, and the reader refuses a file with such a record.
    store.revokeAuthorization(later.clientId);
    // Still first in the list, because the order goes by creation time (05:06:27.089 against
    // 05:06:07.089), which the clock change does not touch.
    const auto record = store.listAuthorizations()[0];
    EXPECT_EQ(record.clientId, later.clientId);
    EXPECT_EQ(record.revokedAt, record.createdAt);
    expectDenied("authorization_unavailable",
                 [&] { store.requireAuthorized(later.clientId.toString(), later.token); });
}

TEST_F(AuthorizationStoreTest, DiscardRemovesActiveAndRevokedRecords) {
    store.setEnabled(true);
    const auto a = store.createAuthorization("A", {}, {});
    const auto b = store.createAuthorization("B", {}, {});
    store.revokeAuthorization(b.clientId);
    // Discarding must work with access off as well, and must not switch it on again.
    store.setEnabled(false);
    store.discardAuthorization(a.clientId);
    store.discardAuthorization(b.clientId);
    EXPECT_TRUE(store.listAuthorizations().empty());
    EXPECT_FALSE(store.isEnabled());
}

TEST_F(AuthorizationStoreTest, AuthorizationOutcomes) {
    store.setEnabled(true);
    const auto created = store.createAuthorization("Codex", {}, {});
    const auto revoked = store.createAuthorization("Old", {}, {});
    store.revokeAuthorization(revoked.clientId);
    const std::string id = created.clientId.toString();
    // A well-formed UUID that no record has, so it passes the parsing and fails only at the
    // lookup.
    const std::string unknownId = "00000000-0000-4000-8000-000000000000";

    struct Case {
        std::string clientId;
        std::string token;
        const char* code;
    };
    // Form is judged before the lookup: the unknown id gives invalid_credentials with a token of
    // 31 characters, but authorization_unavailable with one of proper length. A revoked id gets
    // that same answer even with its own token, so a caller cannot tell revoked from unknown. An
    // active id with the wrong token gives invalid_credentials.
    const Case cases[] = {
        {"not-a-uuid", created.token, "invalid_credentials"},
        {"", created.token, "invalid_credentials"},
        {"{" + id + "}", created.token, "invalid_credentials"},
        {id, std::string(31, 'a'), "invalid_credentials"},
        {id, std::string(257, 'a'), "invalid_credentials"},
        {unknownId, std::string(31, 'a'), "invalid_credentials"},
        {unknownId, created.token, "authorization_unavailable"},
        {revoked.clientId.toString(), revoked.token, "authorization_unavailable"},
        {id, std::string(43, 'a'), "invalid_credentials"},
        {id, created.token + "x", "invalid_credentials"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.clientId + " / " + std::to_string(c.token.size()));
        expectDenied(c.code, [&] { store.requireAuthorized(c.clientId, c.token); });
    }
    EXPECT_NO_THROW(store.requireAuthorized(created.clientId.toLowerString(), created.token));

    store.setEnabled(false);
    expectDenied("access_disabled", [&] { store.requireAuthorized(id, created.token); });
    // The switch is looked at before the credentials, so even a malformed id and an empty token
    // get access_disabled.
    expectDenied("access_disabled", [&] { store.requireAuthorized("not-a-uuid", ""); });
    store.setEnabled(true);
    // Switching access off and on revokes nothing: the same token works again.
    EXPECT_NO_THROW(store.requireAuthorized(id, created.token));
}

TEST_F(AuthorizationStoreTest, DeniedErrorsCarryTheSentences) {
    // The sentences are compared word for word, so a new wording has to be changed here as well.
    EXPECT_EQ(ParlivoMCPAccessDeniedError::accessDisabled().message(),
              "Local Agent access is disabled.");
    EXPECT_EQ(ParlivoMCPAccessDeniedError::invalidCredentials().message(),
              "Client credentials are invalid.");
    EXPECT_EQ(ParlivoMCPAccessDeniedError::authorizationUnavailable().message(),
              "Authorization is unavailable.");
}

TEST_F(AuthorizationStoreTest, InvalidFilesFailEveryOperation) {
    const std::string hash64(64, 'a');
    // Among the less obvious entries are the same record twice, a revocation one millisecond
    // before the creation, a digest in upper case and a date without an offset. The 100,000 nested
    // brackets must end in an error and not exhaust the stack. The empty text shows that an empty
    // file is invalid, whereas a missing one means access is off.
    const std::string invalid[] = {
        R"({"schemaVersion":2,"enabled":true,"authorizations":[]})",
        R"({"schemaVersion":1,"enabled":true,"authorizations":[)" + validRecord() + "," +
            validRecord() + "]}",
        R"({"schemaVersion":1,"enabled":true,"authorizations":[)" +
            validRecord(R"(,"revokedAt":"2024-12-31T23:59:59.999Z")") + "]}",
        R"({"schemaVersion":1,"enabled":true,"authorizations":[{"clientId":"0F8FAD5B-D9CB-469F-A165-70867728950E","displayName":"C","scope":"transcripts.read.all","tokenHash":")" +
            std::string(64, 'A') + R"(","createdAt":"2025-01-01T00:00:00Z"}]})",
        R"({"schemaVersion":1,"enabled":true,"authorizations":[{"clientId":"0F8FAD5B-D9CB-469F-A165-70867728950E","displayName":"C","scope":"transcripts.read.all","tokenHash":")" +
            hash64 + R"(","createdAt":"2025-01-01T00:00:00"}]})",
        R"({"schemaVersion":1,"enabled":"yes","authorizations":[]})",
        R"({"schemaVersion":1,"enabled":true})",
        R"({"schemaVersion":1.5,"enabled":true,"authorizations":[]})",
        R"([1,2])",
        "not json",
        R"({"schemaVersion":1,"enabled":true,"authorizations":)" + std::string(100000, '[') +
            std::string(100000, ']') + "}",
        "",
        R"({"schemaVersion":1,"enabled":true,"authorizations":[)" +
            validRecord(R"(,"integrationIdentifier":"Codex")") + "]}",
        R"({"schemaVersion":1,"enabled":true,"authorizations":[)" +
            validRecord(R"(,"helperExecutablePathHash":"abc")") + "]}",
    };
    for (const auto& text : invalid) {
        SCOPED_TRACE(text);
        writeState(text);
        // A damaged file must not pass for access switched off, so even this query throws.
        expectStorageError(StorageKind::invalidAccessState, [&] { store.isEnabled(); });
        expectStorageError(StorageKind::invalidAccessState, [&] { store.listAuthorizations(); });
        // Writing is refused as well: a fresh state would replace records that could not be read.
        // The comparison at the end of the loop confirms that the file keeps its bytes.
        expectStorageError(StorageKind::invalidAccessState, [&] { store.setEnabled(true); });
        expectStorageError(StorageKind::invalidAccessState, [&] {
            store.requireAuthorized("0F8FAD5B-D9CB-469F-A165-70867728950E", std::string(43, 'a'));
        });
        EXPECT_EQ(readFile(stateFile()), text);
    }
}

TEST_F(AuthorizationStoreTest, ReadingRulesAreLenientWhereTheFormAllows) {
    // Whole-second dates, null optionals, unknown keys and lower-case identifiers all read; the
    // next write stores the canonical form.
    writeState(
        R"({"extra":1,"schemaVersion":1,"enabled":true,"authorizations":[{"clientId":"0f8fad5b-d9cb-469f-a165-70867728950e","displayName":"C","scope":"transcripts.read.all","tokenHash":")" +
        std::string(64, 'a') +
        R"(","createdAt":"2025-01-01T08:00:00+08:00","revokedAt":null,"integrationIdentifier":null,"unknown":[1]}]})");
    const auto records = store.listAuthorizations();
    ASSERT_EQ(records.size(), 1u);
    // 08:00 at +08:00 is midnight UTC.
    EXPECT_EQ(records[0].createdAt, instantAt("2025-01-01T00:00:00Z"));
    EXPECT_FALSE(records[0].revokedAt);
    // The value does not change, but the call rewrites the file, and this brings the canonical
    // form: UTC with milliseconds, the id in upper case, nulls and unknown keys gone.
    store.setEnabled(true);
    const std::string text = readFile(stateFile());
    EXPECT_NE(text.find("\"createdAt\": \"2025-01-01T00:00:00.000Z\""), std::string::npos);
    EXPECT_NE(text.find("0F8FAD5B-D9CB-469F-A165-70867728950E"), std::string::npos);
    EXPECT_EQ(text.find("null"), std::string::npos);
    EXPECT_EQ(text.find("extra"), std::string::npos);
}

TEST_F(AuthorizationStoreTest, LinksInPlaceOfTheStateFile) {
    fs::create_directories(root);
    writeFile(scratch / "elsewhere.json",
              R"({"schemaVersion":1,"enabled":true,"authorizations":[]})");
    // The target is a valid state with access on, so following the link would give true. The link
    // itself is refused, with a path error and not a state error.
    fs::create_symlink(scratch / "elsewhere.json", stateFile());
    expectStorageError(StorageKind::invalidPrivatePath, [&] { store.isEnabled(); });
    fs::remove(stateFile());
    // A link that leads nowhere is treated like a missing file: access is off and nothing is
    // thrown.
    fs::create_symlink(scratch / "missing.json", stateFile());
    EXPECT_FALSE(store.isEnabled());
}

// A write killed mid-way, in the application or in the agent server, leaves its temporary file
// beside access.json. The next write removes it once it is a minute old by the store's clock; a
// younger one may be the other process's write in progress, and reading removes nothing.
TEST_F(AuthorizationStoreTest, AWriteRemovesWhatAKilledWriteLeftBesideTheStateFile) {
    store.setEnabled(true);
    const auto created = store.createAuthorization("Codex", {}, {});
    // Sets the file's age by the manual clock, which the store goes by, since the real time of
    // writing would have no relation to it. The time must be converted because file times have a
    // clock of their own.
    auto writtenAgo = [&](const fs::path& path, core::Duration age) {
        writeFile(path, "{");
        fs::last_write_time(path, std::chrono::file_clock::from_sys(clock.now() - age));
    };
    const fs::path stale = root / ".access.json.tmp-0123456789abcdef";
    const fs::path fresh = root / ".access.json.tmp-fedcba9876543210";
    // An hour old, but not temporary files of access.json: age alone must not get a file removed.
    const std::vector<fs::path> unrelated = {root / ".other.json.tmp-0123456789abcdef",
                                             root / "notes.txt"};
    // One second past the limit, while the other one is well within it.
    writtenAgo(stale, std::chrono::seconds(61));
    writtenAgo(fresh, std::chrono::seconds(10));
    for (const auto& path : unrelated) {
        writtenAgo(path, std::chrono::hours(1));
    }

    EXPECT_TRUE(store.isEnabled());
    EXPECT_TRUE(fs::exists(stale));
    // Any write would do; revoking also gives a change that can be looked for in the file
    // afterwards.
    store.revokeAuthorization(created.clientId);
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(fresh));
    for (const auto& path : unrelated) {
        EXPECT_EQ(readFile(path), "{");
    }
    EXPECT_TRUE(store.isEnabled());
    const auto records = store.listAuthorizations();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].clientId, created.clientId);
    EXPECT_TRUE(records[0].revokedAt.has_value());
}

TEST_F(AuthorizationStoreTest, AFailingRandomSourceCreatesNothing) {
    // The third argument replaces the source of random bytes with one that reports failure.
    // Switching access on needs no random bytes and still works.
    ParlivoMCPAuthorizationStore failing{root, clock,
                                         [](std::uint8_t*, std::size_t) { return false; }};
    failing.setEnabled(true);
    expectAuthorizationError(AuthKind::randomGenerationFailed,
                             [&] { failing.createAuthorization("Codex", {}, {}); });
    // The failure comes before anything is stored, so no record without a usable token is left.
    EXPECT_TRUE(failing.listAuthorizations().empty());
}

TEST(HelperExecutablePathHash, DigestsTheResolvedPath) {
    ScratchFolder scratch;
    fs::create_directories(scratch / "bin");
    writeFile(scratch / "bin/ParlivoMCP", "");
    fs::create_symlink(scratch / "bin/ParlivoMCP", scratch / "link");
    // The scratch folder may itself be reached through a link, so the expected digest is taken
    // from the fully resolved path.
    const std::string plain = fs::canonical(scratch / "bin/ParlivoMCP").string();
    const std::string expected = core::sha256Hex(plain);
    EXPECT_EQ(ParlivoMCPAuthorizationStore::helperExecutablePathHash(plain), expected);
    EXPECT_EQ(ParlivoMCPAuthorizationStore::helperExecutablePathHash(
                  (scratch / "bin/./../bin/ParlivoMCP").string()),
              expected);
    // A link gives the digest of the file it leads to, so the helper counts as the same one by
    // either path.
    EXPECT_EQ(ParlivoMCPAuthorizationStore::helperExecutablePathHash((scratch / "link").string()),
              expected);
    // A path that does not exist is still digested, dot components removed.
    EXPECT_EQ(ParlivoMCPAuthorizationStore::helperExecutablePathHash("/no/such/./x/../mcp"),
              core::sha256Hex("/no/such/mcp"));
}

}  // namespace
}  // namespace farvox::mcpkit
