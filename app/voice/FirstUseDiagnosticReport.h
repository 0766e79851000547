#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/foundation/FirstUseEvent.h"
#include "app/foundation/OnboardingVocabulary.h"
#include "app/foundation/VoiceKeyMode.h"
#include "app/voice/FirstUseDiagnostics.h"
#include "platform/core/Clock.h"

namespace farvox::voice {

// The architecture this program was built for, as the report names it ("x86_64", "arm64").
std::string_view builtArchitecture();

// The facts of the process and the system that the report prints, read once by the caller so
// the report itself stays a pure function.
struct DiagnosticSystemFacts {
    // The application's identifier; absent prints "unknown".
    std::optional<std::string> bundleIdentifier;
    std::int64_t processID = 0;
    std::string processArchitecture{builtArchitecture()};
    // The machine's architecture, "aarch64" named "arm64".
    std::string hardwareArchitecture = "unknown";
    // The distribution as os-release names it (PRETTY_NAME, else NAME) and its VERSION_ID as
    // written ("12", "22.04"); "unknown" when unreadable or missing.
    std::string osName = "unknown";
    std::string osVersion = "unknown";
    // The kernel's release (uname -r), "unknown" when unreadable.
    std::string kernel = "unknown";

    friend bool operator==(const DiagnosticSystemFacts&, const DiagnosticSystemFacts&) = default;
};

// The value of `key` in an os-release file's text, its quotes taken off, white space trimmed;
// none when the key is missing or its value empty.
std::optional<std::string> osReleaseValue(std::string_view osRelease, std::string_view key);
// uname's machine name as the report prints it: "aarch64" and "arm64" give "arm64", an empty
// name "unknown", anything else itself.
std::string reportedMachineArchitecture(std::string_view machine);
// Reads the facts of this process: /etc/os-release (else /usr/lib/os-release), uname and the
// process id.
DiagnosticSystemFacts readDiagnosticSystemFacts();

// Everything the report prints besides the system facts.
struct FirstUseDiagnosticSnapshot {
    std::string appVersion = "unknown";
    std::string appBuild = "unknown";
    std::string architecture{builtArchitecture()};
    foundation::OnboardingVoiceTool voiceTool = foundation::OnboardingVoiceTool::unselected;
    foundation::VoiceKeyMode voiceKeyMode = foundation::VoiceKeyMode::function;
    FirstUseDiagnosticContext context;
    // The onboarding's attempt with the model's current delivery record, observed just now.
    FirstUseVoiceAttemptDiagnostic voiceAttempt;
    // The keys of the model's published status messages.
    std::string bluetoothStatus;
    std::string buttonStatus;
    std::string audioStatus;
    // The stored journal, oldest first.
    std::vector<foundation::FirstUseEvent> events;
    // The identifier of the interface language ("zh-Hans").
    std::string appLanguage;
    core::WallTime generatedAt;
    std::string onboardingVoiceKeyPolicy = "fn_only";

    friend bool operator==(const FirstUseDiagnosticSnapshot&,
                           const FirstUseDiagnosticSnapshot&) = default;
};

// "- <timestamp> <kind> step=<step> elapsed_ms=<n> failure=<code|none>", then " attempt=<n>" and
// " voice_result=<raw>" when present.
std::string reportLine(const foundation::FirstUseEvent& event);

// Keeps the letters, digits, "-", "." and "_" of a language identifier; "unknown" when nothing
// is left.
std::string sanitizedDiagnosticLanguage(std::string_view language);

// The copyable first-use report ("diagnostic_schema=3"): 97 fixed lines, then the last 20
// journal entries; lines joined with LF, none after the last. It names devices only by kind.
std::string makeFirstUseDiagnosticsReport(const FirstUseDiagnosticSnapshot& snapshot,
                                          const DiagnosticSystemFacts& facts);

}  // namespace farvox::voice
