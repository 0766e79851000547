// The orders in which a page visits the day files of a scan.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "ParlivoMCPKit/ParlivoMCPTranscriptDayFileReader.h"

namespace farvox::mcpkit {

namespace {

// The files with records, newest latest record first (`newestFirst`) or oldest earliest record
// first. Each folder's day files follow each other, so its files are nearly always in order
// already, backwards for the newest first: they are taken as runs, sorted where they are not, and
// merged.
std::vector<std::uint32_t> visitOrder(const TranscriptArchiveScan& scan, bool newestFirst) {
    const auto& files = scan.files;
    const auto before = [&](std::uint32_t a, std::uint32_t b) {
        return newestFirst ? files[a]->latestEndedAt > files[b]->latestEndedAt
                           : files[a]->earliestEndedAt < files[b]->earliestEndedAt;
    };
    std::vector<std::uint32_t> order;
    order.reserve(files.size());
    std::vector<std::size_t> runEnds;
    for (std::size_t f = 0; f < scan.folders.size(); ++f) {
        const std::size_t start = order.size();
        const std::size_t begin = scan.folderBegin(f);
        const std::size_t end = scan.folderEnds[f];
        for (std::size_t k = begin; k < end; ++k) {
            const std::size_t i = newestFirst ? end - 1 - (k - begin) : k;
            if (files[i]->recordCount > 0) {
                order.push_back(static_cast<std::uint32_t>(i));
            }
        }
        if (!std::is_sorted(order.begin() + static_cast<std::ptrdiff_t>(start), order.end(),
                            before)) {
            std::sort(order.begin() + static_cast<std::ptrdiff_t>(start), order.end(), before);
        }
        if (order.size() > start) {
            runEnds.push_back(order.size());
        }
    }
    std::vector<std::uint32_t> merged(order.size());
    while (runEnds.size() > 1) {
        std::vector<std::size_t> mergedEnds;
        std::size_t start = 0;
        for (std::size_t r = 0; r < runEnds.size(); r += 2) {
            const auto first = order.begin() + static_cast<std::ptrdiff_t>(start);
            const auto middle = order.begin() + static_cast<std::ptrdiff_t>(runEnds[r]);
            const std::size_t end = r + 1 < runEnds.size() ? runEnds[r + 1] : runEnds[r];
            std::merge(first, middle, middle, order.begin() + static_cast<std::ptrdiff_t>(end),
                       merged.begin() + static_cast<std::ptrdiff_t>(start), before);
            mergedEnds.push_back(end);
            start = end;
        }
        order.swap(merged);
        runEnds = std::move(mergedEnds);
    }
    return order;
}

}  // namespace

const std::vector<std::uint32_t>& TranscriptArchiveScan::newestFirst() const {
    std::call_once(newestFirstMade_, [&] { newestFirst_ = visitOrder(*this, true); });
    return newestFirst_;
}

const std::vector<std::uint32_t>& TranscriptArchiveScan::oldestFirst() const {
    std::call_once(oldestFirstMade_, [&] { oldestFirst_ = visitOrder(*this, false); });
    return oldestFirst_;
}

}  // namespace farvox::mcpkit
