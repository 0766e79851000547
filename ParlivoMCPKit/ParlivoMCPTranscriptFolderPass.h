#pragma once

// Internal to the day-file reader: the part of a scan that lists the application folders, reads
// the summary cache and asks the day files for their status, shared out to the scan's threads;
// and when a day file or folder has settled.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ParlivoMCPKit/ParlivoMCPTranscriptDayFileEntries.h"
#include "ParlivoMCPKit/ParlivoMCPTranscriptFolderListing.h"
#include "platform/core/PrivateFiles.h"

struct stat;

namespace farvox::mcpkit {
struct TranscriptArchiveScan;
class TranscriptSummaryCacheIndex;
}  // namespace farvox::mcpkit

namespace farvox::mcpkit::detail {

class ScanWorkers;

TranscriptDayFileIdentity identityOf(const struct stat& status);

// Files and folders changed since this are not kept: a change within the same tick of the file
// system's clock would not show. A folder, which vouches for its names and its files, is kept
// only when it has not changed for two seconds by the file system's own clock too (which the
// reader's clock need not follow; FAT stamps in steps of two seconds), so that any later change
// gives it another time.
struct SettledCutoff {
    // The reader's now less its recent window, in nanoseconds.
    std::int64_t recent = 0;
    // The same, or two seconds before the file system's now when that is earlier.
    std::int64_t folderModified = 0;

    static SettledCutoff at(std::int64_t recent);

    // A day file that may be kept.
    bool fileSettled(const TranscriptDayFileIdentity& file) const {
        return file.changedNanoseconds < recent && file.modifiedNanoseconds < recent;
    }
    // A folder that may vouch for its day files.
    bool folderSettled(const TranscriptDayFileIdentity& folder) const {
        return folder.modifiedNanoseconds < folderModified && folder.changedNanoseconds < recent;
    }
};

enum class DayFileStatus : std::uint8_t { missing, unchanged, toRead };

// What was kept of a folder, in the summary cache a scan reads or else in the last scan: its
// identity and its day files' entries in name order.
struct KeptFolder {
    const TranscriptSummaryCacheIndex* cache = nullptr;
    const TranscriptArchiveScan* scan = nullptr;
    std::size_t folder = 0;  // its index there
    std::size_t begin = 0;
    std::size_t count = 0;
    TranscriptDayFileIdentity identity{};

    bool found() const { return cache != nullptr || scan != nullptr; }
    // Entry i, fetched where it lies in the cache (see TranscriptSummaryCacheIndex::fetch).
    const TranscriptDayFileEntry* operator[](std::size_t i) const;
    // Entry i, not fetched: not to be read before it is checked.
    const TranscriptDayFileEntry* at(std::size_t i) const;
    // The entry of the day file `name`, or null.
    const TranscriptDayFileEntry* find(std::string_view name) const;
};

// One application folder as a pass finds it.
struct ScanFolder {
    std::string name;
    core::UniqueFd directory;
    // The folder itself as found before its names were taken.
    TranscriptDayFileIdentity identity{};
    // Its day files: the kept entries' names when it is as was kept (`namesKept`), else as
    // listed.
    KeptFolder keptNames;
    bool namesKept = false;
    DayFileNames dayFiles;
    std::size_t count = 0;
    bool listed = false;
    bool counted = false;
    // Its day files' status is not asked: they are the summary cache's.
    bool fromCache = false;
    // Per day file, once listed.
    std::vector<DayFileStatus> statuses;
    // The kept entry of each unchanged file; for names taken from the kept entries, those.
    std::vector<const TranscriptDayFileEntry*> kept;
    std::atomic<bool> ready{false};  // listed or failed; the vectors above are sized
    std::atomic<std::size_t> nextRun{0};
    std::atomic<std::size_t> runsDone{0};
    // How many of the unchanged files count as skipped.
    std::atomic<std::size_t> keptCounted{0};

    // Names taken from kept entries are sound: checked where they lie in the cache.
    std::string_view dayFileName(std::size_t i) const {
        return namesKept ? keptNames[i]->name() : dayFiles[i];
    }
};

// One pass over the folders, a few threads at once on a large archive: one thread reads the
// cache while the others list the application folders, and each listed folder's day files are
// asked for their status (most of what a scan costs) by whichever threads are free, in runs, as
// soon as the folder and the cache are there. Each status is compared at once with what was kept
// under the file's name. Anything but a folder, or a link the private-folder rule refuses, is left
// out without being counted; a folder that cannot be opened or listed is counted.
class FolderPass {
  public:
    struct Setup {
        int root = -1;
        // The application folders' names, in order.
        std::vector<std::string> folders;
        // Reads the summary cache; null when this pass does not read it.
        std::function<std::shared_ptr<const TranscriptSummaryCacheIndex>()> readCache;
        // Watches a folder as it is listed; null when the folders are watched after the scan.
        std::function<bool(int folder)> watchFolder;
        // Folders found as the cache recorded them keep their day files unasked.
        bool trustCache = false;
        // The last scan, and the summary cache its entries may lie in.
        const TranscriptArchiveScan* lastScan = nullptr;
        const TranscriptSummaryCacheIndex* cacheInUse = nullptr;
    };

    FolderPass(Setup setup, std::size_t threads);
    FolderPass(const FolderPass&) = delete;
    FolderPass& operator=(const FolderPass&) = delete;

    void run(ScanWorkers& workers);

    // After run(): the folders in order, the cache as read (null when not read or unusable),
    // whether a folder's watch failed and how many day files were asked for their status.
    std::vector<ScanFolder>& folders() { return listing_; }
    const std::shared_ptr<const TranscriptSummaryCacheIndex>& cacheRead() const {
        return cachedIndex_;
    }
    bool watchFailed() const { return watchFailed_.load(std::memory_order_relaxed); }
    std::size_t asked() const { return asked_.load(std::memory_order_relaxed); }
    // What was kept of a folder: the cache's if this pass read it, else the last scan's.
    KeptFolder keptFolder(std::string_view name) const;

  private:
    static constexpr std::size_t kStatusCallsPerRun = 64;

    void advance();
    void waitForCache();
    // An entry of the summary cache is used only once it is checked.
    bool sound(const TranscriptDayFileEntry* entry) const;
    void listFolder(ScanFolder& folder, const std::string& name);
    // Whether day file i of a folder is what was kept under its name; counts it if it is.
    void compare(ScanFolder& folder, std::size_t i, const TranscriptDayFileIdentity& identity,
                 const KeptFolder& kept, std::size_t& counted) const;
    // Asks day files begin … begin + kStatusCallsPerRun - 1 of folder f.
    void askStatuses(std::size_t worker, std::size_t f, std::size_t begin);
    // What each thread does until every folder is done.
    void work(std::size_t worker);

    Setup setup_;
    std::vector<ScanFolder> listing_;
    std::shared_ptr<const TranscriptSummaryCacheIndex> cachedIndex_;
    std::atomic<bool> cacheReady_;
    std::atomic<bool> watchFailed_{false};
    std::atomic<std::size_t> nextTask_{0};
    std::atomic<std::size_t> foldersDone_{0};
    std::atomic<std::size_t> asked_{0};
    std::atomic<std::uint64_t> progress_{0};
    // The first task reads the cache when there is one to read.
    std::size_t firstFolder_ = 0;
    std::size_t tasks_ = 0;
    // Each thread asks through descriptors of its own for the folders (opened again through
    // ".", so they are the very folders listed): threads sharing one descriptor all count
    // references on it at every call. Made before the threads run: a thread's first allocation
    // would set up a heap of its own.
    std::vector<std::vector<core::UniqueFd>> ownFolders_;
};

}  // namespace farvox::mcpkit::detail
