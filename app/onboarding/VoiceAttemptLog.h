#pragma once

#include <cstdint>
#include <string>

#include "app/voice/FirstUseDiagnostics.h"

namespace farvox::onboarding {

// The editor's focus flags as the voice test last saw them.
struct TranscriptFocus {
    bool editorMounted = false;
    bool windowKey = false;
    bool firstResponder = false;
    bool ready() const { return editorMounted && windowKey && firstResponder; }
    friend bool operator==(const TranscriptFocus&, const TranscriptFocus&) = default;
};

// What made a change of the voice test's transcript.
enum class TranscriptEditOrigin : std::uint8_t {
    keyboard,
    // An input method's commit, a posted key press or the program itself.
    program,
    // The desktop does not say (Wayland).
    unknown,
};

// "ONBOARDING VOICE_ATTEMPT started attempt=<id> trigger_path=... audio_bound=<b|unknown>".
std::string voiceAttemptStartedLine(const voice::FirstUseVoiceAttemptDiagnostic& attempt,
                                    const TranscriptFocus& focus, bool microphoneConfirmed);
// "ONBOARDING VOICE_ATTEMPT terminal attempt=<id> result=... transcript_wait_ms=<n|unavailable>".
std::string voiceAttemptTerminalLine(const voice::FirstUseVoiceAttemptDiagnostic& attempt);
// "ONBOARDING TRANSCRIPT_TARGET attempt=<id> phase=... ready=<b> loss_count=<n>".
std::string transcriptTargetLine(const voice::FirstUseVoiceAttemptDiagnostic& attempt,
                                 const TranscriptFocus& focus);

}  // namespace farvox::onboarding
