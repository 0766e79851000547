// The order in which a page visits the day files of a scan.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "ParlivoMCPKit/ParlivoMCPTranscriptDayFileReader.h"
#include "ParlivoMCPKit/ParlivoMCPTranscriptSummaryCache.h"

namespace farvox::mcpkit {

namespace {

// cacheFolders may be shorter than the folder list; a folder past its end counts as not cached.
bool takenFromCache(const TranscriptArchiveScan& scan, std::size_t folder) {
    return folder < scan.cacheFolders.size() &&
           scan.cacheFolders[folder] != TranscriptArchiveScan::kNoCacheFolder;
}

}  // namespace

// Builds the order for one direction on first use and shares it afterwards; call_once lets
// concurrent callers wait for the same result. The order is one flat list in which ends[f] closes
// the part of folder f. With ends of 2, 2 and 5, folder 0 has places 0 and 1, folder 1 has none
// and folder 2 has places 2 to 4.
const TranscriptArchiveScan::Orders& TranscriptArchiveScan::orders(bool newestFirst) const {
    // Each folder's day files follow each other by date, so its files are nearly always in
    // order already, backwards for the newest first: they are sorted only where they are not.
    auto make = [&](Orders& made) {
        // Newest first compares the latest end in a file, oldest first the earliest, so a file
        // spanning a long time is placed by the edge that the visit meets first.
        const auto before = [&](std::uint32_t a, std::uint32_t b) {
            return newestFirst ? files[a]->latestEndedAt > files[b]->latestEndedAt
                               : files[a]->earliestEndedAt < files[b]->earliestEndedAt;
        };
        made.ends.reserve(folders.size());
        for (std::size_t f = 0; f < folders.size(); ++f) {
            const std::size_t start = made.files.size();
            if (!takenFromCache(*this, f)) {
                const std::size_t begin = folderBegin(f);
                const std::size_t end = folderEnds[f];
                for (std::size_t k = begin; k < end; ++k) {
                    // Mirrors the index within the folder: with begin 4 and end 7, k running 4, 5,
                    // 6 gives files 6, 5, 4.
                    const std::size_t i = newestFirst ? end - 1 - (k - begin) : k;
                    // Files without records are left out of the order, so no visit has to step
                    // over them.
                    if (files[i]->recordCount > 0) {
                        made.files.push_back(static_cast<std::uint32_t>(i));
                    }
                }
                const auto first = made.files.begin() + static_cast<std::ptrdiff_t>(start);
                if (!std::is_sorted(first, made.files.end(), before)) {
                    std::sort(first, made.files.end(), before);
                }
            }
            // Pushed for cached folders as well, though they add no files here, so that ends stays
            // indexed by folder number.
            made.ends.push_back(static_cast<std::uint32_t>(made.files.size()));
        }
    };
    if (newestFirst) {
        std::call_once(newestFirstMade_, [&] { make(newestFirst_); });
        return newestFirst_;
    }
    std::call_once(oldestFirstMade_, [&] { make(oldestFirst_); });
    return oldestFirst_;
}

TranscriptArchiveScan::VisitOrder TranscriptArchiveScan::visit(bool newestFirst) const {
    return VisitOrder(*this, newestFirst);
}

// Merges the ordered folders through a heap that holds at most one head per folder, the next file
// that folder has to offer. Loading stops at the first damaged cache entry.
TranscriptArchiveScan::VisitOrder::VisitOrder(const TranscriptArchiveScan& scan, bool newestFirst)
    : scan_(scan), newestFirst_(newestFirst) {
    heads_.reserve(scan.folders.size());
    for (std::size_t f = 0; f < scan.folders.size() && !damaged_; ++f) {
        push(static_cast<std::uint32_t>(f), 0);
    }
}

std::optional<std::size_t> TranscriptArchiveScan::VisitOrder::fileAt(std::uint32_t folder,
                                                                     std::uint32_t position) const {
    if (takenFromCache(scan_, folder)) {
        const std::uint32_t cached = scan_.cacheFolders[folder];
        const auto order =
            newestFirst_ ? scan_.cache->newestFirst(cached) : scan_.cache->oldestFirst(cached);
        if (position >= order.size()) {
            return std::nullopt;
        }
        // The cache's order counts from the start of the folder, so the folder's first index is
        // added; the orders built by the scan already hold indexes into files.
        return scan_.folderBegin(folder) + order[position];
    }
    const Orders& orders = scan_.orders(newestFirst_);
    // With ends of 2, 2 and 5, folder 2 at position 1 reads place 3, while position 3 gives place
    // 5, which is the end of the folder.
    const std::size_t at = (folder == 0 ? 0 : orders.ends[folder - 1]) + position;
    if (at >= orders.ends[folder]) {
        return std::nullopt;
    }
    return orders.files[at];
}

// The standard heap keeps its greatest element in front, so ordering by "comes later" brings the
// file to visit next to the front. On equal times the lower folder number wins.
bool TranscriptArchiveScan::VisitOrder::after(const Head& a, const Head& b) const {
    // Equal times in folder order.
    if (a.end != b.end) {
        return newestFirst_ ? a.end < b.end : a.end > b.end;
    }
    return a.folder > b.folder;
}

void TranscriptArchiveScan::VisitOrder::push(std::uint32_t folder, std::uint32_t position) {
    const auto file = fileAt(folder, position);
    if (!file) {
        return;
    }
    const TranscriptDayFileEntry* entry = scan_.files[*file];
    // A cached entry is checked before its times are used for ordering. A failed check sets
    // damaged_, which ends the whole visit, not just this folder.
    if (takenFromCache(scan_, folder) && !scan_.cache->check(entry)) {
        damaged_ = true;
        return;
    }
    heads_.push_back(
        {newestFirst_ ? entry->latestEndedAt : entry->earliestEndedAt, folder, position});
    std::push_heap(heads_.begin(), heads_.end(),
                   [this](const Head& a, const Head& b) { return after(a, b); });
}

std::optional<std::size_t> TranscriptArchiveScan::VisitOrder::next() {
    if (damaged_ || heads_.empty()) {
        return std::nullopt;
    }
    // pop_heap moves the front head to the back of the vector, where it can be read and removed.
    std::pop_heap(heads_.begin(), heads_.end(),
                  [this](const Head& a, const Head& b) { return after(a, b); });
    const Head head = heads_.back();
    heads_.pop_back();
    // The folder's following file takes the vacated place before the current one is returned. If
    // that file proves damaged, the current file is withheld too, and the empty result looks the
    // same as that of a finished visit.
    push(head.folder, head.position + 1);
    if (damaged_) {
        return std::nullopt;
    }
    return fileAt(head.folder, head.position);
}

}  // namespace farvox::mcpkit
