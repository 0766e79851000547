// The first moment of a phrase through the real model and audio routing on a private PulseAudio:
// the tool opens the monitor at key-down (a quick 20 ms fragment), and the phrase starts with
// 300 ms of a loud tone. Two remotes: the phone, for which the model holds the key, and the voice
// remote in tap mode, whose voice waits as pre-roll until a field has the focus. The test paces
// its manual scheduler by the clock, as the main loop would.
#include <pulse/pulseaudio.h>

#include <thread>

#include "app/model/AudioRouterAdapter.h"
#include "app/model/tests/ModelTestSupport.h"
#include "app/model/tests/ScriptedRemote.h"
#include "app/remote/AtvvAudioDecoding.h"
#include "platform/linux/PulseAudio.h"
#include "platform/testsupport/ImaAdpcmEncoder.h"
#include "platform/testsupport/KeyDownRecorder.h"
#include "platform/testsupport/PulseTestServer.h"

namespace farvox::model::testing {
namespace {

using testsupport::KeyDownRecorder;
using testsupport::PhraseHead;
using transports::RemoteVoiceStartResult;

const std::string kMonitor = std::string(voice::kHalvexDeviceUID) + ".monitor";

// A tool that keeps its microphone open and asks the server to end its recording should the device
// be suspended (as some do, to reopen on the device that follows).
class AlwaysListening {
  public:
    AlwaysListening() {
        loop_ = pa_threaded_mainloop_new();
        pa_threaded_mainloop_start(loop_);
        pa_threaded_mainloop_lock(loop_);
        context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "always listening");
        pa_context_set_state_callback(context_, &AlwaysListening::signal, this);
        pa_context_connect(context_, nullptr, PA_CONTEXT_NOFLAGS, nullptr);
        while (PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)) &&
               pa_context_get_state(context_) != PA_CONTEXT_READY) {
            pa_threaded_mainloop_wait(loop_);
        }
        const pa_sample_spec format{PA_SAMPLE_S16LE, 16000, 1};
        stream_ = pa_stream_new(context_, "always listening", &format, nullptr);
        pa_stream_set_state_callback(stream_, &AlwaysListening::signal, this);
        pa_stream_set_suspended_callback(
            stream_,
            [](pa_stream* stream, void* data) {
                if (pa_stream_is_suspended(stream) == 1) {
                    ++static_cast<AlwaysListening*>(data)->suspensions_;
                }
            },
            this);
        pa_stream_set_read_callback(
            stream_,
            [](pa_stream* stream, std::size_t, void* self) {
                auto& heard = static_cast<AlwaysListening*>(self)->heard_;
                const void* data = nullptr;
                std::size_t bytes = 0;
                while (pa_stream_readable_size(stream) > 0 &&
                       pa_stream_peek(stream, &data, &bytes) == 0 && bytes > 0) {
                    const auto* samples = static_cast<const std::int16_t*>(data);
                    if (samples != nullptr) {
                        heard.insert(heard.end(), samples, samples + bytes / 2);
                    } else {
                        heard.insert(heard.end(), bytes / 2, 0);  // a hole
                    }
                    pa_stream_drop(stream);
                }
            },
            this);
        pa_buffer_attr attributes{};
        attributes.maxlength = static_cast<std::uint32_t>(-1);
        attributes.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(20'000, &format));
        pa_stream_connect_record(
            stream_, kMonitor.c_str(), &attributes,
            static_cast<pa_stream_flags_t>(PA_STREAM_FAIL_ON_SUSPEND | PA_STREAM_ADJUST_LATENCY));
        while (PA_STREAM_IS_GOOD(pa_stream_get_state(stream_)) &&
               pa_stream_get_state(stream_) != PA_STREAM_READY) {
            pa_threaded_mainloop_wait(loop_);
        }
        pa_threaded_mainloop_unlock(loop_);
    }
    ~AlwaysListening() {
        pa_threaded_mainloop_lock(loop_);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        pa_threaded_mainloop_unlock(loop_);
        pa_threaded_mainloop_stop(loop_);
        pa_threaded_mainloop_free(loop_);
    }
    AlwaysListening(const AlwaysListening&) = delete;
    AlwaysListening& operator=(const AlwaysListening&) = delete;

    bool recording() {
        pa_threaded_mainloop_lock(loop_);
        const bool ready = pa_stream_get_state(stream_) == PA_STREAM_READY;
        pa_threaded_mainloop_unlock(loop_);
        return ready;
    }
    int suspensions() const { return suspensions_; }
    // What it heard since the last call.
    std::vector<std::int16_t> takeHeard() {
        pa_threaded_mainloop_lock(loop_);
        auto heard = std::exchange(heard_, {});
        pa_threaded_mainloop_unlock(loop_);
        return heard;
    }

  private:
    static void signal(pa_context*, void* data) {
        pa_threaded_mainloop_signal(static_cast<AlwaysListening*>(data)->loop_, 0);
    }
    static void signal(pa_stream*, void* data) {
        pa_threaded_mainloop_signal(static_cast<AlwaysListening*>(data)->loop_, 0);
    }

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    std::atomic<int> suspensions_{0};
    std::vector<std::int16_t> heard_;  // with the main loop's lock
};

class VoiceHeadOnPulse : public ModelTest {
  protected:
    void SetUp() override {
        if (!server.error().empty()) {
            GTEST_SKIP() << server.error();
        }
        services = linux_desktop::makePulseAudioServices("Farvox tests");
        pulseOutput = std::make_unique<voice::VirtualAudioOutput>(
            *services.catalog, *services.output, scheduler, logger);
        adapter =
            std::make_unique<AudioRouterAdapter>(settings, *pulseOutput, *services.catalog,
                                                 *services.notices, scheduler, preparation, logger);
        settings.setSelectedAudioDeviceUID(voice::kHalvexDeviceUID);
        outputInUse = pulseOutput.get();
        routingInUse = adapter.get();
        // The tool opens its microphone as the dictation key goes down, and stops listening a
        // moment after the key goes down again (the tap that ends a tap session).
        poster.setRefusal([this](const fake::FakeKeyEventPoster::Event& event) {
            if (event.kind != fake::FakeKeyEventPoster::Event::Kind::key ||
                event.code != settings.dictationKey()) {
                return false;
            }
            dictationKey.push_back({event.down, scheduler.monotonicNow()});
            if (event.down && recorder && recorderOpened) {
                recorder->stop(kToolTail);
            } else if (event.down && recorder) {
                recorderOpened = true;
                if (toolOpensAfter.count() == 0) {
                    recorder->open();
                } else {
                    recorderOpensAt = std::chrono::steady_clock::now() + toolOpensAfter;
                }
            }
            return false;
        });
        makeModel();
        adapter->attach(model.get());
        model->start();
        ASSERT_TRUE(paceUntil([this] {
            return !linesStartingWith("AUDIO ROUTE_MONITOR started").empty();
        })) << joined();
        pace(std::chrono::milliseconds(300));
    }
    void TearDown() override {
        if (model) {
            model->stop();
            pace(std::chrono::milliseconds(50));
            adapter->attach(nullptr);
            model.reset();
        }
    }

    // Runs the model's queues in step with the clock for `duration`.
    void pace(std::chrono::milliseconds duration) {
        paceUntil([] { return false; }, duration);
    }
    bool paceUntil(const std::function<bool()>& done,
                   std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            keepTime();
            if (done()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        return false;
    }
    void keepTime() {
        const auto now = virtualStart + std::chrono::duration_cast<core::Duration>(
                                            std::chrono::steady_clock::now() - realStart);
        preparation.advanceTo(now);
        scheduler.advanceTo(now);
        if (recorderOpensAt && std::chrono::steady_clock::now() >= *recorderOpensAt) {
            recorderOpensAt.reset();
            recorder->open();
        }
    }

    // The start, `samples` in 20 ms messages in real time, then the stop.
    void phoneSession(const std::vector<std::int16_t>& samples) {
        std::optional<RemoteVoiceStartResult> answer;
        model->handleMobileVoiceStart(MobileVoiceSource::nearbyPhone,
                                      [&](RemoteVoiceStartResult result) { answer = result; });
        ASSERT_EQ(answer, RemoteVoiceStartResult::started) << joined();
        const auto start = std::chrono::steady_clock::now();
        for (std::size_t offset = 0; offset < samples.size(); offset += 320) {
            const auto due = start + std::chrono::microseconds(offset * 1'000'000 / 16'000);
            paceUntil([&] { return std::chrono::steady_clock::now() >= due; });
            const auto end = std::min(samples.size(), offset + 320);
            model->handleMobileVoiceAudio(
                std::vector<std::int16_t>(samples.begin() + static_cast<std::ptrdiff_t>(offset),
                                          samples.begin() + static_cast<std::ptrdiff_t>(end)),
                MobileVoiceSource::nearbyPhone);
        }
        model->handleMobileVoiceStop(MobileVoiceSource::nearbyPhone);
        ASSERT_TRUE(paceUntil([&] { return !model->isStreaming(); })) << joined();
    }

    // The head, then a second of a quieter, lower voice.
    static std::vector<std::int16_t> phrase() {
        auto samples = PhraseHead::tone();
        for (const auto sample : PhraseHead::tone(16'000, 440)) {
            samples.push_back(static_cast<std::int16_t>(sample / 4));
        }
        return samples;
    }

    // What a tool that opens its microphone at key-down heard of one phone session.
    PhraseHead::Heard headHeard() {
        recorder = std::make_unique<KeyDownRecorder>(kMonitor, 20);
        recorderOpened = false;
        phoneSession(phrase());
        recorder->stop(kToolTail);
        recorder->waitFinished(std::chrono::seconds(5));
        const auto heard = PhraseHead::measure(recorder->samples());
        recorder.reset();
        return heard;
    }

    std::string joined() const {
        std::string text;
        for (const auto& line : lines()) {
            text += line + "\n";
        }
        return text;
    }

    // What the tool still takes in after its key.
    static constexpr std::size_t kToolTail = 3200;

    testsupport::PulseTestServer server;
    linux_desktop::PulseAudioServices services;
    core::ManualScheduler preparation;
    std::unique_ptr<voice::VirtualAudioOutput> pulseOutput;
    std::unique_ptr<AudioRouterAdapter> adapter;
    std::unique_ptr<KeyDownRecorder> recorder;
    bool recorderOpened = false;
    // How long the tool takes from the key to opening its microphone, and when it does.
    std::chrono::milliseconds toolOpensAfter{0};
    std::optional<std::chrono::steady_clock::time_point> recorderOpensAt;
    // The dictation key's events as posted (true for down) and when.
    std::vector<std::pair<bool, core::MonotonicTime>> dictationKey;
    const std::chrono::steady_clock::time_point realStart = std::chrono::steady_clock::now();
    const core::MonotonicTime virtualStart = scheduler.monotonicNow();
};

// Session after session (each one opening the output afresh, as after a release), the tool
// hears the tone from its first period: nothing missing beyond one 20 ms message, no hole.
TEST_F(VoiceHeadOnPulse, ARecorderOpenedAtKeyDownHearsTheFirstMomentOfThePhoneHold) {
    for (int session = 0; session < 5; ++session) {
        SCOPED_TRACE(session);
        const auto heard = headHeard();
        EXPECT_LE(heard.missing(), 320u) << "heard " << heard.samples;
        EXPECT_EQ(heard.longestGap, 0u);
        pace(std::chrono::milliseconds(200));
    }
}

// A tool that listens all the time is never suspended by a session's start, and the voice reaches
// it whole from its first moment and without lag (the device is not left rendering ahead of it).
TEST_F(VoiceHeadOnPulse, ARecorderKeptOpenAcrossTwoSessionsIsNeverSuspended) {
    AlwaysListening tool;
    ASSERT_TRUE(tool.recording());
    // It has listened for a while (longer than an idle null sink renders ahead, two seconds).
    pace(std::chrono::milliseconds(2500));
    for (int session = 0; session < 2; ++session) {
        SCOPED_TRACE(session);
        tool.takeHeard();
        const auto started = std::chrono::steady_clock::now();
        phoneSession(phrase());
        pace(std::chrono::milliseconds(300));
        const auto heardSamples = tool.takeHeard();
        // Nothing of the head is lost (holes are the key-down test's: here the test's own
        // messages, late on a loaded machine, would make them).
        const auto heard = PhraseHead::measure(heardSamples);
        EXPECT_LE(heard.missing(), 320u) << "heard " << heard.samples;
        // The tone came within a moment of the session's start, not seconds later.
        const auto onset = std::find_if(heardSamples.begin(), heardSamples.end(),
                                        [](std::int16_t s) { return std::abs(s) > 4000; });
        const auto elapsed = std::chrono::steady_clock::now() - started;
        const auto recordedFor =
            std::chrono::microseconds(heardSamples.size() * 1'000'000 / 16'000);
        const auto onsetAt =
            std::chrono::microseconds((onset - heardSamples.begin()) * 1'000'000 / 16'000);
        EXPECT_LT(onsetAt, std::chrono::milliseconds(300))
            << "recorded " << recordedFor.count() / 1000 << " ms of "
            << std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() << " ms";
    }
    EXPECT_EQ(tool.suspensions(), 0);
    EXPECT_TRUE(tool.recording());
}

// The Bluetooth voice remote, with the tap mode on.
struct TapCase {
    const char* name;
    // When a text field gets the focus after the voice key (a remote's button has just run a
    // shortcut that moves the focus there); 0: a field has the focus already.
    std::chrono::milliseconds focusAfter;
    // How long the tool takes from the key to opening its microphone (a recogniser that loads
    // first, or a busy machine).
    std::chrono::milliseconds toolOpensAfter{0};
    friend void PrintTo(const TapCase& tapCase, std::ostream* out) { *out << tapCase.name; }
};

class RemoteTapHeadOnPulse : public VoiceHeadOnPulse,
                             public ::testing::WithParamInterface<TapCase> {
  protected:
    void SetUp() override {
        selectScriptedRemote(settings);
        settings.setVoiceFnTapModeEnabled(true);
        remote = addRemote(world, kRemoteId);
        VoiceHeadOnPulse::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        ASSERT_TRUE(paceUntil([this] { return model->isConnected().value(); })) << joined();
        ASSERT_TRUE(settings.voiceFnTapModeEnabled()) << joined();
        toolOpensAfter = GetParam().toolOpensAfter;
    }

    void notify(const core::Uuid& characteristic, const Bytes& value) {
        remote->notify(characteristic, value);
        keepTime();
    }

    // What a tool that opens its microphone at the tap's key-down heard of one press of the
    // remote's voice key: the remote asks for its microphone, starts its stream, sends the phrase
    // as ADPCM frames in real time (240 samples every 15 ms) and ends the stream; the session is
    // over once the model has tapped the dictation key twice.
    PhraseHead::Heard headHeard() {
        namespace atvv = remote::atvv;
        const auto focusAfter = GetParam().focusAfter;
        const auto editor = std::optional<std::string>("org.example.Editor");
        if (focusAfter.count() > 0) {
            // The focus is on the editor's toolbar; the remote's button runs the shortcut that
            // moves it to the message field, where it arrives `focusAfter` after the voice key.
            destination.focusAt(scheduler.monotonicNow(), {.bundleIdentifier = editor,
                                                           .role = "AXButton",
                                                           .enabled = true,
                                                           .focusIdentity = "4100:1"});
            EXPECT_TRUE(model->performHIDButtonAction(
                foundation::RemoteButton::ok, foundation::ButtonTrigger::singleClick,
                {foundation::ButtonAction::customShortcut,
                 foundation::CustomKeyboardShortcut{40, 0x100000, "K"},
                 {}}));
        }
        recorder = std::make_unique<KeyDownRecorder>(kMonitor, 20);
        recorderOpened = false;
        dictationKey.clear();
        const auto fieldFocused = scheduler.monotonicNow() + focusAfter;
        destination.focusAt(fieldFocused, {.bundleIdentifier = editor,
                                           .role = "AXTextArea",
                                           .enabled = true,
                                           .editable = true,
                                           .semanticText = "message",
                                           .focusIdentity = "4100:2"});

        // The remote sends the phrase at a level its link's gain brings back to the phrase's own.
        const double gain = std::pow(10.0, remote::effectiveGainDecibels(settings.gainDB()) / 20);
        std::vector<std::int16_t> spoken;
        for (const auto sample : phrase()) {
            spoken.push_back(static_cast<std::int16_t>(std::lround(sample / gain)));
        }
        testsupport::ImaAdpcmEncoder encoder;
        const auto frames = testsupport::adpcmFrames(encoder.encode(spoken));
        // What the link makes of it holds the whole head (the test's own check).
        remote::IMAADPCMDecoder decoder;
        std::optional<remote::PendingAudioSync> noSync;
        std::vector<std::int16_t> decoded;
        for (const auto& frame : frames) {
            const auto block = remote::decodeFrame(decoder, noSync, frame, settings.gainDB());
            decoded.insert(decoded.end(), block.begin(), block.end());
        }
        EXPECT_LE(PhraseHead::measure(decoded).missing(), 32u);

        notify(atvv::controlUuid(), bytes({atvv::kStartSearch}));
        const auto start = std::chrono::steady_clock::now();
        notify(atvv::controlUuid(), bytes({atvv::kAudioStart, 0x00, 0x02, 0x07}));
        EXPECT_TRUE(model->isStreaming()) << joined();
        for (std::size_t index = 0; index < frames.size(); ++index) {
            const auto due = start + std::chrono::microseconds(index * 15'000);
            paceUntil([&] { return std::chrono::steady_clock::now() >= due; });
            notify(atvv::audioUuid(), frames[index]);
        }
        notify(atvv::controlUuid(), bytes({atvv::kAudioStop}));
        // Both taps: the one that starts the tool, and the one after the phrase has played.
        EXPECT_TRUE(paceUntil([&] { return dictationKey.size() >= 4; })) << joined();
        std::vector<bool> edges;
        for (const auto& [down, at] : dictationKey) {
            edges.push_back(down);
        }
        EXPECT_EQ(edges, (std::vector<bool>{true, false, true, false}));
        // The voice waited for the field as pre-roll.
        EXPECT_GE(dictationKey.at(0).second, fieldFocused);
        recorder->stop(kToolTail);
        recorder->waitFinished(std::chrono::seconds(5));
        const auto heard = PhraseHead::measure(recorder->samples());
        recorder.reset();
        return heard;
    }

    std::shared_ptr<ScriptedPeripheral> remote;
};

// Session after session, the tool that opens its microphone at the tap's key-down hears the tone
// from its first period: nothing missing beyond one 20 ms period, no hole; also when the voice
// waited as pre-roll for the focus and is handed over in one block after the tap.
TEST_P(RemoteTapHeadOnPulse, ARecorderOpenedAtKeyDownHearsTheFirstMomentOfTheRemotesTap) {
    for (int session = 0; session < 3; ++session) {
        SCOPED_TRACE(session);
        const auto heard = headHeard();
        EXPECT_LE(heard.missing(), 320u) << "heard " << heard.samples;
        EXPECT_EQ(heard.longestGap, 0u);
        pace(std::chrono::milliseconds(200));
    }
    // The voice went the tap's way, and the destination wait ended ready where there was one.
    const auto routes = linesStartingWith("ATVV AUDIO routed");
    EXPECT_EQ(routes.size(), 3u) << joined();
    for (const auto& line : routes) {
        EXPECT_NE(line.find(" route=fn_tap "), std::string::npos) << line;
    }
    EXPECT_EQ(linesStartingWith("VOICE DESTINATION ready").size(),
              GetParam().focusAfter.count() > 0 ? 3u : 0u)
        << joined();
}

INSTANTIATE_TEST_SUITE_P(
    Focus, RemoteTapHeadOnPulse,
    ::testing::Values(TapCase{"FieldFocusedAlready", std::chrono::milliseconds(0)},
                      TapCase{"FocusArrivesAfterAButton", std::chrono::milliseconds(600)},
                      TapCase{"ToolOpensItsMicrophoneLate", std::chrono::milliseconds(0),
                              std::chrono::milliseconds(250)}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace farvox::model::testing
