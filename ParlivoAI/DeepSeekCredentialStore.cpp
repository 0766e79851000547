/*
 * Reads, saves and deletes one API key across two secret stores, a protected one that is tried
 * first and a fallback. readItem() and upsert() turn a store's failure into a
 * DeepSeekCredentialStoreError, and reading and saving look at that error to decide: unavailable
 * leads on to the fallback, other failures reach the caller. The calls all name the same item(),
 * so a key is looked for under the name it was saved with.
 */
#include "ParlivoAI/DeepSeekCredentialStore.h"

#include "platform/core/Text.h"

namespace farvox::ai {

namespace {

// Never returns, which lets readItem() end in its default case without a value.
[[noreturn]] void unexpected(const SecretResult& result) {
    throw DeepSeekCredentialStoreError(DeepSeekCredentialStoreError::Kind::unexpectedStatus,
                                       result.status, result.code);
}

// The kind is tested as well, because an invalidValue error also carries a status, the
// constructor's default.
bool isUnavailable(const DeepSeekCredentialStoreError& error) {
    return error.kind() == DeepSeekCredentialStoreError::Kind::unexpectedStatus &&
           error.status() == SecretStatus::unavailable;
}

}  // namespace

DeepSeekCredentialStoreError::DeepSeekCredentialStoreError(Kind kind, SecretStatus status, int code)
    : std::runtime_error("DeepSeekCredentialStoreError"),
      kind_(kind),
      status_(status),
      code_(code) {}

const SecretItem& DeepSeekCredentialStore::item() {
    static const SecretItem value{"com.quobel.Farvox.deepseek", "deepseek-api-key",
                                  "Far Vox DeepSeek API"};
    return value;
}

std::filesystem::path DeepSeekCredentialStore::defaultFallbackFile(
    const std::filesystem::path& dataHome) {
    return dataHome / "Far Vox" / "Farvox.keychain-db";
}

std::filesystem::path DeepSeekCredentialStore::defaultFallbackSecretFile(
    const std::filesystem::path& dataHome) {
    return dataHome / "Far Vox" / "Farvox.keychain-secret";
}

DeepSeekCredentialStore::DeepSeekCredentialStore(SecretStore& protectedStore,
                                                 SecretStore& fallbackStore)
    : protected_(protectedStore), fallback_(fallbackStore) {}

std::optional<std::string> DeepSeekCredentialStore::readItem(SecretStore& store) {
    const auto result = store.read(item());
    switch (result.status) {
        case SecretStatus::notFound:
            return std::nullopt;
        case SecretStatus::ok:
            // An entry that exists but is empty or not UTF-8 is an error and not a missing key, so
            // readAPIKey() does not move on to the fallback because of it.
            if (result.secret.empty() || !core::isValidUtf8(result.secret)) {
                throw DeepSeekCredentialStoreError(
                    DeepSeekCredentialStoreError::Kind::invalidValue);
            }
            return result.secret;
        default:
            unexpected(result);
    }
}

void DeepSeekCredentialStore::upsert(SecretStore& store, const std::string& key) {
    auto result = store.update(item(), key);
    // Adding is tried only when there was nothing to update. Its result replaces the first one, so
    // the check below covers both paths.
    if (result.status == SecretStatus::notFound) {
        result = store.add(item(), key);
    }
    if (result.status != SecretStatus::ok) {
        unexpected(result);
    }
}

std::optional<std::string> DeepSeekCredentialStore::readAPIKey() {
    try {
        // Finding nothing here leads to the fallback just as unavailability does: the key may have
        // been saved there while the protected store could not be used.
        if (auto key = readItem(protected_)) {
            return key;
        }
    } catch (const DeepSeekCredentialStoreError& error) {
        if (!isUnavailable(error)) {
            throw;
        }
    }
    return readItem(fallback_);
}

void DeepSeekCredentialStore::saveAPIKey(const std::string& key) {
    const auto trimmed = core::trimWhiteSpace(key);
    if (trimmed.empty() || !core::isValidUtf8(trimmed)) {
        throw DeepSeekCredentialStoreError(DeepSeekCredentialStoreError::Kind::invalidValue);
    }
    try {
        upsert(protected_, trimmed);
    } catch (const DeepSeekCredentialStoreError& error) {
        // Only unavailability sends the key to the fallback; after any other failure nothing is
        // written there.
        if (!isUnavailable(error)) {
            throw;
        }
        upsert(fallback_, trimmed);
    }
}

void DeepSeekCredentialStore::deleteAPIKey() {
    // Unavailable is accepted here so that the fallback is still cleared; another failure throws
    // before the fallback is touched.
    const auto first = protected_.remove(item());
    if (first.status != SecretStatus::ok && first.status != SecretStatus::notFound &&
        first.status != SecretStatus::unavailable) {
        unexpected(first);
    }
    const auto second = fallback_.remove(item());
    // No further store stands behind this one, so unavailable counts as a failure here.
    if (second.status != SecretStatus::ok && second.status != SecretStatus::notFound) {
        unexpected(second);
    }
}

}  // namespace farvox::ai
