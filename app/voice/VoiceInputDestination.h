#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/remote/VoiceFnTapScheduledTask.h"
#include "platform/core/RawValueTable.h"

namespace farvox::voice {

// Why a wait for a text field ended without one.
enum class VoiceInputDestinationCancellation : std::uint8_t {
    actionFailed,   // the button action that registered the wait failed
    superseded,     // a newer wait replaced it, its waiter gave up, or the model stopped
    targetChanged,  // the focus went to another application than the expected one
    timedOut,       // the wait outlived its limit
};

}  // namespace farvox::voice

template <>
struct farvox::core::RawValueTable<farvox::voice::VoiceInputDestinationCancellation> {
    using Cancellation = voice::VoiceInputDestinationCancellation;
    static constexpr std::array<std::pair<Cancellation, std::string_view>, 4> entries{{
        {Cancellation::actionFailed, "action_failed"},
        {Cancellation::superseded, "superseded"},
        {Cancellation::targetChanged, "target_changed"},
        {Cancellation::timedOut, "timed_out"},
    }};
};

namespace farvox::voice {

// The focused element as the wait judges it.
struct VoiceInputDestinationSnapshot {
    // The desktop ID of the application owning the focused element, else of the frontmost
    // application; none when neither is known.
    std::optional<std::string> bundleIdentifier;
    std::string role;     // "AXTextField", "AXTextArea", "AXComboBox", "AXSecureTextField", ...
    std::string subrole;  // empty when the element has none
    bool enabled = false;
    bool editable = false;
    bool protectedContent = false;
    // The element's identifier, name, description, help text and placeholder, joined by blanks.
    std::string semanticText;
    // "<pid>:<element hash>"; empty when nothing has the focus.
    std::string focusIdentity;
    friend bool operator==(const VoiceInputDestinationSnapshot&,
                           const VoiceInputDestinationSnapshot&) = default;
};

// What the button action about to run does: opens the application with this identifier, or
// (none) sends a keyboard shortcut that should move the focus.
struct VoiceInputDestinationIntent {
    std::optional<std::string> bundleIdentifier;
    static VoiceInputDestinationIntent application(std::string bundleIdentifier) {
        return {std::move(bundleIdentifier)};
    }
    static VoiceInputDestinationIntent shortcut() { return {}; }
    bool isShortcut() const { return !bundleIdentifier; }
    friend bool operator==(const VoiceInputDestinationIntent&,
                           const VoiceInputDestinationIntent&) = default;
};

// The later answer to a readiness question: ready (no cancellation) or cancelled.
struct VoiceInputDestinationWaitResult {
    std::optional<VoiceInputDestinationCancellation> cancellation;
    static VoiceInputDestinationWaitResult ready() { return {}; }
    static VoiceInputDestinationWaitResult cancelled(VoiceInputDestinationCancellation reason) {
        return {reason};
    }
    bool isReady() const { return !cancellation; }
    friend bool operator==(const VoiceInputDestinationWaitResult&,
                           const VoiceInputDestinationWaitResult&) = default;
};

// The state of the wait as the voice button shows it.
struct VoiceInputDestinationState {
    enum class Kind : std::uint8_t { waiting, ready, cancelled };
    Kind kind = Kind::waiting;
    std::optional<VoiceInputDestinationCancellation> reason;  // cancelled only
    static VoiceInputDestinationState waiting() { return {Kind::waiting, std::nullopt}; }
    static VoiceInputDestinationState ready() { return {Kind::ready, std::nullopt}; }
    static VoiceInputDestinationState cancelled(VoiceInputDestinationCancellation why) {
        return {Kind::cancelled, why};
    }
    friend bool operator==(const VoiceInputDestinationState&,
                           const VoiceInputDestinationState&) = default;
};

// The voice button's status text for a state of the wait: "voice_button.status.input_ready",
// ".waiting_for_input" or, for any cancellation, ".input_unavailable".
inline std::string voiceButtonStatusKey(const VoiceInputDestinationState& state) {
    switch (state.kind) {
        case VoiceInputDestinationState::Kind::ready:
            return "voice_button.status.input_ready";
        case VoiceInputDestinationState::Kind::waiting:
            return "voice_button.status.waiting_for_input";
        case VoiceInputDestinationState::Kind::cancelled:
            break;
    }
    return "voice_button.status.input_unavailable";
}

// The immediate answer to a readiness question: go ahead, wait (the task gives the wait up; the
// completion follows), or do not start.
struct VoiceInputDestinationWait {
    enum class Kind : std::uint8_t { immediate, waiting, cancelled };
    Kind kind = Kind::immediate;
    remote::VoiceFnTapScheduledTask task;                     // waiting only
    std::optional<VoiceInputDestinationCancellation> reason;  // cancelled only
    static VoiceInputDestinationWait immediate() { return {}; }
    static VoiceInputDestinationWait waiting(remote::VoiceFnTapScheduledTask task) {
        return {Kind::waiting, std::move(task), std::nullopt};
    }
    static VoiceInputDestinationWait cancelled(VoiceInputDestinationCancellation why) {
        return {Kind::cancelled, {}, why};
    }
};

}  // namespace farvox::voice
