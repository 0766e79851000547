/*
 * Checks how a voice session's delivery record is turned into one result, and the text codes that
 * stand for results, routes and device kinds. A complete, successful session serves as the
 * baseline; each classification case changes a few of its fields and expects the result that
 * follows. The record holds output snapshots from the session's start and from a later
 * observation, and playback is judged by how far the counters moved between them. The last test
 * covers equality of whole records, including their nested snapshots.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/voice/VoiceAudioDelivery.h"

namespace farvox::voice {
namespace {

using R = VoiceAudioDeliveryResult;
using Kind = VirtualAudioDeviceDiagnosticKind;

TEST(DeliveryVocabulary, RawValuesAndCodes) {
    // Paired with the enumerators by position, so reordering the enum breaks this test as surely
    // as renaming a value.
    const std::vector<std::string_view> kinds{"halvex_2ch", "blackhole_2ch", "other",
                                              "unavailable"};
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        EXPECT_EQ(core::rawValue(core::allCases<Kind>()[i]), kinds[i]);
        EXPECT_EQ(core::fromRawValue<Kind>(kinds[i]), core::allCases<Kind>()[i]);
    }
    // Matching is case-sensitive, and an unknown text gives nullopt rather than falling back to
    // "other".
    EXPECT_EQ(core::fromRawValue<Kind>("Halvex_2ch"), std::nullopt);
    EXPECT_EQ(core::fromRawValue<VoiceAudioDeliveryRoute>("virtual_audio_via_fn_tap"),
              VoiceAudioDeliveryRoute::virtualAudioViaFnTap);
    // The enumerator's C++ spelling is not its raw value; only the snake_case form is accepted.
    EXPECT_EQ(core::fromRawValue<VoiceAudioDeliveryRoute>("virtualAudioDirect"), std::nullopt);
    const std::vector<std::string_view> codes{
        "unavailable",          "receiving",
        "no_samples",           "output_not_ready",
        "route_mismatch",       "enqueue_failed",
        "playback_interrupted", "playback_pending",
        "playback_incomplete",  "delivered_to_selected_device"};
    // Stops the test here when the sizes differ, since the loop below indexes both lists with one
    // counter.
    ASSERT_EQ(core::allCases<R>().size(), codes.size());
    for (std::size_t i = 0; i < codes.size(); ++i) {
        EXPECT_EQ(code(core::allCases<R>()[i]), codes[i]);
    }
}

TEST(DeliveryClassification, TheRecordBeforeAnySessionIsUnavailable) {
    const VoiceAudioDeliveryDiagnostic initial;
    EXPECT_EQ(initial.source, "none");
    EXPECT_EQ(initial.route, VoiceAudioDeliveryRoute::none);
    EXPECT_EQ(initial.outputAtStart.selectedDeviceKind, Kind::unavailable);
    EXPECT_EQ(initial.outputAtStart.actualDeviceKind, Kind::unavailable);
    EXPECT_EQ(initial.outputAtStart.boundToSelectedDevice, std::nullopt);
    EXPECT_EQ(initial.outputAtObservation, VirtualAudioOutputDiagnosticSnapshot{});
    EXPECT_EQ(initial.result(), R::unavailable);
}

// An ended session of 480 samples on a ready, bound output whose generation had already played
// 100 samples before the session began, all 480 now played.
VoiceAudioDeliveryDiagnostic deliveredSession() {
    VoiceAudioDeliveryDiagnostic d;
    d.generation = 4;
    d.source = "bluetooth_remote";
    d.route = VoiceAudioDeliveryRoute::virtualAudioDirect;
    d.sessionEnded = true;
    d.receivedBatches = 2;
    d.receivedSamples = 480;
    d.outputAtStart.selectedDeviceKind = Kind::halvex2ch;
    d.outputAtStart.actualDeviceKind = Kind::halvex2ch;
    d.outputAtStart.engineRunning = true;
    d.outputAtStart.playerPlaying = true;
    d.outputAtStart.boundToSelectedDevice = true;
    // Totals run for the whole generation, not per session: 580 at observation less 100 here gives
    // the 480 samples received.
    d.countersAtStart = {1, 100, 1, 100, 0, 0};
    d.outputAtStart.counters = d.countersAtStart;
    // Copied only once the start snapshot is complete, so the two differ in their counters alone.
    // A case that later changes one snapshot leaves the other as it was.
    d.outputAtObservation = d.outputAtStart;
    d.outputAtObservation.counters = {3, 580, 3, 580, 0, 0};
    return d;
}

TEST(DeliveryClassification, RulesInOrder) {
    using Change = std::function<void(VoiceAudioDeliveryDiagnostic&)>;
    struct Case {
        const char* name;
        Change change;
        R expected;
    };
    // Several cases satisfy more than one rule, and the expected result shows which rule wins. An
    // interruption, for instance, outranks a session that is still running.
    const Case cases[] = {
        {"delivered", [](auto&) {}, R::deliveredToSelectedDevice},
        {"generation 0", [](auto& d) { d.generation = 0; }, R::unavailable},
        {"running, nothing yet",
         [](auto& d) {
             // Both changes matter: with no samples but the session ended, the result would be
             // noSamples, as the next case shows.
             d.sessionEnded = false;
             d.receivedSamples = 0;
         },
         R::receiving},
        {"ended, nothing received", [](auto& d) { d.receivedSamples = 0; }, R::noSamples},
        {"no device at start",
         [](auto& d) { d.outputAtStart.selectedDeviceKind = Kind::unavailable; },
         R::outputNotReady},
        {"engine stopped at start, recovered later",
         [](auto& d) { d.outputAtStart.engineRunning = false; }, R::outputNotReady},
        {"player stopped at start", [](auto& d) { d.outputAtStart.playerPlaying = false; },
         R::outputNotReady},
        {"binding unknown at start", [](auto& d) { d.outputAtStart.boundToSelectedDevice.reset(); },
         R::routeMismatch},
        {"bound elsewhere at start", [](auto& d) { d.outputAtStart.boundToSelectedDevice = false; },
         R::routeMismatch},
        {"unbound only at observation",
         [](auto& d) { d.outputAtObservation.boundToSelectedDevice = false; },
         R::deliveredToSelectedDevice},
        {"one refused write", [](auto& d) { d.enqueueFailures = 1; }, R::enqueueFailed},
        {"interrupted while running",
         [](auto& d) {
             d.sessionEnded = false;
             d.outputAtObservation.counters.interruptedSamples = 1;
         },
         R::playbackInterrupted},
        {"interrupted before the session only",
         [](auto& d) {
             // The total is 50 at both ends, so the session itself lost 50 - 50 = 0 samples.
             d.countersAtStart.interruptedSamples = 50;
             d.outputAtObservation.counters.interruptedSamples = 50;
         },
         R::deliveredToSelectedDevice},
        {"interrupted buffers alone are not judged",
         [](auto& d) { d.outputAtObservation.counters.interruptedBuffers = 1; },
         R::deliveredToSelectedDevice},
        {"still running", [](auto& d) { d.sessionEnded = false; }, R::receiving},
        {"fewer scheduled than received",
         [](auto& d) {
             // 579 - 100 = 479 scheduled, one short of 480. Samples still pending cannot make up
             // for one never scheduled, so this is incomplete rather than pending.
             d.outputAtObservation.counters.scheduledSamples = 579;
             d.outputAtObservation.pendingSamples = 5;
         },
         R::playbackIncomplete},
        {"all scheduled, some pending",
         [](auto& d) {
             // 340 - 100 = 240 played and 240 still pending account for all 480, so playback may
             // yet finish.
             d.outputAtObservation.counters.playedSamples = 340;
             d.outputAtObservation.pendingBuffers = 1;
             d.outputAtObservation.pendingSamples = 240;
         },
         R::playbackPending},
        {"fewer played, nothing pending",
         [](auto& d) { d.outputAtObservation.counters.playedSamples = 579; },
         R::playbackIncomplete},
        {"more played than received",
         [](auto& d) { d.outputAtObservation.counters.playedSamples = 700; },
         R::deliveredToSelectedDevice},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh record for each case, so that no change carries over into the next.
        auto d = deliveredSession();
        c.change(d);
        EXPECT_EQ(code(d.result()), code(c.expected));
    }
}

TEST(DeliveryClassification, EqualityComparesEveryField) {
    const auto d = deliveredSession();
    auto other = d;
    EXPECT_EQ(d, other);
    other.outputAtObservation.counters.interruptedSamples = 1;
    EXPECT_NE(d, other);
    // Back to an equal record, so that the next inequality rests on the binding alone: unset
    // against true.
    other = d;
    other.outputAtStart.boundToSelectedDevice.reset();
    EXPECT_NE(d, other);
}

}  // namespace
}  // namespace farvox::voice
