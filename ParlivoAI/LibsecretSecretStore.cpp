/*
 * Keeps secrets in the desktop's secret service through libsecret, with a time limit on each
 * operation. The store's methods wrap lookup(), store() and clear() in a call for bounded(), which
 * runs it on a thread of its own and waits for the result. Errors from libsecret are turned into a
 * status and a code by failure(). The exported function at the end gives a plugin host a ready
 * store.
 */
#include <libsecret/secret.h>

#include <future>
#include <thread>

#include "ParlivoAI/SecretStore.h"

namespace farvox::ai {

namespace {

// The null name ends the attribute list. The schema is static because a call may still be using it
// after bounded() has stopped waiting.
const SecretSchema* schema() {
    // Items are found by their two attributes alone, whoever stored them.
    static const SecretSchema value = {"com.quobel.Farvox.GenericPassword",
                                       SECRET_SCHEMA_DONT_MATCH_NAME,
                                       {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                        {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                       0,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr};
    return &value;
}

// A failure of the bus or of the service itself means the store cannot be used here; the
// service's own refusals are reported with their code.
SecretResult failure(GError* error) {
    // Takes ownership of the error: the code is copied out before the error is freed, and callers
    // must not use it afterwards.
    SecretResult result{SecretStatus::other, error->code, {}};
    // Cancellation is a G_IO_ERROR, so a cancelled call counts as unavailable too. The distinction
    // matters to DeepSeekCredentialStore, which goes to its fallback on unavailable and throws on
    // other.
    if (error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR ||
        (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_NO_SUCH_OBJECT)) {
        result.status = SecretStatus::unavailable;
    }
    g_error_free(error);
    return result;
}

SecretResult lookup(const SecretItem& item, GCancellable* cancellable) {
    GError* error = nullptr;
    // The attributes are variadic arguments ended by nullptr; their names and string values must
    // agree with the schema, which the compiler cannot check.
    gchar* secret =
        secret_password_lookup_sync(schema(), cancellable, &error, "service", item.service.c_str(),
                                    "account", item.account.c_str(), nullptr);
    // Tested before the secret, because a failed lookup also returns null and would pass for
    // notFound.
    if (error) {
        return failure(error);
    }
    if (!secret) {
        return {SecretStatus::notFound, 0, {}};
    }
    // The result takes its own copy, since libsecret's buffer is released on the next line.
    SecretResult result{SecretStatus::ok, 0, secret};
    secret_password_free(secret);
    return result;
}

SecretResult store(const SecretItem& item, const std::string& secret, GCancellable* cancellable) {
    GError* error = nullptr;
    // libsecret replaces an item that has the same attributes, so this one function serves both
    // add() and update().
    secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, item.label.c_str(),
                               secret.c_str(), cancellable, &error, "service", item.service.c_str(),
                               "account", item.account.c_str(), nullptr);
    return error ? failure(error) : SecretResult{};
}

SecretResult clear(const SecretItem& item, GCancellable* cancellable) {
    GError* error = nullptr;
    // The return value is false both on an error and when nothing matched, so the error has to be
    // looked at first.
    const gboolean removed =
        secret_password_clear_sync(schema(), cancellable, &error, "service", item.service.c_str(),
                                   "account", item.account.c_str(), nullptr);
    if (error) {
        return failure(error);
    }
    return removed ? SecretResult{} : SecretResult{SecretStatus::notFound, 0, {}};
}

class LibsecretSecretStore final : public SecretStore {
  public:
    explicit LibsecretSecretStore(std::chrono::milliseconds bound) : bound_(bound) {}

    SecretResult read(const SecretItem& item) override {
        // The item is captured by value because the thread may still run after the caller's
        // reference has gone.
        return bounded([item](GCancellable* c) { return lookup(item, c); });
    }
    SecretResult update(const SecretItem& item, const std::string& secret) override {
        // Since store() would create a missing item, the lookup is what makes update() answer
        // notFound. Both steps run in one call and share a single time limit.
        return bounded([item, secret](GCancellable* c) {
            auto existing = lookup(item, c);
            return existing.status == SecretStatus::ok ? store(item, secret, c) : existing;
        });
    }
    SecretResult add(const SecretItem& item, const std::string& secret) override {
        return bounded([item, secret](GCancellable* c) { return store(item, secret, c); });
    }
    SecretResult remove(const SecretItem& item) override {
        return bounded([item](GCancellable* c) { return clear(item, c); });
    }

  private:
    // Runs the blocking call on its own thread; past the bound the call is cancelled and
    // left to end on its own, and the caller hears `unavailable`.
    SecretResult bounded(std::function<SecretResult(GCancellable*)> call) {
        GCancellable* cancellable = g_cancellable_new();
        // Shared with the thread, so that a late result still has a valid place to go after this
        // method has returned.
        auto promise = std::make_shared<std::promise<SecretResult>>();
        auto future = promise->get_future();
        // A second reference, for the thread, taken before it starts. Each side releases its own,
        // and the last one to finish frees the object.
        g_object_ref(cancellable);
        std::thread([call = std::move(call), promise, cancellable] {
            promise->set_value(call(cancellable));
            g_object_unref(cancellable);
        }).detach();
        SecretResult result{SecretStatus::unavailable, 0, {}};
        // With a bound of 500 ms, an answer that takes 700 ms is dropped and the result stays
        // unavailable.
        if (future.wait_for(bound_) == std::future_status::ready) {
            result = future.get();
        } else {
            g_cancellable_cancel(cancellable);
        }
        g_object_unref(cancellable);
        return result;
    }

    std::chrono::milliseconds bound_;
};

}  // namespace

std::unique_ptr<SecretStore> makeLinkedLibsecretSecretStore(std::chrono::milliseconds bound) {
    return std::make_unique<LibsecretSecretStore>(bound);
}

}  // namespace farvox::ai

// The secret plugin's entry point: see SecretStore.h.
extern "C" __attribute__((visibility("default"))) std::unique_ptr<farvox::ai::SecretStore>
farvox_secret_store(std::chrono::milliseconds bound) {
    // C linkage keeps the exported name unmangled, so a loader can find it by its plain name.
    return farvox::ai::makeLinkedLibsecretSecretStore(bound);
}
