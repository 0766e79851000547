#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace farvox::foundation {
class UserDefaults;
}

namespace farvox::ai {

// How a call to a secret store ended. `unavailable`: the store cannot be used at all here (no
// session bus, no secrets service or default collection, or a call that did not end in time);
// callers then turn to the private file.
enum class SecretStatus { ok, notFound, unavailable, other };

struct SecretResult {
    SecretStatus status = SecretStatus::ok;
    // The library's error code for `other`.
    int code = 0;
    // The stored bytes of a successful read.
    std::string secret;

    friend bool operator==(const SecretResult&, const SecretResult&) = default;
};

// One generic-password item, found by its service and account.
struct SecretItem {
    std::string service;
    std::string account;
    // Shown by keyring managers.
    std::string label;
};

// A store of small secrets. Calls block the calling thread (at most for the store's bound).
class SecretStore {
  public:
    virtual ~SecretStore() = default;
    virtual SecretResult read(const SecretItem& item) = 0;
    // Replaces the secret of an existing item; notFound when there is none.
    virtual SecretResult update(const SecretItem& item, const std::string& secret) = 0;
    virtual SecretResult add(const SecretItem& item, const std::string& secret) = 0;
    // notFound when there was nothing to remove.
    virtual SecretResult remove(const SecretItem& item) = 0;
};

// The Secret Service (libsecret) of the session. Each call runs on a worker thread and is
// cancelled when it has not ended within `bound` (a locked keyring may wait for a prompt
// nobody answers); it then reports `unavailable`. libsecret (with libgcrypt) lives in the secret
// plugin (farvox-secret.so beside the program, see core::ProgramPlugin), opened at the first
// call, so a program that never needs a secret never maps it; a plugin that cannot be opened
// makes every call `unavailable`, and the callers turn to the private file.
std::unique_ptr<SecretStore> makeLibsecretSecretStore(
    std::chrono::milliseconds bound = std::chrono::seconds(5));
// The same with the plugin at `plugin`.
std::unique_ptr<SecretStore> makeLibsecretSecretStore(const std::filesystem::path& plugin,
                                                      std::chrono::milliseconds bound);
// The store over libsecret linked in: the secret plugin's own, and the tests'.
std::unique_ptr<SecretStore> makeLinkedLibsecretSecretStore(std::chrono::milliseconds bound);

inline constexpr const char* kSecretPluginFile = "farvox-secret.so";
inline constexpr const char* kSecretPluginEntry = "farvox_secret_store";
using SecretPluginEntry = std::unique_ptr<SecretStore> (*)(std::chrono::milliseconds bound);

// The private fallback: one file, 0600 in a 0700 folder, written atomically, holding the items
// sealed with AES-256-GCM under a key derived from the per-installation secret. Every call
// opens the file anew and creates it (empty) when it is missing. A file that cannot be opened
// (damaged, or sealed under another secret) gives `other`; an update or add first moves it
// aside to "<name>.unreadable" (or "-2", "-3"..., never over an earlier one) and starts a new
// one. Folder and file errors throw
// core::FileError.
class EncryptedFileSecretStore final : public SecretStore {
  public:
    EncryptedFileSecretStore(std::filesystem::path file, std::function<std::string()> secret);
    SecretResult read(const SecretItem& item) override;
    SecretResult update(const SecretItem& item, const std::string& secret) override;
    SecretResult add(const SecretItem& item, const std::string& secret) override;
    SecretResult remove(const SecretItem& item) override;

    // The file's error code for a file that does not open.
    static constexpr int kUnreadableFile = -1;

  private:
    using Items = std::map<std::pair<std::string, std::string>, std::string>;
    std::optional<Items> open();
    void write(const Items& items);
    SecretResult change(const SecretItem& item, const std::string& secret, bool mustExist);

    std::filesystem::path file_;
    std::function<std::string()> secret_;
};

// The per-installation secret of the private file: 32 random bytes, kept as base64 text in
// `secretFile` (0600) beside the private file, in the same 0700 folder, so that the private file
// stays readable when the preferences are lost or reset. It is not part of any exported
// configuration.
//
// Returns the secret the file holds. When it holds none, `earlierSecret` (the secret an earlier
// version kept in the preferences) or else a new one is written to it first; a secret file that
// does not hold a secret is moved aside to "<name>.unreadable" (or "-2", "-3"...) before. Throws
// core::FileError when no secret can be kept (and `earlierSecret` is none).
std::string installationKeychainSecret(const std::filesystem::path& secretFile,
                                       const std::optional<std::string>& earlierSecret = {});

// The private file's secret as the application gives it: made at start-up, on the thread that
// owns the defaults. An installation whose secret is still in the user defaults under
// "privateKeychainSecret" has it moved to `secretFile` first, and removed from the defaults
// once the file holds it; until then (a file that cannot be written now), the source keeps
// handing that secret to installationKeychainSecret, never a new one. The source itself never
// touches the defaults, so it may run on any thread.
std::function<std::string()> installationKeychainSecretSource(
    const std::filesystem::path& secretFile, foundation::UserDefaults& defaults);

// In memory, for tests and for screenshots: every status can be scripted per operation.
class InMemorySecretStore final : public SecretStore {
  public:
    SecretResult read(const SecretItem& item) override;
    SecretResult update(const SecretItem& item, const std::string& secret) override;
    SecretResult add(const SecretItem& item, const std::string& secret) override;
    SecretResult remove(const SecretItem& item) override;

    // A status given here answers every call of that operation instead of the map.
    std::optional<SecretResult> readAnswer, updateAnswer, addAnswer, removeAnswer;
    std::map<std::pair<std::string, std::string>, std::string> items;
    // Calls of any operation so far.
    std::size_t calls = 0;
};

}  // namespace farvox::ai
