#include "app/onboarding/OnboardingController.h"

#include <algorithm>

#include "app/onboarding/OnboardingInputSources.h"
#include "platform/core/Text.h"

namespace farvox::onboarding {

using foundation::FirstUseEventKind;
using foundation::FirstUseFailureReason;
using foundation::FirstUseVoiceAttemptResult;
using foundation::RemoteButton;
using foundation::UsageEventSource;
using foundation::VoiceKeyMode;
using voice::FirstUseVoiceAttemptPhase;

namespace {

constexpr auto kPermissionRefreshInterval = std::chrono::seconds(1);

bool isBlank(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    });
}

}  // namespace

std::string spacedPairingCode(std::string_view code) {
    std::string spaced;
    for (std::size_t i = 0; i < code.size(); ++i) {
        // A new character starts at every byte that does not continue a UTF-8 sequence.
        const auto byte = static_cast<unsigned char>(code[i]);
        if (i > 0 && (byte & 0xC0) != 0x80) {
            spaced += ' ';
        }
        spaced += code[i];
    }
    return spaced;
}

OnboardingController::OnboardingController(OnboardingModelPort& model,
                                           foundation::AppSettings& settings,
                                           const foundation::LocalizationStore& localization,
                                           OnboardingDesktop desktop, core::Scheduler& mainQueue,
                                           core::Logger& logger, Options options,
                                           TokenSource tokens)
    : model_(model),
      settings_(settings),
      localization_(localization),
      desktop_(std::move(desktop)),
      mainQueue_(mainQueue),
      logger_(logger),
      options_(std::move(options)),
      tokens_(std::move(tokens)),
      selectedInputMethodGuideStep_(options_.selectedInputMethodGuideStep),
      permissionTimer_(mainQueue) {
    voiceAttempt_ = idleAttempt(0);
    voiceTranscriptDeadlineToken_ = tokens_();
    applyPermissions(desktop_.permissions.latest());
    systemFunctionKeyUsage_ = onboarding::systemFunctionKeyUsage();
    voiceKeyMigrationSource_ = settings_.pendingOnboardingVoiceKeyMigration();
}

OnboardingController::~OnboardingController() {
    *alive_ = false;
}

// --- Handler queue ---

void OnboardingController::handle(std::function<void()> handler) {
    pending_.push_back(std::move(handler));
    if (!handling_) {
        drain();
    }
}

void OnboardingController::act(std::function<void()> body) {
    if (handling_) {
        body();
    } else {
        handle(std::move(body));
    }
}

void OnboardingController::handleLater(std::function<void()> handler) {
    mainQueue_.post([this, alive = std::weak_ptr<bool>(alive_), handler = std::move(handler)] {
        if (const auto live = alive.lock(); live && *live) {
            handle(handler);
        }
    });
}

void OnboardingController::drain() {
    handling_ = true;
    while (true) {
        while (!pending_.empty()) {
            auto handler = std::move(pending_.front());
            pending_.pop_front();
            handler();
        }
        if (!appeared_) {
            break;
        }
        // The derived facts, compared with the last values their handlers saw.
        const bool text = hasTranscriptText();
        if (text != lastHasTranscriptText_) {
            lastHasTranscriptText_ = text;
            pending_.push_back([this, text] { handleTranscriptTextAppeared(text); });
        }
        const auto reason = currentFailureReason();
        if (reason != lastFailureReason_) {
            lastFailureReason_ = reason;
            pending_.push_back([this, reason] { recordFailureTransition(reason); });
        }
        if (pending_.empty()) {
            break;
        }
    }
    handling_ = false;
    changed.notify();
}

void OnboardingController::log(const std::string& line) {
    logger_.log(line);
}

void OnboardingController::record(FirstUseEventKind kind, OnboardingStep step,
                                  std::optional<FirstUseFailureReason> reason,
                                  std::optional<std::int64_t> attemptID,
                                  std::optional<FirstUseVoiceAttemptResult> result) {
    settings_.recordFirstUseEvent(kind, step, reason, attemptID, result, mainQueue_.clock().now());
}

// --- Lifecycle ---

void OnboardingController::subscribe() {
    // Settings changes are announced before they are stored: their handlers run once stored.
    const auto settingsChange = [this](std::function<void()> handler) {
        if (handling_) {
            pending_.push_back(std::move(handler));
        } else {
            handleLater(std::move(handler));
        }
    };
    subscriptions_.push_back(
        settings_.onboardingStepChanges().connect([this, settingsChange](const OnboardingStep& s) {
            if (s == settings_.onboardingStep()) {
                return;
            }
            settingsChange([this, s] {
                applyVoiceKeyPolicy();
                stepEntered(s);
            });
        }));
    subscriptions_.push_back(settings_.onboardingVoiceToolChanges().connect(
        [this, settingsChange](const OnboardingVoiceTool& tool) {
            if (tool == settings_.onboardingVoiceTool()) {
                return;
            }
            settingsChange([this] { resetExternalMicrophoneConfirmation("voice_tool_changed"); });
        }));
    subscriptions_.push_back(settings_.selectedAudioDeviceUIDChanges().connect(
        [this, settingsChange](const std::string& uid) {
            if (uid == settings_.selectedAudioDeviceUID()) {
                return;
            }
            settingsChange([this] { resetExternalMicrophoneConfirmation("audio_device_changed"); });
        }));
    // The model's values are handled at once (its voice source is read while still set), and
    // the facts derived from them once more after they are stored.
    const auto modelChange = [this](std::function<void()> handler) {
        handle(std::move(handler));
        if (!handling_) {
            handleLater([] {});
        }
    };
    subscriptions_.push_back(model_.isConnectedChanges.connect([this, modelChange](bool value) {
        if (value == lastIsConnected_) {
            return;
        }
        lastIsConnected_ = value;
        if (value) {
            modelChange([this] { autoRouteConnectedPhysicalRemote(); });
        }
    }));
    subscriptions_.push_back(model_.activeRemoteButtonsChanges.connect(
        [this, modelChange](const std::set<RemoteButton>& buttons) {
            modelChange([this, buttons] { handleActiveRemoteButtons(buttons); });
        }));
    subscriptions_.push_back(model_.lastRemoteButtonPressChanges.connect(
        [this, modelChange](const std::optional<RemoteButton>& button) {
            if (button) {
                modelChange([this, b = *button] { handleRemoteButtonPress(b); });
            }
        }));
    subscriptions_.push_back(model_.lastMobileRemoteButtonObservationChanges.connect(
        [this, modelChange](const std::optional<OnboardingMobileButtonObservation>& observation) {
            if (observation) {
                modelChange([this, o = *observation] { handleMobileRemoteButtonObservation(o); });
            }
        }));
    subscriptions_.push_back(model_.isStreamingChanges.connect([this, modelChange](bool value) {
        modelChange([this, value] { handleStreamingChange(value); });
    }));
    subscriptions_.push_back(
        model_.hasReceivedCurrentVoiceSamplesChanges.connect([this, modelChange](bool value) {
            if (value == lastSamplesReceived_) {
                return;
            }
            lastSamplesReceived_ = value;
            modelChange([this, value] { handleVoiceSamplesReceived(value); });
        }));
    subscriptions_.push_back(model_.changed.connect([this] {
        if (!handling_) {
            handleLater([] {});
        }
    }));
    subscriptions_.push_back(
        desktop_.permissions.changed.connect([this](const desktop::PermissionSnapshot& snapshot) {
            handle([this, snapshot] { applyPermissions(snapshot); });
        }));
}

void OnboardingController::handleAppear() {
    if (appeared_) {
        if (!onScreen_) {
            onScreen_ = true;
            handle([this] { handlePermissionRefreshTick(); });
            updatePermissionRefresh();
        }
        return;
    }
    appeared_ = true;
    onScreen_ = true;
    lastHasTranscriptText_ = hasTranscriptText();
    lastIsConnected_ = model_.isConnected();
    lastSamplesReceived_ = model_.hasReceivedCurrentVoiceSamples();
    subscribe();
    handle([this] {
        applyVoiceKeyPolicy();
        refreshPermissionState();
        refreshVoiceToolAvailability();
        stepEntered(step());
    });
    // The failure reason of the stored step as the page first shows it; its change handler
    // never hears this first value.
    lastFailureReason_ = currentFailureReason();
    // The model's current values reach their handlers as the page subscribes.
    handle([this] {
        if (lastIsConnected_) {
            autoRouteConnectedPhysicalRemote();
        }
        handleActiveRemoteButtons(model_.activeRemoteButtons());
        if (const auto button = model_.lastRemoteButtonPress()) {
            handleRemoteButtonPress(*button);
        }
        if (const auto observation = model_.lastMobileRemoteButtonObservation()) {
            handleMobileRemoteButtonObservation(*observation);
        }
        handleStreamingChange(model_.isStreaming());
        handleVoiceSamplesReceived(lastSamplesReceived_);
    });
}

void OnboardingController::handleDisappear() {
    onScreen_ = false;
    updatePermissionRefresh();
}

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
    if (step() == OnboardingStep::voiceTool && !options_.systemFunctionKeyAvailableOverride) {
        readSystemFunctionKeyUsage();
    }
}

void OnboardingController::handleApplicationDidBecomeActive() {
    act([this] {
        refreshPermissionState();
        switch (step()) {
            case OnboardingStep::voiceTool:
                refreshVoiceToolStep();
                break;
            case OnboardingStep::remoteAvailability:
                autoRouteConnectedPhysicalRemote();
                break;
            case OnboardingStep::remote:
                refreshFromForeground();
                break;
            case OnboardingStep::audio:
                model_.requestAudioDeviceRefresh();
                break;
            case OnboardingStep::voiceTest:
                requestTranscriptFocus();
                break;
            case OnboardingStep::complete:
                refreshFromForeground();
                model_.requestAudioDeviceRefresh();
                break;
            default:
                break;
        }
    });
}

// --- Step work ---

void OnboardingController::refreshVoiceToolStep() {
    refreshVoiceToolAvailability();
    switchInputSourceForVoiceTool();
    if (!options_.systemFunctionKeyAvailableOverride) {
        readSystemFunctionKeyUsage();
    }
}

void OnboardingController::stepEntered(OnboardingStep entered) {
    refreshPermissionState();
    switch (entered) {
        case OnboardingStep::voiceTool:
            refreshVoiceToolStep();
            break;
        case OnboardingStep::remoteAvailability:
            autoRouteConnectedPhysicalRemote();
            break;
        case OnboardingStep::remote:
            observedRemoteButtons_.clear();
            requestedRemoteConnectionRecovery_ = false;
            refreshFromForeground();
            break;
        case OnboardingStep::audio:
            model_.requestAudioDeviceRefresh();
            break;
        case OnboardingStep::voiceTest:
            resetVoiceTest();
            break;
        case OnboardingStep::controls:
            testedControlButtons_.clear();
            break;
        case OnboardingStep::complete:
            refreshFromForeground();
            model_.requestAudioDeviceRefresh();
            break;
        case OnboardingStep::welcome:
        case OnboardingStep::controlMethod:
        case OnboardingStep::permissions:
            break;
    }
    updatePermissionRefresh();
    log("ONBOARDING STEP entered=" + std::string(core::rawValue(entered)));
    record(FirstUseEventKind::entered, entered, std::nullopt);
    lastRecordedFailure_ = std::nullopt;
    handleLater([this] { recordFailureTransition(currentFailureReason()); });
}

void OnboardingController::applyVoiceKeyPolicy() {
    if (const auto parked = settings_.pendingOnboardingVoiceKeyMigration()) {
        settings_.setPendingOnboardingVoiceKeyMigration(std::nullopt);
        voiceKeyMigrationSource_ = parked;
    }
    const auto mode = settings_.voiceKeyMode();
    if (mode == VoiceKeyMode::function) {
        return;
    }
    voiceKeyMigrationSource_ = mode;
    log("ONBOARDING VOICE_KEY_POLICY requested from=" + std::string(core::rawValue(mode)) +
        " to=fn policy=fn_only");
    model_.setVoiceKeyMode(VoiceKeyMode::function);
    const auto now = settings_.voiceKeyMode();
    log(std::string("ONBOARDING VOICE_KEY_POLICY result=") +
        (now == VoiceKeyMode::function ? "applied" : "blocked") +
        " voice_key_mode=" + std::string(core::rawValue(now)) + " policy=fn_only");
}

void OnboardingController::applyPermissions(
    const std::optional<desktop::PermissionSnapshot>& snapshot) {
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

void OnboardingController::refreshVoiceToolAvailability() {
    if (options_.voiceToolAvailabilityOverride) {
        voiceToolAvailability_ = *options_.voiceToolAvailabilityOverride;
        return;
    }
    std::map<OnboardingVoiceTool, OnboardingVoiceToolAvailability> availability;
    for (const auto tool : {OnboardingVoiceTool::doubao, OnboardingVoiceTool::weixin}) {
        bool found = false;
        if (desktop_.inputSources != nullptr) {
            const auto identifiers = desktop_.inputSources->inputSourceIDs(true);
            found = std::find(identifiers.begin(), identifiers.end(),
                              *foundation::inputSourceIdentifier(tool)) != identifiers.end();
        }
        availability[tool] = found ? OnboardingVoiceToolAvailability::available
                                   : OnboardingVoiceToolAvailability::notInstalled;
    }
    bool typeless = false;
    if (desktop_.applications != nullptr) {
        for (const auto& id : desktop_.typelessDesktopIds) {
            typeless = typeless || desktop_.applications->installedApplication(id).has_value();
        }
    }
    availability[OnboardingVoiceTool::typeless] =
        typeless ? OnboardingVoiceToolAvailability::available
                 : OnboardingVoiceToolAvailability::notInstalled;
    voiceToolAvailability_ = std::move(availability);
    const auto chosen = settings_.onboardingVoiceTool();
    if ((chosen == OnboardingVoiceTool::weixin || chosen == OnboardingVoiceTool::typeless) &&
        voiceToolAvailability_[chosen] == OnboardingVoiceToolAvailability::notInstalled) {
        settings_.setOnboardingVoiceTool(OnboardingVoiceTool::unselected);
    }
}

void OnboardingController::switchInputSourceForVoiceTool() {
    if (step() != OnboardingStep::voiceTool) {
        return;
    }
    const auto tool = settings_.onboardingVoiceTool();
    if (tool != OnboardingVoiceTool::doubao && tool != OnboardingVoiceTool::weixin) {
        inputSourceSwitchResult_ = OnboardingInputSourceSwitchResult::notApplicable;
        return;
    }
    if (!options_.allowsInputSourceSwitching) {
        inputSourceSwitchResult_ = OnboardingInputSourceSwitchResult::selected;
        return;
    }
    inputSourceSwitchResult_ = switchToInputSource(desktop_.inputSources, tool);
    log("ONBOARDING INPUT SOURCE tool=" + std::string(core::rawValue(tool)) +
        " result=" + std::string(core::rawValue(inputSourceSwitchResult_)));
}

void OnboardingController::requestTranscriptFocus() {
    if (step() == OnboardingStep::voiceTest) {
        ++transcriptFocusRequest_;
    }
}

void OnboardingController::autoRouteConnectedPhysicalRemote() {
    const bool suppressed = suppressConnectedPhysicalRemoteAutoRouteOnce_;
    suppressConnectedPhysicalRemoteAutoRouteOnce_ = false;
    const auto suppressedLine =
        "ONBOARDING NAVIGATION step=remoteAvailability auto_route_suppressed=true "
        "reason=user_back";
    if (step() == OnboardingStep::remoteAvailability && model_.isConnected()) {
        if (suppressed) {
            log(suppressedLine);
            return;
        }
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
            if (kind == Kind::failed || kind == Kind::disabled || kind == Kind::unavailable) {
                model_.enableWebRemote();
            }
            break;
        }
        case OnboardingControlMethod::physicalRemote:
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

void OnboardingController::recoverRemoteConnectionIfNeeded() {
    if (settings_.onboardingControlMethod() == OnboardingControlMethod::physicalRemote &&
        !model_.isConnected() && !observedRemoteButtons_.empty() &&
        !requestedRemoteConnectionRecovery_) {
        requestedRemoteConnectionRecovery_ = true;
        model_.startMissingBluetoothBridges();
    }
}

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

void OnboardingController::handleActiveRemoteButtons(const std::set<RemoteButton>& buttons) {
    if (settings_.onboardingControlMethod() != OnboardingControlMethod::physicalRemote ||
        buttons.empty()) {
        return;
    }
    if (step() == OnboardingStep::remote) {
        observedRemoteButtons_.insert(buttons.begin(), buttons.end());
        recoverRemoteConnectionIfNeeded();
    } else if (step() == OnboardingStep::controls) {
        testedControlButtons_.insert(buttons.begin(), buttons.end());
    }
}

void OnboardingController::handleRemoteButtonPress(RemoteButton button) {
    handleActiveRemoteButtons({button});
}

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

// --- Navigation and choices ---

void OnboardingController::continueFromStep() {
    act([this] {
        if (!canContinue()) {
            return;
        }
        const auto s = step();
        if (s != OnboardingStep::voiceTest) {
            record(FirstUseEventKind::passed, s, std::nullopt);
        }
        switch (s) {
            case OnboardingStep::remoteAvailability:
                switch (settings_.onboardingRemoteAvailability()) {
                    case OnboardingRemoteAvailability::hasRemote:
                        if (settings_.onboardingControlMethod() !=
                            OnboardingControlMethod::physicalRemote) {
                            settings_.setOnboardingControlMethod(
                                OnboardingControlMethod::physicalRemote);
                        }
                        settings_.setOnboardingStep(OnboardingStep::permissions);
                        break;
                    case OnboardingRemoteAvailability::noRemote:
                        if (settings_.onboardingControlMethod() !=
                            OnboardingControlMethod::unselected) {
                            settings_.setOnboardingControlMethod(
                                OnboardingControlMethod::unselected);
                        }
                        settings_.setOnboardingStep(OnboardingStep::controlMethod);
                        break;
                    case OnboardingRemoteAvailability::unselected:
                        break;
                }
                return;
            case OnboardingStep::permissions:
                if (settings_.onboardingControlMethod() ==
                    OnboardingControlMethod::physicalRemote) {
                    settings_.setCustomMappingEnabled(true);
                }
                model_.setVoiceFnTapModeEnabled(settings_.onboardingVoiceTool() ==
                                                OnboardingVoiceTool::typeless);
                break;
            case OnboardingStep::complete:
                settings_.completeOnboarding();
                return;
            default:
                break;
        }
        if (const auto next = nextStep(s)) {
            settings_.setOnboardingStep(*next);
        }
    });
}

std::optional<OnboardingStep> OnboardingController::goBack() const {
    if (step() == OnboardingStep::permissions &&
        settings_.onboardingRemoteAvailability() == OnboardingRemoteAvailability::hasRemote) {
        return OnboardingStep::remoteAvailability;
    }
    return previousStep(step());
}

void OnboardingController::backAction(OnboardingStep target) {
    act([this, target] {
        if (step() == OnboardingStep::permissions && target == OnboardingStep::remoteAvailability &&
            settings_.onboardingRemoteAvailability() == OnboardingRemoteAvailability::hasRemote) {
            suppressConnectedPhysicalRemoteAutoRouteOnce_ = true;
        }
        log("ONBOARDING NAVIGATION from=" + std::string(core::rawValue(step())) +
            " to=" + std::string(core::rawValue(target)) + " reason=user_back");
        settings_.setOnboardingStep(target);
    });
}

void OnboardingController::selectControlMethod(OnboardingControlMethod method) {
    act([this, method] {
        const auto old = settings_.onboardingControlMethod();
        if (old == method) {
            return;
        }
        if (old == OnboardingControlMethod::iPhoneApp) {
            model_.disablePhoneRemote();
        } else if (old == OnboardingControlMethod::webRemote) {
            model_.stopWebRemoteClient();
            log("WEB REMOTE disabled_by_user");
        }
        settings_.setOnboardingControlMethod(method);
        observedRemoteButtons_.clear();
        testedControlButtons_.clear();
    });
}

void OnboardingController::selectRemoteAvailability(OnboardingRemoteAvailability availability) {
    act([this, availability] {
        if (settings_.onboardingRemoteAvailability() == availability) {
            return;
        }
        settings_.setOnboardingRemoteAvailability(availability);
        if (availability == OnboardingRemoteAvailability::hasRemote) {
            selectControlMethod(OnboardingControlMethod::physicalRemote);
        } else if (availability == OnboardingRemoteAvailability::noRemote) {
            selectControlMethod(OnboardingControlMethod::unselected);
        }
    });
}

void OnboardingController::selectVoiceTool(OnboardingVoiceTool tool) {
    act([this, tool] {
        settings_.setOnboardingVoiceTool(tool);
        log("ONBOARDING VOICE_TOOL selected=" + std::string(core::rawValue(tool)) +
            " voice_key_policy=fn_only");
        selectedInputMethodGuideStep_ = 0;
        // The choice is stored once this handler returns; the switch reads it then.
        pending_.push_back([this] {
            switchInputSourceForVoiceTool();
            if (!options_.systemFunctionKeyAvailableOverride) {
                readSystemFunctionKeyUsage();
            }
        });
    });
}

void OnboardingController::selectInputMethodGuideStep(int position) {
    act([this, position] { selectedInputMethodGuideStep_ = position; });
}

void OnboardingController::selectAudioDevice(const voice::AudioDeviceInfo& device) {
    act([this, device] {
        settings_.setSelectedAudioDeviceUID(device.uid);
        reconfigureAudio("onboarding_audio_device_selected");
    });
}

void OnboardingController::reconfigureAudio(const std::string& reason) {
    model_.stopLongRecording("audio_reconfigure");
    if (model_.isVirtualAudioRequired()) {
        model_.rebindAudioOutput(reason);
    } else {
        model_.releaseVirtualAudio(reason);
    }
}

std::string OnboardingController::continueButtonLabelKey() const {
    switch (step()) {
        case OnboardingStep::welcome:
            return "onboarding.action.start";
        case OnboardingStep::complete:
            return "onboarding.action.open_app";
        default:
            return "onboarding.action.continue";
    }
}

// --- Gates and derived facts ---

bool OnboardingController::showsInputMonitoring() const {
    const auto method = settings_.onboardingControlMethod();
    return method != OnboardingControlMethod::unselected &&
           foundation::needsRemoteInputAccess(method);
}

OnboardingCapabilities OnboardingController::capabilities() const {
    OnboardingCapabilities c;
    c.systemFunctionKeyAvailable = options_.systemFunctionKeyAvailableOverride.value_or(
        systemFunctionKeyUsage_ == OnboardingSystemFunctionKeyUsage::available);
    // A desktop without Bluetooth refuses nothing: the remote's status tells what is missing.
    c.bluetoothGranted = bluetoothAccess_ == OnboardingBluetoothAccess::granted ||
                         bluetoothAccess_ == OnboardingBluetoothAccess::unavailable;
    // Input monitoring is the remote's devices: a phone or web user has nothing to grant.
    c.inputMonitoringGranted = inputMonitoringGranted_ || !foundation::needsRemoteInputAccess(
                                                              settings_.onboardingControlMethod());
    c.accessibilityGranted = accessibilityGranted_;
    c.remoteConnected = isRemoteConnected();
    c.remoteButtonObserved = !observedRemoteButtons_.empty();
    c.audioReady = model_.isAudioOutputReady();
    c.audioOutputSelected = isAudioOutputSelected();
    c.voiceSessionStarted = voiceSessionStarted_;
    c.voiceSamplesReceived = voiceSamplesReceived_;
    c.voiceSessionEnded = voiceSessionEnded_;
    c.transcriptionAppeared = hasTranscriptText();
    c.manualTranscriptInputObserved = manualTranscriptInputObserved_;
    c.testedRemoteButtonCount = static_cast<std::int64_t>(testedControlButtons_.size());
    return c;
}

bool OnboardingController::canContinue() const {
    const auto s = step();
    if (s == OnboardingStep::complete && options_.completeRuntimeReadyOverride) {
        return *options_.completeRuntimeReadyOverride;
    }
    if (!onboarding::canContinue(
            s, settings_.onboardingVoiceTool(), settings_.onboardingRemoteAvailability(),
            settings_.onboardingControlMethod(), settings_.voiceKeyMode(), capabilities())) {
        return false;
    }
    if (s == OnboardingStep::voiceTool) {
        return isSelectedVoiceToolAvailable();
    }
    if (s == OnboardingStep::voiceTest) {
        return voiceAttempt_.phase == FirstUseVoiceAttemptPhase::passed &&
               externalToolMicrophoneConfirmed_;
    }
    return true;
}

bool OnboardingController::isSelectedVoiceToolAvailable() const {
    const auto tool = settings_.onboardingVoiceTool();
    switch (tool) {
        case OnboardingVoiceTool::other:
            return true;
        case OnboardingVoiceTool::unselected:
            return false;
        default: {
            const auto found = voiceToolAvailability_.find(tool);
            return found != voiceToolAvailability_.end() &&
                   found->second == OnboardingVoiceToolAvailability::available;
        }
    }
}

bool OnboardingController::isVoiceToolNotInstalled(OnboardingVoiceTool tool) const {
    const auto found = voiceToolAvailability_.find(tool);
    return found != voiceToolAvailability_.end() &&
           found->second == OnboardingVoiceToolAvailability::notInstalled;
}

bool OnboardingController::isRemoteConnected() const {
    switch (settings_.onboardingControlMethod()) {
        case OnboardingControlMethod::unselected:
            return false;
        case OnboardingControlMethod::physicalRemote:
            return model_.isConnected() ||
                   (step() == OnboardingStep::remote && !observedRemoteButtons_.empty());
        case OnboardingControlMethod::iPhoneApp:
            return model_.isPhoneRemoteConnected();
        case OnboardingControlMethod::webRemote:
            return model_.webRemoteState().kind == OnboardingWebRemoteState::Kind::connected;
    }
    return false;
}

bool OnboardingController::hasTranscriptText() const {
    return !isBlank(transcript_);
}

std::optional<FirstUseFailureReason> OnboardingController::currentFailureReason() const {
    if (step() == OnboardingStep::complete && options_.completeRuntimeReadyOverride == true) {
        return std::nullopt;
    }
    return voice::deriveFirstUseFailureReason(diagnosticContext());
}

voice::FirstUseDiagnosticContext OnboardingController::diagnosticContext() const {
    voice::FirstUseDiagnosticContext context;
    context.step = step();
    context.remoteAvailability = settings_.onboardingRemoteAvailability();
    context.controlMethod = settings_.onboardingControlMethod();
    context.capabilities = capabilities();
    context.hasSelectedAudioUID = !settings_.selectedAudioDeviceUID().empty();
    if (context.step == OnboardingStep::voiceTest) {
        context.voiceAttempt = voiceAttempt_;
    }
    return context;
}

std::vector<voice::AudioDeviceInfo> OnboardingController::supportedAudioDevices() const {
    std::vector<voice::AudioDeviceInfo> supported;
    for (const auto& device : model_.audioDevices()) {
        if (device.uid == voice::kHalvexDeviceUID || device.uid == voice::kBlackHoleDeviceUID ||
            device.name == voice::kHalvexDeviceName || device.name == voice::kBlackHoleDeviceName) {
            supported.push_back(device);
        }
    }
    return supported;
}

bool OnboardingController::isSelectedAudioDevice(const voice::AudioDeviceInfo& device) const {
    return device.uid == settings_.selectedAudioDeviceUID();
}

std::optional<voice::AudioDeviceInfo> OnboardingController::selectedSupportedDevice() const {
    for (const auto& device : supportedAudioDevices()) {
        if (isSelectedAudioDevice(device)) {
            return device;
        }
    }
    return std::nullopt;
}

bool OnboardingController::isAudioOutputSelected() const {
    return !settings_.selectedAudioDeviceUID().empty() && selectedSupportedDevice().has_value();
}

bool OnboardingController::isAudioStepReady() const {
    return isAudioOutputSelected() &&
           (foundation::usesPhoneOrWebRemote(settings_.onboardingControlMethod()) ||
            model_.isAudioOutputReady());
}

std::string OnboardingController::audioStatusTitle() const {
    if (const auto device = selectedSupportedDevice()) {
        return localization_.format("onboarding.audio.selected", {device->name});
    }
    return localization_.string("onboarding.audio.select_required");
}

std::string OnboardingController::audioStatusDetail() const {
    if (!isAudioOutputSelected()) {
        return localization_.string("onboarding.audio.select_detail");
    }
    if (foundation::usesPhoneOrWebRemote(settings_.onboardingControlMethod()) &&
        !model_.isAudioOutputReady()) {
        return localization_.string("onboarding.audio.on_demand_detail");
    }
    return localization_.render(model_.audioStatus());
}

bool OnboardingController::showsAudioInstallGuide() const {
    const auto reason = currentFailureReason();
    return reason == FirstUseFailureReason::audioNoOutputDevice ||
           reason == FirstUseFailureReason::audioSelectedDeviceMissing;
}

std::vector<OnboardingVoiceTool> OnboardingController::displayedVoiceTools() const {
    std::vector<OnboardingVoiceTool> tools{OnboardingVoiceTool::doubao};
    for (const auto tool : {OnboardingVoiceTool::weixin, OnboardingVoiceTool::typeless}) {
        const auto found = voiceToolAvailability_.find(tool);
        if (found != voiceToolAvailability_.end() &&
            found->second == OnboardingVoiceToolAvailability::available) {
            tools.push_back(tool);
        }
    }
    tools.push_back(OnboardingVoiceTool::other);
    return tools;
}

bool OnboardingController::showsVoiceToolNoneDetectedNotice() const {
    return isVoiceToolNotInstalled(OnboardingVoiceTool::doubao) &&
           isVoiceToolNotInstalled(OnboardingVoiceTool::weixin) &&
           isVoiceToolNotInstalled(OnboardingVoiceTool::typeless);
}

std::string OnboardingController::voiceTestStatusKey() const {
    if (manualTranscriptInputObserved_) {
        return "onboarding.voice_test.manual_input";
    }
    if (hasTranscriptText() && voiceSessionEnded_) {
        return "onboarding.voice_test.success";
    }
    if (voiceSamplesReceived_) {
        return "onboarding.voice_test.waiting_text";
    }
    if (voiceSessionStarted_) {
        return "onboarding.voice_test.receiving";
    }
    return "onboarding.voice_test.waiting_voice";
}

std::string OnboardingController::voiceTestTargetLine() const {
    const auto device = selectedSupportedDevice();
    return localization_.string(titleKey(settings_.onboardingVoiceTool())) + "  \u00B7  " +
           (device ? device->name : localization_.string("onboarding.audio.select_required"));
}

std::string OnboardingController::webRemoteStatusTitleKey() const {
    using Kind = OnboardingWebRemoteState::Kind;
    if (!model_.isWebRemoteRelayConfigured()) {
        return "onboarding.web_remote.no_relay";
    }
    switch (model_.webRemoteState().kind) {
        case Kind::waitingForPhone:
        case Kind::awaitingApproval:
            return "onboarding.web_remote.waiting";
        case Kind::connected:
            return "onboarding.web_remote.connected";
        case Kind::failed:
        case Kind::unavailable:
            return "onboarding.web_remote.unavailable";
        case Kind::disabled:
            return "onboarding.web_remote.preparing";
        case Kind::connecting:
            return "onboarding.web_remote.connecting";
    }
    return "onboarding.web_remote.preparing";
}

bool OnboardingController::showsWebRemoteRetry() const {
    using Kind = OnboardingWebRemoteState::Kind;
    const auto kind = model_.webRemoteState().kind;
    // Without a relay a retry changes nothing.
    return model_.isWebRemoteRelayConfigured() &&
           (kind == Kind::failed || kind == Kind::disabled || kind == Kind::unavailable);
}

std::string OnboardingController::webRemoteConnectionDetailKey() const {
    return model_.isWebRemoteRelayConfigured() ? "onboarding.web_remote.connection_detail"
                                               : "onboarding.web_remote.no_relay_detail";
}

std::string OnboardingController::controlMethodDetailKey(OnboardingControlMethod method) const {
    if (method == OnboardingControlMethod::webRemote && !model_.isWebRemoteRelayConfigured()) {
        return "onboarding.control_method.web_remote.no_relay";
    }
    return detailKey(method);
}

std::optional<foundation::FirstUseFailureReason> OnboardingController::recoveryCardReason() const {
    // A web remote without a relay is not a remote to wake: its step says what is missing.
    if (step() == OnboardingStep::remote &&
        settings_.onboardingControlMethod() == OnboardingControlMethod::webRemote &&
        !model_.isWebRemoteRelayConfigured()) {
        return std::nullopt;
    }
    return currentFailureReason();
}

std::optional<std::string> OnboardingController::progressChecklistTitleKey() const {
    switch (step()) {
        case OnboardingStep::permissions:
            return "onboarding.side.permissions";
        case OnboardingStep::remote:
            return "onboarding.side.remote";
        case OnboardingStep::audio:
            return "onboarding.side.audio";
        case OnboardingStep::voiceTest:
            return "onboarding.side.voice_test";
        case OnboardingStep::controls:
            return "onboarding.side.controls";
        default:
            return std::nullopt;
    }
}

std::vector<OnboardingChecklistRow> OnboardingController::progressChecklistRows() const {
    const auto method = settings_.onboardingControlMethod();
    const auto caps = capabilities();
    const OnboardingChecklistRow audio{foundation::usesPhoneOrWebRemote(method)
                                           ? "onboarding.side.audio_on_demand"
                                           : "onboarding.side.audio_ready",
                                       isAudioStepReady()};
    switch (step()) {
        case OnboardingStep::permissions: {
            std::vector<OnboardingChecklistRow> rows;
            if (method != OnboardingControlMethod::unselected) {
                rows.push_back({"permission.bluetooth.title", caps.bluetoothGranted});
            }
            if (showsInputMonitoring()) {
                rows.push_back({"permission.input_monitoring.title", inputMonitoringGranted_});
            }
            rows.push_back({"permission.accessibility.title", accessibilityGranted_});
            return rows;
        }
        case OnboardingStep::remote: {
            std::string key;
            switch (method) {
                case OnboardingControlMethod::unselected:
                    key = "onboarding.side.control_selected";
                    break;
                case OnboardingControlMethod::physicalRemote:
                    key = "onboarding.side.remote_connected";
                    break;
                case OnboardingControlMethod::iPhoneApp:
                    key = "onboarding.side.iphone_connected";
                    break;
                case OnboardingControlMethod::webRemote:
                    key = "onboarding.side.web_connected";
                    break;
            }
            return {{key, caps.remoteConnected},
                    {"onboarding.side.button_received", caps.remoteButtonObserved}};
        }
        case OnboardingStep::audio:
            return {{"onboarding.side.device_found", !supportedAudioDevices().empty()},
                    {"onboarding.side.device_selected", caps.audioOutputSelected},
                    audio};
        case OnboardingStep::voiceTest:
            return {{"onboarding.side.voice_key", voiceSessionStarted_ && voiceSessionEnded_},
                    {"onboarding.side.samples", voiceSamplesReceived_},
                    audio,
                    {"onboarding.side.transcript",
                     hasTranscriptText() && !manualTranscriptInputObserved_}};
        case OnboardingStep::controls:
            return {{"onboarding.side.three_buttons", testedControlButtons_.size() >= 3},
                    {"onboarding.side.mapping_enabled", settings_.customMappingEnabled()}};
        default:
            return {};
    }
}

}  // namespace farvox::onboarding
