/*
 * Follows one remote through its device source and turns input reports into gestures and actions.
 * With a target fingerprint a matching node is opened at once; without one, nodes are probed until
 * a report shows a known button. An accepted report is compared with activeUsages_, and the new
 * presses and releases pass through the key filter, the application switcher and the gesture
 * recognizer to performGesture. start() has to succeed before reports count, and stop() drops
 * timers, held buttons and open devices. The press and gesture helpers answer false when the rest
 * of a report must not be processed.
 */
#include "app/remote/HidRemoteMonitor.h"

#include <algorithm>

#include "platform/core/RawValueTable.h"

namespace farvox::remote {

using foundation::ButtonAction;
using foundation::ButtonTrigger;
using foundation::ConfiguredButtonAction;
using foundation::RemoteButton;
using foundation::RemoteEventEdge;
using Kind = RemoteButtonGestureRecognizer::CommandKind;

namespace {

// How long a timer set by the recognizer's scheduleDoubleClickTimeout command runs before the
// recognizer is told that it expired.
constexpr int kDoubleClickMilliseconds = 300;
constexpr int kLongPressMilliseconds = 550;
// Delay from the press to the first repeat; later ones follow at the button's own interval. A held
// up button acts at 0, 350, 450 and 550 ms, a held back button at 0, 350, 400 and 450 ms.
constexpr int kFirstRepeatMilliseconds = 350;
// How long a button must stay released before an action that does not repeat may be triggered by
// it again.
constexpr int kStableReleaseMilliseconds = 600;

std::string name(RemoteButton button) {
    return std::string(core::rawValue(button));
}
std::string name(ButtonTrigger trigger) {
    return std::string(core::rawValue(trigger));
}
std::string name(ButtonAction action) {
    return std::string(core::rawValue(action));
}
const char* text(bool value) {
    return value ? "true" : "false";
}

bool isArrowOrDelete(ButtonAction action) {
    switch (action) {
        case ButtonAction::arrowUp:
        case ButtonAction::arrowDown:
        case ButtonAction::arrowLeft:
        case ButtonAction::arrowRight:
        case ButtonAction::deleteBackward:
            return true;
        default:
            return false;
    }
}

// An unknown frontmost application counts as another one.
bool isOwnApplication(const std::optional<std::string>& frontmost) {
    return frontmost && *frontmost == foundation::kOwnApplicationIdentifier;
}

}  // namespace

// The profile is read from config_ because the parameter has already been moved from. It is a
// separate member since a searching monitor gets its profile later, while the configuration stays
// as given.
HidRemoteMonitor::HidRemoteMonitor(Dependencies dependencies, Configuration configuration)
    : deps_(std::move(dependencies)),
      config_(std::move(configuration)),
      profileID_(config_.profileID) {}

HidRemoteMonitor::~HidRemoteMonitor() {
    if (sourceOpen_) {
        stop();
    }
}

// The time between two repeats of a held button; none means that holding the button does not
// repeat its action.
std::optional<int> HidRemoteMonitor::repeatIntervalMilliseconds(RemoteButton button) {
    switch (button) {
        case RemoteButton::up:
        case RemoteButton::left:
        case RemoteButton::right:
        case RemoteButton::down:
        case RemoteButton::volumeUp:
        case RemoteButton::volumeDown:
            return 100;
        case RemoteButton::back:
            return 50;
        default:
            return std::nullopt;
    }
}

// Decides both whether a held button repeats and whether handlePress() demands a stable release
// between presses. For example, arrowUp with this application in front gives false: one action per
// press, and no repeat.
bool HidRemoteMonitor::repeatsIntoFrontmostApplication(
    ButtonAction action, const std::optional<std::string>& frontmost) {
    if (!foundation::targetsFrontmostApplication(action)) {
        return false;
    }
    return !(isOwnApplication(frontmost) && isArrowOrDelete(action));
}

// --- small helpers ---

void HidRemoteMonitor::setStatus(std::string key, std::vector<std::string> arguments) {
    // The status is stored before the callback runs, so an owner that reads it there sees the new
    // value.
    status_ = {std::move(key), std::move(arguments)};
    if (onStatus) {
        onStatus(status_);
    }
}

void HidRemoteMonitor::diagnostic(const std::string& line) const {
    if (config_.diagnosticLogger) {
        config_.diagnosticLogger(line);
    }
}

void HidRemoteMonitor::runtimeLog(const std::string& line) const {
    deps_.logger.log(line);
}

// Asks both callbacks afresh at each call, so a permission withdrawn while the monitor runs is
// noticed at the next report, gesture or repeat.
bool HidRemoteMonitor::runtimePermissions() const {
    return config_.inputMonitoringGranted() && config_.accessibilityGranted();
}

// The caller has to keep the returned task: the timer maps cancel a timer by dropping its entry.
core::ScheduledTask HidRemoteMonitor::after(int milliseconds, core::Task task) {
    return {deps_.scheduler,
            deps_.scheduler.postAfter(std::chrono::milliseconds(milliseconds), std::move(task))};
}

// Sets the exclusive-access status; answers whether an input remapper is installed.
bool HidRemoteMonitor::exclusiveAccessStatus() {
    // An empty predicate counts as no remapper installed, which selects the general message.
    const bool remapper = config_.inputRemapperInstalled && config_.inputRemapperInstalled();
    setStatus(remapper ? "button_mapping.error.exclusive_access.karabiner"
                       : "button_mapping.error.exclusive_access");
    return remapper;
}

void HidRemoteMonitor::setConnectedWithoutExclusiveStatus() {
    // Without exclusive access the system still sees the remote's own keys; the message tells
    // whether the event filter is there to hold them back.
    setStatus(deps_.eventFilter.isRunning()
                  ? "button_mapping.status.connected_fallback"
                  : "button_mapping.status.connected_system_actions_may_remain");
}

// A node the source no longer knows has no location, and isLocationAllowed() is asked with none.
bool HidRemoteMonitor::locationAllowed(HidDeviceID device) const {
    const auto properties = deps_.devices.properties(device);
    return isLocationAllowed(properties ? properties->locationID : std::nullopt,
                             allowedLocationIDs_);
}

// --- start, stop, permissions ---

void HidRemoteMonitor::start(bool powerKeySuppressed,
                             std::optional<std::set<std::uint32_t>> allowedLocationIDs) {
    // Starting again begins with a full stop, so no device, timer or held button of the earlier
    // run remains. The checks that follow run in a fixed order and the first that fails sets the
    // status; the source then stays closed and the monitor idle until the next start().
    stop();
    allowedLocationIDs_ = std::move(allowedLocationIDs);
    if (!deps_.customMappingEnabled()) {
        setStatus("button_mapping.status.system_managed");
        return;
    }
    const bool input = config_.inputMonitoringGranted();
    const bool accessibility = config_.accessibilityGranted();
    runtimeLog(std::string("HID PERMISSIONS input=") + text(input) +
               " accessibility=" + text(accessibility));
    if (!input) {
        setStatus("button_mapping.permission.input_monitoring_required");
        return;
    }
    if (!accessibility) {
        setStatus("button_mapping.permission.accessibility_required");
        return;
    }
    // Without power key suppression the source is not opened at all, even when both permissions
    // are there.
    if (!powerKeySuppressed) {
        setStatus("button_mapping.error.power_suppression_failed");
        runtimeLog("HID START rejected power_suppressed=false");
        return;
    }
    // A filter that does not start is just logged. The monitor goes on, and the connection status
    // later shows whether the filter is running.
    runtimeLog(std::string("HID FILTER ready=") + text(deps_.eventFilter.start()));
    // The source does not run callbacks inside the call that causes them, so sourceOpen_ is
    // already true when the first report is handled; handleInputReport() rejects reports while it
    // is false.
    const HidResult opened = deps_.devices.open({
        [this](HidResult result, HidDeviceID device) { handleDeviceMatched(result, device); },
        [this](HidDeviceID device) { handleDeviceRemoved(device); },
        [this](HidResult result, std::optional<HidDeviceID> sender, std::uint32_t reportID,
               std::span<const std::uint8_t> bytes) {
            handleReportCallback(result, sender, reportID, bytes);
        },
    });
    if (opened != kHidSuccess) {
        deps_.eventFilter.stop();
        if (opened == kHidExclusiveAccess) {
            const bool remapper = exclusiveAccessStatus();
            runtimeLog(std::string("HID MANAGER OPEN BLOCKED reason=exclusive_access ") +
                       "karabiner_installed=" + text(remapper) +
                       " result=" + std::to_string(opened));
        } else {
            setStatus("button_mapping.error.remote_read_failed", {std::to_string(opened)});
        }
        return;
    }
    sourceOpen_ = true;
    setStatus("button_mapping.status.waiting_for_device");
    runtimeLog("HID START mode=adaptive");
}

// Can be called in any state, also from inside the monitor's own processing, where the callers
// look at sourceOpen_ or a false result afterwards. resetInput() comes first because it needs
// activeUsages_ and activeDeviceIsExclusive_ as they were during the run. The status is left
// alone, so a caller that wants a reason shown sets it after this.
void HidRemoteMonitor::stop() {
    resetInput();
    for (const auto device : probedDevices_) {
        deps_.devices.closeDevice(device);
    }
    probedDevices_.clear();
    if (activeDevice_) {
        deps_.devices.closeDevice(*activeDevice_);
        activeDevice_.reset();
        deviceFingerprint_.reset();
        activeDeviceIsExclusive_ = false;
    }
    if (sourceOpen_) {
        deps_.devices.close();
        sourceOpen_ = false;
    }
}

// A monitor whose source is closed is skipped and keeps the status that says why it did not start.
void HidRemoteMonitor::checkRuntimePermissions() {
    if (sourceOpen_ && !runtimePermissions()) {
        releaseForPermissionLoss();
    }
}

// The monitor does not resume when the permission comes back; that takes another start().
void HidRemoteMonitor::releaseForPermissionLoss() {
    stop();
    setStatus("button_mapping.permission.system_expired");
    runtimeLog("HID RELEASED permission_revoked");
}

// Forgets everything about buttons in progress, without touching devices or the source. After this
// a button that is still held counts as a new press in the next accepted report.
void HidRemoteMonitor::resetInput() {
    if (deps_.appSwitcher) {
        deps_.appSwitcher->resetInput();
    }
    // Held buttons get their key-up here because their real release will no longer be matched to a
    // press. A device opened exclusively is left out, since its presses are not sent to the filter
    // either.
    if (!activeDeviceIsExclusive_) {
        for (const auto usage : activeUsages_) {
            if (const auto button = remoteButtonForUsage(usage)) {
                deps_.eventFilter.suppress(*button, RemoteEventEdge::up);
            }
        }
    }
    repeatTimers_.clear();
    nativePassthroughUsages_.clear();
    nonRepeatableReleaseTimers_.clear();
    nonRepeatablePressedButtons_.clear();
    cancelGestureTimers();
    activeUsages_.clear();
    if (onActiveButtons) {
        onActiveButtons(profileID_, {});
    }
}

// --- device admission ---

void HidRemoteMonitor::handleDeviceMatched(HidResult result, HidDeviceID device) {
    // Decides what to do with a node that appeared. One device is active at a time, so while
    // deviceFingerprint_ is set further nodes are turned away, whatever their fingerprint. The
    // remaining order is exclusion, then probing when there is no target, then the comparison with
    // the target.
    if (result != kHidSuccess) {
        diagnostic("HID DEVICE rejected reason=match_error result=" + std::to_string(result));
        setStatus("button_mapping.error.device_open_failed");
        return;
    }
    if (!locationAllowed(device)) {
        diagnostic("HID DEVICE rejected reason=unsafe_location");
        return;
    }
    const auto properties = deps_.devices.properties(device);
    const auto fingerprint = properties ? remoteDeviceFingerprint(*properties) : std::nullopt;
    const auto excluded =
        config_.excludedFingerprints ? config_.excludedFingerprints() : std::set<std::string>{};
    const char* reason = nullptr;
    if (!fingerprint) {
        reason = "fingerprint_unavailable";
    } else if (deviceFingerprint_) {
        reason = "active_device_exists";
    } else if (excluded.contains(*fingerprint)) {
        reason = "excluded_fingerprint";
    } else if (!config_.targetFingerprint) {
        // Without a target the node is only probed: it becomes active when one of its reports
        // shows a known button, in handleInputReport().
        probeDevice(device);
        return;
    } else if (*fingerprint == *config_.targetFingerprint) {
        // No fallback here: nothing has arrived from the node yet, so a failed plain open is
        // reported as an error.
        openTargetDevice(device, *fingerprint, false);
        return;
    } else {
        reason = "target_mismatch";
    }
    diagnostic(std::string("HID DEVICE rejected reason=") + reason);
}

void HidRemoteMonitor::handleDeviceRemoved(HidDeviceID device) {
    // The exclusive flag is cleared after resetInput(), which reads it to decide whether held
    // buttons need a key-up in the filter. The source stays open, so later matches still reach
    // handleDeviceMatched().
    if (activeDevice_ == device) {
        deps_.devices.closeDevice(device);
        activeDevice_.reset();
        deviceFingerprint_.reset();
        resetInput();
        activeDeviceIsExclusive_ = false;
        setStatus("button_mapping.status.disconnected");
        runtimeLog("HID DISCONNECTED");
        return;
    }
    const auto probed = std::find(probedDevices_.begin(), probedDevices_.end(), device);
    // A probed node was not active, so neither the status nor the button state changes.
    if (probed != probedDevices_.end()) {
        probedDevices_.erase(probed);
        deps_.devices.closeDevice(device);
        diagnostic("HID DEVICE probe_removed");
    }
}

// Tries exclusive access first and plain access second. If exclusive answers -EOPNOTSUPP and plain
// answers 0, the device becomes active without exclusive access and its keys go through the
// filter. With allowFallback the device becomes active even when the plain open fails, because its
// reports arrive through the source anyway.
bool HidRemoteMonitor::openTargetDevice(HidDeviceID device, const std::string& fingerprint,
                                        bool allowFallback) {
    const HidResult seized = deps_.devices.openDevice(device, HidOpenMode::exclusive);
    if (seized == kHidSuccess) {
        activeDevice_ = device;
        deviceFingerprint_ = fingerprint;
        activeDeviceIsExclusive_ = true;
        setStatus("button_mapping.status.connected");
        runtimeLog("HID CONNECTED mode=seized");
        return true;
    }
    const HidResult monitored = deps_.devices.openDevice(device, HidOpenMode::plain);
    // Another program holding the device is final: allowFallback does not apply, and no device
    // becomes active.
    if (monitored == kHidExclusiveAccess) {
        const bool remapper = exclusiveAccessStatus();
        runtimeLog(std::string("HID DEVICE OPEN BLOCKED reason=exclusive_access ") +
                   "karabiner_installed=" + text(remapper) + " seize=" + std::to_string(seized) +
                   " monitor=" + std::to_string(monitored));
        return false;
    }
    // Both results go to the log: mode=monitored means that the plain open worked,
    // mode=manager_report that it failed and the reports of the source are used alone.
    if (monitored == kHidSuccess || allowFallback) {
        activeDevice_ = device;
        deviceFingerprint_ = fingerprint;
        activeDeviceIsExclusive_ = false;
        setConnectedWithoutExclusiveStatus();
        const std::string seizeFields = core::errorLogFields("io_return", seized, "seize_error");
        if (monitored != kHidSuccess) {
            runtimeLog("HID CONNECTED mode=manager_report " + seizeFields + " " +
                       core::errorLogFields("io_return", monitored, "monitor_error"));
        } else {
            runtimeLog("HID CONNECTED mode=monitored " + seizeFields);
        }
        return true;
    }
    setStatus("button_mapping.error.device_read_failed", {std::to_string(monitored)});
    runtimeLog("HID DEVICE OPEN FAILED seize=" + std::to_string(seized) +
               " monitor=" + std::to_string(monitored));
    return false;
}

// Opens a node plainly without making it active. The source may announce a node again, and the
// check keeps it from being opened and listed twice. A node that fails to open is not listed, so a
// later report from it goes through openTargetDevice() instead.
void HidRemoteMonitor::probeDevice(HidDeviceID device) {
    if (std::find(probedDevices_.begin(), probedDevices_.end(), device) != probedDevices_.end()) {
        return;
    }
    const HidResult result = deps_.devices.openDevice(device, HidOpenMode::plain);
    if (result == kHidSuccess) {
        probedDevices_.push_back(device);
        diagnostic("HID DEVICE probing mode=monitored");
        return;
    }
    if (result == kHidExclusiveAccess) {
        const bool remapper = exclusiveAccessStatus();
        runtimeLog(std::string("HID DEVICE PROBE BLOCKED reason=exclusive_access ") +
                   "karabiner_installed=" + text(remapper) + " monitor=" + std::to_string(result));
    } else {
        setStatus("button_mapping.error.device_read_failed", {std::to_string(result)});
    }
    diagnostic("HID DEVICE PROBE FAILED monitor=" + std::to_string(result));
}

// Makes a probed node the active device, reusing its plain open, so it is taken off the list
// without being closed. The other probed nodes are closed, as the search is over. False means that
// the node was not probed and the caller has to open it.
bool HidRemoteMonitor::promoteProbedDevice(HidDeviceID device, const std::string& fingerprint) {
    const auto probed = std::find(probedDevices_.begin(), probedDevices_.end(), device);
    if (probed == probedDevices_.end()) {
        return false;
    }
    probedDevices_.erase(probed);
    for (const auto other : probedDevices_) {
        deps_.devices.closeDevice(other);
    }
    probedDevices_.clear();
    activeDevice_ = device;
    deviceFingerprint_ = fingerprint;
    activeDeviceIsExclusive_ = false;
    setConnectedWithoutExclusiveStatus();
    runtimeLog("HID CONNECTED mode=probed");
    return true;
}

// --- reports ---

void HidRemoteMonitor::handleReportCallback(HidResult result, std::optional<HidDeviceID> sender,
                                            std::uint32_t reportID,
                                            std::span<const std::uint8_t> bytes) {
    // The first reason that applies is logged: a failed result hides a missing sender, and a
    // missing sender hides an empty report.
    const char* reason = result != kHidSuccess ? "io_error"
                         : !sender             ? "missing_sender"
                         : bytes.empty()       ? "empty_report"
                                               : nullptr;
    if (reason) {
        diagnostic(std::string("HID REPORT callback_rejected reason=") + reason + " result=" +
                   std::to_string(result) + " " + "bytes=" + std::to_string(bytes.size()));
        return;
    }
    handleInputReport(*sender, reportID, bytes);
}

void HidRemoteMonitor::handleInputReport(HidDeviceID device, std::uint32_t reportID,
                                         std::span<const std::uint8_t> bytes) {
    if (!sourceOpen_) {
        diagnostic("HID REPORT rejected reason=monitor_inactive");
        return;
    }
    // The setting is read for each report, so switching the mapping off takes effect even before
    // the monitor is stopped.
    if (!deps_.customMappingEnabled()) {
        diagnostic("HID REPORT rejected reason=mapping_disabled");
        return;
    }
    if (!locationAllowed(device)) {
        diagnostic("HID REPORT rejected reason=unsafe_location");
        return;
    }
    const auto properties = deps_.devices.properties(device);
    const auto fingerprint = properties ? remoteDeviceFingerprint(*properties) : std::nullopt;
    const auto excluded =
        config_.excludedFingerprints ? config_.excludedFingerprints() : std::set<std::string>{};
    // Once a device is active, the comparison is by fingerprint and not by node, so a report from
    // another node with the same fingerprint is accepted as well. Exclusions and the target matter
    // only until then; a remote just learned is therefore not refused by its own monitor after its
    // fingerprint joins the exclusions.
    const char* reason = nullptr;
    if (!fingerprint) {
        reason = "fingerprint_unavailable";
    } else if (deviceFingerprint_ && *fingerprint != *deviceFingerprint_) {
        reason = "active_fingerprint_mismatch";
    } else if (!deviceFingerprint_ && excluded.contains(*fingerprint)) {
        reason = "excluded_fingerprint";
    } else if (!deviceFingerprint_ && config_.targetFingerprint &&
               *fingerprint != *config_.targetFingerprint) {
        reason = "target_fingerprint_mismatch";
    }
    if (reason) {
        diagnostic(std::string("HID REPORT rejected reason=") + reason);
        return;
    }
    const std::string source = "device";
    const std::string identity =
        "id=" + std::to_string(reportID) + " bytes=" + std::to_string(bytes.size());
    std::optional<UsageSet> usages;
    // While searching, the report is parsed before a device is chosen. A remote thus becomes
    // active by a press of a known button, and not by a report that is unreadable or names none,
    // such as one with an empty usage set.
    if (!config_.targetFingerprint && !deviceFingerprint_) {
        usages = parseRemoteInputReport(reportID, bytes);
        if (!usages) {
            return;
        }
        if (foundation::remoteButtons(*usages).empty()) {
            diagnostic("HID REPORT deferred reason=discovery_no_known_button source=" + source +
                       " " + identity + " usage_count=" + std::to_string(usages->size()));
            return;
        }
    }
    // A probed node is promoted first; one that is not on the list is opened here, with the
    // fallback allowed because a report has just arrived from it. The order of the conditions
    // keeps a promoted node from being opened a second time.
    if (!deviceFingerprint_ && !promoteProbedDevice(device, *fingerprint) &&
        !openTargetDevice(device, *fingerprint, true)) {
        diagnostic("HID REPORT rejected reason=device_activation_failed");
        return;
    }
    if (!runtimePermissions()) {
        diagnostic("HID REPORT rejected reason=runtime_permission_revoked");
        releaseForPermissionLoss();
        return;
    }
    // Still empty when the monitor has a target or an active device; a searching monitor has
    // parsed the report above.
    if (!usages) {
        usages = parseRemoteInputReport(reportID, bytes);
    }
    if (!usages) {
        diagnostic("HID REPORT rejected reason=parse_failed source=" + source + " " + identity);
        return;
    }
    diagnostic("HID REPORT accepted source=" + source + " " + identity + " usage_count=" +
               std::to_string(usages->size()) + " buttons=" + pressedButtonListText(*usages));
    processUsages(*usages);
}

// --- presses ---

bool HidRemoteMonitor::doubleClickEnabled(RemoteButton button) const {
    // A macro bound to the trigger counts as much as a configured action. The answer depends on
    // profileID_, which is why handlePress() asks again after the owner may have assigned a
    // profile.
    return deps_.mappings.configuredAction(button, ButtonTrigger::doubleClick, profileID_).action !=
               ButtonAction::disabled ||
           (config_.hasOverrideBinding &&
            config_.hasOverrideBinding(profileID_, button, ButtonTrigger::doubleClick));
}

bool HidRemoteMonitor::longPressEnabled(RemoteButton button) const {
    return deps_.mappings.configuredAction(button, ButtonTrigger::longPress, profileID_).action !=
               ButtonAction::disabled ||
           (config_.hasOverrideBinding &&
            config_.hasOverrideBinding(profileID_, button, ButtonTrigger::longPress));
}

// A report lists what is held now, so edges come from comparing it with the previous one. With {1,
// 2} held before and {2, 3} now, 3 was pressed and 1 released, while 2 gives no edge. Presses are
// handled before releases.
void HidRemoteMonitor::processUsages(const UsageSet& usages) {
    UsageSet pressed;
    UsageSet released;
    std::set_difference(usages.begin(), usages.end(), activeUsages_.begin(), activeUsages_.end(),
                        std::inserter(pressed, pressed.end()));
    std::set_difference(activeUsages_.begin(), activeUsages_.end(), usages.begin(), usages.end(),
                        std::inserter(released, released.end()));
    if (!pressed.empty() || !released.empty()) {
        diagnostic("HID EDGE pressed=" + pressedButtonListText(pressed) + " " +
                   "released=" + pressedButtonListText(released));
    }
    // Stored before callbacks and actions run: if one of them stops the monitor, resetInput()
    // works on the buttons held now, and its clearing is not overwritten afterwards.
    activeUsages_ = usages;
    if (onActiveButtons) {
        onActiveButtons(profileID_, foundation::remoteButtons(usages));
    }
    // An owner's callback may stop the monitor on the way; nothing after that is processed.
    for (const auto usage : pressed) {
        // A usage without a known button is skipped here, but its release still goes to
        // handleRelease(), which clears what is kept per usage.
        const auto button = remoteButtonForUsage(usage);
        if (!sourceOpen_ || (button && !handlePress(usage, *button))) {
            return;
        }
    }
    for (const auto usage : released) {
        if (!sourceOpen_ || !handleRelease(usage)) {
            return;
        }
    }
}

// False when the rest of the report must not be processed.
bool HidRemoteMonitor::handlePress(std::uint16_t usage, RemoteButton button) {
    // These values, read with the profile known so far, serve the passthrough decision; they are
    // read again below once the owner has answered.
    bool doubleClick = doubleClickEnabled(button);
    bool longPress = longPressEnabled(button);
    ButtonAction single = deps_.mappings.buttonAction(button, profileID_);
    const auto frontmost =
        config_.frontmostApplicationID ? config_.frontmostApplicationID() : std::nullopt;
    // A left or right button mapped to its own arrow already produces the wanted key, so the
    // original event may pass. That needs a known profile, no double click or long press to wait
    // for, a device that is not exclusive and another application in front.
    const bool passthrough =
        profileID_ && !doubleClick && !longPress && !activeDeviceIsExclusive_ &&
        !isOwnApplication(frontmost) &&
        ((button == RemoteButton::left && single == ButtonAction::arrowLeft) ||
         (button == RemoteButton::right && single == ButtonAction::arrowRight));
    // Done before the owner is asked and before an action runs, so the original key is held back
    // even when those decide to do nothing.
    if (!activeDeviceIsExclusive_ && !passthrough) {
        deps_.eventFilter.suppress(button, RemoteEventEdge::down);
    }
    bool perform = true;
    if (deviceFingerprint_ && onButtonPressed) {
        if (const auto answer = onButtonPressed(profileID_, *deviceFingerprint_, button)) {
            if (!profileID_) {
                profileID_ = answer->first;
            }
            perform = answer->second;
        }
    }
    // Nothing is to be done for this press, so a key meant to pass is held back after all. It is
    // not entered in nativePassthroughUsages_, so its release is suppressed as well. True lets the
    // rest of the report go on.
    if (!profileID_ || !perform) {
        if (!activeDeviceIsExclusive_ && passthrough) {
            deps_.eventFilter.suppress(button, RemoteEventEdge::down);
        }
        return true;
    }
    doubleClick = doubleClickEnabled(button);
    longPress = longPressEnabled(button);
    single = deps_.mappings.buttonAction(button, profileID_);

    auto* switcher = deps_.appSwitcher;
    // An open switcher session gets the button first. isActive() is asked again after
    // handleButton(), so the steps below do not act on a session that ended in that call.
    if (switcher && switcher->isActive()) {
        if (switcher->handleButton(button)) {
            return true;
        }
        if (switcher->isActive() && button == RemoteButton::tv) {
            diagnostic("HID GESTURE button=tv trigger=singleClick path=app_switcher");
            return switcher->begin(button, ButtonTrigger::singleClick);
        }
        if (switcher->isActive() && single == ButtonAction::appSwitcher && !doubleClick &&
            !longPress) {
            diagnostic("HID GESTURE button=" + name(button) + " trigger=singleClick " +
                       "path=app_switcher");
            return switcher->begin(button, ButtonTrigger::singleClick);
        }
        // A button mapped to the switcher that also has a double click or long press leaves the
        // session open, and the recognizer below decides what the press means.
        if (single != ButtonAction::appSwitcher) {
            switcher->end("unrelated_button_" + name(button), false);
        }
    }

    if (passthrough) {
        // Marks the usage so that handleRelease() lets the key-up pass too; without it the
        // application would see a key go down and not come up.
        nativePassthroughUsages_.insert(usage);
        runtimeLog("HID NATIVE PASSTHROUGH button=" + name(button) + " action=" + name(single));
        return true;
    }
    // The recognizer also gets the press while it still has state for the button, so a gesture
    // that has begun is finished there even if its extra triggers were removed meanwhile.
    if (doubleClick || longPress || gestureRecognizer_.hasState(button)) {
        return handleGestureEvents(gestureRecognizer_.handlePress(button, doubleClick, longPress));
    }
    const bool rapid = deps_.mappings.isRapidPressEnabled(button, profileID_);
    const auto front =
        config_.frontmostApplicationID ? config_.frontmostApplicationID() : std::nullopt;
    if (!repeatsIntoFrontmostApplication(single, front)) {
        // A new press cancels the running release time, so a quick series keeps the button
        // blocked. Press at 0, release at 100, press at 400 is rejected; after a release at 450
        // the button is free again at 1050 ms. Rapid press lifts this rule for the button.
        nonRepeatableReleaseTimers_.erase(button);
        if (rapid) {
            nonRepeatablePressedButtons_.erase(button);
        } else if (!nonRepeatablePressedButtons_.insert(button).second) {
            diagnostic("HID PRESS rejected button=" + name(button) + " " +
                       "action=" + name(single) + " reason=awaiting_stable_release " +
                       "stable_release_ms=" + std::to_string(kStableReleaseMilliseconds));
            return true;
        }
    }
    diagnostic("HID GESTURE button=" + name(button) + " trigger=singleClick path=raw");
    // False means that the monitor has stopped or the switcher refused, so no repeat may be armed.
    if (!performGesture(button, ButtonTrigger::singleClick)) {
        return false;
    }
    startRepeat(usage, button, single);
    return true;
}

// False when the remaining releases must not be processed.
bool HidRemoteMonitor::handleRelease(std::uint16_t usage) {
    const auto button = remoteButtonForUsage(usage);
    // The erase comes first so that the mark is removed in every case. A press that was let
    // through has its release let through, and other known buttons get a key-up in the filter
    // unless the device is exclusive.
    if (!nativePassthroughUsages_.erase(usage) && !activeDeviceIsExclusive_ && button) {
        deps_.eventFilter.suppress(*button, RemoteEventEdge::up);
    }
    repeatTimers_.erase(usage);
    if (!button) {
        return true;
    }
    // The recognizer hears of the release even when the press was handled directly; the stable
    // release begins only for buttons that await one.
    beginStableRelease(*button);
    return handleGestureEvents(gestureRecognizer_.handleRelease(*button));
}

// Carries out the recognizer's commands in order, keeping at most one timer of each kind per
// button. A trigger that answers false ends the list, so no timer is set afterwards by commands
// that belonged to the ended run.
bool HidRemoteMonitor::handleGestureEvents(const Commands& commands) {
    for (const auto& command : commands) {
        const RemoteButton button = command.button;
        switch (command.kind) {
            case Kind::scheduleDoubleClickTimeout:
                doubleClickTimers_.erase(button);
                doubleClickTimers_[button] = after(
                    kDoubleClickMilliseconds, [this, button] { handleDoubleClickTimeout(button); });
                break;
            case Kind::cancelDoubleClickTimeout:
                doubleClickTimers_.erase(button);
                break;
            case Kind::scheduleLongPressTimeout:
                longPressTimers_.erase(button);
                longPressTimers_[button] =
                    after(kLongPressMilliseconds, [this, button] { handleLongPressTimer(button); });
                break;
            case Kind::cancelLongPressTimeout:
                longPressTimers_.erase(button);
                break;
            case Kind::trigger:
                diagnostic("HID GESTURE button=" + name(button) +
                           " trigger=" + name(command.trigger) + " path=recognizer");
                if (!performGesture(button, command.trigger)) {
                    return false;
                }
                break;
        }
    }
    return true;
}

void HidRemoteMonitor::handleDoubleClickTimeout(RemoteButton button) {
    // The finished entry goes before the recognizer is asked, because its commands may store a new
    // timer for the same button, which an erase afterwards would cancel. The result is not needed,
    // as there is no report to cut short.
    doubleClickTimers_.erase(button);
    handleGestureEvents(gestureRecognizer_.handleDoubleClickTimeout(button));
}

void HidRemoteMonitor::handleLongPressTimer(RemoteButton button) {
    longPressTimers_.erase(button);
    handleGestureEvents(gestureRecognizer_.handleLongPressTimeout(button));
}

// Timers and recognizer state go together: a timer left behind would report to a recognizer that
// no longer knows the press.
void HidRemoteMonitor::cancelGestureTimers() {
    doubleClickTimers_.clear();
    longPressTimers_.clear();
    gestureRecognizer_.reset();
}

// The order decides who gets the gesture: a bound macro, then the application switcher, then the
// internal recording action, and the action performer last. The permissions are checked first,
// since a delayed gesture can fire long after the report that was checked.
bool HidRemoteMonitor::performGesture(RemoteButton button, ButtonTrigger trigger) {
    if (!runtimePermissions()) {
        releaseForPermissionLoss();
        return false;
    }
    if (config_.overrideActionPerformer &&
        config_.overrideActionPerformer(profileID_, button, trigger)) {
        runtimeLog("HID BUTTON button=" + name(button) + " trigger=" + name(trigger) +
                   " action=private_feature");
        return true;
    }
    const ConfiguredButtonAction configured =
        deps_.mappings.configuredAction(button, trigger, profileID_);
    auto* switcher = deps_.appSwitcher;
    if (switcher) {
        // During a session the tv button belongs to the switcher, whatever it is mapped to. Any
        // other action ends the session before it runs.
        if ((switcher->isActive() && button == RemoteButton::tv) ||
            configured.action == ButtonAction::appSwitcher) {
            return switcher->begin(button, trigger);
        }
        if (switcher->isActive()) {
            switcher->end("unrelated_action_" + name(configured.action), false);
        }
    }
    // Handled by the owner through onInternalAction and not by the action performer, so it
    // succeeds even when no callback is set.
    if (configured.action == ButtonAction::toggleLongRecording) {
        if (onInternalAction) {
            onInternalAction(profileID_, configured.action);
        }
        runtimeLog("HID BUTTON button=" + name(button) + " trigger=" + name(trigger) +
                   " action=toggleLongRecording");
        return true;
    }
    // A refused action is taken as lost accessibility: the monitor stops, and the status is set
    // afterwards. False tells the callers to drop what is left of the report.
    if (!config_.actionPerformer(button, trigger, configured)) {
        diagnostic("HID ACTION failed button=" + name(button) + " trigger=" + name(trigger) + " " +
                   "action=" + name(configured.action));
        stop();
        setStatus("button_mapping.permission.accessibility_expired");
        return false;
    }
    runtimeLog("HID BUTTON button=" + name(button) + " trigger=" + name(trigger) +
               " action=" + name(configured.action));
    return true;
}

// --- key repeat and stable release ---

void HidRemoteMonitor::startRepeat(std::uint16_t usage, RemoteButton button, ButtonAction action) {
    // Buttons without an interval, with double click or long press actions, or mapped to nothing
    // or to the switcher do not repeat while held.
    if (!repeatIntervalMilliseconds(button) ||
        deps_.mappings.hasMultiPressActions(button, profileID_) ||
        action == ButtonAction::disabled || action == ButtonAction::appSwitcher) {
        return;
    }
    const auto frontmost =
        config_.frontmostApplicationID ? config_.frontmostApplicationID() : std::nullopt;
    if (!repeatsIntoFrontmostApplication(action, frontmost)) {
        return;
    }
    armRepeat(usage, button, action, kFirstRepeatMilliseconds);
}

// Timers are kept per usage, so two held buttons repeat independently and the release of one
// leaves the other running.
void HidRemoteMonitor::armRepeat(std::uint16_t usage, RemoteButton button, ButtonAction action,
                                 int delayMilliseconds) {
    repeatTimers_[usage] = after(delayMilliseconds, [this, usage, button, action] {
        handleRepeatTick(usage, button, action);
    });
}

void HidRemoteMonitor::handleRepeatTick(std::uint16_t usage, RemoteButton button,
                                        ButtonAction action) {
    // A tick for a button that is no longer held does nothing and arms no further one.
    if (!activeUsages_.contains(usage)) {
        return;
    }
    const auto frontmost =
        config_.frontmostApplicationID ? config_.frontmostApplicationID() : std::nullopt;
    // The mapping and the frontmost application are asked at each tick, since both can change
    // while the button is held. Once the answer is no, the repeat ends for good and needs a new
    // press.
    if (deps_.mappings.hasMultiPressActions(button, profileID_) ||
        !repeatsIntoFrontmostApplication(action, frontmost)) {
        repeatTimers_.erase(usage);
        return;
    }
    // The repeating task goes on: arm the next tick before acting, so a stop inside the action
    // cancels it.
    armRepeat(usage, button, action, *repeatIntervalMilliseconds(button));
    if (!runtimePermissions()) {
        releaseForPermissionLoss();
        return;
    }
    // The action is the one from the time of the press, while its shortcut is read again at each
    // tick.
    ConfiguredButtonAction configured;
    configured.action = action;
    configured.shortcut = deps_.mappings.buttonShortcut(button, profileID_);
    if (!config_.actionPerformer(button, ButtonTrigger::singleClick, configured)) {
        releaseForPermissionLoss();
    }
}

// Applies to buttons that handlePress() entered as not repeatable; for others there is nothing to
// wait for. The button becomes free when the timer ends without another press having cancelled it.
void HidRemoteMonitor::beginStableRelease(RemoteButton button) {
    if (!nonRepeatablePressedButtons_.contains(button)) {
        return;
    }
    nonRepeatableReleaseTimers_.erase(button);
    nonRepeatableReleaseTimers_[button] = after(kStableReleaseMilliseconds, [this, button] {
        nonRepeatableReleaseTimers_.erase(button);
        nonRepeatablePressedButtons_.erase(button);
    });
}

}  // namespace farvox::remote
