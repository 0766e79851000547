// The onboarding's permissions: the refresh while the page is shown, the readings of the
// permission source and the system's function-key usage.
#include "app/onboarding/OnboardingController.h"
#include "app/onboarding/OnboardingInputSources.h"

namespace farvox::onboarding {

namespace {

constexpr auto kPermissionRefreshInterval = std::chrono::seconds(1);

}  // namespace

// Starts or stops the polling to fit the current step and visibility. It can be called at any
// time: a timer that already runs is left alone, so repeated calls do not push its next tick back.
void OnboardingController::updatePermissionRefresh() {
    const auto shown = step();
    const bool wanted =
        onScreen_ && (shown == OnboardingStep::permissions || shown == OnboardingStep::voiceTool);
    if (!wanted) {
        permissionTimer_.stop();
    } else if (!permissionTimer_.isRunning()) {
        permissionTimer_.start(kPermissionRefreshInterval,
                               [this] { handle([this] { handlePermissionRefreshTick(); }); });
    }
}

void OnboardingController::handlePermissionRefreshTick() {
    refreshPermissionState();
    // The function-key usage matters on the voice-tool step only, and it is not read from the
    // system while the options override its availability.
    if (step() == OnboardingStep::voiceTool && !options_.systemFunctionKeyAvailableOverride) {
        readSystemFunctionKeyUsage();
    }
}

void OnboardingController::applyPermissions(
    const std::optional<desktop::PermissionSnapshot>& snapshot) {
    // The raw reading is kept beside the mapped access because bluetoothDetailKey() needs it
    // together with the reason for the unavailability.
    bluetoothReading_ = snapshot ? std::optional(snapshot->bluetooth) : std::nullopt;
    bluetoothUnavailability_ =
        snapshot ? snapshot->bluetoothUnavailability : desktop::BluetoothUnavailability::none;
    // No snapshot means not known yet: Bluetooth becomes notDetermined, not denied, while the two
    // plain flags can only say not granted.
    if (!snapshot) {
        bluetoothAccess_ = OnboardingBluetoothAccess::notDetermined;
        inputMonitoringGranted_ = false;
        accessibilityGranted_ = false;
        return;
    }
    switch (snapshot->bluetooth) {
        case desktop::PermissionState::granted:
            bluetoothAccess_ = OnboardingBluetoothAccess::granted;
            break;
        case desktop::PermissionState::denied:
            bluetoothAccess_ = OnboardingBluetoothAccess::denied;
            break;
        case desktop::PermissionState::unavailable:
            bluetoothAccess_ = OnboardingBluetoothAccess::unavailable;
            break;
    }
    // Denied and unavailable both end up as false here; only Bluetooth keeps them apart.
    inputMonitoringGranted_ = snapshot->inputMonitoring == desktop::PermissionState::granted;
    accessibilityGranted_ = snapshot->accessibility == desktop::PermissionState::granted;
}

void OnboardingController::refreshPermissionState() {
    // The newest reading now; a newer one arrives through the source's change stream.
    applyPermissions(desktop_.permissions.latest());
    desktop_.permissions.refresh();
}

void OnboardingController::readSystemFunctionKeyUsage() {
    systemFunctionKeyUsage_ = onboarding::systemFunctionKeyUsage();
}

// The method is checked first, so a phone or web remote gets its own text even when Bluetooth is
// unavailable. Otherwise an unavailability with a known reason has that reason's raw value
// appended to the key, and one with the reason `none` falls through to the general text.
std::string OnboardingController::bluetoothDetailKey() const {
    const auto method = settings_.onboardingControlMethod();
    if (foundation::usesPhoneOrWebRemote(method)) {
        return "onboarding.permissions.bluetooth.detail_phone";
    }
    if (bluetoothReading_ == desktop::PermissionState::unavailable &&
        bluetoothUnavailability_ != desktop::BluetoothUnavailability::none) {
        return "permission.bluetooth.unavailable." +
               std::string(core::rawValue(bluetoothUnavailability_));
    }
    return "onboarding.permissions.bluetooth.detail";
}

bool OnboardingController::showsInputMonitoring() const {
    const auto method = settings_.onboardingControlMethod();
    // Unselected is ruled out first, so the permission is not shown before a method is chosen,
    // whatever needsRemoteInputAccess() says of it.
    return method != OnboardingControlMethod::unselected &&
           foundation::needsRemoteInputAccess(method);
}

}  // namespace farvox::onboarding
