#pragma once

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/ManualScheduler.h"
#include "platform/core/MemoryLogger.h"
#include "remote-transports/PhoneRemoteServer.h"
#include "remote-transports/ScriptedPhoneLinks.h"
#include "remote-transports/tests/FakeRemoteOwner.h"
#include "remote-transports/tests/PhoneTestPeer.h"

namespace farvox::transports::testing {

// A phone on the far end of a scripted link: it speaks the protocol through PhoneTestPeer and
// reads back what this computer sent, opening sealed messages with its copy of the key.
class LoopbackPhone {
  public:
    LoopbackPhone(core::ManualScheduler& scheduler, std::shared_ptr<ScriptedPhoneLink> link)
        : link(std::move(link)), scheduler_(scheduler) {}

    std::shared_ptr<ScriptedPhoneLink> link;
    PhoneTestPeer peer;

    void send(const phone::WireMessage& message) {
        link->deliver(PhoneTestPeer::line(message));
        scheduler_.runUntilIdle();
    }
    void sendSecure(const phone::WireMessage& inner) { send(peer.seal(inner)); }
    void sendInner(std::string type) { sendSecure(phone::WireMessage{.type = std::move(type)}); }
    void hello(const std::optional<std::string>& name = "Test Phone",
               const PhoneIdentity* identity = nullptr) {
        send(peer.hello(name, identity));
    }

    // What arrived since the last call: outer "serverKey" (taken as the key), the inner type of
    // each sealed message ("error" with ":" and its detail), "unreadable" for anything else.
    std::vector<std::string> received() {
        scheduler_.runUntilIdle();
        buffer_ += link->takeSent();
        std::vector<std::string> result;
        std::size_t start = 0;
        for (auto end = buffer_.find('\n'); end != std::string::npos;
             end = buffer_.find('\n', start)) {
            result.push_back(read(buffer_.substr(start, end - start)));
            start = end + 1;
        }
        buffer_.erase(0, start);
        return result;
    }
    std::optional<phone::WireMessage> lastInner;

  private:
    std::string read(const std::string& line) {
        const auto message = phone::decodeWireMessage(line);
        if (!message) {
            return "unreadable";
        }
        if (message->type == "serverKey") {
            return peer.takeServerKey(*message) ? "serverKey" : "unreadable";
        }
        const auto inner = peer.open(*message);
        if (!inner) {
            return "unreadable";
        }
        lastInner = inner;
        return inner->type == "error" ? "error:" + inner->detail.value_or("") : inner->type;
    }

    std::string buffer_;
    core::ManualScheduler& scheduler_;
};

// A server on scripted links, a fake owner and a captured log, all in virtual time.
struct PhoneServerFixture {
    core::ManualScheduler scheduler;
    core::MemoryLogger log;
    ScriptedPhoneListenerFactory listeners{scheduler};
    std::vector<InterfaceAddress> interfaces = {
        {"eth0", InterfaceAddress::Family::ipv4, true, true, false, "192.168.1.20"}};
    FakeRemoteOwner owner;
    std::function<core::X25519KeyPair()> makeKeyPair = core::x25519GenerateKeyPair;
    std::unique_ptr<PhoneRemoteServer> server;

    PhoneServerFixture() { makeServer(); }
    void makeServer() {
        server = std::make_unique<PhoneRemoteServer>(PhoneRemoteServer::Environment{
            .queue = scheduler,
            .logger = log,
            .listeners = listeners,
            .interfaces = [this] { return interfaces; },
            .macName = "Desk",
            .appVersion = "1.4.0",
            .makeKeyPair = makeKeyPair,
        });
    }
    void start() {
        server->setCallbacks(owner.callbacks());
        server->start();
        scheduler.runUntilIdle();
    }
    LoopbackPhone connect() {
        auto link = listeners.current()->connect();
        scheduler.runUntilIdle();
        return LoopbackPhone(scheduler, link);
    }
    // A phone let in through the owner's approval.
    LoopbackPhone approvedPhone(const std::string& name = "Test Phone") {
        auto phone = connect();
        phone.hello(name);
        phone.received();
        owner.decisions.back()(true);
        scheduler.runUntilIdle();
        phone.received();
        return phone;
    }
    std::vector<std::string> logLines() const { return log.messages(); }
    bool logged(const std::string& line) const {
        const auto lines = log.messages();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
};

}  // namespace farvox::transports::testing
