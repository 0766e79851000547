#pragma once

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/history/HistoryFileSystem.h"
#include "platform/core/Uuid.h"
#include "platform/testsupport/EnvironmentOverride.h"
#include "platform/testsupport/ScratchFolder.h"

namespace farvox::history::testing {

using testsupport::EnvironmentOverride;

// Writes the file and dates its last modification `age` ago, as a file last written back then.
inline void writeTextWrittenAgo(const std::filesystem::path& path, const std::string& text,
                                std::chrono::seconds age) {
    testsupport::writeFile(path, text);
    // Must follow the write, which would set the modification time to now.
    std::filesystem::last_write_time(
        path, std::chrono::file_clock::from_sys(std::chrono::system_clock::now() - age));
}

// Every item handed to the Trash, in order; moves nothing unless `failWith` is set.
struct TrashRecorder {
    // The three lists grow together, so the same index in each belongs to the same item.
    std::vector<std::filesystem::path> items;
    std::vector<std::filesystem::path> recordedLocations;
    std::vector<std::string> contents;
    bool fail = false;

    // The returned function points back to this recorder, which must stay alive and in place for
    // as long as the function is used.
    TrashOperation operation() {
        return [this](const std::filesystem::path& item, const std::filesystem::path& recorded) {
            // A refused item is not recorded and stays on disk.
            if (fail) {
                throw std::runtime_error("trash refused");
            }
            items.push_back(item);
            recordedLocations.push_back(recorded);
            // Read before the item is removed below. A folder gets an empty string, which keeps
            // the lists aligned.
            contents.push_back(std::filesystem::is_regular_file(item) ? testsupport::readFile(item)
                                                                      : "");
            std::filesystem::remove_all(item);
        };
    }
};

// The real file system, with chosen operations made to fail.
class FailingFileSystem : public HistoryFileSystem {
  public:
    // An unset predicate lets its operation through; a set one picks the paths that fail.
    std::function<bool(const std::filesystem::path&)> failWrite;
    std::function<bool(const std::filesystem::path&)> failList;
    std::function<bool(const std::filesystem::path&)> failSetMode;
    std::function<bool(const std::filesystem::path&)> failMove;

    std::vector<std::string> listDirectory(const std::filesystem::path& directory) override {
        if (failList && failList(directory)) {
            throw std::runtime_error("list failed");
        }
        return HistoryFileSystem::listDirectory(directory);
    }
    void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                             mode_t mode) override {
        if (failWrite && failWrite(path)) {
            throw std::runtime_error("write failed");
        }
        HistoryFileSystem::writeFileAtomically(path, bytes, mode);
    }
    void setMode(const std::filesystem::path& path, mode_t mode) override {
        if (failSetMode && failSetMode(path)) {
            throw std::runtime_error("chmod failed");
        }
        HistoryFileSystem::setMode(path, mode);
    }
    void moveItem(const std::filesystem::path& from, const std::filesystem::path& to) override {
        // The destination decides, not the source as one might expect.
        if (failMove && failMove(to)) {
            throw std::runtime_error("move failed");
        }
        HistoryFileSystem::moveItem(from, to);
    }
};

// Every file below `folder`, as paths relative to it, sorted.
// The identifier written as `text` (upper-case canonical form).
inline core::Uuid uuid(const char* text) {
    // The text must be a valid identifier, since the parse result is used without a check.
    return *core::Uuid::parse(text);
}

// Lists folders as well as files, at every depth. A missing folder gives an empty list, and
// sorting is needed because directory iteration has no fixed order.
inline std::vector<std::string> treeOf(const std::filesystem::path& folder) {
    std::vector<std::string> entries;
    if (!std::filesystem::exists(folder)) {
        return entries;
    }
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        entries.push_back(std::filesystem::relative(entry.path(), folder).string());
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

}  // namespace farvox::history::testing
