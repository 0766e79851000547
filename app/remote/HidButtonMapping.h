#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "app/automation/KeyboardInjector.h"
#include "app/foundation/AppSettings.h"
#include "app/remote/ButtonMappingControl.h"
#include "app/remote/EvdevKeyEventProxy.h"
#include "app/remote/HidDeviceSource.h"
#include "app/remote/HidRemoteMonitor.h"
#include "app/remote/KeyboardEventSuppressor.h"
#include "app/remote/RemoteButtonControls.h"
#include "app/remote/RemoteVoiceFunctionMapper.h"
#include "platform/core/LivenessGuard.h"
#include "platform/core/Logger.h"
#include "platform/core/Scheduler.h"
#include "platform/desktop/PermissionSource.h"

namespace farvox::remote {

// A permission the chosen mapping or voice key needs and the user has not given.
enum class MissingPermission : std::uint8_t { inputMonitoring, accessibility };

// The button mapping over the HID monitors: one monitor per remote profile that has an HID
// fingerprint and one for a remote not known yet, all sharing one key-event filter; and the
// recovery that applies the mapping again, 0.5, 1, 2, 4 and 8 s apart, while a Bluetooth remote
// is ready but its HID service has not appeared. Main thread only.
class HidButtonMapping final : public ButtonMappingControl {
  public:
    static constexpr int kMaximumRecoveryAttempts = 5;

    struct Dependencies {
        core::Scheduler& mainQueue;
        core::Logger& logger;
        foundation::AppSettings& settings;
        RemoteVoiceFunctionMapper& mapper;
        RemoteKeyEventFilter& eventFilter;
        desktop::PermissionSource& permissions;
        // A device source of the remote's HID nodes for each monitor.
        std::function<std::unique_ptr<HidDeviceSource>()> makeDeviceSource;
        // The application switcher of each monitor; empty: the monitors have none.
        std::function<std::unique_ptr<RemoteAppSwitcherControl>()> makeAppSwitcher;
        std::function<std::optional<std::string>()> frontmostApplicationID;
        // Tells the user what is missing (there is no system prompt to raise).
        std::function<void(MissingPermission)> requestPermission;
    };

    explicit HidButtonMapping(Dependencies dependencies);
    ~HidButtonMapping() override;
    HidButtonMapping(const HidButtonMapping&) = delete;
    HidButtonMapping& operator=(const HidButtonMapping&) = delete;

    // ButtonMappingControl
    void setHost(ButtonMappingHost* host) override { host_ = host; }
    void applyButtonMapping(bool powerKeySuppressed) override;
    void scheduleHIDMappingRecovery() override;
    void completeHIDMappingRecovery() override;
    void cancelHIDMappingRecovery(const std::string& reason) override;
    void stopHIDMonitors() override;
    void requestMissingPermissions(bool tapMode, foundation::VoiceKeyMode mode) override;
    void requestAccessibility() override;

    // The monitors by fingerprint, and the one for an unknown remote.
    std::set<std::string> monitoredFingerprints() const;
    const HidRemoteMonitor* monitor(const std::string& fingerprint) const;
    const HidRemoteMonitor* discoveryMonitor() const;
    const std::optional<std::set<std::uint32_t>>& allowedLocationIDs() const {
        return allowedLocationIDs_;
    }
    int recoveryAttempt() const { return recoveryAttempt_; }

  private:
    // A monitor with the device source and switcher it uses, which outlive it.
    struct MonitorSlot {
        std::unique_ptr<HidDeviceSource> devices;
        std::unique_ptr<RemoteAppSwitcherControl> appSwitcher;
        std::unique_ptr<HidRemoteMonitor> monitor;
    };

    MonitorSlot makeMonitor(std::optional<core::Uuid> profileID,
                            std::optional<std::string> targetFingerprint,
                            std::function<std::set<std::string>()> excludedFingerprints);
    void startMonitor(HidRemoteMonitor& monitor);
    void updateDiscoveryMonitor();
    std::optional<std::pair<core::Uuid, bool>> handleButtonPress(
        HidRemoteMonitor* monitor, const std::optional<core::Uuid>& profileID,
        const std::string& fingerprint, foundation::RemoteButton button);
    void applyRecovery(std::uint64_t generation, int attempt);
    bool recoveryConditionsHold() const;
    bool granted(desktop::PermissionState desktop::PermissionSnapshot::*permission) const;
    // The permission source reported a change: every running monitor checks what it needs.
    void checkMonitorPermissions();
    void log(const std::string& line) { deps_.logger.log(line); }

    Dependencies deps_;
    ButtonMappingHost* host_ = nullptr;
    std::map<std::string, MonitorSlot> monitors_;
    std::optional<MonitorSlot> discovery_;
    // Monitors taken out of service inside one of their own calls.
    std::vector<MonitorSlot> retired_;
    bool powerKeySuppressed_ = false;
    std::optional<std::set<std::uint32_t>> allowedLocationIDs_;
    core::ScheduledTask recoveryTask_;
    bool recoveryPending_ = false;
    int recoveryAttempt_ = 0;
    std::uint64_t recoveryGeneration_ = 0;
    core::Subscription permissionChanges_;
    core::LivenessGuard guard_;
};

// The real pieces behind the button mapping on this desktop: the key-event proxy that grabs the
// remote's input-event nodes, the suppressor over it, the key remapper over the nodes' kernel key
// tables (the dictation key read from the settings at each apply) and the mapping with one udev
// device source and one application switcher per monitor.
struct RemoteButtonMappingParts {
    std::unique_ptr<EvdevKeyEventProxy> keyEventProxy;
    std::unique_ptr<KeyboardEventSuppressor> suppressor;
    std::unique_ptr<RemoteVoiceFunctionMapper> mapper;
    std::unique_ptr<HidButtonMapping> mapping;
};

struct RemoteButtonMappingEnvironment {
    core::Scheduler& mainQueue;
    core::Logger& logger;
    foundation::AppSettings& settings;
    desktop::PermissionSource& permissions;
    const automation::KeyTable& keyTable;
    // Posts the application switcher's keys.
    automation::KeyboardInjector& injector;
    std::function<std::optional<std::string>()> frontmostApplicationID;
    std::function<void(MissingPermission)> requestPermission;
};

RemoteButtonMappingParts makeRemoteButtonMapping(RemoteButtonMappingEnvironment environment);

}  // namespace farvox::remote
