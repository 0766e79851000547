/*
 * Turns the flags and states of the connection page into localization keys, tints and the order of
 * its sections. The functions keep no state and work from their arguments, so ConnectionPage can
 * call them anew in each build. Statuses and buttons come back as keys for the page to look up,
 * while the count of trusted phones comes back as finished text. connectionSections() settles the
 * order that ConnectionPage::build() then walks through.
 */
#include "app/settings/ConnectionRows.h"

#include <algorithm>

namespace farvox::settings {

// The order of the tests is the priority: a connected phone shows green even with
// isInstallationBroken set, and a broken installation shows red only while the remote is enabled.
StatusText phoneStatus(const PhoneRemoteFlags& flags) {
    if (flags.isPhoneConnected) {
        return {"connection.phone.connected", StatusTint::green};
    }
    if (flags.isEnabled) {
        return flags.isInstallationBroken
                   ? StatusText{"connection.phone.installation_broken", StatusTint::red}
                   : StatusText{"connection.phone.enabled", StatusTint::orange};
    }
    return {"connection.phone.not_enabled", StatusTint::secondary};
}

std::string phoneButtonKey(const PhoneRemoteFlags& flags) {
    if (flags.isPhoneConnected) {
        return "connection.phone.disconnect";
    }
    return flags.isEnabled ? "connection.phone.cancel_waiting" : "connection.phone.connect";
}

bool isPhoneButtonProminent(const PhoneRemoteFlags& flags) {
    return !flags.isEnabled;
}

StatusText watchStatus(const PhoneRemoteFlags& flags) {
    if (flags.isWatchConnected) {
        return {"connection.watch.connected", StatusTint::green};
    }
    if (flags.isEnabled) {
        return {"connection.watch.enabled", StatusTint::orange};
    }
    return {"connection.phone.not_enabled", StatusTint::secondary};
}

std::string watchButtonKey(const PhoneRemoteFlags& flags) {
    if (flags.isWatchConnected) {
        return "connection.watch.disconnect";
    }
    return flags.isEnabled ? "connection.watch.cancel_waiting" : "connection.watch.connect";
}

StatusText webRemoteStatus(WebRemoteState state) {
    switch (state) {
        case WebRemoteState::waitingForPhone:
            return {"connection.web.waiting_scan", StatusTint::secondary};
        case WebRemoteState::awaitingApproval:
            return {"connection.web.waiting_approval", StatusTint::secondary};
        case WebRemoteState::connected:
            return {"connection.web.connected", StatusTint::green};
        case WebRemoteState::failed:
            return {"connection.web.failed", StatusTint::orange};
        case WebRemoteState::disabled:
            return {"connection.web.disabled", StatusTint::secondary};
        case WebRemoteState::unavailable:
            return {"connection.web.unavailable", StatusTint::orange};
        case WebRemoteState::connecting:
            return {"connection.web.connecting", StatusTint::secondary};
    }
    // Reached only by a value that no case names. The switch has no default, so a compiler can
    // warn about a new enumerator without a case.
    return {"connection.web.disabled", StatusTint::secondary};
}

// In these states the button offers to connect; in the others it offers to show the code.
bool isWebRemoteStopped(WebRemoteState state) {
    return state == WebRemoteState::failed || state == WebRemoteState::disabled ||
           state == WebRemoteState::unavailable;
}

// A text about the relay comes first; the ordinary help stands in when noRelayTextKey() gives
// none.
std::string webRemoteHelpKey(foundation::WebRelayAvailability relay) {
    return std::string(foundation::noRelayTextKey(relay).value_or("connection.web.help_short"));
}

std::string webRemoteButtonKey(WebRemoteState state) {
    return isWebRemoteStopped(state) ? "connection.web.connect" : "connection.web.show_qr";
}

StatusText voiceStreamingStatus(bool isStreaming) {
    return isStreaming ? StatusText{"connection.status.voice_streaming", StatusTint::orange}
                       : StatusText{"connection.status.voice_ready", StatusTint::blue};
}

StatusTint remoteConnectionTint(bool isConnected) {
    return isConnected ? StatusTint::green : StatusTint::orange;
}

std::string trustedDevicesCountText(std::size_t count,
                                    const foundation::LocalizationStore& localization) {
    return localization.format("connection.trusted_devices.count_long", {std::to_string(count)});
}

// An unselected tool counts too, so the section also shows before a choice is made.
bool needsInputMethodCompatibility(foundation::OnboardingVoiceTool tool) {
    return tool == foundation::OnboardingVoiceTool::doubao ||
           tool == foundation::OnboardingVoiceTool::unselected;
}

std::vector<ConnectionSection> connectionSections(foundation::OnboardingControlMethod method,
                                                  foundation::OnboardingVoiceTool tool,
                                                  bool phoneWaits) {
    using Method = foundation::OnboardingControlMethod;
    // Each list names all three methods, so the choice changes only their order and none drops off
    // the page.
    std::vector<ConnectionSection> methods;
    switch (method) {
        case Method::iPhoneApp:
            methods = {ConnectionSection::phoneRemote, ConnectionSection::webRemote,
                       ConnectionSection::bluetoothRemote};
            break;
        case Method::webRemote:
            methods = {ConnectionSection::webRemote, ConnectionSection::phoneRemote,
                       ConnectionSection::bluetoothRemote};
            break;
        case Method::physicalRemote:
        case Method::unselected:
            methods = {ConnectionSection::bluetoothRemote, ConnectionSection::phoneRemote,
                       ConnectionSection::webRemote};
            break;
    }
    std::vector<ConnectionSection> sections{methods.front(), ConnectionSection::voiceOutput};
    if (needsInputMethodCompatibility(tool)) {
        sections.push_back(ConnectionSection::inputMethod);
    }
    // Skips the method already placed in front. For iPhoneApp with doubao the result is phone,
    // output, input method, web, bluetooth.
    sections.insert(sections.end(), methods.begin() + 1, methods.end());
    if (phoneWaits) {
        const auto phone =
            std::find(sections.begin(), sections.end(), ConnectionSection::phoneRemote);
        // The comparison adds 1 when the voice remote is in front, so it keeps the first place and
        // the phone comes second.
        const auto lead =
            sections.begin() + (sections.front() == ConnectionSection::bluetoothRemote);
        // Moves the phone to `lead` and the sections between back by one, in their order:
        // bluetooth, output, input method, phone, web becomes bluetooth, phone, output, input
        // method, web. A phone already at `lead` stays. `phone + 1` is valid because the phone is
        // in each of the lists above.
        std::rotate(lead, phone, phone + 1);
    }
    return sections;
}

}  // namespace farvox::settings
