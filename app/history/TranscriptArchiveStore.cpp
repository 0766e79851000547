/*
 * Reads, extends and prunes JSON day files of transcript records, with the file system, the Trash
 * and the log passed in from outside. Public calls hop onto the serial queue through onQueue and
 * then run private helpers, which call one another directly because they are already on it.
 * Reading tolerates damaged files and logs them, while appending refuses to touch a file it cannot
 * decode. Removing one record passes through a staging folder beside the day file, and a sweep
 * meant for start-up settles staging folders that an interrupted run left behind.
 */
#include "app/history/TranscriptArchiveStore.h"

#include <algorithm>
#include <exception>

#include "app/foundation/JsonDecoding.h"
#include "app/history/ApplicationKey.h"
#include "app/history/RecordingAssetManifest.h"
#include "app/history/RecordingPlayer.h"
#include "platform/core/Crypto.h"
#include "platform/core/Json.h"
#include "platform/core/PrivateFiles.h"
#include "platform/core/XdgPaths.h"

namespace farvox::history {

namespace fs = std::filesystem;

// Finds the error's type by rethrowing it and catching it again, so `error` must hold an
// exception; rethrowing a null pointer is undefined. Types without a numeric code keep 0, and an
// unlisted type is reported as "Farvox.Error" with code 0.
std::string errorLogFieldsFor(const std::exception_ptr& error, std::string_view prefix) {
    std::string domain = "Farvox.Error";
    long long code = 0;
    try {
        std::rethrow_exception(error);
    } catch (const TranscriptArchiveStoreError& e) {
        domain = TranscriptArchiveStoreError::domain;
        code = static_cast<long long>(e.code());
    } catch (const RecordingAssetStoreError& e) {
        domain = RecordingAssetStoreError::domain;
        code = static_cast<long long>(e.code());
    } catch (const RecordingPlayerError& e) {
        domain = RecordingPlayerError::domain;
        code = static_cast<long long>(e.code());
    } catch (const core::FileError& e) {
        // File operations fail with an operating-system error number; the runtime log names
        // those errors the same way everywhere.
        domain = core::kPosixErrorDomain;
        code = e.errorCode();
    } catch (const fs::filesystem_error& e) {
        domain = core::kPosixErrorDomain;
        code = e.code().value();
    } catch (const core::JsonParseError&) {
        domain = "Farvox.JsonParseError";
    } catch (const foundation::DecodingError&) {
        domain = "Farvox.DecodingError";
    } catch (...) {
    }
    return core::errorLogFields(domain, code, prefix);
}

fs::path TranscriptArchiveStore::defaultRootDirectory() {
    return core::XdgPaths::fromEnvironment().dataHome / "Farvox" / "Transcripts" / "v1";
}

// The file system and the logger are kept as references, so both must outlive the store.
TranscriptArchiveStore::TranscriptArchiveStore(fs::path rootDirectory,
                                               HistoryFileSystem& fileSystem,
                                               TrashOperation trashItem, core::Logger& logger)
    : root_(std::move(rootDirectory)),
      fileSystem_(fileSystem),
      trashItem_(std::move(trashItem)),
      logger_(logger),
      queue_(std::make_unique<core::SerialQueue>(kQueueLabel)) {}

TranscriptArchiveStore::~TranscriptArchiveStore() = default;

// Blocks the caller until the work has run and hands back its result. Work passed in here must
// call the private helpers and not the public methods, which would wait on the queue they already
// occupy.
template <typename Work>
auto TranscriptArchiveStore::onQueue(Work&& work) -> decltype(work()) {
    return queue_->syncResult(std::forward<Work>(work));
}

// Joins the parts without checking them: key "k" and date "2024-05-01" give
// <root>/k/2024-05-01.json. Validating both is up to the caller, as appendRecord does before it
// uses the path.
fs::path TranscriptArchiveStore::dayFilePath(const std::string& applicationKey,
                                             const std::string& localDateKey) const {
    return root_ / applicationKey / (localDateKey + ".json");
}

std::vector<TranscriptRecord> TranscriptArchiveStore::loadAll() {
    return onQueue([this] { return readAllRecords(); });
}

void TranscriptArchiveStore::append(const TranscriptRecord& record) {
    onQueue([&] { appendRecord(record); });
}

void TranscriptArchiveStore::deleteRecord(const core::Uuid& id) {
    onQueue([&] { removeRecord(id); });
}

void TranscriptArchiveStore::deleteApplication(const std::string& applicationKey) {
    onQueue([&] {
        // The key becomes part of a path handed to the Trash, so it is checked first. With path
        // joining, an empty key would name the root itself and an absolute path would replace it.
        if (!isValidApplicationKey(applicationKey)) {
            throw TranscriptArchiveStoreError(TranscriptArchiveStoreError::Code::invalidRecord);
        }
        const fs::path folder = root_ / applicationKey;
        // An application without a folder has nothing to delete, so the call succeeds quietly.
        if (fileSystem_.exists(folder)) {
            trashItem_(folder, folder);
        }
    });
}

void TranscriptArchiveStore::deleteAll() {
    onQueue([&] {
        if (fileSystem_.exists(root_)) {
            trashItem_(root_, root_);
        }
    });
}

// Narrows down in steps: folder, file name, file header, then single records. The two directory
// listings stand outside the try block, so a listing failure ends the whole read, while a bad file
// costs only its own records.
std::vector<TranscriptRecord> TranscriptArchiveStore::readAllRecords() {
    std::vector<TranscriptRecord> result;
    if (!fileSystem_.exists(root_)) {
        return result;
    }
    for (const std::string& key : visibleEntries(fileSystem_, root_)) {
        const fs::path folder = root_ / key;
        if (!isValidApplicationKey(key) || !fileSystem_.isPrivateFolder(folder)) {
            continue;
        }
        fileSystem_.removeStaleTemporaries(folder);
        for (const std::string& name : visibleEntries(fileSystem_, folder)) {
            if (fs::path(name).extension() != ".json") {
                continue;
            }
            // The stem is the date the file claims by its name: "2024-05-01.json" gives
            // "2024-05-01". It is compared below with the date stored inside.
            const std::string date = fs::path(name).stem().string();
            if (!isValidLocalDateKey(date)) {
                logger_.log("TRANSCRIPT ARCHIVE read_skipped reason=invalid_date application_key=" +
                            key);
                continue;
            }
            TranscriptDayFile dayFile;
            try {
                dayFile = decodeDayFile(fileSystem_.readFile(folder / name));
                if (dayFile.formatVersion != 1) {
                    // Thrown only to reach the handler just below, so an unknown format is logged
                    // as reason=decode too; the error fields of the log line tell it from a real
                    // decoding failure.
                    throw TranscriptArchiveStoreError(
                        TranscriptArchiveStoreError::Code::unsupportedFormat);
                }
            } catch (...) {
                logger_.log("TRANSCRIPT ARCHIVE read_failed reason=decode application_key=" + key +
                            " date=" + date + " " + errorLogFieldsFor(std::current_exception()));
                continue;
            }
            // Folder, file name and content must agree. A day file copied into another
            // application's folder would otherwise show its records under the wrong application.
            if (dayFile.applicationKey != key) {
                logger_.log(
                    "TRANSCRIPT ARCHIVE read_skipped reason=application_key_mismatch "
                    "application_key=" +
                    key + " date=" + date);
                continue;
            }
            if (dayFile.localDateKey != date) {
                logger_.log(
                    "TRANSCRIPT ARCHIVE read_skipped reason=date_mismatch application_key=" + key +
                    " date=" + date);
                continue;
            }
            // Records are judged one by one, so a bad one does not hide its neighbours. Dropped
            // records are merely left out of the result; the file on disk is not changed.
            std::size_t dropped = 0;
            for (auto& record : dayFile.records) {
                if (record.schemaVersion == 1 && record.applicationKey == key &&
                    record.localDateKey == date) {
                    result.push_back(std::move(record));
                } else {
                    ++dropped;
                }
            }
            if (dropped > 0) {
                logger_.log(
                    "TRANSCRIPT ARCHIVE records_skipped reason=invalid_record application_key=" +
                    key + " date=" + date + " count=" + std::to_string(dropped));
            }
        }
    }
    // Newest first, the reverse of the order inside a day file. The sort is stable, so records
    // with equal end times keep the order in which they were read.
    std::stable_sort(
        result.begin(), result.end(),
        [](const TranscriptRecord& a, const TranscriptRecord& b) { return a.endedAt > b.endedAt; });
    return result;
}

void TranscriptArchiveStore::appendRecord(const TranscriptRecord& record) {
    // Refuses what readAllRecords would later drop, such as another schema version, and also empty
    // transcripts. This comes before the path is built, because key and date become path parts.
    if (record.schemaVersion != 1 || record.originalTranscript.empty() ||
        !isValidApplicationKey(record.applicationKey) ||
        !isValidLocalDateKey(record.localDateKey)) {
        throw TranscriptArchiveStoreError(TranscriptArchiveStoreError::Code::invalidRecord);
    }
    const fs::path location = dayFilePath(record.applicationKey, record.localDateKey);
    TranscriptDayFile dayFile;
    if (fileSystem_.exists(location)) {
        // Errors from reading or decoding leave this method before anything is written. Starting
        // afresh here instead would overwrite a damaged file and lose what it still holds.
        dayFile = decodeDayFile(fileSystem_.readFile(location));
        if (dayFile.formatVersion != 1) {
            throw TranscriptArchiveStoreError(TranscriptArchiveStoreError::Code::unsupportedFormat);
        }
    } else {
        dayFile.formatVersion = 1;
        dayFile.applicationKey = record.applicationKey;
        // Name and bundle identifier come from the day's first record; later appends to the same
        // file do not update them.
        dayFile.applicationName = record.applicationName;
        dayFile.bundleIdentifier = record.bundleIdentifier;
        dayFile.localDateKey = record.localDateKey;
    }
    if (dayFile.applicationKey != record.applicationKey ||
        dayFile.localDateKey != record.localDateKey) {
        throw TranscriptArchiveStoreError(TranscriptArchiveStoreError::Code::unsupportedFormat);
    }
    // Makes a repeated append harmless. The first stored version wins: a record with the same id
    // but another text is not written.
    const bool known = std::any_of(dayFile.records.begin(), dayFile.records.end(),
                                   [&](const TranscriptRecord& r) { return r.id == record.id; });
    if (known) {
        return;
    }
    dayFile.records.push_back(record);
    // Keeps the file in order of end time even when records arrive late: with 9:00 and 9:10
    // stored, one that ended at 9:05 lands between them. Equal times keep their order of arrival.
    std::stable_sort(
        dayFile.records.begin(), dayFile.records.end(),
        [](const TranscriptRecord& a, const TranscriptRecord& b) { return a.endedAt < b.endedAt; });
    writeDayFile(dayFile, location);
}

// Works from the outside in, since the application folder needs the root. The modes are set
// explicitly after each creation so that folders that already existed also end up open to the
// owner alone. The atomic write means that a failure leaves the previous day file in place.
void TranscriptArchiveStore::writeDayFile(const TranscriptDayFile& dayFile,
                                          const fs::path& location) {
    fileSystem_.createPrivateDirectory(root_);
    fileSystem_.setMode(root_, 0700);
    const fs::path folder = location.parent_path();
    fileSystem_.createPrivateDirectory(folder);
    fileSystem_.setMode(folder, 0700);
    fileSystem_.removeStaleTemporaries(folder);
    fileSystem_.writeFileAtomically(location, encodeDayFile(dayFile), 0600);
    fileSystem_.setMode(location, 0600);
}

// Collects candidates for removeRecord and is more lenient than readAllRecords: a folder that
// cannot be listed is passed over, and neither keys nor dates are checked. A failure to list the
// root still reaches the caller.
std::vector<fs::path> TranscriptArchiveStore::dayFilePaths() {
    std::vector<fs::path> paths;
    if (!fileSystem_.exists(root_)) {
        return paths;
    }
    for (const std::string& folderName : visibleEntries(fileSystem_, root_)) {
        std::vector<std::string> names;
        try {
            names = visibleEntries(fileSystem_, root_ / folderName);
        } catch (...) {
            continue;
        }
        for (const std::string& name : names) {
            if (fs::path(name).extension() == ".json") {
                paths.push_back(root_ / folderName / name);
            }
        }
    }
    return paths;
}

void TranscriptArchiveStore::removeRecord(const core::Uuid& id) {
    for (const fs::path& location : dayFilePaths()) {
        std::string original;
        TranscriptDayFile dayFile;
        try {
            // The raw text is kept beside the decoded form, so the copy made below matches the old
            // file byte for byte. The sweep relies on that when it compares the two.
            original = fileSystem_.readFile(location);
            dayFile = decodeDayFile(original);
        } catch (...) {
            continue;
        }
        if (dayFile.formatVersion != 1) {
            continue;
        }
        const auto removed = std::erase_if(
            dayFile.records, [&](const TranscriptRecord& record) { return record.id == id; });
        if (removed == 0) {
            continue;
        }
        // With no record left there is nothing to protect, so the day file itself goes to the
        // Trash and no empty file or staging folder is made.
        if (dayFile.records.empty()) {
            trashItem_(location, location);
            return;
        }
        // The records that stay must never exist only in the Trash: a copy of the old file is
        // kept in a hidden folder beside it, the reduced file replaces the old one atomically,
        // and only then does the copy go to the Trash (named after the day file it came from).
        // When the reduced file cannot be written, nothing has changed; when the Trash refuses
        // the copy, the old file is put back.
        const fs::path staging =
            location.parent_path() / (".deleting-" + core::hexEncode(core::randomBytes(8)));
        // The copy keeps the day file's name. finishInterruptedDeletion uses that name both to
        // recognise the copy and to find where it belongs.
        const fs::path kept = staging / location.filename();
        fileSystem_.createPrivateDirectory(staging);
        try {
            fileSystem_.writeFileAtomically(kept, original, 0600);
            writeDayFile(dayFile, location);
        } catch (...) {
            // Clean-up errors are swallowed so that the final throw reports the failure that
            // mattered. A staging folder left here is a case for finishInterruptedDeletions.
            try {
                fileSystem_.removeItem(kept);
                fileSystem_.removeItem(staging);
            } catch (...) {
            }
            throw;
        }
        try {
            trashItem_(kept, location);
        } catch (...) {
            try {
                // The kept copy still holds the full old content, so putting it over the reduced
                // file undoes the deletion before the error is passed on.
                fileSystem_.replaceItem(kept, location);
                fileSystem_.removeItem(staging);
            } catch (...) {
            }
            throw;
        }
        // The deletion has already succeeded, so a leftover empty folder is no reason to report
        // failure; a later sweep can remove it.
        try {
            fileSystem_.removeItem(staging);
        } catch (...) {
        }
        return;
    }
}

namespace {

// Must stay equal to the prefix that removeRecord spells out, or the sweep would no longer
// recognise its folders.
constexpr std::string_view kStagingPrefix = ".deleting-";

// ".deleting-" and the 16 lower-case hex digits removeRecord names its staging folders with.
bool isStagingName(std::string_view name) {
    // The prefix has 10 characters, so a full name has exactly 26. Checking the length first also
    // keeps the iterator arithmetic below within the name.
    if (name.size() != kStagingPrefix.size() + 16 || !name.starts_with(kStagingPrefix)) {
        return false;
    }
    return std::all_of(name.begin() + kStagingPrefix.size(), name.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

std::size_t TranscriptArchiveStore::finishInterruptedDeletions(core::WallTime now) {
    return onQueue([&] {
        std::size_t finished = 0;
        try {
            if (!fileSystem_.exists(root_)) {
                return finished;
            }
            for (const std::string& key : visibleEntries(fileSystem_, root_)) {
                const fs::path folder = root_ / key;
                if (!isValidApplicationKey(key) || !fileSystem_.isPrivateFolder(folder)) {
                    continue;
                }
                // Uses the plain listing and not visibleEntries, because staging names start with
                // a dot.
                for (const std::string& name : fileSystem_.listDirectory(folder)) {
                    if (isStagingName(name) && finishInterruptedDeletion(folder / name, now)) {
                        ++finished;
                    }
                }
            }
        } catch (...) {
            // An error that ends the sweep is logged and not thrown, and the folders finished up
            // to then are still counted.
            logger_.log("TRANSCRIPT ARCHIVE staging_sweep_failed " +
                        errorLogFieldsFor(std::current_exception()));
        }
        return finished;
    });
}

bool TranscriptArchiveStore::finishInterruptedDeletion(const fs::path& staging,
                                                       core::WallTime now) {
    // An item without a known modification time counts as too young. Exactly ten minutes is
    // enough: modified at 12:00, it qualifies at 12:10 but not at 12:09. A time in the future does
    // not qualify either.
    const auto oldEnough = [&](const fs::path& item) {
        const auto modified = fileSystem_.modificationTime(item);
        return modified && now - *modified >= kInterruptedDeletionAge;
    };
    if (fileSystem_.isSymbolicLink(staging) || !fileSystem_.isDirectory(staging) ||
        !oldEnough(staging)) {
        return false;
    }
    const fs::path folder = staging.parent_path();
    try {
        // Everything is checked before anything is changed. One unexpected, linked or recent item
        // leaves the whole folder as it was, not half cleared.
        const auto names = fileSystem_.listDirectory(staging);
        // Only what removeRecord puts there: kept day files and the temporaries of their writes.
        for (const std::string& name : names) {
            const fs::path item = staging / name;
            const bool dayFile = fs::path(name).extension() == ".json" &&
                                 isValidLocalDateKey(fs::path(name).stem().string());
            const bool temporary = name.starts_with(".") && name.find(".tmp-") != std::string::npos;
            if ((!dayFile && !temporary) || fileSystem_.isSymbolicLink(item) ||
                fileSystem_.isDirectory(item) || !oldEnough(item)) {
                return false;
            }
        }
        for (const std::string& name : names) {
            const fs::path kept = staging / name;
            // The first pass let through only day files and temporaries, so a leading dot is
            // enough here to mark a temporary, an unfinished write with nothing worth keeping.
            if (name.starts_with(".")) {
                fileSystem_.removeItem(kept);
                continue;
            }
            const fs::path location = folder / name;
            // The separate link test matters for a link whose target is missing, which an
            // existence check can report as absent. Nothing is moved onto a link; the copy goes to
            // the Trash instead.
            if (!fileSystem_.exists(location) && !fileSystem_.isSymbolicLink(location)) {
                fileSystem_.moveItem(kept, location);
            } else if (!fileSystem_.isSymbolicLink(location) &&
                       fileSystem_.readFile(location) == fileSystem_.readFile(kept)) {
                fileSystem_.removeItem(kept);
            } else {
                // If B was being deleted from A, B, C, the copy holds all three and the day file A
                // and C. They differ, so the day file stays, along with records appended since,
                // and the copy goes to the Trash.
                trashItem_(kept, location);
            }
        }
        fileSystem_.removeItem(staging);
    } catch (...) {
        // Items already handled stay handled, and the staging folder remains for a later sweep to
        // try again.
        logger_.log("TRANSCRIPT ARCHIVE staging_sweep_failed application_key=" +
                    core::sanitizeLogField(folder.filename().string()) + " " +
                    errorLogFieldsFor(std::current_exception()));
        return false;
    }
    return true;
}

}  // namespace farvox::history
