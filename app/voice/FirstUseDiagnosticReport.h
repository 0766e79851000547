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
    bool runningUnderTranslation = false;
    // The distribution's version as major.minor.patch ("12.0.0"), "unknown" when unreadable.
    std::string systemVersion = "unknown";
    std::int64_t systemMajorVersion = 0;
    // The kernel's build description (its version line), "unknown" when unreadable.
    std::string systemBuild = "unknown";

    friend bool operator==(const DiagnosticSystemFacts&, const DiagnosticSystemFacts&) = default;
};

// The pieces of the facts, from the texts they are read from.
struct SystemVersion {
    std::int64_t major = 0;
    std::int64_t minor = 0;
    std::int64_t patch = 0;

    friend bool operator==(const SystemVersion&, const SystemVersion&) = default;
};
// VERSION_ID of an os-release file ("12", "22.04", quoted or not); none without a leading number.
std::optional<SystemVersion> parseOsReleaseVersion(std::string_view osRelease);
// uname's machine name as the report prints it: "aarch64" and "arm64" give "arm64", an empty
// name "unknown", anything else itself.
std::string reportedMachineArchitecture(std::string_view machine);
// The kernel's version line up to the first NUL or line break, invalid UTF-8 repaired;
// "unknown" when nothing is left or the file could not be read.
std::string kernelBuildDescription(const std::optional<std::string>& kernelVersionFile);

// Reads the facts of this process: /etc/os-release (else /usr/lib/os-release),
// /proc/sys/kernel/version, uname and the process id.
DiagnosticSystemFacts readDiagnosticSystemFacts();

// Everything the report prints besides the system facts.
struct FirstUseDiagnosticSnapshot {
    std::string appVersion = "unknown";
    std::string appBuild = "unknown";
    std::int64_t systemMajorVersion = 0;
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
