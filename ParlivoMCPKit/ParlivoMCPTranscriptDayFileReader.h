#pragma once

// The read side of the transcript archive: one JSON day file per application folder and local
// day under the transcript root. The reader walks the tree, checks every candidate day file,
// leaves out and counts what fails, and returns the records of everything else. It never
// writes to the tree.

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "ParlivoMCPKit/ParlivoMCPTranscriptDayFileEntries.h"
#include "platform/core/Clock.h"
#include "platform/core/PrivateFiles.h"

namespace farvox::mcpkit {

class TranscriptSummaryCacheIndex;

namespace detail {
class FolderPass;
class ScanWorkers;
struct ScanFolder;
struct SettledCutoff;
}  // namespace detail

// One archived record, owning its texts (what readTranscriptDayFile gives; a load hands out the
// compact TranscriptRecordView instead). The session identifier is checked to be a UUID when the
// file is read but not kept: nothing in the kit uses it.
struct StoredTranscriptRecord {
    std::int64_t schemaVersion = 1;
    std::string id;        // canonical upper-case UUID text
    double startedAt = 0;  // seconds since 2001-01-01T00:00:00Z
    double endedAt = 0;
    std::string localDateKey;
    std::string timeZoneIdentifier;
    std::string applicationKey;
    std::string applicationName;
    std::string bundleIdentifier;
    std::string source;
    std::string originalTranscript;
    std::int64_t captureMethodVersion = 1;

    friend bool operator==(const StoredTranscriptRecord&, const StoredTranscriptRecord&) = default;
};

// The outcome of checking one day file's bytes.
struct TranscriptDayFileContents {
    // Records that passed every check, in file order.
    std::vector<StoredTranscriptRecord> records;
    // True when the file counts as skipped: it was refused as a whole (then `records` is
    // empty), or some of its records broke a per-record limit and were left out.
    bool counted = false;
};

// Checks the bytes of the day file `<applicationKey>/<dateKey>.json`.
// A file is refused as a whole when it is not valid JSON, lacks a key or holds a value of the
// wrong type, has an id or session id that is not a UUID, a format or record version other
// than 1, a capture-method version below 1, an application key that differs from the folder's
// or is longer than 200 characters, or a day key that differs from the file's name (in the
// file or in any record). A record that is otherwise well-formed but breaks a per-record limit
// (empty text or over 8,000 characters, name or bundle identifier over 500, empty time zone or
// over 200, empty source or over 100) is left out alone and the file is
// counted; so is a day file whose own name or bundle identifier is over 500 characters.
// Lengths count user-perceived characters; key equality treats canonically equivalent texts
// as equal.
TranscriptDayFileContents readTranscriptDayFile(std::string_view bytes,
                                                std::string_view applicationKey,
                                                std::string_view dateKey);

// An accepted record as a load hands it out: its texts are views into the text block of its
// day file and stay valid as long as the LoadedTranscriptHistory that holds the block.
struct TranscriptRecordView {
    std::string_view id;  // canonical upper-case UUID text
    double startedAt = 0;
    double endedAt = 0;
    std::string_view localDateKey;
    std::string_view timeZoneIdentifier;
    std::string_view applicationKey;
    std::string_view applicationName;
    std::string_view bundleIdentifier;
    std::string_view source;
    std::string_view originalTranscript;
};

// The accepted records of one day file with the text they point into: one allocation per file
// instead of one per text, shared between loads while the file does not change.
struct TranscriptDayFileBlock {
    std::string text;
    std::vector<TranscriptRecordView> records;
};

using TranscriptDayFileRecords = std::shared_ptr<const TranscriptDayFileBlock>;

// The result of one load: the accepted records, day file by day file in load order (folders
// and files by name, records in file order), and the number of day files and unlistable
// application folders that were left out in whole or in part.
struct LoadedTranscriptHistory {
    std::vector<TranscriptDayFileRecords> files;
    std::int64_t skippedFileCount = 0;

    std::size_t recordCount() const;
    template <typename Visit>
    void forEachRecord(Visit&& visit) const {
        for (const auto& file : files) {
            for (const auto& record : file->records) {
                visit(record);
            }
        }
    }
};

// The same checks as readTranscriptDayFile, with the accepted records in the compact form a load
// hands out; `counted` as there.
std::pair<TranscriptDayFileRecords, bool> readTranscriptDayFileBlock(
    std::string_view bytes, std::string_view applicationKey, std::string_view dateKey);

TranscriptDayFileSummary summarizeTranscriptDayFile(const TranscriptDayFileBlock& block,
                                                    bool counted);

// The tree as one scan saw it: the readable day files in load order and the skipped-file count
// of the whole tree, exactly as a full load would give them.
struct TranscriptArchiveScan : TranscriptDayFileList {
    std::int64_t skippedFileCount = 0;
    // False when day files of folders found as the summary cache recorded them were taken from
    // there without asking each for its status.
    bool everyFileChecked = true;
    // How many of the entries are keepable.
    std::size_t keepableCount = 0;
    // What the entries lie in: the summary cache as read and the blocks of earlier scans.
    std::vector<std::shared_ptr<const void>> storage;
    // The summary cache some entries lie in, each used only once it is checked there; and per
    // folder the cache's folder whose day files it took unasked and unchecked (see
    // ParlivoMCPTranscriptDayFileReader::Check), or kNoCacheFolder; empty when none did.
    static constexpr std::uint32_t kNoCacheFolder = 0xFFFF'FFFF;
    std::shared_ptr<const TranscriptSummaryCacheIndex> cache;
    std::vector<std::uint32_t> cacheFolders;

    // The files with records in the order a page visits them: newest latest record first, or
    // oldest earliest record first. They are merged from each folder's own order one at a time,
    // so a page touches only the files it visits and the next one of each folder. A folder's
    // order is the summary cache's where its files came from there, else made when first asked
    // for and kept with the scan, so that a repeated call does not sort them again.
    class VisitOrder {
      public:
        // The index of the next file; nullopt at the end, and when the summary cache's entry of
        // a file turned out damaged (then damaged() is true).
        std::optional<std::size_t> next();
        bool damaged() const { return damaged_; }

      private:
        friend struct TranscriptArchiveScan;
        struct Head {
            double end = 0;
            std::uint32_t folder = 0;
            std::uint32_t position = 0;
        };
        VisitOrder(const TranscriptArchiveScan& scan, bool newestFirst);
        std::optional<std::size_t> fileAt(std::uint32_t folder, std::uint32_t position) const;
        void push(std::uint32_t folder, std::uint32_t position);
        // True when `a` is visited after `b`.
        bool after(const Head& a, const Head& b) const;

        const TranscriptArchiveScan& scan_;
        bool newestFirst_;
        std::vector<Head> heads_;
        bool damaged_ = false;
    };
    VisitOrder visit(bool newestFirst) const;

  private:
    // The orders of the folders not taken from the cache: the files of folder f are
    // files[ends[f - 1]] … files[ends[f] - 1].
    struct Orders {
        std::vector<std::uint32_t> files;
        std::vector<std::uint32_t> ends;
    };
    const Orders& orders(bool newestFirst) const;

    mutable std::once_flag newestFirstMade_;
    mutable std::once_flag oldestFirstMade_;
    mutable Orders newestFirst_;
    mutable Orders oldestFirst_;
};

// Reads the tree under one transcript root. Day files that did not change since an earlier
// call are not read again: what was read is kept per path together with the file's identity
// (device and inode), size, modification time and status-change time, all in nanoseconds, and
// reused only while all of them are unchanged. Since a file written in place with the same
// size in the same timestamp tick would keep all of them, a file whose status-change time lies
// less than `recentWindow` before the clock's now is never kept: it is read again on the next
// call. Any later change of a kept file moves its status-change time past the kept one (the
// time cannot be set by anyone but the kernel), so a call always gives what a fresh read would
// give, as long as the system clock does not go back by more than the window. Files that are
// gone from the tree are dropped from what is kept.
//
// A scan needs every day file's summary (the skipped-file count covers the whole tree). A new
// process takes the summaries of unchanged files from the summary cache, read into memory of its
// own and used in place; the folders are listed, the status calls made and the files that have to
// be read parsed by a few threads that stay with the reader. The records themselves are read only
// for the files a caller asks for, so a page costs what its files cost; and where a page's scan
// finds a folder as the cache recorded it, its day files are not asked for their status either
// (Check).
//
// All calls may come from any thread; they are serialised.
class ParlivoMCPTranscriptDayFileReader {
  public:
    static constexpr std::int64_t kMaximumDayFileBytes = 33'554'432;
    static constexpr core::Duration kDefaultRecentWindow = std::chrono::seconds{5};

    // With a `summaryCache` path, the summaries of the kept day files are also kept in that
    // private file (0600, its folder 0700) for the next process: read on the first scan, used
    // only for files whose identity is unchanged, and written again when what is kept changed, by
    // a thread of its own (the destructor waits for it). A damaged, foreign or unreadable cache is
    // ignored and replaced. What another program does to the file after the first scan opened it
    // never changes what the reader copied of it; a part copied later is taken only while the file
    // is as it was, else the cache counts as damaged.
    ParlivoMCPTranscriptDayFileReader(std::filesystem::path transcriptRoot,
                                      const core::Clock& clock,
                                      core::Duration recentWindow = kDefaultRecentWindow,
                                      std::filesystem::path summaryCache = {});
    ~ParlivoMCPTranscriptDayFileReader();
    ParlivoMCPTranscriptDayFileReader(const ParlivoMCPTranscriptDayFileReader&) = delete;
    ParlivoMCPTranscriptDayFileReader& operator=(const ParlivoMCPTranscriptDayFileReader&) = delete;

    const std::filesystem::path& transcriptRoot() const { return transcriptRoot_; }

    // The root and the application folders are opened under the private-folder rule
    // (core::openPrivateFolder): each may be a symbolic link to a folder of the user's that
    // neither group nor others may write; a day file is never read through a link. Nothing at the
    // root (a dangling link included) gives an empty history. Throws
    // ParlivoMCPStorageError(invalidTranscriptRoot) when the root is not a folder or is a link the
    // rule refuses, and std::system_error when the root cannot be opened or listed. Everything
    // below the root is counted, never thrown; an application folder the rule refuses is left
    // out without being counted, as anything else that is no folder.
    LoadedTranscriptHistory loadRecords();

    // What a scan asks each day file.
    enum class Check {
        // Its status, in every folder.
        everyFile,
        // Its status only where its folder changed since the summary cache recorded it: the
        // archive replaces day files whole (a new file renamed over the old), which changes
        // their folder, so a folder found as recorded holds the day files recorded. For a
        // page, which reads the files it needs anyway; a file read that is not what the cache
        // recorded (rewritten in place by another program) has the next scan check every file.
        // After such a scan, once its folders are watched, a thread asks the day files it took
        // unasked for their status; one that changed has the next scan check every file, and so
        // correct the cache (the reader's end does when no scan comes).
        changedFolders,
    };

    // Every day file's summary; throws as loadRecords(). While the kernel reports no change below
    // the root, the last scan is the answer, if it checked as much. A page's scan sets its folders'
    // watches afterwards on a thread of their own, since a watch costs the kernel a pass over every
    // name of the folder; a folder that changed meanwhile, or too recently for a change to show,
    // has the next call scan again.
    std::shared_ptr<const TranscriptArchiveScan> scan(Check check = Check::everyFile);

    // The records of the day file `scan.files[file]` of one of the last scans. nullopt when the
    // file no longer holds what the scan saw (it changed or is gone): the caller scans again.
    // With `asItIsNow` the file is read as it is instead (nullopt only when it cannot be read at
    // all).
    std::optional<TranscriptDayFileRecords> records(const TranscriptArchiveScan& scan,
                                                    std::size_t file, bool asItIsNow = false);

    // Lets the work the last scan left for after its answer run on threads of its own: after a
    // page, watching its folders and asking the day files it took from the cache for their
    // status; writing the summary cache. A server calls it once its answer is written; otherwise
    // that work runs when the next call, or the reader's end, needs it.
    void runDeferredWork();

    // How many day files the last call read and decoded (the rest came from what was kept).
    std::size_t lastParsedFileCount() const;
    // How many day files the last call's scan asked for their status.
    std::size_t lastAskedFileCount() const;
    // How many day files are kept for reuse.
    std::size_t keptFileCount() const;

  private:
    // The records of a day file that was read, while the file keeps this identity.
    struct KeptRecords {
        TranscriptDayFileIdentity identity;
        TranscriptDayFileRecords records;
    };
    struct ReadResult;

    std::shared_ptr<const TranscriptArchiveScan> scanLocked(bool keepRecords, Check check);
    // The reader's threads, as many as a scan of `dayFiles` day files uses at least.
    detail::ScanWorkers& workersFor(std::size_t dayFiles);
    // Reads the day files the pass found changed, a few threads at once, in folder order.
    std::vector<ReadResult> readChangedFiles(const std::vector<detail::ScanFolder*>& listed,
                                             bool keepRecords,
                                             const detail::SettledCutoff& settled);
    // Fills `scan` from what the pass found and the files read, keeps the records of those read
    // for loadRecords(), and tells whether what may be kept changed since the last scan (or the
    // cache it read).
    bool assembleScan(TranscriptArchiveScan& scan, const detail::FolderPass& pass,
                      const std::vector<detail::ScanFolder*>& listed,
                      std::vector<ReadResult>& reads, bool keepRecords,
                      const detail::SettledCutoff& settled);
    // After a page's scan: watches its folders on a thread of their own, then asks the day files
    // it took from the cache unasked for their status (see Check::changedFolders).
    void watchAfterPage(const std::shared_ptr<const TranscriptArchiveScan>& scan,
                        const std::vector<detail::ScanFolder*>& listed,
                        const detail::SettledCutoff& settled);
    // True when the watch saw nothing change since the last scan; drains what it saw.
    bool unchangedSinceLastScan();
    // Waits for the folders' watches a page's scan is setting (starting them first if needed).
    void finishWatching();
    // Starts watching the folder open at `folder`; without a watch every scan is a full one.
    void watch(int folder);
    // The same from any thread: false when the watch could not be set (the caller then drops it).
    bool watchFolder(int folder) const;
    std::optional<TranscriptDayFileRecords> recordsLocked(const TranscriptArchiveScan& scan,
                                                          std::size_t file, bool asItIsNow);
    // Reads and checks one day file, and tells whether what it gave may be kept for later calls.
    ReadResult readDayFile(int directory, const std::string& name, std::string_view folder,
                           std::string_view dateKey, const detail::SettledCutoff& settled) const;
    detail::SettledCutoff settledCutoff() const;
    // The summary cache as read, its entries not yet checked; null when there is none, or it is
    // damaged, foreign or of another root.
    std::shared_ptr<const TranscriptSummaryCacheIndex> readSummaryCache() const;
    // Forgets the cache and everything taken from it, once an entry of it turned out damaged.
    void dropSummaryCache();
    void writeSummaryCache(const TranscriptArchiveScan& scan) const;
    // Has the writer thread write the cache of the scan left to write, if any; the destructor
    // waits for the last one.
    void handOverCacheWrite();
    void writeCacheWhenAsked();
    // Starts the watches a page's scan left to set, if any.
    void startWatching();
    // True when every day file `scan` took from the summary cache unasked, in folders of it open
    // as `folders`, still has the identity the cache recorded and a sound entry there.
    bool trustedFilesAsRecorded(
        const TranscriptArchiveScan& scan,
        const std::vector<std::pair<core::UniqueFd, TranscriptDayFileIdentity>>& folders) const;
    // Drops kept records whose file the scan does not hold as it was read.
    void pruneKeptRecords(const TranscriptArchiveScan& scan);

    std::filesystem::path transcriptRoot_;
    const core::Clock& clock_;
    core::Duration recentWindow_;
    std::filesystem::path summaryCache_;
    bool summaryCacheRead_ = false;
    mutable std::mutex mutex_;
    // The last whole scan: its keepable entries are what the next scan reuses.
    std::shared_ptr<const TranscriptArchiveScan> kept_;
    // The threads scans share, made by the first scan that has enough day files to need them.
    std::shared_ptr<void> workers_;
    // The summary cache as the first scan read it, while entries of it are in use.
    std::shared_ptr<const TranscriptSummaryCacheIndex> cache_;
    // Records read and kept, by "<folder>/<file name>".
    std::map<std::string, KeptRecords, std::less<>> keptRecords_;
    // Records a scan for loadRecords() read but may not keep (recently changed files), by the
    // index of their file in the scan.
    std::map<std::size_t, TranscriptDayFileRecords> scanRecords_;
    std::size_t lastParsedFileCount_ = 0;
    std::size_t lastAskedFileCount_ = 0;
    // A file of a folder taken from the summary cache was not what the cache recorded.
    bool checkEveryFileNext_ = false;
    // The change watch (inotify) of the tree as the last scan saw it; -1 when there is none.
    int changeWatch_ = -1;
    // Sets the folders' watches after a page's scan; `watchMissed_` when it could not, or a
    // folder may have changed before its watch was set.
    std::thread watching_;
    bool watchMissed_ = false;
    std::uint64_t watchedRootDevice_ = 0;
    std::uint64_t watchedRootInode_ = 0;
    std::shared_ptr<const TranscriptArchiveScan> lastScan_;
    // Set after a page's scan when a day file the cache vouched for had changed: the cache is
    // put right by the next scan, or else when the reader ends.
    bool cacheOutdated_ = false;
    // What a page's scan left to watch after its answer, and the scan to write then.
    bool watchPending_ = false;
    std::vector<std::pair<core::UniqueFd, TranscriptDayFileIdentity>> toWatch_;
    std::shared_ptr<const TranscriptArchiveScan> toWatchScan_;
    std::shared_ptr<const TranscriptArchiveScan> writeAfterAnswer_;
    // The cache writer: the scan to write next, if any.
    std::mutex writeMutex_;
    std::condition_variable writeWake_;
    std::shared_ptr<const TranscriptArchiveScan> pendingWrite_;
    bool stopWriting_ = false;
    std::thread writer_;
};

}  // namespace farvox::mcpkit
