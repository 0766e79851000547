#include "ParlivoMCPKit/ParlivoMCPTranscriptDayFileReader.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <system_error>
#include <utility>

#include "ParlivoMCPKit/ParlivoMCPTranscriptCacheFileCopy.h"
#include "ParlivoMCPKit/ParlivoMCPTranscriptEntryBlocks.h"
#include "ParlivoMCPKit/ParlivoMCPTranscriptFolderListing.h"
#include "ParlivoMCPKit/ParlivoMCPTranscriptFolderPass.h"
#include "ParlivoMCPKit/ParlivoMCPTranscriptReadBuffers.h"
#include "ParlivoMCPKit/ParlivoMCPTranscriptRecordDecoding.h"
#include "ParlivoMCPKit/ParlivoMCPTranscriptScanWorkers.h"
#include "ParlivoMCPKit/ParlivoMCPTranscriptSummaryCache.h"
#include "platform/core/PrivateFiles.h"

namespace farvox::mcpkit {

using detail::CacheFileCopy;
using detail::DayFileStatus;
using detail::decodeDayFile;
using detail::EntryBlock;
using detail::FolderPass;
using detail::identityOf;
using detail::listNames;
using detail::makeBlock;
using detail::openTranscriptRoot;
using detail::RawDayFile;
using detail::ScanFolder;
using detail::scanThreadsFor;
using detail::ScanWorkers;
using detail::SettledCutoff;
using detail::threadParser;
using detail::threadReadBuffer;

namespace {

// What a day file takes in the summary cache, to tell from the cache's size how many day files
// there are: its entry with one group (most day files hold one application's records), and in the
// index where the entry lies and its places in its folder's two orders.
constexpr std::size_t kCacheBytesPerDayFile =
    sizeof(TranscriptDayFileEntry) + sizeof(TranscriptDayFileGroup) + 3 * sizeof(std::uint32_t);

}  // namespace

std::size_t LoadedTranscriptHistory::recordCount() const {
    std::size_t count = 0;
    for (const auto& file : files) {
        count += file->records.size();
    }
    return count;
}

ParlivoMCPTranscriptDayFileReader::ParlivoMCPTranscriptDayFileReader(
    std::filesystem::path transcriptRoot, const core::Clock& clock, core::Duration recentWindow,
    std::filesystem::path summaryCache)
    : transcriptRoot_(std::move(transcriptRoot)),
      clock_(clock),
      recentWindow_(recentWindow),
      summaryCache_(std::move(summaryCache)) {
    // A new process on a large history starts its threads at once: they are up by the time the
    // first call comes, instead of coming up one after the other while it waits.
    struct stat cacheStatus {};
    if (!summaryCache_.empty() && ::stat(summaryCache_.c_str(), &cacheStatus) == 0 &&
        cacheStatus.st_size > 0) {
        const std::size_t threads =
            scanThreadsFor(static_cast<std::size_t>(cacheStatus.st_size) / kCacheBytesPerDayFile);
        if (threads > 0) {
            // The first answer's scan, records and reply are built in memory the process has not
            // touched yet, where each new page costs as much as dozens of status calls. A thread
            // has the kernel map that much of the heap at once while the process starts, touches
            // it and hands it back to the heap, where the answer finds it. It stays there only
            // because ParlivoMCPMain.cpp tells malloc to serve such blocks from the heap and never
            // to give freed memory back to the kernel (mallopt); without that, the block would be
            // a mapping of its own, unmapped again when freed.
            constexpr std::size_t kFirstAnswerBytes = std::size_t{2} << 20;
            void* block = std::malloc(kFirstAnswerBytes);
            workers_ = std::make_shared<ScanWorkers>(threads, [block] {
                if (block == nullptr) {
                    return;
                }
                const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
                const auto at = reinterpret_cast<std::uintptr_t>(block);
                const std::uintptr_t first = (at + page - 1) & ~(page - 1);
                const std::uintptr_t end = (at + kFirstAnswerBytes) & ~(page - 1);
                // Best effort: without it (before Linux 5.14) the touches map the pages one by
                // one.
                ::madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
                auto* bytes = static_cast<volatile char*>(block);
                for (std::size_t offset = 0; offset < kFirstAnswerBytes; offset += page) {
                    bytes[offset] = 0;
                }
                std::free(block);
            });
        }
    }
}

namespace {

// The summary cache as read, and what was read of it.
struct CacheCopy {
    std::unique_ptr<CacheFileCopy> file;
    std::optional<TranscriptSummaryCacheIndex> index;
};

}  // namespace

std::shared_ptr<const TranscriptSummaryCacheIndex>
ParlivoMCPTranscriptDayFileReader::readSummaryCache() const {
    constexpr std::size_t kMaximumCacheBytes = 256u << 20;
    auto cache = std::make_shared<CacheCopy>();
    cache->file = CacheFileCopy::open(summaryCache_, kMaximumCacheBytes);
    if (!cache->file) {
        return nullptr;
    }
    try {
        const CacheFileCopy* file = cache->file.get();
        cache->index = TranscriptSummaryCacheIndex::read(
            file->bytes(), transcriptRoot_,
            [file](std::size_t offset, std::size_t length) { return file->fetch(offset, length); });
    } catch (const std::exception&) {
        cache->index.reset();
    }
    if (!cache->index) {
        return nullptr;
    }
    return {cache, &*cache->index};
}

void ParlivoMCPTranscriptDayFileReader::dropSummaryCache() {
    cache_.reset();
    kept_.reset();
    lastScan_.reset();
}

void ParlivoMCPTranscriptDayFileReader::writeSummaryCache(const TranscriptArchiveScan& scan) const {
    if (summaryCache_.empty()) {
        return;
    }
    TranscriptDayFileList list;
    for (std::size_t f = 0; f < scan.folders.size(); ++f) {
        const std::size_t before = list.files.size();
        for (std::size_t i = scan.folderBegin(f); i < scan.folderEnds[f]; ++i) {
            // What a page took from the cache unchecked is checked before it is written again;
            // a damaged cache is not (the next scan drops it).
            if (scan.cache && scan.cache->holds(scan.files[i]) &&
                !scan.cache->check(scan.files[i])) {
                return;
            }
            if (scan.files[i]->keepable) {
                list.files.push_back(scan.files[i]);
            }
        }
        if (list.files.size() > before) {
            list.folders.push_back(scan.folders[f]);
            list.folderIdentities.push_back(scan.folderIdentity(f));
            list.folderEnds.push_back(static_cast<std::uint32_t>(list.files.size()));
        }
    }
    // Best effort: without the cache the next process reads the day files again.
    try {
        const std::string bytes = encodeTranscriptSummaryCache(transcriptRoot_, list);
        if (!bytes.empty()) {
            core::ensurePrivateDirectory(summaryCache_.parent_path());
            core::writeFileAtomically(summaryCache_, bytes, 0600);
        }
    } catch (const std::exception&) {
    }
}

std::size_t ParlivoMCPTranscriptDayFileReader::lastParsedFileCount() const {
    std::lock_guard lock(mutex_);
    return lastParsedFileCount_;
}

std::size_t ParlivoMCPTranscriptDayFileReader::lastAskedFileCount() const {
    std::lock_guard lock(mutex_);
    return lastAskedFileCount_;
}

std::size_t ParlivoMCPTranscriptDayFileReader::keptFileCount() const {
    std::lock_guard lock(mutex_);
    return kept_ ? kept_->keepableCount : 0;
}

namespace {

std::string keptRecordsKey(std::string_view folder, std::string_view name) {
    std::string key;
    key.reserve(folder.size() + 1 + name.size());
    key.append(folder).append(1, '/').append(name);
    return key;
}

}  // namespace

void ParlivoMCPTranscriptDayFileReader::pruneKeptRecords(const TranscriptArchiveScan& scan) {
    for (auto it = keptRecords_.begin(); it != keptRecords_.end();) {
        const std::string_view key = it->first;
        const std::size_t slash = key.find('/');
        const std::string_view folder = key.substr(0, slash);
        const std::string_view name = key.substr(slash + 1);
        bool held = false;
        const auto folderAt = std::lower_bound(
            scan.folders.begin(), scan.folders.end(), folder,
            [](const std::string& f, std::string_view n) { return std::string_view(f) < n; });
        if (folderAt != scan.folders.end() && *folderAt == folder) {
            const std::size_t f = static_cast<std::size_t>(folderAt - scan.folders.begin());
            const auto begin =
                scan.files.begin() + static_cast<std::ptrdiff_t>(scan.folderBegin(f));
            const auto end = scan.files.begin() + scan.folderEnds[f];
            const auto file = std::lower_bound(
                begin, end, name,
                [](const TranscriptDayFileEntry* e, std::string_view n) { return e->name() < n; });
            held =
                file != end && (*file)->name() == name && (*file)->identity == it->second.identity;
        }
        it = held ? std::next(it) : keptRecords_.erase(it);
    }
}

struct ParlivoMCPTranscriptDayFileReader::ReadResult {
    bool readable = false;
    // May be kept for later calls: unchanged while it was read and not changed recently.
    bool keepable = false;
    TranscriptDayFileIdentity identity;
    TranscriptDayFileRecords records;
    std::shared_ptr<const TranscriptDayFileSummary> summary;
};

SettledCutoff ParlivoMCPTranscriptDayFileReader::settledCutoff() const {
    return SettledCutoff::at(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 (clock_.now() - recentWindow_).time_since_epoch())
                                 .count());
}

ParlivoMCPTranscriptDayFileReader::ReadResult ParlivoMCPTranscriptDayFileReader::readDayFile(
    int directory, const std::string& name, std::string_view folder, std::string_view dateKey,
    const SettledCutoff& settled) const {
    ReadResult result;
    const core::UniqueFd file(
        ::openat(directory, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    // A file that changes while it is read is read again, so that an answer never holds half of
    // a rewrite; one that keeps changing is taken as the last read found it, and not kept.
    constexpr int kAttempts = 3;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        struct stat before {};
        if (file.get() < 0 || ::fstat(file.get(), &before) != 0 || !S_ISREG(before.st_mode) ||
            before.st_size > kMaximumDayFileBytes) {
            return ReadResult{};
        }
        if (attempt > 0 && ::lseek(file.get(), 0, SEEK_SET) != 0) {
            return ReadResult{};
        }
        const auto bytes =
            threadReadBuffer().readAll(file.get(), before.st_size, kMaximumDayFileBytes);
        if (!bytes) {
            return ReadResult{};
        }
        const RawDayFile contents =
            decodeDayFile(threadParser(), bytes->data(), bytes->size(), true, folder, dateKey);
        result.readable = true;
        result.identity = identityOf(before);
        result.records = makeBlock(contents);
        result.summary = std::make_shared<const TranscriptDayFileSummary>(
            summarizeTranscriptDayFile(*result.records, contents.counted));
        struct stat after {};
        if (::fstat(file.get(), &after) == 0 && result.identity == identityOf(after)) {
            result.keepable = settled.fileSettled(result.identity);
            break;
        }
    }
    return result;
}

std::shared_ptr<const TranscriptArchiveScan> ParlivoMCPTranscriptDayFileReader::scan(Check check) {
    std::lock_guard lock(mutex_);
    return scanLocked(false, check);
}

void ParlivoMCPTranscriptDayFileReader::runDeferredWork() {
    std::lock_guard lock(mutex_);
    startWatching();
    handOverCacheWrite();
}

ParlivoMCPTranscriptDayFileReader::~ParlivoMCPTranscriptDayFileReader() {
    finishWatching();
    // A day file the cache vouched for changed without its folder, and no call came since to put
    // the cache right: a scan of every file does, for the next process.
    if (cacheOutdated_) {
        std::lock_guard lock(mutex_);
        try {
            scanLocked(false, Check::everyFile);
        } catch (const std::exception&) {
        }
        finishWatching();
    }
    handOverCacheWrite();
    {
        std::lock_guard lock(writeMutex_);
        stopWriting_ = true;
    }
    writeWake_.notify_all();
    if (writer_.joinable()) {
        writer_.join();
    }
    if (changeWatch_ >= 0) {
        ::close(changeWatch_);
    }
}

void ParlivoMCPTranscriptDayFileReader::handOverCacheWrite() {
    if (writeAfterAnswer_ == nullptr) {
        return;
    }
    std::unique_lock lock(writeMutex_);
    // Only the latest scan is written: one the writer has not taken yet is replaced.
    pendingWrite_ = std::move(writeAfterAnswer_);
    if (!writer_.joinable()) {
        try {
            writer_ = std::thread([this] { writeCacheWhenAsked(); });
        } catch (const std::system_error&) {
            const auto now = std::move(pendingWrite_);
            lock.unlock();
            writeSummaryCache(*now);
            return;
        }
    }
    lock.unlock();
    writeWake_.notify_one();
}

void ParlivoMCPTranscriptDayFileReader::writeCacheWhenAsked() {
    std::unique_lock lock(writeMutex_);
    while (true) {
        writeWake_.wait(lock, [this] { return pendingWrite_ != nullptr || stopWriting_; });
        if (pendingWrite_ == nullptr) {
            return;
        }
        const auto scan = std::move(pendingWrite_);
        lock.unlock();
        writeSummaryCache(*scan);
        lock.lock();
    }
}

bool ParlivoMCPTranscriptDayFileReader::trustedFilesAsRecorded(
    const TranscriptArchiveScan& scan,
    const std::vector<std::pair<core::UniqueFd, TranscriptDayFileIdentity>>& folders) const {
    char name[TranscriptDayFileEntry::kMaximumNameBytes + 1];
    for (std::size_t f = 0; f < scan.cacheFolders.size() && f < folders.size(); ++f) {
        if (scan.cacheFolders[f] == TranscriptArchiveScan::kNoCacheFolder) {
            continue;
        }
        for (std::size_t i = scan.folderBegin(f); i < scan.folderEnds[f]; ++i) {
            const TranscriptDayFileEntry* entry = scan.files[i];
            if (!scan.cache->check(entry)) {
                return false;
            }
            const std::string_view entryName = entry->name();
            std::memcpy(name, entryName.data(), entryName.size());
            name[entryName.size()] = '\0';
            struct stat status {};
            if (::fstatat(folders[f].first.get(), name, &status, AT_SYMLINK_NOFOLLOW) != 0 ||
                !S_ISREG(status.st_mode) || identityOf(status) != entry->identity) {
                return false;
            }
        }
    }
    return true;
}

void ParlivoMCPTranscriptDayFileReader::finishWatching() {
    startWatching();
    if (watching_.joinable()) {
        watching_.join();
    }
}

bool ParlivoMCPTranscriptDayFileReader::unchangedSinceLastScan() {
    finishWatching();
    if (changeWatch_ < 0 || !lastScan_ || watchMissed_) {
        return false;
    }
    bool changed = false;
    alignas(inotify_event) char events[4096];
    while (true) {
        const ssize_t got = ::read(changeWatch_, events, sizeof events);
        if (got > 0) {
            changed = true;
            continue;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0 && errno != EAGAIN) {
            changed = true;
        }
        break;
    }
    // The watch follows the folder it was set on; a root path that now leads elsewhere is a
    // change too.
    struct stat root {};
    return !changed && ::stat(transcriptRoot_.c_str(), &root) == 0 &&
           static_cast<std::uint64_t>(root.st_dev) == watchedRootDevice_ &&
           static_cast<std::uint64_t>(root.st_ino) == watchedRootInode_;
}

void ParlivoMCPTranscriptDayFileReader::watch(int folder) {
    if (!watchFolder(folder) && changeWatch_ >= 0) {
        ::close(changeWatch_);
        changeWatch_ = -1;
    }
}

bool ParlivoMCPTranscriptDayFileReader::watchFolder(int folder) const {
    if (changeWatch_ < 0) {
        return true;
    }
    // Through the descriptor's own link, so that the watch lies on the very folder that is
    // listed, whatever happens to its path meanwhile.
    constexpr std::uint32_t kChanges = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_CREATE |
                                       IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                                       IN_MOVE_SELF;
    const std::string link = "/proc/self/fd/" + std::to_string(folder);
    return ::inotify_add_watch(changeWatch_, link.c_str(), kChanges) >= 0;
}

LoadedTranscriptHistory ParlivoMCPTranscriptDayFileReader::loadRecords() {
    std::lock_guard lock(mutex_);
    const auto scan = scanLocked(true, Check::everyFile);
    const TranscriptArchiveScan& scanned = *scan;
    LoadedTranscriptHistory history;
    history.skippedFileCount = scanned.skippedFileCount;
    for (std::size_t i = 0; i < scanned.files.size(); ++i) {
        if (scanned.files[i]->recordCount == 0) {
            continue;
        }
        if (auto read = scanRecords_.find(i); read != scanRecords_.end()) {
            history.files.push_back(read->second);
        } else if (auto records = recordsLocked(scanned, i, true)) {
            history.files.push_back(*records);
        }
    }
    scanRecords_.clear();
    return history;
}

std::optional<TranscriptDayFileRecords> ParlivoMCPTranscriptDayFileReader::records(
    const TranscriptArchiveScan& scan, std::size_t file, bool asItIsNow) {
    std::lock_guard lock(mutex_);
    return recordsLocked(scan, file, asItIsNow);
}

std::optional<TranscriptDayFileRecords> ParlivoMCPTranscriptDayFileReader::recordsLocked(
    const TranscriptArchiveScan& scan, std::size_t file, bool asItIsNow) {
    const TranscriptDayFileEntry& entry = *scan.files[file];
    // Not what the scan took it for: a scan that took it from the summary cache unasked was
    // wrong about its folder, so the next one asks every file.
    auto notAsScanned = [&] {
        checkEveryFileNext_ = checkEveryFileNext_ || !scan.everyFileChecked;
        return std::nullopt;
    };
    if (scan.cache && scan.cache->holds(&entry) && !scan.cache->check(&entry)) {
        return notAsScanned();
    }
    const std::string& folder = scan.folders[scan.folderOf(file)];
    const std::string name(entry.name());
    std::string key = keptRecordsKey(folder, name);
    if (const auto kept = keptRecords_.find(key);
        kept != keptRecords_.end() && kept->second.identity == entry.identity) {
        return kept->second.records;
    }
    const std::string_view dateKey =
        std::string_view(name).substr(0, name.size() - kTranscriptDayFileExtension.size());
    ReadResult result;
    try {
        const std::optional<core::UniqueFd> root = openTranscriptRoot(transcriptRoot_);
        if (!root) {
            return notAsScanned();
        }
        const core::UniqueFd directory = core::openPrivateFolderAt(root->get(), folder);
        result = readDayFile(directory.get(), name, folder, dateKey, settledCutoff());
    } catch (const std::exception&) {
        return notAsScanned();
    }
    ++lastParsedFileCount_;
    if (!result.readable) {
        return notAsScanned();
    }
    if (!asItIsNow && (result.identity != entry.identity || !entry.sameSummary(*result.summary))) {
        return notAsScanned();
    }
    if (result.keepable) {
        keptRecords_.insert_or_assign(std::move(key), KeptRecords{result.identity, result.records});
    }
    return result.records;
}

std::shared_ptr<const TranscriptArchiveScan> ParlivoMCPTranscriptDayFileReader::scanLocked(
    bool keepRecords, Check check) {
    lastParsedFileCount_ = 0;
    lastAskedFileCount_ = 0;
    scanRecords_.clear();
    // What the last answer left to write goes now, if no one let it go since.
    handOverCacheWrite();
    if (cache_ && cache_->damaged()) {
        dropSummaryCache();
    }
    const bool trustCache = check == Check::changedFolders && !checkEveryFileNext_;
    if (!keepRecords && unchangedSinceLastScan() && (lastScan_->everyFileChecked || trustCache)) {
        return lastScan_;
    }
    lastScan_.reset();
    finishWatching();
    watchMissed_ = false;
    cacheOutdated_ = false;
    if (changeWatch_ >= 0) {
        ::close(changeWatch_);
    }
    changeWatch_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    const bool watchAfter = check == Check::changedFolders;
    auto result = std::make_shared<TranscriptArchiveScan>();
    const SettledCutoff settled = settledCutoff();

    // The summary cache is read once, by the first scan, while the folders are listed. Its size
    // tells roughly how many day files there are before any is listed.
    const bool readCache = !summaryCacheRead_ && !summaryCache_.empty();
    summaryCacheRead_ = true;
    std::size_t expectedFiles = kept_ ? kept_->files.size() : 0;
    if (readCache) {
        struct stat cacheStatus {};
        if (::stat(summaryCache_.c_str(), &cacheStatus) == 0 && cacheStatus.st_size > 0) {
            expectedFiles = static_cast<std::size_t>(cacheStatus.st_size) / kCacheBytesPerDayFile;
        }
    }
    ScanWorkers& workers = workersFor(expectedFiles);

    const std::optional<core::UniqueFd> root = openTranscriptRoot(transcriptRoot_);
    if (!root) {
        kept_ = result;
        keptRecords_.clear();
        return result;
    }
    watch(root->get());
    struct stat rootStatus {};
    if (::fstat(root->get(), &rootStatus) == 0) {
        watchedRootDevice_ = static_cast<std::uint64_t>(rootStatus.st_dev);
        watchedRootInode_ = static_cast<std::uint64_t>(rootStatus.st_ino);
    }
    std::vector<std::string> folders = listNames(root->get());
    std::erase_if(folders, [](const std::string& folder) {
        return folder.front() == '.' || !isTranscriptApplicationFolderName(folder);
    });

    FolderPass::Setup setup;
    setup.root = root->get();
    setup.folders = std::move(folders);
    if (readCache) {
        setup.readCache = [this] { return readSummaryCache(); };
    }
    if (!watchAfter) {
        setup.watchFolder = [this](int folder) { return watchFolder(folder); };
    }
    setup.trustCache = trustCache;
    setup.lastScan = kept_.get();
    setup.cacheInUse = cache_.get();
    FolderPass pass(std::move(setup), workers.count());
    pass.run(workers);
    lastAskedFileCount_ = pass.asked();
    if (pass.watchFailed() && changeWatch_ >= 0) {
        ::close(changeWatch_);
        changeWatch_ = -1;
    }
    const std::shared_ptr<const TranscriptSummaryCacheIndex>& cachedIndex = pass.cacheRead();
    if (cachedIndex) {
        cache_ = cachedIndex;
    }
    // A damaged entry discredits the whole cache: the scan starts again without it.
    if (cache_ && cache_->damaged()) {
        dropSummaryCache();
        return scanLocked(keepRecords, check);
    }
    std::vector<ScanFolder*> listed;
    listed.reserve(pass.folders().size());
    for (ScanFolder& folder : pass.folders()) {
        if (folder.listed) {
            listed.push_back(&folder);
        } else if (folder.counted) {
            ++result->skippedFileCount;
        }
    }
    std::vector<ReadResult> reads = readChangedFiles(listed, keepRecords, settled);
    const bool keptChanged = assembleScan(*result, pass, listed, reads, keepRecords, settled);
    kept_ = result;
    checkEveryFileNext_ = checkEveryFileNext_ && !result->everyFileChecked;
    pruneKeptRecords(*result);
    if (keptChanged && !summaryCache_.empty()) {
        writeAfterAnswer_ = result;
    }
    if (watchAfter && changeWatch_ >= 0) {
        watchAfterPage(result, listed, settled);
    }
    lastScan_ = result;
    return result;
}

ScanWorkers& ParlivoMCPTranscriptDayFileReader::workersFor(std::size_t dayFiles) {
    // The threads stay with the reader: ending them would hold up the answer.
    auto* workers = static_cast<ScanWorkers*>(workers_.get());
    if (workers == nullptr || workers->count() < scanThreadsFor(dayFiles) + 1) {
        workers_.reset();
        workers_ = std::make_shared<ScanWorkers>(scanThreadsFor(dayFiles));
        workers = static_cast<ScanWorkers*>(workers_.get());
    }
    return *workers;
}

std::vector<ParlivoMCPTranscriptDayFileReader::ReadResult>
ParlivoMCPTranscriptDayFileReader::readChangedFiles(const std::vector<ScanFolder*>& listed,
                                                    bool keepRecords,
                                                    const SettledCutoff& settled) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> toRead;
    for (std::size_t f = 0; f < listed.size(); ++f) {
        for (std::size_t i = 0; i < listed[f]->statuses.size(); ++i) {
            if (listed[f]->statuses[i] == DayFileStatus::toRead) {
                toRead.emplace_back(static_cast<std::uint32_t>(f), static_cast<std::uint32_t>(i));
            }
        }
    }
    // A few threads at once. Without a cache the listing is the first sign of the archive's
    // size.
    ScanWorkers& workers = workersFor(toRead.size() * 64);
    std::vector<ReadResult> reads(toRead.size());
    workers.forEach(toRead.size(), 1, [&](std::size_t, std::size_t r) {
        const ScanFolder& folder = *listed[toRead[r].first];
        const std::string name(folder.dayFileName(toRead[r].second));
        const std::string_view dateKey =
            std::string_view(name).substr(0, name.size() - kTranscriptDayFileExtension.size());
        try {
            reads[r] = readDayFile(folder.directory.get(), name, folder.name, dateKey, settled);
        } catch (const std::exception&) {
            reads[r] = ReadResult{};
        }
        // Only the summary is wanted: the records of a whole history are not held at once.
        if (!keepRecords) {
            reads[r].records.reset();
        }
    });
    lastParsedFileCount_ = toRead.size();
    return reads;
}

bool ParlivoMCPTranscriptDayFileReader::assembleScan(
    TranscriptArchiveScan& scanned, const FolderPass& pass, const std::vector<ScanFolder*>& listed,
    std::vector<ReadResult>& reads, bool keepRecords, const SettledCutoff& settled) {
    const std::shared_ptr<const TranscriptSummaryCacheIndex>& cachedIndex = pass.cacheRead();
    const std::size_t keptBefore =
        cachedIndex ? cachedIndex->fileCount() : (kept_ ? kept_->keepableCount : 0);
    std::size_t dayFileCount = 0;
    for (const ScanFolder* folder : listed) {
        dayFileCount += folder->count;
    }
    // Kept entries where they lie, new ones in a block of this scan's. The storage of the kept
    // entries comes along; when it has grown to many blocks, the kept entries that lie in blocks
    // are copied into the new one, so that a long-running process holds a bounded number of them.
    auto block = std::make_shared<EntryBlock>();
    constexpr std::size_t kMaximumStorageBlocks = 8;
    const bool compact = !cachedIndex && kept_ && kept_->storage.size() >= kMaximumStorageBlocks;
    std::size_t stillKept = 0;
    std::size_t newlyKept = 0;
    scanned.folders.reserve(listed.size());
    scanned.folderEnds.reserve(listed.size());
    scanned.files.reserve(dayFileCount);
    scanned.folderIdentities.reserve(listed.size());
    std::size_t read = 0;
    bool folderIdentitiesChanged = false;
    for (const ScanFolder* folder : listed) {
        scanned.folders.push_back(folder->name);
        scanned.skippedFileCount += static_cast<std::int64_t>(folder->keptCounted.load());
        bool allKept = true;
        if (folder->fromCache) {
            // As they lie in the cache, untouched.
            scanned.everyFileChecked = false;
            scanned.cacheFolders.resize(listed.size(), TranscriptArchiveScan::kNoCacheFolder);
            scanned.cacheFolders[scanned.folders.size() - 1] =
                static_cast<std::uint32_t>(folder->keptNames.folder);
            for (std::size_t i = 0; i < folder->count; ++i) {
                scanned.files.push_back(folder->keptNames.at(i));
            }
            stillKept += folder->count;
        }
        for (std::size_t i = 0; i < folder->statuses.size() && !folder->fromCache; ++i) {
            switch (folder->statuses[i]) {
                case DayFileStatus::missing:
                    ++scanned.skippedFileCount;
                    allKept = false;
                    break;
                case DayFileStatus::unchanged: {
                    const TranscriptDayFileEntry* entry =
                        folder->namesKept ? folder->keptNames[i] : folder->kept[i];
                    if (compact && !(cache_ && cache_->holds(entry))) {
                        entry = block->copy(*entry);
                    }
                    scanned.files.push_back(entry);
                    ++stillKept;
                    break;
                }
                case DayFileStatus::toRead: {
                    ReadResult& result = reads[read++];
                    allKept = allKept && result.readable && result.keepable;
                    if (!result.readable) {
                        ++scanned.skippedFileCount;
                        break;
                    }
                    const std::string_view name = folder->dayFileName(i);
                    const TranscriptDayFileEntry* entry =
                        block->add(name, result.identity, *result.summary, result.keepable);
                    scanned.skippedFileCount += entry->counted;
                    scanned.files.push_back(entry);
                    if (result.keepable) {
                        ++newlyKept;
                        if (keepRecords) {
                            keptRecords_.insert_or_assign(
                                keptRecordsKey(folder->name, name),
                                KeptRecords{result.identity, std::move(result.records)});
                        }
                    } else if (keepRecords) {
                        scanRecords_.emplace(scanned.files.size() - 1, std::move(result.records));
                    }
                    break;
                }
            }
        }
        scanned.folderEnds.push_back(static_cast<std::uint32_t>(scanned.files.size()));
        // The next scan may take this folder's names from here, and a new process's page its
        // day files, if it finds the folder as it is now: when every day file in it is kept, and
        // the folder has settled.
        TranscriptDayFileIdentity identity{};
        if (allKept && folder->count > 0 && settled.folderSettled(folder->identity)) {
            identity = folder->identity;
        }
        scanned.folderIdentities.push_back(identity);
        folderIdentitiesChanged =
            folderIdentitiesChanged || identity != pass.keptFolder(folder->name).identity;
    }
    if (cachedIndex) {
        scanned.storage.push_back(cachedIndex);
    } else if (compact) {
        if (cache_) {
            scanned.storage.push_back(cache_);
        }
    } else if (kept_) {
        scanned.storage = kept_->storage;
    }
    scanned.storage.push_back(std::move(block));
    scanned.cache = cache_;
    scanned.keepableCount = stillKept + newlyKept;
    return newlyKept > 0 || stillKept != keptBefore || folderIdentitiesChanged;
}

void ParlivoMCPTranscriptDayFileReader::watchAfterPage(
    const std::shared_ptr<const TranscriptArchiveScan>& scan,
    const std::vector<ScanFolder*>& listed, const SettledCutoff& settled) {
    std::vector<std::pair<core::UniqueFd, TranscriptDayFileIdentity>> watched;
    watched.reserve(listed.size());
    for (ScanFolder* folder : listed) {
        // A change within the tick of a folder's last one would leave its status as the scan
        // found it: only a folder that had settled is taken as unchanged until its watch.
        if (!settled.folderSettled(folder->identity)) {
            watchMissed_ = true;
        }
        watched.emplace_back(std::move(folder->directory), folder->identity);
    }
    if (watchMissed_) {
        return;
    }
    toWatch_ = std::move(watched);
    toWatchScan_ = scan;
    watchPending_ = true;
}

void ParlivoMCPTranscriptDayFileReader::startWatching() {
    if (!watchPending_) {
        return;
    }
    watchPending_ = false;
    auto setWatches = [this, watched = std::move(toWatch_), scan = std::move(toWatchScan_)] {
        for (const auto& [directory, identity] : watched) {
            struct stat status {};
            if (!watchFolder(directory.get()) || ::fstat(directory.get(), &status) != 0 ||
                identityOf(status) != identity) {
                watchMissed_ = true;
            }
        }
        // From here on the watches see every change; what changed before is asked now.
        if (!scan->everyFileChecked && !watchMissed_ && !trustedFilesAsRecorded(*scan, watched)) {
            watchMissed_ = true;
            cacheOutdated_ = true;
        }
    };
    try {
        watching_ = std::thread(std::move(setWatches));
    } catch (const std::system_error&) {
        watchMissed_ = true;
    }
}

}  // namespace farvox::mcpkit
