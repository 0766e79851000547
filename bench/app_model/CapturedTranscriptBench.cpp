// One captured transcript through the model with a long history behind it: the capture names
// the application of its recording (every recording's manifest is listed for that), the record
// is appended to its day file, and the whole archive is loaded again and published, together
// with the list of recordings.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "app/history/ApplicationKey.h"
#include "app/history/LocalCalendar.h"
#include "app/history/RecordingAssetManifest.h"
#include "app/history/TranscriptRecord.h"
#include "app/model/tests/ModelTestSupport.h"
#include "platform/core/Json.h"
#include "platform/core/PrivateFiles.h"

namespace farvox::model::testing {
namespace {

namespace fs = std::filesystem;

// Seeds the archive and the recordings on disk once, then times how long the model takes to handle
// one captured transcript on top of them. HistoryModel writes the day files and manifests before
// it makes the model, so the model starts with the full history in place. Each pass then hands
// over a capture for the newest recording and runs the scheduler until it is idle. Captures share
// one harness, so what an earlier pass stored is still there for the next one.
constexpr int kDays = 500;
constexpr int kRecordsPerDay = 40;         // 20,000 archived records
constexpr int kRecordingsPerDay = 10;      // 5,000 recordings
// 8,766 days of 86,400 seconds lie between the two dates: 24 years of 365 days and six leap days.
constexpr double kFirstDay = 757382400.0;  // 2025-01-01 in seconds since 2001-01-01

std::string dateOf(int day) {
    // 978307200 is 2001-01-01 in Unix seconds, so the sum counts from the system epoch. Day 0
    // gives 978307200 + 757382400 = 1735689600, the start of 2025 in UTC, and day 499 falls on
    // 2026-05-15.
    const auto when = core::WallTime{} + std::chrono::seconds(978307200) +
                      std::chrono::seconds(static_cast<std::int64_t>(kFirstDay) + day * 86400);
    // The fixed UTC calendar keeps the keys the same on a machine in another time zone, and in
    // step with the "UTC" written into the records.
    return history::makeLocalDateKey(when, history::LocalCalendar{"UTC"});
}

// The model over the test fakes with the archive and the recordings on disk.
struct HistoryModel final : ModelTest {
    HistoryModel() {
        // Both settings are on before the model is made, so it is built with history and recording
        // enabled.
        settings.setLocalTranscriptHistoryEnabled(true);
        settings.setLocalOriginalAudioRecordingEnabled(true);
        const std::string bundle = "com.example.Notes";
        const std::string key = history::makeApplicationKey(bundle, "Notes");
        for (int day = 0; day < kDays; ++day) {
            const std::string date = dateOf(day);
            history::TranscriptDayFile dayFile;
            dayFile.applicationKey = key;
            dayFile.applicationName = "Notes";
            dayFile.bundleIdentifier = bundle;
            dayFile.localDateKey = date;
            for (int i = 0; i < kRecordsPerDay; ++i) {
                history::TranscriptRecord record;
                record.id = core::Uuid::random();
                record.sessionID = core::Uuid::random();
                // Records end one minute apart from midnight on, so 40 of them reach 00:39 and
                // stay within the day of their key. The first one starts at 23:59:53.5 of the day
                // before; the key follows the end.
                record.endedAt = kFirstDay + day * 86400.0 + i * 60.0;
                record.startedAt = record.endedAt - 6.5;
                record.localDateKey = date;
                record.timeZoneIdentifier = "UTC";
                record.applicationKey = key;
                record.applicationName = "Notes";
                record.bundleIdentifier = bundle;
                record.source = foundation::UsageEventSource::bluetoothRemote;
                record.originalTranscript =
                    "Please move the design review to Thursday afternoon and ask the team to "
                    "bring the latest numbers. 请把周四下午的设计评审安排好。";
                dayFile.records.push_back(std::move(record));
            }
            const fs::path file = transcripts.dayFilePath(key, date);
            fs::create_directories(file.parent_path());
            core::writeFileAtomically(file, history::encodeDayFile(dayFile));
            for (int i = 0; i < kRecordingsPerDay; ++i) {
                history::RecordingAssetManifest manifest;
                manifest.id = core::Uuid::random();
                manifest.sessionID = core::Uuid::random();
                manifest.endedAt = kFirstDay + day * 86400.0 + i * 60.0;
                manifest.startedAt = manifest.endedAt - 6.5;
                manifest.localDateKey = date;
                manifest.timeZoneIdentifier = "UTC";
                manifest.source = foundation::UsageEventSource::bluetoothRemote;
                const std::string session = manifest.sessionID.toLowerString();
                // The path is relative to the recordings' root and has to name the same date and
                // session folder that is created below. The manifest is the one file written
                // there; no audio is stored.
                manifest.relativeMediaPath = date + "/" + session + "/original.m4a";
                manifest.durationMilliseconds = 6500;
                // 52,000 bytes over 6.5 seconds are 8,000 bytes a second, so size and duration fit
                // each other.
                manifest.byteCount = 52000;
                manifest.sha256 = std::string(64, 'a');
                const fs::path folder = recordings.rootDirectory() / date / session;
                fs::create_directories(folder);
                core::writeFileAtomically(folder / "manifest.json", core::Json(manifest).dump(2));
                // Overwritten on each pass, so it ends as the last recording of the last day, the
                // one the captures refer to.
                lastSession = manifest.sessionID;
            }
        }
        // Has to come after the loops: the model is to find the files when it loads.
        makeModel();
        run();
    }
    // The fixture is built directly by the benchmark and not by a test runner, so the body it must
    // define stays empty.
    void TestBody() override {}

    // The dictation tool's text arrives for the newest recording; the queues run to the end.
    void capture() {
        const auto now = scheduler.now();
        model->handleCapturedTranscript(history::CapturedTranscript{
            lastSession, now - std::chrono::seconds(7), now, "Notes", "com.example.Notes",
            foundation::UsageEventSource::bluetoothRemote, "Send the minutes to everyone."});
        // Draining the queues here puts the deferred work into the timed pass; without it the loop
        // would time little more than the call.
        scheduler.runUntilIdle();
    }

    std::size_t recordCount() const { return model->transcriptRecords().size(); }
    std::size_t recordingCount() const { return model->recordingAssets().size(); }

    core::Uuid lastSession;
};

void BM_CapturedTranscriptWithALongHistory(benchmark::State& state) {
    HistoryModel harness;
    // Expects 20,000 records and 5,000 recordings. A history that loaded in part would give a time
    // that looks good and means nothing, so the run is reported as an error.
    if (harness.recordCount() != static_cast<std::size_t>(kDays * kRecordsPerDay) ||
        harness.recordingCount() != static_cast<std::size_t>(kDays * kRecordingsPerDay)) {
        state.SkipWithError("the history did not load");
        return;
    }
    for (auto _ : state) {
        harness.capture();
    }
    // Read after the loop, so the counts include what the captures changed.
    state.counters["records"] = static_cast<double>(harness.recordCount());
    state.counters["recordings"] = static_cast<double>(harness.recordingCount());
}
// Wall time is used because waiting for the disk does not count as CPU time.
BENCHMARK(BM_CapturedTranscriptWithALongHistory)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace farvox::model::testing

BENCHMARK_MAIN();
