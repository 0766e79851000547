// The road tests' own tools, proven on their own: the remote's audio encoding against the
// bridge's decoder, the stand-in dictation tool on the virtual microphone's monitor, and the
// clean-up of every helper a test starts.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <random>

#include "app/remote/AtvvAudioDecoding.h"
#include "app/shell/tests/road/RoadDesktop.h"
#include "app/shell/tests/road/RoadKeyboard.h"
#include "platform/testsupport/ImaAdpcmEncoder.h"
#include "platform/testsupport/qt/QtTestSupport.h"

namespace farvox::road {
namespace {

using testsupport::adpcmFrames;
using testsupport::ImaAdpcmEncoder;
using testsupport::kAdpcmFrameBytes;

std::vector<std::int16_t> tone(double frequency, double amplitude, std::size_t count) {
    std::vector<std::int16_t> samples(count);
    for (std::size_t i = 0; i < count; ++i) {
        samples[i] = static_cast<std::int16_t>(
            amplitude * std::sin(2 * std::numbers::pi * frequency * double(i) / 16000.0));
    }
    return samples;
}

// What the bridge makes of the remote's frames: each one decoded and post-processed at 0 dB.
std::vector<std::int16_t> throughTheBridge(const std::vector<std::vector<std::uint8_t>>& frames) {
    remote::IMAADPCMDecoder decoder;
    std::optional<remote::PendingAudioSync> noSync;
    std::vector<std::int16_t> samples;
    for (const auto& frame : frames) {
        const auto block = remote::decodeFrame(decoder, noSync, frame, 0.0);
        samples.insert(samples.end(), block.begin(), block.end());
    }
    return samples;
}

TEST(RoadAdpcm, EncoderTracksTheBridgeDecoderExactly) {
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0, 3000);
    std::vector<std::int16_t> noisy(4800);
    for (auto& sample : noisy) {
        sample = static_cast<std::int16_t>(std::clamp(noise(random), -32768.0, 32767.0));
    }
    std::vector<std::int16_t> loud = tone(300, 32000, 4800);
    struct Case {
        const char* name;
        std::vector<std::int16_t> samples;
        double minimumSnrDecibels;
    };
    const std::vector<Case> cases{{"tone", tone(440, 8000, 4800), 20},
                                  {"full scale", loud, 20},
                                  {"noise", noisy, 10},
                                  {"silence", std::vector<std::int16_t>(4800, 0), 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ImaAdpcmEncoder encoder;
        const auto bytes = encoder.encode(c.samples);
        const auto frames = adpcmFrames(bytes);
        ASSERT_EQ(frames.size(), c.samples.size() / 240);
        remote::IMAADPCMDecoder decoder;  // the bridge's, high nibble first
        std::vector<std::int16_t> decoded;
        for (const auto& frame : frames) {
            ASSERT_EQ(frame.size(), kAdpcmFrameBytes);
            decoder.decodeInto(frame, decoded);
        }
        ASSERT_EQ(decoded, encoder.decoded());
        double signal = 0;
        double error = 0;
        for (std::size_t i = 0; i < c.samples.size(); ++i) {
            signal += double(c.samples[i]) * c.samples[i];
            error += std::pow(double(c.samples[i]) - decoded[i], 2);
        }
        if (signal > 0) {
            EXPECT_GT(10 * std::log10(signal / error), c.minimumSnrDecibels);
        } else {
            EXPECT_LT(*std::max_element(decoded.begin(), decoded.end()), 8);
        }
    }
}

class RoadSpeechTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!std::filesystem::exists("/usr/bin/pocketsphinx_continuous") ||
            !std::filesystem::exists("/usr/bin/espeak-ng")) {
            GTEST_SKIP() << "pocketsphinx or espeak-ng is not installed (scripts/install-deps)";
        }
    }
    testsupport::ScratchFolder scratch_;
};

// Speech survives the remote's encoding and the bridge's decoding, smoothing and gain; silence
// gives no phrase.
TEST_F(RoadSpeechTest, SpokenPhrasesSurviveTheRemoteLink) {
    for (const auto& phrase : roadPhrases()) {
        SCOPED_TRACE(phrase);
        const auto spoken = speak(phrase, scratch_.path());
        ASSERT_FALSE(spoken.empty());
        ImaAdpcmEncoder encoder;
        const auto heard = throughTheBridge(adpcmFrames(encoder.encode(spoken)));
        EXPECT_EQ(recognise(heard, scratch_.path()), phrase);
    }
    EXPECT_EQ(recognise(std::vector<std::int16_t>(32000, 0), scratch_.path()), "");
}

// A garbled stream (random bytes where the frames should be) gives no phrase either.
TEST_F(RoadSpeechTest, AGarbledStreamGivesNoPhrase) {
    std::mt19937 random(11);
    std::vector<std::uint8_t> garbage(16000);
    for (auto& byte : garbage) {
        byte = static_cast<std::uint8_t>(random());
    }
    EXPECT_EQ(recognise(throughTheBridge(adpcmFrames(garbage)), scratch_.path()), "");
}

// The stand-in dictation tool on each kind of desktop: on Wayland it hears the key from the
// focused test window and types through a virtual keyboard.
class RoadDictationTest : public ::testing::TestWithParam<DesktopKind> {
  protected:
    void SetUp() override {
        if (const auto missing = missingRoadFacilities(GetParam()); !missing.empty()) {
            GTEST_SKIP() << missing;
        }
        testsupport::testApplication();
        ASSERT_EQ(desktop_.start(), "");
        keyboard_ = openRoadKeyboard(GetParam());
        ASSERT_TRUE(keyboard_->connected());
    }

    // Holds the dictation key while `wav` plays into the virtual microphone.
    void holdKeyWhilePlaying(const std::filesystem::path& wav) {
        keyboard_->key(kDictationKeyEvdev, true);
        ASSERT_NE(desktop_.dictation->waitForLine("key down"), "");
        ASSERT_TRUE(desktop_.playIntoSink(wav));
        keyboard_->key(kDictationKeyEvdev, false);
        ASSERT_NE(desktop_.dictation->waitForLine("key up"), "");
    }

    // What the window and the dictation tool said, for failure messages.
    std::string journal() {
        std::string text;
        for (auto* helper : {desktop_.window, desktop_.dictation}) {
            for (const auto& line : helper->lines()) {
                text += line + "\n";
            }
            text += helper->standardError() + "--\n";
        }
        return text;
    }

    RoadDesktop desktop_{GetParam()};
    std::unique_ptr<RoadKeyboard> keyboard_;  // on the desktop, once it runs
};

TEST_P(RoadDictationTest, TypesThePhraseSpokenWhileTheKeyIsDown) {
    const std::string phrase = "send the message now";
    const auto wav = desktop_.folder() / "phrase.wav";
    writeWav(wav, speak(phrase, desktop_.folder()));
    holdKeyWhilePlaying(wav);
    EXPECT_EQ(desktop_.dictation->waitForLine("heard"), "heard: " + phrase);
    EXPECT_EQ(desktop_.window->waitForLine("text: " + phrase), "text: " + phrase) << journal();
}

TEST_P(RoadDictationTest, SilenceGivesNoPhraseAndTypesNothing) {
    const auto wav = desktop_.folder() / "silence.wav";
    writeWav(wav, std::vector<std::int16_t>(16000, 0));
    holdKeyWhilePlaying(wav);
    EXPECT_EQ(desktop_.dictation->waitForLine("heard"), "heard nothing");
    for (const auto& line : desktop_.window->lines()) {
        EXPECT_FALSE(line.starts_with("text:")) << line;
    }
}

INSTANTIATE_TEST_SUITE_P(Desktops, RoadDictationTest,
                         ::testing::Values(DesktopKind::x11, DesktopKind::wayland),
                         [](const auto& info) { return desktopName(info.param); });

// A road test that fails with its helpers running; it runs only as the child of the test below,
// which names a file for the helpers' process ids.
TEST(RoadHygiene, FailsWithHelpersRunning) {
    const char* pidFile = std::getenv("FARVOX_ROAD_HYGIENE_PIDS");
    if (pidFile == nullptr) {
        GTEST_SKIP() << "runs only inside RoadHygiene.HelpersAreEndedAndReapedWhenATestFails";
    }
    if (const auto missing = missingRoadFacilities(); !missing.empty()) {
        GTEST_SKIP() << missing;
    }
    testsupport::testApplication();
    RoadDesktop desktop;
    ASSERT_EQ(desktop.start(), "");
    std::ofstream out(pidFile);
    for (const auto pid : desktop.helpers.pids()) {
        out << pid << "\n";
    }
    out.close();
    FAIL() << "failing on purpose with " << desktop.helpers.pids().size() << " helpers running";
}

TEST(RoadHygiene, HelpersAreEndedAndReapedWhenATestFails) {
    if (const auto missing = missingRoadFacilities(); !missing.empty()) {
        GTEST_SKIP() << missing;
    }
    // Orphans of the failing test come to us, so a helper left running or unreaped stays visible.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    testsupport::ScratchFolder scratch;
    const auto pidFile = scratch / "pids";
    core::ProcessRequest child;
    child.executable = std::filesystem::read_symlink("/proc/self/exe");
    child.arguments = {"--gtest_filter=RoadHygiene.FailsWithHelpersRunning"};
    std::map<std::string, std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        environment[text.substr(0, text.find('='))] = text.substr(text.find('=') + 1);
    }
    environment["FARVOX_ROAD_HYGIENE_PIDS"] = pidFile.string();
    child.environment = environment;
    child.timeout = core::seconds(60);
    const auto result = core::runProcess(child);
    EXPECT_EQ(result.ending, core::ProcessResult::Ending::exited);
    EXPECT_NE(result.exitCode, 0) << result.standardOutput;
    EXPECT_NE(result.standardOutput.find("failing on purpose with 6 helpers"), std::string::npos)
        << result.standardOutput;

    std::ifstream in(pidFile);
    std::vector<pid_t> pids;
    for (pid_t pid = 0; in >> pid;) {
        pids.push_back(pid);
    }
    EXPECT_EQ(pids.size(), 6u);
    for (const pid_t pid : pids) {
        // A live helper or an unreaped one (a zombie) still answers; an ended, reaped one does not.
        const bool gone = ::kill(pid, 0) != 0 && errno == ESRCH;
        EXPECT_TRUE(gone) << "helper " << pid << " outlived its test";
        if (!gone) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
}

}  // namespace
}  // namespace farvox::road
