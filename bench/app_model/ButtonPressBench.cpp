// A button press until the poster has its key: the remote's HID reports through the button
// mapping's monitor and the model's action dispatch; and a phone's press edge through the
// model's gesture path.
#include <benchmark/benchmark.h>

#include "app/model/tests/HidButtonTestSupport.h"

namespace farvox::model::testing {
namespace {

// The model over the test fakes with the real button mapping; the remote is known and plugged
// in, its ok button bound to Return.
struct ButtonModel final : ModelTest, HidRemoteRig {
    ButtonModel() : HidRemoteRig(scheduler, logger, settings, mapper, permissions) {
        buttonMappingInUse = &mapping;
        settings.setCustomMappingEnabled(true);
        settings.setButtonAction(foundation::ButtonAction::returnKey, foundation::RemoteButton::ok,
                                 foundation::ButtonTrigger::singleClick);
        for (const auto trigger :
             {foundation::ButtonTrigger::doubleClick, foundation::ButtonTrigger::longPress}) {
            settings.setButtonAction(foundation::ButtonAction::disabled,
                                     foundation::RemoteButton::ok, trigger);
        }
        settings.selectRemoteProfile(settings.remoteProfileID(fingerprint()));
        makeModel();
        plugIn();
        model->refreshVoiceTrigger(false);
        run();
    }
    ~ButtonModel() override { model.reset(); }
    void TestBody() override {}

    std::size_t postedEvents() const { return poster.log().size(); }
    // The phone's ok button goes down and up again.
    void phonePress() {
        const auto source = foundation::UsageEventSource::nearbyPhone;
        model->receiveMobileButtonEvent(foundation::RemoteButton::ok,
                                        transports::RemoteButtonPhase::press, source);
        model->receiveMobileButtonEvent(foundation::RemoteButton::ok,
                                        transports::RemoteButtonPhase::release, source);
    }
    void clear() {
        poster.clearLog();
        logger.clear();
    }
};

void BM_RemoteButtonPressToThePoster(benchmark::State& state) {
    ButtonModel harness;
    harness.press(0x28);
    if (harness.postedEvents() != 2) {
        state.SkipWithError("the press did not reach the poster");
        return;
    }
    for (auto _ : state) {
        harness.press(0x28);
        state.PauseTiming();
        harness.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RemoteButtonPressToThePoster);

void BM_PhoneButtonPressToThePoster(benchmark::State& state) {
    ButtonModel harness;
    harness.phonePress();
    if (harness.postedEvents() != 2) {
        state.SkipWithError("the press did not reach the poster");
        return;
    }
    for (auto _ : state) {
        harness.phonePress();
        state.PauseTiming();
        harness.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PhoneButtonPressToThePoster);

}  // namespace
}  // namespace farvox::model::testing
