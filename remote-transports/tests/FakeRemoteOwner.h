/*
 * Builds a set of transport callbacks whose lambdas write into one object, so a test can drive a
 * transport and then read what reached the owner. The script fields decide whether a request is
 * answered inside the callback or its reply is kept for the test to call later. Text lines in
 * events give the order across callbacks, while the typed vectors hold the full values.
 */
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "remote-transports/RemoteTransport.h"

namespace farvox::transports::testing {

// Stands in for the core model: records every callback as one line of text, in call order, and
// keeps the decision, done and reply callbacks so a test answers them when it chooses (or
// automatically, through the auto* fields).
class FakeRemoteOwner {
  public:
    // The lambdas capture this, so the object must stay at its address for as long as the returned
    // callbacks may run. Script fields are read at each call and can change midway, except
    // useVoiceStartResult, which is read here.
    RemoteTransportCallbacks callbacks() {
        RemoteTransportCallbacks c;
        c.onApprovalRequested = [this](const ApprovalRequest& request, Decision decide) {
            requests.push_back(request);
            events.push_back("approvalRequested " + request.deviceName + " " + request.pairingCode +
                             " " + request.identityFingerprint.value_or("-"));
            // Stored even when answered at once, so decisions[i] belongs to requests[i].
            decisions.push_back(std::move(decide));
            if (autoApprove) {
                decisions.back()(*autoApprove);
            }
        };
        c.onApprovalCancelled = [this](ApprovalRequestId id) {
            // The event text carries no id; a test that cares which request was voided compares
            // this list.
            cancelled.push_back(id);
            events.push_back("approvalCancelled");
        };
        c.isIdentityTrusted = [this](const std::string& fingerprint) {
            // A query, not an event: it adds no line to events.
            for (const auto& trusted : trustedFingerprints) {
                if (trusted == fingerprint) {
                    return true;
                }
            }
            return false;
        };
        c.onCommand = [this](RemoteButton button, Done done) {
            events.push_back("command " + std::string(core::rawValue(button)));
            // The line is recorded first, so whatever done triggers appears after it.
            answer(std::move(done), button);
        };
        c.onButtonEvent = [this](RemoteButton button, RemoteButtonPhase phase, Done done) {
            events.push_back("buttonEvent " + std::string(core::rawValue(button)) + " " +
                             std::string(core::rawValue(phase)));
            answer(std::move(done), button);
        };
        c.onButtonEventsReset = [this] { events.push_back("buttonEventsReset"); };
        if (useVoiceStartResult) {
            c.onVoiceStartResult = [this](std::function<void(RemoteVoiceStartResult)> reply) {
                events.push_back("voiceStart");
                if (!voiceAnswers.empty()) {
                    // Taken off the queue before replying, so a start made from within the reply
                    // gets the next answer. With one queued answer, the first start gets it and
                    // the second falls to autoVoiceStart.
                    const auto answer = voiceAnswers.front();
                    voiceAnswers.pop_front();
                    reply(answer);
                } else if (autoVoiceStart) {
                    reply(*autoVoiceStart);
                } else {
                    voiceReplies.push_back(std::move(reply));
                }
            };
        }
        c.onVoiceStop = [this] { events.push_back("voiceStop"); };
        c.onAudio = [this](const AudioSamples& samples) {
            audio.push_back(samples);
            events.push_back("audio " + std::to_string(samples.size()));
        };
        c.onConnectionStateChange = [this](bool connected) {
            events.push_back(std::string("connected ") + (connected ? "true" : "false"));
        };
        c.onInvitationChange = [this](const std::optional<PhoneRemoteInvitation>& invitation) {
            // Withdrawals are stored as nullopt, so the size counts changes, and an entry must be
            // checked before it is dereferenced.
            invitations.push_back(invitation);
            events.push_back(std::string("invitation ") + (invitation ? "offered" : "none"));
        };
        c.onDiscoverabilityChange = [this](bool discoverable) {
            events.push_back(std::string("discoverable ") + (discoverable ? "true" : "false"));
        };
        c.onCryptoUnavailable = [this] { events.push_back("cryptoUnavailable"); };
        return c;
    }

    // Recorded.
    std::vector<std::string> events;
    std::vector<ApprovalRequest> requests;
    std::vector<ApprovalRequestId> cancelled;
    std::vector<Decision> decisions;
    std::vector<Done> pendingDone;
    std::vector<std::function<void(RemoteVoiceStartResult)>> voiceReplies;
    std::vector<AudioSamples> audio;
    std::vector<std::optional<PhoneRemoteInvitation>> invitations;

    // Script.
    std::vector<std::string> trustedFingerprints;
    // Unset leaves the decision to the test; false denies at once.
    std::optional<bool> autoApprove;
    std::optional<bool> autoDone = true;
    std::optional<RemoteVoiceStartResult> autoVoiceStart = RemoteVoiceStartResult::started;
    bool useVoiceStartResult = true;
    // Buttons answered "not handled" whatever autoDone says; voice starts answered in turn
    // before autoVoiceStart applies.
    std::set<RemoteButton> refusedButtons;
    std::deque<RemoteVoiceStartResult> voiceAnswers;

  private:
    void answer(Done done, RemoteButton button) {
        // Tested first so that a refusal wins over autoDone = true.
        if (refusedButtons.contains(button)) {
            done(false);
        } else if (autoDone) {
            done(*autoDone);
        } else {
            // Kept in call order without the button; the matching line in events tells which one
            // it was.
            pendingDone.push_back(std::move(done));
        }
    }
};

}  // namespace farvox::transports::testing
