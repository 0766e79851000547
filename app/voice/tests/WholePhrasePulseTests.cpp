// The whole phrase reaches a dictation tool that opens the virtual microphone's monitor only
// when the dictation key goes down: its beginning, its voice and its last 300 ms, with nothing
// of it thrown away, for the remote's tap session with and without a destination wait (whose
// samples are played as pre-roll after the key) and for a held key (phone, watch, web remote).
#include <gtest/gtest.h>

#include "app/voice/tests/WholePhraseRig.h"
#include "platform/linux/PulseAudio.h"

namespace farvox::voice {
namespace {

using testing::WholePhrase;
using testing::WholePhraseSession;

struct PhraseCase {
    const char* name;
    WholePhraseSession::Mode mode;
    double destinationWaitSeconds;
    friend void PrintTo(const PhraseCase& phraseCase, std::ostream* out) {
        *out << phraseCase.name;
    }
};

class WholePhraseOnPulse : public ::testing::TestWithParam<PhraseCase> {
  protected:
    void SetUp() override {
        if (!server.error().empty()) {
            GTEST_SKIP() << server.error();
        }
        services = linux_desktop::makePulseAudioServices("Farvox tests");
    }

    testsupport::PulseTestServer server;
    linux_desktop::PulseAudioServices services;
};

TEST_P(WholePhraseOnPulse, TheWholePhraseWithItsLastPartReachesARecorderOpenedAtKeyDown) {
    const auto& param = GetParam();
    WholePhraseSession session(*services.catalog, *services.output);
    const auto outcome = session.run(param.mode, param.destinationWaitSeconds);
    ASSERT_TRUE(outcome.finished) << "the session or the tool's tail never ended";
    EXPECT_EQ(outcome.failures, std::vector<std::string>{});

    // Every sample the remote sent was played, none thrown away.
    const auto sent = static_cast<std::int64_t>(WholePhrase::samples().size());
    EXPECT_EQ(outcome.counters.scheduledSamples, sent);
    EXPECT_EQ(outcome.counters.playedSamples, sent);
    EXPECT_EQ(outcome.counters.interruptedSamples, 0);
    // The tool heard the voice and the end marker whole (10 ms windows: one may straddle the
    // edge on either side).
    EXPECT_GE(outcome.voiceMilliseconds, 1480) << "recorded " << outcome.recorded.size();
    EXPECT_GE(outcome.markerMilliseconds, 290) << "recorded " << outcome.recorded.size();
    EXPECT_LE(outcome.markerMilliseconds, 310);
}

// The phrase's first 300 ms (a loud tone from the very first sample) reach a tool that opens the
// monitor as the key goes down with a quick fragment: nothing missing beyond one 20 ms message,
// no hole, also when a destination wait hands the first second over in one block.
TEST_P(WholePhraseOnPulse, TheFirstMomentReachesARecorderOpenedAtKeyDown) {
    const auto& param = GetParam();
    WholePhraseSession session(*services.catalog, *services.output);
    for (int attempt = 0; attempt < 3; ++attempt) {
        SCOPED_TRACE(attempt);
        const auto outcome = session.run(param.mode, param.destinationWaitSeconds, 20, 3200, true);
        ASSERT_TRUE(outcome.finished);
        const auto heard = testsupport::PhraseHead::measure(outcome.recorded);
        EXPECT_LE(heard.missing(), 320u) << "heard " << heard.samples;
        EXPECT_EQ(heard.longestGap, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sessions, WholePhraseOnPulse,
    ::testing::Values(PhraseCase{"TapWithPreRollOfOneSecond", WholePhraseSession::Mode::tap, 1.0},
                      PhraseCase{"TapWithoutDestinationWait", WholePhraseSession::Mode::tap, 0},
                      PhraseCase{"HeldKey", WholePhraseSession::Mode::hold, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace farvox::voice
