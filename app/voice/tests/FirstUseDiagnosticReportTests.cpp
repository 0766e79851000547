/*
 * Checks the text of the first-use diagnostic report and the helpers that supply its values. A
 * filled-in snapshot with fixed facts and times is rendered and compared with a stored report;
 * other tests start from an empty snapshot or change one field and look at single lines by
 * zero-based position. Those positions and the stored text both depend on the report's line order,
 * so adding or moving a line means updating them together. The last tests cover the system facts,
 * from given texts and from the running machine.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "app/voice/FirstUseDiagnosticReport.h"
#include "platform/core/Iso8601.h"

namespace farvox::voice {
namespace {

using foundation::FirstUseEvent;
using foundation::FirstUseEventKind;
using foundation::FirstUseFailureReason;
using foundation::FirstUseVoiceAttemptResult;
using foundation::OnboardingStep;
using Kind = VirtualAudioDeviceDiagnosticKind;

core::WallTime at(const char* iso8601) {
    return *core::parseIso8601(iso8601);
}

// Read in binary so that line ends stay as stored. A file that can't be opened gives an empty
// string, which the golden test rejects before comparing.
std::string goldenReport() {
    std::ifstream in(std::string(FARVOX_SOURCE_DIR) + "/app/voice/tests/data/first_use_report.txt",
                     std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

DiagnosticSystemFacts armFacts() {
    DiagnosticSystemFacts facts;
    facts.bundleIdentifier = "com.quobel.Farvox";
    facts.processID = 4242;
    facts.processArchitecture = "arm64";
    facts.hardwareArchitecture = "arm64";
    facts.osName = "Debian GNU/Linux 12 (bookworm)";
    facts.osVersion = "12";
    facts.kernel = "6.1.0-18-arm64";
    return facts;
}

// 21 journal entries, one a minute and a second apart; the first is beyond the last 20.
std::vector<FirstUseEvent> journal() {
    std::vector<FirstUseEvent> events;
    const auto steps = core::allCases<OnboardingStep>();
    for (int i = 0; i <= 18; ++i) {
        FirstUseEvent event;
        // Entries 0 to 18 lie 61 seconds apart: entry 18 is 1098 seconds after the start, at
        // 09:18:18.500. The two added below follow at 09:19:19.999 and 09:20:20, which makes 21.
        event.timestamp = at("2026-12-16T09:00:00.500Z") + std::chrono::seconds(61 * i);
        event.kind = i % 2 == 1 ? FirstUseEventKind::passed : FirstUseEventKind::entered;
        event.step = steps[static_cast<std::size_t>(i) % steps.size()];
        event.elapsedMilliseconds = i * 10;
        events.push_back(event);
    }
    // Unlike the looped entries, these two carry a failure reason and an attempt result; the
    // second leaves the attempt number out.
    events.push_back({at("2026-12-16T09:19:19.999Z"), FirstUseEventKind::blocked,
                      OnboardingStep::voiceTest, 190,
                      FirstUseFailureReason::voiceAudioDeliveryFailed, 3,
                      FirstUseVoiceAttemptResult::audioDeliveryFailed});
    events.push_back({at("2026-12-16T09:20:20Z"), FirstUseEventKind::retry, OnboardingStep::audio,
                      200, FirstUseFailureReason::audioOutputNotReady, std::nullopt,
                      FirstUseVoiceAttemptResult::noSamples});
    return events;
}

// A failed voice test whose stream was bound to BlackHole instead of the own device.
FirstUseDiagnosticSnapshot failedVoiceTest() {
    FirstUseDiagnosticSnapshot s;
    s.appVersion = "1.0.0";
    s.appBuild = "42";
    s.architecture = "arm64";
    s.voiceTool = foundation::OnboardingVoiceTool::doubao;
    s.voiceKeyMode = foundation::VoiceKeyMode::leftCommand;

    auto& a = s.voiceAttempt;
    a.attemptID = 3;
    a.phase = FirstUseVoiceAttemptPhase::failed;
    a.triggerPath = "fn_tap";
    a.triggerReady = true;
    a.editorMounted = true;
    a.windowKeyAtStart = true;
    a.firstResponderAtStart = true;
    a.focusLost = true;
    a.focusLossCount = 2;
    a.focusWindowNotKey = true;
    a.focusRecovered = true;
    a.focusReadyAtEnd = true;
    a.firstFocusLossLatencyMilliseconds = 350;
    a.totalFocusLossMilliseconds = 1200;
    a.sessionDurationMilliseconds = 999;
    a.transcriptWaitMilliseconds = 3000;
    a.result = FirstUseVoiceAttemptResult::audioDeliveryFailed;

    auto& d = a.audioDelivery;
    d.generation = 7;
    d.source = "nearby_phone";
    d.route = VoiceAudioDeliveryRoute::virtualAudioViaFnTap;
    d.sessionEnded = true;
    d.receivedBatches = 4;
    d.receivedSamples = 960;
    // The counters start above zero. Against the observation below, the first two grow from 2 to 6
    // and from 480 to 1440, which matches the 4 batches and 960 samples received. The last two
    // fall, from 3 to 1 and from 300 to 100, so the data also holds counters that go backwards.
    d.countersAtStart = {2, 480, 2, 480, 3, 300};
    d.outputAtStart = {Kind::halvex2ch,  Kind::blackHole2ch, true, true, false, 0, 0,
                       d.countersAtStart};
    d.outputAtObservation = {
        Kind::halvex2ch,           Kind::halvex2ch, true, true, std::nullopt, 1, 240,
        {6, 1440, 5, 1200, 1, 100}};

    auto& c = s.context;
    c.step = OnboardingStep::voiceTest;
    c.remoteAvailability = foundation::OnboardingRemoteAvailability::hasRemote;
    c.controlMethod = foundation::OnboardingControlMethod::physicalRemote;
    c.capabilities = {true, true, true, true, true,  true,  true,
                      true, true, true, true, false, false, 1};
    c.hasSelectedAudioUID = true;
    // Copied once the attempt is complete; a later change to s.voiceAttempt does not reach this
    // copy.
    c.voiceAttempt = a;

    s.bluetoothStatus = "connection.ready";
    s.buttonStatus = "button_mapping.status.active";
    s.audioStatus = "audio.output.current_format";
    s.events = journal();
    s.appLanguage = "zh-Hans";
    s.generatedAt = at("2026-12-16T09:30:15.250Z");
    return s;
}

// A final line break adds no empty entry, but empty lines within the text are kept, so indexes
// match the report's lines.
std::vector<std::string> linesOf(const std::string& report) {
    std::vector<std::string> lines;
    std::stringstream in(report);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

TEST(FirstUseReport, MatchesTheGoldenReport) {
    const auto golden = goldenReport();
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(makeFirstUseDiagnosticsReport(failedVoiceTest(), armFacts()), golden);
}

TEST(FirstUseReport, BeforeAnySessionWithAnEmptyJournal) {
    FirstUseDiagnosticSnapshot snapshot;
    // Nothing in this text survives the language filter, so the report falls back to unknown.
    snapshot.appLanguage = " !? ";
    const auto report = makeFirstUseDiagnosticsReport(snapshot, DiagnosticSystemFacts{});
    EXPECT_NE(report.back(), '\n');
    const auto lines = linesOf(report);
    // Ends the test if the count is off, since the lines below are read by fixed index. The last
    // of the 96, index 95, is the events heading: an empty journal adds nothing after it.
    ASSERT_EQ(lines.size(), 96u);
    EXPECT_EQ(lines[8], "bundle_id=unknown");
    EXPECT_EQ(lines[10], "process_architecture=" + std::string(builtArchitecture()));
    EXPECT_EQ(lines[12], "os_name=unknown");
    EXPECT_EQ(lines[13], "os_version=unknown");
    EXPECT_EQ(lines[14], "kernel=unknown");
    EXPECT_EQ(lines[15], "app_language=unknown");
    EXPECT_EQ(lines[16], "architecture=" + std::string(builtArchitecture()));
    EXPECT_EQ(lines[17], "step=welcome");
    EXPECT_EQ(lines[24], "failure=none");
    EXPECT_EQ(lines[53], "voice_focus_ready_at_deadline=unknown");
    EXPECT_EQ(lines[56], "voice_first_sample_latency_ms=unavailable");
    EXPECT_EQ(lines[58], "voice_session_under_1s=false");
    EXPECT_EQ(lines[64], "voice_audio_generation=0");
    EXPECT_EQ(lines[65], "voice_audio_source=none");
    EXPECT_EQ(lines[66], "voice_audio_route=none");
    EXPECT_EQ(lines[67], "voice_audio_delivery_result=unavailable");
    EXPECT_EQ(lines[73], "voice_audio_bound_at_start=unknown");
    EXPECT_EQ(lines[95], "recent_events:");
}

TEST(FirstUseReport, SessionUnderOneSecond) {
    // The limit is exclusive: 999 counts as under a second, 1000 does not. Zero is a real duration
    // and counts, whereas a missing one gives false.
    const std::pair<std::optional<std::int64_t>, const char*> cases[] = {
        {999, "true"}, {1000, "false"}, {0, "true"}, {std::nullopt, "false"}};
    for (const auto& [duration, expected] : cases) {
        auto snapshot = failedVoiceTest();
        snapshot.voiceAttempt.sessionDurationMilliseconds = duration;
        const auto lines = linesOf(makeFirstUseDiagnosticsReport(snapshot, armFacts()));
        EXPECT_EQ(lines[58], std::string("voice_session_under_1s=") + expected);
    }
}

TEST(FirstUseReport, LanguageKeepsLettersDigitsAndSeparators) {
    // Characters outside the kept set are dropped and their neighbours close up, so "de DE"
    // becomes "deDE"; if nothing is left the result is unknown. The literal with the stray byte is
    // split because "\xffc" would be read as one hexadecimal escape.
    const std::pair<const char*, const char*> cases[] = {
        {"zh-Hans", "zh-Hans"},
        {"en_US.UTF-8", "en_US.UTF-8"},
        {"sr-Latn@latin", "sr-Latnlatin"},
        {"  \t!", "unknown"},
        {"", "unknown"},
        {"日本語-JP", "日本語-JP"},
        {"de DE\n", "deDE"},
        {"ab\xff"
         "c",
         "abc"},
    };
    for (const auto& [language, expected] : cases) {
        EXPECT_EQ(sanitizedDiagnosticLanguage(language), expected) << language;
    }
}

TEST(SystemFacts, FromTheirSourceTexts) {
    // PRETTY_NAME comes before NAME and VERSION_ID before ID, so a search that matched only the
    // end of a key would return the wrong value.
    const std::string debian =
        "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\n"
        "VERSION_ID=\"12\"\nID=debian\n";
    struct Case {
        std::string text;
        const char* key;
        std::optional<std::string> expected;
    };
    // Both kinds of quotes and surrounding blanks are removed, and an empty value counts as
    // missing. An invalid byte becomes the three-byte replacement character here, where the
    // language filter drops it.
    const Case cases[] = {
        {debian, "PRETTY_NAME", "Debian GNU/Linux 12 (bookworm)"},
        {debian, "NAME", "Debian GNU/Linux"},
        {debian, "VERSION_ID", "12"},
        {debian, "ID", "debian"},
        {"VERSION_ID=22.04\n", "VERSION_ID", "22.04"},
        {"  VERSION_ID='39.1' \n", "VERSION_ID", "39.1"},
        {"ID=arch\nBUILD_ID=rolling\n", "VERSION_ID", std::nullopt},
        {"VERSION_ID=\"\"\n", "VERSION_ID", std::nullopt},
        {"NAME=\"Caf\xc3\xa9 \xff OS\"", "NAME", "Caf\xc3\xa9 \xef\xbf\xbd OS"},
        {"", "NAME", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(osReleaseValue(c.text, c.key), c.expected) << c.text << " " << c.key;
    }
    // Of these names only aarch64 is translated; the other two pass through unchanged, and an
    // empty one becomes unknown.
    EXPECT_EQ(reportedMachineArchitecture("aarch64"), "arm64");
    EXPECT_EQ(reportedMachineArchitecture("x86_64"), "x86_64");
    EXPECT_EQ(reportedMachineArchitecture("riscv64"), "riscv64");
    EXPECT_EQ(reportedMachineArchitecture(""), "unknown");
}

// Most of these values differ between machines, so for them the test only checks that something
// was found instead of the fallback.
TEST(SystemFacts, ReadFromThisMachine) {
    const auto facts = readDiagnosticSystemFacts();
    EXPECT_EQ(facts.bundleIdentifier, "com.quobel.Farvox");
    EXPECT_GT(facts.processID, 0);
    EXPECT_EQ(facts.processArchitecture, builtArchitecture());
    EXPECT_NE(facts.hardwareArchitecture, "unknown");
    EXPECT_NE(facts.kernel, "unknown");
    EXPECT_NE(facts.osName, "unknown");
}

}  // namespace
}  // namespace farvox::voice
