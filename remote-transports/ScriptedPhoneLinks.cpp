/*
 * Simulates a phone's connection and the listener that accepts it. Delivered bytes gather in one
 * buffer, and a read is answered once a handler is waiting and there are bytes, an end or an
 * error. One handler answers one read, so the owner calls receive again for more. Posted tasks
 * hold weak pointers, so links and listeners must be owned by shared_ptr.
 */
#include "remote-transports/ScriptedPhoneLinks.h"

namespace farvox::transports {

void ScriptedPhoneLink::post(core::Task task) {
    scheduler_.post([weak = weak_from_this(), task = std::move(task)] {
        // Holding self while the task runs keeps the bare this inside it valid.
        if (auto self = weak.lock()) {
            task();
        }
    });
}

void ScriptedPhoneLink::start() {
    started_ = true;
    post([this] {
        // Checked when the task runs, so a cancel that comes between start and this point
        // suppresses ready.
        if (!cancelled_ && stateHandler_) {
            stateHandler_(PhoneLinkState::ready);
        }
    });
}

void ScriptedPhoneLink::receive(std::size_t maximumBytes, ReceiveHandler handler) {
    // A second receive before the first is answered replaces its handler, which is then not
    // called.
    pendingReceive_ = std::move(handler);
    pendingMaximum_ = maximumBytes;
    serve();
}

void ScriptedPhoneLink::serve() {
    if (!pendingReceive_ || cancelled_) {
        return;
    }
    if (incoming_.empty() && !ended_ && !receiveError_) {
        return;
    }
    // With "abcdef" buffered, the stream ended and a maximum of 4, the first read gets "abcd" with
    // complete false, the next "ef" with complete true.
    std::string content = incoming_.substr(0, pendingMaximum_);
    incoming_.erase(0, content.size());
    const bool complete = ended_ && incoming_.empty();
    // An error is held back until the buffered bytes are drained; it stays set, so later reads
    // report it again.
    auto error = incoming_.empty() ? receiveError_ : std::nullopt;
    auto handler = std::move(pendingReceive_);
    pendingReceive_ = nullptr;
    post([handler = std::move(handler), content = std::move(content), complete, error] {
        handler(content, complete, error);
    });
}

void ScriptedPhoneLink::send(std::string bytes, SendHandler handler) {
    auto error = std::move(nextSendError_);
    // Moving from an optional leaves it engaged, so the reset is what limits the failure to one
    // send.
    nextSendError_.reset();
    if (cancelled_) {
        error = "cancelled";
    }
    if (!error) {
        sent_ += bytes;
    }
    post([handler = std::move(handler), error] {
        if (handler) {
            handler(error);
        }
    });
}

void ScriptedPhoneLink::cancel() {
    if (cancelled_) {
        return;
    }
    // From here on serve answers no read, but a read result already posted is still delivered.
    cancelled_ = true;
    post([this] {
        if (stateHandler_) {
            stateHandler_(PhoneLinkState::cancelled);
        }
    });
}

void ScriptedPhoneLink::deliver(std::string bytes) {
    incoming_ += bytes;
    serve();
}

void ScriptedPhoneLink::endStream() {
    ended_ = true;
    serve();
}

void ScriptedPhoneLink::failReceive(std::string error) {
    receiveError_ = std::move(error);
    serve();
}

std::string ScriptedPhoneLink::takeSent() {
    std::string fresh = sent_.substr(taken_);
    taken_ = sent_.size();
    return fresh;
}

void ScriptedPhoneListener::post(core::Task task) {
    scheduler_.post([weak = weak_from_this(), task = std::move(task)] {
        // Unlike a link, a cancelled listener drops the events still queued.
        if (auto self = weak.lock(); self && !self->cancelled_) {
            task();
        }
    });
}

void ScriptedPhoneListener::start() {
    if (readyOnStart) {
        reportState(PhoneListenerState::ready);
        if (registerOnReady) {
            reportRegistration(PhoneServiceRegistration::added);
        }
    }
}

void ScriptedPhoneListener::reportState(PhoneListenerState state, std::string error) {
    post([this, state, error = std::move(error)] {
        if (handlers_.onState) {
            handlers_.onState(state, error);
        }
    });
}

void ScriptedPhoneListener::reportRegistration(PhoneServiceRegistration change) {
    post([this, change] {
        if (handlers_.onRegistration) {
            handlers_.onRegistration(change);
        }
    });
}

std::shared_ptr<ScriptedPhoneLink> ScriptedPhoneListener::connect() {
    auto link = std::make_shared<ScriptedPhoneLink>(scheduler_);
    // The task shares ownership of the link, which the test can use before the server has received
    // it.
    post([this, link] {
        if (handlers_.onConnection) {
            handlers_.onConnection(link);
        }
    });
    return link;
}

PhoneListenerFactory::Created ScriptedPhoneListenerFactory::makeListener(
    const std::string& serviceName) {
    // The error stays set, so creation keeps failing until the script clears it.
    if (creationError) {
        return {nullptr, *creationError};
    }
    auto listener = std::make_shared<ScriptedPhoneListener>(scheduler_, serviceName, port);
    listener->readyOnStart = readyOnStart;
    listener->registerOnReady = registerOnReady;
    made_.push_back(listener);
    return {listener, {}};
}

}  // namespace farvox::transports
