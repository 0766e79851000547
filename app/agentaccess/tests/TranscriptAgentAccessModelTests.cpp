/*
 * Checks the model against a temporary home folder, with a main queue and a background queue that
 * the tests run by hand. Connecting an application, or revoking its credential, queues background
 * work and reports back on the main queue, while credentials made by hand are issued and revoked
 * at once. Running the queues separately lets a test look at the state in between, finish jobs out
 * of order or destroy the model first. Outcomes are read from three places: the model's state, the
 * records in the store and the configuration files.
 */
#include <gtest/gtest.h>

#include "app/agentaccess/tests/ModelTestSupport.h"
#include "platform/core/Json.h"

namespace farvox::agentaccess {
namespace {

using testing::ModelHarness;
using E = TranscriptAgentAccessError;

// The count is of pieces, not bytes, and zero gives an empty string.
std::string repeated(std::string_view piece, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += piece;
    }
    return text;
}

// Each error needs a text key of its own, and each kind of integration failure needs the right
// error.
TEST(AgentAccessModel, ErrorKeysAndTheMappingOfIntegrationFailures) {
    std::set<std::string_view> keys;
    // Walks the enumeration by number up to clientServersNotTable. An error added after that one
    // would not be visited, so the bound has to move with the end of the enumeration.
    for (int i = 0; i <= static_cast<int>(E::clientServersNotTable); ++i) {
        const auto key = localizationKey(static_cast<E>(i));
        // rfind with position 0 can match only at the start, so this is a prefix check.
        EXPECT_EQ(key.rfind("statistics.transcripts.agent_access.error.", 0), 0u) << key;
        keys.insert(key);
    }
    // The set drops repeated keys, so two errors sharing one key would make the count fall short.
    EXPECT_EQ(keys.size(), 24u);
    using K = MCPClientIntegrationError::Kind;
    // Written out in full because the names do not always correspond: commandFailed, for one,
    // becomes clientInstallationRejected.
    const std::pair<K, E> mapping[] = {
        {K::clientUnavailable, E::clientUnavailable},
        {K::configurationConflict, E::configurationConflict},
        {K::invalidConfiguration, E::invalidClientConfiguration},
        {K::unsafeConfigurationPath, E::unsafeClientConfiguration},
        {K::clientCommandUnavailable, E::clientCommandUnavailable},
        {K::commandFailed, E::clientInstallationRejected},
        {K::writeFailed, E::clientConfigurationWriteFailed},
        {K::unreadableConfiguration, E::unreadableClientConfiguration},
        {K::configurationTooLarge, E::clientConfigurationTooLarge},
        {K::configurationIsFolder, E::clientConfigurationIsFolder},
        {K::configurationNotRegularFile, E::clientConfigurationNotRegularFile},
        {K::configurationReadOnly, E::clientConfigurationReadOnly},
        {K::serversInlineTable, E::clientServersInlineTable},
        {K::serversNotTable, E::clientServersNotTable},
    };
    for (const auto& [kind, error] : mapping) {
        EXPECT_EQ(errorFor(kind), error) << toString(kind);
    }
}

TEST(AgentAccessModel, LoadsAndSwitchesAccess) {
    ModelHarness h;
    h.model->load();
    EXPECT_FALSE(h.model->isEnabled());
    EXPECT_TRUE(h.model->authorizations().empty());
    EXPECT_EQ(h.model->error(), std::nullopt);
    h.model->setEnabled(true);
    EXPECT_TRUE(h.model->isEnabled());
    EXPECT_TRUE(h.store->isEnabled());

    // A state file that cannot be read: loading fails, and so does switching.
    std::filesystem::remove(h.accessRoot / "access.json");
    // A folder in place of the file makes reading fail without relying on permissions. The file
    // has to be removed first, since a folder cannot be created over it.
    std::filesystem::create_directories(h.accessRoot / "access.json");
    h.model->load();
    EXPECT_EQ(h.model->error(), E::loadFailed);
    // A failed load keeps the last known value, and the failed switch below does not change it
    // either.
    EXPECT_TRUE(h.model->isEnabled());
    h.model->setEnabled(false);
    EXPECT_EQ(h.model->error(), E::updateFailed);
    EXPECT_TRUE(h.model->isEnabled());
}

// Each case starts with one stored credential called "mine" and tries to add a second by hand. A
// refusal must leave the store as it was and show no configuration.
TEST(AgentAccessModel, ManualCredentialsCheckTheNameTheHelperAndDuplicates) {
    struct Case {
        std::string name;
        std::string clientName;
        bool enabled;
        bool helperPresent;
        std::optional<E> error;
    };
    // A hundred of these are 300 bytes and 200 code points, yet must pass a limit of 100
    // characters. Counting bytes or code points would refuse the first case.
    const std::string combining = "e\xCC\x81";  // e and a combining acute: one character
    const Case cases[] = {
        {"100 characters after trimming", " \n" + repeated(combining, 100) + "\t ", true, true,
         std::nullopt},
        {"101 characters", repeated("a", 101), true, true, E::invalidClientName},
        {"only white space", " \n\t ", true, true, E::invalidClientName},
        {"no helper", "Zed", true, false, E::helperMissing},
        {"same name, other case and accents", "M\xC3\x8DNE", true, true, E::duplicateClient},
        {"access off", "Zed", false, true, E::authorizationFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ModelHarness h;
        h.store->setEnabled(true);
        // Issued while access is on, because the store refuses it otherwise, as the last case
        // shows. The case's own setting is applied afterwards.
        h.store->createAuthorization("mine", std::nullopt, std::nullopt);
        h.store->setEnabled(c.enabled);
        if (!c.helperPresent) {
            std::filesystem::remove(h.helper);
        }
        h.model->load();
        h.model->setClientName(c.clientName);
        h.model->createAuthorization();
        EXPECT_EQ(h.model->error(), c.error);
        // One record is the existing "mine"; a second is there only if the creation succeeded.
        EXPECT_EQ(h.storedRecords().size(), c.error ? 1u : 2u);
        if (!c.error) {
            ASSERT_TRUE(h.model->generatedConfiguration());
            // The stored name is the trimmed one, without the white space around it that was
            // typed.
            EXPECT_EQ(h.model->generatedConfiguration()->authorization().displayName,
                      repeated(combining, 100));
            // Success empties the name field, ready for the next credential.
            EXPECT_EQ(h.model->clientName(), "");
            EXPECT_EQ(h.model->authorizations().size(), 2u);
        } else {
            EXPECT_FALSE(h.model->generatedConfiguration());
        }
    }
}

// Follows one connection from the request to the written file, starting with a configuration made
// by hand on show, to see that connecting takes it away.
TEST(AgentAccessModel, ConnectsCodexInTheBackground) {
    ModelHarness h;
    h.store->setEnabled(true);
    h.model->load();
    h.model->setClientName("Manual");
    h.model->createAuthorization();
    ASSERT_TRUE(h.model->generatedConfiguration());

    h.model->connect(MCPClientKind::codex);
    EXPECT_TRUE(h.model->isInProgress(MCPClientKind::codex));
    EXPECT_TRUE(h.model->anyInProgress());
    h.model->connect(MCPClientKind::cursor);  // refused while one runs
    // Runs the main queue but not the background one, so the Codex job is still waiting. A count
    // of one proves that the Cursor request queued nothing.
    h.main.runUntilIdle();
    EXPECT_EQ(h.background.pendingCount(), 1u);
    h.settle();

    EXPECT_FALSE(h.model->anyInProgress());
    EXPECT_EQ(h.model->error(), std::nullopt);
    EXPECT_FALSE(h.model->generatedConfiguration());
    const auto record = h.model->activeAuthorization(MCPClientKind::codex);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->displayName, "Codex");
    EXPECT_EQ(record->integrationIdentifier, "codex");
    const auto written = testsupport::readFile(h.services.home / ".codex/config.toml");
    // The file must carry the id of the very credential that the store holds for Codex, or the
    // entry would not work.
    EXPECT_NE(written.find(record->clientId.toLowerString()), std::string::npos);
    EXPECT_EQ(h.model->authorizationsNeedingReconnect(), std::set<core::Uuid>{});

    // Already connected: nothing happens.
    h.model->connect(MCPClientKind::codex);
    EXPECT_FALSE(h.model->anyInProgress());
    EXPECT_EQ(h.background.pendingCount(), 0u);
}

// Each case breaks a connection in a different way, and the result must be the same: the right
// error, the application named as the failed one, and no credential left over.
TEST(AgentAccessModel, AFailedConnectionLeavesNoUsableCredential) {
    struct Case {
        std::string name;
        MCPClientKind kind;
        // Runs on an enabled store before the model loads, and may replace the model.
        std::function<void(ModelHarness&)> prepare;
        E error;
    };
    const Case cases[] = {
        {"a manual credential named like the application", MCPClientKind::codex,
         [](ModelHarness& h) { h.store->createAuthorization("codex", std::nullopt, std::nullopt); },
         E::duplicateClient},
        {"the write fails", MCPClientKind::codex,
         [](ModelHarness& h) {
             // Stands in for a full disk: any attempt to write a configuration throws.
             h.services.service.writeFile = [](const std::filesystem::path&, std::string_view) {
                 throw std::runtime_error("disk full");
             };
             // Made again after the hook is replaced, so the model is built from the changed
             // service.
             h.makeModel();
         },
         E::clientConfigurationWriteFailed},
        {"cursor's servers are a list", MCPClientKind::cursor,
         [](ModelHarness& h) {
             testsupport::writeFile(h.services.home / ".cursor/mcp.json", R"({"mcpServers":[]})");
         },
         E::invalidClientConfiguration},
        {"claude's tool refuses the addition", MCPClientKind::claudeCode,
         [](ModelHarness& h) { h.services.installClaude("[ \"$1\" = --version ] || exit 1"); },
         E::clientInstallationRejected},
        {"codex's servers are an inline table", MCPClientKind::codex,
         [](ModelHarness& h) {
             // The servers sit in an inline table, which has an error of its own instead of the
             // general one for an invalid file.
             testsupport::writeFile(h.services.home / ".codex/config.toml",
                                    "mcp_servers = { docs = { command = \"docs-server\" } }\n");
         },
         E::clientServersInlineTable},
        {"access is off", MCPClientKind::openCode,
         [](ModelHarness& h) { h.store->setEnabled(false); }, E::integrationFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ModelHarness h;
        h.store->setEnabled(true);
        c.prepare(h);
        h.model->load();
        // Taken after prepare, so a credential issued there counts as already present.
        const auto before = h.storedRecords();
        h.model->connect(c.kind);
        h.settle();
        EXPECT_EQ(h.model->error(), c.error);
        EXPECT_EQ(h.model->failedClient(), c.kind);
        EXPECT_FALSE(h.model->anyInProgress());
        EXPECT_EQ(h.model->activeAuthorization(c.kind), std::nullopt);
        // Compares whole records, so a credential left behind but marked as revoked would fail
        // here too.
        EXPECT_EQ(h.storedRecords(), before);
    }
}

// A read-only configuration file is named as such, whether it kept a connection from being made
// or its entry from being taken out.
TEST(AgentAccessModel, ReportsAReadOnlyConfigurationOnConnectingAndOnRemoving) {
    ModelHarness h;
    h.store->setEnabled(true);
    h.model->load();
    const auto file = h.services.home / ".cursor/mcp.json";
    testsupport::writeFile(file, R"({"mcpServers":{}})");
    ::chmod(file.c_str(), 0444);
    // The file exists and is valid, so its mode is the one thing in the way of the connection.
    h.model->connect(MCPClientKind::cursor);
    h.settle();
    EXPECT_EQ(h.model->error(), E::clientConfigurationReadOnly);
    EXPECT_EQ(h.model->activeAuthorization(MCPClientKind::cursor), std::nullopt);

    ::chmod(file.c_str(), 0600);
    h.model->connect(MCPClientKind::cursor);
    h.settle();
    const auto record = h.model->activeAuthorization(MCPClientKind::cursor);
    ASSERT_TRUE(record);
    ::chmod(file.c_str(), 0444);
    // Kept to show below that the failed removal did not alter the file at all.
    const auto connected = testsupport::readFile(file);
    h.model->revoke(*record);
    h.settle();
    // Removing has its own read-only error, different from the one for connecting.
    EXPECT_EQ(h.model->error(), E::configurationRemovalReadOnly);
    // The credential is revoked even though its entry stays in the file, so what remains there no
    // longer gives access.
    EXPECT_EQ(h.model->activeAuthorization(MCPClientKind::cursor), std::nullopt);
    EXPECT_EQ(testsupport::readFile(file), connected);
}

// Runs the same removal twice, once with an ordinary file and once with one that must not be
// edited. The credential ends up revoked in both.
TEST(AgentAccessModel, RemovesAConnectionAndReportsAConfigurationItCouldNotClean) {
    for (const bool cleanable : {true, false}) {
        SCOPED_TRACE(cleanable);
        ModelHarness h;
        h.store->setEnabled(true);
        h.model->load();
        h.model->connect(MCPClientKind::cursor);
        h.settle();
        const auto record = h.model->activeAuthorization(MCPClientKind::cursor);
        ASSERT_TRUE(record);
        const auto file = h.services.home / ".cursor/mcp.json";
        if (!cleanable) {
            // The file is moved and a symbolic link put in its place. The content can still be
            // read through the link, but the removal is expected to refuse such a path.
            std::filesystem::rename(file, h.services.home / "moved.json");
            std::filesystem::create_symlink(h.services.home / "moved.json", file);
        }
        h.model->revoke(*record);
        // Removing an application's connection involves its file, so it goes to the background,
        // unlike a credential made by hand.
        EXPECT_TRUE(h.model->isInProgress(MCPClientKind::cursor));
        h.settle();
        EXPECT_FALSE(h.model->anyInProgress());
        EXPECT_EQ(h.model->activeAuthorization(MCPClientKind::cursor), std::nullopt);
        // A revoked credential stays in the store with its time of revocation, and is merely no
        // longer active.
        EXPECT_TRUE(h.storedRecords().front().revokedAt);
        if (cleanable) {
            EXPECT_EQ(h.model->error(), std::nullopt);
            EXPECT_EQ(h.model->failedClient(), std::nullopt);
            // The entry goes, but the empty servers object stays in the file.
            EXPECT_EQ(testsupport::readFile(file), "{\n  \"mcpServers\": {}\n}");
        } else {
            EXPECT_EQ(h.model->error(), E::configurationRemovalFailed);
            EXPECT_EQ(h.model->failedClient(), MCPClientKind::cursor);
        }
    }
}

// Two jobs overlap and end in the opposite order. The end of the removal must clear the mark of
// Codex alone, or another connection could start beside the one for Cursor.
TEST(AgentAccessModel, ARemovalEndingFirstKeepsAConnectionInProgress) {
    ModelHarness h;
    h.store->setEnabled(true);
    h.model->load();
    h.model->connect(MCPClientKind::codex);
    h.settle();
    const auto codex = h.model->activeAuthorization(MCPClientKind::codex);
    ASSERT_TRUE(codex);

    h.model->connect(MCPClientKind::cursor);
    h.model->revoke(*codex);  // removal stays usable during a connection
    EXPECT_TRUE(h.model->isInProgress(MCPClientKind::cursor));
    EXPECT_TRUE(h.model->isInProgress(MCPClientKind::codex));
    // Index 0 is the connection to Cursor and index 1 the removal of Codex, in the order they were
    // asked for.
    ASSERT_EQ(h.background.pendingCount(), 2u);
    h.background.runAt(1);  // the removal ends first
    h.main.runUntilIdle();
    EXPECT_FALSE(h.model->isInProgress(MCPClientKind::codex));
    EXPECT_TRUE(h.model->isInProgress(MCPClientKind::cursor));
    EXPECT_TRUE(h.model->anyInProgress());
    h.model->connect(MCPClientKind::openCode);  // still refused
    // Just the Cursor job is left, so the request for OpenCode added nothing.
    EXPECT_EQ(h.background.pendingCount(), 1u);

    h.settle();
    EXPECT_FALSE(h.model->anyInProgress());
    EXPECT_TRUE(h.model->activeAuthorization(MCPClientKind::cursor));
    EXPECT_FALSE(h.model->activeAuthorization(MCPClientKind::codex));
    EXPECT_EQ(h.model->error(), std::nullopt);
}

TEST(AgentAccessModel, MarksCredentialsOfAnotherServerLocationForReconnecting) {
    ModelHarness h;
    h.store->setEnabled(true);
    // Issued directly through the store with no server location recorded, unlike those the model
    // makes when it connects.
    h.store->createAuthorization("no hash", std::nullopt, std::nullopt);
    h.model->load();
    h.model->connect(MCPClientKind::codex);
    h.settle();
    h.model->connect(MCPClientKind::openCode);
    h.settle();
    // Also guards the search below, whose result is used without checking that something was
    // found.
    ASSERT_EQ(h.model->authorizations().size(), 3u);
    const auto unhashed =
        std::find_if(h.model->authorizations().begin(), h.model->authorizations().end(),
                     [](const auto& r) { return r.displayName == "no hash"; })
            ->clientId;
    // With the server where it was, the one credential without a recorded location is marked, and
    // the two connected ones are not.
    EXPECT_EQ(h.model->authorizationsNeedingReconnect(), std::set<core::Uuid>{unhashed});

    // The server program moves: every credential needs reconnecting.
    const auto moved = h.services.home / "opt/ParlivoMCP";
    testing::writeScript(moved, "exit 0\n");
    h.helper = moved;
    // The comparison follows the helper's present path once the model loads again.
    h.model->load();
    EXPECT_EQ(h.model->authorizationsNeedingReconnect().size(), 3u);
}

TEST(AgentAccessModel, CopiedStateLastsOneAndAHalfSecondsPerKind) {
    ModelHarness h;
    h.store->setEnabled(true);
    h.model->load();
    h.model->copyStandardJSON();  // nothing to copy yet
    EXPECT_TRUE(h.clipboard.writes.empty());
    h.model->setClientName("Zed");
    h.model->createAuthorization();
    // A reference into the model, so it must not be used after another credential is made or the
    // model is reset.
    const auto& config = *h.model->generatedConfiguration();

    // Copied at 0 ms, so this state would end at 1500. The TOML is copied at 1000 and ends at
    // 2500. The checks at 2000 and 2499 still find it, which shows that the first timer does not
    // clear the second copy; at 2500 it is gone.
    h.model->copyStandardJSON();
    EXPECT_EQ(h.model->copiedConfiguration(), ConfigurationKind::standardJSON);
    h.main.advance(std::chrono::milliseconds(1000));
    h.model->copyCodexTOML();
    EXPECT_EQ(h.model->copiedConfiguration(), ConfigurationKind::codexTOML);
    h.main.advance(std::chrono::milliseconds(1000));  // the first timer has passed
    EXPECT_EQ(h.model->copiedConfiguration(), ConfigurationKind::codexTOML);
    h.main.advance(std::chrono::milliseconds(499));
    EXPECT_EQ(h.model->copiedConfiguration(), ConfigurationKind::codexTOML);
    h.main.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(h.model->copiedConfiguration(), std::nullopt);
    EXPECT_EQ(h.clipboard.writes,
              (std::vector<std::string>{config.standardJSON(), config.codexTOML()}));

    // A timer of a model that is gone does nothing.
    h.model->copyCodexTOML();
    // Destroyed while the timer of the last copy is pending; the two seconds below run past its
    // end.
    h.model.reset();
    h.main.advance(std::chrono::seconds(2));
}

// The configuration on show belongs to the second credential. Revoking the first must leave it
// there, and revoking the second must hide it.
TEST(AgentAccessModel, RevokingTheShownCredentialHidesItsConfiguration) {
    ModelHarness h;
    h.store->setEnabled(true);
    h.model->load();
    h.model->setClientName("First");
    h.model->createAuthorization();
    const auto first = h.model->generatedConfiguration()->authorization().clientId;
    h.model->setClientName("Second");
    h.model->createAuthorization();
    const auto second = h.model->generatedConfiguration()->authorization().clientId;

    h.model->revokeAuthorization(first);
    ASSERT_TRUE(h.model->generatedConfiguration());
    EXPECT_EQ(h.model->authorizations().size(), 1u);
    h.model->revoke(h.model->authorizations().front());
    EXPECT_FALSE(h.model->generatedConfiguration());
    EXPECT_TRUE(h.model->authorizations().empty());
    EXPECT_EQ(h.background.pendingCount(), 0u) << "a manual credential is revoked at once";
    h.model->revokeAuthorization(second);  // already revoked: nothing written, no error
    EXPECT_EQ(h.model->error(), std::nullopt);
    // An id the store has never held is an error, whereas revoking a known credential twice is
    // not.
    h.model->revokeAuthorization(core::Uuid::random());
    EXPECT_EQ(h.model->error(), E::revokeFailed);
}

// The model goes away with its job still queued. The job must finish without touching it, and the
// credential it was for stays in the store.
TEST(AgentAccessModel, ResultsOfAModelThatIsGoneAreDropped) {
    ModelHarness h;
    h.store->setEnabled(true);
    h.model->load();
    h.model->connect(MCPClientKind::codex);
    h.model.reset();
    h.settle();
    EXPECT_EQ(h.storedRecords().size(), 1u) << "the work itself finishes";
}

}  // namespace
}  // namespace farvox::agentaccess
