#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Clock.h"
#include "platform/core/Logger.h"

namespace farvox::core {
class SerialQueue;
}

namespace farvox::foundation {

// The runtime log: one UTF-8 text file to which the whole application appends one line per event.
// log() only reads the clock, cleans the message and queues it; the serial queue "Farvox.logger"
// does the file work. A lock file beside the log (".runtime.log.lock", flock) makes the size check,
// the rotation and the append of one line a single step across processes, so two processes may
// share the log. The file rotates by size into numbered archives (runtime.log.1 is the newest);
// the oldest archive is handed to the retirement handler (default: the user's Trash).
//
// Line: "<UTC ISO-8601 with milliseconds> pid=<pid> ver=<version> build=<build> <message>\n".
// The logger never reports its own failures to callers: they go to `reportFailure` (default:
// syslog, category "AppLogger").
class AppLogger final : public core::Logger {
  public:
    static constexpr std::uint64_t kDefaultMaximumFileSize = 10'485'760;
    static constexpr std::int64_t kDefaultArchiveCount = 3;
    static constexpr const char* kQueueLabel = "Farvox.logger";

    struct Metadata {
        std::int32_t processID = 0;
        std::string version;
        std::string build;
        // This process and the version and build compiled into the application.
        static Metadata current();
        friend bool operator==(const Metadata&, const Metadata&) = default;
    };

    // Disposes of the oldest archive; throws (std::system_error, core::FileError or any exception)
    // on failure. Default: move it to the user's freedesktop Trash; when the Trash is on another
    // file system the archive is deleted instead.
    using RetirementHandler = std::function<void(const std::filesystem::path&)>;
    using FailureReporter = std::function<void(const std::string&)>;

    struct Options {
        std::filesystem::path logPath;
        Metadata metadata = Metadata::current();
        std::uint64_t maximumFileSize = kDefaultMaximumFileSize;
        std::int64_t archiveCount = kDefaultArchiveCount;
        const core::Clock* clock = nullptr;   // null: the system clock
        RetirementHandler retirementHandler;  // empty: move to the user's Trash
        FailureReporter reportFailure;        // empty: the system log
        bool isEnabled = true;
    };

    explicit AppLogger(Options options);
    // A logger writing "runtime.log" in `folder`, with the current metadata and the system clock.
    explicit AppLogger(const std::filesystem::path& folder,
                       std::uint64_t maximumFileSize = kDefaultMaximumFileSize,
                       std::int64_t archiveCount = kDefaultArchiveCount);
    ~AppLogger() override;
    AppLogger(const AppLogger&) = delete;
    AppLogger& operator=(const AppLogger&) = delete;

    // The process-wide logger: "$XDG_STATE_HOME/Farvox/runtime.log", 10 MiB, three archives,
    // switched off under a test runner (see shouldEnableLogging). Created on first use and never
    // destroyed; when the process exits normally it waits up to two seconds for queued lines.
    static AppLogger& shared();

    // False under a test runner: when an argument starts with "--gtest_" or contains ".xctest", or
    // the environment holds FARVOX_TEST_RUNNER, XCTestConfigurationFilePath, XCTestBundlePath or
    // XCTestSessionIdentifier (any value; set FARVOX_TEST_RUNNER to keep a test program that runs
    // without gtest arguments off the user's log).
    static bool shouldEnableLogging(const std::vector<std::string>& arguments,
                                    const std::map<std::string, std::string>& environment);
    // The same over this process's arguments and environment.
    static bool shouldEnableLoggingForThisProcess();

    // Control characters (Cc, Cf) and line breaks become one space each; invalid UTF-8 becomes
    // U+FFFD.
    static std::string sanitizeMessage(std::string_view message);

    void log(std::string_view message) noexcept override;
    // Waits until every line logged before the call has been handled.
    void flush();
    // The same, but gives up after `timeout` (a process holding the lock file could otherwise
    // hold up the caller without limit); true when everything was handled in time.
    bool flush(core::Duration timeout);

    const std::filesystem::path& logPath() const { return logPath_; }
    std::filesystem::path lockPath() const;
    std::filesystem::path archivePath(std::int64_t number) const;
    bool isEnabled() const { return isEnabled_; }
    const Metadata& metadata() const { return metadata_; }
    std::uint64_t maximumFileSize() const { return maximumFileSize_; }
    std::int64_t archiveCount() const { return archiveCount_; }

  private:
    void writeLine(const std::string& message, core::WallTime date);
    void rotateAndAppend(const std::string& line);
    bool rotateIfNeeded(std::uint64_t adding);
    void rotate();
    void append(const std::string& line);
    void report(std::string_view code);
    void report(std::string_view code, int errorNumber);

    std::filesystem::path logPath_;
    bool isEnabled_;
    Metadata metadata_;
    std::uint64_t maximumFileSize_;
    std::int64_t archiveCount_;
    const core::Clock& clock_;
    RetirementHandler retirementHandler_;
    FailureReporter reportFailure_;
    std::unique_ptr<core::SerialQueue> queue_;
};

}  // namespace farvox::foundation
