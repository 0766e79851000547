#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ParlivoMCPKit/ParlivoMCPPaths.h"
#include "platform/core/Clock.h"
#include "platform/core/Uuid.h"

namespace farvox::mcpkit {

inline constexpr std::string_view kAccessStateFileName = "access.json";
inline constexpr std::int64_t kAccessStateSchemaVersion = 1;
inline constexpr std::string_view kTranscriptsReadAllScope = "transcripts.read.all";

// Date coding of the access state file and the audit log: ISO-8601 in UTC with three fractional
// digits and Z when writing; with or without fractional seconds (a zone designator required)
// when reading. Precision below the millisecond is dropped (toward the past).
nlohmann::json encodeISO8601Date(core::WallTime date);
// Throws std::invalid_argument("Expected an ISO-8601 date-time.") for anything else.
core::WallTime decodeISO8601Date(const nlohmann::json& value);
// The instant cut to whole milliseconds, as it reads back from the file.
core::WallTime truncateToMilliseconds(core::WallTime date);

// One agent client issued credentials. Identified by clientId.
struct ParlivoMCPAuthorizationRecord {
    core::Uuid clientId;
    std::string displayName;
    std::optional<std::string> integrationIdentifier;
    std::string scope{kTranscriptsReadAllScope};
    std::string tokenHash;
    std::optional<std::string> helperExecutablePathHash;
    core::WallTime createdAt{};
    std::optional<core::WallTime> revokedAt;

    const core::Uuid& id() const { return clientId; }
    bool isActive() const { return !revokedAt.has_value(); }
    friend bool operator==(const ParlivoMCPAuthorizationRecord&,
                           const ParlivoMCPAuthorizationRecord&) = default;
};
void to_json(nlohmann::json& json, const ParlivoMCPAuthorizationRecord& record);
void from_json(const nlohmann::json& json, ParlivoMCPAuthorizationRecord& record);

// The decoded access state file.
struct AccessState {
    std::int64_t schemaVersion = kAccessStateSchemaVersion;
    bool enabled = false;
    std::vector<ParlivoMCPAuthorizationRecord> authorizations;  // in creation order

    friend bool operator==(const AccessState&, const AccessState&) = default;
};

// The result of a creation; the only place where the plain token exists. Never stored.
struct ParlivoMCPCreatedAuthorization {
    core::Uuid clientId;
    std::string displayName;
    std::optional<std::string> integrationIdentifier;
    std::string scope;
    std::string token;
    core::WallTime createdAt{};

    friend bool operator==(const ParlivoMCPCreatedAuthorization&,
                           const ParlivoMCPCreatedAuthorization&) = default;
};

// A refusal that agents see, with a stable code and one English sentence.
class ParlivoMCPAccessDeniedError : public std::runtime_error {
  public:
    ParlivoMCPAccessDeniedError(std::string code, std::string message);
    const std::string& code() const { return code_; }
    const std::string& message() const { return message_; }
    friend bool operator==(const ParlivoMCPAccessDeniedError& a,
                           const ParlivoMCPAccessDeniedError& b) {
        return a.code_ == b.code_ && a.message_ == b.message_;
    }

    static ParlivoMCPAccessDeniedError accessDisabled();
    static ParlivoMCPAccessDeniedError invalidCredentials();
    static ParlivoMCPAccessDeniedError authorizationUnavailable();

  private:
    std::string code_;
    std::string message_;
};

class ParlivoMCPAuthorizationError : public std::runtime_error {
  public:
    enum class Kind {
        invalidClientName,
        invalidIntegrationIdentifier,
        activeIntegrationExists,
        activeClientNameExists,
        authorizationNotFound,
        encodingFailed,
        randomGenerationFailed,
    };
    explicit ParlivoMCPAuthorizationError(Kind kind);
    Kind kind() const { return kind_; }
    friend bool operator==(const ParlivoMCPAuthorizationError& a,
                           const ParlivoMCPAuthorizationError& b) {
        return a.kind_ == b.kind_;
    }

  private:
    Kind kind_;
};

std::string_view toString(ParlivoMCPAuthorizationError::Kind kind);

// Owns "access.json" in the access root: the master switch of agent access and one record per
// agent client. Keeps nothing in memory: every operation reads the file again, so a change made by
// the application reaches a running server at its next request. Operations of one store are
// serialised; the file is replaced atomically, and every write first removes the temporary files
// of earlier writes that were killed mid-way, once they are a minute old by the store's clock.
class ParlivoMCPAuthorizationStore {
  public:
    // Fills the buffer with secure random bytes; returns false when the generator fails.
    using RandomSource = std::function<bool(std::uint8_t* bytes, std::size_t count)>;

    ParlivoMCPAuthorizationStore(std::filesystem::path accessRoot, const core::Clock& clock,
                                 RandomSource random = {});
    ParlivoMCPAuthorizationStore(const ParlivoMCPPaths& paths, const core::Clock& clock,
                                 RandomSource random = {});
    ParlivoMCPAuthorizationStore(const ParlivoMCPAuthorizationStore&) = delete;
    ParlivoMCPAuthorizationStore& operator=(const ParlivoMCPAuthorizationStore&) = delete;

    const std::filesystem::path& accessRoot() const { return accessRoot_; }
    const std::filesystem::path& stateFile() const { return stateFile_; }

    bool isEnabled();
    void setEnabled(bool enabled);
    ParlivoMCPCreatedAuthorization createAuthorization(
        std::string_view displayName, const std::optional<std::string>& integrationIdentifier,
        const std::optional<std::string>& helperExecutablePath);
    void revokeAuthorization(const core::Uuid& clientId);
    void discardAuthorization(const core::Uuid& clientId);
    // Newest first; records created at the same instant keep their file order.
    std::vector<ParlivoMCPAuthorizationRecord> listAuthorizations();
    // The active record of the client, or ParlivoMCPAccessDeniedError.
    ParlivoMCPAuthorizationRecord requireAuthorized(std::string_view clientId,
                                                    std::string_view token);

    // SHA-256 (lower-case hex) of the path after removing dot components and resolving the
    // symbolic links that exist along it.
    static std::string helperExecutablePathHash(std::string_view path);
    // SHA-256 (lower-case hex) of the token's UTF-8 bytes.
    static std::string tokenDigest(std::string_view token);

  private:
    AccessState load() const;
    void write(const AccessState& state) const;
    std::string makeToken() const;

    std::filesystem::path accessRoot_;
    std::filesystem::path stateFile_;
    const core::Clock& clock_;
    RandomSource random_;
    std::mutex mutex_;
};

// Decodes and validates the text of an access state file; throws
// ParlivoMCPStorageError(invalidAccessState) when it is not a valid state.
AccessState decodeAccessState(std::string_view text);
// Validates and writes the state (pretty, sorted keys); throws invalidAccessState for an invalid
// state.
std::string encodeAccessState(const AccessState& state);

}  // namespace farvox::mcpkit
