/*
 * Writes one line of text per event to a log file that several processes can share. log() stamps
 * and cleans the message on the caller's thread; a task on the serial queue then builds the line,
 * takes the lock file, moves the archives if the line would not fit, and appends. Failures along
 * that path become short codes for reportFailure_ and do not reach the caller. The queue exists
 * only while logging is enabled, and flush() works by waiting on it.
 */
#include "app/foundation/AppLogger.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <optional>
#include <system_error>

#include "farvox/BuildInfo.h"
#include "platform/core/Iso8601.h"
#include "platform/core/PrivateFiles.h"
#include "platform/core/SerialQueue.h"
#include "platform/core/Trash.h"
#include "platform/core/XdgPaths.h"

// Declared at global scope, because inside a namespace the name would mean a different variable
// from the C library's.
extern char** environ;

namespace farvox::foundation {

namespace fs = std::filesystem;

namespace {

void reportToSystemLog(const std::string& text) {
    static std::once_flag opened;
    // openlog may keep the pointer to its name, so the name has to be a literal that lives as long
    // as the process.
    std::call_once(opened, [] { openlog("com.quobel.Farvox", LOG_PID, LOG_USER); });
    syslog(LOG_ERR, "AppLogger: %s", text.c_str());
}

// The default retirement: the oldest archive goes to the user's Trash. An archive that cannot
// go there because the Trash is on another file system is deleted instead, so the log stays
// bounded whatever the layout of the user's folders.
void moveToTrash(const core::Clock& clock, const fs::path& path) {
    try {
        core::FreedesktopTrash::forUser(core::XdgPaths::fromEnvironment())
            .moveToTrash(path, clock.now());
    } catch (const core::FileError& error) {
        // Only EXDEV leads to deletion; other errors go on to rotate(), which reports them and
        // leaves the archives where they are.
        if (error.errorCode() != EXDEV) {
            throw;
        }
        if (::unlink(path.c_str()) != 0) {
            throw std::system_error(errno, std::generic_category(), "unlink");
        }
    }
}

// lstat looks at the name itself, so a dangling symbolic link counts as present and rotate() does
// not rename over it.
bool pathExists(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

}  // namespace

AppLogger::Metadata AppLogger::Metadata::current() {
    return Metadata{static_cast<std::int32_t>(::getpid()), build_info::kVersionString,
                    build_info::kBuildNumber};
}

std::string AppLogger::sanitizeMessage(std::string_view message) {
    std::string result;
    result.reserve(message.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(message.data());
    const auto length = static_cast<std::int32_t>(message.size());
    std::int32_t offset = 0;
    while (offset < length) {
        const auto byte = bytes[offset];
        if (byte < 0x80) {
            result += (byte < 0x20 || byte == 0x7F) ? ' ' : static_cast<char>(byte);
            ++offset;
            continue;
        }
        const std::int32_t start = offset;
        UChar32 scalar = 0;
        // U8_NEXT moves offset past what it read, at least one byte even for malformed input, so
        // the loop ends; start keeps the beginning for the copy below.
        U8_NEXT(bytes, offset, length, scalar);
        if (scalar < 0) {
            result += "\xEF\xBF\xBD";  // U+FFFD for a malformed sequence
            continue;
        }
        const auto category = u_charType(scalar);
        // U+2028 and U+2029 belong to neither tested category, so they are named here. The
        // zero-width joiner U+200D is a format character, so a joined emoji comes out as separate
        // parts.
        if (category == U_CONTROL_CHAR || category == U_FORMAT_CHAR || scalar == 0x85 ||
            scalar == 0x2028 || scalar == 0x2029) {
            result += ' ';
        } else {
            result.append(message.data() + start, static_cast<std::size_t>(offset - start));
        }
    }
    return result;
}

bool AppLogger::shouldEnableLogging(const std::vector<std::string>& arguments,
                                    const std::map<std::string, std::string>& environment) {
    for (const auto& argument : arguments) {
        if (argument.starts_with("--gtest_") || argument.find(".xctest") != std::string::npos) {
            return false;
        }
    }
    for (const char* key : {"FARVOX_TEST_RUNNER", "XCTestConfigurationFilePath", "XCTestBundlePath",
                            "XCTestSessionIdentifier"}) {
        if (environment.contains(key)) {
            return false;
        }
    }
    return true;
}

bool AppLogger::shouldEnableLoggingForThisProcess() {
    std::vector<std::string> arguments;
    // Each argument ends with a zero byte. For "a" and "bc" start goes 0, 2, 5 and stops at the
    // size, so no empty argument is added at the end. If the file cannot be opened, the
    // environment alone decides.
    if (std::ifstream cmdline("/proc/self/cmdline", std::ios::binary); cmdline) {
        const std::string all((std::istreambuf_iterator<char>(cmdline)),
                              std::istreambuf_iterator<char>());
        std::size_t start = 0;
        while (start < all.size()) {
            const auto end = all.find('\0', start);
            const auto stop = end == std::string::npos ? all.size() : end;
            arguments.emplace_back(all.substr(start, stop - start));
            start = stop + 1;
        }
    }
    std::map<std::string, std::string> environment;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        const auto equals = text.find('=');
        if (equals != std::string_view::npos) {
            environment.emplace(text.substr(0, equals), text.substr(equals + 1));
        }
    }
    return shouldEnableLogging(arguments, environment);
}

// Members are set in declaration order, so clock_ is ready when the default retirement handler
// captures the clock; a clock passed in must outlive the logger. The size limit is raised to at
// least 1 and a negative archive count becomes 0.
AppLogger::AppLogger(Options options)
    : logPath_(std::move(options.logPath)),
      isEnabled_(options.isEnabled),
      metadata_{options.metadata.processID, core::sanitizeLogField(options.metadata.version),
                core::sanitizeLogField(options.metadata.build)},
      maximumFileSize_(std::max<std::uint64_t>(1, options.maximumFileSize)),
      archiveCount_(std::max<std::int64_t>(0, options.archiveCount)),
      clock_(options.clock ? *options.clock : core::SystemClock::shared()),
      retirementHandler_(options.retirementHandler
                             ? std::move(options.retirementHandler)
                             : RetirementHandler([&clock = clock_](const fs::path& path) {
                                   moveToTrash(clock, path);
                               })),
      reportFailure_(options.reportFailure ? std::move(options.reportFailure)
                                           : FailureReporter(reportToSystemLog)) {
    // A disabled logger touches no directory and has no queue, which is why both flush() forms
    // test queue_.
    if (!isEnabled_) {
        return;
    }
    try {
        core::ensurePrivateDirectory(logPath_.parent_path());
    } catch (const core::FileError& error) {
        report("directory_create_failed", error.errorCode());
    } catch (...) {
        report(std::string("directory_create_failed ") + core::errorLogFields("", 0));
    }
    queue_ = std::make_unique<core::SerialQueue>(kQueueLabel);
}

AppLogger::AppLogger(const fs::path& folder, std::uint64_t maximumFileSize,
                     std::int64_t archiveCount)
    : AppLogger(Options{.logPath = folder / "runtime.log",
                        .maximumFileSize = maximumFileSize,
                        .archiveCount = archiveCount}) {}

// Queued tasks use the paths, the handlers and the clock through this, so the queue has to end
// before those members do.
AppLogger::~AppLogger() {
    // Destroying the queue writes every line that is still queued.
    queue_.reset();
}

AppLogger& AppLogger::shared() {
    // Held by pointer and not deleted, so code that runs during static destruction can still log.
    static AppLogger* const logger = [] {
        const auto home = core::XdgPaths::fromEnvironment().stateHome;
        const bool enabled = !home.empty() && shouldEnableLoggingForThisProcess();
        auto* created = new AppLogger(Options{
            .logPath = home / "Farvox" / "runtime.log",
            .isEnabled = enabled,
        });
        if (enabled) {
            std::atexit([] { AppLogger::shared().flush(core::seconds(2)); });
        }
        return created;
    }();
    return *logger;
}

// The lock is a file of its own because the log is renamed when it rotates: a lock on the log
// would follow the renamed file into the archive.
fs::path AppLogger::lockPath() const {
    // Appending piece by piece: g++ 12 at -O3 misreports `"." + string` as an overlapping copy.
    std::string name = ".";
    name += logPath_.filename().string();
    name += ".lock";
    return logPath_.parent_path() / name;
}

fs::path AppLogger::archivePath(std::int64_t number) const {
    std::string suffix = ".";
    suffix += std::to_string(number);
    auto path = logPath_;
    path += suffix;
    return path;
}

void AppLogger::log(std::string_view message) noexcept {
    if (!isEnabled_) {
        return;
    }
    try {
        const auto date = clock_.now();
        // The date is taken by the caller's thread, so time spent in the queue does not shift it.
        // The task owns its cleaned text, because the view may be gone by the time it runs.
        queue_->post([this, text = sanitizeMessage(message), date] { writeLine(text, date); });
    } catch (...) {
        // Out of memory or a queue failure: the line is lost, the caller never sees an error.
    }
}

void AppLogger::flush() {
    // A task on the queue that waited for the queue would wait for itself, so a call from there
    // returns at once.
    if (queue_ && !queue_->isCurrent()) {
        queue_->drain();
    }
}

bool AppLogger::flush(core::Duration timeout) {
    if (!queue_ || queue_->isCurrent()) {
        return true;
    }
    // Shared with the queued task, which may run after this call has given up.
    auto done = std::make_shared<std::promise<void>>();
    auto handled = done->get_future();
    // The queue runs tasks in order, so this marker is reached only after the lines posted before
    // it.
    queue_->post([done] { done->set_value(); });
    return handled.wait_for(timeout) == std::future_status::ready;
}

void AppLogger::report(std::string_view code) {
    try {
        reportFailure_(std::string(code));
    } catch (...) {
    }
}

void AppLogger::report(std::string_view code, int errorNumber) {
    try {
        reportFailure_(std::string(code) + " " +
                       core::errorLogFields(core::kPosixErrorDomain, errorNumber));
    } catch (...) {
    }
}

void AppLogger::writeLine(const std::string& message, core::WallTime date) {
    std::string line = core::formatIso8601(date);
    line += " pid=";
    line += std::to_string(metadata_.processID);
    line += " ver=";
    line += metadata_.version;
    line += " build=";
    line += metadata_.build;
    line += ' ';
    line += message;
    line += '\n';
    rotateAndAppend(line);
}

void AppLogger::rotateAndAppend(const std::string& line) {
    const auto lock = lockPath();
    // O_CLOEXEC matters for the lock too: a child that inherited the descriptor would share the
    // flock and could keep it held. The file is left in place after use, since deleting it could
    // let two processes lock different files.
    core::UniqueFd lockFile(::open(lock.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (lockFile.get() < 0) {
        report("lock_open_failed", errno);
        return;
    }
    while (::flock(lockFile.get(), LOCK_EX) != 0) {
        if (errno != EINTR) {
            report("lock_acquire_failed", errno);
            return;
        }
    }
    // The outcome of the rotation is not checked: when it fails, the line still goes to the
    // current log.
    if (rotateIfNeeded(line.size())) {
        rotate();
    }
    append(line);
    if (::flock(lockFile.get(), LOCK_UN) != 0) {
        report("lock_release_failed", errno);
    }
}

bool AppLogger::rotateIfNeeded(std::uint64_t adding) {
    struct stat info {};
    if (::lstat(logPath_.c_str(), &info) != 0) {
        if (errno == ENOENT) {
            return false;
        }
        report("file_size_failed", errno);
        return false;
    }
    const auto size = static_cast<std::uint64_t>(info.st_size);
    // Limit 100, size 60: a line of 40 fits exactly and stays, one of 41 rotates first. Testing
    // size against the limit first keeps the unsigned subtraction from wrapping.
    return size >= maximumFileSize_ || maximumFileSize_ - size < adding;
}

// Works from the oldest archive down so that each target name is free. With three archives, .3 is
// retired, .2 becomes .3, .1 becomes .2 and the log becomes .1. A failed step ends the rotation at
// once. With zero archives the log stays in place.
void AppLogger::rotate() {
    if (archiveCount_ == 0) {
        return;
    }
    const auto oldest = archivePath(archiveCount_);
    if (pathExists(oldest)) {
        try {
            retirementHandler_(oldest);
        } catch (const std::system_error& error) {
            report("archive_retirement_failed", error.code().value());
            return;
        } catch (const core::FileError& error) {
            report("archive_retirement_failed", error.errorCode());
            return;
        } catch (...) {
            report(std::string("archive_retirement_failed ") + core::errorLogFields("", 0));
            return;
        }
        // A handler may return normally and still leave the file, so the name is tested again.
        if (pathExists(oldest)) {
            report("archive_retirement_incomplete");
            return;
        }
    }
    for (auto i = archiveCount_ - 1; i >= 1; --i) {
        const auto from = archivePath(i);
        if (!pathExists(from)) {
            continue;
        }
        const auto to = archivePath(i + 1);
        // rename would silently replace an existing target, so an occupied name stops the
        // rotation.
        if (pathExists(to)) {
            report("archive_destination_occupied");
            return;
        }
        if (::rename(from.c_str(), to.c_str()) != 0) {
            report("archive_move_failed", errno);
            return;
        }
    }
    const auto first = archivePath(1);
    if (pathExists(first)) {
        report("archive_destination_occupied");
        return;
    }
    if (::rename(logPath_.c_str(), first.c_str()) != 0) {
        report("current_log_move_failed", errno);
    }
}

void AppLogger::append(const std::string& line) {
    // Opened anew for each line, because after a rotation by this or another process the path
    // names a different file; O_CREAT then makes the new one.
    core::UniqueFd file(
        ::open(logPath_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (file.get() < 0) {
        report("file_append_open_failed", errno);
        return;
    }
    const char* data = line.data();
    std::size_t remaining = line.size();
    while (remaining > 0) {
        // write may take only part of the data: of 100 bytes it may accept 60, and the next turn
        // sends the other 40.
        const auto written = ::write(file.get(), data, remaining);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            // A result of 0 sets no errno, so EIO stands in for it.
            report("file_append_failed", written == 0 ? EIO : errno);
            return;
        }
        data += written;
        remaining -= static_cast<std::size_t>(written);
    }
}

}  // namespace farvox::foundation
