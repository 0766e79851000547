#include "ParlivoMCPKit/ParlivoMCPTranscriptFolderListing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "ParlivoMCPKit/ParlivoMCPPaths.h"
#include "ParlivoMCPKit/ParlivoMCPTranscriptDayFileEntries.h"

namespace farvox::mcpkit::detail {

namespace {

std::system_error posixError(int code, const char* what) {
    return std::system_error(code, std::generic_category(), what);
}

}  // namespace

std::vector<std::string> listNames(int directory) {
    try {
        return core::listFolderNames(directory, {});
    } catch (const core::FileError& error) {
        throw posixError(error.errorCode(), "list folder");
    }
}

std::optional<core::UniqueFd> openTranscriptRoot(const std::filesystem::path& transcriptRoot) {
    struct stat followed {};
    if (::stat(transcriptRoot.c_str(), &followed) != 0) {
        return std::nullopt;
    }
    // The root, like every application folder, is opened under the private-folder rule that the
    // archive's writer follows too, so both see the same records.
    try {
        return core::openPrivateFolder(transcriptRoot);
    } catch (const core::FileError& error) {
        if (error.kind() == core::FileError::Kind::symbolicLink ||
            error.kind() == core::FileError::Kind::notRegularFile) {
            throw ParlivoMCPStorageError(ParlivoMCPStorageError::Kind::invalidTranscriptRoot);
        }
        throw posixError(error.errorCode(), "open transcript root");
    }
}

DayFileNames DayFileNames::list(int directory) {
    DayFileNames names;
    const core::UniqueFd copy(::fcntl(directory, F_DUPFD_CLOEXEC, 0));
    if (copy.get() < 0 || ::lseek(copy.get(), 0, SEEK_SET) != 0) {
        throw posixError(errno, "list folder");
    }
    // Room for every name at once, judged by the folder's size (which, on the usual file
    // systems, is at least the bytes of its names): growing would copy the names into
    // memory touched for the first time, twice over. Room reserved but never written costs
    // nothing.
    struct stat folderStatus {};
    if (::fstat(copy.get(), &folderStatus) == 0 && folderStatus.st_size > 0) {
        const auto bytes = std::min<std::size_t>(static_cast<std::size_t>(folderStatus.st_size),
                                                 std::size_t{64} << 20);
        names.text_.reserve(bytes);
        names.at_.reserve(bytes / 16);
    }
    alignas(8) char buffer[64 * 1024];
    while (true) {
        const long got = ::syscall(SYS_getdents64, copy.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw posixError(errno, "list folder");
        }
        if (got == 0) {
            break;
        }
        for (long offset = 0; offset < got;) {
            const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + offset);
            offset += entry->d_reclen;
            const std::string_view name = entry->d_name;
            if (isTranscriptDayFileName(name)) {
                names.at_.push_back({static_cast<std::uint32_t>(names.text_.size()),
                                     static_cast<std::uint32_t>(name.size())});
                names.text_.append(name).push_back('\0');
            }
        }
    }
    std::sort(names.at_.begin(), names.at_.end(), [&](const Name& a, const Name& b) {
        return std::string_view(names.text_.data() + a.offset, a.size) <
               std::string_view(names.text_.data() + b.offset, b.size);
    });
    return names;
}

}  // namespace farvox::mcpkit::detail
