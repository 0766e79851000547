/*
 * Keeps samples in a circular store in which head_ marks the oldest and size_ the number held.
 * append copies in at most two pieces and take unrolls them in order.
 */
#include "app/voice/SampleRing.h"

#include <algorithm>

namespace farvox::voice {

void SampleRing::append(std::span<const std::int16_t> samples) {
    if (capacity_ == 0 || samples.empty()) {
        return;
    }
    if (storage_.size() != capacity_) {
        storage_.resize(capacity_);
    }
    // Such a block replaces everything, and just its last capacity_ samples are kept.
    if (samples.size() >= capacity_) {
        std::copy(samples.end() - static_cast<std::ptrdiff_t>(capacity_), samples.end(),
                  storage_.begin());
        head_ = 0;
        size_ = capacity_;
        return;
    }
    // Write after the newest sample, wrapping once at the end of the storage.
    const std::size_t tail = (head_ + size_) % capacity_;
    // With capacity 5, head_ 0 and size_ 4, three new samples go to index 4, then 0 and 1; the
    // total of 7 moves head_ to 2.
    const std::size_t first = std::min(samples.size(), capacity_ - tail);
    std::copy_n(samples.begin(), first, storage_.begin() + static_cast<std::ptrdiff_t>(tail));
    std::copy(samples.begin() + static_cast<std::ptrdiff_t>(first), samples.end(),
              storage_.begin());
    const std::size_t total = size_ + samples.size();
    if (total > capacity_) {
        head_ = (head_ + (total - capacity_)) % capacity_;
        size_ = capacity_;
    } else {
        size_ = total;
    }
}

std::vector<std::int16_t> SampleRing::take() {
    std::vector<std::int16_t> samples;
    samples.reserve(size_);
    // From head_ 2 with 5 held, three come from the end and two from the start.
    const std::size_t first = std::min(size_, capacity_ - head_);
    const auto begin = storage_.begin() + static_cast<std::ptrdiff_t>(head_);
    samples.insert(samples.end(), begin, begin + static_cast<std::ptrdiff_t>(first));
    samples.insert(samples.end(), storage_.begin(),
                   storage_.begin() + static_cast<std::ptrdiff_t>(size_ - first));
    clear();
    return samples;
}

}  // namespace farvox::voice
