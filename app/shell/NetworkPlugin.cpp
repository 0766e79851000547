/*
 * Wraps the HTTP fetcher, the phone listener factory and the WebSocket connector so that the
 * network plugin is opened by the first call rather than at construction. A wrapper asks its
 * RealObject for the real object; RealObject finds the table of makers, linked in or behind the
 * plugin's entry point, calls the one maker it was given and keeps the result. If the plugin
 * cannot be opened, the wrapper passes the error text on in its interface's own form: a posted
 * completion, a Created without a listener, or a socket that fails.
 */
#include "app/shell/NetworkPlugin.h"

#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "platform/core/ProgramPlugin.h"

namespace farvox::shell {

namespace {

// A plain pointer without a lock that does not own the table. It is read when a wrapper first
// needs its real object, so it has to be set before that, and the table has to outlive its use.
const NetworkLinks* linkedInLinks = nullptr;

// QNetworkReply::UnknownNetworkError: the request never reached the network.
constexpr int kUnknownNetworkError = 99;

// The real object behind a wrapper, made from the plugin's table at the first call that finds
// the plugin.
template <typename Interface>
class RealObject {
  public:
    using Maker = std::unique_ptr<Interface> (*NetworkLinks::*)(core::Scheduler&);

    // `maker` is a pointer to a member of NetworkLinks, so a wrapper can name its entry of the
    // table, such as &NetworkLinks::makeHttpFetcher, before there is a table to look in.
    RealObject(std::optional<std::filesystem::path> plugin, core::Scheduler& scheduler, Maker maker)
        : plugin_(std::move(plugin)), scheduler_(scheduler), maker_(maker) {}

    // The object, or nullptr with `error` saying why the plugin cannot be opened.
    Interface* get(std::string& error) {
        // A failed attempt leaves `object_` empty, so the next call looks for the plugin again.
        // After a success the table is not consulted any more. Nothing here is locked: the calls
        // have to come on one thread.
        if (!object_) {
            try {
                object_ = (links().*maker_)(scheduler_);
            } catch (const core::PluginError& failure) {
                // Just a PluginError becomes text; any other exception from the maker goes through
                // to the caller.
                error = failure.what();
                return nullptr;
            }
        }
        return object_.get();
    }

  private:
    // Throws core::PluginError when the plugin cannot be opened.
    const NetworkLinks& links() const {
        // An explicit path wins over the linked-in table, so a wrapper given a plugin file really
        // loads that file even in a program that has the code linked in.
        if (!plugin_ && linkedInLinks != nullptr) {
            return *linkedInLinks;
        }
        // The symbol comes back without its type. The cast is right as long as the entry point
        // keeps the signature of NetworkPluginEntry.
        const auto entry = reinterpret_cast<NetworkPluginEntry>(
            plugin_ ? core::pluginSymbol(*plugin_, kNetworkPluginEntry)
                    : core::programPluginSymbol(kNetworkPluginFile, kNetworkPluginEntry));
        return *entry();
    }

    // Empty means the linked-in table or, without one, the plugin beside the program.
    std::optional<std::filesystem::path> plugin_;
    core::Scheduler& scheduler_;
    Maker maker_;
    std::unique_ptr<Interface> object_;
};

class PluginHttpFetcher final : public qtplatform::HttpFetcher {
  public:
    PluginHttpFetcher(std::optional<std::filesystem::path> plugin, core::Scheduler& mainQueue)
        : mainQueue_(mainQueue),
          fetcher_(std::move(plugin), mainQueue, &NetworkLinks::makeHttpFetcher) {}

    qtplatform::CancellableHandle get(qtplatform::HttpRequest request,
                                      qtplatform::HttpCompletion completion) override {
        std::string error;
        auto* fetcher = fetcher_.get(error);
        // One branch runs, so `completion` is moved once: to the real fetcher or into the posted
        // failure.
        return fetcher ? fetcher->get(std::move(request), std::move(completion))
                       : unavailable(std::move(completion), error);
    }

    qtplatform::CancellableHandle post(qtplatform::HttpRequest request, std::string body,
                                       qtplatform::HttpCompletion completion) override {
        std::string error;
        auto* fetcher = fetcher_.get(error);
        return fetcher ? fetcher->post(std::move(request), std::move(body), std::move(completion))
                       : unavailable(std::move(completion), error);
    }

  private:
    // The failure is posted instead of being reported from inside get() or post(), so the caller
    // gets its handle back in the usual way and can still cancel.
    qtplatform::CancellableHandle unavailable(qtplatform::HttpCompletion completion,
                                              const std::string& error) {
        auto failure = std::make_exception_ptr(qtplatform::NetworkTransferError(
            qtplatform::NetworkTransferError::Kind::other, kUnknownNetworkError, error));
        return qtplatform::postCancellable(mainQueue_,
                                           [completion = std::move(completion), failure] {
                                               if (completion) {
                                                   completion(std::nullopt, failure);
                                               }
                                           });
    }

    core::Scheduler& mainQueue_;
    RealObject<qtplatform::HttpFetcher> fetcher_;
};

class PluginPhoneListenerFactory final : public transports::PhoneListenerFactory {
  public:
    PluginPhoneListenerFactory(std::optional<std::filesystem::path> plugin, core::Scheduler& queue)
        : listeners_(std::move(plugin), queue, &NetworkLinks::makePhoneListenerFactory) {}

    Created makeListener(const std::string& serviceName) override {
        std::string error;
        auto* listeners = listeners_.get(error);
        // This interface reports failure in its return value, so nothing is posted here.
        return listeners ? listeners->makeListener(serviceName) : Created{nullptr, error};
    }

  private:
    RealObject<transports::PhoneListenerFactory> listeners_;
};

// A socket that cannot be made without the plugin: it fails as soon as it is opened, and every
// receive and send fails with it; nothing is reported once it is closed.
class FailedWebSocket final : public transports::WebSocketLink,
                              public std::enable_shared_from_this<FailedWebSocket> {
  public:
    FailedWebSocket(core::Scheduler& queue, transports::WebSocketId id, std::string error)
        : queue_(queue), id_(id), error_(std::move(error)) {}

    // Separate from the constructor because report() uses weak_from_this(), which is empty until a
    // shared_ptr owns the socket. Called during construction, the failure would be dropped without
    // a sound.
    void begin(transports::WebSocketConnector::Handlers handlers) {
        failure_ = core::ScheduledTask(
            queue_, report([onFailed = std::move(handlers.onFailed)](const FailedWebSocket& self) {
                if (onFailed) {
                    onFailed(self.id_, self.error_);
                }
            }));
    }

    transports::WebSocketId id() const override { return id_; }

    // Each call posts one failure of its own. Unlike onFailed, the handler is not tested, so it
    // must not be empty.
    void receive(ReceiveHandler handler) override {
        report([handler = std::move(handler)](const FailedWebSocket& self) {
            handler(self.id_, std::nullopt, self.error_);
        });
    }

    void send(std::string, SendHandler handler) override {
        report([handler = std::move(handler)](const FailedWebSocket& self) {
            handler(self.id_, self.error_);
        });
    }

    void close(int) override {
        // The flag silences receive and send reports already queued, whose task ids nobody kept;
        // the cancel below takes back the onFailed report.
        closed_ = true;
        failure_.cancel();
    }

  private:
    template <typename Event>
    core::TaskId report(Event event) {
        // The task holds the socket weakly. A caller that drops the socket from open() before the
        // task runs hears nothing of the failure.
        return queue_.post([weak = weak_from_this(), event = std::move(event)] {
            if (auto self = weak.lock(); self && !self->closed_) {
                event(*self);
            }
        });
    }

    core::Scheduler& queue_;
    transports::WebSocketId id_;
    std::string error_;
    core::ScheduledTask failure_;
    bool closed_ = false;
};

class PluginWebSocketConnector final : public transports::WebSocketConnector {
  public:
    PluginWebSocketConnector(std::optional<std::filesystem::path> plugin, core::Scheduler& queue)
        : queue_(queue),
          connector_(std::move(plugin), queue, &NetworkLinks::makeWebSocketConnector) {}

    std::shared_ptr<transports::WebSocketLink> open(const std::string& url,
                                                    Handlers handlers) override {
        std::string error;
        if (auto* connector = connector_.get(error)) {
            return connector->open(url, std::move(handlers));
        }
        // Identities of their own, counted down from the top, so that they never meet those of
        // the real connector (counted up from 1) once the plugin is found.
        auto socket = std::make_shared<FailedWebSocket>(queue_, nextFailedId_--, error);
        socket->begin(std::move(handlers));
        return socket;
    }

  private:
    core::Scheduler& queue_;
    RealObject<transports::WebSocketConnector> connector_;
    // Counted down after use: the first failed socket gets the maximum, the second the maximum
    // minus one.
    transports::WebSocketId nextFailedId_ = std::numeric_limits<transports::WebSocketId>::max();
};

}  // namespace

// Without a path the wrapper looks at the linked-in table first. Making it opens nothing, so a
// missing plugin does not show here.
std::unique_ptr<qtplatform::HttpFetcher> makeHttpFetcher(core::Scheduler& mainQueue) {
    return std::make_unique<PluginHttpFetcher>(std::nullopt, mainQueue);
}

std::unique_ptr<transports::PhoneListenerFactory> makePhoneListenerFactory(core::Scheduler& queue) {
    return std::make_unique<PluginPhoneListenerFactory>(std::nullopt, queue);
}

std::unique_ptr<transports::WebSocketConnector> makeWebSocketConnector(core::Scheduler& queue) {
    return std::make_unique<PluginWebSocketConnector>(std::nullopt, queue);
}

std::unique_ptr<qtplatform::HttpFetcher> makeHttpFetcher(const std::filesystem::path& plugin,
                                                         core::Scheduler& mainQueue) {
    return std::make_unique<PluginHttpFetcher>(plugin, mainQueue);
}

std::unique_ptr<transports::PhoneListenerFactory> makePhoneListenerFactory(
    const std::filesystem::path& plugin, core::Scheduler& queue) {
    return std::make_unique<PluginPhoneListenerFactory>(plugin, queue);
}

std::unique_ptr<transports::WebSocketConnector> makeWebSocketConnector(
    const std::filesystem::path& plugin, core::Scheduler& queue) {
    return std::make_unique<PluginWebSocketConnector>(plugin, queue);
}

// Affects wrappers that have not made their real object yet; the others keep the one they have.
// Null sends wrappers without a path back to the plugin beside the program.
void useLinkedInNetworkLinks(const NetworkLinks* links) {
    linkedInLinks = links;
}

}  // namespace farvox::shell
