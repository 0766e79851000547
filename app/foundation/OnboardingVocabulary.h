#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/foundation/RawValueEnum.h"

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

template <>
struct RawValueTable<OnboardingStep> {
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

FARVOX_RAW_VALUE_JSON(OnboardingStep)

enum class OnboardingPhase : std::uint8_t { prepare, setup, tryIt };

template <>
struct RawValueTable<OnboardingPhase> {
    static constexpr std::array<std::pair<OnboardingPhase, std::string_view>, 3> entries{{
        {OnboardingPhase::prepare, "prepare"},
        {OnboardingPhase::setup, "setup"},
        {OnboardingPhase::tryIt, "try_it"},
    }};
};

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

template <>
struct RawValueTable<OnboardingVoiceTool> {
    static constexpr std::array<std::pair<OnboardingVoiceTool, std::string_view>, 5> entries{{
        {OnboardingVoiceTool::unselected, "unselected"},
        {OnboardingVoiceTool::doubao, "doubao"},
        {OnboardingVoiceTool::weixin, "weixin"},
        {OnboardingVoiceTool::typeless, "typeless"},
        {OnboardingVoiceTool::other, "other"},
    }};
};

FARVOX_RAW_VALUE_JSON(OnboardingVoiceTool)

enum class OnboardingRemoteAvailability : std::uint8_t { unselected, hasRemote, noRemote };

template <>
struct RawValueTable<OnboardingRemoteAvailability> {
    static constexpr std::array<std::pair<OnboardingRemoteAvailability, std::string_view>, 3>
        entries{{
            {OnboardingRemoteAvailability::unselected, "unselected"},
            {OnboardingRemoteAvailability::hasRemote, "has_remote"},
            {OnboardingRemoteAvailability::noRemote, "no_remote"},
        }};
};

FARVOX_RAW_VALUE_JSON(OnboardingRemoteAvailability)

enum class OnboardingControlMethod : std::uint8_t {
    unselected,
    physicalRemote,
    iPhoneApp,
    webRemote,
};

template <>
struct RawValueTable<OnboardingControlMethod> {
    static constexpr std::array<std::pair<OnboardingControlMethod, std::string_view>, 4> entries{{
        {OnboardingControlMethod::unselected, "unselected"},
        {OnboardingControlMethod::physicalRemote, "physical_remote"},
        {OnboardingControlMethod::iPhoneApp, "iphone_app"},
        {OnboardingControlMethod::webRemote, "web_remote"},
    }};
};

FARVOX_RAW_VALUE_JSON(OnboardingControlMethod)

}  // namespace farvox::foundation
