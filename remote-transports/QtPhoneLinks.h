#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/core/Scheduler.h"
#include "remote-transports/PhoneLink.h"

namespace farvox::transports {

// Announces the phone service on the local network while a listener runs.
class PhoneServiceAdvertiser {
  public:
    virtual ~PhoneServiceAdvertiser() = default;
    // Called from any thread; the listener posts the change onto its queue.
    using Handler = std::function<void(PhoneServiceRegistration)>;
    virtual void start(const std::string& instanceName, std::uint16_t port, Handler handler) = 0;
    // Withdraws the service; the handler is not called afterwards.
    virtual void cancel() = 0;
};

// The real listeners: a Qt TCP server on any free port, IPv4 and IPv6, with the service
// announced by the advertiser the factory makes for each run. Must be used on a queue whose
// thread runs a Qt event loop (QtSerialQueue); the sockets live there.
class QtPhoneListenerFactory final : public PhoneListenerFactory {
  public:
    using AdvertiserFactory = std::function<std::unique_ptr<PhoneServiceAdvertiser>()>;
    QtPhoneListenerFactory(core::Scheduler& queue, AdvertiserFactory advertisers);
    Created makeListener(const std::string& serviceName) override;

  private:
    core::Scheduler& queue_;
    AdvertiserFactory advertisers_;
};

}  // namespace farvox::transports
