/*
 * Places each entry with its groups directly behind it in large chunks, and keeps the groups'
 * names in separate records that groups with equal names share. A fresh summary and an entry lying
 * elsewhere take the same path: room is set aside, the groups are filled in, and each is linked to
 * its names by an offset. Chunks are neither moved nor freed while the block lives, so the
 * pointers handed out stay good for that long.
 */
#include "ParlivoMCPKit/ParlivoMCPTranscriptEntryBlocks.h"

#include <algorithm>
#include <cstring>

namespace farvox::mcpkit::detail {

namespace {

// Rounds up to a multiple of 8: 13 gives 20 & ~7 = 16, and 16 stays 16.
std::size_t paddedTo8(std::size_t size) {
    return (size + 7) & ~std::size_t{7};
}

}  // namespace

const TranscriptDayFileEntry* EntryBlock::add(std::string_view name,
                                              const TranscriptDayFileIdentity& identity,
                                              const TranscriptDayFileSummary& summary,
                                              bool keepable) {
    TranscriptDayFileEntry entry;
    entry.identity = identity;
    entry.earliestEndedAt = summary.earliestEndedAt;
    entry.latestEndedAt = summary.latestEndedAt;
    entry.latestStartedAt = summary.latestStartedAt;
    entry.recordCount = static_cast<std::uint32_t>(summary.recordCount);
    entry.groupCount = static_cast<std::uint16_t>(summary.groups.size());
    entry.counted = summary.counted ? 1 : 0;
    entry.keepable = keepable ? 1 : 0;
    setName(entry, name);
    auto* placed = place(entry);
    auto* groups = reinterpret_cast<TranscriptDayFileGroup*>(placed + 1);
    for (std::size_t g = 0; g < summary.groups.size(); ++g) {
        const TranscriptApplicationGroup& group = summary.groups[g];
        groups[g] = TranscriptDayFileGroup{0, group.count, group.earliest, group.latest};
        // The offset counts from the group's own address, so it can be set only once the group
        // lies in its final place.
        point(groups[g],
              names(group.names->key, group.names->applicationName, group.names->bundleIdentifier));
    }
    return placed;
}

const TranscriptDayFileEntry* EntryBlock::copy(const TranscriptDayFileEntry& entry) {
    auto* placed = place(entry);
    auto* groups = reinterpret_cast<TranscriptDayFileGroup*>(placed + 1);
    for (std::uint16_t g = 0; g < entry.groupCount; ++g) {
        groups[g] = entry.groups()[g];
        // Read through the source group: the offset just copied still counts from the old address,
        // and point() has to replace it before the copy's names can be read.
        const TranscriptApplicationNamesView view = entry.groups()[g].names();
        point(groups[g], names(view.key, view.applicationName, view.bundleIdentifier));
    }
    return placed;
}

void EntryBlock::setName(TranscriptDayFileEntry& entry, std::string_view name) {
    // The name must fit both nameBytes and this one-byte length. No terminator is written, so the
    // length alone tells where the name ends.
    entry.nameLength = static_cast<std::uint8_t>(name.size());
    std::memcpy(entry.nameBytes, name.data(), name.size());
}

TranscriptDayFileEntry* EntryBlock::place(const TranscriptDayFileEntry& entry) {
    auto* placed = static_cast<TranscriptDayFileEntry*>(
        allocate(sizeof entry + entry.groupCount * sizeof(TranscriptDayFileGroup)));
    std::memcpy(static_cast<void*>(placed), &entry, sizeof entry);
    return placed;
}

void EntryBlock::point(TranscriptDayFileGroup& group, const char* names) {
    // A record may lie before its group. The unsigned difference then wraps and the cast makes it
    // negative: a record at 1000 and a group at 1040 give -40.
    group.namesOffset = static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(names) -
                                                  reinterpret_cast<std::uintptr_t>(&group));
}

const char* EntryBlock::names(std::string_view key, std::string_view applicationName,
                              std::string_view bundleIdentifier) {
    // The NULs keep the parts apart in the lookup key: without them "ab" + "c" and "a" + "bc"
    // would share one record. The record itself needs none, as its header holds the three lengths.
    const std::string content = std::string(key) + '\0' + std::string(applicationName) + '\0' +
                                std::string(bundleIdentifier);
    if (const auto found = names_.find(content); found != names_.end()) {
        return found->second;
    }
    const TranscriptApplicationNamesRecordHeader header{
        static_cast<std::uint32_t>(key.size()), static_cast<std::uint32_t>(applicationName.size()),
        static_cast<std::uint32_t>(bundleIdentifier.size()), 0};
    auto* record = static_cast<char*>(
        allocate(sizeof header + key.size() + applicationName.size() + bundleIdentifier.size()));
    std::memcpy(record, &header, sizeof header);
    char* text = record + sizeof header;
    std::memcpy(text, key.data(), key.size());
    std::memcpy(text + key.size(), applicationName.data(), applicationName.size());
    std::memcpy(text + key.size() + applicationName.size(), bundleIdentifier.data(),
                bundleIdentifier.size());
    names_.emplace(content, record);
    return record;
}

void* EntryBlock::allocate(std::size_t bytes) {
    bytes = paddedTo8(bytes);
    // Both counters start at 0, so the first request opens a chunk too. What is left of the
    // previous chunk stays unused: with 65,520 of 65,536 bytes taken, a request for 24 goes to
    // offset 0 of a new one. A request above 64 KiB gets a chunk of just its padded size.
    if (capacity_ - used_ < bytes) {
        constexpr std::size_t kChunk = 64 * 1024;
        capacity_ = std::max(kChunk, bytes);
        chunks_.push_back(std::make_unique<std::uint64_t[]>(capacity_ / 8));
        used_ = 0;
    }
    void* at = reinterpret_cast<char*>(chunks_.back().get()) + used_;
    used_ += bytes;
    return at;
}

}  // namespace farvox::mcpkit::detail
