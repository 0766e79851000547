/*
 * Turns the remote profiles in the settings into running HID monitors, passes their events to the
 * host and retries the mapping while the remote's service is missing. applyButtonMapping stops
 * everything, starts the shared key-event filter, then a monitor per profile with a fingerprint
 * and one that searches for an unknown remote. When the host learns a remote from a press, the
 * searching monitor joins the known ones and a new search begins. The recovery methods share one
 * pending task, an attempt count and a generation number that makes outdated tasks do nothing.
 * makeRemoteButtonMapping builds the objects the mapping refers to.
 */
#include "app/remote/HidButtonMapping.h"

#include <array>
#include <chrono>
#include <utility>
#include <vector>

#include "app/automation/AppSwitcherSession.h"
#include "app/remote/EvdevKeymap.h"
#include "app/remote/RemoteAppSwitcher.h"
#include "app/remote/RemoteEvdevNodes.h"
#include "app/remote/UdevHidDeviceSource.h"

namespace farvox::remote {

namespace {

// Before the first to the fifth attempt.
constexpr std::array<int, HidButtonMapping::kMaximumRecoveryAttempts> kRecoveryDelaysMilliseconds{
    500, 1000, 2000, 4000, 8000};

}  // namespace

HidButtonMapping::HidButtonMapping(Dependencies dependencies) : deps_(std::move(dependencies)) {
    permissionChanges_ = deps_.permissions.changed.connect(
        [this](const desktop::PermissionSnapshot&) { checkMonitorPermissions(); });
}

// Clearing the host first keeps the teardown silent: the monitors' callbacks and stopHIDMonitors()
// test host_ before they call it, so the owner is not called from a mapping that is going away.
HidButtonMapping::~HidButtonMapping() {
    host_ = nullptr;
    stopHIDMonitors();
}

// Takes a pointer to one field of the snapshot, so one test serves both permissions. Without a
// snapshot the answer is no, as it is for a state other than granted.
bool HidButtonMapping::granted(
    desktop::PermissionState desktop::PermissionSnapshot::*permission) const {
    const auto snapshot = deps_.permissions.latest();
    return snapshot && (*snapshot).*permission == desktop::PermissionState::granted;
}

void HidButtonMapping::checkMonitorPermissions() {
    // A monitor that lets its remote go may stop the others through the host: they are taken
    // first, and a stopped one (kept until the main queue is free) checks nothing.
    std::vector<HidRemoteMonitor*> running;
    for (auto& [fingerprint, slot] : monitors_) {
        running.push_back(slot.monitor.get());
    }
    if (discovery_) {
        running.push_back(discovery_->monitor.get());
    }
    // The pointers stay valid when a stop moves the slots to retired_, because a slot owns its
    // monitor through a unique_ptr and the monitor itself does not move.
    for (auto* monitor : running) {
        monitor->checkRuntimePermissions();
    }
}

// Builds a monitor and its callbacks without starting it. The source and the switcher come first
// because the monitor keeps a reference and a pointer to them; moving the slot later leaves those
// objects at their addresses.
HidButtonMapping::MonitorSlot HidButtonMapping::makeMonitor(
    std::optional<core::Uuid> profileID, std::optional<std::string> targetFingerprint,
    std::function<std::set<std::string>()> excludedFingerprints) {
    MonitorSlot slot;
    slot.devices = deps_.makeDeviceSource();
    if (deps_.makeAppSwitcher) {
        slot.appSwitcher = deps_.makeAppSwitcher();
    }
    // Once this object is gone the token is false, so permission questions answer no and actions
    // are refused before host_ is read.
    const auto token = guard_.token();
    HidRemoteMonitor::Configuration configuration;
    configuration.inputMonitoringGranted = [this, token] {
        return token && granted(&desktop::PermissionSnapshot::inputMonitoring);
    };
    configuration.accessibilityGranted = [this, token] {
        return token && granted(&desktop::PermissionSnapshot::accessibility);
    };
    // A false answer makes HidRemoteMonitor::performGesture stop the whole monitor. In the
    // override below, false just means that no macro ran, and the configured action follows.
    configuration.actionPerformer = [this, token](
                                        foundation::RemoteButton button,
                                        foundation::ButtonTrigger trigger,
                                        const foundation::ConfiguredButtonAction& action) {
        return token && host_ != nullptr && host_->performHIDButtonAction(button, trigger, action);
    };
    configuration.overrideActionPerformer = [this, token](const std::optional<core::Uuid>& profile,
                                                          foundation::RemoteButton button,
                                                          foundation::ButtonTrigger trigger) {
        return token && host_ != nullptr && host_->executeBoundMacro(profile, button, trigger);
    };
    configuration.hasOverrideBinding = [this, token](const std::optional<core::Uuid>& profile,
                                                     foundation::RemoteButton button,
                                                     foundation::ButtonTrigger trigger) {
        return token && host_ != nullptr && host_->hasBoundMacro(profile, button, trigger);
    };
    configuration.frontmostApplicationID = deps_.frontmostApplicationID;
    configuration.diagnosticLogger = [&logger = deps_.logger](const std::string& line) {
        logger.log(line);
    };
    // A monitor without a target fingerprint is a searching one: it probes nodes and waits for a
    // report with a known button.
    configuration.targetFingerprint = std::move(targetFingerprint);
    configuration.excludedFingerprints = std::move(excludedFingerprints);
    configuration.profileID = profileID;
    slot.monitor = std::make_unique<HidRemoteMonitor>(
        HidRemoteMonitor::Dependencies{
            deps_.mainQueue, deps_.logger, deps_.settings,
            [&settings = deps_.settings] { return settings.customMappingEnabled(); }, *slot.devices,
            deps_.eventFilter, slot.appSwitcher.get()},
        std::move(configuration));
    // The callbacks may hold the raw pointer because they are stored in the monitor itself.
    // onStatus asks for the profile at the time of the call, so a monitor that has learned its
    // remote reports under the new profile.
    auto* monitor = slot.monitor.get();
    monitor->onStatus = [this, monitor](const foundation::LocalizedMessage& status) {
        if (host_ != nullptr) {
            host_->handleHIDStatus(monitor->profileID(), status);
        }
    };
    monitor->onActiveButtons = [this](const std::optional<core::Uuid>& profile,
                                      const std::set<foundation::RemoteButton>& buttons) {
        if (host_ != nullptr) {
            host_->handleHIDActiveButtons(profile, buttons);
        }
    };
    monitor->onButtonPressed = [this, monitor](const std::optional<core::Uuid>& profile,
                                               const std::string& fingerprint,
                                               foundation::RemoteButton button) {
        return handleButtonPress(monitor, profile, fingerprint, button);
    };
    monitor->onInternalAction = [this](const std::optional<core::Uuid>& profile,
                                       foundation::ButtonAction action) {
        if (host_ != nullptr) {
            host_->handleHIDInternalAction(profile, action);
        }
    };
    return slot;
}

// Uses the values kept by the last applyButtonMapping(), so a searching monitor created later,
// after a remote was learned, starts under the same conditions.
void HidButtonMapping::startMonitor(HidRemoteMonitor& monitor) {
    monitor.start(powerKeySuppressed_, allowedLocationIDs_);
}

void HidButtonMapping::applyButtonMapping(bool powerKeySuppressed) {
    stopHIDMonitors();
    powerKeySuppressed_ = powerKeySuppressed;
    allowedLocationIDs_ = deps_.settings.customMappingEnabled()
                              ? deps_.mapper.powerSuppressedLocationIDs()
                              : std::nullopt;
    if (!deps_.settings.customMappingEnabled()) {
        if (host_ != nullptr) {
            host_->handleHIDStatus(std::nullopt, {"button_mapping.status.system_managed", {}});
        }
        return;
    }
    // stopHIDMonitors() above stopped the shared filter, so it is started again before a monitor
    // opens its source.
    deps_.eventFilter.start();
    for (const auto& profile : deps_.settings.remoteDeviceProfiles()) {
        if (!profile.hidFingerprint) {
            continue;
        }
        // The target fingerprint alone decides which remote this monitor takes, so it excludes
        // nothing.
        auto slot =
            makeMonitor(profile.id, profile.hidFingerprint, [] { return std::set<std::string>{}; });
        // The reference is taken before the slot is moved from. The monitor is listed in monitors_
        // before it starts, so monitoredFingerprints() already names it by then.
        auto& monitor = *slot.monitor;
        monitors_.insert_or_assign(*profile.hidFingerprint, std::move(slot));
        startMonitor(monitor);
    }
    updateDiscoveryMonitor();
}

// Keeps at most one searching monitor. It returns early while discovery_ is set, so
// handleButtonPress() has to empty that before asking for a new one.
void HidButtonMapping::updateDiscoveryMonitor() {
    if (!deps_.settings.customMappingEnabled() || discovery_) {
        return;
    }
    // The exclusions are worked out each time the monitor asks, not copied here, so a fingerprint
    // added to monitors_ later is refused from then on.
    discovery_ = makeMonitor(std::nullopt, std::nullopt, [this, token = guard_.token()] {
        if (!token) {
            return std::set<std::string>{};
        }
        return monitoredFingerprints();
    });
    startMonitor(*discovery_->monitor);
}

// Answers with the profile to use and whether to carry out the action. None leaves the monitor
// with the profile it has: a known remote still acts, while a press on an unknown one is dropped
// because HidRemoteMonitor::handlePress finds no profile.
std::optional<std::pair<core::Uuid, bool>> HidButtonMapping::handleButtonPress(
    HidRemoteMonitor* monitor, const std::optional<core::Uuid>& profileID,
    const std::string& fingerprint, foundation::RemoteButton button) {
    if (host_ == nullptr) {
        if (profileID) {
            return std::pair{*profileID, true};
        }
        return std::nullopt;
    }
    const auto answer = host_->handleHIDButtonPress(profileID, fingerprint, button);
    if (!answer) {
        return std::nullopt;
    }
    if (answer->learnedRemote) {
        // The monitor serves the new profile from now on; a fresh discovery monitor takes over
        // the search.
        monitor->setProfileID(answer->profileID);
        // The host may have rebuilt the monitors during its call, so the slot moves only if this
        // monitor is still the searching one. discovery_ must be empty and the fingerprint stored
        // before the new search starts; otherwise the search would not be created, or would not
        // exclude the remote just learned.
        if (discovery_ && discovery_->monitor.get() == monitor) {
            auto slot = std::move(*discovery_);
            discovery_.reset();
            monitors_.insert_or_assign(fingerprint, std::move(slot));
            updateDiscoveryMonitor();
        }
    }
    return std::pair{answer->profileID, answer->performAction};
}

// The monitors stop before the filter does, because their resetInput() still sends key-up edges to
// it. The host is told last, when monitors_ and discovery_ are already empty.
void HidButtonMapping::stopHIDMonitors() {
    for (auto& [fingerprint, slot] : monitors_) {
        slot.monitor->stop();
    }
    if (discovery_) {
        discovery_->monitor->stop();
    }
    // A monitor may be inside one of its own calls: keep it until the main queue is free.
    for (auto& [fingerprint, slot] : monitors_) {
        retired_.push_back(std::move(slot));
    }
    monitors_.clear();
    if (discovery_) {
        retired_.push_back(std::move(*discovery_));
        discovery_.reset();
    }
    // Slots from several stops in a row are freed together by the first task; a later one finds
    // the list empty. The guard drops the task if this object goes first.
    if (!retired_.empty()) {
        deps_.mainQueue.post(guard_.wrap([this] { retired_.clear(); }));
    }
    deps_.eventFilter.stop();
    if (host_ != nullptr) {
        host_->hidMonitorsStopped();
    }
}

std::set<std::string> HidButtonMapping::monitoredFingerprints() const {
    std::set<std::string> fingerprints;
    for (const auto& [fingerprint, slot] : monitors_) {
        fingerprints.insert(fingerprint);
    }
    return fingerprints;
}

const HidRemoteMonitor* HidButtonMapping::monitor(const std::string& fingerprint) const {
    const auto found = monitors_.find(fingerprint);
    return found == monitors_.end() ? nullptr : found->second.monitor.get();
}

const HidRemoteMonitor* HidButtonMapping::discoveryMonitor() const {
    return discovery_ ? discovery_->monitor.get() : nullptr;
}

bool HidButtonMapping::recoveryConditionsHold() const {
    return host_ != nullptr && host_->isStarted() && host_->readyBluetoothBridgeCount() > 0 &&
           deps_.mapper.matchedServiceCount() <= 0;
}

// The count before the increment picks the delay: the first call finds 0, waits 500 ms and stores
// 1; the fifth finds 4 and waits 8000 ms. The count then stays at 5 and nothing more is scheduled
// until completion or cancellation sets it back to 0.
void HidButtonMapping::scheduleHIDMappingRecovery() {
    if (recoveryPending_) {
        return;
    }
    if (recoveryAttempt_ < kMaximumRecoveryAttempts && recoveryConditionsHold()) {
        const int delay =
            kRecoveryDelaysMilliseconds.at(static_cast<std::size_t>(recoveryAttempt_));
        const int attempt = ++recoveryAttempt_;
        // The task carries this number. Completing or cancelling raises the counter, so a task
        // that still runs afterwards returns at once in applyRecovery().
        const auto generation = ++recoveryGeneration_;
        log("HID MAPPING RECOVERY scheduled attempt=" + std::to_string(attempt) +
            " delay_ms=" + std::to_string(delay) +
            " ready_bridges=" + std::to_string(host_->readyBluetoothBridgeCount()));
        recoveryPending_ = true;
        recoveryTask_ = core::ScheduledTask(
            deps_.mainQueue, deps_.mainQueue.postAfter(std::chrono::milliseconds(delay),
                                                       guard_.wrap([this, generation, attempt] {
                                                           applyRecovery(generation, attempt);
                                                       })));
        return;
    }
    if (recoveryAttempt_ == kMaximumRecoveryAttempts && recoveryConditionsHold()) {
        log("HID MAPPING RECOVERY exhausted attempts=" + std::to_string(kMaximumRecoveryAttempts) +
            " ready_bridges=" + std::to_string(host_->readyBluetoothBridgeCount()));
    }
}

void HidButtonMapping::applyRecovery(std::uint64_t generation, int attempt) {
    if (generation != recoveryGeneration_) {
        return;
    }
    // Cleared before the steps below, since scheduleHIDMappingRecovery() does nothing while an
    // attempt is pending.
    recoveryPending_ = false;
    recoveryTask_ = {};
    if (!recoveryConditionsHold()) {
        cancelHIDMappingRecovery("conditions_changed");
        return;
    }
    log("HID MAPPING RECOVERY applying attempt=" + std::to_string(attempt) +
        " ready_bridges=" + std::to_string(host_->readyBluetoothBridgeCount()));
    // If the mapper still matches nothing after this call, the next, longer delay begins; should
    // the host have scheduled it already, the second request is ignored. A match does not reset
    // the count here: completeHIDMappingRecovery() does that.
    host_->refreshVoiceTrigger(true);
    if (deps_.mapper.matchedServiceCount() <= 0) {
        scheduleHIDMappingRecovery();
    }
}

// Does nothing until a service has matched, and stays silent when no recovery was under way. After
// an attempt has run, recoveryPending_ is false but the count is above 0, so that case is reset
// and logged too.
void HidButtonMapping::completeHIDMappingRecovery() {
    if (deps_.mapper.matchedServiceCount() <= 0) {
        return;
    }
    if (recoveryPending_) {
        ++recoveryGeneration_;
        recoveryTask_.cancel();
    } else if (recoveryAttempt_ == 0) {
        return;
    } else {
        ++recoveryGeneration_;
    }
    recoveryPending_ = false;
    recoveryTask_ = {};
    const int attempts = std::exchange(recoveryAttempt_, 0);
    log("HID MAPPING RECOVERY completed attempts=" + std::to_string(attempts) +
        " matched=" + std::to_string(deps_.mapper.matchedServiceCount()));
}

// Ends a recovery without asking the mapper. applyRecovery() calls this with recoveryPending_
// already false; its count of at least 1 is what still leads to the reset. The next recovery
// starts again at 500 ms.
void HidButtonMapping::cancelHIDMappingRecovery(const std::string& reason) {
    if (recoveryPending_) {
        ++recoveryGeneration_;
        recoveryTask_.cancel();
    } else if (recoveryAttempt_ < 1) {
        return;
    } else {
        ++recoveryGeneration_;
    }
    recoveryPending_ = false;
    recoveryTask_ = {};
    const int attempts = std::exchange(recoveryAttempt_, 0);
    log("HID MAPPING RECOVERY cancelled reason=" + reason +
        " attempts=" + std::to_string(attempts));
}

// Asks for at most one permission per call. With the mapping on, input monitoring comes first, and
// accessibility is requested only by a call made after that has been granted.
void HidButtonMapping::requestMissingPermissions(bool tapMode, foundation::VoiceKeyMode mode) {
    const bool accessibility = granted(&desktop::PermissionSnapshot::accessibility);
    const auto request = [this](MissingPermission permission) {
        if (deps_.requestPermission) {
            deps_.requestPermission(permission);
        }
    };
    if (deps_.settings.customMappingEnabled()) {
        if (!granted(&desktop::PermissionSnapshot::inputMonitoring)) {
            request(MissingPermission::inputMonitoring);
        } else if (!accessibility) {
            request(MissingPermission::accessibility);
        }
        return;
    }
    // With the mapping off, accessibility matters for tap mode or for a voice key other than
    // function; tapMode false with function asks for nothing.
    const bool needsAccessibility = tapMode || mode != foundation::VoiceKeyMode::function;
    if (needsAccessibility && !accessibility) {
        request(MissingPermission::accessibility);
    }
}

void HidButtonMapping::requestAccessibility() {
    if (deps_.requestPermission) {
        deps_.requestPermission(MissingPermission::accessibility);
    }
}

// Builds the parts from the bottom up, since later ones refer to earlier ones. The struct destroys
// its members in reverse order, so the mapping goes before the mapper, suppressor and proxy it
// uses, and returning it moves pointers, not objects.
RemoteButtonMappingParts makeRemoteButtonMapping(RemoteButtonMappingEnvironment environment) {
    RemoteButtonMappingParts parts;
    parts.keyEventProxy = std::make_unique<EvdevKeyEventProxy>(environment.keyTable, [] {
        std::vector<std::string> devnodes;
        for (const auto& node : listRemoteEvdevNodes()) {
            devnodes.push_back(node.devnode);
        }
        return devnodes;
    });
    parts.suppressor = std::make_unique<KeyboardEventSuppressor>(*parts.keyEventProxy,
                                                                 environment.mainQueue.clock());
    // The lambdas may keep this reference after the function returns, because it is bound to the
    // caller's object and not to the environment parameter. The caller must keep settings, queue
    // and logger alive as long as the parts.
    auto& settings = environment.settings;
    parts.mapper = std::make_unique<RemoteVoiceFunctionMapper>(
        [&settings] {
            return keymapMappingServices(remoteKeymapNodes(),
                                         [&settings] { return settings.dictationKey(); });
        },
        environment.logger);
    auto* proxy = parts.keyEventProxy.get();
    auto& mainQueue = environment.mainQueue;
    auto& logger = environment.logger;
    auto frontmost = environment.frontmostApplicationID;
    // Shared ownership lets the factory below keep the keys alive, and all switchers it makes get
    // their poster from this one object.
    auto keys = std::make_shared<automation::AppSwitcherKeys>(environment.injector);
    parts.mapping = std::make_unique<HidButtonMapping>(HidButtonMapping::Dependencies{
        .mainQueue = mainQueue,
        .logger = logger,
        .settings = settings,
        .mapper = *parts.mapper,
        .eventFilter = *parts.suppressor,
        .permissions = environment.permissions,
        .makeDeviceSource =
            [&mainQueue, proxy] {
                // Lets the device source ask whether this program's own proxy is the one holding a
                // node.
                EvdevGrabCheck grabs;
                grabs.heldHere = [proxy](const std::string& devnode) {
                    return proxy->holds(devnode);
                };
                return makeUdevHidDeviceSource(mainQueue, std::move(grabs));
            },
        .makeAppSwitcher = [&mainQueue, &logger, frontmost,
                            keys]() -> std::unique_ptr<RemoteAppSwitcherControl> {
            return std::make_unique<RemoteAppSwitcher>(
                automation::AppSwitcherSession{keys->keyStatePoster()}, mainQueue, frontmost,
                logger);
        },
        .frontmostApplicationID = frontmost,
        .requestPermission = std::move(environment.requestPermission),
    });
    return parts;
}

}  // namespace farvox::remote
