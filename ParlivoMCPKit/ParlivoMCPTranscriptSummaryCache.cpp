/*
 * Turns a list of day-file entries into one block of bytes and reads such a block in place,
 * without copying the entries out. The block holds a header, the names records, the folders, an
 * index of entry offsets and visiting orders, the total size and a checksum, and after these the
 * entries with their groups. Reading checks everything up to the first entry at once, but an entry
 * is checked only when asked for, and the outcome is remembered. Decoding instead checks every
 * entry and order before it returns a list. Entries, orders and lists point into the bytes, which
 * must outlive them.
 */
#include "ParlivoMCPKit/ParlivoMCPTranscriptSummaryCache.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "platform/core/Text.h"

namespace farvox::mcpkit {

namespace {

// "FVXDAYS" and the format version.
constexpr std::string_view kMagic = "FVXDAYS5";

// The file holds entries and groups as they lie in memory; another layout is another format.
static_assert(std::is_trivially_copyable_v<TranscriptDayFileEntry> &&
              std::is_standard_layout_v<TranscriptDayFileEntry>);
static_assert(std::is_trivially_copyable_v<TranscriptDayFileGroup> &&
              std::is_standard_layout_v<TranscriptDayFileGroup>);
// With sizes in multiples of 8, an entry and its groups end where the next entry may begin, so
// entries need no padding between them.
static_assert(sizeof(TranscriptDayFileEntry) % 8 == 0 && alignof(TranscriptDayFileEntry) == 8);
static_assert(sizeof(TranscriptDayFileGroup) % 8 == 0 && alignof(TranscriptDayFileGroup) == 8);

// A 64-bit checksum over whole words in four independent lanes: damage shows, and a cache of
// megabytes costs a fraction of a millisecond.
std::uint64_t checksumOf(std::string_view bytes) {
    // The length goes into the first lane because the last word is filled up with zeros: without
    // it, a text and the same text with one zero byte more could give the same sum.
    std::uint64_t lanes[4] = {0x9e3779b97f4a7c15ull ^ bytes.size(), 0xc2b2ae3d27d4eb4full,
                              0x165667b19e3779f9ull, 0x27d4eb2f165667c5ull};
    std::size_t at = 0;
    for (; at + 32 <= bytes.size(); at += 32) {
        for (int lane = 0; lane < 4; ++lane) {
            std::uint64_t word = 0;
            std::memcpy(&word, bytes.data() + at + 8 * lane, 8);
            lanes[lane] = (lanes[lane] ^ word) * 0x100000001b3ull;
            // Multiplying carries changes only towards the higher bits; the shift brings them back
            // down, so that the next word meets them everywhere.
            lanes[lane] ^= lanes[lane] >> 29;
        }
    }
    std::uint64_t hash = lanes[0];
    for (int lane = 1; lane < 4; ++lane) {
        hash = (hash ^ lanes[lane]) * 0x100000001b3ull;
        hash ^= hash >> 29;
    }
    // What is left after the last full 32 bytes, a word at a time: 45 bytes make one round of the
    // lanes, then a word of 8 bytes and one of 5 with three zeros.
    for (; at < bytes.size(); at += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, bytes.data() + at, std::min<std::size_t>(8, bytes.size() - at));
        hash = (hash ^ word) * 0x100000001b3ull;
        hash ^= hash >> 29;
    }
    return hash ^ (hash >> 32);
}

// Rounds up to a multiple of 8: 13 becomes 16, while 16 and 0 stay as they are.
std::size_t padded(std::size_t size) {
    return (size + 7) & ~std::size_t{7};
}

class Writer {
  public:
    template <typename T>
    void put(const T& value) {
        bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
    }
    void raw(std::string_view value) {
        bytes.append(value);
        // The padding follows from the length of everything written so far, not of this value, so
        // an empty value still brings the end to an 8-byte boundary. The reader counts its padding
        // from the start of the bytes in the same way.
        bytes.resize(padded(bytes.size()), '\0');
    }
    std::string bytes;
};

// Walks the bytes from front to back. Each read goes through need(), which throws when the range
// does not fit or cannot be fetched, so callers need no check of their own after a read. It keeps
// a reference to the fetch function, which has to stay in place while the reader is used.
class Reader {
  public:
    Reader(std::string_view bytes, const TranscriptSummaryCacheIndex::Fetch& fetch)
        : bytes_(bytes), fetch_(fetch) {}

    template <typename T>
    T get() {
        T value{};
        need(sizeof value);
        // Copied out, so the value may lie at an offset that does not suit its type.
        std::memcpy(&value, bytes_.data() + at_, sizeof value);
        at_ += sizeof value;
        return value;
    }
    // `size` bytes, then the padding to the next 8-byte boundary (only the padding for 0).
    std::string_view raw(std::size_t size) {
        need(size);
        const std::string_view value = bytes_.substr(at_, size);
        at_ += size;
        need(padded(at_) - at_);
        at_ = padded(at_);
        return value;
    }
    // An object of `size` bytes that lies in the bytes themselves.
    const char* in(std::size_t size) {
        need(size);
        const char* object = bytes_.data() + at_;
        at_ += size;
        return object;
    }
    std::size_t offset() const { return at_; }
    bool atEnd() const { return at_ == bytes_.size(); }

    struct Damaged {};

  private:
    void need(std::size_t size) const {
        // The position never passes the end, so the subtraction cannot wrap, as a sum of position
        // and a huge size from the file could. The length is tested first, so that no range beyond
        // the bytes is ever asked for.
        if (bytes_.size() - at_ < size || (fetch_ && !fetch_(at_, size))) {
            throw Damaged{};
        }
    }
    std::string_view bytes_;
    const TranscriptSummaryCacheIndex::Fetch& fetch_;
    std::size_t at_ = 0;
};

// The part of an entry its own checksum covers: the rest of it and its groups.
std::string_view checkedPart(const char* entry, std::size_t size) {
    constexpr std::size_t kChecksumBytes = sizeof(TranscriptDayFileEntry::checksum);
    // The checksum has to come first, so that what it covers is one unbroken run behind it.
    static_assert(offsetof(TranscriptDayFileEntry, checksum) == 0);
    return {entry + kChecksumBytes, size - kChecksumBytes};
}

// The size follows from the entry's own group count. For an entry from a cache that number may be
// damaged, so it has to be held against the bytes that are left before the size is used to read.
std::size_t entrySize(const TranscriptDayFileEntry& entry) {
    return sizeof(TranscriptDayFileEntry) + entry.groupCount * sizeof(TranscriptDayFileGroup);
}

}  // namespace

std::uint64_t transcriptSummaryCacheChecksum(std::string_view bytes) {
    return checksumOf(bytes);
}

std::string encodeTranscriptSummaryCache(const std::filesystem::path& transcriptRoot,
                                         const TranscriptDayFileList& list) {
    // Each distinct set of names once; most day files of an application share one.
    using NamesKey = std::tuple<std::string_view, std::string_view, std::string_view>;
    // The keys are views of texts the entries lead to, so the entries must stay alive until
    // encoding ends. The number stored with a key is its place in `names`, and later in `namesAt`.
    std::map<NamesKey, std::size_t> byContent;
    std::vector<NamesKey> names;
    for (const TranscriptDayFileEntry* entry : list.files) {
        for (std::uint16_t g = 0; g < entry->groupCount; ++g) {
            const auto view = entry->groups()[g].names();
            const NamesKey key{view.key, view.applicationName, view.bundleIdentifier};
            if (byContent.try_emplace(key, names.size()).second) {
                names.push_back(key);
            }
        }
    }

    Writer out;
    out.bytes.append(kMagic);
    out.put(static_cast<std::uint32_t>(sizeof(TranscriptDayFileEntry)));
    out.put(static_cast<std::uint32_t>(sizeof(TranscriptDayFileGroup)));
    const std::string root = transcriptRoot.string();
    out.put(static_cast<std::uint64_t>(root.size()));
    out.raw(root);
    out.put(static_cast<std::uint64_t>(names.size()));
    std::vector<std::size_t> namesAt;
    namesAt.reserve(names.size());
    for (const auto& [key, applicationName, bundleIdentifier] : names) {
        namesAt.push_back(out.bytes.size());
        out.put(static_cast<std::uint32_t>(key.size()));
        out.put(static_cast<std::uint32_t>(applicationName.size()));
        out.put(static_cast<std::uint32_t>(bundleIdentifier.size()));
        // Fills the four numbers up to 16 bytes, so the texts start on an 8-byte boundary; the
        // reader skips it.
        out.put(std::uint32_t{0});
        // The three texts follow each other without separators; the sizes before them tell where
        // each one ends.
        out.raw(std::string(key) + std::string(applicationName) + std::string(bundleIdentifier));
    }

    // Per folder: how many of its files count as skipped, and its files with records in the two
    // orders a page visits them (equal times in name order).
    std::vector<std::vector<std::uint32_t>> newest(list.folders.size());
    std::vector<std::vector<std::uint32_t>> oldest(list.folders.size());
    std::size_t indexWords = 0;
    out.put(static_cast<std::uint64_t>(list.folders.size()));
    for (std::size_t f = 0; f < list.folders.size(); ++f) {
        const auto files = list.files.begin() + static_cast<std::ptrdiff_t>(list.folderBegin(f));
        const std::uint32_t count =
            list.folderEnds[f] - static_cast<std::uint32_t>(list.folderBegin(f));
        std::uint32_t counted = 0;
        for (std::uint32_t i = 0; i < count; ++i) {
            counted += files[i]->counted != 0 ? 1 : 0;
            if (files[i]->recordCount > 0) {
                // Files are named by their place within the folder, not within the whole list, and
                // those without records are left out of both orders.
                newest[f].push_back(i);
            }
        }
        oldest[f] = newest[f];
        // For files whose latest ends are 5, 9 and 9 the order is 1, 2, 0: the stable sort keeps
        // the two equal ones as they were listed.
        std::stable_sort(newest[f].begin(), newest[f].end(), [&](std::uint32_t a, std::uint32_t b) {
            return files[a]->latestEndedAt > files[b]->latestEndedAt;
        });
        std::stable_sort(oldest[f].begin(), oldest[f].end(), [&](std::uint32_t a, std::uint32_t b) {
            return files[a]->earliestEndedAt < files[b]->earliestEndedAt;
        });
        out.put(static_cast<std::uint32_t>(list.folders[f].size()));
        out.put(count);
        out.put(list.folderIdentity(f));
        out.put(counted);
        out.put(static_cast<std::uint32_t>(newest[f].size()));
        out.raw(list.folders[f]);
        // One offset per file and a place in each of the two orders per file with records. Three
        // files, two of them with records, take 3 + 4 = 7 words: 28 bytes, padded to 32.
        indexWords += count + 2 * newest[f].size();
    }

    // Where each entry will lie: after the index, its size and its checksum.
    const std::size_t entriesAt = out.bytes.size() + padded(indexWords * 4) + 16;
    std::vector<std::uint32_t> offsets;
    offsets.reserve(list.files.size());
    std::size_t end = entriesAt;
    for (const TranscriptDayFileEntry* entry : list.files) {
        // Offsets are stored in 32 bits. When an entry would start beyond that range nothing is
        // encoded, and the caller gets an empty string.
        if (end > std::numeric_limits<std::uint32_t>::max()) {
            return {};
        }
        offsets.push_back(static_cast<std::uint32_t>(end));
        end += entrySize(*entry);
    }
    for (const std::uint32_t offset : offsets) {
        out.put(offset);
    }
    for (std::size_t f = 0; f < list.folders.size(); ++f) {
        for (const std::uint32_t i : newest[f]) {
            out.put(i);
        }
        for (const std::uint32_t i : oldest[f]) {
            out.put(i);
        }
    }
    // Writes only the padding that was reckoned into `entriesAt`; without it an odd number of
    // index words would shift every entry off its offset.
    out.raw({});
    out.put(static_cast<std::uint64_t>(end));
    // Covers all bytes before it, the total size included, but no entry: those carry their own
    // checksums, so the index can be trusted without reading them.
    out.put(checksumOf(out.bytes));

    out.bytes.reserve(end);
    for (const TranscriptDayFileEntry* entry : list.files) {
        const std::size_t at = out.bytes.size();
        TranscriptDayFileEntry copy = *entry;
        copy.checksum = 0;
        // The check of an entry accepts no other value here, whatever the entry in memory says.
        copy.keepable = 1;
        out.put(copy);
        for (std::uint16_t g = 0; g < entry->groupCount; ++g) {
            // Names are found from where the group lies, so not from the copy.
            const auto view = entry->groups()[g].names();
            TranscriptDayFileGroup group = entry->groups()[g];
            const std::size_t namesRecord =
                namesAt[byContent.at({view.key, view.applicationName, view.bundleIdentifier})];
            // The offset counts from the group to its names record and is negative, as names come
            // first: names at 64 and a group at 1000 give -936. It has to be worked out before the
            // group is appended, while the end of the bytes is still where the group will lie.
            group.namesOffset = static_cast<std::int64_t>(namesRecord) -
                                static_cast<std::int64_t>(out.bytes.size());
            out.put(group);
        }
        // Only now are the groups in place that the checksum covers, so it is written over the
        // zero put there before.
        const std::uint64_t checksum =
            checksumOf(checkedPart(out.bytes.data() + at, out.bytes.size() - at));
        std::memcpy(out.bytes.data() + at, &checksum, sizeof checksum);
    }
    return std::move(out.bytes);
}

std::optional<TranscriptSummaryCacheIndex> TranscriptSummaryCacheIndex::read(
    std::string_view bytes, const std::filesystem::path& transcriptRoot) {
    return read(bytes, transcriptRoot, true, {});
}

std::optional<TranscriptSummaryCacheIndex> TranscriptSummaryCacheIndex::read(
    std::string_view bytes, const std::filesystem::path& transcriptRoot, Fetch fetch) {
    return read(bytes, transcriptRoot, true, std::move(fetch));
}

std::optional<TranscriptSummaryCacheIndex> TranscriptSummaryCacheIndex::read(
    std::string_view bytes, const std::filesystem::path& transcriptRoot, bool verifyChecksum,
    Fetch fetch) {
    // Entries are used where they lie, through pointers to types aligned to 8 bytes, so the bytes
    // must start on such a boundary. The first bytes are fetched before they are compared, and no
    // more of them than there are.
    if (reinterpret_cast<std::uintptr_t>(bytes.data()) % 8 != 0 ||
        (fetch && !fetch(0, std::min(bytes.size(), kMagic.size()))) || !bytes.starts_with(kMagic)) {
        return std::nullopt;
    }
    try {
        TranscriptSummaryCacheIndex index;
        index.bytes_ = bytes;
        // Moved into the index before the reader is made, because the reader refers to it there.
        index.fetch_ = std::move(fetch);
        Reader in(bytes, index.fetch_);
        in.raw(kMagic.size());
        if (in.get<std::uint32_t>() != sizeof(TranscriptDayFileEntry) ||
            in.get<std::uint32_t>() != sizeof(TranscriptDayFileGroup)) {
            return std::nullopt;
        }
        const auto rootSize = in.get<std::uint64_t>();
        // A cache made for another transcript root is refused, even when it is whole.
        if (rootSize > bytes.size() || in.raw(rootSize) != transcriptRoot.string()) {
            return std::nullopt;
        }
        // The offsets of the names records, in file order (so sorted).
        const auto nameCount = in.get<std::uint64_t>();
        // A names record takes at least 16 bytes, so a larger count cannot be true. Counts are
        // bounded before memory is reserved for them, since the checksum is compared only further
        // down.
        if (nameCount > bytes.size() / 16) {
            return std::nullopt;
        }
        index.namesAt_.reserve(nameCount);
        for (std::uint64_t i = 0; i < nameCount; ++i) {
            index.namesAt_.push_back(in.offset());
            const auto keySize = in.get<std::uint32_t>();
            const auto nameSize = in.get<std::uint32_t>();
            const auto bundleSize = in.get<std::uint32_t>();
            in.get<std::uint32_t>();
            // Added as 64-bit sizes on the usual platforms, where three large 32-bit sizes would
            // otherwise wrap to a small sum.
            const std::string_view texts =
                in.raw(std::size_t{keySize} + std::size_t{nameSize} + bundleSize);
            if (!core::isValidUtf8(texts.substr(0, keySize)) ||
                !core::isValidUtf8(texts.substr(keySize, nameSize)) ||
                !core::isValidUtf8(texts.substr(std::size_t{keySize} + nameSize))) {
                return std::nullopt;
            }
        }
        TranscriptDayFileList& folders = index.folderList_;
        const auto folderCount = in.get<std::uint64_t>();
        if (folderCount > bytes.size() / 64) {
            return std::nullopt;
        }
        folders.folders.reserve(folderCount);
        folders.folderIdentities.reserve(folderCount);
        folders.folderEnds.reserve(folderCount);
        index.folders_.reserve(folderCount);
        std::uint64_t total = 0;
        for (std::uint64_t f = 0; f < folderCount; ++f) {
            const auto nameSize = in.get<std::uint32_t>();
            const auto files = in.get<std::uint32_t>();
            const auto identity = in.get<TranscriptDayFileIdentity>();
            Folder folder;
            folder.counted = in.get<std::uint32_t>();
            folder.withRecords = in.get<std::uint32_t>();
            std::string name(in.raw(nameSize));
            // Each name must come strictly after the one before, which keeps the folders sorted
            // and rules out duplicates.
            if (!isTranscriptApplicationFolderName(name) ||
                (!folders.folders.empty() && !(folders.folders.back() < name)) ||
                folder.counted > files || folder.withRecords > files) {
                return std::nullopt;
            }
            total += files;
            // Tested after each folder, so that the file count stays within what the bytes could
            // hold before any table is sized by it.
            if (total > bytes.size() / sizeof(TranscriptDayFileEntry)) {
                return std::nullopt;
            }
            folders.folders.push_back(std::move(name));
            folders.folderIdentities.push_back(identity);
            folders.folderEnds.push_back(static_cast<std::uint32_t>(total));
            index.folders_.push_back(folder);
        }

        // Where each entry lies, then each folder's two orders, each naming every file with
        // records once.
        index.fileCount_ = static_cast<std::size_t>(total);
        index.offsetsAt_ = in.offset();
        // Called for its length check and to move past the offsets; they are read one by one
        // later.
        in.in(index.fileCount_ * 4);
        std::vector<std::uint8_t> seen;
        for (std::size_t f = 0; f < folderCount; ++f) {
            const std::size_t files = folders.folderEnds[f] - folders.folderBegin(f);
            Folder& folder = index.folders_[f];
            for (std::size_t* at : {&folder.newestFirstAt, &folder.oldestFirstAt}) {
                *at = in.offset();
                const char* order = in.in(std::size_t{folder.withRecords} * 4);
                seen.assign(files, 0);
                for (std::uint32_t k = 0; k < folder.withRecords; ++k) {
                    std::uint32_t i = 0;
                    std::memcpy(&i, order + 4 * k, 4);
                    // A place outside the folder or named twice is refused: with three files, 0, 2
                    // passes but 0, 3 and 2, 2 do not. Whether the files named have records would
                    // take reading their entries, which is left to decoding.
                    if (i >= files || seen[i] != 0) {
                        return std::nullopt;
                    }
                    seen[i] = 1;
                }
            }
        }
        in.raw(0);
        if (in.get<std::uint64_t>() != bytes.size()) {
            return std::nullopt;
        }
        const std::size_t checksumAt = in.offset();
        // The stored checksum is read even when it is not to be verified, because the entries are
        // expected right behind it.
        if (in.get<std::uint64_t>() != checksumOf(bytes.substr(0, checksumAt)) && verifyChecksum) {
            return std::nullopt;
        }

        // Entries follow each other from here, each at least as large as one without groups.
        std::size_t next = in.offset();
        for (std::size_t i = 0; i < index.fileCount_; ++i) {
            const std::size_t at = index.offset(i);
            // Only offsets are looked at here, so no entry has to be fetched. The first must lie
            // directly behind the index and the others far enough apart for an entry each; the
            // searches and sizes taken from the offsets later rely on this rising order.
            if (at < next || at % 8 != 0 || at > bytes.size() ||
                bytes.size() - at < sizeof(TranscriptDayFileEntry) || (i == 0 && at != next)) {
                return std::nullopt;
            }
            next = at + sizeof(TranscriptDayFileEntry);
        }
        // All start at 0, which stands for an entry not checked yet.
        index.checked_ = std::make_unique<std::atomic<std::uint8_t>[]>(index.fileCount_);
        return index;
    } catch (const Reader::Damaged&) {
        return std::nullopt;
    }
}

std::size_t TranscriptSummaryCacheIndex::offset(std::size_t file) const {
    std::uint32_t at = 0;
    std::memcpy(&at, bytes_.data() + offsetsAt_ + 4 * file, 4);
    return at;
}

// Gives the place without looking at what lies there; the entry may be neither fetched nor
// checked.
const TranscriptDayFileEntry* TranscriptSummaryCacheIndex::entry(std::size_t file) const {
    return reinterpret_cast<const TranscriptDayFileEntry*>(bytes_.data() + offset(file));
}

void TranscriptSummaryCacheIndex::fetch(const TranscriptDayFileEntry* entry) const {
    if (!fetch_ || !holds(entry)) {
        return;
    }
    const auto at = static_cast<std::size_t>(reinterpret_cast<const char*>(entry) - bytes_.data());
    // The entry, then its groups as far as they lie in the cache; what could not be fetched reads
    // as zeros and fails the entry's check.
    if (fetch_(at, std::min(sizeof(TranscriptDayFileEntry), bytes_.size() - at))) {
        // The group count can be read only once the entry itself is there, hence two steps. This
        // only brings the bytes in and says nothing about whether they are sound.
        fetch_(at, std::min(entrySize(*entry), bytes_.size() - at));
    }
}

// The files are in folder order, and `folderEnds` divides them: ends of 2 and 5 give the second
// folder files 2 to 4. Nothing is checked on the way.
TranscriptDayFileList TranscriptSummaryCacheIndex::list() const {
    TranscriptDayFileList list = folderList_;
    list.files.reserve(fileCount_);
    for (std::size_t i = 0; i < fileCount_; ++i) {
        list.files.push_back(entry(i));
    }
    return list;
}

// The numbers are places within the folder; add the folder's beginning to find a file in the list.
// They were checked to be in range when the index was read.
std::span<const std::uint32_t> TranscriptSummaryCacheIndex::newestFirst(std::size_t folder) const {
    return {reinterpret_cast<const std::uint32_t*>(bytes_.data() + folders_[folder].newestFirstAt),
            folders_[folder].withRecords};
}

std::span<const std::uint32_t> TranscriptSummaryCacheIndex::oldestFirst(std::size_t folder) const {
    return {reinterpret_cast<const std::uint32_t*>(bytes_.data() + folders_[folder].oldestFirstAt),
            folders_[folder].withRecords};
}

bool TranscriptSummaryCacheIndex::holds(const TranscriptDayFileEntry* entry) const {
    const auto* at = reinterpret_cast<const char*>(entry);
    return !bytes_.empty() && at >= bytes_.data() && at < bytes_.data() + bytes_.size();
}

bool TranscriptSummaryCacheIndex::check(const TranscriptDayFileEntry* entry) const {
    if (!holds(entry)) {
        return false;
    }
    // Which entry it is, by where it lies: the entries lie in order.
    const auto at = static_cast<std::size_t>(reinterpret_cast<const char*>(entry) - bytes_.data());
    std::size_t first = 0;
    std::size_t count = fileCount_;
    // Finds the first offset not below `at`. With offsets 400, 480 and 600 and `at` 480, the
    // middle one is not below, so the search goes on in the first alone; 400 is below, which
    // leaves 1.
    while (count > 0) {
        const std::size_t half = count / 2;
        if (offset(first + half) < at) {
            first += half + 1;
            count -= half + 1;
        } else {
            count = half;
        }
    }
    // A pointer into the middle of an entry matches no offset and is refused without marking
    // anything as damaged.
    if (first == fileCount_ || offset(first) != at) {
        return false;
    }
    std::atomic<std::uint8_t>& state = checked_[first];
    std::uint8_t seen = state.load(std::memory_order_acquire);
    // 1 stands for passed and 2 for failed, so the work is not repeated on later calls. Threads
    // that find 0 at the same time each do the check instead of waiting for one another.
    if (seen == 0) {
        // The range to fetch ends at the next entry's offset, which the index has checked, and not
        // where the entry's own group count would put it.
        const std::size_t end = first + 1 < fileCount_ ? offset(first + 1) : bytes_.size();
        const bool there = !fetch_ || (end >= at && fetch_(at, end - at));
        seen = there && check(entry, true) ? 1 : 2;
        state.store(seen, std::memory_order_release);
        if (seen == 2) {
            // One failed entry marks the cache as damaged, and nothing here takes the mark back.
            damaged_->store(true, std::memory_order_relaxed);
        }
    }
    return seen == 1;
}

bool TranscriptSummaryCacheIndex::check(const TranscriptDayFileEntry* entry,
                                        bool verifyChecksum) const {
    if (!holds(entry)) {
        return false;
    }
    const auto at = static_cast<std::size_t>(reinterpret_cast<const char*>(entry) - bytes_.data());
    const std::size_t size = entrySize(*entry);
    // The length comes first: the checksum runs over the entry's groups, and a damaged group count
    // could lead past the end.
    if (bytes_.size() - at < size ||
        (verifyChecksum && entry->checksum != checksumOf(checkedPart(bytes_.data() + at, size)))) {
        return false;
    }
    // The length of the name is bounded before the name is asked for. Times must be finite because
    // the orders compare them, and a NaN compares false with everything. As each group holds at
    // least one record, there are never more groups than records, and either both counts are zero
    // or neither is.
    if (entry->nameLength > TranscriptDayFileEntry::kMaximumNameBytes ||
        !isTranscriptDayFileName(entry->name()) || entry->counted > 1 || entry->keepable != 1 ||
        !std::isfinite(entry->earliestEndedAt) || !std::isfinite(entry->latestEndedAt) ||
        !std::isfinite(entry->latestStartedAt) || entry->groupCount > entry->recordCount ||
        (entry->recordCount > 0) != (entry->groupCount > 0)) {
        return false;
    }
    std::uint64_t grouped = 0;
    for (std::uint16_t g = 0; g < entry->groupCount; ++g) {
        const TranscriptDayFileGroup* group = entry->groups() + g;
        const std::size_t groupAt =
            static_cast<std::size_t>(reinterpret_cast<const char*>(group) - bytes_.data());
        // Names records lie before every entry, so the offset leads back into the bytes; it is
        // checked before any sum is made of it.
        const std::int64_t offset = group->namesOffset;
        // A group at 1000 may point back by at most 1000: -936 leads to 64, while -1008 would lead
        // before the start. This also keeps out the lowest 64-bit value, which has no positive
        // counterpart to negate into below.
        if (offset >= 0 || offset < -static_cast<std::int64_t>(groupAt)) {
            return false;
        }
        const std::size_t names = groupAt - static_cast<std::size_t>(-offset);
        // The place must be the exact start of a names record found when the index was read, so
        // its sizes and texts have been checked already. The search relies on `namesAt_` being
        // sorted.
        if (group->count < 1 || group->count > entry->recordCount ||
            !std::isfinite(group->earliest) || !std::isfinite(group->latest) ||
            !std::binary_search(namesAt_.begin(), namesAt_.end(), names)) {
            return false;
        }
        grouped += static_cast<std::uint64_t>(group->count);
    }
    // Each record belongs to one group: 5 records may be split as 3 and 2, but not as 3 and 3.
    return grouped == entry->recordCount;
}

std::optional<TranscriptDayFileList> decodeTranscriptSummaryCache(
    std::string_view bytes, const std::filesystem::path& transcriptRoot,
    TranscriptSummaryCacheChecksums checksums) {
    // Without verifying, only the comparison of checksums is left out; sizes, offsets, names and
    // orders are still checked.
    const bool verify = checksums == TranscriptSummaryCacheChecksums::verify;
    const auto index = TranscriptSummaryCacheIndex::read(bytes, transcriptRoot, verify, {});
    if (!index) {
        return std::nullopt;
    }
    const TranscriptDayFileList list = index->list();
    // Every entry whole, each right after the one before, the last at the end of the bytes.
    for (std::size_t i = 0; i < list.files.size(); ++i) {
        const auto* at = reinterpret_cast<const char*>(list.files[i]);
        const char* next = i + 1 < list.files.size()
                               ? reinterpret_cast<const char*>(list.files[i + 1])
                               : bytes.data() + bytes.size();
        // The check comes before the size is compared, as the group count is within bounds only
        // then. This form of the check leaves the remembered outcomes and the damage mark alone.
        if (!index->check(list.files[i], verify) ||
            static_cast<std::size_t>(next - at) != entrySize(*list.files[i])) {
            return std::nullopt;
        }
    }
    for (std::size_t f = 0; f < list.folders.size(); ++f) {
        const auto files = list.files.begin() + static_cast<std::ptrdiff_t>(list.folderBegin(f));
        const std::size_t count = list.folderEnds[f] - list.folderBegin(f);
        std::size_t withRecords = 0;
        for (std::size_t i = 0; i < count; ++i) {
            if (i > 0 && !(files[i - 1]->name() < files[i]->name())) {
                return std::nullopt;
            }
            withRecords += files[i]->recordCount > 0 ? 1 : 0;
        }
        // Each order holds every file with records once (the index saw to once), in order.
        const auto newest = index->newestFirst(f);
        const auto oldest = index->oldestFirst(f);
        // Both orders have the same length and name no file twice. If that length is the number of
        // files with records, and each file named has some, then none is missing.
        if (newest.size() != withRecords) {
            return std::nullopt;
        }
        for (std::size_t k = 0; k < newest.size(); ++k) {
            // Neighbours are compared, and only a step the wrong way is refused; equal times pass.
            if (files[newest[k]]->recordCount == 0 || files[oldest[k]]->recordCount == 0 ||
                (k > 0 && files[newest[k - 1]]->latestEndedAt < files[newest[k]]->latestEndedAt) ||
                (k > 0 &&
                 files[oldest[k - 1]]->earliestEndedAt > files[oldest[k]]->earliestEndedAt)) {
                return std::nullopt;
            }
        }
    }
    // The list does not need the index, which ends here, but its files still point into `bytes`.
    return list;
}

}  // namespace farvox::mcpkit
