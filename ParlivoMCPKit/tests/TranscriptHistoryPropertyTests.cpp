// The store reads only the day files a page needs. These tests hold its answers against the
// plain answer built from a full load of every record, on random archives: random time zones,
// end times shared by several records, identifiers repeated across files, bad files and bad
// records, bounds, bundle filters, cursors and both orders.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "ParlivoMCPKit/ParlivoMCPTranscriptHistoryStore.h"
#include "ParlivoMCPKit/tests/TranscriptFixtures.h"
#include "platform/core/ManualScheduler.h"
#include "platform/core/Text.h"

namespace farvox::mcpkit {
namespace {

using testing::dayFileJson;
using testing::json;
using testing::k2025;
using testing::recordJson;
using testing::writeDayFile;
using testsupport::ScratchFolder;
using Order = ParlivoMCPTranscriptOrder;

// The last two are the same text, decomposed and precomposed, and must act as one bundle in
// filters and in the listing. The empty one makes the listing fall back on the application key.
const std::vector<std::string> kBundles = {"com.example.Notes", "com.example.Mail", "",
                                           "cafe\u0301.app", "caf\u00e9.app"};

// The answers of a full load, built record by record: filter, stable sort by key, page.
class FullReadAnswers {
  public:
    // Collects pointers to the records inside history_, so history_ must not be replaced or
    // changed while all_ is in use.
    FullReadAnswers(const std::filesystem::path& root, const core::Clock& clock)
        : reader_(root, clock, std::chrono::seconds{0}) {
        history_ = reader_.loadRecords();
        history_.forEachRecord(
            [&](const TranscriptRecordView& record) { all_.push_back(&record); });
    }

    // Works out one page the slow way: filter the whole list, sort it, cut it. The cursor is taken
    // decoded, so the caller has to move it along with the one it gives the store.
    ParlivoMCPTranscriptPage page(std::optional<double> lower, std::optional<double> upper,
                                  const std::vector<std::string>& bundles, Order order,
                                  std::size_t limit,
                                  const std::optional<ParlivoMCPCursorPayload>& cursor) const {
        std::unordered_set<std::string> filter;
        for (const auto& bundle : bundles) {
            // The wanted bundles are trimmed and normalised, while the records' own bundles are
            // only normalised.
            filter.insert(core::nfc(core::trimWhiteSpace(bundle)));
        }
        const bool descending = order == Order::descending;
        // The end time decides and the id breaks ties, which gives records with a shared end time
        // a fixed order and the cursor an exact place among them.
        auto key = [](const TranscriptRecordView* r) { return std::make_pair(r->endedAt, r->id); };
        std::vector<const TranscriptRecordView*> kept;
        for (const auto* record : all_) {
            // The lower bound is inclusive and tests the start; the upper is exclusive and tests
            // the end. A record that starts before the lower bound is left out even if it ends
            // after it.
            if ((lower && record->startedAt < *lower) || (upper && !(record->endedAt < *upper)) ||
                (!filter.empty() && !filter.contains(core::nfc(record->bundleIdentifier)))) {
                continue;
            }
            if (cursor) {
                const auto at = std::make_pair(cursor->endedAt, std::string_view(cursor->id));
                // Strictly past the cursor, in the direction of the order. A record whose key
                // equals the cursor's is left out, and so is a copy of it from another file.
                if (descending ? !(key(record) < at) : !(at < key(record))) {
                    continue;
                }
            }
            kept.push_back(record);
        }
        // Descending swaps the arguments instead of reversing the result, so records with equal
        // keys keep their load order in both directions.
        std::stable_sort(kept.begin(), kept.end(), [&](const auto* a, const auto* b) {
            return descending ? key(b) < key(a) : key(a) < key(b);
        });
        ParlivoMCPTranscriptPage page;
        page.skippedFileCount = history_.skippedFileCount;
        for (std::size_t i = 0; i < std::min(limit, kept.size()); ++i) {
            const auto& r = *kept[i];
            page.records.push_back({std::string(r.id), formatArchiveInstant(r.startedAt),
                                    formatArchiveInstant(r.endedAt), std::string(r.localDateKey),
                                    std::string(r.timeZoneIdentifier),
                                    std::string(r.applicationName), std::string(r.bundleIdentifier),
                                    std::string(r.source), std::string(r.originalTranscript)});
        }
        page.hasMore = limit < kept.size();
        if (page.hasMore) {
            // The cursor names the last record on the page, not the first of the next, which fits
            // the strict test above. Indexing with limit - 1 needs a limit of at least one.
            page.nextCursor = encodeTranscriptCursor(
                {1, kept[limit - 1]->endedAt, std::string(kept[limit - 1]->id), order});
        }
        return page;
    }

    ParlivoMCPApplicationPage applications() const {
        struct Group {
            ParlivoMCPApplicationSummary summary;
            double earliest = 0;
            double latest = 0;
        };
        std::vector<Group> groups;
        std::unordered_map<std::string, std::size_t> index;
        for (const auto* r : all_) {
            // Records without a bundle are grouped by application key. Both spellings of the
            // "café" bundle fall into one group.
            const auto groupKey =
                core::nfc(r->bundleIdentifier.empty() ? r->applicationKey : r->bundleIdentifier);
            // groups.size() is the index that the new group will get. When the key is already
            // known, the value is ignored and the existing index is returned.
            auto [it, inserted] = index.try_emplace(groupKey, groups.size());
            if (inserted) {
                // The first record in load order supplies the name and the spelling of the bundle
                // for the whole group. The count starts at zero because the step below also counts
                // this record.
                groups.push_back(
                    {{std::string(r->applicationName), std::string(r->bundleIdentifier), 0, "", ""},
                     r->endedAt,
                     r->endedAt});
            }
            // Taken after the push_back, which may move the vector's elements and would leave an
            // earlier reference dangling.
            Group& group = groups[it->second];
            ++group.summary.recordCount;
            group.earliest = std::min(group.earliest, r->endedAt);
            group.latest = std::max(group.latest, r->endedAt);
        }
        ParlivoMCPApplicationPage page;
        page.skippedFileCount = history_.skippedFileCount;
        for (auto& group : groups) {
            group.summary.earliestEndedAt = formatArchiveInstant(group.earliest);
            group.summary.latestEndedAt = formatArchiveInstant(group.latest);
            page.applications.push_back(group.summary);
        }
        std::stable_sort(
            page.applications.begin(), page.applications.end(), [](const auto& a, const auto& b) {
                if (a.latestEndedAt != b.latestEndedAt) {
                    // Compares the formatted texts, so two times that are written alike tie and
                    // the name decides. What still ties keeps the order in which the groups were
                    // first met.
                    return a.latestEndedAt > b.latestEndedAt;
                }
                return core::localizedStandardCompare(a.applicationName, b.applicationName) < 0;
            });
        return page;
    }

  private:
    ParlivoMCPTranscriptDayFileReader reader_;
    LoadedTranscriptHistory history_;
    std::vector<const TranscriptRecordView*> all_;
};

// Days are counted from 2025-01-01.
double midnightOf(int day) {
    // Midnight in UTC: day 0 is 757382400 and day 1 is 757468800.
    return k2025 + day * 86400.0;
}

std::string dayKeyOf(int day) {
    // The first ten characters of the formatted instant are its date: day 31 gives 2025-02-01.
    return formatArchiveInstant(midnightOf(day)).substr(0, 10);
}

// One seeded generator feeds both the files and the queries, so a seed replays the same run. Each
// draw shifts the ones after it: adding or moving a pick changes the archives of all seeds.
class RandomArchive {
  public:
    RandomArchive(std::filesystem::path root, unsigned seed)
        : root_(std::move(root)), random_(seed) {}

    // Both ends are included, so pick(0, 3) == 0 holds one time in four.
    int pick(int from, int to) { return std::uniform_int_distribution<int>(from, to)(random_); }

    // Writes (or replaces) the day file of `app` for `day`, whole as the archive does, or
    // `inPlace` over the existing file.
    void writeDay(const std::string& app, int day, bool inPlace = false) {
        const std::string dateKey = dayKeyOf(day);
        // One roll decides two rare cases: 0 writes a file that is not JSON, 1 spoils the first
        // record. The second does nothing when the file gets no records.
        const int roll = pick(0, 19);
        if (roll == 0) {
            const auto folder = root_ / app;
            std::filesystem::create_directories(folder);
            // A replacement is written under another name and renamed into place, so it arrives as
            // a new file. An in-place write keeps the existing file and changes its content.
            testsupport::writeFile(inPlace ? folder / (dateKey + ".json") : folder / ".broken",
                                   "{ not json");
            if (!inPlace) {
                std::filesystem::rename(folder / ".broken", folder / (dateKey + ".json"));
            }
            return;
        }
        // The records end within the local day of a time zone between -12 and +14 hours; now
        // and then one ends far away, which the reader accepts as well.
        const double offsetHours = pick(-12, 14);
        // At +14 hours the local day starts at 10:00 UTC the day before; at -12 hours it starts at
        // noon UTC. End times therefore often fall outside the UTC day in the file name.
        const double start = midnightOf(day) - offsetHours * 3600;
        std::vector<json> records;
        const int count = pick(0, 12);
        const bool sharedTimesOnly = pick(0, 3) == 0;
        for (int i = 0; i < count; ++i) {
            // Quarter seconds are exact in binary. The largest value is 86399.75, which still lies
            // within the day.
            double endedAt = start + pick(0, 86399) + pick(0, 3) * 0.25;
            if (sharedTimesOnly || pick(0, 3) == 0) {
                // End times that records of other files and applications of the week share.
                endedAt = midnightOf(day - day % 7) + pick(0, 1) * 3600;
            }
            if (pick(0, 60) == 0) {
                // Up to 400 days either side of the start of 2025, so a file's name cannot be
                // trusted to bound the end times in it.
                endedAt = k2025 + pick(-400, 400) * 86400.0;
            }
            // About one record in six takes a serial from 1 to 8, which makes ids repeat. The
            // others count up from 100 and so stay clear of that range.
            const int serial = pick(0, 5) == 0 ? pick(1, 8) : nextSerial_++;
            const std::string& bundle = kBundles[static_cast<std::size_t>(pick(0, 4))];
            json record = recordJson(app, dateKey, endedAt, serial, bundle,
                                     bundle.empty() ? app : "Name " + std::to_string(pick(1, 3)));
            record["startedAt"] = endedAt - pick(0, 7200);
            // Zone names of this family carry the opposite sign: an offset of 3 hours gives
            // "Etc/GMT-3".
            record["timeZoneIdentifier"] =
                "Etc/GMT" + std::to_string(static_cast<int>(-offsetHours));
            if (roll == 1 && i == 0) {
                record["source"] = "";  // one bad record: left out, the file counted
            }
            records.push_back(std::move(record));
        }
        if (inPlace) {
            std::filesystem::create_directories(root_ / app);
            testsupport::writeFile(root_ / app / (dateKey + ".json"),
                                   dayFileJson(app, dateKey, records).dump(2));
            return;
        }
        writeDayFile(root_, app, dateKey, dayFileJson(app, dateKey, records));
    }

    void removeDay(const std::string& app, int day) {
        // Removing a file that does not exist is no error, so callers may pass days that were not
        // written.
        std::filesystem::remove(root_ / app / (dayKeyOf(day) + ".json"));
    }

    std::mt19937& random() { return random_; }

  private:
    std::filesystem::path root_;
    std::mt19937 random_;
    int nextSerial_ = 100;
};

// Holds each query twice: in the store's form, with instants as text, and as plain values for
// FullReadAnswers. Both halves have to be set together or the comparison means nothing.
struct RandomQuery {
    ParlivoMCPTranscriptQuery query;
    std::optional<double> lower;
    std::optional<double> upper;
    std::vector<std::string> bundles;
    Order order = Order::descending;
    std::size_t limit = 100;
};

RandomQuery randomQuery(RandomArchive& archive) {
    RandomQuery q;
    q.order = archive.pick(0, 1) ? Order::descending : Order::ascending;
    q.query.order = q.order;
    // A quarter of the queries use 100; the rest use 1 to 25, small enough to split many archives
    // into several pages.
    q.limit = static_cast<std::size_t>(archive.pick(0, 3) == 0 ? 100 : archive.pick(1, 25));
    q.query.limit = static_cast<std::int64_t>(q.limit);
    if (archive.pick(0, 2) == 0) {
        q.lower = k2025 + archive.pick(-2, 30) * 43200.0;
        q.query.startedAtOrAfter = formatArchiveInstant(*q.lower);
    }
    if (archive.pick(0, 2) == 0) {
        // Steps of six hours from the lower bound, or from the start of 2025 without one. At least
        // one step is added, so the range is not empty.
        q.upper = (q.lower ? *q.lower : k2025) + archive.pick(1, 60) * 21600.0;
        q.query.endedAtBefore = formatArchiveInstant(*q.upper);
    }
    if (archive.pick(0, 2) == 0) {
        // The spaces test trimming, and the second entry is one of the two "café" spellings, which
        // has to match records stored in either. The empty bundle is not drawn here.
        q.bundles = {" " + kBundles[static_cast<std::size_t>(archive.pick(0, 1))] + " ",
                     kBundles[static_cast<std::size_t>(archive.pick(3, 4))]};
        q.query.bundleIdentifiers = q.bundles;
    }
    return q;
}

class HistoryProperty : public ::testing::TestWithParam<unsigned> {
  protected:
    ScratchFolder scratch;
    std::filesystem::path root = scratch / "Transcripts";
    core::ManualScheduler clock;

    // Walks every page of `q` with `store`, from its start or from a random position, and
    // holds each page against the full read's.
    void checkPages(const ParlivoMCPHistoryStore& store, const FullReadAnswers& expected,
                    RandomArchive& archive, RandomQuery q) {
        std::optional<ParlivoMCPCursorPayload> cursor;
        if (archive.pick(0, 4) == 0) {
            char id[40];
            // Serials 1 to 140 cover the repeated ids and the first of the others. The cursor need
            // not name a record that exists: it is a position in the order.
            std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012X", archive.pick(1, 140));
            cursor =
                ParlivoMCPCursorPayload{1, k2025 + archive.pick(-1, 30) * 43200.0, id, q.order};
            q.query.cursor = encodeTranscriptCursor(*cursor);
        }
        // The cap turns a cursor that does not advance into a failure instead of an endless loop.
        for (int pageNumber = 0; pageNumber < 1000; ++pageNumber) {
            const auto page = store.query(q.query);
            ASSERT_EQ(page, expected.page(q.lower, q.upper, q.bundles, q.order, q.limit, cursor))
                << "page " << pageNumber;
            if (!page.nextCursor) {
                return;
            }
            q.query.cursor = page.nextCursor;
            // Taken from the store's own page, which the assertion above has just found equal to
            // the expected one.
            cursor = decodeTranscriptCursor(*page.nextCursor, q.order);
        }
        FAIL() << "paging did not end";
    }
};

TEST_P(HistoryProperty, PagesAndListingEqualThoseOfAFullRead) {
    RandomArchive archive(root, GetParam());
    const int apps = archive.pick(1, 4);
    std::vector<std::string> appKeys;
    for (int a = 0; a < apps; ++a) {
        appKeys.push_back("app-" + std::to_string(a));
        // The same day may be drawn twice; the later file then replaces the earlier.
        const int days = archive.pick(1, 12);
        for (int d = 0; d < days; ++d) {
            archive.writeDay(appKeys.back(), archive.pick(0, 80));
        }
    }
    // One store lives through every round and keeps what it read; each round also asks a
    // store of its own, as a fresh process would, and one that starts from the summaries an
    // earlier process left in the cache.
    const std::filesystem::path summaryCache = scratch / "cache/transcript-summaries";
    const ParlivoMCPHistoryStore kept(root, clock);
    for (int round = 0; round < 3; ++round) {
        // Built anew in each round, because the changes at the end of a round make the earlier
        // full read out of date.
        const FullReadAnswers expected(root, clock);
        const ParlivoMCPHistoryStore fresh(root, clock);
        const ParlivoMCPHistoryStore cached(root, clock, summaryCache);
        EXPECT_EQ(fresh.listApplications(), expected.applications());
        EXPECT_EQ(kept.listApplications(), expected.applications());
        // In even rounds the cached store gets no listing first, so its pages are also tested
        // without whatever a listing would have loaded.
        if (round % 2 == 1) {
            EXPECT_EQ(cached.listApplications(), expected.applications());
        }
        for (int i = 0; i < 6; ++i) {
            const RandomQuery q = randomQuery(archive);
            const ParlivoMCPHistoryStore* stores[] = {&kept, &fresh, &cached};
            // Six queries over three stores: each store answers two per round.
            checkPages(*stores[i % 3], expected, archive, q);
            if (::testing::Test::HasFatalFailure()) {
                return;
            }
        }
        // Between rounds day files are added, replaced, rewritten in place and removed.
        for (int change = 0; change < 4; ++change) {
            const std::string& app = appKeys[static_cast<std::size_t>(archive.pick(0, apps - 1))];
            if (archive.pick(0, 3) == 0) {
                archive.removeDay(app, archive.pick(0, 80));
            } else {
                // Half of the writes are in place, a kind of change that a look at the folder's
                // entries alone would not show.
                archive.writeDay(app, archive.pick(0, 80), archive.pick(0, 1) == 1);
            }
        }
    }
}

// A new process asked for pages first, after the process before left every day file in the
// summary cache and the folders settled: where the archive changed nothing since (it changes day
// files only by replacing, adding and removing them) the pages take the day files from the cache
// and ask none of them.
TEST_P(HistoryProperty, ANewProcessPagesFromSettledFoldersEqualThoseOfAFullRead) {
    // The offset gives seeds 1001 to 1040, so the archives differ from those of the test above.
    RandomArchive archive(root, GetParam() + 1000);
    const int apps = archive.pick(1, 4);
    std::vector<std::string> appKeys;
    for (int a = 0; a < apps; ++a) {
        appKeys.push_back("app-" + std::to_string(a));
        const int days = archive.pick(1, 12);
        for (int d = 0; d < days; ++d) {
            archive.writeDay(appKeys.back(), archive.pick(0, 80));
        }
    }
    const std::filesystem::path summaryCache = scratch / "cache/transcript-summaries";
    for (int round = 0; round < 3; ++round) {
        for (const auto& app : appKeys) {
            // Leaves the access time as it is and puts the folder's modification time an hour
            // back, as if nothing had been added or removed lately. It is repeated in each round
            // because the changes below touch the folder again.
            timespec times[2] = {{0, UTIME_OMIT}, {0, 0}};
            ::clock_gettime(CLOCK_REALTIME, &times[1]);
            times[1].tv_sec -= 3600;
            ASSERT_EQ(::utimensat(AT_FDCWD, (root / app).c_str(), times, 0), 0);
        }
        // The temporary store ends with this statement, before any file is changed, so what it
        // leaves in the cache describes the archive as it stood.
        ParlivoMCPHistoryStore(root, clock, summaryCache).listApplications();
        std::set<std::string> changed;
        for (int change = archive.pick(0, 2); change > 0; --change) {
            const std::string& app = appKeys[static_cast<std::size_t>(archive.pick(0, apps - 1))];
            if (archive.pick(0, 3) == 0) {
                const int day = archive.pick(0, 80);
                // Removing nothing leaves the folder as it was, so such a draw must not mark the
                // application as changed.
                if (std::filesystem::exists(root / app / (dayKeyOf(day) + ".json"))) {
                    archive.removeDay(app, day);
                    changed.insert(app);
                }
            } else {
                // Not in place: rewriting a file's content does not touch the folder's
                // modification time, while the rename used here does.
                archive.writeDay(app, archive.pick(0, 80));
                changed.insert(app);
            }
        }
        std::size_t toAsk = 0;
        for (const auto& app : changed) {
            const auto names = testsupport::namesIn(root / app);
            // A changed folder has all its day files asked, not only the changed one: a single
            // replacement among nine files adds nine. With no change the sum is zero.
            toAsk += static_cast<std::size_t>(
                std::count_if(names.begin(), names.end(),
                              [](const auto& n) { return isTranscriptDayFileName(n); }));
        }

        const FullReadAnswers expected(root, clock);
        const ParlivoMCPHistoryStore fresh(root, clock, summaryCache);
        for (int i = 0; i < 3; ++i) {
            const RandomQuery q = randomQuery(archive);
            if (i == 0) {
                // Asked before anything else, since later calls on the same store would replace
                // the count. The page itself is checked by checkPages just after.
                fresh.query(q.query);
                EXPECT_EQ(fresh.reader().lastAskedFileCount(), toAsk) << "round " << round;
            }
            checkPages(fresh, expected, archive, q);
            if (::testing::Test::HasFatalFailure()) {
                return;
            }
        }
        EXPECT_EQ(fresh.listApplications(), expected.applications());
    }
}

// The range leaves out its upper end, so both tests run with seeds 1 to 40.
INSTANTIATE_TEST_SUITE_P(RandomArchives, HistoryProperty, ::testing::Range(1u, 41u));

}  // namespace
}  // namespace farvox::mcpkit
