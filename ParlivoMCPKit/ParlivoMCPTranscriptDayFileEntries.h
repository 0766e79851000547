#pragma once

// What a scan knows of each day file without its transcript texts: the summary of its records,
// its identity, and the fixed-layout entries and lists that both a scan in memory and the
// summary cache file hold, with the rules for the names of application folders and day files.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace farvox::mcpkit {

// The extension of every day file: "<date key>.json".
inline constexpr std::string_view kTranscriptDayFileExtension = ".json";

// True when every Unicode scalar of `name` is a letter, mark or number, ".", "-" or "_", and
// the name is neither empty, "." nor "..".
bool isTranscriptApplicationFolderName(std::string_view name);
// True when `name` is four, two and two Unicode decimal digits joined by "-".
bool isTranscriptDateKey(std::string_view name);
// True when `name` is a day file's: "<date key>.json".
bool isTranscriptDayFileName(std::string_view name);

// The names of one application group, as the listing counts records: by bundle identifier,
// or by application key where that is empty, in canonical (NFC) form, with the application
// name and bundle identifier of the group's first record. Many day files share one.
struct TranscriptApplicationNames {
    std::string key;
    std::string applicationName;
    std::string bundleIdentifier;

    friend bool operator==(const TranscriptApplicationNames&,
                           const TranscriptApplicationNames&) = default;
};

// The records of one day file of one application group.
struct TranscriptApplicationGroup {
    std::shared_ptr<const TranscriptApplicationNames> names;
    std::int64_t count = 0;
    double earliest = 0;  // least end time
    double latest = 0;    // greatest end time

    friend bool operator==(const TranscriptApplicationGroup& a,
                           const TranscriptApplicationGroup& b) {
        return *a.names == *b.names && a.count == b.count && a.earliest == b.earliest &&
               a.latest == b.latest;
    }
};

// What a day file holds, without any transcript text: whether it counts as skipped, how many
// records it gave, the range of their end times, their latest start and its application groups
// in first-seen order.
struct TranscriptDayFileSummary {
    bool counted = false;
    std::int64_t recordCount = 0;
    double earliestEndedAt = 0;
    double latestEndedAt = 0;
    double latestStartedAt = 0;
    std::vector<TranscriptApplicationGroup> groups;

    friend bool operator==(const TranscriptDayFileSummary&,
                           const TranscriptDayFileSummary&) = default;
};

// Device, inode, size, modification and status-change time (nanoseconds) of a day file: while
// all of them stay the same, the file is taken to hold what it held when it was read.
struct TranscriptDayFileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNanoseconds = 0;
    std::int64_t changedNanoseconds = 0;

    friend bool operator==(const TranscriptDayFileIdentity&,
                           const TranscriptDayFileIdentity&) = default;
};

// The application names and bundle identifier of one group as a scan holds them: views into
// the storage of the scan.
struct TranscriptApplicationNamesView {
    std::string_view key;
    std::string_view applicationName;
    std::string_view bundleIdentifier;
};

// A names record: the sizes of the group key, application name and bundle identifier, then
// their bytes. Entries in memory and in the summary cache use the same layout.
struct TranscriptApplicationNamesRecordHeader {
    std::uint32_t keySize = 0;
    std::uint32_t applicationNameSize = 0;
    std::uint32_t bundleIdentifierSize = 0;
    std::uint32_t reserved = 0;
};

// One application group of a day file as a scan holds it. Its names lie elsewhere in the same
// storage, `namesOffset` bytes from the group itself (a storage may be the summary cache file as
// read, where no pointer would hold). So names() is only asked of a group where it lies, never of a
// copy.
struct TranscriptDayFileGroup {
    std::int64_t namesOffset = 0;
    std::int64_t count = 0;
    double earliest = 0;  // least end time
    double latest = 0;    // greatest end time

    TranscriptApplicationNamesView names() const;
};

// A day file a scan could read, with its summary. A year of history has thousands of them and
// a new process pays for every page of memory it touches, so an entry has a fixed layout
// without pointers, is followed directly by its `groupCount` groups, and lies where it was made:
// in the copy of the summary cache file the process read, or in a block a scan allocated.
struct TranscriptDayFileEntry {
    // "<date key>.json": eight digits of at most four bytes, two hyphens and the extension.
    static constexpr std::size_t kMaximumNameBytes = 39;

    // In the summary cache, of the rest of the entry and its groups as they lie there (each entry
    // there is checked when it is first used); elsewhere 0.
    std::uint64_t checksum = 0;
    TranscriptDayFileIdentity identity;
    double earliestEndedAt = 0;
    double latestEndedAt = 0;
    double latestStartedAt = 0;
    std::uint32_t recordCount = 0;
    std::uint16_t groupCount = 0;
    std::uint8_t counted = 0;  // the file counts as skipped
    // May be used by the next scan and kept in the summary cache: unchanged while it was read and
    // not changed recently.
    std::uint8_t keepable = 0;
    std::uint8_t nameLength = 0;
    char nameBytes[kMaximumNameBytes] = {};

    // Never beyond the entry, even where nameLength has not been checked yet.
    std::string_view name() const {
        return {nameBytes, nameLength <= kMaximumNameBytes ? nameLength : kMaximumNameBytes};
    }
    const TranscriptDayFileGroup* groups() const {
        return reinterpret_cast<const TranscriptDayFileGroup*>(this + 1);
    }
    // True when the entry says what `summary` says.
    bool sameSummary(const TranscriptDayFileSummary& summary) const;
};

// Day files in load order: application folders by name, and the files of each folder by name.
struct TranscriptDayFileList {
    std::vector<std::string> folders;
    // The files of folder f are files[folderEnds[f - 1]] … files[folderEnds[f] - 1].
    std::vector<std::uint32_t> folderEnds;
    std::vector<const TranscriptDayFileEntry*> files;
    // Per folder (or none at all, for none of them): the folder itself as it was when its names
    // were last listed, if every day file in it was kept and neither it nor they had changed
    // for a while; all zero otherwise. Adding, removing or renaming a file changes a folder, so
    // a folder found as it was holds the same names, and need not be listed again; and since
    // the archive replaces a day file by renaming a new one over it, the same day files.
    std::vector<TranscriptDayFileIdentity> folderIdentities;

    std::size_t folderOf(std::size_t file) const;
    TranscriptDayFileIdentity folderIdentity(std::size_t folder) const {
        return folder < folderIdentities.size() ? folderIdentities[folder]
                                                : TranscriptDayFileIdentity{};
    }
    std::size_t folderBegin(std::size_t folder) const {
        return folder == 0 ? 0 : folderEnds[folder - 1];
    }
};

}  // namespace farvox::mcpkit
