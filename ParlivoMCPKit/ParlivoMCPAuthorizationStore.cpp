/*
 * Keeps the access state, which is the master switch and the client records, in one JSON file, and
 * decides whether a client id and token may pass. Each store operation takes the mutex and loads
 * the file afresh; changes are made on that local copy and then written back whole. Decoding and
 * encoding share one validation step, so a state that breaks the rules is neither accepted from
 * disk nor written to it. A token is stored only as its digest: creation hands the plain text to
 * the caller once, and later checks hash what the client presents and compare digests.
 */
#include "ParlivoMCPKit/ParlivoMCPAuthorizationStore.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <system_error>
#include <utility>

#include "platform/core/Base64.h"
#include "platform/core/Crypto.h"
#include "platform/core/Iso8601.h"
#include "platform/core/Json.h"
#include "platform/core/PrivateFiles.h"
#include "platform/core/Text.h"

namespace farvox::mcpkit {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Counted in grapheme clusters, not bytes, so a letter with a combining accent uses one of the
// hundred.
constexpr std::size_t kMaxDisplayNameCharacters = 100;
constexpr std::size_t kMaxIntegrationIdentifierCharacters = 50;
// The bounds that requireAuthorized puts on a presented token; tokens from makeToken must stay
// within them or their owners would be refused.
constexpr std::size_t kMinTokenCharacters = 32;
constexpr std::size_t kMaxTokenCharacters = 256;
constexpr std::size_t kTokenRandomBytes = 32;
// The access state file is small; anything beyond this is not a file the application wrote.
constexpr std::size_t kMaxAccessStateBytes = 16 * 1024 * 1024;

// Accepts ASCII lower-case letters, digits and hyphens, and refuses empty text. Each accepted
// character is one byte, which is why the length check below can use size().
bool isIntegrationIdentifierText(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    });
}

// The form of a SHA-256 digest in hex. Upper-case digits are refused because digests are compared
// as text with the lower-case output of tokenDigest.
bool isDigestText(std::string_view text) {
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= 'a' && c <= 'f') || (c >= '0' && c <= '9');
           });
}

bool isValidIntegrationIdentifier(std::string_view identifier) {
    return isIntegrationIdentifierText(identifier) &&
           identifier.size() <= kMaxIntegrationIdentifierCharacters;
}

[[noreturn]] void throwInvalidAccessState() {
    throw ParlivoMCPStorageError(ParlivoMCPStorageError::Kind::invalidAccessState);
}

// Holds the rules for a whole state and throws at the first one broken, so a single bad record
// makes the entire file invalid. It runs after decoding and before encoding; a rule tightened here
// therefore also applies to files that already exist.
void validate(const AccessState& state) {
    if (state.schemaVersion != kAccessStateSchemaVersion) {
        throwInvalidAccessState();
    }
    for (std::size_t i = 0; i < state.authorizations.size(); ++i) {
        const auto& record = state.authorizations[i];
        // Compares each record with those before it, so each pair is checked once. Revoked records
        // count too: a client id may not appear twice even if one of its records is no longer
        // active.
        for (std::size_t j = 0; j < i; ++j) {
            if (state.authorizations[j].clientId == record.clientId) {
                throwInvalidAccessState();
            }
        }
        const std::size_t nameLength = core::graphemeCount(record.displayName);
        if (nameLength == 0 || nameLength > kMaxDisplayNameCharacters) {
            throwInvalidAccessState();
        }
        if (record.integrationIdentifier &&
            !isValidIntegrationIdentifier(*record.integrationIdentifier)) {
            throwInvalidAccessState();
        }
        if (record.scope != kTranscriptsReadAllScope || !isDigestText(record.tokenHash)) {
            throwInvalidAccessState();
        }
        if (record.helperExecutablePathHash && !isDigestText(*record.helperExecutablePathHash)) {
            throwInvalidAccessState();
        }
        // Equal times are allowed. revokeAuthorization depends on this when it raises an early
        // clock reading to the creation time.
        if (record.revokedAt && *record.revokedAt < record.createdAt) {
            throwInvalidAccessState();
        }
    }
}

const json* member(const json& object, const char* key) {
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// A null member counts as present here; the type check that follows in the callers then refuses
// it. The exception becomes invalidAccessState in decodeAccessState.
const json& required(const json& object, const char* key) {
    const json* value = member(object, key);
    if (value == nullptr) {
        throw std::invalid_argument(std::string("missing key ") + key);
    }
    return *value;
}

// An optional member: missing and null both read as absent.
const json* optionalMember(const json& object, const char* key) {
    const json* value = member(object, key);
    return (value == nullptr || value->is_null()) ? nullptr : value;
}

std::string stringValue(const json& value) {
    if (!value.is_string()) {
        throw std::invalid_argument("expected a string");
    }
    return value.get<std::string>();
}

// Takes JSON integers only, so 1.0 is refused even though its value is whole.
std::int64_t integerValue(const json& value) {
    if (value.is_number_integer()) {
        // The JSON library holds large positive numbers as unsigned, and converting one past the
        // signed range would give a wrong value. So 9223372036854775807 passes and
        // 9223372036854775808 throws.
        if (value.is_number_unsigned() &&
            value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
            throw std::invalid_argument("integer out of range");
        }
        return value.get<std::int64_t>();
    }
    throw std::invalid_argument("expected an integer");
}

}  // namespace

// ---- date coding -------------------------------------------------------------------------------

core::WallTime truncateToMilliseconds(core::WallTime date) {
    // Floor goes toward the past on both sides of the epoch: 5.7 ms becomes 5 ms and -0.5 ms
    // becomes -1 ms, where a plain duration cast would give 0.
    return std::chrono::floor<std::chrono::milliseconds>(date);
}

json encodeISO8601Date(core::WallTime date) {
    return core::formatIso8601(date);
}

// A value that is not a string and a string that does not parse end in the same exception, so
// callers have one failure to handle.
core::WallTime decodeISO8601Date(const json& value) {
    if (value.is_string()) {
        if (auto parsed = core::parseIso8601(value.get_ref<const std::string&>())) {
            return *parsed;
        }
    }
    throw std::invalid_argument("Expected an ISO-8601 date-time.");
}

// ---- records -----------------------------------------------------------------------------------

void to_json(json& out, const ParlivoMCPAuthorizationRecord& record) {
    out = json::object();
    out["clientId"] = record.clientId.toString();
    out["displayName"] = record.displayName;
    if (record.integrationIdentifier) {
        out["integrationIdentifier"] = *record.integrationIdentifier;
    }
    out["scope"] = record.scope;
    out["tokenHash"] = record.tokenHash;
    if (record.helperExecutablePathHash) {
        out["helperExecutablePathHash"] = *record.helperExecutablePathHash;
    }
    out["createdAt"] = encodeISO8601Date(record.createdAt);
    if (record.revokedAt) {
        out["revokedAt"] = encodeISO8601Date(*record.revokedAt);
    }
}

// Builds the record in a local value, so the target is unchanged if a member is missing or
// malformed. Only presence and type are checked here, plus the form of the id and the dates;
// scope, digests, name length and time order are left to validate. Unknown members are ignored,
// and are lost at the next write because the file is rebuilt from the records.
void from_json(const json& in, ParlivoMCPAuthorizationRecord& record) {
    if (!in.is_object()) {
        throw std::invalid_argument("expected an object");
    }
    auto clientId = core::Uuid::parse(stringValue(required(in, "clientId")));
    if (!clientId) {
        throw std::invalid_argument("clientId is not a UUID");
    }
    ParlivoMCPAuthorizationRecord result;
    result.clientId = *clientId;
    result.displayName = stringValue(required(in, "displayName"));
    if (const json* value = optionalMember(in, "integrationIdentifier")) {
        result.integrationIdentifier = stringValue(*value);
    }
    result.scope = stringValue(required(in, "scope"));
    result.tokenHash = stringValue(required(in, "tokenHash"));
    if (const json* value = optionalMember(in, "helperExecutablePathHash")) {
        result.helperExecutablePathHash = stringValue(*value);
    }
    result.createdAt = decodeISO8601Date(required(in, "createdAt"));
    if (const json* value = optionalMember(in, "revokedAt")) {
        result.revokedAt = decodeISO8601Date(*value);
    }
    record = std::move(result);
}

// Reduces each parsing, type and range failure to invalidAccessState, so callers need not know the
// exceptions of the JSON library or of the helpers above.
AccessState decodeAccessState(std::string_view text) {
    AccessState state;
    try {
        const std::optional<json> parsed = core::parseJson(text);
        if (!parsed || !parsed->is_object()) {
            throwInvalidAccessState();
        }
        const json& document = *parsed;
        if (!document.is_object()) {
            throwInvalidAccessState();
        }
        state.schemaVersion = integerValue(required(document, "schemaVersion"));
        const json& enabled = required(document, "enabled");
        if (!enabled.is_boolean()) {
            throwInvalidAccessState();
        }
        state.enabled = enabled.get<bool>();
        const json& records = required(document, "authorizations");
        if (!records.is_array()) {
            throwInvalidAccessState();
        }
        state.authorizations.reserve(records.size());
        for (const json& record : records) {
            state.authorizations.push_back(record.get<ParlivoMCPAuthorizationRecord>());
        }
    } catch (const ParlivoMCPStorageError&) {
        // Passes on a storage error as it was thrown, before the general handler below can replace
        // it.
        throw;
    } catch (const std::exception&) {
        throwInvalidAccessState();
    }
    // Stands outside the try block because validate already throws the storage error that callers
    // expect.
    validate(state);
    return state;
}

// Validates before building any text, so a caller that broke a rule in memory gets an exception
// instead of a file that the next load would refuse.
std::string encodeAccessState(const AccessState& state) {
    validate(state);
    json document = json::object();
    document["schemaVersion"] = state.schemaVersion;
    document["enabled"] = state.enabled;
    document["authorizations"] = state.authorizations;
    try {
        return core::toPrettyJson(document);
    } catch (const json::exception&) {
        throw ParlivoMCPAuthorizationError(ParlivoMCPAuthorizationError::Kind::encodingFailed);
    }
}

// ---- errors ------------------------------------------------------------------------------------

ParlivoMCPAccessDeniedError::ParlivoMCPAccessDeniedError(std::string code, std::string message)
    : std::runtime_error(code), code_(std::move(code)), message_(std::move(message)) {}

ParlivoMCPAccessDeniedError ParlivoMCPAccessDeniedError::accessDisabled() {
    return {"access_disabled", "Local Agent access is disabled."};
}
// Covers an id that is not a UUID, a token of the wrong length and a digest that does not match,
// so the answer does not say which of them failed.
ParlivoMCPAccessDeniedError ParlivoMCPAccessDeniedError::invalidCredentials() {
    return {"invalid_credentials", "Client credentials are invalid."};
}
// An unknown client and a revoked one both get this answer.
ParlivoMCPAccessDeniedError ParlivoMCPAccessDeniedError::authorizationUnavailable() {
    return {"authorization_unavailable", "Authorization is unavailable."};
}

std::string_view toString(ParlivoMCPAuthorizationError::Kind kind) {
    using Kind = ParlivoMCPAuthorizationError::Kind;
    // There is no default case, so compilers that check enum switches can point out a new kind
    // without a name here. The return after the switch covers values outside the enum.
    switch (kind) {
        case Kind::invalidClientName:
            return "invalidClientName";
        case Kind::invalidIntegrationIdentifier:
            return "invalidIntegrationIdentifier";
        case Kind::activeIntegrationExists:
            return "activeIntegrationExists";
        case Kind::activeClientNameExists:
            return "activeClientNameExists";
        case Kind::authorizationNotFound:
            return "authorizationNotFound";
        case Kind::encodingFailed:
            return "encodingFailed";
        case Kind::randomGenerationFailed:
            return "randomGenerationFailed";
    }
    return "unknown";
}

ParlivoMCPAuthorizationError::ParlivoMCPAuthorizationError(Kind kind)
    : std::runtime_error(std::string(toString(kind))), kind_(kind) {}

// ---- store -------------------------------------------------------------------------------------

ParlivoMCPAuthorizationStore::ParlivoMCPAuthorizationStore(fs::path accessRoot,
                                                           const core::Clock& clock,
                                                           RandomSource random)
    : accessRoot_(std::move(accessRoot)),
      stateFile_(accessRoot_ / kAccessStateFileName),
      clock_(clock),
      random_(std::move(random)) {
    // An empty source selects the platform generator; a source passed in is used as it is.
    // Exceptions and short results turn into false, which is the one failure signal that makeToken
    // looks for.
    if (!random_) {
        random_ = [](std::uint8_t* bytes, std::size_t count) {
            try {
                const auto generated = core::randomBytes(count);
                if (generated.size() != count) {
                    return false;
                }
                std::memcpy(bytes, generated.data(), count);
                return true;
            } catch (const std::exception&) {
                return false;
            }
        };
    }
}

ParlivoMCPAuthorizationStore::ParlivoMCPAuthorizationStore(const ParlivoMCPPaths& paths,
                                                           const core::Clock& clock,
                                                           RandomSource random)
    : ParlivoMCPAuthorizationStore(paths.accessRoot, clock, std::move(random)) {}

// Reads the file without locking, so the public operations must hold the mutex before they call
// it. A missing file gives the default state, which means first use needs no setup and starts
// switched off.
AccessState ParlivoMCPAuthorizationStore::load() const {
    struct stat followed {};
    if (::stat(stateFile_.c_str(), &followed) != 0) {
        return AccessState{};  // no file (a dangling link included): switched off, no records
    }
    // Only a regular file may be read. A directory, pipe or device under this name is refused
    // before the read, which could otherwise block or fail in less clear ways.
    if ((privateFileStatus(stateFile_).mode & S_IFMT) != S_IFREG) {
        throw ParlivoMCPStorageError(ParlivoMCPStorageError::Kind::invalidPrivatePath);
    }
    const std::string text = core::readFileBounded(stateFile_, kMaxAccessStateBytes);
    return decodeAccessState(text);
}

// Replaces the whole file with the given state. The caller must hold the mutex from its load up to
// this call, or a change made by another thread in between would be overwritten.
void ParlivoMCPAuthorizationStore::write(const AccessState& state) const {
    // A write killed mid-way (in this process or in the agent server) leaves its temporary file
    // beside the state file; the next write clears those old enough to be no write in progress.
    core::removeStaleAtomicTemporaries(accessRoot_, clock_.now(), kAccessStateFileName);
    // The text is encoded before writePrivateFile is entered, so a validation or encoding failure
    // leaves the existing state file as it was.
    writePrivateFile(encodeAccessState(state), stateFile_, accessRoot_);
}

// Encodes 32 random bytes as URL-safe Base64: 43 characters without padding or 44 with it, both
// inside the 32 to 256 that requireAuthorized accepts. A failing generator throws, so a token is
// never built from the zero-filled buffer.
std::string ParlivoMCPAuthorizationStore::makeToken() const {
    std::array<std::uint8_t, kTokenRandomBytes> bytes{};
    if (!random_(bytes.data(), bytes.size())) {
        throw ParlivoMCPAuthorizationError(
            ParlivoMCPAuthorizationError::Kind::randomGenerationFailed);
    }
    return core::base64UrlEncode(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

bool ParlivoMCPAuthorizationStore::isEnabled() {
    std::lock_guard lock(mutex_);
    return load().enabled;
}

// Loads, changes the switch and writes under one lock, so the client records are carried over
// unchanged. Turning access off revokes nobody: the same tokens work again once it is turned on.
void ParlivoMCPAuthorizationStore::setEnabled(bool enabled) {
    std::lock_guard lock(mutex_);
    AccessState state = load();
    state.enabled = enabled;
    write(state);
}

// Runs all checks on the loaded state before it makes an id or token, so a refused request changes
// nothing. The order also settles which error wins: disabled access first, then the name, the
// identifier's form, and last the clashes with active records.
ParlivoMCPCreatedAuthorization ParlivoMCPAuthorizationStore::createAuthorization(
    std::string_view displayName, const std::optional<std::string>& integrationIdentifier,
    const std::optional<std::string>& helperExecutablePath) {
    using Kind = ParlivoMCPAuthorizationError::Kind;
    std::lock_guard lock(mutex_);
    AccessState state = load();
    if (!state.enabled) {
        throw ParlivoMCPAccessDeniedError::accessDisabled();
    }
    // Trimming comes first, so a name made of white space has length zero and is refused, and "
    // Agent  " is stored and compared as "Agent".
    const std::string name = core::trimWhiteSpace(displayName);
    const std::size_t nameLength = core::graphemeCount(name);
    if (nameLength == 0 || nameLength > kMaxDisplayNameCharacters) {
        throw ParlivoMCPAuthorizationError(Kind::invalidClientName);
    }
    if (integrationIdentifier && !isValidIntegrationIdentifier(*integrationIdentifier)) {
        throw ParlivoMCPAuthorizationError(Kind::invalidIntegrationIdentifier);
    }
    if (integrationIdentifier) {
        for (const auto& record : state.authorizations) {
            // Revoked records do not count, so an integration can be authorised again after its
            // earlier record was revoked. Records without an identifier cannot match, since the
            // argument holds a value here.
            if (record.isActive() && record.integrationIdentifier == integrationIdentifier) {
                throw ParlivoMCPAuthorizationError(Kind::activeIntegrationExists);
            }
        }
    }
    // Both names are folded the same way, so two active clients cannot differ merely by case or
    // accents. Revoked records leave their names free.
    const std::string foldedName = core::foldCaseAndDiacritics(name);
    for (const auto& record : state.authorizations) {
        if (record.isActive() && core::foldCaseAndDiacritics(record.displayName) == foldedName) {
            throw ParlivoMCPAuthorizationError(Kind::activeClientNameExists);
        }
    }

    ParlivoMCPAuthorizationRecord record;
    record.clientId = core::Uuid::random();
    const std::string token = makeToken();
    // The file keeps milliseconds; the created value says what the file will say.
    record.createdAt = truncateToMilliseconds(clock_.now());
    record.displayName = name;
    record.integrationIdentifier = integrationIdentifier;
    record.scope = std::string(kTranscriptsReadAllScope);
    // Only the digest enters the record; the plain token leaves this method solely in the returned
    // value.
    record.tokenHash = tokenDigest(token);
    if (helperExecutablePath) {
        record.helperExecutablePathHash = helperExecutablePathHash(*helperExecutablePath);
    }
    state.authorizations.push_back(record);
    state.enabled = true;
    // Must succeed before the token is returned. If the write throws, the caller gets no token,
    // rather than one that no stored record would accept.
    write(state);

    return ParlivoMCPCreatedAuthorization{
        record.clientId, record.displayName, record.integrationIdentifier, record.scope,
        token,           record.createdAt};
}

// Keeps the record and stamps it, so the client still shows in listings. An unknown id throws,
// while a record already revoked returns without a write and keeps its first revocation time. With
// creation at 10:00:05 and a clock that reads 10:00:03, the stamp is 10:00:05, which validate
// accepts.
void ParlivoMCPAuthorizationStore::revokeAuthorization(const core::Uuid& clientId) {
    std::lock_guard lock(mutex_);
    AccessState state = load();
    auto it = std::find_if(state.authorizations.begin(), state.authorizations.end(),
                           [&](const auto& record) { return record.clientId == clientId; });
    if (it == state.authorizations.end()) {
        throw ParlivoMCPAuthorizationError(
            ParlivoMCPAuthorizationError::Kind::authorizationNotFound);
    }
    if (!it->isActive()) {
        return;
    }
    // A clock that stands behind the creation time must not keep a client authorised: the
    // revocation is stamped no earlier than the creation.
    it->revokedAt = std::max(truncateToMilliseconds(clock_.now()), it->createdAt);
    write(state);
}

// Erases the record, active or revoked, where revokeAuthorization would keep it. Nothing of it
// stays in the listing, and a second call with the same id throws authorizationNotFound.
void ParlivoMCPAuthorizationStore::discardAuthorization(const core::Uuid& clientId) {
    std::lock_guard lock(mutex_);
    AccessState state = load();
    auto it = std::find_if(state.authorizations.begin(), state.authorizations.end(),
                           [&](const auto& record) { return record.clientId == clientId; });
    if (it == state.authorizations.end()) {
        throw ParlivoMCPAuthorizationError(
            ParlivoMCPAuthorizationError::Kind::authorizationNotFound);
    }
    state.authorizations.erase(it);
    write(state);
}

std::vector<ParlivoMCPAuthorizationRecord> ParlivoMCPAuthorizationStore::listAuthorizations() {
    std::lock_guard lock(mutex_);
    std::vector<ParlivoMCPAuthorizationRecord> records = load().authorizations;
    // Newer records come first. The comparison must stay strict, as the sort requires; records of
    // the same millisecond then count as equal and keep their order.
    std::stable_sort(records.begin(), records.end(),
                     [](const auto& a, const auto& b) { return a.createdAt > b.createdAt; });
    return records;
}

// Goes from cheap checks to costly ones: the switch, the id's form, the token's length, the
// record, and the digest last. Since the file is loaded on each call, a revocation or a change of
// the switch takes effect at the next request.
ParlivoMCPAuthorizationRecord ParlivoMCPAuthorizationStore::requireAuthorized(
    std::string_view clientId, std::string_view token) {
    std::lock_guard lock(mutex_);
    AccessState state = load();
    if (!state.enabled) {
        throw ParlivoMCPAccessDeniedError::accessDisabled();
    }
    const auto uuid = core::Uuid::parse(clientId);
    if (!uuid) {
        throw ParlivoMCPAccessDeniedError::invalidCredentials();
    }
    // Fewer bytes than the minimum cannot make enough characters.
    if (token.size() < kMinTokenCharacters) {
        throw ParlivoMCPAccessDeniedError::invalidCredentials();
    }
    // Bytes and characters can differ: 16 two-byte letters pass the 32-byte check above but make
    // only 16 characters, and are refused here.
    const std::size_t tokenLength = core::graphemeCount(token);
    if (tokenLength < kMinTokenCharacters || tokenLength > kMaxTokenCharacters) {
        throw ParlivoMCPAccessDeniedError::invalidCredentials();
    }
    auto it = std::find_if(state.authorizations.begin(), state.authorizations.end(),
                           [&](const auto& record) { return record.clientId == *uuid; });
    if (it == state.authorizations.end() || !it->isActive()) {
        throw ParlivoMCPAccessDeniedError::authorizationUnavailable();
    }
    // Compares stored and computed digests in constant time, so the duration does not reveal how
    // many leading characters agree.
    if (!core::constantTimeEquals(tokenDigest(token), it->tokenHash)) {
        throw ParlivoMCPAccessDeniedError::invalidCredentials();
    }
    return *it;
}

// Used both when a token is issued and when it is checked. Changing the algorithm or the text form
// would make stored records refuse the tokens issued for them.
std::string ParlivoMCPAuthorizationStore::tokenDigest(std::string_view token) {
    return core::sha256Hex(token);
}

// Brings different spellings of one path to a common text before hashing, so equal targets give
// equal digests. Filesystem errors do not throw through the error-code calls; each step falls back
// to the path of the step before it. The result depends on the links present at the time of the
// call.
std::string ParlivoMCPAuthorizationStore::helperExecutablePathHash(std::string_view path) {
    fs::path target{std::string(path)};
    std::error_code error;
    // A relative path is taken from the process's current directory, so the same text can hash
    // differently in another process.
    fs::path absolute = fs::absolute(target, error);
    if (error) {
        absolute = target;
    }
    absolute = absolute.lexically_normal();
    // Resolves the part of the path that exists and keeps the rest as written, so a helper that is
    // not installed yet can still be hashed.
    fs::path resolved = fs::weakly_canonical(absolute, error);
    if (error) {
        resolved = absolute;
    }
    std::string text = resolved.string();
    // "/opt/tool/" and "/opt/tool" must hash alike. The size check keeps the root path "/" from
    // becoming empty.
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    return core::sha256Hex(text);
}

}  // namespace farvox::mcpkit
