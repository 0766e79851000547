// Usage statistics of AppSettings.

#include <cmath>
#include <limits>

#include "app/foundation/AppSettings.h"

namespace farvox::foundation {

namespace {

void addOne(std::uint64_t& count) {
    count = addingCounts(count, 1);
}

template <typename Key>
void addOne(std::map<Key, std::uint64_t>& map, const Key& key) {
    // A key not seen before is created with 0, so its first count gives 1.
    addOne(map[key]);
}

template <typename Key>
void addDuration(std::map<Key, double>& map, const Key& key, double duration) {
    auto& value = map[key];
    value = addingDurations(value, duration);
}

// Looks the day up with find, so reading never creates an entry, and a day without one gives zero
// figures. A stored duration that is NaN or negative is reported as 0, while the press count is
// passed on unchanged.
UsageStatistics figures(const DailyStatisticsMap& days, const std::string& dayKey) {
    auto it = days.find(dayKey);
    if (it == days.end()) {
        return {};
    }
    const double duration = it->second.voiceDuration;
    return {it->second.buttonPressCount, (std::isnan(duration) || duration < 0) ? 0.0 : duration};
}

// Walks every stored day and adds up those whose date passes the test. A key that usageDate cannot
// turn into a date is left out of the sum.
template <typename Qualifies>
UsageStatistics sumOfDays(const DailyStatisticsMap& days, const UsageCalendar& calendar,
                          Qualifies qualifies) {
    UsageStatistics sum;
    for (const auto& [dayKey, day] : days) {
        const auto date = usageDate(dayKey, calendar);
        if (date && qualifies(*date)) {
            sum.buttonPressCount = addingCounts(sum.buttonPressCount, day.buttonPressCount);
            sum.voiceDuration = addingDurations(sum.voiceDuration, day.voiceDuration);
        }
    }
    return sum;
}

}  // namespace

// Makes one change to one day, creating the day if needed. The order matters to observers:
// objectWillChange_ fires while the old figures are still in place, and changes_ fires with the
// whole map after the change. The key is handed to writeDailyStatistics last, when the day holds
// its new figures.
template <typename Change>
void AppSettings::updateDailyStatistics(const std::string& dayKey, Change change) {
    objectWillChange_.notify();
    change(dailyStatistics_.value_[dayKey]);
    dailyStatistics_.changes_.notify(dailyStatistics_.value_);
    writeDailyStatistics(&dayKey);
}

// Runs the assignments while pendingWrites_ points at a local collection, then hands everything
// collected to the store in one call. A nested call adds to the outer collection and writes
// nothing itself. If it throws, the exception passes through the outer call, which drops the whole
// collection.
template <typename Assignments>
void AppSettings::writingTogether(Assignments assignments) {
    if (pendingWrites_) {
        // Already collecting: these writes join the outer ones, in order.
        assignments();
        return;
    }
    DefaultsValues writes;
    pendingWrites_ = &writes;
    try {
        assignments();
    } catch (...) {
        // Nothing of a change that did not finish is written.
        pendingWrites_ = nullptr;
        throw;
    }
    // The pointer refers to a local variable, so it must be cleared on every way out. Doing it
    // before setObjects also means collecting has ended by the time the values are moved away.
    pendingWrites_ = nullptr;
    defaults_.setObjects(std::move(writes));
}

void AppSettings::recordButtonPress(UsageControl control, UsageEventSource source,
                                    core::WallTime at, const UsageCalendar& calendar) {
    // The total and the day are one write: a crash between two would leave the total ahead of
    // the days for good.
    writingTogether([&] {
        // At the largest value the total stays put instead of wrapping to 0; the day's figures
        // below are still updated.
        if (totalButtonPressCount_.value_ < std::numeric_limits<std::uint64_t>::max()) {
            setTotalButtonPressCount(totalButtonPressCount_.value_ + 1);
        }
        updateDailyStatistics(usageDayKey(at, calendar), [&](DailyUsageStatistics& day) {
            addOne(day.buttonPressCount);
            // A press has no length, so the same moment serves as start and end of the activity.
            day.metadata.recordActivity(at, at, calendar);
            addOne(day.metadata.buttonPressCountBySource, std::string(rawValue(source)));
            addOne(day.metadata.buttonPressCountByControl, control.key());
            addOne(day.metadata.buttonPressCountByHour, std::int64_t{calendar.hour(at)});
        });
    });
}

void AppSettings::recordVoiceSession(std::optional<core::WallTime> startedAt,
                                     core::WallTime endedAt, double duration,
                                     UsageEventSource source, const UsageCalendar& calendar) {
    // Turns away zero, negative, infinite and NaN durations before anything is touched. One NaN
    // added to a running total would make every later sum NaN.
    if (!(std::isfinite(duration) && duration > 0)) {
        return;
    }
    // The total, the day and the ranking are one write, for the reason a press is.
    writingTogether(
        [&] { recordVoiceSessionFigures(startedAt, endedAt, duration, source, calendar); });
}

// Expects a finite duration above 0 and a surrounding writingTogether, both provided by
// recordVoiceSession. The whole session is filed under its end: one from 23:58 to 00:03 counts
// with all five minutes in hour 0 of the later day, and nothing is split over the two days.
void AppSettings::recordVoiceSessionFigures(std::optional<core::WallTime> startedAt,
                                            core::WallTime endedAt, double duration,
                                            UsageEventSource source,
                                            const UsageCalendar& calendar) {
    setTotalVoiceDuration(addingDurations(totalVoiceDuration_.value_, duration));

    updateDailyStatistics(usageDayKey(endedAt, calendar), [&](DailyUsageStatistics& day) {
        day.voiceDuration = addingDurations(day.voiceDuration, duration);
        // Without a known start, the activity is recorded as a single moment at the end.
        day.metadata.recordActivity(startedAt.value_or(endedAt), endedAt, calendar);
        const std::string sourceKey(rawValue(source));
        addOne(day.metadata.voiceSessionCount);
        addOne(day.metadata.voiceSessionCountBySource, sourceKey);
        const std::int64_t endHour = calendar.hour(endedAt);
        addOne(day.metadata.voiceSessionCountByEndHour, endHour);
        addDuration(day.metadata.voiceDurationBySource, sourceKey, duration);
        addDuration(day.metadata.voiceDurationByEndHour, endHour, duration);
        if (day.metadata.longestVoiceSessionDuration <= duration) {
            day.metadata.longestVoiceSessionDuration = duration;
        }
        // The first session from a source creates its entry at zero, which any accepted duration
        // then replaces.
        auto& longestBySource = day.metadata.longestVoiceSessionDurationBySource[sourceKey];
        if (longestBySource <= duration) {
            longestBySource = duration;
        }
    });

    // Works on a copy, so the ranking reaches the setter only once the new session is in and the
    // list has been normalized.
    auto ranking = voiceSessionRanking_.value_;
    ranking.push_back({makeUuid_(), startedAt, endedAt, duration, source});
    setVoiceSessionRanking(normalizedVoiceSessionRanking(std::move(ranking)));
}

// The three periods draw on different data: today reads a single day, thisWeek adds up stored
// days, and total returns the running totals without looking at the days.
UsageStatistics AppSettings::usageStatistics(UsageStatisticsPeriod period, core::WallTime now,
                                             const UsageCalendar& calendar) const {
    switch (period) {
        case UsageStatisticsPeriod::today:
            return figures(dailyStatistics_.value_, usageDayKey(now, calendar));
        case UsageStatisticsPeriod::thisWeek: {
            const auto week = usageWeekInterval(now, calendar);
            if (!week) {
                return {};
            }
            return sumOfDays(dailyStatistics_.value_, calendar, [&](core::WallTime date) {
                // The end is exclusive, so a day dated exactly at week->second belongs to the next
                // week.
                return week->first <= date && date < week->second;
            });
        }
        case UsageStatisticsPeriod::total:
            return {totalButtonPressCount_.value_, totalVoiceDuration_.value_};
    }
    return {};
}

// Gives one bucket per day, oldest first, ending with the day of endingAt. A dayCount of 3 visits
// offsets -2, -1 and 0. Days without stored figures still get a bucket with zeros; only a date the
// calendar cannot compute is left out, which makes the list shorter than dayCount.
std::vector<UsageStatisticsBucket> AppSettings::dailyUsageStatistics(
    int dayCount, core::WallTime endingAt, const UsageCalendar& calendar) const {
    std::vector<UsageStatisticsBucket> buckets;
    if (dayCount < 1) {
        return buckets;
    }
    const auto lastDay = calendar.startOfDay(endingAt);
    if (!lastDay) {
        return buckets;
    }
    for (int n = dayCount - 1; n >= 0; --n) {
        const auto day = calendar.addingDays(*lastDay, -n);
        if (!day) {
            continue;
        }
        buckets.push_back({*day, figures(dailyStatistics_.value_, usageDayKey(*day, calendar))});
    }
    return buckets;
}

// Returns weekly buckets, oldest first, together with the sum of all dated days before the first
// of them. A weekCount of 4 starts weeks at -21, -14, -7 and 0 days from the current week's start.
// A count below 1, or a week that cannot be determined, gives zeros and no buckets.
std::pair<UsageStatistics, std::vector<UsageStatisticsBucket>> AppSettings::usageStatisticsBuckets(
    int weekCount, core::WallTime endingAt, const UsageCalendar& calendar) const {
    std::vector<UsageStatisticsBucket> buckets;
    const auto week = weekCount >= 1 ? usageWeekInterval(endingAt, calendar) : std::nullopt;
    if (!week) {
        return {UsageStatistics{}, buckets};
    }
    for (int n = weekCount - 1; n >= 0; --n) {
        const auto start = calendar.addingDays(week->first, -7 * n);
        const auto end = start ? calendar.addingDays(*start, 7) : std::nullopt;
        if (!start || !end) {
            continue;
        }
        buckets.push_back(
            {*start, sumOfDays(dailyStatistics_.value_, calendar, [&](core::WallTime date) {
                 // Half-open again, so a day on the border of two weeks is counted once.
                 return *start <= date && date < *end;
             })});
    }
    UsageStatistics earlier;
    // Without a bucket there is no border to compare with, so the earlier sum stays zero.
    if (!buckets.empty()) {
        const auto first = buckets.front().startDate;
        earlier = sumOfDays(dailyStatistics_.value_, calendar,
                            [&](core::WallTime date) { return date < first; });
    }
    return {earlier, buckets};
}

}  // namespace farvox::foundation
