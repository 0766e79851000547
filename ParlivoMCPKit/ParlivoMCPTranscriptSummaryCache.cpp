#include "ParlivoMCPKit/ParlivoMCPTranscriptSummaryCache.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

namespace farvox::mcpkit {

namespace {

// "FVXDAYS" and the format version.
constexpr std::string_view kMagic = "FVXDAYS1";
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
                                         const std::vector<TranscriptDayFileEntry>& entries) {
    Writer out;
    out.bytes.append(kMagic);
    out.text(transcriptRoot.string());
    out.put(static_cast<std::uint64_t>(entries.size()));
    for (const auto& entry : entries) {
        out.text(entry.path);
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
            out.text(group.key);
            out.text(group.applicationName);
            out.text(group.bundleIdentifier);
            out.put(group.count);
            out.put(group.earliest);
            out.put(group.latest);
        }
    }
    out.put(checksumOf(out.bytes));
    return std::move(out.bytes);
}

std::optional<std::vector<TranscriptDayFileEntry>> decodeTranscriptSummaryCache(
    std::string_view bytes, const std::filesystem::path& transcriptRoot) {
    if (bytes.size() < kMagic.size() + kChecksumBytes || !bytes.starts_with(kMagic)) {
        return std::nullopt;
    }
    const std::string_view body = bytes.substr(0, bytes.size() - kChecksumBytes);
    std::uint64_t checksum = 0;
    std::memcpy(&checksum, bytes.data() + body.size(), kChecksumBytes);
    if (checksum != checksumOf(body)) {
        return std::nullopt;
    }
    try {
        Reader in(body.substr(kMagic.size()));
        if (in.text() != transcriptRoot.string()) {
            return std::nullopt;
        }
        const auto count = in.get<std::uint64_t>();
        std::vector<TranscriptDayFileEntry> entries;
        // Every entry takes more than 64 bytes, which bounds a damaged count.
        entries.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(count, body.size() / 64)));
        for (std::uint64_t i = 0; i < count; ++i) {
            TranscriptDayFileEntry entry;
            entry.path = in.text();
            entry.identity.device = in.get<std::uint64_t>();
            entry.identity.inode = in.get<std::uint64_t>();
            entry.identity.size = in.get<std::int64_t>();
            entry.identity.modifiedNanoseconds = in.get<std::int64_t>();
            entry.identity.changedNanoseconds = in.get<std::int64_t>();
            auto summary = std::make_shared<TranscriptDayFileSummary>();
            const auto counted = in.get<std::uint8_t>();
            if (counted > 1) {
                return std::nullopt;
            }
            summary->counted = counted == 1;
            summary->recordCount = in.get<std::int64_t>();
            summary->earliestEndedAt = in.instant();
            summary->latestEndedAt = in.instant();
            summary->latestStartedAt = in.instant();
            const auto groups = in.get<std::uint32_t>();
            std::int64_t grouped = 0;
            for (std::uint32_t g = 0; g < groups; ++g) {
                TranscriptApplicationGroup group;
                group.key = in.text();
                group.applicationName = in.text();
                group.bundleIdentifier = in.text();
                group.count = in.get<std::int64_t>();
                group.earliest = in.instant();
                group.latest = in.instant();
                if (group.count < 1) {
                    return std::nullopt;
                }
                grouped += group.count;
                summary->groups.push_back(std::move(group));
            }
            if (grouped != summary->recordCount) {
                return std::nullopt;
            }
            entry.summary = std::move(summary);
            entries.push_back(std::move(entry));
        }
        if (!in.atEnd()) {
            return std::nullopt;
        }
        return entries;
    } catch (const Reader::Damaged&) {
        return std::nullopt;
    }
}

}  // namespace farvox::mcpkit
