#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// The network under the phone remote, as the server and its sessions need it: a listener that
// accepts phones and advertises itself (the link provider), and one link per accepted phone
// carrying its bytes. Every handler is called on the scheduler the server gave the backend, never
// inside the call that caused it. The real backend is Qt's TCP server with an Avahi entry; the
// scripted one (ScriptedPhoneLinks.h) is an in-memory pipe for tests.

namespace farvox::transports {

enum class PhoneLinkState : std::uint8_t { ready, failed, cancelled };

// One accepted connection.
class PhoneDeviceLink {
  public:
    virtual ~PhoneDeviceLink() = default;

    using StateHandler = std::function<void(PhoneLinkState)>;
    // What one receive brings: bytes (possibly empty), whether the peer ended its stream, and
    // an error text when the link failed.
    using ReceiveHandler =
        std::function<void(std::string content, bool isComplete, std::optional<std::string> error)>;
    using SendHandler = std::function<void(std::optional<std::string> error)>;

    // An empty handler removes the previous one.
    virtual void setStateHandler(StateHandler handler) = 0;
    // Reports ready once the link can carry bytes.
    virtual void start() = 0;
    // Asks for 1 to `maximumBytes` bytes; one receive is outstanding at a time.
    virtual void receive(std::size_t maximumBytes, ReceiveHandler handler) = 0;
    // Sends the bytes as one message; the handler learns when they were handed to the network.
    virtual void send(std::string bytes, SendHandler handler) = 0;
    // Ends the link; the state handler (if still set) then reports cancelled.
    virtual void cancel() = 0;
};

enum class PhoneListenerState : std::uint8_t { ready, waiting, failed };
// `unavailable`: the service cannot be announced for now (no Avahi daemon); the announcement
// follows by itself once it can be made.
enum class PhoneServiceRegistration : std::uint8_t { added, removed, other, unavailable };

// The listener of one run: any free port, and the service "_farvox._tcp" under the computer's
// name.
class PhoneListener {
  public:
    virtual ~PhoneListener() = default;

    struct Handlers {
        std::function<void(PhoneListenerState, std::string error)> onState;
        std::function<void(PhoneServiceRegistration)> onRegistration;
        std::function<void(std::shared_ptr<PhoneDeviceLink>)> onConnection;
    };
    virtual void setHandlers(Handlers handlers) = 0;
    virtual void start() = 0;
    virtual std::optional<std::uint16_t> port() const = 0;
    // Stops listening and withdraws the service; no handler runs afterwards.
    virtual void cancel() = 0;
};

// Makes the listener of each run. Creation may fail with an error text.
class PhoneListenerFactory {
  public:
    virtual ~PhoneListenerFactory() = default;
    struct Created {
        std::shared_ptr<PhoneListener> listener;  // null on failure
        std::string error;
    };
    virtual Created makeListener(const std::string& serviceName) = 0;
};

}  // namespace farvox::transports
