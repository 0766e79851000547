/*
 * Connects the phone, watch and web remotes to the app model and asks the user to approve devices
 * that want to connect. Transport callbacks arrive on the transports' own queues, read at once
 * what they need from a mutex-guarded gate, and post the rest to the main queue, where the model's
 * state is used. An approval request travels from the gate through that queue to a dialog, and the
 * dialog's answer comes back as the transport's decision. The gate is made when the callbacks are
 * installed, so that has to happen before a remote is enabled or stopped. Button titles are worked
 * out here too, pushed to the transports and kept for the next web session.
 */
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "app/automation/KeyLabels.h"
#include "app/foundation/ButtonTexts.h"
#include "app/foundation/LocalizationStore.h"
#include "app/model/BridgeAppModel.h"
#include "platform/core/RawValueTable.h"
#include "platform/core/Text.h"
#include "remote-transports/WebRemoteConfiguration.h"

namespace farvox::model {

using transports::ApprovalRequest;
using transports::Decision;
using transports::RemoteVoiceStartResult;

// The trusted identities and the phone switch, copied by the main thread for the transports'
// queues, which ask about them synchronously.
struct BridgeAppModel::TransportGate {
    // Replaces the whole set instead of merging, so an identity removed from the settings stops
    // matching with the next call.
    void setTrusted(std::set<std::string> fingerprints) {
        std::lock_guard lock(mutex);
        trusted = std::move(fingerprints);
    }
    bool isTrusted(const std::string& fingerprint) const {
        std::lock_guard lock(mutex);
        return trusted.contains(fingerprint);
    }
    void setPhoneRemoteEnabled(bool enabled) {
        std::lock_guard lock(mutex);
        phoneRemoteEnabled = enabled;
    }
    bool isPhoneRemoteEnabled() const {
        std::lock_guard lock(mutex);
        return phoneRemoteEnabled;
    }
    // Noted by the transport at once, before the cancellation reaches the main queue, so a request
    // still queued there is never shown; the cancellation takes the note away.
    void noteVoid(transports::ApprovalRequestId request) {
        // Ids gather here until forgetVoid takes them out, so each note needs the main-queue task
        // that follows it in onApprovalCancelled.
        std::lock_guard lock(mutex);
        voided.insert(request);
    }
    bool isVoid(transports::ApprovalRequestId request) const {
        std::lock_guard lock(mutex);
        return voided.contains(request);
    }
    void forgetVoid(transports::ApprovalRequestId request) {
        std::lock_guard lock(mutex);
        voided.erase(request);
    }

    // Mutable so the const queries can lock it too; it guards the three fields below, which are
    // written on the main thread or a transport's queue and read from either.
    mutable std::mutex mutex;
    std::set<std::string> trusted;
    // Starts off, so phone and watch requests are refused until enablePhoneRemote opens the gate.
    bool phoneRemoteEnabled = false;
    std::set<transports::ApprovalRequestId> voided;
};

namespace {

// The most characters a button title keeps.
constexpr std::size_t kButtonTitleGraphemes = 10;
constexpr std::string_view kEllipsis = "\u2026";

// The code's characters with one space between each two.
std::string spacedCode(const std::string& code) {
    // Works on UTF-8 bytes: a byte of the form 10xxxxxx continues a character and gets no space
    // before it. "1234" becomes "1 2 3 4", while the two bytes C3 A9 of "é" stay together.
    std::string out;
    for (std::size_t i = 0; i < code.size(); ++i) {
        const auto byte = static_cast<unsigned char>(code[i]);
        if (i > 0 && (byte & 0xC0) != 0x80) {
            out.push_back(' ');
        }
        out.push_back(code[i]);
    }
    return out;
}

// Posts a task on the main queue from any thread; it runs only while the model lives. It never
// touches the model itself, which may be going away on the main thread meanwhile.
struct MainHop {
    core::LivenessGuard::Token token;
    // Held as a reference next to the token, so posting needs nothing from the model; the
    // scheduler itself has to outlive the callbacks that carry this.
    core::Scheduler& main;
    void operator()(std::function<void()> task) const {
        main.post([token = token, task = std::move(task)] {
            // Checked when the task runs, not when it is posted, because the model can go away
            // while the task waits. A dropped task tells nobody, so callbacks that owe the
            // transport an answer post by themselves instead of using this.
            if (token.alive()) {
                task();
            }
        });
    }
};

}  // namespace

// Builds the gate first, then gives each transport that exists the shared callbacks plus the state
// reports it alone needs. A null transport in deps_ is simply left out.
void BridgeAppModel::installRemoteTransportCallbacks() {
    const MainHop hop{guard_.token(), mainQueue_};
    // Shared, because the callbacks and the settings subscription hold it as well: a transport can
    // still ask it something after the model has let go of its own pointer.
    transportGate_ = std::make_shared<TransportGate>();
    // The current set is copied in by hand; the subscription below then carries the later changes,
    // including an identity the user has just allowed in presentPhoneApprovalAlert.
    transportGate_->setTrusted(settings_.trustedPhoneIdentityFingerprints());
    trustedIdentitiesSubscription_ = settings_.trustedPhoneIdentityFingerprintsChanges().connect(
        [gate = transportGate_](const std::set<std::string>& fingerprints) {
            gate->setTrusted(fingerprints);
        });
    if (deps_.phoneRemote != nullptr) {
        auto callbacks = remoteTransportCallbacks(MobileVoiceSource::nearbyPhone);
        // Connection state is added per transport since each one publishes to its own flag; the
        // web client reports a richer state through setStateHandler instead.
        callbacks.onConnectionStateChange = [this, hop](bool connected) {
            hop([this, connected] { publish(isPhoneRemoteConnected_, connected); });
        };
        callbacks.onInvitationChange =
            [this, hop](const std::optional<transports::PhoneRemoteInvitation>& invitation) {
                // The invitation comes in by reference and the task runs after that call has
                // returned, so the task captures it by value.
                hop([this, invitation] { publish(phoneRemoteInvitation_, invitation); });
            };
        callbacks.onDiscoverabilityChange = [this, hop](bool discoverable) {
            hop([this, discoverable] { publish(isPhoneRemoteDiscoverable_, discoverable); });
        };
        callbacks.onCryptoUnavailable = [this, hop] {
            hop([this] { publish(isPhoneRemoteInstallationBroken_, true); });
        };
        deps_.phoneRemote->setCallbacks(std::move(callbacks));
    }
    if (deps_.watchRemote != nullptr) {
        auto callbacks = remoteTransportCallbacks(MobileVoiceSource::nearbyWatch);
        callbacks.onConnectionStateChange = [this, hop](bool connected) {
            hop([this, connected] { publish(isWatchRemoteConnected_, connected); });
        };
        deps_.watchRemote->setCallbacks(std::move(callbacks));
    }
    if (deps_.webRemote != nullptr) {
        deps_.webRemote->setCallbacks(remoteTransportCallbacks(MobileVoiceSource::web));
        // The client reports its state on the main queue already.
        deps_.webRemote->setStateHandler(guard_.wrap(
            [this](const transports::WebRemoteSessionState& state) { setWebRemoteState(state); }));
    }
}

// What the three transports share: approvals, buttons and voice, each hopping to the main queue.
transports::RemoteTransportCallbacks BridgeAppModel::remoteTransportCallbacks(
    MobileVoiceSource source) {
    // Tasks that must answer check the token themselves and reply with a refusal when the model is
    // gone; tasks without an answer go through hop and are just dropped.
    transports::RemoteTransportCallbacks callbacks;
    const auto token = guard_.token();
    core::Scheduler& main = mainQueue_;
    const MainHop hop{token, main};
    const bool web = source == MobileVoiceSource::web;
    const auto alertKind = web ? ApprovalAlertKind::web : ApprovalAlertKind::phone;
    // A watch names an identity key it never proves, so no watch is admitted or remembered on
    // it: the user is asked every time. Phones prove theirs.
    const bool provesIdentity = source == MobileVoiceSource::nearbyPhone;
    // The web transport gets no identity callback at all, the watch one that says no, and the
    // phone one that looks in the gate.
    if (provesIdentity) {
        // The transport needs the answer before this returns, so it reads the gate's copy and not
        // the settings, which belong to the main thread.
        callbacks.isIdentityTrusted = [token, gate = transportGate_](const std::string& print) {
            return token.alive() && gate->isTrusted(print);
        };
    } else if (!web) {
        callbacks.isIdentityTrusted = [](const std::string&) { return false; };
    }
    // Every path has to end in decide, since the transport is waiting for it. The switch is read
    // from the gate here, because the published flag belongs to the main thread.
    callbacks.onApprovalRequested = [this, token, &main, web, provesIdentity,
                                     gate = transportGate_](ApprovalRequest request,
                                                            Decision decide) {
        // Phone and watch: refused at once while switched off.
        if (!token.alive() || (!web && !gate->isPhoneRemoteEnabled())) {
            decide(false);
            return;
        }
        // Dropping the fingerprint here is what keeps a watch or web page from being remembered
        // later: presentPhoneApprovalAlert stores an identity only if the request still carries
        // one.
        if (!provesIdentity) {
            request.identityFingerprint.reset();
        }
        // Mutable, so that decide can be moved on into the dialog's handler.
        main.post([this, token, web, request, decide = std::move(decide)]() mutable {
            // The token is tested first because transportGate_ is reached through the model. A
            // request cancelled while it waited in the queue is refused here without a dialog.
            if (!token.alive() || transportGate_->isVoid(request.id)) {
                decide(false);
            } else if (web) {
                presentWebApprovalAlert(request, std::move(decide));
            } else {
                presentPhoneApprovalAlert(request, std::move(decide));
            }
        });
    };
    callbacks.onApprovalCancelled = [this, hop, alertKind,
                                     gate = transportGate_](transports::ApprovalRequestId request) {
        // Noted before the hop: a request task already in the queue runs ahead of the cancellation
        // task and must find the note. By the time the cancellation runs, that request has been
        // refused or its dialog is up, so the note can go.
        gate->noteVoid(request);
        hop([this, alertKind, request] {
            transportGate_->forgetVoid(request);
            const auto& alert = approvalAlert(alertKind);
            // The ids are compared because a newer request may have taken over the dialog; a late
            // cancellation of the old one must leave it open.
            if (alert && alert->request == request) {
                dismissApprovalAlert(alertKind);
            }
        });
    };
    // The page is told just yes or no, while phone and watch get a RemoteVoiceStartResult, so one
    // of two different callbacks is filled in.
    if (web) {
        callbacks.onVoiceStart = [this, token, &main](std::function<void(bool)> reply) {
            main.post([this, token, reply = std::move(reply)]() mutable {
                if (!token.alive()) {
                    reply(false);
                    return;
                }
                handleWebVoiceStart(std::move(reply));
            });
        };
    } else {
        callbacks.onVoiceStartResult = [this, token, &main,
                                        source](std::function<void(RemoteVoiceStartResult)> reply) {
            main.post([this, token, source, reply = std::move(reply)]() mutable {
                if (!token.alive()) {
                    reply(RemoteVoiceStartResult::unavailable);
                    return;
                }
                handleMobileVoiceStart(source, std::move(reply));
            });
        };
    }
    // Buttons: the phone and the watch count as the nearby phone, the page as the web remote.
    const auto usage =
        web ? foundation::UsageEventSource::webRemote : foundation::UsageEventSource::nearbyPhone;
    // The token guards the call on the model: with the model gone, && stops before
    // receiveMobileCommand and done still gets false.
    callbacks.onCommand = [this, token, &main, usage](foundation::RemoteButton button,
                                                      transports::Done done) {
        main.post([this, token, usage, button, done = std::move(done)] {
            done(token.alive() && receiveMobileCommand(button, usage));
        });
    };
    callbacks.onButtonEvent = [this, token, &main, usage](foundation::RemoteButton button,
                                                          transports::RemoteButtonPhase phase,
                                                          transports::Done done) {
        main.post([this, token, usage, button, phase, done = std::move(done)] {
            done(token.alive() && receiveMobileButtonEvent(button, phase, usage));
        });
    };
    callbacks.onButtonEventsReset = [this, hop, usage] {
        hop([this, usage] { resetMobileButtonGestures(usage); });
    };
    callbacks.onVoiceStop = [this, hop, source] {
        hop([this, source] { handleMobileVoiceStop(source); });
    };
    // The samples are captured by value, as the reference is good only for the length of this
    // call.
    callbacks.onAudio = [this, hop, source](const transports::AudioSamples& samples) {
        hop([this, source, samples] { handleMobileVoiceAudio(samples, source); });
    };
    return callbacks;
}

// Does nothing before the model has started or when the switch is already on, so the transports
// are not started twice in a row.
void BridgeAppModel::enablePhoneRemote() {
    if (!started_ || isPhoneRemoteConnectionEnabled_.value()) {
        return;
    }
    publish(isPhoneRemoteConnectionEnabled_, true);
    // Opened before the transports start; a device that asks straight after the start would
    // otherwise be refused by the gate.
    transportGate_->setPhoneRemoteEnabled(true);
    if (deps_.phoneRemote != nullptr) {
        deps_.phoneRemote->start();
    }
    if (deps_.watchRemote != nullptr) {
        deps_.watchRemote->start();
    }
    log("PHONE REMOTE enabled_by_user");
}

// The gate closes before the transports are stopped, so a request that arrives meanwhile is
// refused on the transport's queue. One already waiting on the main queue is caught by the check
// at the top of presentPhoneApprovalAlert.
void BridgeAppModel::disablePhoneRemote() {
    if (!isPhoneRemoteConnectionEnabled_.value()) {
        return;
    }
    publish(isPhoneRemoteConnectionEnabled_, false);
    transportGate_->setPhoneRemoteEnabled(false);
    // Published here directly, so the flags are down without waiting for the transports to report
    // the loss.
    publish(isPhoneRemoteConnected_, false);
    publish(isWatchRemoteConnected_, false);
    onMain([this] { dismissApprovalAlert(ApprovalAlertKind::phone); });
    if (deps_.phoneRemote != nullptr) {
        deps_.phoneRemote->stop();
    }
    if (deps_.watchRemote != nullptr) {
        deps_.watchRemote->stop();
    }
    log("PHONE REMOTE disabled_by_user");
}

namespace {

// A webRelay function given in deps_ wins; without one the relay is read from the process
// environment on each call.
transports::WebRelaySetting configuredRelay(
    const std::function<transports::WebRelaySetting()>& webRelay) {
    return webRelay
               ? webRelay()
               : transports::WebRemoteConfiguration::relay(transports::processEnvironmentMap());
}

}  // namespace

foundation::WebRelayAvailability BridgeAppModel::webRemoteRelayAvailability() const {
    return configuredRelay(deps_.webRelay).availability;
}

void BridgeAppModel::enableWebRemote() {
    if (!started_) {
        return;
    }
    const auto relay = configuredRelay(deps_.webRelay);
    // Without a relay address the client is not started, and the state says unavailable.
    if (!relay.url) {
        setWebRemoteState(transports::WebRemoteSessionState::Unavailable{});
        log("WEB REMOTE unavailable_missing_configuration");
        return;
    }
    // Set before start, so whatever the client reports afterwards comes later and is not
    // overwritten by this.
    setWebRemoteState(transports::WebRemoteSessionState::Connecting{});
    if (deps_.webRemote != nullptr) {
        // An empty computer name is sent as "Mac" and an empty version as no version. The titles
        // are the ones updateRemoteButtonTitles last stored, so the page has them from the start.
        deps_.webRemote->start(transports::WebRemoteStart{
            *relay.url, deps_.computerName.empty() ? std::string("Mac") : deps_.computerName,
            deps_.version.empty() ? std::nullopt : std::optional(deps_.version),
            remoteButtonTitles_});
    }
    log("WEB REMOTE enabled_by_user");
}

// Sets no state itself, unlike stopRemoteTransports; the change shows when the client reports it
// through the handler.
void BridgeAppModel::disableWebRemote() {
    if (deps_.webRemote != nullptr) {
        deps_.webRemote->stop();
    }
    log("WEB REMOTE disabled_by_user");
}

void BridgeAppModel::setWebRemoteState(transports::WebRemoteSessionState state) {
    // Listeners are notified first because the next line moves the state away.
    webRemoteStateChanged.notify(state);
    webRemoteState_ = std::move(state);
}

void BridgeAppModel::stopRemoteTransports() {
    // The casts give the list one element type; a null transport stays null through them and is
    // skipped.
    for (transports::RemoteTransport* transport :
         {static_cast<transports::RemoteTransport*>(deps_.phoneRemote),
          static_cast<transports::RemoteTransport*>(deps_.watchRemote),
          static_cast<transports::RemoteTransport*>(deps_.webRemote)}) {
        if (transport != nullptr) {
            transport->stop();
        }
    }
    publish(isPhoneRemoteConnectionEnabled_, false);
    transportGate_->setPhoneRemoteEnabled(false);
    publish(isPhoneRemoteConnected_, false);
    publish(isWatchRemoteConnected_, false);
    setWebRemoteState(transports::WebRemoteSessionState::Disabled{});
}

// Shows one dialog per kind and remembers it with its request id and a running number. The answer
// is a button index, or nullopt for anything that is not a valid press, which both callers treat
// as a refusal.
void BridgeAppModel::presentApprovalAlert(ApprovalAlertKind kind,
                                          transports::ApprovalRequestId request,
                                          const ApprovalDialogContent& content,
                                          std::function<void(std::optional<int>)> answered) {
    if (deps_.approvalDialogs == nullptr) {
        answered(std::nullopt);
        return;
    }
    // A new request replaces the dialog of its kind, which then answers as dismissed.
    dismissApprovalAlert(kind);
    // Tells this dialog's answer from that of an earlier one of the same kind. If dialog 4 is
    // replaced by dialog 5, a late press in 4 finds number 5 stored and counts as no answer.
    const std::uint64_t number = ++approvalAlertCounter_;
    const auto dialog = deps_.approvalDialogs->present(
        content, [this, token = guard_.token(), kind, number,
                  answered = std::move(answered)](std::optional<int> button) {
            if (!token.alive()) {
                answered(std::nullopt);
                return;
            }
            auto& alert = approvalAlert(kind);
            if (!alert || alert->number != number) {
                answered(std::nullopt);
                return;
            }
            // Cleared before answered runs, because the handler may call disablePhoneRemote, which
            // would otherwise find this dialog and dismiss it again.
            alert.reset();
            publishAwaitingApproval(kind);
            answered(button);
        });
    approvalAlert(kind) = ApprovalAlert{dialog, request, number};
    publishAwaitingApproval(kind);
}

void BridgeAppModel::publishAwaitingApproval(ApprovalAlertKind kind) {
    // Only the phone kind, which the watch shares, has a flag to publish; a web alert leaves it
    // alone.
    if (kind == ApprovalAlertKind::phone) {
        publish(isPhoneRemoteAwaitingApproval_, phoneApprovalAlert_.has_value());
    }
}

void BridgeAppModel::presentPhoneApprovalAlert(const ApprovalRequest& request, Decision decide) {
    // The switch is checked again here, since it may have been turned off after the gate let the
    // request through.
    if (!isPhoneRemoteConnectionEnabled_.value()) {
        decide(false);
        return;
    }
    const foundation::LocalizationStore localization(settings_);
    ApprovalDialogContent content;
    content.messageText =
        localization.format("connection.approval.phone.message", {request.deviceName});
    // Only an identity the device proved is remembered when it is allowed (the watch's is
    // dropped before this), so only then does the text promise it.
    content.informativeText = localization.format(
        core::containsFolded(request.deviceName, "watch")
            ? "connection.approval.phone.informative_watch"
            : "connection.approval.phone.informative_iphone",
        {localization.string(request.identityFingerprint ? "connection.approval.phone.trusted"
                                                         : "connection.approval.phone.not_kept")});
    // The spaced code is for the eye; the accessibility text takes the code as it came, without
    // the added spaces.
    content.codeText = spacedCode(request.pairingCode);
    content.codeAccessibilityLabel =
        localization.format("connection.approval.code_accessibility", {request.pairingCode});
    content.codeWidth = 304;
    // The order matters: the handler below goes by index, 0 for allow, 1 for deny and 2 for giving
    // up waiting.
    content.buttons = {localization.string("connection.approval.allow"),
                       localization.string("connection.approval.deny"),
                       localization.string("connection.phone.cancel_waiting")};
    presentApprovalAlert(ApprovalAlertKind::phone, request.id, content,
                         [this, fingerprint = request.identityFingerprint,
                          decide = std::move(decide)](std::optional<int> button) {
                             // An empty optional never equals a number, so a dismissed dialog
                             // falls to the last branch and is refused, just like deny.
                             if (button == 0) {
                                 if (fingerprint) {
                                     settings_.trustPhoneIdentityFingerprint(*fingerprint);
                                 }
                                 decide(true);
                             } else if (button == 2) {
                                 // The transport gets its refusal before disablePhoneRemote stops
                                 // it.
                                 decide(false);
                                 disablePhoneRemote();
                             } else {
                                 decide(false);
                             }
                         });
}

void BridgeAppModel::presentWebApprovalAlert(const ApprovalRequest& request, Decision decide) {
    const foundation::LocalizationStore localization(settings_);
    ApprovalDialogContent content;
    content.messageText =
        localization.format("connection.approval.web.message", {request.deviceName});
    content.informativeText = localization.string("connection.approval.web.informative");
    content.codeText = spacedCode(request.pairingCode);
    content.codeAccessibilityLabel =
        localization.format("connection.approval.code_accessibility", {request.pairingCode});
    content.codeWidth = 300;
    content.buttons = {localization.string("connection.approval.allow"),
                       localization.string("connection.approval.deny")};
    // Two buttons only, and nothing is remembered: index 0 allows, while deny and a dismissed
    // dialog both compare as false.
    presentApprovalAlert(
        ApprovalAlertKind::web, request.id, content,
        [decide = std::move(decide)](std::optional<int> button) { decide(button == 0); });
}

void BridgeAppModel::dismissApprovalAlert(ApprovalAlertKind kind) {
    auto& alert = approvalAlert(kind);
    if (!alert) {
        return;
    }
    // The handle is copied and the entry cleared before the dialog is told to close. Its answer,
    // even one given during dismiss, then finds no entry and becomes nullopt, so the waiting
    // transport is refused.
    const auto dialog = alert->dialog;
    alert.reset();
    publishAwaitingApproval(kind);
    if (deps_.approvalDialogs != nullptr) {
        deps_.approvalDialogs->dismiss(dialog);
    }
}

// Cuts by graphemes, so a character made of several code points is not split. "Screenshots" has
// 11, so 9 are kept and the ellipsis is the tenth: "Screensho…". "Activate window" is cut after
// its space, which is trimmed: "Activate…".
std::string remoteButtonTitle(std::string_view title) {
    if (core::graphemeCount(title) <= kButtonTitleGraphemes) {
        return core::repairUtf8(title);
    }
    // No space before the ellipsis.
    return core::trimWhiteSpace(core::truncateGraphemes(title, kButtonTitleGraphemes - 1)) +
           std::string(kEllipsis);
}

// Collects titles for the buttons whose action differs from the default; a button missing from the
// result still does its default action.
void BridgeAppModel::updateRemoteButtonTitles(
    const foundation::ButtonBindings& bindings, const foundation::ButtonShortcuts& shortcuts,
    const foundation::ButtonApplicationProfileIDs& applicationProfileIDs,
    const std::vector<foundation::CustomApplicationProfile>& profiles,
    const foundation::LocalizationStore& localization) {
    using foundation::ButtonAction;
    const auto& defaults = foundation::AppSettings::defaultButtonBindings();
    transports::ButtonTitles titles;
    for (const auto& [button, rawValue] : core::RawValueTable<foundation::RemoteButton>::entries) {
        const auto bound = bindings.find(button);
        // A button without a binding counts as disabled, so it gets a title saying so unless
        // disabled is also its default.
        const ButtonAction action =
            bound != bindings.end() ? bound->second : ButtonAction::disabled;
        const auto fallback = defaults.find(button);
        if (fallback != defaults.end() && fallback->second == action) {
            continue;
        }
        // Stays empty when the shortcut or the application profile cannot be found, for example
        // after a profile was deleted; the action's general title is used then.
        std::optional<std::string> title;
        if (action == ButtonAction::customShortcut) {
            if (const auto shortcut = shortcuts.find(button); shortcut != shortcuts.end()) {
                title = automation::keyCombinationLabel(shortcut->second, localization,
                                                        settings_.dictationKey());
            }
        } else if (action == ButtonAction::openCustomApplication) {
            if (const auto id = applicationProfileIDs.find(button);
                id != applicationProfileIDs.end()) {
                for (const auto& profile : profiles) {
                    if (profile.id == id->second) {
                        title = profile.displayName;
                        break;
                    }
                }
            }
        }
        // Keyed by the button's raw value, the form in which the transports take it.
        titles[std::string(rawValue)] =
            remoteButtonTitle(title ? *title : foundation::titleText(action, localization));
    }
    // Kept for enableWebRemote, which hands the titles over when it starts a session.
    remoteButtonTitles_ = titles;
    for (transports::RemoteTransport* transport :
         {static_cast<transports::RemoteTransport*>(deps_.phoneRemote),
          static_cast<transports::RemoteTransport*>(deps_.watchRemote),
          static_cast<transports::RemoteTransport*>(deps_.webRemote)}) {
        if (transport != nullptr) {
            transport->updateButtonTitles(titles);
        }
    }
}

}  // namespace farvox::model
