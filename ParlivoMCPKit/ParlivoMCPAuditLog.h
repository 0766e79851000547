#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "ParlivoMCPKit/ParlivoMCPPaths.h"
#include "platform/core/Clock.h"

namespace farvox::mcpkit {

// One audit entry: who asked for what, when, with which filters and how it ended. Never holds a
// token or transcript text.
struct ParlivoMCPAuditEvent {
    std::string clientId;
    std::string tool;  // "server_start", "list_transcript_apps", "query_transcripts"
    core::WallTime occurredAt{};
    std::string result;  // "allowed", "denied", "error"
    std::optional<std::int64_t> returnedRecordCount;
    std::optional<std::string> startedAtOrAfter;
    std::optional<std::string> endedAtBefore;
    std::optional<std::int64_t> bundleIdentifierCount;
    std::optional<std::string> reasonCode;

    friend bool operator==(const ParlivoMCPAuditEvent&, const ParlivoMCPAuditEvent&) = default;
};
// Absent optional fields are left out, never written as null.
void to_json(nlohmann::json& json, const ParlivoMCPAuditEvent& event);
void from_json(const nlohmann::json& json, ParlivoMCPAuditEvent& event);

// The append-only audit log: one file "yyyy-MM-dd.ndjson" per UTC day (of the event's own time)
// in the folder "audit" of the access root, one compact JSON line per event.
class ParlivoMCPAuditLog {
  public:
    explicit ParlivoMCPAuditLog(const std::filesystem::path& accessRoot);
    explicit ParlivoMCPAuditLog(const ParlivoMCPPaths& paths);
    ParlivoMCPAuditLog(const ParlivoMCPAuditLog&) = delete;
    ParlivoMCPAuditLog& operator=(const ParlivoMCPAuditLog&) = delete;

    const std::filesystem::path& auditDirectory() const { return auditDirectory_; }

    // Writes one event; returns once the line is on disk, throws on any failure.
    void append(const ParlivoMCPAuditEvent& event);

    // The event as the line it is written as (without the line feed).
    static std::string line(const ParlivoMCPAuditEvent& event);
    // A text that the agent presented, as a refused or failed request writes it: at most
    // kEchoedCharacters characters (code points; a UTF-8 sequence is never cut; in text that is
    // not UTF-8, a byte and at most three continuation bytes count as one), and, where it was
    // longer, kTruncationMark after them. Anyone may start the server with any client
    // identifier, so what a refusal writes stays bounded.
    static constexpr std::size_t kEchoedCharacters = 128;
    static constexpr std::string_view kTruncationMark = "\u2026[truncated]";
    static std::string echoed(std::string_view text);
    // "yyyy-MM-dd.ndjson" of the UTC day of the instant.
    static std::string fileName(core::WallTime occurredAt);

  private:
    std::filesystem::path auditDirectory_;
    std::mutex mutex_;
};

}  // namespace farvox::mcpkit
