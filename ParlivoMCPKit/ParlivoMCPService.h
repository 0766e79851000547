#pragma once

#include <exception>
#include <string>

#include "ParlivoMCPKit/ParlivoMCPAuditLog.h"
#include "ParlivoMCPKit/ParlivoMCPAuthorizationStore.h"
#include "ParlivoMCPKit/ParlivoMCPPaths.h"
#include "ParlivoMCPKit/ParlivoMCPTranscriptHistoryStore.h"
#include "ParlivoMCPKit/ParlivoMCPTranscriptQuery.h"
#include "platform/core/Clock.h"

namespace farvox::mcpkit {

// The one object through which the server reaches the kit: every operation checks the client's
// credentials anew against the access state, performs the operation on the transcript history
// and records the outcome in the audit log. Every failure is recorded and then rethrown unchanged.
class ParlivoMCPService {
  public:
    ParlivoMCPService(const ParlivoMCPPaths& paths, std::string clientId, std::string token,
                      const core::Clock& clock);
    ParlivoMCPService(const ParlivoMCPService&) = delete;
    ParlivoMCPService& operator=(const ParlivoMCPService&) = delete;

    // Called once before the server answers anything; every failure counts as "denied".
    void validateServerStart();
    ParlivoMCPApplicationPage listApplications();
    ParlivoMCPTranscriptPage query(const ParlivoMCPTranscriptQuery& query);
    // Called once a reply is written: the work kept for after an answer may run.
    void answerWritten() { historyStore_.runDeferredWork(); }

    // The code of an access refusal, otherwise "request_failed".
    static std::string errorCode(const std::exception_ptr& error);

    const std::string& clientId() const { return clientId_; }

  private:
    ParlivoMCPAuditEvent makeEvent(const char* tool, core::WallTime occurredAt,
                                   const char* result) const;
    void appendIgnoringFailure(const ParlivoMCPAuditEvent& event) noexcept;

    std::string clientId_;
    std::string token_;
    const core::Clock& clock_;
    ParlivoMCPAuthorizationStore authorizationStore_;
    ParlivoMCPHistoryStore historyStore_;
    ParlivoMCPAuditLog auditLog_;
};

}  // namespace farvox::mcpkit
