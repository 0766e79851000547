/*
 * Tests the usage statistics in AppSettings: button presses and voice sessions go in with a time
 * and a calendar, and come out as totals, per-day records, weekly buckets and a ranking of long
 * sessions. Instants are written in UTC and the calendar turns them into local days, mostly Berlin
 * ones, so daylight-saving changes and midnight decide which record an event joins. One fixture
 * works over memory and records writes. The other uses a real preferences file and counts how
 * often it is replaced, to show that related figures are stored together.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/foundation/tests/SettingsTestSupport.h"
#include "platform/core/Iso8601.h"

namespace farvox::foundation {
namespace {

using std::chrono::hours;
using std::chrono::minutes;
using testing::RecordingDefaults;
using testing::sequentialUuids;
using testing::storedJson;
using testing::testUuid;

// The text must be a valid ISO 8601 time, since the result is dereferenced without a check.
core::WallTime at(const char* iso) {
    return *core::parseIso8601(iso);
}

class UsageStatisticsTest : public ::testing::Test {
  protected:
    MemoryUserDefaults memory;
    RecordingDefaults defaults{memory};
    core::ManualScheduler clock;
    // Built last of the objects it depends on: defaults and clock must exist before it and outlive
    // it.
    std::unique_ptr<AppSettings> settings =
        std::make_unique<AppSettings>(defaults, clock, sequentialUuids());
    // Weeks from Monday in Berlin, with its daylight-saving changes.
    UsageCalendar berlin{"Europe/Berlin", "de_DE"};
    // The third argument overrides the first weekday that would otherwise follow from the locale;
    // 1 stands for Sunday.
    UsageCalendar berlinSunday{"Europe/Berlin", "de_DE", 1};
};

TEST_F(UsageStatisticsTest, DayKeysAndDatesInTheCalendarsTimeZone) {
    const UsageCalendar utc("UTC", "en_US");
    const UsageCalendar tokyo("Asia/Tokyo", "ja_JP");
    EXPECT_EQ(usageDayKey(at("2026-03-05T12:00:00Z"), utc), "2026-03-05");
    // Tokyo is nine hours ahead of UTC, so 20:00 is already 05:00 on the next day.
    EXPECT_EQ(usageDayKey(at("2026-03-05T20:00:00Z"), tokyo), "2026-03-06");
    EXPECT_EQ(usageDate("2026-3-5", utc), at("2026-03-05T00:00:00Z"));
    // A key stands for local midnight. On 29 March Berlin is still one hour ahead of UTC at
    // midnight, which gives 23:00 on the day before.
    EXPECT_EQ(usageDate("2026-03-29", berlin), at("2026-03-28T23:00:00Z"));
    // Parts that are empty or not numeric are skipped, leaving 2026, 03 and 05.
    EXPECT_EQ(usageDate("2026--03-x-05", utc), at("2026-03-05T00:00:00Z"));
    // After such parts are dropped exactly three numbers must remain. Two, four or none give no
    // date.
    for (const char* key : {"2026-03", "2026-03-05-01", "", "day"}) {
        EXPECT_EQ(usageDate(key, utc), std::nullopt) << key;
    }
    EXPECT_EQ(UsageControl::of(RemoteButton::volumeUp).key(), "button.volume_up");
    EXPECT_EQ(UsageControl::voiceKey().key(), "voice");
    EXPECT_EQ(berlin.calendarIdentifier(), "gregorian");
    EXPECT_EQ(berlin.timeZoneIdentifier(), "Europe/Berlin");
}

// Spring forward in Berlin: 29 March 2026 has 23 hours; the week around it is 167 hours.
TEST_F(UsageStatisticsTest, WeeksAndDaysAcrossADaylightSavingChange) {
    const auto sunday = at("2026-03-29T10:00:00Z");  // 12:00 summer time
    const auto week = usageWeekInterval(sunday, berlin);
    ASSERT_TRUE(week.has_value());
    EXPECT_EQ(week->first, at("2026-03-22T23:00:00Z"));   // Monday 00:00 winter time
    EXPECT_EQ(week->second, at("2026-03-29T22:00:00Z"));  // Monday 00:00 summer time
    const auto sundayWeek = usageWeekInterval(sunday, berlinSunday);
    ASSERT_TRUE(sundayWeek.has_value());
    // With weeks from Sunday this day opens its own week. It starts at midnight in winter time,
    // 23:00 UTC, and ends at midnight on 5 April in summer time, 22:00 UTC.
    EXPECT_EQ(sundayWeek->first, at("2026-03-28T23:00:00Z"));
    EXPECT_EQ(sundayWeek->second, at("2026-04-04T22:00:00Z"));

    // 01:30 and 03:30 local on the short day are the same day, hours 1 and 3.
    settings->recordButtonPress(UsageControl::of(RemoteButton::ok), UsageEventSource::webRemote,
                                at("2026-03-29T00:30:00Z"), berlin);
    settings->recordButtonPress(UsageControl::of(RemoteButton::ok), UsageEventSource::webRemote,
                                at("2026-03-29T01:30:00Z"), berlin);
    // Monday 00:30 summer time belongs to the next week.
    settings->recordButtonPress(UsageControl::voiceKey(), UsageEventSource::webRemote,
                                at("2026-03-29T22:30:00Z"), berlin);
    const auto& day = settings->dailyStatistics().at("2026-03-29");
    EXPECT_EQ(day.buttonPressCount, 2u);
    // The clock jumps from 02:00 to 03:00 at 01:00 UTC. The press at 00:30 UTC falls in local hour
    // 1 and the one at 01:30 UTC in local hour 3, so hour 2 has no entry.
    EXPECT_EQ(day.metadata.buttonPressCountByHour,
              (std::map<std::int64_t, std::uint64_t>{{1, 1}, {3, 1}}));
    // The figures are the press count followed by the voice duration. The third press is excluded,
    // because the week ends at 22:00 UTC and it came at 22:30.
    EXPECT_EQ(settings->usageStatistics(UsageStatisticsPeriod::thisWeek, sunday, berlin),
              (UsageStatistics{2, 0}));
    EXPECT_EQ(settings->usageStatistics(UsageStatisticsPeriod::thisWeek, at("2026-03-30T08:00:00Z"),
                                        berlin),
              (UsageStatistics{1, 0}));

    // The days come oldest first and end with the day of the given time. A day without events
    // still gets a bucket, and the last two starts are 23 hours apart.
    const auto days = settings->dailyUsageStatistics(3, at("2026-03-30T08:00:00Z"), berlin);
    ASSERT_EQ(days.size(), 3u);
    EXPECT_EQ(days[0], (UsageStatisticsBucket{at("2026-03-27T23:00:00Z"), {}}));
    EXPECT_EQ(days[1], (UsageStatisticsBucket{at("2026-03-28T23:00:00Z"), {2, 0}}));
    EXPECT_EQ(days[2], (UsageStatisticsBucket{at("2026-03-29T22:00:00Z"), {1, 0}}));

    // The buckets end with the week containing the given time, and the first part of the result
    // sums what lies before the oldest bucket. The press of 30 March lies after the last bucket
    // and appears in neither.
    const auto [earlier, weeks] = settings->usageStatisticsBuckets(2, sunday, berlin);
    ASSERT_EQ(weeks.size(), 2u);
    EXPECT_EQ(weeks[0].startDate, at("2026-03-15T23:00:00Z"));
    EXPECT_EQ(weeks[1].startDate, at("2026-03-22T23:00:00Z"));
    EXPECT_EQ(weeks[1].statistics, (UsageStatistics{2, 0}));
    EXPECT_EQ(earlier, UsageStatistics{});
}

// Fall back in Berlin: 25 October 2026 has 25 hours and 02:30 happens twice.
TEST_F(UsageStatisticsTest, TheRepeatedHourOfAutumnCountsOnOneDay) {
    settings->recordButtonPress(UsageControl::voiceKey(), UsageEventSource::unknown,
                                at("2026-10-25T00:30:00Z"), berlin);  // 02:30 summer time
    settings->recordButtonPress(UsageControl::voiceKey(), UsageEventSource::unknown,
                                at("2026-10-25T01:30:00Z"), berlin);  // 02:30 winter time
    settings->recordButtonPress(UsageControl::voiceKey(), UsageEventSource::unknown,
                                at("2026-10-25T22:59:00Z"), berlin);  // 23:59 winter time
    const auto& day = settings->dailyStatistics().at("2026-10-25");
    EXPECT_EQ(day.buttonPressCount, 3u);
    // Summer time ends at 01:00 UTC, so 00:30 and 01:30 UTC both read 02:30 locally and share the
    // entry for hour 2.
    EXPECT_EQ(day.metadata.buttonPressCountByHour,
              (std::map<std::int64_t, std::uint64_t>{{2, 2}, {23, 1}}));
    const auto days = settings->dailyUsageStatistics(2, at("2026-10-26T12:00:00Z"), berlin);
    ASSERT_EQ(days.size(), 2u);
    // The starts are local midnights, so their distance follows the real length of the day rather
    // than a fixed 24 hours.
    EXPECT_EQ(days[1].startDate - days[0].startDate, hours(25));
    EXPECT_EQ(days[0].statistics.buttonPressCount, 3u);
}

// The session is not split at midnight. All 1200 seconds go to 2 June, and 1 June gets no record
// at all.
TEST_F(UsageStatisticsTest, ASessionAcrossMidnightCountsOnTheDayItEnded) {
    const auto start = at("2026-06-01T21:50:00Z");  // 23:50 in Berlin
    const auto end = at("2026-06-01T22:10:00Z");    // 00:10 on 2 June
    settings->recordVoiceSession(start, end, 1200, UsageEventSource::bluetoothRemote, berlin);
    EXPECT_FALSE(settings->dailyStatistics().contains("2026-06-01"));
    const auto& day = settings->dailyStatistics().at("2026-06-02");
    EXPECT_EQ(day.voiceDuration, 1200.0);
    // The first activity is the start of the session, even though that instant belongs to the day
    // before this record's key.
    EXPECT_EQ(day.metadata.firstActivityAt, start);
    EXPECT_EQ(day.metadata.lastActivityAt, end);
    // The hour is that of the local end, 00:10, hence the key 0.
    EXPECT_EQ(day.metadata.voiceSessionCountByEndHour,
              (std::map<std::int64_t, std::uint64_t>{{0, 1}}));
    EXPECT_EQ(day.metadata.voiceDurationByEndHour, (std::map<std::int64_t, double>{{0, 1200.0}}));
    EXPECT_EQ(day.metadata.voiceSessionCountBySource.at("bluetooth_remote"), 1u);
    EXPECT_EQ(day.metadata.longestVoiceSessionDurationBySource.at("bluetooth_remote"), 1200.0);
    EXPECT_EQ(day.metadata.timeZoneIdentifiers, std::set<std::string>{"Europe/Berlin"});
    EXPECT_EQ(day.metadata.calendarIdentifiers, std::set<std::string>{"gregorian"});
    EXPECT_EQ(day.metadata.schemaVersion, 1);
    EXPECT_EQ(settings->usageStatistics(UsageStatisticsPeriod::today, end, berlin),
              (UsageStatistics{0, 1200}));
    EXPECT_EQ(settings->usageStatistics(UsageStatisticsPeriod::total, end, berlin),
              (UsageStatistics{0, 1200}));
    ASSERT_EQ(settings->voiceSessionRanking().size(), 1u);
    EXPECT_EQ(settings->voiceSessionRanking()[0].startedAt, start);

    // Without a start the end is the activity start, and the record has no start.
    settings->recordVoiceSession(std::nullopt, end + hours(1), 5, UsageEventSource::webRemote,
                                 berlin);
    // Five seconds rank behind 1200, so the new session is at index 1.
    EXPECT_EQ(settings->voiceSessionRanking()[1].startedAt, std::nullopt);
    // A missing start is left out of the stored record, not written as null.
    EXPECT_FALSE(storedJson(memory, "usage.voiceSessionRanking")[1].contains("startedAt"));
}

TEST_F(UsageStatisticsTest, InvalidDurationsChangeAndWriteNothing) {
    defaults.writes.clear();
    // NaN needs its own attention, since any ordered comparison with it is false and a test for
    // "zero or less" would let it through.
    for (double duration : {0.0, -1.0, std::numeric_limits<double>::infinity(), std::nan("")}) {
        settings->recordVoiceSession(std::nullopt, at("2026-01-01T00:00:00Z"), duration,
                                     UsageEventSource::unknown, berlin);
    }
    EXPECT_TRUE(defaults.writes.empty());
    EXPECT_TRUE(settings->dailyStatistics().empty());
    // A subnormal duration is positive.
    settings->recordVoiceSession(std::nullopt, at("2026-01-01T00:00:00Z"),
                                 std::numeric_limits<double>::denorm_min(),
                                 UsageEventSource::unknown, berlin);
    // The smallest positive double is accepted, so the limit is strictly above zero with no
    // minimum length.
    EXPECT_EQ(settings->voiceSessionRanking().size(), 1u);
}

TEST_F(UsageStatisticsTest, CountsAndDurationsSaturate) {
    settings->setTotalButtonPressCount(std::numeric_limits<std::uint64_t>::max());
    defaults.writes.clear();
    settings->recordButtonPress(UsageControl::of(RemoteButton::volumeUp),
                                UsageEventSource::nearbyPhone, at("2026-01-01T12:00:00Z"), berlin);
    // The total is already at its maximum and does not change, so its key is not written. The day
    // still counts the press, which is why the day map is.
    EXPECT_EQ(defaults.writes, std::vector<std::string>{"usage.dailyStatistics"});
    EXPECT_EQ(settings->totalButtonPressCount(), std::numeric_limits<std::uint64_t>::max());
    const auto& metadata = settings->dailyStatistics().at("2026-01-01").metadata;
    EXPECT_EQ(metadata.buttonPressCountByControl.at("button.volume_up"), 1u);
    EXPECT_EQ(metadata.buttonPressCountBySource.at("nearby_phone"), 1u);

    // This is three quarters of the largest double. Adding another half would overflow to
    // infinity, so the total must stop at the largest finite value.
    settings->setTotalVoiceDuration(std::numeric_limits<double>::max() / 2 * 1.5);
    settings->recordVoiceSession(std::nullopt, at("2026-01-01T12:00:00Z"),
                                 std::numeric_limits<double>::max() / 2, UsageEventSource::unknown,
                                 berlin);
    EXPECT_EQ(settings->totalVoiceDuration(), std::numeric_limits<double>::max());
    // A plain addition would wrap round here: max - 1 + 5 gives 3 in unsigned arithmetic.
    EXPECT_EQ(addingCounts(std::numeric_limits<std::uint64_t>::max() - 1, 5),
              std::numeric_limits<std::uint64_t>::max());
    // A negative or NaN operand counts as zero, so a bad stored value cannot spoil a sum.
    EXPECT_EQ(addingDurations(-3, std::nan("")), 0.0);
}

TEST_F(UsageStatisticsTest, APressAnnouncesEachChangeThenStoresBothInOneWrite) {
    std::vector<std::string> seen;
    auto willChange = settings->objectWillChange().connect([&] { seen.push_back("will"); });
    auto total = settings->totalButtonPressCountChanges().connect([&](const std::uint64_t& value) {
        // The signal carries the new total while the getter still returns the old one. A listener
        // that needs the new figure has to use the argument.
        seen.push_back("total " + std::to_string(value) + " old " +
                       std::to_string(settings->totalButtonPressCount()));
    });
    auto days = settings->dailyStatisticsChanges().connect([&](const DailyStatisticsMap& value) {
        seen.push_back("days " + std::to_string(value.at("2026-01-05").buttonPressCount));
    });
    defaults.writes.clear();
    settings->recordButtonPress(UsageControl::voiceKey(), UsageEventSource::unknown,
                                at("2026-01-05T12:00:00Z"), berlin);
    // The general signal comes before each specific one, and the total is dealt with before the
    // day map.
    EXPECT_EQ(seen, (std::vector<std::string>{"will", "total 1 old 0", "will", "days 1"}));
    EXPECT_EQ(defaults.writes,
              (std::vector<std::string>{"usage.totalButtonPressCount", "usage.dailyStatistics"}));
    // Two keys are written, but inside one batch, which is what a file-backed store needs to save
    // them in a single rewrite.
    EXPECT_EQ(defaults.batches, 1);
}

// Settings over a real preferences file, with the file's rewrites counted from here on.
class UsageStatisticsFileTest : public ::testing::Test {
  protected:
    testsupport::ScratchFolder dir;
    core::MemoryLogger logger;
    // The declaration order matters from here on: the store needs the path and the logger, and the
    // settings need the store.
    const std::filesystem::path file = dir / "Farvox/defaults.json";
    FileUserDefaults defaults{file, logger};
    core::ManualScheduler clock;
    const UsageCalendar berlin{"Europe/Berlin", "de_DE"};
    AppSettings settings{defaults, clock, sequentialUuids()};  // writes the first remote profile
    // Declared after the settings, so the write made by their constructor is not counted.
    testing::FileReplacementCounter rewrites{file};
};

// Over the preferences file a press is one rewrite, which holds the new total and the new day
// together: the file never holds a total ahead of its days, whenever the program stops.
TEST_F(UsageStatisticsFileTest, APressIsOneRewriteWithTheTotalAndTheDayTogether) {
    // The stored total and the sum of the stored days, read afresh from the file.
    const auto storedFigures = [&] {
        // A second store object over the same path has to load the file, so the figures are those
        // on disk and not the first object's memory.
        const FileUserDefaults stored(file, logger);
        const auto days = storedJson(stored, "usage.dailyStatistics");
        std::uint64_t daySum = 0;
        for (const auto& [key, day] : days.items()) {
            daySum += day.at("buttonPressCount").get<std::uint64_t>();
        }
        // A total that was never stored counts as 0.
        return std::pair(stored.numberForKey("usage.totalButtonPressCount").value_or(0), daySum);
    };
    const std::vector<const char*> presses{
        "2026-01-05T12:00:00Z",
        "2026-01-05T23:30:00Z",  // already the next day in Berlin
        "2026-01-06T12:00:00Z",
        "2026-01-06T12:00:01Z",
    };
    std::uint64_t count = 0;
    for (const auto* time : presses) {
        SCOPED_TRACE(time);
        settings.recordButtonPress(UsageControl::of(RemoteButton::ok),
                                   UsageEventSource::bluetoothRemote, at(time), berlin);
        ++count;
        // The expected number stays at 1 in each round, because take() reports the rewrites since
        // it was last called.
        EXPECT_EQ(rewrites.take(), 1);
        // The sum over the days must equal the total after each press, including the one that
        // opens a new day.
        EXPECT_EQ(storedFigures(), std::pair(count, count));
    }
    EXPECT_EQ(logger.messages(), std::vector<std::string>{});
}

// A voice session too: its total, its day and the ranking reach the file in one rewrite.
TEST_F(UsageStatisticsFileTest, AVoiceSessionIsOneRewriteWithTheTotalTheDayAndTheRanking) {
    settings.recordVoiceSession(at("2026-01-05T11:59:00Z"), at("2026-01-05T12:00:00Z"), 60,
                                UsageEventSource::bluetoothRemote, berlin);
    // This is checked before the file is opened a second time, so the count covers the recording
    // alone.
    EXPECT_EQ(rewrites.take(), 1);
    const FileUserDefaults stored(file, logger);
    EXPECT_EQ(stored.doubleForKey("usage.totalVoiceDuration"), 60);
    EXPECT_EQ(storedJson(stored, "usage.dailyStatistics").at("2026-01-05").at("voiceDuration"), 60);
    EXPECT_EQ(storedJson(stored, "usage.voiceSessionRanking").size(), 1u);
    EXPECT_EQ(logger.messages(), std::vector<std::string>{});
}

TEST_F(UsageStatisticsTest, TheRankingKeepsTheTenLongestAndOlderRecordsWinTies) {
    const auto end = at("2026-01-01T12:00:00Z");
    // Fills the ranking exactly, with durations from 100 to 109 seconds.
    for (int i = 0; i < 10; ++i) {
        settings->recordVoiceSession(std::nullopt, end, 100 + i, UsageEventSource::unknown, berlin);
    }
    const auto before = settings->voiceSessionRanking();
    defaults.writes.clear();
    settings->recordVoiceSession(std::nullopt, end, 50, UsageEventSource::unknown, berlin);
    EXPECT_EQ(settings->voiceSessionRanking(), before);
    // The ranking key is written once even though a session of 50 seconds does not get in and the
    // list stays the same.
    EXPECT_EQ(
        std::count(defaults.writes.begin(), defaults.writes.end(), "usage.voiceSessionRanking"), 1);
    // Missing the ranking does not cost a session its place in the day's figures: ten sessions and
    // this one make 11.
    EXPECT_EQ(settings->dailyStatistics().begin()->second.metadata.voiceSessionCount, 11u);
    // Same duration and end as the shortest ranked one: it comes after it and drops out.
    settings->recordVoiceSession(std::nullopt, end, 100, UsageEventSource::unknown, berlin);
    EXPECT_EQ(settings->voiceSessionRanking(), before);
    // Same duration, later end: it wins the tie.
    settings->recordVoiceSession(std::nullopt, end + minutes(1), 100, UsageEventSource::unknown,
                                 berlin);
    // Index 9 is the last place. The later session of 100 seconds has taken it from the earlier
    // one with the same duration.
    EXPECT_EQ(settings->voiceSessionRanking()[9].endedAt, end + minutes(1));

    std::vector<VoiceSessionUsageRecord> records;
    for (int i = 0; i < 12; ++i) {
        // Record 0 has no duration and the others run from 11 to 21 seconds. Dropping record 0
        // leaves eleven, and the limit of ten then removes record 1, the shortest.
        records.push_back({testUuid(i), std::nullopt, end, i == 0 ? 0.0 : 10.0 + i});
    }
    // Both now last 16 seconds. The check below expects record 6 directly after record 5, so
    // sorting must not swap equal entries.
    records[5].duration = records[6].duration;  // equal duration and end: input order kept
    const auto ranked = normalizedVoiceSessionRanking(records);
    ASSERT_EQ(ranked.size(), 10u);
    EXPECT_EQ(ranked.front().id, testUuid(11));
    const auto five = std::find_if(ranked.begin(), ranked.end(),
                                   [](const auto& r) { return r.id == testUuid(5); });
    EXPECT_EQ(five + 1, std::find_if(ranked.begin(), ranked.end(),
                                     [](const auto& r) { return r.id == testUuid(6); }));
}

TEST_F(UsageStatisticsTest, QueriesOverEmptyAndUnusualDays) {
    // Asking for zero days gives an empty list rather than an error.
    EXPECT_TRUE(settings->dailyUsageStatistics(0, at("2026-01-01T00:00:00Z"), berlin).empty());
    EXPECT_EQ(settings->dailyUsageStatistics(7, at("2026-01-07T12:00:00Z"), berlin).size(), 7u);
    auto [earlier, weeks] = settings->usageStatisticsBuckets(7, at("2026-01-07T12:00:00Z"), berlin);
    // Weeks without events still appear as buckets with zero figures, so the result has the
    // requested length.
    EXPECT_EQ(weeks.size(), 7u);
    for (const auto& week : weeks) {
        EXPECT_EQ(week.statistics, UsageStatistics{});
    }

    DailyStatisticsMap days;
    days["2025-12-01"].buttonPressCount = 4;      // long before
    days["2026-1-5"].buttonPressCount = 2;        // no leading zeros: still a date (a Monday)
    days["2026-01-05-1"].buttonPressCount = 100;  // no date: never counted
    days["2026-01-06"].voiceDuration = -3;        // a negative duration counts as nothing
    // Replaces the whole map with hand-made keys and values that recording an event would not
    // produce.
    settings->setDailyStatistics(days);
    std::tie(earlier, weeks) =
        settings->usageStatisticsBuckets(1, at("2026-01-07T12:00:00Z"), berlin);
    ASSERT_EQ(weeks.size(), 1u);
    // The week starts on Monday 5 January. It takes the 2 presses from the key without zeros,
    // while the -3 seconds of 6 January add nothing.
    EXPECT_EQ(weeks[0].statistics, (UsageStatistics{2, 0}));
    // The 4 presses of December come before the bucket. The 100 under the key that is no date turn
    // up in neither figure.
    EXPECT_EQ(earlier, (UsageStatistics{4, 0}));
    std::tie(earlier, weeks) =
        settings->usageStatisticsBuckets(0, at("2026-01-07T12:00:00Z"), berlin);
    EXPECT_TRUE(weeks.empty());
    // With no bucket there is no boundary to sum up to, so the earlier part is zero as well, not
    // the sum of the days.
    EXPECT_EQ(earlier, UsageStatistics{});
    // "today" finds only the exact key.
    EXPECT_EQ(
        settings->usageStatistics(UsageStatisticsPeriod::today, at("2026-01-05T12:00:00Z"), berlin),
        UsageStatistics{});
    // The key for this day does exist, but its negative duration is counted as zero.
    EXPECT_EQ(
        settings->usageStatistics(UsageStatisticsPeriod::today, at("2026-01-06T12:00:00Z"), berlin),
        UsageStatistics{});
}

TEST_F(UsageStatisticsTest, TotalsSurviveTheLossOfTheDayMap) {
    settings->recordButtonPress(UsageControl::voiceKey(), UsageEventSource::unknown,
                                at("2026-01-05T12:00:00Z"), berlin);
    // Damages the day map alone; the total is kept under a key of its own.
    memory.setData("usage.dailyStatistics", "{broken");
    // Settings are built again so that they load the damaged value. The total still gives 1, while
    // today's figure, which comes from the day map, is zero.
    settings = std::make_unique<AppSettings>(defaults, clock, sequentialUuids());
    EXPECT_EQ(
        settings->usageStatistics(UsageStatisticsPeriod::total, at("2026-01-05T12:00:00Z"), berlin),
        (UsageStatistics{1, 0}));
    EXPECT_EQ(
        settings->usageStatistics(UsageStatisticsPeriod::today, at("2026-01-05T12:00:00Z"), berlin),
        UsageStatistics{});
}

TEST_F(UsageStatisticsTest, TheStoredDayMapMatchesTheMemoryAfterEveryKindOfChange) {
    const auto check = [&] {
        const auto stored = storedJson(memory, "usage.dailyStatistics");
        // ASSERT needs a function returning void and leaves just this lambda, so the test itself
        // goes on after a failure here.
        ASSERT_TRUE(stored.is_object());
        DailyStatisticsMap decoded;
        for (const auto& [key, value] : stored.items()) {
            decoded[key] = value.get<DailyUsageStatistics>();
        }
        // Compares after decoding, so the order and layout of the stored text do not matter.
        EXPECT_EQ(decoded, settings->dailyStatistics());
    };
    settings->recordButtonPress(UsageControl::voiceKey(), UsageEventSource::unknown,
                                at("2026-01-05T12:00:00Z"), berlin);
    check();
    settings->recordVoiceSession(std::nullopt, at("2026-01-06T12:00:00Z"), 3,
                                 UsageEventSource::unknown, berlin);
    check();
    auto days = settings->dailyStatistics();
    // Removal is a separate case: the day has to vanish from the stored map too, not just stop
    // being updated.
    days.erase("2026-01-05");
    settings->setDailyStatistics(days);
    check();
    // Adds to a day that already holds a voice session, so an existing record is changed rather
    // than a new one created.
    settings->recordButtonPress(UsageControl::voiceKey(), UsageEventSource::unknown,
                                at("2026-01-06T13:00:00Z"), berlin);
    check();
    // A stored day without metadata is written back without any until an event is recorded.
    memory.setData("usage.dailyStatistics", R"({"2026-02-01":{"buttonPressCount":1}})");
    settings = std::make_unique<AppSettings>(defaults, clock, sequentialUuids());
    settings->recordButtonPress(UsageControl::voiceKey(), UsageEventSource::unknown,
                                at("2026-02-02T12:00:00Z"), berlin);
    // The press on 2 February causes a write of the map while the loaded day of 1 February has had
    // no event of its own.
    check();
    // Version 0 marks a day that no event has touched since loading, whereas a recorded day has
    // version 1.
    EXPECT_EQ(
        storedJson(memory, "usage.dailyStatistics")["2026-02-01"]["metadata"]["schemaVersion"], 0);
}

}  // namespace
}  // namespace farvox::foundation
