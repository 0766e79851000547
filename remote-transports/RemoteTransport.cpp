/*
 * Builds the capability lists, draws approval identities from one process-wide counter, and
 * chooses which voice-start handler answers a request.
 */
#include "remote-transports/RemoteTransport.h"

#include <atomic>

namespace farvox::transports {

std::vector<std::string> phoneCapabilities() {
    return {std::string(capability::buttonEvents)};
}

std::vector<std::string> watchCapabilities() {
    return {std::string(capability::buttonEvents), std::string(capability::compressedAudio),
            std::string(capability::voiceReady)};
}

std::vector<std::string> webCapabilities() {
    return {std::string(capability::buttonEvents)};
}

ApprovalRequestId nextApprovalRequestId() {
    // Counting starts at 1, so the first identity differs from the default 0 of an
    // ApprovalRequest; the atomic lets transports on different queues draw without a lock.
    static std::atomic<ApprovalRequestId> next{1};
    return next.fetch_add(1);
}

void askVoiceStart(const RemoteTransportCallbacks& callbacks,
                   std::function<void(RemoteVoiceStartResult)> reply) {
    if (callbacks.onVoiceStartResult) {
        callbacks.onVoiceStartResult(std::move(reply));
    } else if (callbacks.onVoiceStart) {
        // The owner may answer after this call has returned, so the adapter owns the reply.
        callbacks.onVoiceStart([reply = std::move(reply)](bool started) {
            reply(started ? RemoteVoiceStartResult::started : RemoteVoiceStartResult::unavailable);
        });
    } else {
        reply(RemoteVoiceStartResult::unavailable);
    }
}

}  // namespace farvox::transports
