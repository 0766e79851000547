#include "ParlivoMCPKit/ParlivoMCPTranscriptHistoryStore.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "ParlivoMCPKit/ParlivoMCPPaths.h"
#include "platform/core/Base64.h"
#include "platform/core/Iso8601.h"
#include "platform/core/Json.h"
#include "platform/core/Text.h"

namespace farvox::mcpkit {

namespace {

using Kind = ParlivoMCPHistoryError::Kind;

// Records are ordered, and cursors positioned, by end time and then by the id's upper-case
// text, byte by byte.
int compareKeys(double endedAtA, std::string_view idA, double endedAtB, std::string_view idB) {
    if (endedAtA < endedAtB) {
        return -1;
    }
    if (endedAtA > endedAtB) {
        return 1;
    }
    const int byId = idA.compare(idB);
    return byId < 0 ? -1 : (byId > 0 ? 1 : 0);
}

// The Gregorian calendar repeats every 400 years, which are exactly 146,097 days. Date texts of
// years the platform clock cannot hold (before 1678, after 2261) are read and written by moving
// them whole cycles into the years 1800 to 2199 and the instant back by as many cycles.
constexpr int kCycleYears = 400;
constexpr double kCycleSeconds = 146'097.0 * 86'400.0;
// 0000-01-01T00:00:00Z and 10000-01-01T00:00:00Z: the years of four digits.
constexpr double kEarliestWritable = -5 * kCycleSeconds - 366 * 86'400.0;
constexpr double kEndOfWritable = 20 * kCycleSeconds - 366 * 86'400.0;

std::optional<double> parseBound(const std::string& text) {
    if (text.size() < 4 ||
        !std::all_of(text.begin(), text.begin() + 4, [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    const int year = std::stoi(text.substr(0, 4));
    // Whole cycles between the year and 1800, rounded down (the year is at least 0).
    const int cycles = (year - 1800 + 5 * kCycleYears) / kCycleYears - 5;
    std::string shifted = text;
    shifted.replace(0, 4, std::to_string(year - cycles * kCycleYears));
    const auto instant = core::parseIso8601(shifted);
    if (!instant) {
        return std::nullopt;
    }
    return core::secondsSinceReferenceDate(*instant) + cycles * kCycleSeconds;
}

// Canonical form for equality of texts that may be composed differently. Consecutive records
// of one file nearly always share their texts, so the last answer is remembered.
class CanonicalForms {
  public:
    const std::string& of(std::string_view text) {
        if (!valid_ || text != lastInput_) {
            lastInput_ = text;
            lastOutput_ = core::nfc(text);
            valid_ = true;
        }
        return lastOutput_;
    }

  private:
    bool valid_ = false;
    std::string lastInput_;
    std::string lastOutput_;
};

struct ApplicationAccumulator {
    std::string applicationName;
    std::string bundleIdentifier;
    std::int64_t count = 0;
    double earliest = 0;
    double latest = 0;
};

}  // namespace

std::string formatArchiveInstant(double secondsSinceReferenceDate) {
    // Instants beyond the years of four digits have no date-time text; they are written as the
    // first or last millisecond that has one.
    if (!(secondsSinceReferenceDate >= kEarliestWritable)) {
        return "0000-01-01T00:00:00.000Z";
    }
    if (!(secondsSinceReferenceDate < kEndOfWritable)) {
        return "9999-12-31T23:59:59.999Z";
    }
    // Whole cycles away from 2001, so that the rest lies between 1801 and 2201. Both the
    // subtraction and the text are exact: the rest is a smaller multiple of the instant's unit.
    const double cycles = std::floor(secondsSinceReferenceDate / kCycleSeconds + 0.5);
    const double rest = secondsSinceReferenceDate - cycles * kCycleSeconds;
    std::string text = core::formatIso8601(core::fromSecondsSinceReferenceDate(rest));
    if (cycles != 0) {
        const int year = std::stoi(text.substr(0, 4)) + static_cast<int>(cycles) * kCycleYears;
        char digits[8];
        std::snprintf(digits, sizeof digits, "%04d", std::clamp(year, 0, 9999));
        text.replace(0, 4, digits);
    }
    return text;
}

std::string encodeTranscriptCursor(const ParlivoMCPCursorPayload& payload) {
    core::Json json = {{"endedAt", payload.endedAt},
                       {"id", payload.id},
                       {"order", rawValue(payload.order)},
                       {"v", payload.v}};
    return core::base64UrlEncode(core::toCompactJson(json));
}

ParlivoMCPCursorPayload decodeTranscriptCursor(std::string_view text,
                                               ParlivoMCPTranscriptOrder order) {
    const ParlivoMCPHistoryError invalid(Kind::invalidCursor);
    if (text.size() > ParlivoMCPHistoryStore::kMaximumCursorCharacters) {
        throw invalid;
    }
    std::string standard(text);
    for (char& c : standard) {
        if (c == '-') {
            c = '+';
        } else if (c == '_') {
            c = '/';
        }
    }
    while (standard.size() % 4 != 0) {
        standard.push_back('=');
    }
    const auto bytes = core::base64Decode(standard);
    if (!bytes) {
        throw invalid;
    }
    const auto json = core::parseJson(*bytes);
    if (!json || !json->is_object()) {
        throw invalid;
    }
    const auto v = json->find("v");
    const auto endedAt = json->find("endedAt");
    const auto id = json->find("id");
    const auto orderText = json->find("order");
    // The version is an integer; 1.0 is the integer 1, as for the versions of a day file.
    const bool integralVersion =
        v != json->end() &&
        (v->is_number_integer() ||
         (v->is_number_float() && std::trunc(v->get<double>()) == v->get<double>()));
    if (!integralVersion || endedAt == json->end() || !endedAt->is_number() || id == json->end() ||
        !id->is_string() || orderText == json->end() || !orderText->is_string()) {
        throw invalid;
    }
    ParlivoMCPCursorPayload payload;
    auto canonicalId = canonicalUppercaseUuid(id->get_ref<const std::string&>());
    auto parsedOrder = transcriptOrderFromRawValue(orderText->get_ref<const std::string&>());
    if (!canonicalId || !parsedOrder) {
        throw invalid;
    }
    payload.endedAt = endedAt->get<double>();
    if (!std::isfinite(payload.endedAt)) {
        throw invalid;
    }
    const bool versionOne = v->is_number_float()      ? v->get<double>() == 1
                            : v->is_number_unsigned() ? v->get<std::uint64_t>() == 1
                                                      : v->get<std::int64_t>() == 1;
    if (!versionOne) {
        throw invalid;
    }
    payload.v = 1;
    payload.id = std::move(*canonicalId);
    payload.order = *parsedOrder;
    if (payload.order != order) {
        throw ParlivoMCPHistoryError(Kind::cursorOrderMismatch);
    }
    return payload;
}

ParlivoMCPHistoryStore::ParlivoMCPHistoryStore(std::filesystem::path transcriptRoot,
                                               const core::Clock& clock,
                                               std::filesystem::path summaryCache)
    : reader_(std::make_unique<ParlivoMCPTranscriptDayFileReader>(
          std::move(transcriptRoot), clock, ParlivoMCPTranscriptDayFileReader::kDefaultRecentWindow,
          std::move(summaryCache))) {}

ParlivoMCPHistoryStore::ParlivoMCPHistoryStore(const ParlivoMCPPaths& paths,
                                               const core::Clock& clock)
    : ParlivoMCPHistoryStore(paths.transcriptRoot, clock, paths.summaryCache) {}

const std::filesystem::path& ParlivoMCPHistoryStore::transcriptRoot() const {
    return reader_->transcriptRoot();
}

ParlivoMCPApplicationPage ParlivoMCPHistoryStore::listApplications() const {
    // Every day file's summary holds its application groups; merged in load order they give
    // what grouping the records one by one gives.
    const auto scan = reader_->scan();
    const TranscriptArchiveScan& scanned = *scan;

    std::vector<ApplicationAccumulator> groups;
    std::unordered_map<std::string_view, std::size_t> groupIndex;
    // Day files share their names records, so the group of the last record seen is remembered.
    const char* lastNames = nullptr;
    std::size_t lastGroup = 0;
    for (const TranscriptDayFileEntry* file : scanned.files) {
        for (std::uint16_t g = 0; g < file->groupCount; ++g) {
            const TranscriptDayFileGroup& fileGroup = file->groups()[g];
            const char* namesAt = reinterpret_cast<const char*>(&fileGroup) + fileGroup.namesOffset;
            if (namesAt != lastNames) {
                const TranscriptApplicationNamesView names = fileGroup.names();
                auto [it, inserted] = groupIndex.try_emplace(names.key, groups.size());
                if (inserted) {
                    groups.push_back({std::string(names.applicationName),
                                      std::string(names.bundleIdentifier), 0, fileGroup.earliest,
                                      fileGroup.latest});
                }
                lastNames = namesAt;
                lastGroup = it->second;
            }
            ApplicationAccumulator& group = groups[lastGroup];
            group.count += fileGroup.count;
            if (fileGroup.earliest < group.earliest) {
                group.earliest = fileGroup.earliest;
            }
            if (fileGroup.latest >= group.latest) {
                group.latest = fileGroup.latest;
            }
        }
    }

    ParlivoMCPApplicationPage page;
    page.skippedFileCount = scanned.skippedFileCount;
    page.applications.reserve(groups.size());
    for (auto& group : groups) {
        page.applications.push_back(
            {std::move(group.applicationName), std::move(group.bundleIdentifier), group.count,
             formatArchiveInstant(group.earliest), formatArchiveInstant(group.latest)});
    }
    std::stable_sort(
        page.applications.begin(), page.applications.end(),
        [&](const ParlivoMCPApplicationSummary& a, const ParlivoMCPApplicationSummary& b) {
            if (a.latestEndedAt != b.latestEndedAt) {
                return a.latestEndedAt > b.latestEndedAt;
            }
            return core::localizedStandardCompare(a.applicationName, b.applicationName) < 0;
        });
    return page;
}

ParlivoMCPTranscriptPage ParlivoMCPHistoryStore::query(
    const ParlivoMCPTranscriptQuery& query) const {
    const ParlivoMCPTranscriptOrder order =
        query.order.value_or(ParlivoMCPTranscriptOrder::descending);
    const std::int64_t limit = query.limit.value_or(kDefaultLimit);
    if (limit < 1 || limit > kMaximumLimit) {
        throw ParlivoMCPHistoryError(Kind::invalidLimit);
    }

    std::optional<double> lower;
    if (query.startedAtOrAfter) {
        lower = parseBound(*query.startedAtOrAfter);
        if (!lower) {
            throw ParlivoMCPHistoryError::invalidDate("startedAtOrAfter");
        }
    }
    std::optional<double> upper;
    if (query.endedAtBefore) {
        upper = parseBound(*query.endedAtBefore);
        if (!upper) {
            throw ParlivoMCPHistoryError::invalidDate("endedAtBefore");
        }
    }
    if (lower && upper && !(*lower < *upper)) {
        throw ParlivoMCPHistoryError(Kind::invalidDateRange);
    }

    std::unordered_set<std::string> bundleFilter;
    if (query.bundleIdentifiers && !query.bundleIdentifiers->empty()) {
        if (query.bundleIdentifiers->size() > kMaximumBundleIdentifiers) {
            throw ParlivoMCPHistoryError(Kind::invalidBundleIdentifiers);
        }
        for (const std::string& entry : *query.bundleIdentifiers) {
            const std::string trimmed = core::trimWhiteSpace(entry);
            if (trimmed.empty() ||
                core::graphemeCount(trimmed) > kMaximumBundleIdentifierCharacters) {
                throw ParlivoMCPHistoryError(Kind::invalidBundleIdentifiers);
            }
            bundleFilter.insert(core::nfc(trimmed));
        }
    }

    std::optional<ParlivoMCPCursorPayload> cursor;
    if (query.cursor) {
        cursor = decodeTranscriptCursor(*query.cursor, order);
    }

    const bool descending = order == ParlivoMCPTranscriptOrder::descending;
    // A file that changes between the scan and the reading of its records makes the call start
    // again; the last attempt takes every file as it is.
    constexpr int kAttempts = 4;
    for (int attempt = 1;; ++attempt) {
        if (auto page = pageFromScan(lower, upper, bundleFilter, cursor, descending,
                                     static_cast<std::size_t>(limit), attempt == kAttempts)) {
            return *page;
        }
    }
}

std::optional<ParlivoMCPTranscriptPage> ParlivoMCPHistoryStore::pageFromScan(
    std::optional<double> lower, std::optional<double> upper,
    const std::unordered_set<std::string>& bundleFilter,
    const std::optional<ParlivoMCPCursorPayload>& cursor, bool descending, std::size_t limit,
    bool asFilesAreNow) const {
    // The page reads, and so checks, the day files it needs; the rest matter only by their
    // summaries.
    const auto scan = reader_->scan(ParlivoMCPTranscriptDayFileReader::Check::changedFolders);
    const TranscriptArchiveScan& scanned = *scan;
    const ParlivoMCPTranscriptOrder order =
        descending ? ParlivoMCPTranscriptOrder::descending : ParlivoMCPTranscriptOrder::ascending;

    // The day files in the order of the best end time they can offer: the newest latest record
    // for a descending page, the oldest earliest for an ascending one. Those that cannot hold a
    // record of the page are passed over.
    TranscriptArchiveScan::VisitOrder visitOrder = scanned.visit(descending);
    auto bestEnd = [&](std::size_t i) {
        const TranscriptDayFileEntry& file = *scanned.files[i];
        return descending ? file.latestEndedAt : file.earliestEndedAt;
    };
    auto mayHoldAPageRecord = [&](const TranscriptDayFileEntry& file) {
        if ((lower && file.latestStartedAt < *lower) ||
            (upper && !(file.earliestEndedAt < *upper))) {
            return false;
        }
        if (cursor && (descending ? file.earliestEndedAt > cursor->endedAt
                                  : file.latestEndedAt < cursor->endedAt)) {
            return false;
        }
        return bundleFilter.empty() ||
               std::any_of(file.groups(), file.groups() + file.groupCount, [&](const auto& group) {
                   return bundleFilter.contains(std::string(group.names().key));
               });
    };

    // The page and one record more (which tells whether there is more) are gathered in a heap
    // whose top is the one that comes last. Records with equal keys keep their load order: day
    // file by day file as the scan lists them, then file order.
    struct Kept {
        const TranscriptRecordView* record;
        std::size_t file;
        std::size_t index;
    };
    auto before = [descending](const Kept& a, const Kept& b) {
        const int byKey =
            compareKeys(a.record->endedAt, a.record->id, b.record->endedAt, b.record->id);
        if (byKey != 0) {
            return descending ? byKey > 0 : byKey < 0;
        }
        return std::tie(a.file, a.index) < std::tie(b.file, b.index);
    };
    const std::size_t wanted = limit + 1;
    std::vector<Kept> kept;
    kept.reserve(wanted);
    std::vector<TranscriptDayFileRecords> held;
    CanonicalForms canonical;
    while (const auto next = visitOrder.next()) {
        const std::size_t fileIndex = *next;
        // No record of this file, nor of any after it, can come before the last one kept.
        if (kept.size() == wanted) {
            const double lastEnd = kept.front().record->endedAt;
            if (descending ? bestEnd(fileIndex) < lastEnd : bestEnd(fileIndex) > lastEnd) {
                break;
            }
        }
        if (!mayHoldAPageRecord(*scanned.files[fileIndex])) {
            continue;
        }
        auto records = reader_->records(scanned, fileIndex, asFilesAreNow);
        if (!records) {
            if (!asFilesAreNow) {
                return std::nullopt;
            }
            continue;
        }
        held.push_back(*records);
        const auto& views = held.back()->records;
        for (std::size_t index = 0; index < views.size(); ++index) {
            const TranscriptRecordView& record = views[index];
            if (lower && record.startedAt < *lower) {
                continue;
            }
            if (upper && !(record.endedAt < *upper)) {
                continue;
            }
            if (!bundleFilter.empty() &&
                !bundleFilter.contains(canonical.of(record.bundleIdentifier))) {
                continue;
            }
            if (cursor) {
                const int position =
                    compareKeys(record.endedAt, record.id, cursor->endedAt, cursor->id);
                if (descending ? position >= 0 : position <= 0) {
                    continue;
                }
            }
            const Kept candidate{&record, fileIndex, index};
            if (kept.size() < wanted) {
                kept.push_back(candidate);
                std::push_heap(kept.begin(), kept.end(), before);
            } else if (before(candidate, kept.front())) {
                std::pop_heap(kept.begin(), kept.end(), before);
                kept.back() = candidate;
                std::push_heap(kept.begin(), kept.end(), before);
            }
        }
    }
    // A damaged entry of the summary cache: the reader drops the cache for the next scan.
    if (visitOrder.damaged() && !asFilesAreNow) {
        return std::nullopt;
    }
    std::sort_heap(kept.begin(), kept.end(), before);

    const std::size_t pageSize = std::min(kept.size(), limit);
    ParlivoMCPTranscriptPage page;
    page.skippedFileCount = scanned.skippedFileCount;
    page.records.reserve(pageSize);
    for (std::size_t i = 0; i < pageSize; ++i) {
        const TranscriptRecordView& record = *kept[i].record;
        page.records.push_back(
            {std::string(record.id), formatArchiveInstant(record.startedAt),
             formatArchiveInstant(record.endedAt), std::string(record.localDateKey),
             std::string(record.timeZoneIdentifier), std::string(record.applicationName),
             std::string(record.bundleIdentifier), std::string(record.source),
             std::string(record.originalTranscript)});
    }
    page.hasMore = pageSize < kept.size();
    if (page.hasMore) {
        const TranscriptRecordView& last = *kept[pageSize - 1].record;
        page.nextCursor = encodeTranscriptCursor({1, last.endedAt, std::string(last.id), order});
    }
    return page;
}

}  // namespace farvox::mcpkit
