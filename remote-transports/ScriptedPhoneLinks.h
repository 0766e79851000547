#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Scheduler.h"
#include "remote-transports/PhoneLink.h"

namespace farvox::transports {

// An in-memory connection for tests and benchmarks: the test plays the phone's end, delivering
// bytes in whatever pieces it likes (split, merged), ending the stream, failing the link or the
// next send, and reading back what this computer sent. Every handler is posted on the scheduler.
class ScriptedPhoneLink final : public PhoneDeviceLink,
                                public std::enable_shared_from_this<ScriptedPhoneLink> {
  public:
    explicit ScriptedPhoneLink(core::Scheduler& scheduler) : scheduler_(scheduler) {}

    // PhoneDeviceLink
    void setStateHandler(StateHandler handler) override { stateHandler_ = std::move(handler); }
    void start() override;
    void receive(std::size_t maximumBytes, ReceiveHandler handler) override;
    void send(std::string bytes, SendHandler handler) override;
    void cancel() override;

    // The phone's end.
    void deliver(std::string bytes);
    void endStream();
    void failReceive(std::string error);
    void failNextSend(std::string error) { nextSendError_ = std::move(error); }
    // Everything sent so far, and what was sent since the last call of takeSent().
    const std::string& sent() const { return sent_; }
    std::string takeSent();
    bool isCancelled() const { return cancelled_; }
    bool isStarted() const { return started_; }

  private:
    void serve();
    void post(core::Task task);

    core::Scheduler& scheduler_;
    StateHandler stateHandler_;
    ReceiveHandler pendingReceive_;
    std::size_t pendingMaximum_ = 0;
    std::string incoming_;
    bool ended_ = false;
    std::optional<std::string> receiveError_;
    std::optional<std::string> nextSendError_;
    std::string sent_;
    std::size_t taken_ = 0;
    bool started_ = false;
    bool cancelled_ = false;
};

// A listener whose events the test drives (or lets happen by script).
class ScriptedPhoneListener final : public PhoneListener,
                                    public std::enable_shared_from_this<ScriptedPhoneListener> {
  public:
    ScriptedPhoneListener(core::Scheduler& scheduler, std::string serviceName, std::uint16_t port)
        : scheduler_(scheduler), serviceName_(std::move(serviceName)), port_(port) {}

    void setHandlers(Handlers handlers) override { handlers_ = std::move(handlers); }
    void start() override;
    std::optional<std::uint16_t> port() const override { return port_; }
    void cancel() override { cancelled_ = true; }

    // Script (read at start()).
    bool readyOnStart = true;
    bool registerOnReady = true;

    void reportState(PhoneListenerState state, std::string error = {});
    void reportRegistration(PhoneServiceRegistration change);
    // A phone connects: a new link, handed to the server.
    std::shared_ptr<ScriptedPhoneLink> connect();

    const std::string& serviceName() const { return serviceName_; }
    bool isCancelled() const { return cancelled_; }

  private:
    void post(core::Task task);
    core::Scheduler& scheduler_;
    std::string serviceName_;
    std::optional<std::uint16_t> port_;
    Handlers handlers_;
    bool cancelled_ = false;
};

class ScriptedPhoneListenerFactory final : public PhoneListenerFactory {
  public:
    explicit ScriptedPhoneListenerFactory(core::Scheduler& scheduler) : scheduler_(scheduler) {}
    Created makeListener(const std::string& serviceName) override;

    // Script for the next listeners.
    std::optional<std::string> creationError;
    bool readyOnStart = true;
    bool registerOnReady = true;
    std::uint16_t port = 52000;

    const std::vector<std::shared_ptr<ScriptedPhoneListener>>& made() const { return made_; }
    std::shared_ptr<ScriptedPhoneListener> current() const {
        return made_.empty() ? nullptr : made_.back();
    }

  private:
    core::Scheduler& scheduler_;
    std::vector<std::shared_ptr<ScriptedPhoneListener>> made_;
};

}  // namespace farvox::transports
