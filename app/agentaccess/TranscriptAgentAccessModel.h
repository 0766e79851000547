#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ParlivoMCPKit/ParlivoMCPAuthorizationStore.h"
#include "ParlivoMCPKit/ParlivoMCPIntegrationConfig.h"
#include "app/agentaccess/Clipboard.h"
#include "app/agentaccess/MCPClientIntegrationService.h"
#include "platform/core/LivenessGuard.h"
#include "platform/core/Scheduler.h"
#include "platform/core/Signal.h"

namespace farvox::agentaccess {

// What went wrong last, as the section shows it (one localisation key each).
enum class TranscriptAgentAccessError {
    loadFailed,
    updateFailed,
    invalidClientName,
    authorizationFailed,
    revokeFailed,
    helperMissing,
    clientUnavailable,
    clientCommandUnavailable,
    configurationConflict,
    invalidClientConfiguration,
    unsafeClientConfiguration,
    clientConfigurationWriteFailed,
    clientInstallationRejected,
    integrationFailed,
    configurationRemovalFailed,
    duplicateClient,
    // The application's configuration file is there but cannot be taken as one.
    unreadableClientConfiguration,
    clientConfigurationTooLarge,
    clientConfigurationIsFolder,
    clientConfigurationNotRegularFile,
    // The application's configuration file is read-only: not connected, or (after a removal) its
    // entry left in place.
    clientConfigurationReadOnly,
    configurationRemovalReadOnly,
    // Codex's servers are an inline table, or no table: its file is not rewritten.
    clientServersInlineTable,
    clientServersNotTable,
};

// "statistics.transcripts.agent_access.error.load", ...
std::string_view localizationKey(TranscriptAgentAccessError error);

// The error the model shows for a failure of the integration service.
TranscriptAgentAccessError errorFor(MCPClientIntegrationError::Kind kind);

// Which snippet of a new credential was copied.
enum class ConfigurationKind { standardJSON, codexTOML };

// The state behind the agent-access section: the switch of agent access, the credentials, a
// credential issued by hand with its snippets (memory only: its plain token lives nowhere
// else), one-step connection and removal of the agent applications, and the last failure. The
// access state belongs to the kit's store; the applications' configuration to the integration
// service. Lives on the main thread; connections and removals run on the background queue and
// hand their results back to the main queue, dropped when the model is gone. `changed` fires
// after every change of what the section shows.
class TranscriptAgentAccessModel {
  public:
    // How long a copy button shows that it copied.
    static constexpr core::Duration kCopiedStateDuration = std::chrono::milliseconds(1500);
    static constexpr std::size_t kMaxClientNameLength = 100;

    struct Dependencies {
        std::shared_ptr<mcpkit::ParlivoMCPAuthorizationStore> store;
        MCPClientIntegrationService integrationService;
        // Where the agent history server program lies; asked anew at every use.
        std::function<std::filesystem::path()> helperExecutable;
        Clipboard& clipboard;
        core::Scheduler& mainQueue;
        core::Scheduler& backgroundQueue;
    };

    explicit TranscriptAgentAccessModel(Dependencies dependencies);
    TranscriptAgentAccessModel(const TranscriptAgentAccessModel&) = delete;
    TranscriptAgentAccessModel& operator=(const TranscriptAgentAccessModel&) = delete;

    bool isEnabled() const { return isEnabled_; }
    // The active credentials, newest first.
    const std::vector<mcpkit::ParlivoMCPAuthorizationRecord>& authorizations() const {
        return authorizations_;
    }
    const std::string& clientName() const { return clientName_; }
    const std::optional<mcpkit::ParlivoMCPIntegrationConfig>& generatedConfiguration() const {
        return generatedConfiguration_;
    }
    const std::optional<TranscriptAgentAccessError>& error() const { return error_; }
    const std::optional<ConfigurationKind>& copiedConfiguration() const {
        return copiedConfiguration_;
    }
    const std::optional<MCPClientKind>& failedClient() const { return failedClient_; }
    const std::set<core::Uuid>& authorizationsNeedingReconnect() const {
        return authorizationsNeedingReconnect_;
    }
    // The applications whose connection or removal is running (several may run at once: a
    // removal while a connection runs).
    bool isInProgress(MCPClientKind kind) const { return inProgress_.count(kind) > 0; }
    bool anyInProgress() const { return !inProgress_.empty(); }
    const MCPClientIntegrationService& integrationService() const { return service_; }

    void load();
    void setEnabled(bool enabled);
    void setClientName(std::string name);
    // Issues a credential for the name typed.
    void createAuthorization();
    std::optional<mcpkit::ParlivoMCPAuthorizationRecord> activeAuthorization(
        MCPClientKind kind) const;
    // The one-step connection: a credential and the application's configuration.
    void connect(MCPClientKind kind);
    // Removes a connection (configuration, then credential) or revokes a credential by hand.
    void revoke(const mcpkit::ParlivoMCPAuthorizationRecord& record);
    void revokeAuthorization(const core::Uuid& clientId);
    void copyStandardJSON();
    void copyCodexTOML();

    core::Signal<> changed;

  private:
    struct Outcome;
    void setAuthorizations(std::vector<mcpkit::ParlivoMCPAuthorizationRecord> records);
    bool helperIsExecutable() const;
    void copy(ConfigurationKind kind, const std::string& text);
    void finishConnection(MCPClientKind kind, Outcome outcome);
    void finishRemoval(MCPClientKind kind, const core::Uuid& clientId, Outcome outcome);
    void endOperation(MCPClientKind kind);

    std::shared_ptr<mcpkit::ParlivoMCPAuthorizationStore> store_;
    MCPClientIntegrationService service_;
    std::function<std::filesystem::path()> helperExecutable_;
    Clipboard& clipboard_;
    core::Scheduler& mainQueue_;
    core::Scheduler& backgroundQueue_;

    bool isEnabled_ = false;
    std::vector<mcpkit::ParlivoMCPAuthorizationRecord> authorizations_;
    std::string clientName_;
    std::optional<mcpkit::ParlivoMCPIntegrationConfig> generatedConfiguration_;
    std::optional<TranscriptAgentAccessError> error_;
    std::optional<ConfigurationKind> copiedConfiguration_;
    std::multiset<MCPClientKind> inProgress_;
    std::optional<MCPClientKind> failedClient_;
    std::set<core::Uuid> authorizationsNeedingReconnect_;

    core::LivenessGuard guard_;  // last: results of background work die with the model
};

}  // namespace farvox::agentaccess
