#include "ParlivoMCPKit/ParlivoMCPTranscriptCacheFileCopy.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

namespace farvox::mcpkit::detail {

namespace {

// Four pages: the index is read in a few calls, and an entry touches little beside it.
constexpr std::size_t kPartBytes = 16 * 1024;

enum PartState : std::uint8_t { absent, copying, copied, unreadable };

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

}  // namespace

std::unique_ptr<CacheFileCopy> CacheFileCopy::open(const std::filesystem::path& path,
                                                   std::size_t maxBytes) {
    std::unique_ptr<CacheFileCopy> copy(new CacheFileCopy);
    copy->fd_ =
        core::UniqueFd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (copy->fd_.get() < 0 || ::fstat(copy->fd_.get(), &copy->opened_) != 0 ||
        !S_ISREG(copy->opened_.st_mode) ||
        static_cast<std::uintmax_t>(copy->opened_.st_size) > maxBytes) {
        return nullptr;
    }
    copy->size_ = static_cast<std::size_t>(copy->opened_.st_size);
    if (copy->size_ == 0) {
        return copy;
    }
    // Address space only: a page costs memory once a part is copied into it.
    copy->mapped_ = (copy->size_ + kPartBytes - 1) / kPartBytes * kPartBytes;
    void* mapped = ::mmap(nullptr, copy->mapped_, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapped == MAP_FAILED) {
        return nullptr;
    }
    copy->bytes_ = static_cast<char*>(mapped);
    copy->parts_ = std::make_unique<std::atomic<std::uint8_t>[]>(copy->mapped_ / kPartBytes);
    return copy;
}

CacheFileCopy::~CacheFileCopy() {
    if (bytes_ != nullptr) {
        ::munmap(bytes_, mapped_);
    }
}

bool CacheFileCopy::fetch(std::size_t offset, std::size_t length) const {
    if (offset > size_ || size_ - offset < length) {
        return false;
    }
    if (length == 0) {
        return true;
    }
    for (std::size_t part = offset / kPartBytes; part <= (offset + length - 1) / kPartBytes;
         ++part) {
        if (!fetchPart(part)) {
            return false;
        }
    }
    return true;
}

bool CacheFileCopy::fetchPart(std::size_t part) const {
    std::atomic<std::uint8_t>& state = parts_[part];
    std::uint8_t seen = state.load(std::memory_order_acquire);
    if (seen == absent && state.compare_exchange_strong(seen, copying, std::memory_order_acquire)) {
        const std::size_t begin = part * kPartBytes;
        const std::size_t end = std::min(size_, begin + kPartBytes);
        std::size_t done = begin;
        while (done < end) {
            const ssize_t got =
                ::pread(fd_.get(), bytes_ + done, end - done, static_cast<off_t>(done));
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                break;
            }
            done += static_cast<std::size_t>(got);
        }
        // Changed since it was opened (a rename over it changes nothing of the file held open):
        // what is copied from now on could belong to another version.
        struct stat now {};
        seen = done == end && ::fstat(fd_.get(), &now) == 0 && sameFile(opened_, now) ? copied
                                                                                      : unreadable;
        state.store(seen, std::memory_order_release);
    }
    // Another thread is copying the part, a matter of microseconds: waking a sleeping thread
    // would cost far more.
    while (seen == copying) {
        std::this_thread::yield();
        seen = state.load(std::memory_order_acquire);
    }
    return seen == copied;
}

}  // namespace farvox::mcpkit::detail
