#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/core/Crypto.h"
#include "platform/core/Logger.h"
#include "platform/core/Scheduler.h"
#include "remote-transports/PhoneLink.h"
#include "remote-transports/PhoneRemoteInvitation.h"
#include "remote-transports/RemoteTransport.h"

namespace farvox::transports {

// The phone remote: while it runs it listens on any TCP port and advertises "_farvox._tcp",
// offers and renews the invitation, accepts phones (one approved at a time), decides the
// direct-connection claims, and passes every request of a phone to its owner. All of its work
// runs on the queue it is given (named "Farvox.phoneRemote" in the application; a
// ManualScheduler in tests), so its timers run in that queue's time.
class PhoneRemoteServer final : public NearbyRemoteTransport {
  public:
    struct Environment {
        core::Scheduler& queue;
        core::Logger& logger;
        PhoneListenerFactory& listeners;
        InterfaceLister interfaces = readInterfaceAddresses;
        // The computer's name: the service's instance name and the name sent to phones.
        std::string macName;
        std::optional<std::string> appVersion;
        // The key pair of a phone's key agreement; throws core::PluginError when the
        // cryptography cannot be loaded.
        std::function<core::X25519KeyPair()> makeKeyPair = core::x25519GenerateKeyPair;
    };

    explicit PhoneRemoteServer(Environment environment);
    // Work already queued does nothing once the server is gone; destroy it on its queue (or
    // while the queue runs nothing), since that work runs there.
    ~PhoneRemoteServer() override;
    PhoneRemoteServer(const PhoneRemoteServer&) = delete;
    PhoneRemoteServer& operator=(const PhoneRemoteServer&) = delete;

    void setCallbacks(RemoteTransportCallbacks callbacks) override;
    void start() override;
    void stop() override;
    void updateButtonTitles(ButtonTitles titles) override;

    static constexpr core::Duration registrationTimeout = std::chrono::seconds{5};
    static constexpr core::Duration restartPause = std::chrono::milliseconds{250};
    // The owner is asked at most once in this time: any host on the network can ask, and each
    // request is a prompt in front of the user. A sooner request waits its turn; a new connection
    // ends a waiting phone's session, so only the newest is asked. Trusted identities never wait.
    static constexpr core::Duration approvalRequestInterval = std::chrono::seconds{1};

  private:
    struct Core;
    std::shared_ptr<Core> core_;
};

}  // namespace farvox::transports
