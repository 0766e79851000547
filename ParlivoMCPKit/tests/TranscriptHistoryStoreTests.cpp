/*
 * Exercises a transcript history store against real day files in a scratch folder, and checks the
 * text forms of archive instants and paging cursors on their own. Store tests first write JSON day
 * files below the root, then list or query, and compare records, ids or refusals with expected
 * values. Serial numbers tie the two sides together: a record written with a serial is expected
 * back under the id made from that serial. Cursor tests need no store; they encode payloads
 * directly or build JSON by hand to reach forms the encoder does not produce.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <tuple>

#include "ParlivoMCPKit/ParlivoMCPPaths.h"
#include "ParlivoMCPKit/ParlivoMCPTranscriptHistoryStore.h"
#include "ParlivoMCPKit/tests/TranscriptFixtures.h"
#include "platform/core/Base64.h"
#include "platform/core/ManualScheduler.h"

namespace farvox::mcpkit {
namespace {

using testing::dayFileJson;
using testing::idOf;
using testing::json;
using testing::k2025;
using testing::recordJson;
using testing::writeDayFile;
using testsupport::ScratchFolder;
using Kind = ParlivoMCPHistoryError::Kind;
using Order = ParlivoMCPTranscriptOrder;

// GoogleTest builds a new fixture for each test, so no files or store state pass from one test to
// the next. The member order matters: the root path is derived from the scratch folder, and the
// store is constructed from the root and the clock.
class StoreTest : public ::testing::Test {
  protected:
    ScratchFolder scratch;
    // Only a path at this point. The fixture itself puts nothing there, which the tests for a
    // missing root and for a root that is a plain file depend on.
    std::filesystem::path root = scratch / "Transcripts";
    // Must be declared before the store, which is constructed with it. No test here moves it
    // forward.
    core::ManualScheduler clock;
    ParlivoMCPHistoryStore store{root, clock};

    // Writes one day file per application with records ending at the given instants; the
    // records' serials are their positions in `endings` plus `firstSerial`.
    void writeApp(const std::string& key, const std::string& bundle, const std::string& name,
                  const std::vector<double>& endings, int firstSerial,
                  const std::string& day = "2025-01-01") {
        std::vector<json> records;
        for (std::size_t i = 0; i < endings.size(); ++i) {
            records.push_back(
                recordJson(key, day, endings[i], firstSerial + static_cast<int>(i), bundle, name));
        }
        writeDayFile(root, key, day, dayFileJson(key, day, records, bundle));
    }

    // Runs a query that is expected to throw and hands back the error for comparison. An
    // unexpected success is recorded as a non-fatal failure, and the error returned after it only
    // satisfies the return type. An exception of another type is not caught here and fails the
    // calling test.
    ParlivoMCPHistoryError refusal(const ParlivoMCPTranscriptQuery& query) {
        try {
            store.query(query);
        } catch (const ParlivoMCPHistoryError& error) {
            return error;
        }
        ADD_FAILURE() << "the query was not refused";
        return ParlivoMCPHistoryError(Kind::invalidCursor);
    }
};

// Takes arbitrary JSON rather than a cursor payload, so that tests can encode missing keys, wrong
// types and extra members.
std::string cursorFrom(const json& payload) {
    return core::base64UrlEncode(payload.dump());
}

// A root that does not exist counts as an empty history, not as an error: nothing is thrown and no
// file is reported as skipped.
TEST_F(StoreTest, WithoutARootBothAnswersAreEmpty) {
    EXPECT_EQ(store.listApplications(), ParlivoMCPApplicationPage{});
    const auto page = store.query({});
    EXPECT_TRUE(page.records.empty());
    EXPECT_FALSE(page.hasMore);
    EXPECT_FALSE(page.nextCursor);
    EXPECT_EQ(page.skippedFileCount, 0);
}

TEST_F(StoreTest, ListingGroupsByBundleIdentifierOrApplicationKey) {
    // One bundle identifier in two folders forms one group named after its first record.
    writeApp("a-1", "com.example.Notes", "Notes", {k2025 + 10, k2025 + 5}, 1);
    // This folder holds both the earliest and the latest ending of the group, yet the expected
    // name stays "Notes", so the name does not follow the most recent record.
    writeApp("b-2", "com.example.Notes", "Notes Renamed", {k2025 + 30, k2025 + 1}, 3);
    // Without a bundle identifier the application key is the group.
    writeApp("Scratch-3", "", "Scratch", {k2025 + 20}, 5);
    json bad = dayFileJson("b-2", "2025-01-02", {});
    // A day file with another format version is left out and counted as skipped; the rest of the
    // listing still succeeds.
    bad["formatVersion"] = 2;
    writeDayFile(root, "b-2", "2025-01-02", bad);

    const auto page = store.listApplications();
    EXPECT_EQ(page.skippedFileCount, 1);
    ASSERT_EQ(page.applications.size(), 2u);
    // The four records end at 10, 5, 30 and 1 seconds, which gives the range 00:00:01 to 00:00:30.
    // Both limits are end times: the earliest record starts 2.5 seconds before it ends, which
    // would already fall in the previous year.
    EXPECT_EQ(page.applications[0], (ParlivoMCPApplicationSummary{"Notes", "com.example.Notes", 4,
                                                                  "2025-01-01T00:00:01.000Z",
                                                                  "2025-01-01T00:00:30.000Z"}));
    EXPECT_EQ(page.applications[1],
              (ParlivoMCPApplicationSummary{"Scratch", "", 1, "2025-01-01T00:00:20.000Z",
                                            "2025-01-01T00:00:20.000Z"}));
}

// Groups are sorted by latest time, newest first, and by name where those times are equal. Digits
// in names compare as numbers, so "App 2" precedes "App 10", where a plain text comparison would
// reverse them.
TEST_F(StoreTest, ListingOrdersEqualLatestTimesByNameLikeAFileManager) {
    const double same = k2025 + 0.25;
    writeApp("c-1", "c", "App 10", {same}, 1);
    writeApp("c-2", "d", "App 2", {same}, 2);
    // Ends 0.1 ms after the others, but both instants read as .250. Comparing the raw seconds
    // would move "beta" ahead of "Alpha".
    writeApp("c-3", "e", "beta", {same + 0.0001}, 3);  // same millisecond
    writeApp("c-4", "f", "Alpha", {same}, 4);
    writeApp("c-5", "g", "Newest", {same + 1}, 5);

    std::vector<std::string> names;
    for (const auto& summary : store.listApplications().applications) {
        names.push_back(summary.applicationName);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Newest", "Alpha", "App 2", "App 10", "beta"}));
}

TEST_F(StoreTest, LimitIsCheckedFirstAndDefaultsToOneHundred) {
    // The date and the cursor are malformed too, so getting the limit error shows that the limit
    // is checked before them.
    for (std::int64_t limit : {0, 501, -1}) {
        ParlivoMCPTranscriptQuery query;
        query.limit = limit;
        query.startedAtOrAfter = "not a date";
        query.cursor = "!";
        EXPECT_EQ(refusal(query), ParlivoMCPHistoryError(Kind::invalidLimit)) << limit;
    }
    std::vector<double> endings;
    // More records than the largest accepted limit, so that a page of 500 is cut by the limit and
    // not by running out of data.
    for (int i = 0; i < 600; ++i) {
        endings.push_back(k2025 + i);
    }
    writeApp("a-1", "com.example.Notes", "Notes", endings, 1);
    EXPECT_EQ(store.query({}).records.size(), 100u);
    // Both ends of the accepted range, 1 and 500, are inclusive; 0 and 501 are refused above.
    for (std::int64_t limit : {1, 500}) {
        ParlivoMCPTranscriptQuery query;
        query.limit = limit;
        EXPECT_EQ(store.query(query).records.size(), static_cast<std::size_t>(limit));
    }
}

TEST_F(StoreTest, BoundsAreReadStrictlyAndApplied) {
    writeApp("a-1", "com.example.Notes", "Notes", {k2025 + 2.5, k2025 + 10, k2025 + 12.5}, 1);
    // Records start 2.5 s before they end: at 0, 7.5 and 10 seconds past 2025-01-01Z.
    ParlivoMCPTranscriptQuery query;
    // The lower bound is inclusive and applies to the start, so record 1, starting exactly at 0
    // seconds, is kept. The upper bound is exclusive and applies to the end, so record 3, ending
    // exactly at 12.5 seconds, is left out. The remaining two come back newest first.
    query.startedAtOrAfter = "2025-01-01T00:00:00Z";
    query.endedAtBefore = "2025-01-01T00:00:12.500Z";
    auto page = store.query(query);
    ASSERT_EQ(page.records.size(), 2u);
    EXPECT_EQ(page.records[0].id, idOf(2));
    EXPECT_EQ(page.records[1].id, idOf(1));
    EXPECT_EQ(page.records[1].startedAt, "2025-01-01T00:00:00.000Z");
    EXPECT_EQ(page.records[1].endedAt, "2025-01-01T00:00:02.500Z");

    // With its offset removed this is 00:00:07.500Z, exactly the start of record 2, so records 3
    // and 2 remain.
    query.startedAtOrAfter = "2025-01-01T08:00:07.500+08:00";
    query.endedAtBefore = std::nullopt;
    page = store.query(query);
    ASSERT_EQ(page.records.size(), 2u);
    EXPECT_EQ(page.records[0].id, idOf(3));

    // The queries are initialised by position, with the lower bound first and the upper bound
    // second; reordering the fields of the query type would change what these cases test. A bound
    // needs a date, a time and a zone, without surrounding space. Two equal bounds are refused as
    // well, since no record can start at or after an instant and end before it.
    const std::vector<std::pair<ParlivoMCPTranscriptQuery, ParlivoMCPHistoryError>> refused = {
        {{"2025-01-01", {}, {}, {}, {}, {}},
         ParlivoMCPHistoryError::invalidDate("startedAtOrAfter")},
        {{"", {}, {}, {}, {}, {}}, ParlivoMCPHistoryError::invalidDate("startedAtOrAfter")},
        {{" 2025-01-01T00:00:00Z", {}, {}, {}, {}, {}},
         ParlivoMCPHistoryError::invalidDate("startedAtOrAfter")},
        {{"2025-01-01T00:00:00", {}, {}, {}, {}, {}},
         ParlivoMCPHistoryError::invalidDate("startedAtOrAfter")},
        {{"2025-01-01T00:00:00Z", "tomorrow", {}, {}, {}, {}},
         ParlivoMCPHistoryError::invalidDate("endedAtBefore")},
        {{"2025-01-01T00:00:00Z", "2025-01-01T00:00:00.000Z", {}, {}, {}, {}},
         ParlivoMCPHistoryError(Kind::invalidDateRange)},
        {{"2025-01-02T00:00:00Z", "2025-01-01T00:00:00Z", {}, {}, {}, {}},
         ParlivoMCPHistoryError(Kind::invalidDateRange)},
    };
    for (const auto& [bad, error] : refused) {
        EXPECT_EQ(refusal(bad), error)
            << bad.startedAtOrAfter.value_or("") << " " << bad.endedAtBefore.value_or("");
    }
}

// Identifiers are trimmed before use, then compared exactly, including case. An empty list means
// no filter, whereas a blank entry refuses the query.
TEST_F(StoreTest, BundleIdentifierFilterIsTrimmedExactAndBounded) {
    writeApp("a-1", "com.example.Notes", "Notes", {k2025 + 1}, 1);
    writeApp("b-2", "com.example.Mail", "Mail", {k2025 + 2}, 2);
    writeApp("c-3", "", "Untitled", {k2025 + 3}, 3);

    auto idsFor = [&](std::optional<std::vector<std::string>> list) {
        ParlivoMCPTranscriptQuery query;
        query.bundleIdentifiers = std::move(list);
        std::vector<std::string> ids;
        for (const auto& record : store.query(query).records) {
            ids.push_back(record.id);
        }
        return ids;
    };
    EXPECT_EQ(idsFor(std::vector<std::string>{}), (std::vector{idOf(3), idOf(2), idOf(1)}));
    // Both entries are the same identifier once trimmed, and the matching record is still returned
    // only once.
    EXPECT_EQ(idsFor(std::vector<std::string>{" com.example.Notes\n", "com.example.Notes"}),
              std::vector{idOf(1)});
    EXPECT_TRUE(idsFor(std::vector<std::string>{"COM.EXAMPLE.NOTES"}).empty());

    // Exactly 100 entries are accepted even though 99 are duplicates; 101 are refused below, so
    // the count applies to the list as given.
    std::vector<std::string> hundred(99, "x");
    hundred.push_back("com.example.Mail");
    EXPECT_EQ(idsFor(hundred), std::vector{idOf(2)});

    // One blank entry spoils the whole list, even beside a usable identifier. An entry of 501
    // characters is too long, while one of 500 is accepted at the end of the test and simply
    // matches nothing.
    const std::vector<std::vector<std::string>> refused = {
        std::vector<std::string>(101, "x"),
        {"com.example.Notes", "   "},
        {""},
        {std::string(501, 'b')},
    };
    for (const auto& list : refused) {
        ParlivoMCPTranscriptQuery query;
        query.bundleIdentifiers = list;
        EXPECT_EQ(refusal(query), ParlivoMCPHistoryError(Kind::invalidBundleIdentifiers));
    }
    EXPECT_EQ(idsFor(std::vector<std::string>{std::string(500, 'b')}), std::vector<std::string>{});
}

TEST_F(StoreTest, PagesThroughEqualEndTimesWithoutRepeatsOrGaps) {
    // 250 records in 5 files, in groups of 7 that end at the same instant, so that equal end
    // times straddle both page boundaries.
    int serial = 0;
    for (int day = 0; day < 5; ++day) {
        std::vector<double> endings;
        for (int i = 0; i < 50; ++i, ++serial) {
            // Integer division gives seven consecutive serials the same end time. Going down, the
            // last group has only 5 records, so the first 100 take 13 full groups and 4 records of
            // the next, leaving its other 3 for page two. Groups also cross files: counter 49 is
            // in the first file and 50 to 55 in the second.
            endings.push_back(k2025 + (serial / 7));
        }
        // The counter has already moved past this file's 50 records, so subtracting 49 gives its
        // first serial: 1 for the first file, 51 for the second. The endings stay within the first
        // 36 seconds of 2025-01-01 whatever the file's day, so the order has to come from the
        // records and not from the file names.
        writeApp("a-1", "com.example.Notes", "Notes", endings, serial - 49,
                 "2025-01-0" + std::to_string(day + 1));
    }
    for (Order order : {Order::descending, Order::ascending}) {
        SCOPED_TRACE(std::string(rawValue(order)));
        ParlivoMCPTranscriptQuery query;
        query.limit = 100;
        query.order = order;
        std::vector<std::size_t> sizes;
        std::vector<ParlivoMCPTranscriptRecord> all;
        while (true) {
            const auto page = store.query(query);
            sizes.push_back(page.records.size());
            all.insert(all.end(), page.records.begin(), page.records.end());
            EXPECT_EQ(page.hasMore, page.nextCursor.has_value());
            if (!page.hasMore) {
                break;
            }
            // Only the cursor changes between pages; limit and order stay fixed, because a cursor
            // is refused under a different order.
            query.cursor = page.nextCursor;
        }
        EXPECT_EQ(sizes, (std::vector<std::size_t>{100, 100, 50}));
        std::set<std::string> unique;
        for (const auto& record : all) {
            unique.insert(record.id);
        }
        // The pages add up to 250 records, so 250 different ids mean that none was repeated and
        // none was missed.
        EXPECT_EQ(unique.size(), 250u);
        for (std::size_t i = 1; i < all.size(); ++i) {
            const auto& a = all[i - 1];
            const auto& b = all[i];
            // The comparison is strict, so a repeated neighbour fails too. Comparing the times as
            // text works because they have a fixed width, from year down to millisecond.
            const bool inOrder = order == Order::ascending
                                     ? std::tie(a.endedAt, a.id) < std::tie(b.endedAt, b.id)
                                     : std::tie(a.endedAt, a.id) > std::tie(b.endedAt, b.id);
            EXPECT_TRUE(inOrder) << i;
        }
    }
}

// The id breaks ties in the direction of the query: descending order puts the highest id first,
// ascending the lowest.
TEST_F(StoreTest, EqualEndTimesAreOrderedByIdText) {
    writeApp("a-1", "com.example.Notes", "Notes", {k2025, k2025, k2025}, 10);
    ParlivoMCPTranscriptQuery query;
    auto page = store.query(query);
    ASSERT_EQ(page.records.size(), 3u);
    EXPECT_EQ(page.records[0].id, idOf(12));
    EXPECT_EQ(page.records[2].id, idOf(10));
    query.order = Order::ascending;
    page = store.query(query);
    EXPECT_EQ(page.records[0].id, idOf(10));
    EXPECT_EQ(page.records[2].id, idOf(12));
}

TEST_F(StoreTest, RecordsCarryTheArchivedTextAndMillisecondTimes) {
    json record = recordJson("a-1", "2001-01-01", 0.25, 1, "com.example.Notes", "Notes");
    // Instants are seconds counted from 2001-01-01T00:00:00Z, so 0 is that midnight and the end of
    // 0.25 becomes 00:00:00.250.
    record["startedAt"] = 0;
    record["originalTranscript"] = "héllo / \"wörld\"";
    // Stored in lower case but expected back in upper case, while the transcript text must return
    // unchanged, accents, slash and quotes included.
    record["id"] = "0f8fad5b-d9cb-469f-a165-70867728950e";
    writeDayFile(root, "a-1", "2001-01-01", dayFileJson("a-1", "2001-01-01", {record}));
    const auto page = store.query({});
    ASSERT_EQ(page.records.size(), 1u);
    EXPECT_EQ(page.records[0],
              (ParlivoMCPTranscriptRecord{
                  "0F8FAD5B-D9CB-469F-A165-70867728950E", "2001-01-01T00:00:00.000Z",
                  "2001-01-01T00:00:00.250Z", "2001-01-01", "Europe/Berlin", "Notes",
                  "com.example.Notes", "bluetooth_remote", "héllo / \"wörld\""}));
}

TEST(ArchiveInstantText, WritesEveryYearOfFourDigitsAndClampsBeyond) {
    const std::vector<std::pair<double, std::string>> cases = {
        {0, "2001-01-01T00:00:00.000Z"},
        {0.25, "2001-01-01T00:00:00.250Z"},
        {-978307200, "1970-01-01T00:00:00.000Z"},
        {1e10, "2317-11-21T17:46:40.000Z"},
        {12596299200, "2400-02-29T12:00:00.000Z"},
        {-12649219200, "1600-03-01T00:00:00.000Z"},
        {-60000000000, "0099-09-04T13:20:00.000Z"},
        {-63113903999.25, "0001-01-01T00:00:00.750Z"},
        {252423993599.5, "9999-12-31T23:59:59.500Z"},
        {252423993600, "9999-12-31T23:59:59.999Z"},
        {1e300, "9999-12-31T23:59:59.999Z"},
        {-1e300, "0000-01-01T00:00:00.000Z"},
    };
    for (const auto& [seconds, text] : cases) {
        EXPECT_EQ(formatArchiveInstant(seconds), text) << seconds;
    }
}

TEST_F(StoreTest, BoundsOfAnyYearOfFourDigitsAreRead) {
    // All three records sit in the file for 2025-01-01 although they end in the years 99, 2317 and
    // 2400, so filtering must use the records' own times and not the file's day.
    writeApp("a-1", "com.example.Notes", "Notes", {-60000000000, 1e10, 12596299200}, 1);
    // The bounds sit exactly on the edges. Record 1 starts at 13:19:57.500, so a lower bound one
    // millisecond later drops it. Record 3 ends at 12:00:00, so an upper bound of 12:00:00 leaves
    // it out and 12:00:00.001 lets it in.
    const std::vector<std::tuple<std::string, std::string, std::vector<int>>> cases = {
        {"0001-01-01T00:00:00Z", "9999-12-31T23:59:59.999Z", {3, 2, 1}},
        {"0099-09-04T13:19:57.500Z", "2317-11-21T17:46:40Z", {1}},
        {"0099-09-04T13:19:57.501Z", "2400-02-29T12:00:00.001Z", {3, 2}},
        {"2317-11-21T19:46:37.500+02:00", "2400-02-29T12:00:00Z", {2}},
    };
    for (const auto& [lower, upper, serials] : cases) {
        ParlivoMCPTranscriptQuery query;
        query.startedAtOrAfter = lower;
        query.endedAtBefore = upper;
        std::vector<std::string> ids;
        for (const auto& record : store.query(query).records) {
            ids.push_back(record.id);
        }
        std::vector<std::string> expected;
        for (int serial : serials) {
            expected.push_back(idOf(serial));
        }
        EXPECT_EQ(ids, expected) << lower << " " << upper;
    }
    // 2100 is divisible by 100 but not by 400, so it has no 29 February. Years with five digits or
    // a sign are refused as well.
    for (const std::string bad :
         {"2100-02-29T00:00:00Z", "10000-01-01T00:00:00Z", "-001-01-01T00:00:00Z", "0001-01-01"}) {
        EXPECT_EQ(refusal({bad, {}, {}, {}, {}, {}}),
                  ParlivoMCPHistoryError::invalidDate("startedAtOrAfter"))
            << bad;
    }
    EXPECT_EQ(refusal({{}, "2400-02-30T00:00:00Z", {}, {}, {}, {}}),
              ParlivoMCPHistoryError::invalidDate("endedAtBefore"));
}

TEST_F(StoreTest, QueriesAreRefusedBeforeAnyFileIsRead) {
    // An ordinary file at the root makes reading fail with a storage error. The bad limit is still
    // reported as such, so validation comes before disk access, and unlike a missing root this is
    // not treated as an empty history.
    testsupport::writeFile(root, "a file where the root belongs");
    ParlivoMCPTranscriptQuery query;
    query.limit = 0;
    EXPECT_EQ(refusal(query), ParlivoMCPHistoryError(Kind::invalidLimit));
    EXPECT_THROW(store.query({}), ParlivoMCPStorageError);
    EXPECT_THROW(store.listApplications(), ParlivoMCPStorageError);
}

TEST_F(StoreTest, ConcurrentCallsGiveTheAnswersOfASingleCall) {
    for (int app = 0; app < 4; ++app) {
        const std::string key = "app-" + std::to_string(app);
        for (int day = 1; day <= 9; ++day) {
            std::vector<double> endings;
            for (int i = 0; i < 20; ++i) {
                // The offset per application is smaller than the 7 second step, so no two records
                // end at the same instant.
                endings.push_back(k2025 + day * 86400 + i * 7 + app);
            }
            // Each file uses 20 serials and the days step by 20, so serials never overlap within
            // an application; the step of 1000 keeps the applications apart.
            writeApp(key, "com.example." + key, key, endings, app * 1000 + day * 20,
                     "2025-01-0" + std::to_string(day));
        }
    }
    // The expected answers come from a separate store, so the shared one has read nothing yet and
    // the threads also compete over its first read.
    const ParlivoMCPHistoryStore fresh(root, clock);
    const auto expectedApps = fresh.listApplications();
    ParlivoMCPTranscriptQuery query;
    query.limit = 37;
    query.order = Order::ascending;
    const auto expectedPage = fresh.query(query);

    std::vector<std::thread> threads;
    // The threads only count differences; the main thread checks the total after joining them all.
    std::atomic<int> mismatches{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 10; ++i) {
                if (store.listApplications() != expectedApps ||
                    store.query(query) != expectedPage) {
                    ++mismatches;
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(mismatches.load(), 0);
    // The files have not changed since the earlier reads, so the last read is expected to have
    // parsed none of them again.
    EXPECT_EQ(store.reader().lastParsedFileCount(), 0u);
}

TEST(TranscriptCursor, RoundTripsExactlyInBase64UrlWithoutPadding) {
    // Values that are easily altered by rounding: the payload must compare equal after decoding,
    // so the encoded number needs enough digits to restore the same double.
    for (double endedAt : {0.0, 0.1, -1e-300, 757382400.123456789, 1e15 + 0.5}) {
        const ParlivoMCPCursorPayload payload{1, endedAt, idOf(255), Order::ascending};
        const std::string text = encodeTranscriptCursor(payload);
        EXPECT_EQ(text.find_first_of("+/="), std::string::npos) << text;
        EXPECT_EQ(decodeTranscriptCursor(text, Order::ascending), payload);
    }
}

TEST(TranscriptCursor, AcceptsStandardAndPaddedFormsAndOtherKeyOrders) {
    const json payload = {
        {"v", 1}, {"endedAt", 12}, {"id", idOf(1)}, {"order", "descending"}, {"extra", true}};
    const std::string standard = core::base64Encode(payload.dump());
    const auto decoded = decodeTranscriptCursor(standard, Order::descending);
    EXPECT_EQ(decoded, (ParlivoMCPCursorPayload{1, 12, idOf(1), Order::descending}));
    // Written by hand to control the key order and the number forms. The whole numbers 1.0 and
    // 12.0 must decode like 1 and 12, and the unknown key in the first form is ignored.
    EXPECT_EQ(
        decodeTranscriptCursor(core::base64UrlEncode(R"({"order":"descending","id":")" +
                                                     std::string(json(idOf(1)).get<std::string>()) +
                                                     R"(","endedAt":12.0,"v":1.0})"),
                               Order::descending),
        decoded);
}

TEST(TranscriptCursor, RefusesAnythingMalformed) {
    const json good = {{"v", 1}, {"endedAt", 12.5}, {"id", idOf(1)}, {"order", "descending"}};
    auto with = [&](const char* key, json value) {
        json changed = good;
        // A discarded value is the signal to remove the key. A JSON null would not do, because it
        // would be stored under the key instead.
        if (value.is_discarded()) {
            changed.erase(key);
        } else {
            changed[key] = value;
        }
        return cursorFrom(changed);
    };
    const std::string valid = cursorFrom(good);
    std::string broken = valid;
    broken[3] = '*';
    std::string padded = std::string(2049, 'A');
    // Each pair holds a label for failure messages and a cursor. The valid payload is 87 bytes,
    // which encodes to 116 characters without padding; one more leaves a single character of 6
    // bits, too few for a byte. Version 2.0 is refused for its value, not for being a float, and
    // the order name is case-sensitive.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"too long", padded},
        {"not base64", broken},
        {"white space", valid.substr(0, 4) + " " + valid.substr(4)},
        {"one character too many", valid + "A"},
        {"not JSON", core::base64UrlEncode("{\"v\":1,")},
        {"not an object", core::base64UrlEncode("[1]")},
        {"version 2", with("v", 2)},
        {"version not whole", with("v", 1.5)},
        {"version 2 as float", with("v", 2.0)},
        {"version as text", with("v", "1")},
        {"no version", with("v", json(json::value_t::discarded))},
        {"no end", with("endedAt", json(json::value_t::discarded))},
        {"end as text", with("endedAt", "12.5")},
        {"id not a UUID", with("id", "12")},
        {"unknown order", with("order", "Descending")},
        {"empty", ""},
    };
    for (const auto& [name, text] : cases) {
        try {
            decodeTranscriptCursor(text, Order::descending);
            ADD_FAILURE() << name << " was accepted";
        } catch (const ParlivoMCPHistoryError& error) {
            EXPECT_EQ(error, ParlivoMCPHistoryError(Kind::invalidCursor)) << name;
        }
    }
    // A well-formed cursor used with the other order has its own error kind, distinct from a
    // malformed one.
    try {
        decodeTranscriptCursor(valid, Order::ascending);
        ADD_FAILURE() << "order mismatch accepted";
    } catch (const ParlivoMCPHistoryError& error) {
        EXPECT_EQ(error, ParlivoMCPHistoryError(Kind::cursorOrderMismatch));
    }
    // A cursor of exactly 2,048 characters is read.
    json large = good;
    // The empty entry goes in first so that the measured size already includes its key and quotes.
    // Each added "p" is then one byte, bringing the JSON to 1536 bytes, and 1536 / 3 * 4 is 2048
    // characters with no padding.
    large["pad"] = "";
    large["pad"] = std::string(1536 - large.dump().size(), 'p');
    const std::string longest = cursorFrom(large);
    ASSERT_EQ(longest.size(), 2048u);
    EXPECT_NO_THROW(decodeTranscriptCursor(longest, Order::descending));
}

}  // namespace
}  // namespace farvox::mcpkit
