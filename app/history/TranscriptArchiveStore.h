#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include "app/foundation/AppLogger.h"
#include "app/history/HistoryFileSystem.h"
#include "app/history/TranscriptRecord.h"
#include "platform/core/Clock.h"
#include "platform/core/SerialQueue.h"

namespace farvox::history {

// The transcript archive on disk: one JSON day file per application and local day under
// <root>/<applicationKey>/<YYYY-MM-DD>.json. Keeps nothing in memory. Every operation runs
// synchronously on the serial queue "Farvox.transcriptArchive", so two never overlap; none may be
// called from that queue. Deletions move what leaves the archive to the Trash.
//
// The root and an application folder may be symbolic links as the private-folder rule allows
// (core::openPrivateFolder), exactly as for the agent-access kit's reader of the same files; a day
// file is never read or written through a link. Whenever the store opens an application folder
// (to read or to write), it removes the temporary files that a write killed mid-way left there,
// once they are a minute old.
class TranscriptArchiveStore {
  public:
    static constexpr const char* kQueueLabel = "Farvox.transcriptArchive";

    // $XDG_DATA_HOME/Farvox/Transcripts/v1. Creates nothing.
    static std::filesystem::path defaultRootDirectory();

    // Touches no file.
    TranscriptArchiveStore(std::filesystem::path rootDirectory, HistoryFileSystem& fileSystem,
                           TrashOperation trashItem, core::Logger& logger);
    ~TranscriptArchiveStore();
    TranscriptArchiveStore(const TranscriptArchiveStore&) = delete;
    TranscriptArchiveStore& operator=(const TranscriptArchiveStore&) = delete;

    const std::filesystem::path& rootDirectory() const { return root_; }

    // Every readable record, newest end first. Problems with single files are logged and the
    // file is left out; an application folder the private-folder rule refuses is left out
    // silently; a folder that cannot be listed (a root the rule refuses included) fails the whole
    // read.
    std::vector<TranscriptRecord> loadAll();

    // Stores the record in its day file. A record whose id the day file already holds changes
    // nothing. Throws TranscriptArchiveStoreError (invalidRecord, unsupportedFormat) or the file
    // system's or decoder's error; the day file is unchanged after any failure.
    void append(const TranscriptRecord& record);

    // Removes the record from the first day file that holds it; the old day file goes to the
    // Trash once the reduced one is in place. An unknown id is no error.
    void deleteRecord(const core::Uuid& id);

    // Moves the application's folder to the Trash. Throws invalidRecord for an invalid key.
    void deleteApplication(const std::string& applicationKey);

    // Moves the whole root to the Trash.
    void deleteAll();

    // How long a deletion's staging folder stays untouched before it counts as left behind by a
    // run that died mid-way: a deletion in progress finishes within one call.
    static constexpr core::Duration kInterruptedDeletionAge = std::chrono::minutes(10);

    // At start-up: finishes the deletions that a run killed mid-way left in the application
    // folders (".deleting-" and 16 hex digits, holding the kept copy of a day file), once the
    // folder and everything in it are kInterruptedDeletionAge older than `now`. Each kept copy
    // goes where the deletion left it: removed when the day file is still the same (the
    // deletion never happened), put back when the day file is missing, otherwise to the Trash
    // under the day file's name (the reduced file is in place). A folder holding anything else
    // is not ours and stays. Best effort: failures are logged; returns the folders removed.
    std::size_t finishInterruptedDeletions(core::WallTime now);

    // The day file that holds the records of this application and day.
    std::filesystem::path dayFilePath(const std::string& applicationKey,
                                      const std::string& localDateKey) const;

  private:
    template <typename Work>
    auto onQueue(Work&& work) -> decltype(work());

    std::vector<TranscriptRecord> readAllRecords();
    void appendRecord(const TranscriptRecord& record);
    void removeRecord(const core::Uuid& id);
    bool finishInterruptedDeletion(const std::filesystem::path& staging, core::WallTime now);
    void writeDayFile(const TranscriptDayFile& dayFile, const std::filesystem::path& location);
    std::vector<std::filesystem::path> dayFilePaths();

    std::filesystem::path root_;
    HistoryFileSystem& fileSystem_;
    TrashOperation trashItem_;
    core::Logger& logger_;
    std::unique_ptr<core::SerialQueue> queue_;
};

// The error of a failed operation as the runtime log names it: "error_domain=… error_code=…".
std::string errorLogFieldsFor(const std::exception_ptr& error, std::string_view prefix = "error");

}  // namespace farvox::history
