/*
 * Ties single-instance ownership to the lifetime of one object. Acquiring goes through three
 * steps, folder, file and flock, and the first that fails decides the result. A lock held
 * elsewhere is reported apart from real errors. On success the descriptor passes to the returned
 * object, which the caller must keep for as long as the instance should count as running.
 */
#include "app/foundation/ApplicationInstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/core/PrivateFiles.h"
#include "platform/core/XdgPaths.h"

namespace farvox::foundation {

namespace fs = std::filesystem;

std::optional<fs::path> ApplicationInstanceLock::lockFilePath(
    const std::optional<fs::path>& dataHome) {
    // An empty folder would otherwise give a relative path, placing the lock in the working
    // directory.
    if (!dataHome || dataHome->empty()) {
        return std::nullopt;
    }
    return *dataHome / "Farvox" / ".app-instance.lock";
}

std::optional<fs::path> ApplicationInstanceLock::lockFilePath() {
    return lockFilePath(core::XdgPaths::fromEnvironment().dataHome);
}

ApplicationInstanceLock::AcquireResult ApplicationInstanceLock::acquire(const fs::path& path) {
    using Kind = AcquireResult::Kind;
    try {
        core::ensurePrivateDirectory(path.parent_path());
    } catch (const core::FileError& error) {
        return {
            Kind::lockFailed, nullptr,
            "create_directory domain=NSPOSIXErrorDomain code=" + std::to_string(error.errorCode())};
    } catch (const std::exception&) {
        return {Kind::lockFailed, nullptr, "create_directory domain=unknown code=0"};
    }

    // O_CLOEXEC matters because an flock belongs to the open file: a launched program inheriting
    // the descriptor could keep the lock alive after this process ends.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return {Kind::lockFailed, nullptr, "open errno=" + std::to_string(errno)};
    }
    (void)::fchmod(fd, 0600);  // also tightens a file left with other permissions

    int result;
    // A signal can interrupt the call, which says nothing about the lock, so it is tried again.
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result == 0) {
        return {Kind::acquired,
                std::unique_ptr<ApplicationInstanceLock>(new ApplicationInstanceLock(fd)),
                {}};
    }
    // Saved first, because close may overwrite errno.
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK || error == EAGAIN) {
        return {Kind::heldByAnotherInstance, nullptr, {}};
    }
    return {Kind::lockFailed, nullptr, "flock errno=" + std::to_string(error)};
}

ApplicationInstanceLock::~ApplicationInstanceLock() {
    ::flock(fileDescriptor_, LOCK_UN);
    ::close(fileDescriptor_);
}

}  // namespace farvox::foundation
