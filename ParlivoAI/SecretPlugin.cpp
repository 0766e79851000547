/*
 * Puts a plugin that is opened on demand behind the SecretStore interface, so that making the
 * store loads nothing. Both factories return the same wrapper and differ only in whether they give
 * it a plugin path. An operation first asks opened() for the inner store, then forwards to it or
 * answers unavailable. Once made, the inner store serves the wrapper for the rest of its life.
 */
#include <mutex>

#include "ParlivoAI/SecretStore.h"
#include "platform/core/ProgramPlugin.h"

namespace farvox::ai {

namespace {

// Opens the secret plugin at the first call and hands every call to its store; without the
// plugin, every call is `unavailable` (and the next call tries again).
class PluginSecretStore final : public SecretStore {
  public:
    PluginSecretStore(std::optional<std::filesystem::path> plugin, std::chrono::milliseconds bound)
        : plugin_(std::move(plugin)), bound_(bound) {}

    SecretResult read(const SecretItem& item) override {
        auto* store = opened();
        return store ? store->read(item) : unavailable();
    }
    SecretResult update(const SecretItem& item, const std::string& secret) override {
        auto* store = opened();
        return store ? store->update(item, secret) : unavailable();
    }
    SecretResult add(const SecretItem& item, const std::string& secret) override {
        auto* store = opened();
        return store ? store->add(item, secret) : unavailable();
    }
    SecretResult remove(const SecretItem& item) override {
        auto* store = opened();
        return store ? store->remove(item) : unavailable();
    }

  private:
    static SecretResult unavailable() { return {SecretStatus::unavailable, 0, {}}; }

    // The lock covers only the opening, so two threads cannot both make a store, while forwarded
    // calls run outside it. The raw pointer stays good after unlocking because store_ is never
    // replaced once set.
    SecretStore* opened() {
        std::lock_guard lock(mutex_);
        if (!store_) {
            try {
                // The cast is unchecked: the plugin's function must have exactly the
                // SecretPluginEntry signature.
                const auto entry = reinterpret_cast<SecretPluginEntry>(
                    plugin_ ? core::pluginSymbol(*plugin_, kSecretPluginEntry)
                            : core::programPluginSymbol(kSecretPluginFile, kSecretPluginEntry));
                store_ = entry(bound_);
            } catch (const core::PluginError&) {
                // Other exceptions than PluginError pass through to the caller of the operation.
                return nullptr;
            }
        }
        return store_.get();
    }

    std::optional<std::filesystem::path> plugin_;
    std::chrono::milliseconds bound_;
    std::mutex mutex_;
    // Its code lives in the plugin, which must therefore stay mapped until this pointer is
    // destroyed.
    std::unique_ptr<SecretStore> store_;
};

}  // namespace

std::unique_ptr<SecretStore> makeLibsecretSecretStore(std::chrono::milliseconds bound) {
    return std::make_unique<PluginSecretStore>(std::nullopt, bound);
}

std::unique_ptr<SecretStore> makeLibsecretSecretStore(const std::filesystem::path& plugin,
                                                      std::chrono::milliseconds bound) {
    return std::make_unique<PluginSecretStore>(plugin, bound);
}

}  // namespace farvox::ai
