#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/foundation/ButtonMappingStore.h"
#include "app/foundation/ConfiguredButtonAction.h"
#include "app/foundation/LocalizedMessage.h"
#include "app/foundation/RemoteButton.h"
#include "app/remote/HidDeviceSource.h"
#include "app/remote/InputRemapperCheck.h"
#include "app/remote/RemoteButtonControls.h"
#include "app/remote/RemoteButtonGestureRecognizer.h"
#include "platform/core/Logger.h"
#include "platform/core/Scheduler.h"
#include "platform/core/Uuid.h"

namespace farvox::remote {

// Reads the remote's buttons from its HID nodes, decides which node belongs to this monitor's
// remote and turns the held keys into single clicks, double clicks, long presses and key
// repeats, each performed through the owner's action performer. Main thread only.
class HidRemoteMonitor {
  public:
    // Performs a configured action. False means the action could not be performed because a
    // permission (synthetic input, accessibility) has been lost, and nothing else: the monitor
    // then stops every button and tells the user so. An action that simply has nothing to do
    // (an application that is not installed, a profile that is gone) answers true.
    using ActionPerformer = std::function<bool(foundation::RemoteButton, foundation::ButtonTrigger,
                                               const foundation::ConfiguredButtonAction&)>;
    using ProfileButtonTrigger = std::function<bool(
        const std::optional<core::Uuid>&, foundation::RemoteButton, foundation::ButtonTrigger)>;

    struct Dependencies {
        core::Scheduler& scheduler;
        core::Logger& logger;  // the runtime log
        const foundation::ButtonMappingStore& mappings;
        std::function<bool()> customMappingEnabled;
        HidDeviceSource& devices;
        RemoteKeyEventFilter& eventFilter;
        RemoteAppSwitcherControl* appSwitcher = nullptr;  // none: no session is ever active
    };

    struct Configuration {
        std::function<bool()> inputMonitoringGranted;
        std::function<bool()> accessibilityGranted;
        ActionPerformer actionPerformer;
        // Runs a macro bound to the button and trigger; true when it handled the press.
        ProfileButtonTrigger overrideActionPerformer;
        ProfileButtonTrigger hasOverrideBinding;
        std::function<std::optional<std::string>()> frontmostApplicationID;
        std::function<void(const std::string&)> diagnosticLogger;
        // Whether a known input remapper that grabs devices is installed: by default the table
        // of known input-grabbing remappers in the system's program folders.
        std::function<bool()> inputRemapperInstalled = [] {
            return inputGrabbingRemapperInstalled();
        };
        std::optional<std::string> targetFingerprint;  // none: the discovery monitor
        std::function<std::set<std::string>()> excludedFingerprints;
        std::optional<core::Uuid> profileID;
    };

    HidRemoteMonitor(Dependencies dependencies, Configuration configuration);
    // A monitor that is still running stops itself first.
    ~HidRemoteMonitor();
    HidRemoteMonitor(const HidRemoteMonitor&) = delete;
    HidRemoteMonitor& operator=(const HidRemoteMonitor&) = delete;

    void start(bool powerKeySuppressed, std::optional<std::set<std::uint32_t>> allowedLocationIDs);
    void stop();

    const foundation::LocalizedMessage& status() const { return status_; }
    bool isRunning() const { return sourceOpen_; }
    // The permissions changed: a running monitor lets the remote go when one it needs is gone.
    // Its owner calls it on each change the permission source reports; nothing polls them.
    void checkRuntimePermissions();
    const std::optional<HidDeviceID>& activeDevice() const { return activeDevice_; }
    bool activeDeviceIsExclusive() const { return activeDeviceIsExclusive_; }
    const std::optional<core::Uuid>& profileID() const { return profileID_; }
    // The monitor of an unknown remote serves that remote's new profile from now on.
    void setProfileID(std::optional<core::Uuid> profileID) { profileID_ = std::move(profileID); }

    // Told every status change.
    std::function<void(const foundation::LocalizedMessage&)> onStatus;
    // Told the held buttons after every processed report and every reset.
    std::function<void(const std::optional<core::Uuid>&, const std::set<foundation::RemoteButton>&)>
        onActiveButtons;
    // Told each press: answers the profile to use and whether to perform the press.
    std::function<std::optional<std::pair<core::Uuid, bool>>(
        const std::optional<core::Uuid>&, const std::string& fingerprint, foundation::RemoteButton)>
        onButtonPressed;
    // Receives the actions the application performs itself.
    std::function<void(const std::optional<core::Uuid>&, foundation::ButtonAction)>
        onInternalAction;

    // Key repeat interval of the button in milliseconds; none for a button that never repeats.
    static std::optional<int> repeatIntervalMilliseconds(foundation::RemoteButton button);
    // Whether a held button keeps repeating the action into the frontmost application.
    static bool repeatsIntoFrontmostApplication(foundation::ButtonAction action,
                                                const std::optional<std::string>& frontmost);

  private:
    using Commands = RemoteButtonGestureRecognizer::Commands;

    void setStatus(std::string key, std::vector<std::string> arguments = {});
    void diagnostic(const std::string& line) const;
    void runtimeLog(const std::string& line) const;
    bool runtimePermissions() const;
    bool exclusiveAccessStatus();
    void setConnectedWithoutExclusiveStatus();
    void releaseForPermissionLoss();
    void resetInput();

    void handleDeviceMatched(HidResult result, HidDeviceID device);
    void handleDeviceRemoved(HidDeviceID device);
    void handleReportCallback(HidResult result, std::optional<HidDeviceID> sender,
                              std::uint32_t reportID, std::span<const std::uint8_t> bytes);
    void handleInputReport(HidDeviceID device, std::uint32_t reportID,
                           std::span<const std::uint8_t> bytes);
    bool openTargetDevice(HidDeviceID device, const std::string& fingerprint, bool allowFallback);
    void probeDevice(HidDeviceID device);
    bool promoteProbedDevice(HidDeviceID device, const std::string& fingerprint);
    bool locationAllowed(HidDeviceID device) const;

    void processUsages(const UsageSet& usages);
    bool handlePress(std::uint16_t usage, foundation::RemoteButton button);
    bool handleRelease(std::uint16_t usage);
    bool handleGestureEvents(const Commands& commands);
    bool performGesture(foundation::RemoteButton button, foundation::ButtonTrigger trigger);
    void startRepeat(std::uint16_t usage, foundation::RemoteButton button,
                     foundation::ButtonAction action);
    void armRepeat(std::uint16_t usage, foundation::RemoteButton button,
                   foundation::ButtonAction action, int delayMilliseconds);
    void handleRepeatTick(std::uint16_t usage, foundation::RemoteButton button,
                          foundation::ButtonAction action);
    void beginStableRelease(foundation::RemoteButton button);
    void handleDoubleClickTimeout(foundation::RemoteButton button);
    void handleLongPressTimer(foundation::RemoteButton button);
    void cancelGestureTimers();
    bool doubleClickEnabled(foundation::RemoteButton button) const;
    bool longPressEnabled(foundation::RemoteButton button) const;
    core::ScheduledTask after(int milliseconds, core::Task task);

    Dependencies deps_;
    Configuration config_;
    std::optional<std::set<std::uint32_t>> allowedLocationIDs_;
    bool sourceOpen_ = false;
    std::optional<HidDeviceID> activeDevice_;
    std::vector<HidDeviceID> probedDevices_;
    std::optional<std::string> deviceFingerprint_;
    std::optional<core::Uuid> profileID_;
    bool activeDeviceIsExclusive_ = false;
    UsageSet activeUsages_;
    UsageSet nativePassthroughUsages_;
    std::map<std::uint16_t, core::ScheduledTask> repeatTimers_;
    std::set<foundation::RemoteButton> nonRepeatablePressedButtons_;
    std::map<foundation::RemoteButton, core::ScheduledTask> nonRepeatableReleaseTimers_;
    RemoteButtonGestureRecognizer gestureRecognizer_;
    std::map<foundation::RemoteButton, core::ScheduledTask> doubleClickTimers_;
    std::map<foundation::RemoteButton, core::ScheduledTask> longPressTimers_;
    foundation::LocalizedMessage status_{"button_mapping.status.disabled", {}};
};

}  // namespace farvox::remote
