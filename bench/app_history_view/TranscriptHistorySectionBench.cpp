// The transcript history section evaluated and laid out again over a large history: 50,000
// records and 5,000 recordings of 100 applications over a year, drawn offscreen. One iteration
// is what follows a change of the model's lists: the view model's evaluation and reactions,
// the content built anew (rows only for the expanded days) and its layout; and the content and
// layout alone. The evaluation's own budget is 50 ms (bench/app_history/TranscriptHistoryBench).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLayout>
#include <random>

#include "app/foundation/AppSettings.h"
#include "app/foundation/LocalizationStore.h"
#include "app/foundation/UserDefaults.h"
#include "app/history/view/TranscriptHistorySection.h"
#include "platform/core/Iso8601.h"
#include "platform/core/ManualScheduler.h"
#include "platform/core/MemoryLogger.h"

namespace farvox::history::view {
namespace {

constexpr int kRecords = 50'000;
constexpr int kRecordings = 5'000;
constexpr int kApplications = 100;
constexpr double kNow = 800'000'000;
constexpr double kYear = 365 * 86'400.0;

// Gives a repeatable key in valid form rather than the real date of `endedAt`. For an age of 100
// days the month is 12 - 3 = 9 and the day 28 - 16 = 12, so "2026-09-12". The day stays within 1
// to 28, which is valid in every month.
std::string dayKey(double endedAt) {
    const int day = int((kNow - endedAt) / 86'400);
    char text[16];
    std::snprintf(text, sizeof text, "2026-%02d-%02d", 12 - day / 31 % 12, 28 - day % 28);
    return text;
}

// The same name always gives the same id; this is what ties a recording to the record of its
// session.
core::Uuid uuid(const std::string& name) {
    return core::Uuid::nameBased(core::Uuid{}, name);
}

// Fills both lists completely before handing them over, so the model gets each in a single call.
// The seed is fixed, which makes the widget counts of different runs comparable.
void publishHistory(FakeTranscriptHistoryModel& model) {
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> age(0, kYear);
    std::vector<TranscriptRecord> records;
    for (int index = 0; index < kRecords; ++index) {
        TranscriptRecord record;
        record.id = uuid("record " + std::to_string(index));
        record.sessionID = uuid("session " + std::to_string(index));
        record.endedAt = kNow - age(random);
        record.localDateKey = dayKey(record.endedAt);
        record.timeZoneIdentifier = "Asia/Shanghai";
        const int application = int(random() % kApplications);
        record.applicationName = "App " + std::to_string(application);
        record.applicationKey = "app-" + std::to_string(application);
        record.bundleIdentifier = "org.example.app" + std::to_string(application);
        record.originalTranscript =
            "a dictated sentence of moderate length, number " + std::to_string(index);
        records.push_back(std::move(record));
    }
    std::vector<RecordingAssetManifest> recordings;
    // An odd index reuses the session name of a record, as with "session 7"; an even one adds
    // 50,000 and so names a session without a record.
    for (int index = 0; index < kRecordings; ++index) {
        RecordingAssetManifest manifest;
        manifest.id = uuid("recording " + std::to_string(index));
        // Half belong to a recorded session, half stand alone.
        manifest.sessionID =
            uuid("session " + std::to_string(index % 2 ? index : kRecords + index));
        manifest.endedAt = kNow - age(random);
        manifest.localDateKey = dayKey(manifest.endedAt);
        manifest.timeZoneIdentifier = "Asia/Shanghai";
        // Lengths run from 3,000 to 7,999 ms, a different one for each recording.
        manifest.durationMilliseconds = 3'000 + index;
        // Recordings 0, 10, 20 and so on stay without an application, which leaves 500 that belong
        // to none.
        if (index % 10) {
            manifest.applicationKey = "app-" + std::to_string(index % kApplications);
            manifest.applicationName = "App " + std::to_string(index % kApplications);
        }
        recordings.push_back(std::move(manifest));
    }
    model.setRecords(std::move(records));
    model.setRecordings(std::move(recordings));
}

// Returns a null icon, so the times contain no lookup or loading of application icons.
class NoIcons final : public ApplicationIcons {
  public:
    QIcon icon(const std::string&) override { return {}; }
};

// Answers no at once, before `confirm` returns, so no dialog can open and hold up the run.
class NeverConfirm final : public DeletionConfirmation {
  public:
    void confirm(QWidget*, const DeletionAlert&, std::function<void(bool)> answer) override {
        answer(false);
    }
};

void BM_EvaluateAndLayOutTheSection(benchmark::State& state) {
    // The clock stands at `kNow`, the same moment the ages of the records are counted back from.
    core::ManualScheduler scheduler(core::referenceDate() +
                                    std::chrono::seconds(std::int64_t(kNow)));
    core::MemoryLogger logger;
    foundation::MemoryUserDefaults defaults;
    foundation::AppSettings settings(defaults, scheduler);
    auto language = foundation::AppLanguage::english;
    // Both functions hold `language` by reference, so it has to be declared before the store and
    // outlive it.
    foundation::LocalizationStore localization(
        foundation::LanguageSetting{[&] { return language; }, [&](auto l) { language = l; }});
    FakeTranscriptHistoryModel model;
    FakePasteboard pasteboard;
    NeverConfirm confirmation;
    NoIcons icons;
    // The lists are filled before the section is made, so the loop measures repeated work on data
    // that no longer changes.
    publishHistory(model);
    // Declared last and so destroyed first, while the model, settings and other objects handed to
    // it still exist.
    TranscriptHistorySection section(
        {model, settings, localization, scheduler, logger, pasteboard, confirmation, icons});
    // Has to be set before `show()`: Qt then treats the section as visible, with its layout in
    // force, but puts no window on the screen.
    section.setAttribute(Qt::WA_DontShowOnScreen, true);
    section.resize(760, 900);
    section.show();
    if (state.range(0)) {
        section.viewModel().selectApplication("app-42");
    }
    // Runs what the setup and the selection have queued, so the first iteration does not pay for
    // it.
    scheduler.runUntilIdle();
    // Argument 1: with the evaluation; 0: the content built and laid out alone.
    const bool evaluate = state.range(1) != 0;
    std::size_t rows = 0;
    for (auto _ : state) {
        if (evaluate) {
            // Appearing again starts the evaluation, and running the scheduler until idle brings
            // the work queued by it into the measured time.
            section.viewModel().handleAppear();
            scheduler.runUntilIdle();
        } else {
            // Builds the content from the evaluation already there, so the difference between the
            // two modes is the cost of evaluating and reacting.
            section.rebuildNow();
        }
        // Qt normally puts layout off until an event is handled, and no event loop runs here.
        // Activating the layout does the work now, inside the measured time.
        section.layout()->activate();
        section.adjustSize();
        // Counts descendants at every depth, not just direct children. The search is inside the
        // loop and so part of the time; the last count becomes the counter.
        rows = section.findChildren<QWidget*>().size();
    }
    state.counters["widgets"] = double(rows);
    state.SetLabel(std::string(state.range(0) ? "one application selected" : "all applications") +
                   (evaluate ? ", evaluated and laid out" : ", laid out only"));
}
// The product gives four cases: all applications or one selected, each with and without the
// evaluation.
BENCHMARK(BM_EvaluateAndLayOutTheSection)
    ->ArgsProduct({{0, 1}, {1, 0}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace farvox::history::view
