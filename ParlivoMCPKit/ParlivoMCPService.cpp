/*
 * Wraps access to the transcript history in a credential check and an audit record. On success the
 * "allowed" event is appended inside the try block before the result is returned, so an audit log
 * that cannot be written turns the call into a failure. On failure the handler builds a second
 * kind of event with a reason code, appends it as well as it can and rethrows. The operations
 * share the client's credentials, the two stores, the log and the clock, which is held by
 * reference and must outlive the service.
 */
#include "ParlivoMCPKit/ParlivoMCPService.h"

#include <numeric>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace farvox::mcpkit {

namespace {

constexpr const char* kRequestFailed = "request_failed";

// An exception_ptr reveals its type only by being rethrown, so this throws and catches locally.
// The pointer must not be null; the callers pass current_exception() from inside a handler.
bool isAccessDenied(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const ParlivoMCPAccessDeniedError&) {
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace

ParlivoMCPService::ParlivoMCPService(const ParlivoMCPPaths& paths, std::string clientId,
                                     std::string token, const core::Clock& clock)
    : clientId_(std::move(clientId)),
      token_(std::move(token)),
      clock_(clock),
      authorizationStore_(paths.accessRoot, clock),
      historyStore_(paths, clock),
      auditLog_(paths.accessRoot) {}

std::string ParlivoMCPService::errorCode(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const ParlivoMCPAccessDeniedError& denied) {
        return denied.code();
    } catch (...) {
        // Other failures collapse into one code, so their details do not reach the audit log
        // through the reason code.
        return kRequestFailed;
    }
}

// Fills just the fields common to all events; the reason code, record count and query details are
// left to the caller.
ParlivoMCPAuditEvent ParlivoMCPService::makeEvent(const char* tool, core::WallTime occurredAt,
                                                  const char* result) const {
    ParlivoMCPAuditEvent event;
    // Only a client found in the access state is allowed, so its identifier is one of ours; any
    // other text is the agent's own and is written bounded.
    const bool allowed = std::string_view(result) == "allowed";
    event.clientId = allowed ? clientId_ : ParlivoMCPAuditLog::echoed(clientId_);
    event.tool = tool;
    event.occurredAt = occurredAt;
    event.result = result;
    return event;
}

// Runs inside catch handlers that go on to rethrow, so an exception escaping from here would take
// the place of the original one.
void ParlivoMCPService::appendIgnoringFailure(const ParlivoMCPAuditEvent& event) noexcept {
    try {
        auditLog_.append(event);
    } catch (...) {
        // The failure that ended the call is what the caller hears about.
    }
}

void ParlivoMCPService::validateServerStart() {
    try {
        authorizationStore_.requireAuthorized(clientId_, token_);
        // If this append throws, the start is refused too, and the handler then tries to record a
        // "denied" event with request_failed.
        auditLog_.append(makeEvent("server_start", clock_.now(), "allowed"));
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        auto event = makeEvent("server_start", clock_.now(), "denied");
        event.reasonCode = errorCode(failure);
        appendIgnoringFailure(event);
        // errorCode has finished its own nested handling by now, so the bare throw passes on the
        // original exception.
        throw;
    }
}

ParlivoMCPApplicationPage ParlivoMCPService::listApplications() {
    // Taken before the work, so a success and a failure both carry the time the call began.
    const core::WallTime occurredAt = clock_.now();
    try {
        authorizationStore_.requireAuthorized(clientId_, token_);
        ParlivoMCPApplicationPage page = historyStore_.listApplications();
        auto event = makeEvent("list_transcript_apps", occurredAt, "allowed");
        // Counts the records behind the listed applications, not the applications: two with 3 and
        // 5 records give 8. The std::int64_t start value keeps the sum in 64 bits, where a plain 0
        // would make it an int.
        event.returnedRecordCount =
            std::accumulate(page.applications.begin(), page.applications.end(), std::int64_t{0},
                            [](std::int64_t sum, const ParlivoMCPApplicationSummary& summary) {
                                return sum + summary.recordCount;
                            });
        // The page is returned only after this append succeeds; if it throws, the caller gets the
        // exception instead.
        auditLog_.append(event);
        return page;
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        // "denied" is kept for access refusals; a failing history read or audit append is an
        // "error".
        auto event = makeEvent("list_transcript_apps", occurredAt,
                               isAccessDenied(failure) ? "denied" : "error");
        event.reasonCode = errorCode(failure);
        appendIgnoringFailure(event);
        throw;
    }
}

ParlivoMCPTranscriptPage ParlivoMCPService::query(const ParlivoMCPTranscriptQuery& query) {
    const core::WallTime occurredAt = clock_.now();
    // Must run after makeEvent, because the result stored in the event decides whether the bounds
    // are copied or echoed.
    auto describeQuery = [&](ParlivoMCPAuditEvent& event) {
        // An allowed query's bounds are valid dates; a refused one may carry any text.
        auto bound = [&](const std::optional<std::string>& text) -> std::optional<std::string> {
            if (!text || event.result == "allowed") {
                return text;
            }
            return ParlivoMCPAuditLog::echoed(*text);
        };
        event.startedAtOrAfter = bound(query.startedAtOrAfter);
        event.endedAtBefore = bound(query.endedAtBefore);
        // Records how many identifiers were given, not which; a missing filter and an empty one
        // both give 0.
        event.bundleIdentifierCount = static_cast<std::int64_t>(
            query.bundleIdentifiers ? query.bundleIdentifiers->size() : 0);
    };
    try {
        authorizationStore_.requireAuthorized(clientId_, token_);
        ParlivoMCPTranscriptPage page = historyStore_.query(query);
        auto event = makeEvent("query_transcripts", occurredAt, "allowed");
        event.returnedRecordCount = static_cast<std::int64_t>(page.records.size());
        describeQuery(event);
        auditLog_.append(event);
        return page;
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        auto event = makeEvent("query_transcripts", occurredAt,
                               isAccessDenied(failure) ? "denied" : "error");
        event.reasonCode = errorCode(failure);
        describeQuery(event);
        appendIgnoringFailure(event);
        throw;
    }
}

}  // namespace farvox::mcpkit
