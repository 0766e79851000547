/*
 * Holds the state behind the agent access settings: whether access is on, the active
 * authorizations, the last error and the configuration made for copying by hand. Calls that touch
 * only the store run at once and then notify. Connecting an application, and revoking such a
 * connection, may block on files and tools, so they run on the background queue with copies of
 * what they need. Their result travels back as an Outcome, and a finish method applies it on the
 * main queue. inProgress_ marks the kinds between these two points, and connect refuses to start
 * while any is marked.
 */
#include "app/agentaccess/TranscriptAgentAccessModel.h"

#include <sys/stat.h>
#include <unistd.h>

#include "platform/core/Text.h"

namespace farvox::agentaccess {

namespace {

using mcpkit::ParlivoMCPAuthorizationError;
using mcpkit::ParlivoMCPAuthorizationRecord;
using mcpkit::ParlivoMCPAuthorizationStore;
using Records = std::vector<ParlivoMCPAuthorizationRecord>;

// Takes the list by value, so a caller can move its own in and the filter works in place. A record
// counts as revoked as soon as it has a revocation time, whatever that time is.
Records activeOnly(Records records) {
    std::erase_if(records, [](const auto& record) { return record.revokedAt.has_value(); });
    return records;
}

// An authorization can collide by its integration or by its client name. Both are shown to the
// user as the same error, duplicateClient.
bool isDuplicate(const ParlivoMCPAuthorizationError& error) {
    return error.kind() == ParlivoMCPAuthorizationError::Kind::activeIntegrationExists ||
           error.kind() == ParlivoMCPAuthorizationError::Kind::activeClientNameExists;
}

// The regular file test keeps out folders, which pass X_OK when they may be entered. A missing
// file fails at stat.
bool isExecutableFile(const std::filesystem::path& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

// The failure of a background step as the model shows it.
TranscriptAgentAccessError connectionError(std::exception_ptr failure) {
    try {
        // Rethrowing is the way to get the type back out of an exception_ptr. Kinds of the
        // integration error keep their own message; anything else, such as a std::system_error,
        // ends as integrationFailed.
        std::rethrow_exception(failure);
    } catch (const MCPClientIntegrationError& error) {
        return errorFor(error.kind());
    } catch (const ParlivoMCPAuthorizationError& error) {
        return isDuplicate(error) ? TranscriptAgentAccessError::duplicateClient
                                  : TranscriptAgentAccessError::integrationFailed;
    } catch (...) {
        return TranscriptAgentAccessError::integrationFailed;
    }
}

// For paths that already have an error to report: a second failure here must not hide the first or
// leave the background job. The empty list it then gives becomes the model's list.
Records listActiveOrNothing(ParlivoMCPAuthorizationStore& store) {
    try {
        return activeOnly(store.listAuthorizations());
    } catch (...) {
        return {};
    }
}

}  // namespace

// What a background job hands to the main queue. No error means success; the records are filled in
// either case, so the list shown follows the store even after a failure.
struct TranscriptAgentAccessModel::Outcome {
    Records records;
    std::optional<TranscriptAgentAccessError> error;
};

std::string_view localizationKey(TranscriptAgentAccessError error) {
    using E = TranscriptAgentAccessError;
    switch (error) {
        case E::loadFailed:
            return "statistics.transcripts.agent_access.error.load";
        case E::updateFailed:
            return "statistics.transcripts.agent_access.error.update";
        case E::invalidClientName:
            return "statistics.transcripts.agent_access.error.name";
        case E::authorizationFailed:
            return "statistics.transcripts.agent_access.error.create";
        case E::revokeFailed:
            return "statistics.transcripts.agent_access.error.revoke";
        case E::helperMissing:
            return "statistics.transcripts.agent_access.error.helper";
        case E::clientUnavailable:
            return "statistics.transcripts.agent_access.error.client_unavailable";
        case E::clientCommandUnavailable:
            return "statistics.transcripts.agent_access.error.client_command_unavailable";
        case E::configurationConflict:
            return "statistics.transcripts.agent_access.error.configuration_conflict";
        case E::invalidClientConfiguration:
            return "statistics.transcripts.agent_access.error.invalid_client_configuration";
        case E::unsafeClientConfiguration:
            return "statistics.transcripts.agent_access.error.unsafe_client_configuration";
        case E::clientConfigurationWriteFailed:
            return "statistics.transcripts.agent_access.error.client_configuration_write";
        case E::clientInstallationRejected:
            return "statistics.transcripts.agent_access.error.client_installation_rejected";
        case E::integrationFailed:
            return "statistics.transcripts.agent_access.error.integration";
        case E::configurationRemovalFailed:
            return "statistics.transcripts.agent_access.error.remove_configuration";
        case E::duplicateClient:
            return "statistics.transcripts.agent_access.error.duplicate_client";
        case E::unreadableClientConfiguration:
            return "statistics.transcripts.agent_access.error.unreadable_client_configuration";
        case E::clientConfigurationTooLarge:
            return "statistics.transcripts.agent_access.error.client_configuration_too_large";
        case E::clientConfigurationIsFolder:
            return "statistics.transcripts.agent_access.error.client_configuration_folder";
        case E::clientConfigurationNotRegularFile:
            return "statistics.transcripts.agent_access.error.client_configuration_special_file";
        case E::clientConfigurationReadOnly:
            return "statistics.transcripts.agent_access.error.client_configuration_read_only";
        case E::configurationRemovalReadOnly:
            return "statistics.transcripts.agent_access.error.remove_configuration_read_only";
        case E::clientServersInlineTable:
            return "statistics.transcripts.agent_access.error.servers_inline_table";
        case E::clientServersNotTable:
            return "statistics.transcripts.agent_access.error.servers_not_table";
    }
    return "statistics.transcripts.agent_access.error.integration";
}

TranscriptAgentAccessError errorFor(MCPClientIntegrationError::Kind kind) {
    using K = MCPClientIntegrationError::Kind;
    using E = TranscriptAgentAccessError;
    // Each kind has its own counterpart, so no reason is lost on the way to the user. Removal does
    // not go through this table: revoke picks its own errors.
    switch (kind) {
        case K::clientUnavailable:
            return E::clientUnavailable;
        case K::configurationConflict:
            return E::configurationConflict;
        case K::invalidConfiguration:
            return E::invalidClientConfiguration;
        case K::unsafeConfigurationPath:
            return E::unsafeClientConfiguration;
        case K::clientCommandUnavailable:
            return E::clientCommandUnavailable;
        case K::commandFailed:
            return E::clientInstallationRejected;
        case K::writeFailed:
            return E::clientConfigurationWriteFailed;
        case K::unreadableConfiguration:
            return E::unreadableClientConfiguration;
        case K::configurationTooLarge:
            return E::clientConfigurationTooLarge;
        case K::configurationIsFolder:
            return E::clientConfigurationIsFolder;
        case K::configurationNotRegularFile:
            return E::clientConfigurationNotRegularFile;
        case K::configurationReadOnly:
            return E::clientConfigurationReadOnly;
        case K::serversInlineTable:
            return E::clientServersInlineTable;
        case K::serversNotTable:
            return E::clientServersNotTable;
    }
    return E::integrationFailed;
}

TranscriptAgentAccessModel::TranscriptAgentAccessModel(Dependencies dependencies)
    : store_(std::move(dependencies.store)),
      service_(std::move(dependencies.integrationService)),
      helperExecutable_(std::move(dependencies.helperExecutable)),
      clipboard_(dependencies.clipboard),
      mainQueue_(dependencies.mainQueue),
      backgroundQueue_(dependencies.backgroundQueue) {}

// The one place that replaces the list, so authorizationsNeedingReconnect_ stays in step with it.
// Filtering a list that is already filtered changes nothing, which lets callers pass either sort.
void TranscriptAgentAccessModel::setAuthorizations(Records records) {
    authorizations_ = activeOnly(std::move(records));
    // The helper's location is asked anew for each list. A record made while the helper had
    // another path carries another hash, and its client is marked, because its configuration still
    // names the old path.
    const auto reference =
        ParlivoMCPAuthorizationStore::helperExecutablePathHash(helperExecutable_().string());
    authorizationsNeedingReconnect_.clear();
    for (const auto& record : authorizations_) {
        if (record.helperExecutablePathHash != reference) {
            authorizationsNeedingReconnect_.insert(record.clientId);
        }
    }
}

bool TranscriptAgentAccessModel::helperIsExecutable() const {
    // Checked at the moment of use and not remembered, so a helper that appears or disappears
    // while the program runs is noticed.
    return isExecutableFile(helperExecutable_());
}

void TranscriptAgentAccessModel::load() {
    try {
        // Read on its own, before the list: when this fails, nothing else is touched. When only
        // the list fails below, the new switch state stays beside the records from before.
        isEnabled_ = store_->isEnabled();
    } catch (...) {
        error_ = TranscriptAgentAccessError::loadFailed;
        changed.notify();
        return;
    }
    try {
        setAuthorizations(store_->listAuthorizations());
        error_.reset();
        failedClient_.reset();
    } catch (...) {
        error_ = TranscriptAgentAccessError::loadFailed;
    }
    changed.notify();
}

void TranscriptAgentAccessModel::setEnabled(bool enabled) {
    try {
        // The store goes first; the model's state follows only when that succeeded. The
        // configuration made for copying is dropped whether access is turned on or off.
        store_->setEnabled(enabled);
        isEnabled_ = enabled;
        generatedConfiguration_.reset();
        copiedConfiguration_.reset();
        error_.reset();
        failedClient_.reset();
    } catch (...) {
        // After a failure the store is asked what really holds, as the switch must not show a
        // wish. When that fails too, the previous value stays.
        try {
            isEnabled_ = store_->isEnabled();
        } catch (...) {
        }
        error_ = TranscriptAgentAccessError::updateFailed;
    }
    changed.notify();
}

void TranscriptAgentAccessModel::setClientName(std::string name) {
    // A listener that writes the same text back ends here, which prevents an endless round of
    // notifications.
    if (name != clientName_) {
        clientName_ = std::move(name);
        changed.notify();
    }
}

void TranscriptAgentAccessModel::createAuthorization() {
    const auto name = core::trimWhiteSpace(clientName_);
    // Length is counted in characters as the user sees them: an "e" followed by a combining accent
    // counts as one. A name of white space alone is empty after trimming.
    if (name.empty() || core::graphemeCount(name) > kMaxClientNameLength) {
        error_ = TranscriptAgentAccessError::invalidClientName;
        changed.notify();
        return;
    }
    // Fetched once, so that the check, the stored record and the generated configuration all speak
    // of the same path.
    const auto helper = helperExecutable_();
    if (!isExecutableFile(helper)) {
        error_ = TranscriptAgentAccessError::helperMissing;
        changed.notify();
        return;
    }
    try {
        // Without an integration identifier the record belongs to no kind. activeAuthorization
        // therefore never matches it, and revoke goes straight to the store without touching a
        // configuration file.
        auto created = store_->createAuthorization(name, std::nullopt, helper.string());
        // Replaces a configuration generated earlier. The new authorization is moved in and must
        // not be read from the local variable afterwards.
        generatedConfiguration_.emplace(std::move(created), helper, service_.serverEnvironment);
        clientName_.clear();
        setAuthorizations(store_->listAuthorizations());
        // The copied mark belonged to the configuration just replaced.
        copiedConfiguration_.reset();
        error_.reset();
        failedClient_.reset();
    } catch (const ParlivoMCPAuthorizationError& failure) {
        error_ = isDuplicate(failure) ? TranscriptAgentAccessError::duplicateClient
                                      : TranscriptAgentAccessError::authorizationFailed;
        // This failure concerns no particular application, so a mark left by an earlier connection
        // must not stay beside it.
        failedClient_.reset();
    } catch (...) {
        error_ = TranscriptAgentAccessError::authorizationFailed;
        failedClient_.reset();
    }
    changed.notify();
}

std::optional<mcpkit::ParlivoMCPAuthorizationRecord>
TranscriptAgentAccessModel::activeAuthorization(MCPClientKind kind) const {
    for (const auto& record : authorizations_) {
        // A record without an identifier compares unequal to every raw value, so authorizations
        // made by hand are passed over.
        if (record.integrationIdentifier == rawValue(kind) && !record.revokedAt) {
            return record;
        }
    }
    return std::nullopt;
}

void TranscriptAgentAccessModel::connect(MCPClientKind kind) {
    // Only one connection starts at a time, whatever its kind, and an application that is already
    // connected is left alone. Both cases return silently, without an error or a notification.
    if (anyInProgress() || activeAuthorization(kind)) {
        return;
    }
    if (!service_.isAvailable(kind)) {
        error_ = TranscriptAgentAccessError::clientUnavailable;
        changed.notify();
        return;
    }
    if (!helperIsExecutable()) {
        error_ = TranscriptAgentAccessError::helperMissing;
        changed.notify();
        return;
    }
    // Marked before the job is posted, so a second call arriving meanwhile is turned away.
    // finishConnection takes the mark off again.
    inProgress_.insert(kind);
    error_.reset();
    failedClient_.reset();
    changed.notify();

    // The job works on copies of the service, the store pointer and the helper path, and never
    // reads the model from the background. The model is used only in the wrapped callback, which
    // is posted to the main queue. That queue is captured by reference and must outlive the job.
    backgroundQueue_.post([service = service_, store = store_, helper = helperExecutable_(), kind,
                           &mainQueue = mainQueue_,
                           finish = guard_.wrap([this, kind](Outcome outcome) {
                               finishConnection(kind, std::move(outcome));
                           })]() mutable {
        Outcome outcome;
        std::optional<core::Uuid> created;
        try {
            // Comes before the credential is made: when it throws, created is still empty and
            // there is nothing to take back.
            service.preflight(kind);
            auto authorization = store->createAuthorization(
                displayName(kind), std::string(rawValue(kind)), helper.string());
            // The id has to be kept before the authorization is moved into the configuration
            // below. From here on, a failure must undo the credential.
            created = authorization.clientId;
            service.writeConfiguration(
                kind, mcpkit::ParlivoMCPIntegrationConfig(std::move(authorization), helper,
                                                          service.serverEnvironment));
        } catch (...) {
            // Taken before the clean-up, so that the user is told why the connection failed and
            // not what happened while undoing it.
            const auto failure = std::current_exception();
            if (created) {
                // No credential may stay usable when its application was not configured.
                try {
                    store->discardAuthorization(*created);
                } catch (...) {
                    // Revoking is the second attempt when discarding throws. If both fail, the
                    // original failure is still the one reported.
                    try {
                        store->revokeAuthorization(*created);
                    } catch (...) {
                    }
                }
            }
            outcome.error = connectionError(failure);
            outcome.records = listActiveOrNothing(*store);
            mainQueue.post(
                [finish, outcome = std::move(outcome)]() mutable { finish(std::move(outcome)); });
            return;
        }
        // Kept out of the first try on purpose: the application is configured by now, and a list
        // that cannot be read must not cost it a working credential.
        try {
            outcome.records = activeOnly(store->listAuthorizations());
        } catch (...) {
            outcome.error = TranscriptAgentAccessError::integrationFailed;
            outcome.records = listActiveOrNothing(*store);
        }
        mainQueue.post(
            [finish, outcome = std::move(outcome)]() mutable { finish(std::move(outcome)); });
    });
}

void TranscriptAgentAccessModel::finishConnection(MCPClientKind kind, Outcome outcome) {
    // Applied after a failure too, since the store may have changed in the meantime.
    setAuthorizations(std::move(outcome.records));
    if (outcome.error) {
        failedClient_ = kind;
    } else {
        // A successful connection removes the configuration offered for copying; a failed one
        // leaves it on display.
        generatedConfiguration_.reset();
        copiedConfiguration_.reset();
        failedClient_.reset();
    }
    error_ = outcome.error;
    // Must precede the notification, or listeners would still find the kind in progress.
    endOperation(kind);
    changed.notify();
}

void TranscriptAgentAccessModel::revoke(const mcpkit::ParlivoMCPAuthorizationRecord& given) {
    const auto record = given;  // the caller's may be one of ours, replaced below
    // Empty for a record made by hand and for an identifier that no known kind has. Neither has a
    // configuration this code could clean up.
    const auto kind = record.integrationIdentifier
                          ? clientKindFromRawValue(*record.integrationIdentifier)
                          : std::nullopt;
    // For a record already revoked, only the store is asked. The entry in the application's
    // configuration may belong to a newer connection of the same kind and must stay.
    if (!kind || record.revokedAt) {
        revokeAuthorization(record.clientId);
        return;
    }
    inProgress_.insert(*kind);
    changed.notify();
    backgroundQueue_.post(
        [service = service_, store = store_, kind = *kind, clientId = record.clientId,
         &mainQueue = mainQueue_,
         finish = guard_.wrap([this, kind = *kind, clientId = record.clientId](Outcome outcome) {
             finishRemoval(kind, clientId, std::move(outcome));
         })]() mutable {
            // Why the entry stayed in the configuration, when it did.
            std::optional<TranscriptAgentAccessError> configurationKept;
            try {
                // Removal is tried first, but its failure only gets noted. The credential is
                // revoked all the same, so access ends even where the entry cannot be taken out.
                service.removeConfiguration(kind);
            } catch (const MCPClientIntegrationError& error) {
                // A read-only file has its own message, because the user can change that; other
                // reasons share the general one.
                configurationKept =
                    error.kind() == MCPClientIntegrationError::Kind::configurationReadOnly
                        ? TranscriptAgentAccessError::configurationRemovalReadOnly
                        : TranscriptAgentAccessError::configurationRemovalFailed;
            } catch (...) {
                configurationKept = TranscriptAgentAccessError::configurationRemovalFailed;
            }
            Outcome outcome;
            try {
                store->revokeAuthorization(clientId);
                outcome.records = activeOnly(store->listAuthorizations());
                // Revoked, yet possibly with an error. With a read-only configuration the record
                // leaves the list while configurationRemovalReadOnly tells the user that the entry
                // is still in the file.
                outcome.error = configurationKept;
            } catch (...) {
                outcome.records = listActiveOrNothing(*store);
                // Outranks a noted configuration problem: a credential that may still work matters
                // more than an entry left behind.
                outcome.error = TranscriptAgentAccessError::revokeFailed;
            }
            mainQueue.post(
                [finish, outcome = std::move(outcome)]() mutable { finish(std::move(outcome)); });
        });
}

void TranscriptAgentAccessModel::finishRemoval(MCPClientKind kind, const core::Uuid& clientId,
                                               Outcome outcome) {
    setAuthorizations(std::move(outcome.records));
    // Only a configuration carrying this very client's credential is dropped; one generated for
    // another client stays usable.
    if (generatedConfiguration_ && generatedConfiguration_->authorization().clientId == clientId) {
        generatedConfiguration_.reset();
    }
    error_ = outcome.error;
    // Set for a kept configuration entry as well as for a failed revocation, so the message
    // appears at the application concerned.
    if (error_) {
        failedClient_ = kind;
    } else {
        failedClient_.reset();
    }
    endOperation(kind);
    changed.notify();
}

void TranscriptAgentAccessModel::endOperation(MCPClientKind kind) {
    // Erasing through the iterator takes out one element at most, and an absent kind is no error.
    // revoke does not check for a running operation, so a kind may be marked while it is already
    // in progress.
    if (const auto found = inProgress_.find(kind); found != inProgress_.end()) {
        inProgress_.erase(found);
    }
}

void TranscriptAgentAccessModel::revokeAuthorization(const core::Uuid& given) {
    const auto clientId = given;  // the caller's may belong to a record replaced below
    try {
        // Runs directly on the calling thread, as no configuration file or tool is involved. The
        // list is read again in the same try, so a failure there is reported as revokeFailed too.
        store_->revokeAuthorization(clientId);
        setAuthorizations(store_->listAuthorizations());
    } catch (...) {
        error_ = TranscriptAgentAccessError::revokeFailed;
        changed.notify();
        return;
    }
    if (generatedConfiguration_ && generatedConfiguration_->authorization().clientId == clientId) {
        // Its credential no longer works, so it must not be offered for copying any more.
        generatedConfiguration_.reset();
    }
    error_.reset();
    failedClient_.reset();
    changed.notify();
}

void TranscriptAgentAccessModel::copyStandardJSON() {
    // Without a generated configuration the call does nothing, and the clipboard keeps its
    // content.
    if (generatedConfiguration_) {
        copy(ConfigurationKind::standardJSON, generatedConfiguration_->standardJSON());
    }
}

void TranscriptAgentAccessModel::copyCodexTOML() {
    if (generatedConfiguration_) {
        copy(ConfigurationKind::codexTOML, generatedConfiguration_->codexTOML());
    }
}

void TranscriptAgentAccessModel::copy(ConfigurationKind kind, const std::string& text) {
    clipboard_.writeText(text);
    copiedConfiguration_ = kind;
    changed.notify();
    mainQueue_.postAfter(kCopiedStateDuration, guard_.wrap([this, kind] {
        // An earlier timer is not cancelled, so it has to check whose mark it finds. Copy the JSON
        // and then the TOML before the time is up: the first timer meets codexTOML and leaves it,
        // and the second one clears it.
        if (copiedConfiguration_ == kind) {
            copiedConfiguration_.reset();
            changed.notify();
        }
    }));
}

}  // namespace farvox::agentaccess
