#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/foundation/RawValueJson.h"

namespace farvox::foundation {

// The ten onboarding steps in flow order; the raw value is the case name.
enum class OnboardingStep : std::uint8_t {
    welcome,
    voiceTool,
    remoteAvailability,
    controlMethod,
    permissions,
    remote,
    audio,
    voiceTest,
    controls,
    complete,
};

}  // namespace farvox::foundation

template <>
struct farvox::core::RawValueTable<farvox::foundation::OnboardingStep> {
    using OnboardingStep = foundation::OnboardingStep;
    static constexpr std::array<std::pair<OnboardingStep, std::string_view>, 10> entries{{
        {OnboardingStep::welcome, "welcome"},
        {OnboardingStep::voiceTool, "voiceTool"},
        {OnboardingStep::remoteAvailability, "remoteAvailability"},
        {OnboardingStep::controlMethod, "controlMethod"},
        {OnboardingStep::permissions, "permissions"},
        {OnboardingStep::remote, "remote"},
        {OnboardingStep::audio, "audio"},
        {OnboardingStep::voiceTest, "voiceTest"},
        {OnboardingStep::controls, "controls"},
        {OnboardingStep::complete, "complete"},
    }};
};

namespace farvox::foundation {

FARVOX_RAW_VALUE_JSON(OnboardingStep)

enum class OnboardingPhase : std::uint8_t { prepare, setup, tryIt };

}  // namespace farvox::foundation

template <>
struct farvox::core::RawValueTable<farvox::foundation::OnboardingPhase> {
    using OnboardingPhase = foundation::OnboardingPhase;
    static constexpr std::array<std::pair<OnboardingPhase, std::string_view>, 3> entries{{
        {OnboardingPhase::prepare, "prepare"},
        {OnboardingPhase::setup, "setup"},
        {OnboardingPhase::tryIt, "try_it"},
    }};
};

namespace farvox::foundation {

inline OnboardingPhase phase(OnboardingStep step) {
    const auto index = caseIndex(step);
    return index <= 3 ? OnboardingPhase::prepare
                      : (index <= 6 ? OnboardingPhase::setup : OnboardingPhase::tryIt);
}

// The position of the step in the list, none when it is not there.
inline std::optional<std::size_t> index(OnboardingStep step,
                                        const std::vector<OnboardingStep>& steps) {
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (steps[i] == step) {
            return i;
        }
    }
    return std::nullopt;
}

enum class OnboardingVoiceTool : std::uint8_t { unselected, doubao, weixin, typeless, other };

}  // namespace farvox::foundation

template <>
struct farvox::core::RawValueTable<farvox::foundation::OnboardingVoiceTool> {
    using OnboardingVoiceTool = foundation::OnboardingVoiceTool;
    static constexpr std::array<std::pair<OnboardingVoiceTool, std::string_view>, 5> entries{{
        {OnboardingVoiceTool::unselected, "unselected"},
        {OnboardingVoiceTool::doubao, "doubao"},
        {OnboardingVoiceTool::weixin, "weixin"},
        {OnboardingVoiceTool::typeless, "typeless"},
        {OnboardingVoiceTool::other, "other"},
    }};
};

namespace farvox::foundation {

FARVOX_RAW_VALUE_JSON(OnboardingVoiceTool)

// The input source whose input method the tool dictates through: Doubao's and WeType's pinyin;
// none for the other tools, which need no switch.
inline std::optional<std::string> inputSourceIdentifier(OnboardingVoiceTool tool) {
    switch (tool) {
        case OnboardingVoiceTool::doubao:
            return "com.bytedance.inputmethod.doubaoime.pinyin";
        case OnboardingVoiceTool::weixin:
            return "com.tencent.inputmethod.wetype.pinyin";
        default:
            return std::nullopt;
    }
}

// How making a tool's input source current ended.
enum class OnboardingInputSourceSwitchResult : std::uint8_t {
    notApplicable,
    selected,
    unavailable,
    failed,
};

}  // namespace farvox::foundation

template <>
struct farvox::core::RawValueTable<farvox::foundation::OnboardingInputSourceSwitchResult> {
    using Result = foundation::OnboardingInputSourceSwitchResult;
    static constexpr std::array<std::pair<Result, std::string_view>, 4> entries{{
        {Result::notApplicable, "notApplicable"},
        {Result::selected, "selected"},
        {Result::unavailable, "unavailable"},
        {Result::failed, "failed"},
    }};
};

namespace farvox::foundation {

enum class OnboardingRemoteAvailability : std::uint8_t { unselected, hasRemote, noRemote };

}  // namespace farvox::foundation

template <>
struct farvox::core::RawValueTable<farvox::foundation::OnboardingRemoteAvailability> {
    using OnboardingRemoteAvailability = foundation::OnboardingRemoteAvailability;
    static constexpr std::array<std::pair<OnboardingRemoteAvailability, std::string_view>, 3>
        entries{{
            {OnboardingRemoteAvailability::unselected, "unselected"},
            {OnboardingRemoteAvailability::hasRemote, "has_remote"},
            {OnboardingRemoteAvailability::noRemote, "no_remote"},
        }};
};

namespace farvox::foundation {

FARVOX_RAW_VALUE_JSON(OnboardingRemoteAvailability)

enum class OnboardingControlMethod : std::uint8_t {
    unselected,
    physicalRemote,
    iPhoneApp,
    webRemote,
};

}  // namespace farvox::foundation

template <>
struct farvox::core::RawValueTable<farvox::foundation::OnboardingControlMethod> {
    using OnboardingControlMethod = foundation::OnboardingControlMethod;
    static constexpr std::array<std::pair<OnboardingControlMethod, std::string_view>, 4> entries{{
        {OnboardingControlMethod::unselected, "unselected"},
        {OnboardingControlMethod::physicalRemote, "physical_remote"},
        {OnboardingControlMethod::iPhoneApp, "iphone_app"},
        {OnboardingControlMethod::webRemote, "web_remote"},
    }};
};

namespace farvox::foundation {

FARVOX_RAW_VALUE_JSON(OnboardingControlMethod)

// The phone app and the web remote; they need no virtual microphone until a session starts.
inline bool usesPhoneOrWebRemote(OnboardingControlMethod method) {
    return method == OnboardingControlMethod::iPhoneApp ||
           method == OnboardingControlMethod::webRemote;
}

// Whether the method reads the remote's own input devices (the udev rule's access): the phone app
// and the web remote reach this computer over the network and need none of it.
inline bool needsRemoteInputAccess(OnboardingControlMethod method) {
    return !usesPhoneOrWebRemote(method);
}

// Whether the method fits the user's answer about the remote: with a remote only the physical
// remote, without one only the phone app and the web remote, with no answer nothing.
inline bool isAvailable(OnboardingControlMethod method, OnboardingRemoteAvailability availability) {
    switch (availability) {
        case OnboardingRemoteAvailability::hasRemote:
            return method == OnboardingControlMethod::physicalRemote;
        case OnboardingRemoteAvailability::noRemote:
            return usesPhoneOrWebRemote(method);
        case OnboardingRemoteAvailability::unselected:
            break;
    }
    return false;
}

// The facts the onboarding's step gates, failure reasons and diagnostics are judged on, taken
// afresh whenever they are asked for.
struct OnboardingCapabilities {
    bool systemFunctionKeyAvailable = false;
    bool bluetoothGranted = false;
    bool inputMonitoringGranted = false;
    bool accessibilityGranted = false;
    bool remoteConnected = false;
    bool remoteButtonObserved = false;
    bool audioReady = false;
    bool audioOutputSelected = false;
    bool voiceSessionStarted = false;
    bool voiceSamplesReceived = false;
    bool voiceSessionEnded = false;
    bool transcriptionAppeared = false;
    bool manualTranscriptInputObserved = false;
    std::int64_t testedRemoteButtonCount = 0;

    friend bool operator==(const OnboardingCapabilities&, const OnboardingCapabilities&) = default;
};

}  // namespace farvox::foundation
