#pragma once

// The day-file summaries of a transcript root, kept between processes in a private cache file,
// so that a new process knows every unchanged day file without reading it. The file holds the
// root's path, a table of the application names and bundle identifiers the summaries use, per
// application folder its identity (see TranscriptDayFileList::folderIdentities), how many of its
// day files count as skipped and the order in which a page visits those with records, an index of
// where each day file's entry lies, and the entries themselves (name, identity and summary:
// counts and end times, never a transcript text) laid out exactly as a scan holds them in memory,
// so that a new process uses them where it read the file into memory.
//
// Everything before the entries is checked, against its checksum too, when the file is read; an
// entry is checked, against a checksum of its own, when it is first used. So a page that needs a
// few day files out of thousands touches the few. A file that is damaged, of another format or of
// another root is not used.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ParlivoMCPKit/ParlivoMCPTranscriptDayFileEntries.h"

namespace farvox::mcpkit {

// Every entry of `files` goes in; the caller passes only those it may keep.
std::string encodeTranscriptSummaryCache(const std::filesystem::path& transcriptRoot,
                                         const TranscriptDayFileList& files);

// What reading a whole cache checks besides its structure.
enum class TranscriptSummaryCacheChecksums {
    verify,
    // For exploring the structure checks with arbitrary bytes.
    ignore,
};

// A cache file as read, before its entries are checked. Its entries lie in the bytes it was read
// from and are valid while those stay where they are; each is used only once check() passed.
class TranscriptSummaryCacheIndex {
  public:
    // Reads everything but the entries; nullopt for a cache that is damaged there, of another
    // format or of another root, and for bytes that do not start at an 8-byte boundary.
    static std::optional<TranscriptSummaryCacheIndex> read(
        std::string_view bytes, const std::filesystem::path& transcriptRoot);
    // The same for bytes that are there only once `fetch(offset, length)` made them so (false
    // when it could not): the index when it is read, an entry before it is checked or fetch()ed.
    using Fetch = std::function<bool(std::size_t offset, std::size_t length)>;
    static std::optional<TranscriptSummaryCacheIndex> read(
        std::string_view bytes, const std::filesystem::path& transcriptRoot, Fetch fetch);

    // The day files in load order; their entries are not checked, nor fetched.
    TranscriptDayFileList list() const;
    // The same without the files: the folders, where each one's files end, and identities.
    const TranscriptDayFileList& folders() const { return folderList_; }
    std::size_t fileCount() const { return fileCount_; }
    // Day file i of list().files, not fetched.
    const TranscriptDayFileEntry* entry(std::size_t file) const;
    // Has the bytes of an entry (one of list().files) fetched, so that it may be read before it
    // is checked; a damaged entry may read as anything, but only within the cache.
    void fetch(const TranscriptDayFileEntry* entry) const;
    // How many day files of folder f count as skipped.
    std::uint32_t countedFiles(std::size_t folder) const { return folders_[folder].counted; }
    // The day files of folder f that have records, as indexes among the folder's files: newest
    // latest record first, or oldest earliest record first.
    std::span<const std::uint32_t> newestFirst(std::size_t folder) const;
    std::span<const std::uint32_t> oldestFirst(std::size_t folder) const;

    bool holds(const TranscriptDayFileEntry* entry) const;
    // True when the entry is one of list().files and whole and undamaged: its checksum, name,
    // counts, times and groups, and every group's names record. Only then may it be used. Each
    // entry is checked once; calls may come from any thread.
    bool check(const TranscriptDayFileEntry* entry) const;
    // True once an entry failed its check: the cache is not to be trusted any more.
    bool damaged() const { return damaged_->load(std::memory_order_relaxed); }

  private:
    friend std::optional<TranscriptDayFileList> decodeTranscriptSummaryCache(
        std::string_view, const std::filesystem::path&, TranscriptSummaryCacheChecksums);

    static std::optional<TranscriptSummaryCacheIndex> read(
        std::string_view bytes, const std::filesystem::path& transcriptRoot, bool verifyChecksum,
        Fetch fetch);
    bool check(const TranscriptDayFileEntry* entry, bool verifyChecksum) const;

    struct Folder {
        std::uint32_t counted = 0;
        std::uint32_t withRecords = 0;
        // Where the folder's two orders lie in the bytes.
        std::size_t newestFirstAt = 0;
        std::size_t oldestFirstAt = 0;
    };

    std::size_t offset(std::size_t file) const;

    std::string_view bytes_;
    Fetch fetch_;
    // The folders of list(), without their files.
    TranscriptDayFileList folderList_;
    std::size_t offsetsAt_ = 0;
    std::size_t fileCount_ = 0;
    // Per entry: not checked yet (0), sound (1) or damaged (2).
    std::unique_ptr<std::atomic<std::uint8_t>[]> checked_;
    std::unique_ptr<std::atomic<bool>> damaged_ = std::make_unique<std::atomic<bool>>(false);
    std::vector<Folder> folders_;
    // Where each names record starts, in order.
    std::vector<std::size_t> namesAt_;
};

// The cache's day files, every entry checked, with entries that lie in `bytes`: valid while those
// bytes stay where they are. nullopt for anything but a whole, undamaged cache of
// `transcriptRoot`, and for bytes that do not start at an 8-byte boundary.
std::optional<TranscriptDayFileList> decodeTranscriptSummaryCache(
    std::string_view bytes, const std::filesystem::path& transcriptRoot,
    TranscriptSummaryCacheChecksums checksums = TranscriptSummaryCacheChecksums::verify);

// The checksum the cache uses: over its index, and over each entry after the entry's own
// checksum together with its groups.
std::uint64_t transcriptSummaryCacheChecksum(std::string_view bytes);

}  // namespace farvox::mcpkit
