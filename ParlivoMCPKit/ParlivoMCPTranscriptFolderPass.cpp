/*
 * Threads take numbered tasks from a shared counter, first the cache read if there is one, then
 * one folder each, and after that claim runs of day files in the folders that are ready. Each
 * file's status is compared with the entry kept under its name, which decides whether it must be
 * read again. State is published through atomics, and a progress counter wakes threads that found
 * nothing to do. A folder is counted as done exactly once, and the threads leave when all folders
 * are done.
 */
#include "ParlivoMCPKit/ParlivoMCPTranscriptFolderPass.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <system_error>
#include <utility>

#include "ParlivoMCPKit/ParlivoMCPTranscriptDayFileReader.h"
#include "ParlivoMCPKit/ParlivoMCPTranscriptScanWorkers.h"
#include "ParlivoMCPKit/ParlivoMCPTranscriptSummaryCache.h"

namespace farvox::mcpkit::detail {

namespace {

std::int64_t nanoseconds(const timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// Now by the clock the file system stamps its files with.
std::int64_t fileSystemNowNanoseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return nanoseconds(now);
}

}  // namespace

// The change time is part of the identity because a file's modification time can be set back after
// a rewrite, while the system moves the change time forward by itself.
TranscriptDayFileIdentity identityOf(const struct stat& status) {
    return TranscriptDayFileIdentity{static_cast<std::uint64_t>(status.st_dev),
                                     static_cast<std::uint64_t>(status.st_ino), status.st_size,
                                     nanoseconds(status.st_mtim), nanoseconds(status.st_ctim)};
}

// With the file system's now at 10 s, a recent of 9 s gives a folder cutoff of 8 s, and a recent
// of 5 s leaves it at 5 s.
SettledCutoff SettledCutoff::at(std::int64_t recent) {
    return SettledCutoff{recent, std::min(recent, fileSystemNowNanoseconds() - 2'000'000'000)};
}

const TranscriptDayFileEntry* KeptFolder::operator[](std::size_t i) const {
    const TranscriptDayFileEntry* entry = at(i);
    if (const TranscriptSummaryCacheIndex* in = cache != nullptr ? cache : scan->cache.get()) {
        in->fetch(entry);
    }
    return entry;
}

const TranscriptDayFileEntry* KeptFolder::at(std::size_t i) const {
    return cache != nullptr ? cache->entry(begin + i) : scan->files[begin + i];
}

// A lower-bound search, so it relies on the entries being in byte order of their names. With five
// entries it probes entry 2; if that name is smaller, it goes on with first = 3 and left = 2 and
// probes entry 4. An empty folder gives null without touching an entry.
const TranscriptDayFileEntry* KeptFolder::find(std::string_view name) const {
    std::size_t first = 0;
    std::size_t left = count;
    while (left > 0) {
        const std::size_t half = left / 2;
        if ((*this)[first + half]->name() < name) {
            first += half + 1;
            left -= half + 1;
        } else {
            left = half;
        }
    }
    return first < count && (*this)[first]->name() == name ? (*this)[first] : nullptr;
}

// Members are set in the order the class declares them: setup_ has to come first, and firstFolder_
// before tasks_. Three folders with a cache make four tasks, 0 for the cache and 1 to 3 for
// folders 0 to 2. Without a cache to read, cacheReady_ starts true so that nobody waits for it.
FolderPass::FolderPass(Setup setup, std::size_t threads)
    : setup_(std::move(setup)),
      listing_(setup_.folders.size()),
      cacheReady_(!setup_.readCache),
      firstFolder_(setup_.readCache ? 1 : 0),
      tasks_(setup_.folders.size() + firstFolder_),
      ownFolders_(threads) {
    for (auto& own : ownFolders_) {
        own.resize(setup_.folders.size());
    }
}

// Worker numbers index ownFolders_, so they must stay below the `threads` given to the
// constructor.
void FolderPass::run(ScanWorkers& workers) {
    workers.forEach(workers.count(), 1, [this](std::size_t worker, std::size_t) { work(worker); });
}

// Call this only after storing the state that waiters test. They read progress_ before testing, so
// a step made in between changes the value and their wait returns at once.
void FolderPass::advance() {
    progress_.fetch_add(1, std::memory_order_release);
    progress_.notify_all();
}

void FolderPass::waitForCache() {
    // Whoever took the first task is reading the cache.
    while (!cacheReady_.load(std::memory_order_acquire)) {
        const std::uint64_t seen = progress_.load(std::memory_order_acquire);
        // Tested again after reading progress_: had the cache become ready just before that read,
        // `seen` would already include its wake-up, and the wait could sleep through it.
        if (cacheReady_.load(std::memory_order_acquire)) {
            break;
        }
        progress_.wait(seen, std::memory_order_acquire);
    }
}

// Reads cachedIndex_ without a lock, so during a pass it may be called only after cacheReady_ was
// seen true. Once a cache was read, a folder it lacks is not looked up in the last scan.
KeptFolder FolderPass::keptFolder(std::string_view name) const {
    KeptFolder kept;
    const TranscriptDayFileList* list =
        cachedIndex_ ? &cachedIndex_->folders()
                     : static_cast<const TranscriptDayFileList*>(setup_.lastScan);
    if (list == nullptr) {
        return kept;
    }
    const auto found = std::lower_bound(list->folders.begin(), list->folders.end(), name);
    if (found == list->folders.end() || *found != name) {
        return kept;
    }
    kept.cache = cachedIndex_.get();
    kept.scan = cachedIndex_ ? nullptr : setup_.lastScan;
    kept.folder = static_cast<std::size_t>(found - list->folders.begin());
    kept.begin = list->folderBegin(kept.folder);
    // folderEnds holds running totals: if folder 1 begins at 3 and its end is 7, it has 4 files.
    kept.count = list->folderEnds[kept.folder] - kept.begin;
    kept.identity = list->folderIdentity(kept.folder);
    return kept;
}

bool FolderPass::sound(const TranscriptDayFileEntry* entry) const {
    const TranscriptSummaryCacheIndex* index =
        cachedIndex_ ? cachedIndex_.get() : setup_.cacheInUse;
    // Entries outside the index, such as those a scan made itself, need no check.
    return index == nullptr || !index->holds(entry) || index->check(entry);
}

void FolderPass::listFolder(ScanFolder& folder, const std::string& name) {
    folder.name = name;
    try {
        folder.directory = core::openPrivateFolderAt(setup_.root, folder.name);
        // The watch is set before the status and the names are taken, so a change made during the
        // listing is not missed.
        if (setup_.watchFolder && !setup_.watchFolder(folder.directory.get())) {
            watchFailed_ = true;
        }
        struct stat folderStatus {};
        if (::fstat(folder.directory.get(), &folderStatus) == 0) {
            folder.identity = identityOf(folderStatus);
        }
        waitForCache();
        const KeptFolder kept = keptFolder(folder.name);
        // A failed fstat leaves the identity empty. Ruling that out keeps two unknown identities
        // from passing as equal.
        if (kept.found() && folder.identity != TranscriptDayFileIdentity{} &&
            kept.identity == folder.identity) {
            folder.keptNames = kept;
            folder.namesKept = true;
            folder.count = kept.count;
            // Only across processes: within one, the watch has seen every change since the last
            // scan, but not which file it was.
            folder.fromCache = setup_.trustCache && kept.cache != nullptr;
        } else {
            folder.dayFiles = DayFileNames::list(folder.directory.get());
            folder.count = folder.dayFiles.size();
        }
        if (!folder.fromCache) {
            folder.statuses.assign(folder.count, DayFileStatus::missing);
        }
        if (!folder.namesKept) {
            folder.kept.assign(folder.count, nullptr);
        }
        if (folder.fromCache) {
            folder.keptCounted.store(cachedIndex_->countedFiles(folder.keptNames.folder),
                                     std::memory_order_relaxed);
        }
        // Set last, so that a failure at any step above leaves the folder unlisted.
        folder.listed = true;
    } catch (const core::FileError& error) {
        folder.counted = error.kind() != core::FileError::Kind::notFound &&
                         error.kind() != core::FileError::Kind::symbolicLink &&
                         error.kind() != core::FileError::Kind::notRegularFile;
    } catch (const std::system_error&) {
        folder.counted = true;
    }
    // Publishes the plain fields written above to threads that load `ready` with acquire. It is
    // reached after a failure too, and from here on those fields are only read by other threads.
    folder.ready.store(true, std::memory_order_release);
    advance();
}

void FolderPass::compare(ScanFolder& folder, std::size_t i,
                         const TranscriptDayFileIdentity& identity, const KeptFolder& kept,
                         std::size_t& counted) const {
    const TranscriptDayFileEntry* entry =
        folder.namesKept ? folder.keptNames[i] : kept.find(folder.dayFiles[i]);
    if (entry != nullptr && entry->keepable && entry->identity == identity && sound(entry)) {
        // Threads write here without a lock because each index belongs to one run and the elements
        // are separate bytes.
        folder.statuses[i] = DayFileStatus::unchanged;
        if (!folder.namesKept) {
            folder.kept[i] = entry;
        }
        counted += entry->counted;
    } else {
        folder.statuses[i] = DayFileStatus::toRead;
    }
}

void FolderPass::askStatuses(std::size_t worker, std::size_t f, std::size_t begin) {
    ScanFolder& folder = listing_[f];
    const KeptFolder kept = folder.namesKept ? folder.keptNames : keptFolder(folder.name);
    int directory = folder.directory.get();
    if (worker > 0) {
        auto& own = ownFolders_[worker][f];
        if (own.get() < 0) {
            // Only this worker touches its own row, so no lock is needed. If the open fails, the
            // shared descriptor serves instead.
            own = core::UniqueFd(::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        }
        if (own.get() >= 0) {
            directory = own.get();
        }
    }
    const std::size_t end = std::min(folder.count, begin + kStatusCallsPerRun);
    std::size_t counted = 0;
    // One byte more than the longest name, for the NUL that fstatat needs and a kept entry does
    // not store.
    char keptName[TranscriptDayFileEntry::kMaximumNameBytes + 1];
    for (std::size_t i = begin; i < end; ++i) {
        const char* path = nullptr;
        if (folder.namesKept) {
            // A damaged entry has the scan start again without the cache.
            if (!sound(folder.keptNames[i])) {
                folder.statuses[i] = DayFileStatus::missing;
                continue;
            }
            const std::string_view name = folder.keptNames[i]->name();
            std::memcpy(keptName, name.data(), name.size());
            keptName[name.size()] = '\0';
            path = keptName;
        } else {
            path = folder.dayFiles.path(i);
        }
        struct stat fileStatus {};
        // Links are not followed, so a link to a day file fails the regular-file test and counts
        // as missing, as does a file over the size limit.
        if (::fstatat(directory, path, &fileStatus, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(fileStatus.st_mode) ||
            fileStatus.st_size > ParlivoMCPTranscriptDayFileReader::kMaximumDayFileBytes) {
            folder.statuses[i] = DayFileStatus::missing;
        } else {
            compare(folder, i, identityOf(fileStatus), kept, counted);
        }
    }
    // Added before the run is reported done, so whoever sees the folder finished also sees its
    // full total.
    folder.keptCounted.fetch_add(counted, std::memory_order_relaxed);
    asked_.fetch_add(end - begin, std::memory_order_relaxed);
    // Rounds up: 150 files make (150 + 63) / 64 = 3 runs, starting at 0, 64 and 128, the last with
    // 22 files. Only the thread whose increment reaches that number reports the folder.
    const std::size_t runs = (folder.count + kStatusCallsPerRun - 1) / kStatusCallsPerRun;
    if (folder.runsDone.fetch_add(1, std::memory_order_acq_rel) + 1 == runs) {
        foldersDone_.fetch_add(1, std::memory_order_release);
        advance();
    }
}

void FolderPass::work(std::size_t worker) {
    while (true) {
        // Taken before looking for work, so that progress made during the search keeps the wait
        // below from sleeping.
        const std::uint64_t seen = progress_.load(std::memory_order_acquire);
        if (const std::size_t task = nextTask_.fetch_add(1); task < tasks_) {
            if (task < firstFolder_) {
                // The index must be stored before cacheReady_, whose release makes it visible to
                // the other threads.
                cachedIndex_ = setup_.readCache();
                cacheReady_.store(true, std::memory_order_release);
                advance();
            } else {
                ScanFolder& folder = listing_[task - firstFolder_];
                listFolder(folder, setup_.folders[task - firstFolder_]);
                // These folders have no runs that could report them done, so it happens here;
                // otherwise the threads would wait for them forever.
                if (!folder.listed || folder.count == 0 || folder.fromCache) {
                    foldersDone_.fetch_add(1, std::memory_order_release);
                    advance();
                }
            }
            continue;
        }
        if (foldersDone_.load(std::memory_order_acquire) == setup_.folders.size()) {
            return;
        }
        bool worked = false;
        // Day files are asked for once the cache is there to compare them with.
        for (std::size_t f = 0;
             f < listing_.size() && !worked && cacheReady_.load(std::memory_order_acquire); ++f) {
            ScanFolder& folder = listing_[f];
            if (!folder.ready.load(std::memory_order_acquire) || !folder.listed ||
                folder.fromCache) {
                continue;
            }
            // Claims a run. Late claims push nextRun past the count, which does no harm, as they
            // fail the test below.
            const std::size_t begin = folder.nextRun.fetch_add(kStatusCallsPerRun);
            if (begin < folder.count) {
                askStatuses(worker, f, begin);
                worked = true;
            }
        }
        if (!worked) {
            // The rest is being listed or asked for by other threads.
            progress_.wait(seen, std::memory_order_acquire);
        }
    }
}

}  // namespace farvox::mcpkit::detail
