#include "ParlivoMCPKit/ParlivoMCPTranscriptSummaryCache.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "platform/core/Text.h"

namespace farvox::mcpkit {

namespace {

// "FVXDAYS" and the format version.
constexpr std::string_view kMagic = "FVXDAYS4";
constexpr std::size_t kChecksumBytes = 8;

// The file holds entries and groups as they lie in memory; another layout is another format.
static_assert(std::is_trivially_copyable_v<TranscriptDayFileEntry> &&
              std::is_standard_layout_v<TranscriptDayFileEntry>);
static_assert(std::is_trivially_copyable_v<TranscriptDayFileGroup> &&
              std::is_standard_layout_v<TranscriptDayFileGroup>);
static_assert(sizeof(TranscriptDayFileEntry) % 8 == 0 && alignof(TranscriptDayFileEntry) == 8);
static_assert(sizeof(TranscriptDayFileGroup) % 8 == 0 && alignof(TranscriptDayFileGroup) == 8);

// A 64-bit checksum over whole words in four independent lanes: damage shows, and a cache of
// megabytes costs a fraction of a millisecond.
std::uint64_t checksumOf(std::string_view bytes) {
    std::uint64_t lanes[4] = {0x9e3779b97f4a7c15ull ^ bytes.size(), 0xc2b2ae3d27d4eb4full,
                              0x165667b19e3779f9ull, 0x27d4eb2f165667c5ull};
    std::size_t at = 0;
    for (; at + 32 <= bytes.size(); at += 32) {
        for (int lane = 0; lane < 4; ++lane) {
            std::uint64_t word = 0;
            std::memcpy(&word, bytes.data() + at + 8 * lane, 8);
            lanes[lane] = (lanes[lane] ^ word) * 0x100000001b3ull;
            lanes[lane] ^= lanes[lane] >> 29;
        }
    }
    std::uint64_t hash = lanes[0];
    for (int lane = 1; lane < 4; ++lane) {
        hash = (hash ^ lanes[lane]) * 0x100000001b3ull;
        hash ^= hash >> 29;
    }
    for (; at < bytes.size(); at += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, bytes.data() + at, std::min<std::size_t>(8, bytes.size() - at));
        hash = (hash ^ word) * 0x100000001b3ull;
        hash ^= hash >> 29;
    }
    return hash ^ (hash >> 32);
}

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
        bytes.resize(padded(bytes.size()), '\0');
    }
    std::string bytes;
};

class Reader {
  public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}

    template <typename T>
    T get() {
        T value{};
        need(sizeof value);
        std::memcpy(&value, bytes_.data() + at_, sizeof value);
        at_ += sizeof value;
        return value;
    }
    // `size` bytes, then the padding to the next 8-byte boundary.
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
        if (bytes_.size() - at_ < size) {
            throw Damaged{};
        }
    }
    std::string_view bytes_;
    std::size_t at_ = 0;
};

}  // namespace

std::uint64_t transcriptSummaryCacheChecksum(std::string_view body) {
    return checksumOf(body);
}

std::string encodeTranscriptSummaryCache(const std::filesystem::path& transcriptRoot,
                                         const TranscriptDayFileList& list) {
    // Each distinct set of names once; most day files of an application share one.
    using NamesKey = std::tuple<std::string_view, std::string_view, std::string_view>;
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
        out.put(std::uint32_t{0});
        out.raw(std::string(key) + std::string(applicationName) + std::string(bundleIdentifier));
    }
    out.put(static_cast<std::uint64_t>(list.folders.size()));
    for (std::size_t f = 0; f < list.folders.size(); ++f) {
        out.put(static_cast<std::uint32_t>(list.folders[f].size()));
        out.put(static_cast<std::uint32_t>(list.folderEnds[f] - list.folderBegin(f)));
        out.put(list.folderIdentity(f));
        out.raw(list.folders[f]);
    }
    for (const TranscriptDayFileEntry* entry : list.files) {
        TranscriptDayFileEntry copy = *entry;
        copy.keepable = 1;
        out.put(copy);
        for (std::uint16_t g = 0; g < entry->groupCount; ++g) {
            // Names are found from where the group lies, so not from the copy.
            const auto view = entry->groups()[g].names();
            TranscriptDayFileGroup group = entry->groups()[g];
            const std::size_t names =
                namesAt[byContent.at({view.key, view.applicationName, view.bundleIdentifier})];
            group.namesOffset =
                static_cast<std::int64_t>(names) - static_cast<std::int64_t>(out.bytes.size());
            out.put(group);
        }
    }
    out.put(checksumOf(out.bytes));
    return std::move(out.bytes);
}

std::optional<TranscriptDayFileList> decodeTranscriptSummaryCache(
    std::string_view bytes, const std::filesystem::path& transcriptRoot) {
    if (reinterpret_cast<std::uintptr_t>(bytes.data()) % 8 != 0 ||
        bytes.size() < kMagic.size() + kChecksumBytes || !bytes.starts_with(kMagic)) {
        return std::nullopt;
    }
    const std::string_view body = bytes.substr(0, bytes.size() - kChecksumBytes);
    std::uint64_t checksum = 0;
    std::memcpy(&checksum, bytes.data() + body.size(), kChecksumBytes);
    if (checksum != checksumOf(body)) {
        return std::nullopt;
    }
    try {
        Reader in(body);
        in.raw(kMagic.size());
        if (in.get<std::uint32_t>() != sizeof(TranscriptDayFileEntry) ||
            in.get<std::uint32_t>() != sizeof(TranscriptDayFileGroup)) {
            return std::nullopt;
        }
        const auto rootSize = in.get<std::uint64_t>();
        if (rootSize > body.size() || in.raw(rootSize) != transcriptRoot.string()) {
            return std::nullopt;
        }
        // The offsets of the names records, in file order (so sorted).
        const auto nameCount = in.get<std::uint64_t>();
        if (nameCount > body.size() / 16) {
            return std::nullopt;
        }
        std::vector<std::size_t> namesAt;
        namesAt.reserve(nameCount);
        for (std::uint64_t i = 0; i < nameCount; ++i) {
            namesAt.push_back(in.offset());
            const auto keySize = in.get<std::uint32_t>();
            const auto nameSize = in.get<std::uint32_t>();
            const auto bundleSize = in.get<std::uint32_t>();
            in.get<std::uint32_t>();
            const std::string_view texts =
                in.raw(std::size_t{keySize} + std::size_t{nameSize} + bundleSize);
            if (!core::isValidUtf8(texts.substr(0, keySize)) ||
                !core::isValidUtf8(texts.substr(keySize, nameSize)) ||
                !core::isValidUtf8(texts.substr(std::size_t{keySize} + nameSize))) {
                return std::nullopt;
            }
        }
        TranscriptDayFileList list;
        const auto folderCount = in.get<std::uint64_t>();
        if (folderCount > body.size() / 8) {
            return std::nullopt;
        }
        std::vector<std::uint32_t> fileCounts;
        list.folders.reserve(folderCount);
        list.folderIdentities.reserve(folderCount);
        std::uint64_t total = 0;
        for (std::uint64_t f = 0; f < folderCount; ++f) {
            const auto nameSize = in.get<std::uint32_t>();
            const auto files = in.get<std::uint32_t>();
            const auto identity = in.get<TranscriptDayFileIdentity>();
            std::string name(in.raw(nameSize));
            if (!isTranscriptApplicationFolderName(name) ||
                (!list.folders.empty() && !(list.folders.back() < name))) {
                return std::nullopt;
            }
            list.folders.push_back(std::move(name));
            list.folderIdentities.push_back(identity);
            fileCounts.push_back(files);
            total += files;
        }
        if (total > body.size() / sizeof(TranscriptDayFileEntry)) {
            return std::nullopt;
        }
        list.files.reserve(total);
        list.folderEnds.reserve(folderCount);
        for (std::uint64_t f = 0; f < folderCount; ++f) {
            std::string_view previous;
            for (std::uint32_t i = 0; i < fileCounts[f]; ++i) {
                const auto* entry = reinterpret_cast<const TranscriptDayFileEntry*>(
                    in.in(sizeof(TranscriptDayFileEntry)));
                const std::string_view name =
                    entry->nameLength <= TranscriptDayFileEntry::kMaximumNameBytes
                        ? entry->name()
                        : std::string_view();
                if (name.empty() || !(previous < name) || !isTranscriptDayFileName(name) ||
                    entry->counted > 1 || entry->keepable != 1 ||
                    !std::isfinite(entry->earliestEndedAt) ||
                    !std::isfinite(entry->latestEndedAt) ||
                    !std::isfinite(entry->latestStartedAt) ||
                    entry->groupCount > entry->recordCount ||
                    (entry->recordCount > 0) != (entry->groupCount > 0)) {
                    return std::nullopt;
                }
                previous = name;
                std::uint64_t grouped = 0;
                for (std::uint16_t g = 0; g < entry->groupCount; ++g) {
                    const std::size_t at = in.offset();
                    const auto* group = reinterpret_cast<const TranscriptDayFileGroup*>(
                        in.in(sizeof(TranscriptDayFileGroup)));
                    // Names records lie before every group, so the offset leads back into the
                    // bytes read so far; it is checked before any sum is made of it.
                    const std::int64_t offset = group->namesOffset;
                    if (offset >= 0 || offset < -static_cast<std::int64_t>(at)) {
                        return std::nullopt;
                    }
                    const std::size_t names = at - static_cast<std::size_t>(-offset);
                    if (group->count < 1 || group->count > entry->recordCount ||
                        !std::isfinite(group->earliest) || !std::isfinite(group->latest) ||
                        !std::binary_search(namesAt.begin(), namesAt.end(), names)) {
                        return std::nullopt;
                    }
                    grouped += static_cast<std::uint64_t>(group->count);
                }
                if (grouped != entry->recordCount) {
                    return std::nullopt;
                }
                list.files.push_back(entry);
            }
            list.folderEnds.push_back(static_cast<std::uint32_t>(list.files.size()));
        }
        if (!in.atEnd()) {
            return std::nullopt;
        }
        return list;
    } catch (const Reader::Damaged&) {
        return std::nullopt;
    }
}

}  // namespace farvox::mcpkit
