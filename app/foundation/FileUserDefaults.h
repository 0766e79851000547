#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/foundation/AppLogger.h"
#include "app/foundation/UserDefaults.h"
#include "platform/core/Scheduler.h"

namespace farvox::foundation {

// The preferences in one JSON file, rewritten atomically (mode 0600, folder 0700) after every
// change, so that a crash loses at most the change in progress:
//
//   {
//     "formatVersion": 1,
//     "values": {
//       "gainDB": {"type":"double","value":10.0},
//       ...
//     }
//   }
//
// Every value carries its kind: "bool", "integer" (signed 64-bit), "unsigned", "double"
// (NaN and infinities as the texts "nan", "inf", "-inf"), "string", "data" (base64), "date"
// (seconds since 2001-01-01 00:00:00 UTC) or "stringArray". An entry of a kind this version
// does not know is kept as it is and written back unchanged, but reads as missing.
//
// A file that cannot be read as a whole (not JSON, another format version, a symbolic link,
// too large) is never overwritten: it is renamed to "<name>.unreadable" (or ".unreadable-2",
// "-3"... when that exists) and the store starts empty. A failed write keeps the value in
// memory, logs the failure and is retried with the next change.
//
// The file is read once, at construction, and every write replaces it with this instance's
// values: keep one instance per file in a process (the single-instance lock keeps other
// processes away).
//
// Written through (the first constructor), every change rewrites the file before it returns.
// With DeferredWrites, a change only updates the values in memory (every read sees it at once)
// and arms one write `delay` later on the owner's scheduler; the changes made meanwhile join it.
// The file's text is then made on the owner's thread and written on the writer queue, so the
// thread that changes a value never waits on the disk, and a process killed later than `delay`
// (plus the write itself) after a change has it on disk. flush() and destruction write at once,
// on the calling thread; a write handed to the writer queue earlier never replaces a newer one.
// Construction also removes the temporary files of this file's writes that were killed mid-way,
// once they are a minute old (core::removeStaleAtomicTemporaries).
class FileUserDefaults final : public UserDefaults {
  public:
    // Where and when deferred writes run.
    struct DeferredWrites {
        core::Scheduler& owner;   // the thread that uses the store (the main queue)
        core::Scheduler& writer;  // a serial queue of its own for the disk work
        core::Duration delay = kDefaultWriteDelay;
    };

    static constexpr core::Duration kDefaultWriteDelay = std::chrono::seconds(1);

    // Failures (an unreadable file put aside, a failed write) go to the log.
    FileUserDefaults(std::filesystem::path file, core::Logger& logger);
    FileUserDefaults(std::filesystem::path file, core::Logger& logger, DeferredWrites deferred);
    // Writes a change still waiting for its write.
    ~FileUserDefaults() override;
    FileUserDefaults(const FileUserDefaults&) = delete;
    FileUserDefaults& operator=(const FileUserDefaults&) = delete;

    // $XDG_CONFIG_HOME/Farvox/defaults.json for the given configuration folder.
    static std::filesystem::path standardPath(const std::filesystem::path& configHome);

    std::optional<DefaultsValue> object(std::string_view key) const override;
    void setObject(std::string_view key, DefaultsValue value) override;
    void setObjects(DefaultsValues values) override;
    void removeObject(std::string_view key) override;
    std::vector<std::string> keys() const override;
    void flush() override;

    // Whether a change waits for its deferred write.
    bool hasPendingWrite() const { return pendingWrite_.isArmed(); }

    const std::filesystem::path& path() const { return file_; }
    // Where an unreadable file was put aside at construction, if one was.
    const std::optional<std::filesystem::path>& setAsidePath() const { return setAsidePath_; }

    static constexpr std::size_t kMaximumFileSize = 64 * 1024 * 1024;

  private:
    struct Entry {
        std::optional<DefaultsValue> value;  // none: an entry of an unknown kind, kept as is
        std::string encoded;                 // the entry's compact JSON text
    };

    static Entry makeEntry(DefaultsValue value);
    void load();
    void setAside(const std::string& reason);
    void changed();
    std::string documentText() const;

    // The disk side, shared with the writes handed to the writer queue: whichever thread writes,
    // one write at a time, and never an older text over a newer one.
    struct Disk {
        std::filesystem::path file;
        core::Logger& logger;
        std::mutex mutex;
        std::uint64_t written = 0;  // the number of the newest text written or tried
        void write(std::uint64_t number, const std::string& text);
    };

    std::filesystem::path file_;
    core::Logger& logger_;
    std::optional<DeferredWrites> deferred_;
    std::shared_ptr<Disk> disk_;
    std::uint64_t textNumber_ = 0;
    core::ScheduledTask pendingWrite_;
    std::map<std::string, Entry, std::less<>> entries_;
    std::optional<std::filesystem::path> setAsidePath_;
};

}  // namespace farvox::foundation
