#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "ParlivoAI/SecretStore.h"

namespace farvox::ai {

class DeepSeekCredentialStoreError : public std::runtime_error {
  public:
    enum class Kind { unexpectedStatus, invalidValue };
    explicit DeepSeekCredentialStoreError(Kind kind, SecretStatus status = SecretStatus::other,
                                          int code = 0);
    Kind kind() const { return kind_; }
    SecretStatus status() const { return status_; }
    int code() const { return code_; }

  private:
    Kind kind_;
    SecretStatus status_;
    int code_;
};

// Keeps the service key: in the session's secret store, or in the private file when that
// store cannot be used here. Keeps nothing between calls; the key is never logged. Calls block
// (see SecretStore), so the owner makes them off the main thread.
class DeepSeekCredentialStore {
  public:
    static const SecretItem& item();
    // <data home>/Far Vox/Farvox.keychain-db
    static std::filesystem::path defaultFallbackFile(const std::filesystem::path& dataHome);
    // <data home>/Far Vox/Farvox.keychain-secret: the private file's installation secret.
    static std::filesystem::path defaultFallbackSecretFile(const std::filesystem::path& dataHome);

    DeepSeekCredentialStore(SecretStore& protectedStore, SecretStore& fallbackStore);

    // The stored key, or nothing. Throws DeepSeekCredentialStoreError or core::FileError.
    std::optional<std::string> readAPIKey();
    // Stores the trimmed key, replacing any; a blank key throws invalidValue and stores nothing.
    void saveAPIKey(const std::string& key);
    // Removes the key from both stores; succeeds when there is none.
    void deleteAPIKey();

  private:
    std::optional<std::string> readItem(SecretStore& store);
    void upsert(SecretStore& store, const std::string& key);

    SecretStore& protected_;
    SecretStore& fallback_;
};

}  // namespace farvox::ai
