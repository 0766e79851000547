// The way of one remote button press: the report bytes as the device source delivers them,
// through admission, parsing and the press engine, to the call of the action performer.
#include <benchmark/benchmark.h>

#include <memory>

#include "app/remote/FakeHidDeviceSource.h"
#include "app/remote/HidRemoteMonitor.h"
#include "app/remote/tests/HidMonitorTestSupport.h"
#include "platform/core/ManualScheduler.h"

namespace farvox::remote {
namespace {

// Counts the lines instead of keeping them, so a long run does not grow.
class CountingLogger final : public core::Logger {
  public:
    // The text is dropped and only the count goes up, so logging costs no memory however many
    // presses are sent.
    void log(std::string_view) noexcept override { ++lines; }
    std::size_t lines = 0;
};

void BM_ReportToActionPerformer(benchmark::State& state) {
    core::ManualScheduler scheduler;
    CountingLogger logger;
    FakeHidDeviceSource devices(scheduler);
    testing::FakeButtonMappings mappings;
    testing::RecordingKeyEventFilter filter;
    mappings.bind(foundation::RemoteButton::ok, foundation::ButtonAction::returnKey);
    const HidDeviceProperties remote{std::nullopt, std::string("SER-1"), std::string("aa:bb"), 7};
    // The returned handle names the device that the reports below are sent from.
    const auto device = devices.addDevice(remote);
    std::size_t performed = 0;

    HidRemoteMonitor::Configuration configuration;
    configuration.inputMonitoringGranted = [] { return true; };
    configuration.accessibilityGranted = [] { return true; };
    // Counts its calls through a reference and returns true, so each action is reported as
    // performed.
    configuration.actionPerformer = [&performed](foundation::RemoteButton,
                                                 foundation::ButtonTrigger,
                                                 const foundation::ConfiguredButtonAction&) {
        ++performed;
        return true;
    };
    configuration.frontmostApplicationID = [] { return std::optional<std::string>("xterm"); };
    configuration.diagnosticLogger = [&logger](const std::string& line) { logger.log(line); };
    // Computed from the same properties the device was added with, so the monitor's target and the
    // fake device match.
    configuration.targetFingerprint = remoteDeviceFingerprint(remote);
    configuration.profileID = core::Uuid::random();
    HidRemoteMonitor monitor({scheduler, logger, mappings, [] { return true; }, devices, filter},
                             std::move(configuration));
    monitor.start(true, std::nullopt);
    scheduler.runUntilIdle();

    // The two reports differ in their second byte alone, 0x28 against 0.
    const std::vector<std::uint8_t> pressed{1, 0x28, 0, 0, 0, 0, 0};
    const std::vector<std::uint8_t> released{1, 0, 0, 0, 0, 0, 0};
    for (auto _ : state) {
        devices.sendReport(device, pressed);
        // The press is worked through before the release is sent, so the two are handled as
        // separate steps.
        scheduler.runUntilIdle();
        devices.sendReport(device, released);
        scheduler.runUntilIdle();
        // Emptied on each pass, so the filter's list does not grow with the length of the run.
        filter.suppressed.clear();
    }
    // Demands exactly one action per pass: 1,000 passes need 1,000 calls, and a lost press or a
    // doubled one both fail.
    if (performed != static_cast<std::size_t>(state.iterations())) {
        state.SkipWithError("a press was not performed");
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("items = presses (press and release report)");
}
BENCHMARK(BM_ReportToActionPerformer);

}  // namespace
}  // namespace farvox::remote
