#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace farvox::voice {

// The newest samples up to a fixed count: appending past the limit drops the oldest ones, in
// time independent of how many are kept. The storage is taken on the first append.
class SampleRing {
  public:
    explicit SampleRing(std::size_t capacity) : capacity_(capacity) {}

    void append(std::span<const std::int16_t> samples);
    // The samples in order, oldest first; the ring is empty afterwards.
    std::vector<std::int16_t> take();
    void clear() { head_ = size_ = 0; }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::size_t capacity() const { return capacity_; }

  private:
    std::size_t capacity_;
    std::vector<std::int16_t> storage_;
    std::size_t head_ = 0;  // index of the oldest sample
    std::size_t size_ = 0;
};

}  // namespace farvox::voice
