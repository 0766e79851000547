/*
 * Runs the computer's side of the phone connection: it keeps a listener alive, offers an
 * invitation for it, and gives each incoming link a session whose events are passed on to the
 * owner's callbacks. start(), stop() and updateButtonTitles() post their work to one queue, where
 * the state in Core is changed. A ready listener leads to an invitation and a wait for its service
 * announcement; a failure or a removed announcement leads to a restart after a pause. Sessions
 * live in a map until they close, and the approval of one phone closes the others. setCallbacks()
 * writes directly, without the queue, so it belongs before start().
 */
#include "remote-transports/PhoneRemoteServer.h"

#include <algorithm>
#include <map>
#include <vector>

#include "platform/core/Uuid.h"
#include "remote-transports/PhoneSession.h"

namespace farvox::transports {

// Handlers and timers hold this object through weak pointers and lock them when they run, so a
// call that arrives after the server is gone does nothing. That needs the object to be owned by a
// shared_ptr, as the constructor of PhoneRemoteServer arranges.
struct PhoneRemoteServer::Core : std::enable_shared_from_this<Core> {
    explicit Core(Environment environment) : env(std::move(environment)) {}

    Environment env;
    RemoteTransportCallbacks callbacks;
    // The current listener, empty when stopped and during the pause before a restart. Events are
    // compared with it, so one from a replaced listener is ignored.
    std::shared_ptr<PhoneListener> listener;
    // The map owns the sessions; the raw pointer is only the key by which onClosed finds its
    // entry.
    std::map<PhoneSession*, std::shared_ptr<PhoneSession>> clients;
    ButtonTitles buttonTitles;
    // Runs from the listener's ready state until the service is published or found unavailable, or
    // the listener goes.
    core::ScheduledTask registrationWatchdog;
    bool isServiceRegistered = false;
    // The listener's announcement cannot be made (no Avahi daemon): the listener and its
    // invitation stay, and the announcement follows when the daemon comes.
    bool isAnnouncementUnavailable = false;
    // Said once a run: in the log and to the owner, until the service is published.
    bool isUndiscoverableReported = false;
    // A hello found the cryptography missing: said once, in the log and to the owner.
    bool isCryptoUnavailableReported = false;
    // What was asked for, not whether a listener exists: it stays true through a restart pause and
    // is tested again after every such delay.
    bool shouldRun = false;
    // The value the owner was last told, so that only changes are passed on.
    bool reportedConnectionState = false;
    // New for each start of a listener. Invitations carry it, so a link from an earlier run no
    // longer matches after a restart.
    std::optional<std::string> listenerID;
    std::optional<PhoneRemoteInvitation> invitation;
    core::ScheduledTask invitationRefresh;
    // When the owner was last asked to approve a phone, and the request waiting for its turn.
    std::optional<core::MonotonicTime> lastApprovalRequest;
    core::ScheduledTask pendingApprovalRequest;

    core::Scheduler& queue() { return env.queue; }
    void log(const std::string& line) { env.logger.log(line); }

    void startListener();
    void handleListenerState(const std::shared_ptr<PhoneListener>& from, PhoneListenerState state,
                             const std::string& error);
    void handleServiceRegistration(const std::shared_ptr<PhoneListener>& from,
                                   PhoneServiceRegistration change);
    void scheduleRegistrationWatchdog(const std::shared_ptr<PhoneListener>& from);
    void scheduleListenerRestart(const std::shared_ptr<PhoneListener>& from,
                                 const std::string& reason);
    void refreshInvitation(const std::shared_ptr<PhoneListener>& from);
    void scheduleInvitationRefresh(const std::shared_ptr<PhoneListener>& from,
                                   const PhoneRemoteInvitation& offered);
    void clearInvitation();
    void reportDiscoverable(bool discoverable);
    void accept(std::shared_ptr<PhoneDeviceLink> link);
    bool authorizeDirectConnection(const std::optional<std::string>& listener,
                                   const std::optional<std::string>& invitationID,
                                   const std::optional<std::string>& token,
                                   const std::optional<std::string>& fingerprint);
    void reportConnectionState();
    void closeSession(const std::shared_ptr<PhoneSession>& session);
    void requestApproval(const std::shared_ptr<PhoneSession>& session, const std::string& name,
                         const std::string& code, const std::optional<std::string>& fingerprint);
    void askOwner(const std::shared_ptr<PhoneSession>& session, const std::string& name,
                  const std::string& code, const std::optional<std::string>& fingerprint);
    void stop();
    void updateButtonTitles(ButtonTitles titles);
};

PhoneRemoteServer::PhoneRemoteServer(Environment environment)
    : core_(std::make_shared<Core>(std::move(environment))) {}

PhoneRemoteServer::~PhoneRemoteServer() = default;

// Takes effect at once in the calling thread, whereas the methods below go through the queue.
void PhoneRemoteServer::setCallbacks(RemoteTransportCallbacks callbacks) {
    core_->callbacks = std::move(callbacks);
}

void PhoneRemoteServer::start() {
    core_->queue().post([weak = std::weak_ptr<Core>(core_)] {
        if (auto self = weak.lock()) {
            self->shouldRun = true;
            self->startListener();
        }
    });
}

void PhoneRemoteServer::stop() {
    core_->queue().post([weak = std::weak_ptr<Core>(core_)] {
        if (auto self = weak.lock()) {
            self->stop();
        }
    });
}

void PhoneRemoteServer::updateButtonTitles(ButtonTitles titles) {
    core_->queue().post([weak = std::weak_ptr<Core>(core_), titles = std::move(titles)]() mutable {
        if (auto self = weak.lock()) {
            self->updateButtonTitles(std::move(titles));
        }
    });
}

// Does nothing while a listener exists, so a repeated start() is harmless, and nothing once stop()
// has run, which is what disarms a restart still waiting.
void PhoneRemoteServer::Core::startListener() {
    if (!shouldRun || listener) {
        return;
    }
    listenerID = core::Uuid::random().toLowerString();
    isAnnouncementUnavailable = false;
    auto created = env.listeners.makeListener(env.macName);
    // No new attempt is scheduled after this failure; the listener stays empty, so a later start()
    // can try again.
    if (!created.listener) {
        log("PHONE REMOTE listener_create_failed error=" + created.error);
        return;
    }
    const std::weak_ptr<Core> weak = weak_from_this();
    // The handlers are stored in the listener itself. A shared pointer in them would make it own
    // itself and never be freed.
    const std::weak_ptr<PhoneListener> from = created.listener;
    created.listener->setHandlers({
        .onState =
            [weak, from](PhoneListenerState state, std::string error) {
                auto self = weak.lock();
                auto listener = from.lock();
                if (self && listener) {
                    self->handleListenerState(listener, state, error);
                }
            },
        .onRegistration =
            [weak, from](PhoneServiceRegistration change) {
                auto self = weak.lock();
                auto listener = from.lock();
                if (self && listener) {
                    self->handleServiceRegistration(listener, change);
                }
            },
        .onConnection =
            [weak](std::shared_ptr<PhoneDeviceLink> link) {
                if (auto self = weak.lock()) {
                    self->accept(std::move(link));
                } else {
                    // With no server left to make a session, the link is ended here rather than
                    // left open without anyone to answer.
                    link->cancel();
                }
            },
    });
    // The field has to be set before start(): an event raised during start() is compared with it
    // and would otherwise be dropped as coming from an old listener.
    listener = created.listener;
    listener->start();
}

void PhoneRemoteServer::Core::handleListenerState(const std::shared_ptr<PhoneListener>& from,
                                                  PhoneListenerState state,
                                                  const std::string& error) {
    if (from != listener) {
        return;
    }
    switch (state) {
        case PhoneListenerState::waiting:
            log("PHONE REMOTE listener_waiting error=" + error);
            break;
        case PhoneListenerState::failed:
            log("PHONE REMOTE listener_failed error=" + error);
            scheduleListenerRestart(from, "listener_failed");
            break;
        // From here the port can go into an invitation, so phones can connect by address even
        // before the announcement is made. The watchdog then gives the announcement a limited time
        // to appear.
        case PhoneListenerState::ready:
            log("PHONE REMOTE listener_ready name=" + env.macName);
            refreshInvitation(from);
            scheduleRegistrationWatchdog(from);
            break;
    }
}

void PhoneRemoteServer::Core::handleServiceRegistration(const std::shared_ptr<PhoneListener>& from,
                                                        PhoneServiceRegistration change) {
    if (from != listener) {
        return;
    }
    switch (change) {
        case PhoneServiceRegistration::added:
            isServiceRegistered = true;
            isAnnouncementUnavailable = false;
            registrationWatchdog.cancel();
            log("PHONE REMOTE service_published");
            reportDiscoverable(true);
            break;
        case PhoneServiceRegistration::unavailable:
            // Phones still reach the listener through the invitation's addresses: keep it, and
            // its invitation, rather than restarting it until a daemon appears.
            isServiceRegistered = false;
            isAnnouncementUnavailable = true;
            registrationWatchdog.cancel();
            // reportDiscoverable(false) sets this flag, so repeated news of a missing daemon is
            // neither logged nor reported again until a publication or stop() clears it.
            if (!isUndiscoverableReported) {
                log("PHONE REMOTE service_unavailable reason=avahi_not_running");
                reportDiscoverable(false);
            }
            break;
        // Unlike "unavailable", this means that an existing announcement was lost, and a new
        // listener is the way to get it back.
        case PhoneServiceRegistration::removed:
            isServiceRegistered = false;
            log("PHONE REMOTE service_removed");
            scheduleListenerRestart(from, "service_removed");
            break;
        case PhoneServiceRegistration::other:
            log("PHONE REMOTE service_registration_unknown");
            break;
    }
}

void PhoneRemoteServer::Core::scheduleRegistrationWatchdog(
    const std::shared_ptr<PhoneListener>& from) {
    registrationWatchdog.cancel();
    const std::weak_ptr<Core> weak = weak_from_this();
    const std::weak_ptr<PhoneListener> weakListener = from;
    registrationWatchdog =
        core::ScheduledTask(queue(), queue().postAfter(registrationTimeout, [weak, weakListener] {
            auto self = weak.lock();
            auto listener = weakListener.lock();
            // The conditions are tested again because the listener may have been replaced or the
            // server stopped during the wait. A missing daemon is excluded, since a restart would
            // not bring it back.
            if (!self || !listener || listener != self->listener || !self->shouldRun ||
                self->isServiceRegistered || self->isAnnouncementUnavailable) {
                return;
            }
            self->log("PHONE REMOTE service_publish_timeout");
            self->scheduleListenerRestart(listener, "service_publish_timeout");
        }));
}

// Replaces only the listener and its invitation. Sessions in the map are left alone, so a
// connected phone is not dropped by a restart.
void PhoneRemoteServer::Core::scheduleListenerRestart(const std::shared_ptr<PhoneListener>& from,
                                                      const std::string& reason) {
    if (!shouldRun || from != listener) {
        return;
    }
    registrationWatchdog.cancel();
    invitationRefresh.cancel();
    isServiceRegistered = false;
    clearInvitation();
    // The field is emptied before cancel(), so an event that cancel() raises no longer matches the
    // current listener and cannot schedule a second restart.
    auto old = std::move(listener);
    listener.reset();
    old->cancel();
    log("PHONE REMOTE listener_restart reason=" + reason);
    // The pause is not owned by a field: a stop() meanwhile makes startListener() do nothing.
    queue().postAfter(restartPause, [weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            self->startListener();
        }
    });
}

void PhoneRemoteServer::Core::reportDiscoverable(bool discoverable) {
    // The flag stores the opposite of the argument. Initially it is false, so
    // reportDiscoverable(true) returns without a call, while reportDiscoverable(false) sets it and
    // tells the owner once.
    if (isUndiscoverableReported == !discoverable) {
        return;
    }
    isUndiscoverableReported = !discoverable;
    if (callbacks.onDiscoverabilityChange) {
        callbacks.onDiscoverabilityChange(discoverable);
    }
}

// The owner is told even when there was no invitation before, so its callback has to accept
// repeated empty values.
void PhoneRemoteServer::Core::clearInvitation() {
    invitation.reset();
    if (callbacks.onInvitationChange) {
        callbacks.onInvitationChange(std::nullopt);
    }
}

// Replaces the invitation by one with a new identifier and token, or clears it when the listener,
// its port or a usable address is lacking. Addresses are read anew each time, so a change of
// network shows up at the next refresh.
void PhoneRemoteServer::Core::refreshInvitation(const std::shared_ptr<PhoneListener>& from) {
    if (!shouldRun || from != listener || !listenerID || !from->port()) {
        clearInvitation();
        return;
    }
    const auto hosts = localNetworkAddresses(env.interfaces());
    if (hosts.empty()) {
        log("PHONE REMOTE invitation_unavailable reason=no_local_address");
        clearInvitation();
        return;
    }
    // The hosts are not empty here, so this yields a value and the dereference below holds. The
    // callback in between cannot reset it through stop(), which only posts its work.
    invitation =
        makePhoneRemoteInvitation(*listenerID, *from->port(), hosts, queue().clock().now());
    if (callbacks.onInvitationChange) {
        callbacks.onInvitationChange(invitation);
    }
    // This counts the addresses found, before the invitation cuts them to its maximum: ten found
    // are logged as ten, though eight are offered.
    log("PHONE REMOTE invitation_ready hosts=" + std::to_string(hosts.size()));
    scheduleInvitationRefresh(from, *invitation);
}

void PhoneRemoteServer::Core::scheduleInvitationRefresh(const std::shared_ptr<PhoneListener>& from,
                                                        const PhoneRemoteInvitation& offered) {
    invitationRefresh.cancel();
    const core::Duration untilExpiry = offered.expiresAt - queue().clock().now();
    // Normally the wait is the full validity of 600 seconds. If the wall clock was moved forward
    // and the time left is, say, minus 5 seconds, the lower bound makes it 1 second, so refreshes
    // cannot follow one another without pause.
    const core::Duration delay = std::max<core::Duration>(std::chrono::seconds{1}, untilExpiry);
    const std::weak_ptr<Core> weak = weak_from_this();
    const std::weak_ptr<PhoneListener> weakListener = from;
    invitationRefresh = core::ScheduledTask(
        queue(), queue().postAfter(delay, [weak, weakListener, id = offered.invitationID] {
            auto self = weak.lock();
            auto listener = weakListener.lock();
            // The identifier ties the timer to the invitation it was set for. If that one was used
            // and replaced meanwhile, the newer invitation is left untouched.
            if (!self || !listener || listener != self->listener || !self->invitation ||
                self->invitation->invitationID != id) {
                return;
            }
            self->refreshInvitation(listener);
        }));
}

// Closing can lead to onClosed, which erases the session from the map. Callers therefore collect
// the sessions in a container of their own first and never close while iterating over clients.
void PhoneRemoteServer::Core::closeSession(const std::shared_ptr<PhoneSession>& session) {
    session->link()->cancel();
    session->close();
}

// A new link pushes out the sessions still waiting for approval, so one unapproved phone at most
// remains. An approved phone keeps its session until the newcomer is approved too.
void PhoneRemoteServer::Core::accept(std::shared_ptr<PhoneDeviceLink> link) {
    std::vector<std::shared_ptr<PhoneSession>> waiting;
    for (const auto& [key, session] : clients) {
        if (!session->isApproved()) {
            waiting.push_back(session);
        }
    }
    for (const auto& session : waiting) {
        closeSession(session);
    }

    auto session = std::make_shared<PhoneSession>(link, queue(), env.macName, env.appVersion,
                                                  env.logger, buttonTitles);
    // The session has to be in the map before the link starts, since later steps look for it there
    // and reportConnectionState() counts only what the map holds.
    clients.emplace(session.get(), session);
    session->makeKeyPair = env.makeKeyPair;
    // The map owns the session and the session owns these callbacks, so a shared pointer captured
    // in them would form a cycle that keeps both objects alive.
    const std::weak_ptr<Core> weak = weak_from_this();
    const std::weak_ptr<PhoneSession> weakSession = session;
    auto& c = session->callbacks;
    c.onCryptoUnavailable = [weak](const std::string& error) {
        auto self = weak.lock();
        // The flag belongs to the server, not to the session, so further phones that meet the same
        // problem cause no second message.
        if (!self || self->isCryptoUnavailableReported) {
            return;
        }
        self->isCryptoUnavailableReported = true;
        self->log("PHONE REMOTE crypto_unavailable error=" + error);
        if (self->callbacks.onCryptoUnavailable) {
            self->callbacks.onCryptoUnavailable();
        }
    };
    // The phone approved last wins. Reporting after the others are closed, from the state of all
    // clients, means that a change from one approved phone to another need not look like a
    // disconnection.
    c.onApproved = [weak, weakSession] {
        auto self = weak.lock();
        auto approved = weakSession.lock();
        if (!self || !approved) {
            return;
        }
        std::vector<std::shared_ptr<PhoneSession>> others;
        for (const auto& [key, other] : self->clients) {
            if (other != approved) {
                others.push_back(other);
            }
        }
        for (const auto& other : others) {
            self->closeSession(other);
        }
        self->reportConnectionState();
    };
    // Without a server or a callback the answer is no, so a phone counts as known only if the
    // owner says so.
    c.isIdentityTrusted = [weak](const std::string& fingerprint) {
        auto self = weak.lock();
        return self && self->callbacks.isIdentityTrusted &&
               self->callbacks.isIdentityTrusted(fingerprint);
    };
    c.authorizeDirectConnection = [weak](const auto& listener, const auto& invitationID,
                                         const auto& token, const auto& fingerprint) {
        auto self = weak.lock();
        return self && self->authorizeDirectConnection(listener, invitationID, token, fingerprint);
    };
    c.onApprovalRequested = [weak, weakSession](const std::string& name, const std::string& code,
                                                const std::optional<std::string>& fingerprint) {
        auto self = weak.lock();
        auto asking = weakSession.lock();
        if (self && asking) {
            self->requestApproval(asking, name, code, fingerprint);
        }
    };
    c.onCommand = [weak](RemoteButton button, Done done) {
        auto self = weak.lock();
        // The session expects an answer through done, so a command that nobody handles is answered
        // with false instead of being left open.
        if (!self || !self->callbacks.onCommand) {
            return done(false);
        }
        self->callbacks.onCommand(button, std::move(done));
    };
    c.onButtonEvent = [weak](RemoteButton button, RemoteButtonPhase phase, Done done) {
        auto self = weak.lock();
        if (!self || !self->callbacks.onButtonEvent) {
            return done(false);
        }
        self->callbacks.onButtonEvent(button, phase, std::move(done));
    };
    c.onVoiceStart = [weak](std::function<void(RemoteVoiceStartResult)> reply) {
        auto self = weak.lock();
        if (!self) {
            return reply(RemoteVoiceStartResult::unavailable);
        }
        askVoiceStart(self->callbacks, std::move(reply));
    };
    c.onVoiceStop = [weak] {
        if (auto self = weak.lock(); self && self->callbacks.onVoiceStop) {
            self->callbacks.onVoiceStop();
        }
    };
    c.onAudio = [weak](const AudioSamples& samples) {
        if (auto self = weak.lock(); self && self->callbacks.onAudio) {
            self->callbacks.onAudio(samples);
        }
    };
    c.onClosed = [weak, weakSession] {
        // The locked pointer keeps the session alive past its removal from the map. The approval
        // state is read first because it decides whether the owner hears of a button reset or of a
        // cancelled request.
        auto self = weak.lock();
        auto closed = weakSession.lock();
        if (!self || !closed) {
            return;
        }
        // A phone that vanishes between two phases of a button sends nothing further, so the owner
        // is told to reset its button events.
        if (closed->isApproved() && self->callbacks.onButtonEventsReset) {
            self->callbacks.onButtonEventsReset();
        }
        // Only a request that reached the owner can be cancelled, and only by its identity.
        if (closed->requestedApproval() && !closed->isApproved() && closed->approvalRequestId &&
            self->callbacks.onApprovalCancelled) {
            self->callbacks.onApprovalCancelled(*closed->approvalRequestId);
        }
        self->clients.erase(closed.get());
        self->reportConnectionState();
    };

    // The handler and all session callbacks are in place before start(), so no early state change
    // is missed. The session keeps its link, hence the weak pointer in the other direction.
    link->setStateHandler([weakSession](PhoneLinkState state) {
        if (auto session = weakSession.lock()) {
            session->handleConnectionState(state);
        }
    });
    link->start();
}

// Spaces out the questions put to the owner by at least approvalRequestInterval. There is one slot
// for a waiting request, which is enough because accept() closes earlier unapproved sessions.
void PhoneRemoteServer::Core::requestApproval(const std::shared_ptr<PhoneSession>& session,
                                              const std::string& name, const std::string& code,
                                              const std::optional<std::string>& fingerprint) {
    // With nobody to ask, the phone is refused at once rather than kept waiting.
    if (!callbacks.onApprovalRequested) {
        session->resolveApproval(false);
        return;
    }
    const auto now = queue().clock().monotonicNow();
    // If the interval were 5 seconds and the last question came at 100, a request at 102 would
    // wait 100 + 5 - 102 = 3 seconds, and one at 105 or later would be asked at once.
    if (!lastApprovalRequest || now >= *lastApprovalRequest + approvalRequestInterval) {
        askOwner(session, name, code, fingerprint);
        return;
    }
    // Its turn comes when the interval is over, if it is still there and waiting then.
    pendingApprovalRequest = core::ScheduledTask(
        queue(), queue().postAfter(*lastApprovalRequest + approvalRequestInterval - now,
                                   [weak = weak_from_this(), weakSession = std::weak_ptr(session),
                                    name, code, fingerprint] {
                                       auto self = weak.lock();
                                       auto waiting = weakSession.lock();
                                       // Being alive is not enough: a session that has closed may
                                       // still be held somewhere, so its place in the map is
                                       // checked as well.
                                       if (self && waiting &&
                                           self->clients.contains(waiting.get()) &&
                                           !waiting->isApproved()) {
                                           self->askOwner(waiting, name, code, fingerprint);
                                       }
                                   }));
}

// Needs onApprovalRequested to be set; requestApproval() has checked that before coming here or
// scheduling the call.
void PhoneRemoteServer::Core::askOwner(const std::shared_ptr<PhoneSession>& session,
                                       const std::string& name, const std::string& code,
                                       const std::optional<std::string>& fingerprint) {
    // The interval counts from the moment the owner is really asked, so a delayed request moves
    // the next one back as well.
    lastApprovalRequest = queue().clock().monotonicNow();
    const ApprovalRequest request{nextApprovalRequestId(), name, code, fingerprint};
    // Stored before the callback runs, so that onClosed can name this request when the phone
    // leaves before an answer.
    session->approvalRequestId = request.id;
    callbacks.onApprovalRequested(request,
                                  [weak = weak_from_this(), weakSession = std::weak_ptr(session),
                                   &queue = queue()](bool approved) {
                                      // The owner may answer from any thread, or even before the
                                      // callback returns; posting brings the answer back to the
                                      // queue. The queue is captured by reference and has to
                                      // outlive the reply function.
                                      queue.post([weak, weakSession, approved] {
                                          auto server = weak.lock();
                                          auto session = weakSession.lock();
                                          if (server && session) {
                                              session->resolveApproval(approved);
                                          }
                                      });
                                  });
}

// Decides on the claims a phone makes about an invitation. No claims at all pass, a full set has
// to match the current invitation, and the listener's identifier alone is enough only for a phone
// whose fingerprint the owner trusts. Other combinations are rejected, such as a token without an
// invitation identifier.
bool PhoneRemoteServer::Core::authorizeDirectConnection(
    const std::optional<std::string>& claimedListener,
    const std::optional<std::string>& invitationID, const std::optional<std::string>& token,
    const std::optional<std::string>& fingerprint) {
    const bool trusted =
        fingerprint && callbacks.isIdentityTrusted && callbacks.isIdentityTrusted(*fingerprint);
    if (!claimedListener && !invitationID && !token) {
        return true;
    }
    const auto reject = [this] {
        log("PHONE REMOTE direct_invitation_rejected");
        return false;
    };
    // Comes before the other checks, so links and claims from an earlier listener run fail even
    // for a trusted phone. After stop() there is no identifier and every claim is refused.
    if (!claimedListener || !listenerID || *claimedListener != *listenerID) {
        return reject();
    }
    if (invitationID) {
        if (!token || !invitation) {
            return reject();
        }
        // Expiry is tested here against the clock, so an invitation is not accepted late just
        // because its refresh timer has yet to run.
        if (invitation->expiresAt > queue().clock().now() &&
            invitation->listenerID == *claimedListener &&
            invitation->invitationID == *invitationID && invitation->token == *token) {
            // This makes the token good for one use: the invitation is replaced or cleared before
            // the result is returned, so a second phone with the same link no longer matches. The
            // old timer goes with it.
            invitationRefresh.cancel();
            if (listener) {
                refreshInvitation(listener);
            } else {
                clearInvitation();
            }
            return true;
        }
        return reject();
    }
    // The case of a known phone that returns during the same listener run without an invitation.
    if (!token && trusted) {
        return true;
    }
    return reject();
}

// Counts a phone as connected only once it is approved; waiting sessions do not change what the
// owner sees.
void PhoneRemoteServer::Core::reportConnectionState() {
    const bool connected = std::any_of(clients.begin(), clients.end(), [](const auto& entry) {
        return entry.second->isApproved();
    });
    if (connected == reportedConnectionState) {
        return;
    }
    reportedConnectionState = connected;
    if (callbacks.onConnectionStateChange) {
        callbacks.onConnectionStateChange(connected);
    }
}

// Clears shouldRun first, so that nothing set off by the steps below can start a listener again.
// The time of the last approval request is kept, so stopping and starting does not shorten the
// interval between questions.
void PhoneRemoteServer::Core::stop() {
    shouldRun = false;
    registrationWatchdog.cancel();
    invitationRefresh.cancel();
    pendingApprovalRequest.cancel();
    isServiceRegistered = false;
    isAnnouncementUnavailable = false;
    listenerID.reset();
    clearInvitation();
    // Resets the flag so that the next run can report a missing announcement again. The owner
    // hears of it only if it was told the opposite before.
    reportDiscoverable(true);
    if (auto old = std::move(listener)) {
        listener.reset();
        old->cancel();
    }
    // The map is emptied before the sessions close, so onClosed finds nothing to erase and the
    // loop runs over a container that no callback touches. The owner learns of the disconnection
    // once, before the closing begins.
    auto former = std::move(clients);
    clients.clear();
    reportConnectionState();
    for (const auto& [key, session] : former) {
        closeSession(session);
    }
}

void PhoneRemoteServer::Core::updateButtonTitles(ButtonTitles titles) {
    buttonTitles = std::move(titles);
    // A copy is used because sending may end a session and change the map during the loop.
    std::vector<std::shared_ptr<PhoneSession>> sessions;
    for (const auto& [key, session] : clients) {
        sessions.push_back(session);
    }
    for (const auto& session : sessions) {
        session->setButtonTitles(buttonTitles);
        // All sessions store the new titles, so a phone still waiting for approval has them later.
        // Only an approved one with a session key gets the message now, as it goes out through
        // sendSecure().
        if (session->isApproved() && session->hasSessionKey()) {
            phone::WireMessage message{.type = "buttonTitles"};
            message.buttonTitles = buttonTitles;
            session->sendSecure(message);
        }
    }
}

}  // namespace farvox::transports
