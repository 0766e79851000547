#pragma once

// One voice session on a real sound server, from the remote's packets to a dictation tool that
// opens the monitor only at key-down, as most tools do, and stops a moment after the closing key.
// The phrase comes in real time, 240 samples every 15 ms: a quiet lead-in, the "voice" (440 Hz at
// 0.15 of full scale) and a loud end marker (1 kHz at 0.6), so what the tool heard of the
// beginning and of the last 300 ms can be told apart. Sessions: the remote's tap session (its
// destination wait holds the key back, those samples kept as pre-roll) and the phone, watch and
// web hold session (key up once the output has drained). All runs on a serial queue in real time.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/remote/VoiceFnTapScheduledTask.h"
#include "app/voice/VirtualAudioOutput.h"
#include "app/voice/VoiceFnTapSessionController.h"
#include "platform/core/SerialQueue.h"
#include "platform/testsupport/KeyDownRecorder.h"
#include "platform/testsupport/PulseTestServer.h"

namespace farvox::voice::testing {

using testsupport::KeyDownRecorder;
using testsupport::monotonicMicros;

// The phrase the remote sends, in 240-sample blocks.
struct WholePhrase {
    static constexpr std::size_t kBlock = 240;
    static constexpr std::size_t kLeadIn = 4800;  // 300 ms before the voice
    static constexpr std::size_t kVoice = 24000;  // 1.5 s
    static constexpr std::size_t kMarker = 4800;  // the last 300 ms
    static constexpr double kVoiceLevel = 0.15;   // rms about 3,500
    static constexpr double kMarkerLevel = 0.6;   // rms about 13,900
    static constexpr int kVoiceThreshold = 1500;  // a loud sample of the voice
    static constexpr double kMarkerRms = 9000;    // a 10 ms window of the marker

    static std::vector<std::int16_t> samples() {
        std::vector<std::int16_t> samples(kLeadIn + kVoice + kMarker, 0);
        for (std::size_t i = kLeadIn; i < samples.size(); ++i) {
            const bool marker = i >= kLeadIn + kVoice;
            const double level = (marker ? kMarkerLevel : kVoiceLevel) * 32767;
            const double pitch = marker ? 1000 : 440;
            samples[i] = static_cast<std::int16_t>(
                std::lround(level * std::sin(2 * std::numbers::pi * pitch * double(i) / 16000)));
        }
        return samples;
    }

    // Milliseconds of the end marker in a recording: its 10 ms windows that are loud enough.
    static int markerMilliseconds(const std::vector<std::int16_t>& recorded) {
        int windows = 0;
        for (std::size_t start = 0; start + 160 <= recorded.size(); start += 160) {
            double energy = 0;
            for (std::size_t i = start; i < start + 160; ++i) {
                energy += double(recorded[i]) * recorded[i];
            }
            if (std::sqrt(energy / 160) > kMarkerRms) {
                ++windows;
            }
        }
        return windows * 10;
    }

    // Milliseconds of the voice (not the marker) in a recording.
    static int voiceMilliseconds(const std::vector<std::int16_t>& recorded) {
        int windows = 0;
        for (std::size_t start = 0; start + 160 <= recorded.size(); start += 160) {
            double energy = 0;
            for (std::size_t i = start; i < start + 160; ++i) {
                energy += double(recorded[i]) * recorded[i];
            }
            const double rms = std::sqrt(energy / 160);
            if (rms > kVoiceThreshold && rms <= kMarkerRms) {
                ++windows;
            }
        }
        return windows * 10;
    }
};

// What one session left behind.
struct WholePhraseOutcome {
    bool finished = false;               // the session ended within its bound
    std::vector<std::int16_t> recorded;  // what the tool heard between its key and its tail
    // From the arrival of the packet that starts the voice until the tool read it; -1 when it
    // never did.
    std::int64_t startDelayMicros = -1;
    int markerMilliseconds = 0;             // of the last 300 ms
    int voiceMilliseconds = 0;              // of the 1.5 s before them
    VirtualAudioPlaybackCounters counters;  // the session's, in the output's accounting
    std::vector<std::string> failures;
};

class WholePhraseSession {
  public:
    enum class Mode { tap, hold };

    WholePhraseSession(desktop::AudioDeviceCatalog& catalog,
                       desktop::AudioOutputStreamOpener& opener)
        : catalog_(catalog), opener_(opener) {}

    // `destinationWaitSeconds`: when the destination wait answers ready (0: at once).
    // `recorderLatency`: the tool's fragment in ms; `toolTail`: samples it takes after the closing
    // key. With `head` the phrase starts with PhraseHead's loud tone instead of its lead-in.
    WholePhraseOutcome run(Mode mode, double destinationWaitSeconds, int recorderLatency = 100,
                           std::size_t toolTail = 3200, bool head = false) {
        WholePhraseOutcome outcome;
        // Ended before anything its tasks use goes.
        auto mainQueue = std::make_unique<core::SerialQueue>("Farvox.test.main");
        auto& queue = *mainQueue;
        testsupport::WaitableLogger logger;
        auto output = std::make_unique<VirtualAudioOutput>(catalog_, opener_, queue, logger);
        // The output is bound as a session begins after a release: a fresh stream.
        if (!output->configure(kHalvexDeviceUID)) {
            outcome.failures.push_back("configure failed");
            return outcome;
        }
        KeyDownRecorder recorder(std::string(kHalvexDeviceUID) + ".monitor", recorderLatency);
        auto phrase = WholePhrase::samples();
        if (head) {
            const auto tone = testsupport::PhraseHead::tone(WholePhrase::kLeadIn);
            std::copy(tone.begin(), tone.end(), phrase.begin());
        }
        std::promise<void> ended;
        auto endedFuture = ended.get_future();
        std::int64_t voiceArrival = -1;
        int keyEvents = 0;
        std::unique_ptr<VoiceFnTapSessionController> controller;
        auto key = [&](bool pressed) {
            ++keyEvents;
            if (keyEvents == 1) {
                recorder.open();
            }
            // The key that ends the session: the stop tap's key-down, or the held key's key-up.
            if ((mode == Mode::tap && keyEvents == 3) || (mode == Mode::hold && keyEvents == 2)) {
                recorder.stop(toolTail);
            }
            if ((mode == Mode::tap && keyEvents == 4) || (mode == Mode::hold && keyEvents == 2)) {
                ended.set_value();
            }
            (void)pressed;
            return true;
        };
        if (mode == Mode::tap) {
            controller = std::make_unique<VoiceFnTapSessionController>(
                0.15, 0.12, 80'000,
                VoiceFnTapSessionController::Operations{
                    .schedule = remote::mainQueueStepScheduler(queue),
                    .destinationReadiness =
                        [&](std::function<void(VoiceInputDestinationWaitResult)> completion) {
                            if (destinationWaitSeconds <= 0) {
                                return VoiceInputDestinationWait::immediate();
                            }
                            return VoiceInputDestinationWait::waiting(remote::scheduleOnMainQueue(
                                queue, destinationWaitSeconds, [completion] {
                                    completion(VoiceInputDestinationWaitResult::ready());
                                }));
                        },
                    .setFunctionKeyPressed = key,
                    .enqueueAudio =
                        [&](std::span<const std::int16_t> samples) { output->write(samples, 1); },
                    .drainAudio =
                        [&](std::function<void()> completion) {
                            output->drain(std::move(completion));
                        },
                    .onFailure =
                        [&](VoiceFnTapFailure failure) {
                            outcome.failures.emplace_back(core::rawValue(failure));
                        },
                });
            controller->setEnabled(true);
        }

        // The remote: one block every 15 ms from the start, the stream's end after the last.
        const auto start = queue.clock().monotonicNow();
        std::function<void(std::size_t)> deliver = [&](std::size_t offset) {
            if (offset >= phrase.size()) {
                if (mode == Mode::tap) {
                    controller->voiceEnded();
                } else {
                    output->drain([&] { key(false); });
                }
                return;
            }
            const std::span block(phrase.data() + offset, WholePhrase::kBlock);
            if (offset == WholePhrase::kLeadIn) {
                voiceArrival = monotonicMicros();
            }
            if (mode == Mode::tap) {
                if (!controller->receive(block)) {
                    output->write(block, 1);
                }
            } else {
                output->write(block, 1);
            }
            const auto next = offset + WholePhrase::kBlock;
            const auto due = start + core::Duration(std::chrono::microseconds(
                                         static_cast<std::int64_t>(next) * 1'000'000 / 16000));
            queue.postAfter(std::max(core::Duration::zero(), due - queue.clock().monotonicNow()),
                            [&deliver, next] { deliver(next); });
        };
        queue.post([&] {
            if (mode == Mode::tap) {
                controller->voiceBegan();
            } else {
                key(true);
            }
            deliver(0);
        });

        outcome.finished =
            endedFuture.wait_for(std::chrono::seconds(20)) == std::future_status::ready &&
            recorder.waitFinished(std::chrono::seconds(20));
        queue.sync([&] {
            outcome.counters = output->diagnosticSnapshot(1).counters;
            controller.reset();
        });
        queue.sync([&] { output.reset(); });
        mainQueue.reset();
        outcome.recorded = recorder.samples();
        const auto heard = recorder.firstLoudAt(WholePhrase::kVoiceThreshold);
        if (heard >= 0 && voiceArrival >= 0) {
            outcome.startDelayMicros = heard - voiceArrival;
        }
        outcome.markerMilliseconds = WholePhrase::markerMilliseconds(outcome.recorded);
        outcome.voiceMilliseconds = WholePhrase::voiceMilliseconds(outcome.recorded);
        return outcome;
    }

  private:
    desktop::AudioDeviceCatalog& catalog_;
    desktop::AudioOutputStreamOpener& opener_;
};

}  // namespace farvox::voice::testing
