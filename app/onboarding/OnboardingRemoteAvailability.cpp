// The onboarding's remote: the choice of a remote and a control method, the buttons it has seen,
// and the connection of the physical, phone and web remotes.
#include "app/onboarding/OnboardingController.h"
#include "platform/core/Text.h"

namespace farvox::onboarding {

using foundation::RemoteButton;
using foundation::UsageEventSource;

// Skips the question about the remote when one is already connected: the answer and the method are
// filled in and the onboarding goes on to permissions. After the user has gone back to this step,
// one call is held off.
void OnboardingController::autoRouteConnectedPhysicalRemote() {
    const bool suppressed = suppressConnectedPhysicalRemoteAutoRouteOnce_;
    // Used up on every call, even when no remote is connected. Otherwise an old request to go back
    // could hold off a later, wanted routing.
    suppressConnectedPhysicalRemoteAutoRouteOnce_ = false;
    const auto suppressedLine =
        "ONBOARDING NAVIGATION step=remoteAvailability auto_route_suppressed=true "
        "reason=user_back";
    // The step is checked here as well, so a call made during another step cannot pull the user to
    // permissions.
    if (step() == OnboardingStep::remoteAvailability && model_.isConnected()) {
        if (suppressed) {
            log(suppressedLine);
            return;
        }
        // The answer is stored before the method, and both before the step, so that permissions is
        // entered with its method already known. goBack() also relies on the stored answer to lead
        // back here.
        settings_.setOnboardingRemoteAvailability(OnboardingRemoteAvailability::hasRemote);
        selectControlMethod(OnboardingControlMethod::physicalRemote);
        log("ONBOARDING NAVIGATION from=remoteAvailability to=permissions "
            "reason=connected_physical_remote");
        settings_.setOnboardingStep(OnboardingStep::permissions);
        return;
    }
    if (suppressed) {
        log(suppressedLine);
    }
}

// Wakes up the connection of the chosen control method, and does nothing while none is chosen.
// Entering the remote and complete steps uses it, as do some of the recovery actions.
void OnboardingController::refreshFromForeground() {
    switch (settings_.onboardingControlMethod()) {
        case OnboardingControlMethod::unselected:
            break;
        case OnboardingControlMethod::iPhoneApp:
            model_.enablePhoneRemote();
            break;
        case OnboardingControlMethod::webRemote: {
            using Kind = OnboardingWebRemoteState::Kind;
            const auto kind = model_.webRemoteState().kind;
            // Only a web remote that is not running is enabled. One that is connecting, waiting
            // for a phone or its approval, or connected is left alone, so a refresh does not break
            // a pairing under way.
            if (kind == Kind::failed || kind == Kind::disabled || kind == Kind::unavailable) {
                model_.enableWebRemote();
            }
            break;
        }
        case OnboardingControlMethod::physicalRemote:
            // Discovery is touched only once the model has started; the voice trigger below is
            // refreshed in either case.
            if (model_.started()) {
                if (model_.hasDiscoveryBridge()) {
                    model_.restartDiscoveryBridge();
                } else {
                    model_.startDiscoveryBridge();
                }
                log("BLE DISCOVERY refreshed_from_foreground");
            }
            model_.refreshVoiceTrigger(true);
            break;
    }
}

// Handles a physical remote whose buttons arrive although the model reports no connection: the
// missing bridges are started. This happens once per visit, since stepEntered() clears the flag on
// entering the remote step.
void OnboardingController::recoverRemoteConnectionIfNeeded() {
    if (settings_.onboardingControlMethod() == OnboardingControlMethod::physicalRemote &&
        !model_.isConnected() && !observedRemoteButtons_.empty() &&
        !requestedRemoteConnectionRecovery_) {
        // Set before the bridges are started, so further presses do not start them again.
        requestedRemoteConnectionRecovery_ = true;
        model_.startMissingBluetoothBridges();
    }
}

// Ties each mobile method to the one source that belongs to it. With the physical remote or no
// method, no mobile source matches.
bool OnboardingController::mobileSourceMatchesControlMethod(UsageEventSource source) const {
    switch (settings_.onboardingControlMethod()) {
        case OnboardingControlMethod::iPhoneApp:
            return source == UsageEventSource::nearbyPhone;
        case OnboardingControlMethod::webRemote:
            return source == UsageEventSource::webRemote;
        default:
            return false;
    }
}

// Collects the buttons of the physical remote on the two steps that wait for them: on `remote`
// they show that it works, on `controls` they show which buttons were tried. With another method
// or on other steps they are ignored. The sets only grow, so a button held or pressed twice counts
// once.
void OnboardingController::handleActiveRemoteButtons(const std::set<RemoteButton>& buttons) {
    if (settings_.onboardingControlMethod() != OnboardingControlMethod::physicalRemote ||
        buttons.empty()) {
        return;
    }
    if (step() == OnboardingStep::remote) {
        observedRemoteButtons_.insert(buttons.begin(), buttons.end());
        // Must follow the insertion, because the recovery requires at least one observed button.
        recoverRemoteConnectionIfNeeded();
    } else if (step() == OnboardingStep::controls) {
        testedControlButtons_.insert(buttons.begin(), buttons.end());
    }
}

void OnboardingController::handleRemoteButtonPress(RemoteButton button) {
    // A single press takes the same path as a set of one, so the same checks apply.
    handleActiveRemoteButtons({button});
}

// The counterpart for phone and web remotes. An observation from a source other than the chosen
// one is dropped, so a phone still connected cannot confirm the web remote. No recovery follows,
// as that concerns only the physical remote.
void OnboardingController::handleMobileRemoteButtonObservation(
    const OnboardingMobileButtonObservation& observation) {
    if (!mobileSourceMatchesControlMethod(observation.source)) {
        return;
    }
    if (step() == OnboardingStep::remote) {
        observedRemoteButtons_.insert(observation.button);
    } else if (step() == OnboardingStep::controls) {
        testedControlButtons_.insert(observation.button);
    }
}

// Changes the method and ends the connection of the old one. The new one is not started here;
// refreshFromForeground() does that when the remote step is entered.
void OnboardingController::selectControlMethod(OnboardingControlMethod method) {
    act([this, method] {
        const auto old = settings_.onboardingControlMethod();
        // A method that cannot work cannot be chosen, whichever way the card was pressed.
        if (old == method || !isControlMethodChoosable(method)) {
            return;
        }
        // The old remote is shut down before the new method is stored. For the physical remote and
        // for no method there is nothing to stop here.
        if (old == OnboardingControlMethod::iPhoneApp) {
            model_.disablePhoneRemote();
        } else if (old == OnboardingControlMethod::webRemote) {
            model_.stopWebRemoteClient();
            log("WEB REMOTE disabled_by_user");
        }
        settings_.setOnboardingControlMethod(method);
        // The presses came from the old method's remote and prove nothing about the new one.
        observedRemoteButtons_.clear();
        testedControlButtons_.clear();
        // Follows the change of the method, so that the observation is set up for the new one.
        updateMobileButtonObservation();
    });
}

void OnboardingController::selectRemoteAvailability(OnboardingRemoteAvailability availability) {
    act([this, availability] {
        // Choosing the same answer again must not reset the method picked since.
        if (settings_.onboardingRemoteAvailability() == availability) {
            return;
        }
        settings_.setOnboardingRemoteAvailability(availability);
        // The method follows the answer. With the phone in use, choosing hasRemote disables the
        // phone remote, stores physicalRemote and empties both button sets; choosing noRemote also
        // ends the phone, but leaves the method open for the next step.
        if (availability == OnboardingRemoteAvailability::hasRemote) {
            selectControlMethod(OnboardingControlMethod::physicalRemote);
        } else if (availability == OnboardingRemoteAvailability::noRemote) {
            selectControlMethod(OnboardingControlMethod::unselected);
        }
    });
}

bool OnboardingController::isRemoteConnected() const {
    switch (settings_.onboardingControlMethod()) {
        case OnboardingControlMethod::unselected:
            return false;
        case OnboardingControlMethod::physicalRemote:
            // On the remote step a seen button is proof enough, even if the model reports no
            // connection yet. On the other steps only the model counts: one press and no
            // connection gives true on `remote` and false on `controls`.
            return model_.isConnected() ||
                   (step() == OnboardingStep::remote && !observedRemoteButtons_.empty());
        case OnboardingControlMethod::iPhoneApp:
            return model_.isPhoneRemoteConnected();
        case OnboardingControlMethod::webRemote:
            return model_.webRemoteState().kind == OnboardingWebRemoteState::Kind::connected;
    }
    return false;
}

namespace {

using foundation::WebRelayAvailability;

// The web remote's texts without a relay: not set, or set and refused.
struct NoRelayKeys {
    // The fields point to string literals, so the struct can be passed by value and owns nothing.
    const char* title;
    const char* detail;
    // For the method's card, where the choice is offered; the other two are for the web remote's
    // own status.
    const char* card;
};

// Both refusals share the title and differ in the detail and the card text, depending on where the
// refused relay came from.
NoRelayKeys noRelayKeys(WebRelayAvailability relay) {
    switch (relay) {
        case WebRelayAvailability::environmentRefused:
            return {"onboarding.web_remote.relay_refused",
                    "onboarding.web_remote.relay_refused_detail",
                    "onboarding.control_method.web_remote.relay_refused"};
        case WebRelayAvailability::shippedRefused:
            return {"onboarding.web_remote.relay_refused",
                    "onboarding.web_remote.shipped_relay_refused_detail",
                    "onboarding.control_method.web_remote.shipped_relay_refused"};
        // Callers ask only when no relay can be used, so `configured` is not expected here; it
        // gets the same texts as `notSet`.
        case WebRelayAvailability::configured:
        case WebRelayAvailability::notSet:
            break;
    }
    return {"onboarding.web_remote.no_relay", "onboarding.web_remote.no_relay_detail",
            "onboarding.control_method.web_remote.no_relay"};
}

}  // namespace

// Connected wins over awaiting approval. If the model reports both, the title says connected, and
// the detail below checks in the same order so that the two agree.
std::string OnboardingController::iPhoneRemoteStatusTitleKey() const {
    if (model_.isPhoneRemoteConnected()) {
        return "onboarding.iphone_remote.connected";
    }
    return model_.isPhoneRemoteAwaitingApproval() ? "onboarding.iphone_remote.awaiting_approval"
                                                  : "onboarding.iphone_remote.waiting";
}

std::string OnboardingController::iPhoneRemoteConnectionDetailKey() const {
    return !model_.isPhoneRemoteConnected() && model_.isPhoneRemoteAwaitingApproval()
               ? "onboarding.iphone_remote.awaiting_approval_detail"
               : "onboarding.iphone_remote.connection_detail";
}

std::string OnboardingController::webRemoteStatusTitleKey() const {
    using Kind = OnboardingWebRemoteState::Kind;
    // The relay comes first: without one the state of the web remote says nothing useful, and the
    // texts name the relay as the cause.
    if (const auto relay = model_.webRemoteRelayAvailability();
        relay != WebRelayAvailability::configured) {
        return noRelayKeys(relay).title;
    }
    switch (model_.webRemoteState().kind) {
        case Kind::waitingForPhone:
        // Unlike the phone remote, awaiting approval has no title of its own and reads as waiting.
        case Kind::awaitingApproval:
            return "onboarding.web_remote.waiting";
        case Kind::connected:
            return "onboarding.web_remote.connected";
        case Kind::failed:
        case Kind::unavailable:
            return "onboarding.web_remote.unavailable";
        // Shown as preparing, because refreshFromForeground() enables a disabled web remote.
        case Kind::disabled:
            return "onboarding.web_remote.preparing";
        case Kind::connecting:
            return "onboarding.web_remote.connecting";
    }
    return "onboarding.web_remote.preparing";
}

// Offers a retry in the same three states from which refreshFromForeground() enables the web
// remote. The two lists have to stay alike, or a retry would be offered where that refresh does
// nothing.
bool OnboardingController::showsWebRemoteRetry() const {
    using Kind = OnboardingWebRemoteState::Kind;
    const auto kind = model_.webRemoteState().kind;
    // Without a relay a retry changes nothing.
    return model_.isWebRemoteRelayConfigured() &&
           (kind == Kind::failed || kind == Kind::disabled || kind == Kind::unavailable);
}

std::string OnboardingController::webRemoteConnectionDetailKey() const {
    const auto relay = model_.webRemoteRelayAvailability();
    return relay == WebRelayAvailability::configured ? "onboarding.web_remote.connection_detail"
                                                     : noRelayKeys(relay).detail;
}

std::string OnboardingController::controlMethodDetailKey(OnboardingControlMethod method) const {
    // Only the web remote can be refused, and only for its relay, so the relay's card text fits.
    // Another method that could be refused would need a text of its own here.
    if (!isControlMethodChoosable(method)) {
        return noRelayKeys(model_.webRemoteRelayAvailability()).card;
    }
    return detailKey(method);
}

// Decides both whether selectControlMethod() accepts a method and which text its card shows.
// Unselected passes too, which selectRemoteAvailability() needs in order to clear the method.
bool OnboardingController::isControlMethodChoosable(OnboardingControlMethod method) const {
    return method != OnboardingControlMethod::webRemote || model_.isWebRemoteRelayConfigured();
}

}  // namespace farvox::onboarding
