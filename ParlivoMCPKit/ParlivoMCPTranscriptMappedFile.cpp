/*
 * Checks type and size on the opened descriptor, not the path, then maps that same file; the
 * mapping does not need the descriptor afterwards.
 */
#include "ParlivoMCPKit/ParlivoMCPTranscriptMappedFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <cstdint>

#include "platform/core/PrivateFiles.h"

namespace farvox::mcpkit::detail {

std::optional<MappedFile> MappedFile::open(const std::filesystem::path& path,
                                           std::size_t maxBytes) {
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO, which S_ISREG
    // then refuses.
    const core::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    struct stat status {};
    if (fd.get() < 0 || ::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        static_cast<std::uintmax_t>(status.st_size) > maxBytes) {
        return std::nullopt;
    }
    MappedFile file;
    file.size_ = static_cast<std::size_t>(status.st_size);
    // mmap fails for length 0, so an empty file succeeds with null bytes_.
    if (file.size_ == 0) {
        return file;
    }
    void* mapped = ::mmap(nullptr, file.size_, PROT_READ, MAP_PRIVATE, fd.get(), 0);
    if (mapped == MAP_FAILED) {
        return std::nullopt;
    }
    file.bytes_ = static_cast<const char*>(mapped);
    return file;
}

MappedFile::~MappedFile() {
    // Null after a move too, so only the last owner unmaps.
    if (bytes_ != nullptr) {
        ::munmap(const_cast<char*>(bytes_), size_);
    }
}

}  // namespace farvox::mcpkit::detail
