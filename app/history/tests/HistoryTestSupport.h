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
#include "platform/testsupport/ScratchFolder.h"

namespace farvox::history::testing {

// Sets an environment variable for the lifetime of the object, then puts the old value back.
class EnvironmentOverride {
  public:
    EnvironmentOverride(std::string name, const std::string& value) : name_(std::move(name)) {
        if (const char* old = std::getenv(name_.c_str())) {
            previous_ = old;
        }
        ::setenv(name_.c_str(), value.c_str(), 1);
    }
    ~EnvironmentOverride() {
        if (previous_) {
            ::setenv(name_.c_str(), previous_->c_str(), 1);
        } else {
            ::unsetenv(name_.c_str());
        }
    }
    EnvironmentOverride(const EnvironmentOverride&) = delete;
    EnvironmentOverride& operator=(const EnvironmentOverride&) = delete;

  private:
    std::string name_;
    std::optional<std::string> previous_;
};

// Writes the file and dates its last modification `age` ago, as a file last written back then.
inline void writeTextWrittenAgo(const std::filesystem::path& path, const std::string& text,
                                std::chrono::seconds age) {
    testsupport::writeFile(path, text);
    std::filesystem::last_write_time(
        path, std::chrono::file_clock::from_sys(std::chrono::system_clock::now() - age));
}

// Every item handed to the Trash, in order; moves nothing unless `failWith` is set.
struct TrashRecorder {
    std::vector<std::filesystem::path> items;
    std::vector<std::filesystem::path> recordedLocations;
    std::vector<std::string> contents;
    bool fail = false;

    TrashOperation operation() {
        return [this](const std::filesystem::path& item, const std::filesystem::path& recorded) {
            if (fail) {
                throw std::runtime_error("trash refused");
            }
            items.push_back(item);
            recordedLocations.push_back(recorded);
            contents.push_back(std::filesystem::is_regular_file(item) ? testsupport::readFile(item)
                                                                      : "");
            std::filesystem::remove_all(item);
        };
    }
};

// The real file system, with chosen operations made to fail.
class FailingFileSystem : public HistoryFileSystem {
  public:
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
        if (failMove && failMove(to)) {
            throw std::runtime_error("move failed");
        }
        HistoryFileSystem::moveItem(from, to);
    }
};

// Every file below `folder`, as paths relative to it, sorted.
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
