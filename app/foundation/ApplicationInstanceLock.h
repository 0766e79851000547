#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace farvox::foundation {

// The lock that marks the one running instance of the application for this user: an exclusive,
// non-blocking flock on "$XDG_DATA_HOME/Farvox/.app-instance.lock". The operating system drops
// the lock when the holding process ends, however it ends. The file holds no data and is never
// deleted.
class ApplicationInstanceLock final {
  public:
    struct AcquireResult {
        enum class Kind { acquired, lockFailed, heldByAnotherInstance };
        Kind kind = Kind::lockFailed;
        std::unique_ptr<ApplicationInstanceLock> lock;  // set when acquired
        std::string reason;                             // set when lockFailed
    };

    // "<dataHome>/Farvox/.app-instance.lock"; nullopt without a data folder.
    static std::optional<std::filesystem::path> lockFilePath(
        const std::optional<std::filesystem::path>& dataHome);
    // The same for this user's data folder ($XDG_DATA_HOME, default ~/.local/share); nullopt
    // when no folder can be named.
    static std::optional<std::filesystem::path> lockFilePath();

    // Creates the folder (0700) and the file (0600), then tries the lock without waiting. Never
    // throws; reasons of lockFailed: "create_directory domain=<d> code=<n>", "open errno=<n>"
    // (a symbolic link at the path included), "flock errno=<n>". No descriptor stays open
    // after a failure.
    static AcquireResult acquire(const std::filesystem::path& path);

    // Releases the lock and closes the file.
    ~ApplicationInstanceLock();
    ApplicationInstanceLock(const ApplicationInstanceLock&) = delete;
    ApplicationInstanceLock& operator=(const ApplicationInstanceLock&) = delete;

    int fileDescriptor() const { return fileDescriptor_; }

  private:
    explicit ApplicationInstanceLock(int fileDescriptor) : fileDescriptor_(fileDescriptor) {}
    int fileDescriptor_;
};

}  // namespace farvox::foundation
