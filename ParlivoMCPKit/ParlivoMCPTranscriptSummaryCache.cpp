#include "ParlivoMCPKit/ParlivoMCPTranscriptSummaryCache.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <tuple>
#include <unordered_map>

namespace farvox::mcpkit {

namespace {

// "FVXDAYS" and the format version.
constexpr std::string_view kMagic = "FVXDAYS2";
constexpr std::size_t kChecksumBytes = 8;

// A 64-bit checksum over whole words: damage shows, and a few megabytes cost well under a
// millisecond.
std::uint64_t checksumOf(std::string_view bytes) {
    std::uint64_t hash = 0x9e3779b97f4a7c15ull ^ bytes.size();
    std::size_t at = 0;
    for (; at + 8 <= bytes.size(); at += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, bytes.data() + at, 8);
        hash = (hash ^ word) * 0x100000001b3ull;
        hash ^= hash >> 29;
    }
    std::uint64_t tail = 0;
    std::memcpy(&tail, bytes.data() + at, bytes.size() - at);
    hash = (hash ^ tail) * 0x100000001b3ull;
    return hash ^ (hash >> 32);
}

class Writer {
  public:
    template <typename T>
    void put(T value) {
        bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
    }
    void text(std::string_view value) {
        put(static_cast<std::uint32_t>(value.size()));
        bytes.append(value);
    }
    std::string bytes;
};

class Reader {
  public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}

    template <typename T>
    T get() {
        T value{};
        if (bytes_.size() - at_ < sizeof value) {
            throw Damaged{};
        }
        std::memcpy(&value, bytes_.data() + at_, sizeof value);
        at_ += sizeof value;
        return value;
    }
    double instant() {
        const double value = get<double>();
        if (!std::isfinite(value)) {
            throw Damaged{};
        }
        return value;
    }
    std::string text() {
        const auto size = get<std::uint32_t>();
        if (bytes_.size() - at_ < size) {
            throw Damaged{};
        }
        std::string value(bytes_.substr(at_, size));
        at_ += size;
        return value;
    }
    bool atEnd() const { return at_ == bytes_.size(); }

    struct Damaged {};

  private:
    std::string_view bytes_;
    std::size_t at_ = 0;
};

}  // namespace

std::string encodeTranscriptSummaryCache(const std::filesystem::path& transcriptRoot,
                                         const TranscriptDayFileList& list) {
    // Each distinct set of names once; most day files of an application share one.
    std::vector<const TranscriptApplicationNames*> names;
    std::unordered_map<const TranscriptApplicationNames*, std::uint32_t> byAddress;
    std::map<std::tuple<std::string_view, std::string_view, std::string_view>, std::uint32_t>
        byContent;
    auto indexOf = [&](const TranscriptApplicationNames& group) {
        if (const auto found = byAddress.find(&group); found != byAddress.end()) {
            return found->second;
        }
        const auto [it, inserted] =
            byContent.try_emplace(std::tuple<std::string_view, std::string_view, std::string_view>(
                                      group.key, group.applicationName, group.bundleIdentifier),
                                  static_cast<std::uint32_t>(names.size()));
        if (inserted) {
            names.push_back(&group);
        }
        byAddress.emplace(&group, it->second);
        return it->second;
    };
    for (const auto& entry : list.files) {
        for (const auto& group : entry.summary->groups) {
            indexOf(*group.names);
        }
    }

    Writer out;
    out.bytes.append(kMagic);
    out.text(transcriptRoot.string());
    out.put(static_cast<std::uint32_t>(names.size()));
    for (const auto* group : names) {
        out.text(group->key);
        out.text(group->applicationName);
        out.text(group->bundleIdentifier);
    }
    out.put(static_cast<std::uint32_t>(list.folders.size()));
    for (const auto& folder : list.folders) {
        out.text(folder);
    }
    out.put(static_cast<std::uint64_t>(list.files.size()));
    for (const auto& entry : list.files) {
        out.put(entry.folder);
        out.text(entry.name);
        out.put(entry.identity.device);
        out.put(entry.identity.inode);
        out.put(entry.identity.size);
        out.put(entry.identity.modifiedNanoseconds);
        out.put(entry.identity.changedNanoseconds);
        const TranscriptDayFileSummary& summary = *entry.summary;
        out.put(static_cast<std::uint8_t>(summary.counted ? 1 : 0));
        out.put(summary.recordCount);
        out.put(summary.earliestEndedAt);
        out.put(summary.latestEndedAt);
        out.put(summary.latestStartedAt);
        out.put(static_cast<std::uint32_t>(summary.groups.size()));
        for (const auto& group : summary.groups) {
            out.put(indexOf(*group.names));
            out.put(group.count);
            out.put(group.earliest);
            out.put(group.latest);
        }
    }
    out.put(checksumOf(out.bytes));
    return std::move(out.bytes);
}

std::optional<TranscriptDayFileList> decodeTranscriptSummaryCache(
    std::string_view bytes, const std::filesystem::path& transcriptRoot) {
    TranscriptDayFileList list;
    if (!decodeTranscriptSummaryCache(
            bytes, transcriptRoot, list.folders,
            [&](TranscriptDayFileEntry&& entry) { list.files.push_back(std::move(entry)); })) {
        return std::nullopt;
    }
    return list;
}

bool decodeTranscriptSummaryCache(std::string_view bytes,
                                  const std::filesystem::path& transcriptRoot,
                                  std::vector<std::string>& folders,
                                  const std::function<void(TranscriptDayFileEntry&&)>& take) {
    if (bytes.size() < kMagic.size() + kChecksumBytes || !bytes.starts_with(kMagic)) {
        return false;
    }
    const std::string_view body = bytes.substr(0, bytes.size() - kChecksumBytes);
    std::uint64_t checksum = 0;
    std::memcpy(&checksum, bytes.data() + body.size(), kChecksumBytes);
    if (checksum != checksumOf(body)) {
        return false;
    }
    try {
        Reader in(body.substr(kMagic.size()));
        if (in.text() != transcriptRoot.string()) {
            return false;
        }
        // Every table entry takes more than 12 bytes and every file more than 64, which bounds
        // a damaged count.
        const auto nameCount = in.get<std::uint32_t>();
        std::vector<std::shared_ptr<const TranscriptApplicationNames>> names;
        names.reserve(std::min<std::size_t>(nameCount, body.size() / 12));
        for (std::uint32_t i = 0; i < nameCount; ++i) {
            auto group = std::make_shared<TranscriptApplicationNames>();
            group->key = in.text();
            group->applicationName = in.text();
            group->bundleIdentifier = in.text();
            names.push_back(std::move(group));
        }
        const auto folderCount = in.get<std::uint32_t>();
        folders.clear();
        folders.reserve(std::min<std::size_t>(folderCount, body.size() / 4));
        for (std::uint32_t i = 0; i < folderCount; ++i) {
            folders.push_back(in.text());
        }
        const auto count = in.get<std::uint64_t>();
        for (std::uint64_t i = 0; i < count; ++i) {
            TranscriptDayFileEntry entry;
            entry.folder = in.get<std::uint32_t>();
            if (entry.folder >= folders.size()) {
                return false;
            }
            entry.name = in.text();
            entry.identity.device = in.get<std::uint64_t>();
            entry.identity.inode = in.get<std::uint64_t>();
            entry.identity.size = in.get<std::int64_t>();
            entry.identity.modifiedNanoseconds = in.get<std::int64_t>();
            entry.identity.changedNanoseconds = in.get<std::int64_t>();
            auto summary = std::make_shared<TranscriptDayFileSummary>();
            const auto counted = in.get<std::uint8_t>();
            if (counted > 1) {
                return false;
            }
            summary->counted = counted == 1;
            summary->recordCount = in.get<std::int64_t>();
            summary->earliestEndedAt = in.instant();
            summary->latestEndedAt = in.instant();
            summary->latestStartedAt = in.instant();
            const auto groups = in.get<std::uint32_t>();
            std::int64_t grouped = 0;
            summary->groups.reserve(std::min<std::size_t>(groups, 16));
            for (std::uint32_t g = 0; g < groups; ++g) {
                TranscriptApplicationGroup group;
                const auto namesIndex = in.get<std::uint32_t>();
                if (namesIndex >= names.size()) {
                    return false;
                }
                group.names = names[namesIndex];
                group.count = in.get<std::int64_t>();
                group.earliest = in.instant();
                group.latest = in.instant();
                if (group.count < 1) {
                    return false;
                }
                grouped += group.count;
                summary->groups.push_back(std::move(group));
            }
            if (grouped != summary->recordCount) {
                return false;
            }
            entry.summary = std::move(summary);
            take(std::move(entry));
        }
        return in.atEnd();
    } catch (const Reader::Damaged&) {
        return false;
    }
}

}  // namespace farvox::mcpkit
