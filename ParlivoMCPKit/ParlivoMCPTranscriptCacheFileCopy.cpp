#include "ParlivoMCPKit/ParlivoMCPTranscriptCacheFileCopy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/core/PrivateFiles.h"

namespace farvox::mcpkit::detail {

namespace {

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

}  // namespace

std::optional<CacheFileCopy> CacheFileCopy::read(const std::filesystem::path& path,
                                                 std::size_t maxBytes,
                                                 std::unique_ptr<std::uint64_t[]> buffer,
                                                 std::size_t capacity) {
    const core::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    struct stat before {};
    if (fd.get() < 0 || ::fstat(fd.get(), &before) != 0 || !S_ISREG(before.st_mode) ||
        static_cast<std::uintmax_t>(before.st_size) > maxBytes) {
        return std::nullopt;
    }
    CacheFileCopy copy;
    copy.size_ = static_cast<std::size_t>(before.st_size);
    if (copy.size_ == 0) {
        return copy;
    }
    const std::size_t words = (copy.size_ + 7) / 8;
    copy.words_ = buffer && capacity >= words * 8
                      ? std::move(buffer)
                      : std::unique_ptr<std::uint64_t[]>(new std::uint64_t[words]);
    auto* bytes = reinterpret_cast<char*>(copy.words_.get());
    std::size_t done = 0;
    while (done < copy.size_) {
        const ssize_t got =
            ::pread(fd.get(), bytes + done, copy.size_ - done, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return std::nullopt;
        }
        done += static_cast<std::size_t>(got);
    }
    // Written meanwhile (a rename over it changes nothing of the file held open): a mix of two
    // versions is not used.
    struct stat after {};
    if (::fstat(fd.get(), &after) != 0 || !sameFile(before, after)) {
        return std::nullopt;
    }
    return copy;
}

}  // namespace farvox::mcpkit::detail
