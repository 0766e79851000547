/*
 * Does the arithmetic, day keys, week ranges and JSON conversion behind the usage figures. A time
 * becomes a day key through the calendar, and usageDate turns such a key back into the start of
 * that day; both calls need the same calendar to agree. The JSON readers fill a local result and
 * assign it at the end, so an exception leaves the caller's object unchanged. Absent optional
 * members keep their defaults, which lets sparse data load.
 */
#include "app/foundation/UsageStatistics.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "app/foundation/JsonDecoding.h"
#include "platform/core/Json.h"

namespace farvox::foundation {

namespace {

constexpr std::uint64_t kMaxCount = std::numeric_limits<std::uint64_t>::max();
constexpr double kMaxDuration = std::numeric_limits<double>::max();

// Accepts a decimal integer that fills the whole text. from_chars takes no leading plus, so that
// is stripped first: "+7" and "07" give 7, while "7a", " 7", an empty text and a number beyond 64
// bits give nothing.
std::optional<std::int64_t> parseDecimal(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// JSON numbers that must fit their field; null counts as absent.
template <typename Map, typename Read>
Map readMap(const core::Json& object, std::string_view key, Read read) {
    Map result;
    const auto* value = json::optionalMember(object, key);
    if (!value) {
        return result;
    }
    json::requireObject(*value, key);
    for (const auto& [name, member] : value->items()) {
        // The key type of the map decides at compile time whether member names are parsed as
        // integers or used as they are.
        if constexpr (std::is_same_v<typename Map::key_type, std::int64_t>) {
            auto number = parseDecimal(name);
            if (!number) {
                throw DecodingError(std::string(key) + ": member name is no integer");
            }
            // Different spellings of one number, such as "7" and "07", land on the same key, and
            // the one read later replaces the earlier.
            result[*number] = read(member, key);
        } else {
            result[name] = read(member, key);
        }
    }
    return result;
}

template <typename Map>
core::Json writeMap(const Map& map) {
    // Starting from an object makes an empty map come out as an empty object, which readMap
    // accepts.
    core::Json object = core::Json::object();
    for (const auto& [key, value] : map) {
        if constexpr (std::is_same_v<typename Map::key_type, std::int64_t>) {
            // JSON member names are strings, so hour 7 is written as "7" and parseDecimal restores
            // it on reading.
            object[std::to_string(key)] = value;
        } else {
            object[key] = value;
        }
    }
    return object;
}

// A plain function that readMap can take as its reader; single counts use it as well, so both
// follow the same number rules.
std::uint64_t readCount(const core::Json& value, std::string_view what) {
    return json::readUnsigned(value, what);
}

double readSeconds(const core::Json& value, std::string_view what) {
    return json::readDouble(value, what);
}

}  // namespace

std::uint64_t addingCounts(std::uint64_t a, std::uint64_t b) {
    // Compares against the room left instead of adding first, because unsigned addition would wrap
    // to a small number. With a two below the maximum and b at 5, the room is maximum minus 5, a
    // exceeds it, and the result is the maximum.
    return a > kMaxCount - b ? kMaxCount : a + b;
}

double addingDurations(double a, double b) {
    // Positive infinity passes this step and is caught by the check on the sum. With both operands
    // at least 0, the sum itself cannot become NaN.
    const auto clean = [](double value) { return (std::isnan(value) || value < 0) ? 0.0 : value; };
    const double sum = clean(a) + clean(b);
    return std::isfinite(sum) ? sum : kMaxDuration;
}

void DailyUsageMetadata::recordActivity(core::WallTime start, core::WallTime end,
                                        const UsageCalendar& calendar) {
    schemaVersion = 1;
    const auto earliest = std::min(start, end);
    const auto latest = std::max(start, end);
    // The stored limits only ever widen, so activities may be recorded in any order. A range of
    // 09:00 to 10:00 followed by an activity from 09:30 to 11:00 becomes 09:00 to 11:00.
    firstActivityAt = firstActivityAt ? std::min(*firstActivityAt, earliest) : earliest;
    lastActivityAt = lastActivityAt ? std::max(*lastActivityAt, latest) : latest;
    // Sets collect the identifiers, so a day recorded in two time zones keeps both and repeated
    // calls add nothing new.
    timeZoneIdentifiers.insert(calendar.timeZoneIdentifier());
    calendarIdentifiers.insert(calendar.calendarIdentifier());
}

std::string UsageControl::key() const {
    // The prefix keeps button keys apart from the voice key, whatever raw value a button has.
    return button ? "button." + std::string(rawValue(*button)) : "voice";
}

std::string usageDayKey(core::WallTime date, const UsageCalendar& calendar) {
    const auto components = calendar.dayComponents(date);
    // Large enough for the worst case: three integers of 11 characters, two dashes and the
    // terminator take 36. The zero padding makes keys with four-digit years sort by date as plain
    // strings, which is the order DailyStatisticsMap keeps.
    char buffer[48];
    std::snprintf(buffer, sizeof(buffer), "%04d-%02d-%02d", components.year, components.month,
                  components.day);
    return buffer;
}

std::optional<core::WallTime> usageDate(std::string_view dayKey, const UsageCalendar& calendar) {
    std::vector<std::int64_t> numbers;
    std::size_t start = 0;
    // The condition includes the size so that the piece after the last dash is handled; start then
    // moves past the end and the loop stops. "2024-03-05" yields 2024, 3 and 5, and "2024--03-05"
    // yields the same because the empty piece is skipped.
    while (start <= dayKey.size()) {
        auto end = dayKey.find('-', start);
        if (end == std::string_view::npos) {
            end = dayKey.size();
        }
        const auto piece = dayKey.substr(start, end - start);
        if (!piece.empty()) {
            if (auto number = parseDecimal(piece)) {
                numbers.push_back(*number);
            }
        }
        start = end + 1;
    }
    if (numbers.size() != 3) {
        return std::nullopt;
    }
    // Keeps the casts to int below within range. It does not check that month or day exist;
    // calendar.date decides what such values mean.
    const auto fits = [](std::int64_t n) { return n >= -1'000'000 && n <= 1'000'000; };
    if (!fits(numbers[0]) || !fits(numbers[1]) || !fits(numbers[2])) {
        return std::nullopt;
    }
    return calendar.date(static_cast<int>(numbers[0]), static_cast<int>(numbers[1]),
                         static_cast<int>(numbers[2]));
}

std::optional<std::pair<core::WallTime, core::WallTime>> usageWeekInterval(
    core::WallTime date, const UsageCalendar& calendar) {
    const auto dayStart = calendar.startOfDay(date);
    if (!dayStart) {
        return std::nullopt;
    }
    // Days since the week began. Adding 7 before the remainder keeps it from going negative: with
    // weeks starting on Monday (2), a Wednesday (4) gives 2 and a Sunday (1) gives 6.
    const int offset = (calendar.weekday(*dayStart) - calendar.firstWeekday() + 7) % 7;
    const auto weekStart = calendar.addingDays(*dayStart, -offset);
    if (!weekStart) {
        return std::nullopt;
    }
    // Seven calendar days, not 168 hours, so a week with a clock change still ends at the start of
    // a day.
    const auto weekEnd = calendar.addingDays(*weekStart, 7);
    if (!weekEnd) {
        return std::nullopt;
    }
    return std::pair{*weekStart, *weekEnd};
}

std::vector<VoiceSessionUsageRecord> normalizedVoiceSessionRanking(
    std::vector<VoiceSessionUsageRecord> records) {
    // Must run before the sort, because a NaN duration would break the ordering that the
    // comparison has to provide.
    std::erase_if(records, [](const VoiceSessionUsageRecord& record) {
        return !(std::isfinite(record.duration) && record.duration > 0);
    });
    std::stable_sort(records.begin(), records.end(),
                     [](const VoiceSessionUsageRecord& a, const VoiceSessionUsageRecord& b) {
                         if (a.duration != b.duration) {
                             return a.duration > b.duration;
                         }
                         return a.endedAt > b.endedAt;
                     });
    // Cut after sorting, so the entries that fall away are the lowest ranked.
    if (records.size() > 10) {
        records.resize(10);
    }
    return records;
}

void to_json(core::Json& json, const VoiceSessionUsageRecord& record) {
    json = {{"id", record.id.toString()},
            {"endedAt", json::dateToJson(record.endedAt)},
            {"duration", record.duration}};
    // Unset optionals are left out instead of written as null.
    if (record.startedAt) {
        json["startedAt"] = json::dateToJson(*record.startedAt);
    }
    if (record.source) {
        json["source"] = *record.source;
    }
}

void from_json(const core::Json& value, VoiceSessionUsageRecord& record) {
    json::requireObject(value, "VoiceSessionUsageRecord");
    VoiceSessionUsageRecord result;
    result.id = json::readUuid(json::requireMember(value, "id"), "id");
    result.endedAt = json::readDate(json::requireMember(value, "endedAt"), "endedAt");
    // The duration is taken without a range check here; normalizedVoiceSessionRanking is what
    // drops zero, negative and non-finite ones.
    result.duration = json::readDouble(json::requireMember(value, "duration"), "duration");
    if (const auto* started = json::optionalMember(value, "startedAt")) {
        result.startedAt = json::readDate(*started, "startedAt");
    }
    if (const auto* source = json::optionalMember(value, "source")) {
        result.source = source->get<UsageEventSource>();
    }
    record = std::move(result);
}

void to_json(core::Json& json, const DailyUsageMetadata& metadata) {
    json = core::Json::object();
    json["schemaVersion"] = metadata.schemaVersion;
    if (metadata.firstActivityAt) {
        json["firstActivityAt"] = json::dateToJson(*metadata.firstActivityAt);
    }
    if (metadata.lastActivityAt) {
        json["lastActivityAt"] = json::dateToJson(*metadata.lastActivityAt);
    }
    // Maps are written even when empty, unlike the two optional times above.
    json["buttonPressCountBySource"] = writeMap(metadata.buttonPressCountBySource);
    json["buttonPressCountByControl"] = writeMap(metadata.buttonPressCountByControl);
    json["buttonPressCountByHour"] = writeMap(metadata.buttonPressCountByHour);
    json["voiceSessionCount"] = metadata.voiceSessionCount;
    json["voiceSessionCountBySource"] = writeMap(metadata.voiceSessionCountBySource);
    json["voiceSessionCountByEndHour"] = writeMap(metadata.voiceSessionCountByEndHour);
    json["voiceDurationBySource"] = writeMap(metadata.voiceDurationBySource);
    json["voiceDurationByEndHour"] = writeMap(metadata.voiceDurationByEndHour);
    json["longestVoiceSessionDuration"] = metadata.longestVoiceSessionDuration;
    json["longestVoiceSessionDurationBySource"] =
        writeMap(metadata.longestVoiceSessionDurationBySource);
    json["timeZoneIdentifiers"] = metadata.timeZoneIdentifiers;
    json["calendarIdentifiers"] = metadata.calendarIdentifiers;
}

void from_json(const core::Json& value, DailyUsageMetadata& metadata) {
    json::requireObject(value, "metadata");
    DailyUsageMetadata result;
    // Metadata that is present but carries no version counts as version 1, although a
    // default-constructed object has 0.
    result.schemaVersion = 1;
    if (const auto* version = json::optionalMember(value, "schemaVersion")) {
        result.schemaVersion = json::readInteger(*version, "schemaVersion");
    }
    if (const auto* first = json::optionalMember(value, "firstActivityAt")) {
        result.firstActivityAt = json::readDate(*first, "firstActivityAt");
    }
    if (const auto* last = json::optionalMember(value, "lastActivityAt")) {
        result.lastActivityAt = json::readDate(*last, "lastActivityAt");
    }
    using Counts = std::map<std::string, std::uint64_t>;
    using HourCounts = std::map<std::int64_t, std::uint64_t>;
    using Seconds = std::map<std::string, double>;
    using HourSeconds = std::map<std::int64_t, double>;
    result.buttonPressCountBySource = readMap<Counts>(value, "buttonPressCountBySource", readCount);
    result.buttonPressCountByControl =
        readMap<Counts>(value, "buttonPressCountByControl", readCount);
    result.buttonPressCountByHour = readMap<HourCounts>(value, "buttonPressCountByHour", readCount);
    if (const auto* count = json::optionalMember(value, "voiceSessionCount")) {
        result.voiceSessionCount = readCount(*count, "voiceSessionCount");
    }
    result.voiceSessionCountBySource =
        readMap<Counts>(value, "voiceSessionCountBySource", readCount);
    result.voiceSessionCountByEndHour =
        readMap<HourCounts>(value, "voiceSessionCountByEndHour", readCount);
    result.voiceDurationBySource = readMap<Seconds>(value, "voiceDurationBySource", readSeconds);
    result.voiceDurationByEndHour =
        readMap<HourSeconds>(value, "voiceDurationByEndHour", readSeconds);
    if (const auto* longest = json::optionalMember(value, "longestVoiceSessionDuration")) {
        result.longestVoiceSessionDuration = readSeconds(*longest, "longestVoiceSessionDuration");
    }
    result.longestVoiceSessionDurationBySource =
        readMap<Seconds>(value, "longestVoiceSessionDurationBySource", readSeconds);
    for (const char* key : {"timeZoneIdentifiers", "calendarIdentifiers"}) {
        // The comparison goes through string_view to compare the characters; comparing the two
        // pointers directly would compare addresses.
        auto& target = std::string_view(key) == "timeZoneIdentifiers" ? result.timeZoneIdentifiers
                                                                      : result.calendarIdentifiers;
        if (const auto* array = json::optionalMember(value, key)) {
            if (!array->is_array()) {
                throw DecodingError(std::string(key) + ": expected an array");
            }
            for (const auto& element : *array) {
                // Inserting into a set removes repeats and sorts, so the order of the array is not
                // kept.
                target.insert(json::readString(element, key));
            }
        }
    }
    metadata = std::move(result);
}

void to_json(core::Json& json, const DailyUsageStatistics& statistics) {
    json = {{"buttonPressCount", statistics.buttonPressCount},
            {"voiceDuration", statistics.voiceDuration},
            {"metadata", statistics.metadata}};
}

void from_json(const core::Json& value, DailyUsageStatistics& statistics) {
    json::requireObject(value, "DailyUsageStatistics");
    DailyUsageStatistics result;
    // No member is required, so an empty object loads as a day with zero figures.
    if (const auto* count = json::optionalMember(value, "buttonPressCount")) {
        result.buttonPressCount = readCount(*count, "buttonPressCount");
    }
    if (const auto* duration = json::optionalMember(value, "voiceDuration")) {
        result.voiceDuration = readSeconds(*duration, "voiceDuration");
    }
    // Without this member the metadata stays default-constructed with schema version 0, which
    // tells it apart from metadata that was read or recorded with version 1.
    if (const auto* metadata = json::optionalMember(value, "metadata")) {
        result.metadata = metadata->get<DailyUsageMetadata>();
    }
    statistics = std::move(result);
}

}  // namespace farvox::foundation
