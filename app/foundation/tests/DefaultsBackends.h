#pragma once

#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "app/foundation/FileUserDefaults.h"
#include "app/foundation/UserDefaults.h"
#include "app/foundation/tests/TestSupport.h"
#include "platform/core/MemoryLogger.h"
#include "platform/testsupport/ScratchFolder.h"

namespace farvox::foundation::testing {

// The two backends of the preferences behind one face, so that one test body runs against
// both. reopen() is a restart: the file backend is read anew from its file; the memory backend
// (which lives as long as the process) stays the same object.
struct MemoryBackend {
    std::unique_ptr<UserDefaults> store = std::make_unique<MemoryUserDefaults>();
    UserDefaults& defaults() { return *store; }
    void reopen() {}
};

struct FileBackend {
    testsupport::ScratchFolder dir;
    core::MemoryLogger logger;
    std::unique_ptr<UserDefaults> store = open();
    std::unique_ptr<UserDefaults> open() {
        return std::make_unique<FileUserDefaults>(dir / "config/Farvox/defaults.json", logger);
    }
    UserDefaults& defaults() { return *store; }
    void reopen() {
        store.reset();
        store = open();
    }
};

// Records every write and removal that reaches the wrapped store, for tests that must show
// that an operation writes nothing, or exactly some keys.
class RecordingDefaults final : public UserDefaults {
  public:
    explicit RecordingDefaults(UserDefaults& inner) : inner_(inner) {}
    std::optional<DefaultsValue> object(std::string_view key) const override {
        return inner_.object(key);
    }
    void setObject(std::string_view key, DefaultsValue value) override {
        writes.emplace_back(key);
        inner_.setObject(key, std::move(value));
    }
    void setObjects(DefaultsValues values) override {
        for (const auto& [key, value] : values) {
            writes.push_back(key);
        }
        if (!values.empty()) {
            ++batches;
        }
        inner_.setObjects(std::move(values));
    }
    void removeObject(std::string_view key) override {
        writes.push_back("-" + std::string(key));
        inner_.removeObject(key);
    }
    std::vector<std::string> keys() const override { return inner_.keys(); }

    // "key" for a write, "-key" for a removal, in call order.
    std::vector<std::string> writes;
    // How many non-empty lists of values were stored together.
    int batches = 0;

  private:
    UserDefaults& inner_;
};

// Counts how often a file is replaced by an atomic rewrite (a new file renamed over it), from
// the inotify events of its folder, which must exist when the count starts. The kernel queues
// an event within the rename itself, so a count taken after a call sees all of its rewrites.
// Creations are watched too: the kernel merges an event into an identical one just before it,
// and the temporary file created between two renames keeps them apart.
class FileReplacementCounter {
  public:
    explicit FileReplacementCounter(const std::filesystem::path& file)
        : name_(file.filename().string()), fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ < 0 ||
            ::inotify_add_watch(fd_, file.parent_path().c_str(), IN_CREATE | IN_MOVED_TO) < 0) {
            throw std::runtime_error("cannot watch " + file.parent_path().string());
        }
    }
    ~FileReplacementCounter() { ::close(fd_); }
    FileReplacementCounter(const FileReplacementCounter&) = delete;
    FileReplacementCounter& operator=(const FileReplacementCounter&) = delete;

    // The replacements since the last call.
    int take() {
        int count = 0;
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const auto size = ::read(fd_, buffer, sizeof(buffer));
            if (size <= 0) {
                return count;
            }
            for (ssize_t offset = 0; offset < size;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
                if ((event->mask & IN_MOVED_TO) && event->len > 0 && name_ == event->name) {
                    ++count;
                }
                offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

  private:
    std::string name_;
    int fd_;
};

}  // namespace farvox::foundation::testing
