/*
 * Keeps recordings as folders on disk: commit turns a draft's partial file into the final media
 * file plus a manifest, and later calls list, check, change or trash what was committed. No index
 * is held in memory, so each lookup walks the day and session folders and reads the manifests
 * again. Operations that touch the disk enter through onQueue and run one after another, while the
 * private helpers expect to be on that queue already. A draft comes from makeDraft and ends in
 * either commit or discardDraft.
 */
#include "app/history/RecordingAssetStore.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>
#include <exception>

#include "app/history/ApplicationKey.h"
#include "platform/core/Crypto.h"
#include "platform/core/Iso8601.h"
#include "platform/core/Json.h"
#include "platform/core/Text.h"
#include "platform/core/XdgPaths.h"

namespace farvox::history {

namespace fs = std::filesystem;
using Code = RecordingAssetStoreError::Code;

namespace {

// Hashing reads at most this many bytes at a time, so its memory use does not grow with the
// recording.
constexpr std::size_t kHashChunkSize = 1'048'576;

bool isSafePathScalar(UChar32 c) {
    if (c == '.' || c == '-' || c == '_' || c == '/') {
        return true;
    }
    // U8_NEXT gives a negative value for malformed UTF-8, so the sign test has to come before the
    // category lookup.
    return c >= 0 && (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

// "." and ".." removed, symbolic links not followed.
fs::path normalised(const fs::path& path) {
    // A relative path is completed from the current directory first, so that relative and absolute
    // spellings of one place compare equal.
    fs::path result = fs::absolute(path).lexically_normal();
    // A trailing separator would give an empty last component.
    if (!result.has_filename() && result.has_parent_path() && result != result.root_path()) {
        result = result.parent_path();
    }
    return result;
}

// The folder's own path: a root given as "…/v1/" is the folder "…/v1", so that walking up from
// a session folder stops at it.
fs::path withoutTrailingSeparator(fs::path path) {
    // The second condition ends the loop at "/", whose parent is "/" again.
    while (!path.has_filename() && path.has_relative_path()) {
        path = path.parent_path();
    }
    return path;
}

}  // namespace

std::optional<std::string> recordingApplicationKey(
    const std::optional<std::string>& applicationName,
    const std::optional<std::string>& bundleIdentifier) {
    // An absent value counts as empty. Only the key is built from the trimmed text; commit and
    // updateApplicationMetadata store the name and identifier as they were given.
    const std::string name = core::trimWhiteSpace(applicationName.value_or(""));
    const std::string bundle = core::trimWhiteSpace(bundleIdentifier.value_or(""));
    if (name.empty() && bundle.empty()) {
        return std::nullopt;
    }
    return makeApplicationKey(bundle, name);
}

fs::path RecordingAssetStore::defaultRootDirectory() {
    return core::XdgPaths::fromEnvironment().dataHome / "Farvox" / "Recordings" / "v1";
}

// Judges characters, not where the path leads: "a/../b" and a leading "/" pass. Code that turns
// such a path into a location must also ask isInsideRoot, as resolveMedia and matches do.
bool RecordingAssetStore::isSafeRelativePath(std::string_view path) {
    if (path.empty() || path == "." || path == "..") {
        return false;
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(path.data());
    const auto length = static_cast<int32_t>(path.size());
    int32_t offset = 0;
    while (offset < length) {
        UChar32 c = 0;
        // Moves offset past one whole code point, so "é" is judged once as a letter and not as two
        // bytes.
        U8_NEXT(bytes, offset, length, c);
        if (!isSafePathScalar(c)) {
            return false;
        }
    }
    return true;
}

RecordingAssetStore::RecordingAssetStore(fs::path rootDirectory, HistoryFileSystem& fileSystem,
                                         TrashOperation trashItem)
    : root_(withoutTrailingSeparator(rootDirectory.lexically_normal())),
      fileSystem_(fileSystem),
      trashItem_(std::move(trashItem)),
      queue_(std::make_unique<core::SerialQueue>(kQueueLabel)) {}

RecordingAssetStore::~RecordingAssetStore() = default;

// Returns whatever the work returns. Work passed in here must use list, matches or resolveMedia
// and not their public counterparts, which would wait for the queue they are running on.
template <typename Work>
auto RecordingAssetStore::onQueue(Work&& work) -> decltype(work()) {
    return queue_->syncResult(std::forward<Work>(work));
}

// Compares text after "." and ".." are resolved. The added "/" keeps "/d/v10/a" from counting as
// inside "/d/v1", and the size test means that the root is not inside itself. Links are not
// followed, so callers check for them separately.
bool RecordingAssetStore::isInsideRoot(const fs::path& path) const {
    const std::string root = normalised(root_).string() + "/";
    const std::string candidate = normalised(path).string();
    return candidate.size() > root.size() && candidate.compare(0, root.size(), root) == 0;
}

RecordingAssetDraft RecordingAssetStore::makeDraft(core::WallTime startedAt,
                                                   const LocalCalendar& calendar,
                                                   const core::Uuid& sessionID,
                                                   foundation::UsageEventSource source) {
    return onQueue([&] {
        // The same key names the day folder and goes into the draft, and from there into the
        // manifest. list() drops a manifest whose key differs from its folder's name.
        const std::string dayKey = makeLocalDateKey(startedAt, calendar);
        const fs::path directory = root_ / dayKey / sessionID.toLowerString();
        // The root first, so that a link in its place is judged before anything is made in it.
        fileSystem_.createPrivateDirectory(root_);
        fileSystem_.createPrivateDirectory(directory);
        // Tighten the session and day folders even when they existed before.
        const std::string rootText = root_.string();
        // The walk upwards stops when it meets the root's exact text, so it starts only if the
        // folder's path begins with that text. For the root "/d/v1" it visits
        // "/d/v1/<day>/<session>", then "/d/v1/<day>".
        if (directory.string().compare(0, rootText.size(), rootText) == 0) {
            for (fs::path folder = directory;
                 folder.string() != rootText && folder.has_relative_path();
                 folder = folder.parent_path()) {
                fileSystem_.setMode(folder, 0700);
            }
        }
        fileSystem_.setMode(root_, 0700);
        RecordingAssetDraft draft;
        draft.id = core::Uuid::random();
        draft.sessionID = sessionID;
        draft.startedAt = core::secondsSinceReferenceDate(startedAt);
        draft.localDateKey = dayKey;
        draft.timeZoneIdentifier = calendar.timeZoneIdentifier;
        draft.source = source;
        draft.directory = directory;
        // Only the path is set here. The caller writes the media to it and hands the same path to
        // commit.
        draft.temporaryMediaFile = directory / kPartialFileName;
        return draft;
    });
}

RecordingAssetManifest RecordingAssetStore::commit(
    const fs::path& mediaFile, const RecordingAssetDraft& draft, core::WallTime endedAt,
    const std::optional<std::string>& applicationName,
    const std::optional<std::string>& bundleIdentifier) {
    return onQueue([&] {
        // The checks from here to the move throw before the try block, so a refused commit leaves
        // the draft folder where it is.
        if (normalised(mediaFile) != normalised(draft.temporaryMediaFile)) {
            throw RecordingAssetStoreError(Code::invalidAsset);
        }
        if (!fileSystem_.exists(mediaFile) || fileSystem_.isSymbolicLink(mediaFile)) {
            throw RecordingAssetStoreError(Code::invalidAsset);
        }
        const fs::path target = draft.directory / kMediaFileName;
        // A folder takes one recording: media that is already there, or a link in its place, is
        // not overwritten.
        if (fileSystem_.exists(target) || fileSystem_.isSymbolicLink(target)) {
            throw RecordingAssetStoreError(Code::invalidAsset);
        }
        // From here on the partial file is gone, so any later failure moves the whole folder to
        // the Trash instead of leaving media without a manifest.
        fileSystem_.moveItem(mediaFile, target);
        try {
            const auto size = fileSystem_.fileSize(target);
            if (!size) {
                throw RecordingAssetStoreError(Code::invalidAsset);
            }
            RecordingAssetManifest manifest;
            manifest.schemaVersion = 1;
            manifest.id = draft.id;
            manifest.sessionID = draft.sessionID;
            manifest.startedAt = draft.startedAt;
            manifest.endedAt = core::secondsSinceReferenceDate(endedAt);
            manifest.localDateKey = draft.localDateKey;
            manifest.timeZoneIdentifier = draft.timeZoneIdentifier;
            manifest.source = draft.source;
            manifest.applicationKey = recordingApplicationKey(applicationName, bundleIdentifier);
            manifest.applicationName = applicationName;
            manifest.bundleIdentifier = bundleIdentifier;
            // With the root "/d/v1", five characters long, "/d/v1/<day>/<session>/original.m4a" is
            // cut from position 6 and gives "<day>/<session>/original.m4a". This relies on the
            // draft's folder lying below the root.
            manifest.relativeMediaPath =
                normalised(target).string().substr(normalised(root_).string().size() + 1);
            manifest.sha256 = sha256OfFile(target);
            const double milliseconds =
                std::round((manifest.endedAt - manifest.startedAt) * 1000.0);
            // A length of 12.3456 s is stored as 12346. An end at or before the start gives 0, not
            // a negative length.
            manifest.durationMilliseconds =
                milliseconds > 0 ? static_cast<std::int64_t>(milliseconds) : 0;
            manifest.byteCount = *size;
            manifest.format = "m4a-aac";
            // Written last, because the manifest is what makes the folder a committed recording
            // for list() and trashUncommittedSessions.
            writeManifest(manifest, draft.directory / kManifestFileName);
            return manifest;
        } catch (...) {
            // A failure to trash is swallowed so that the caller receives the error that stopped
            // the commit.
            try {
                trashItem_(draft.directory, draft.directory);
            } catch (...) {
            }
            throw;
        }
    });
}

void RecordingAssetStore::writeManifest(const RecordingAssetManifest& manifest,
                                        const fs::path& location) {
    fileSystem_.writeFileAtomically(location, core::toPrettyJson(core::Json(manifest)), 0600);
    fileSystem_.setMode(location, 0600);
}

// Does nothing when the folder is gone or lies outside the root. The folder goes with all its
// contents and no check for a manifest, so this is for drafts that were not committed.
void RecordingAssetStore::discardDraft(const RecordingAssetDraft& draft) {
    onQueue([&] {
        if (isInsideRoot(draft.directory) && fileSystem_.exists(draft.directory)) {
            trashItem_(draft.directory, draft.directory);
        }
    });
}

std::vector<RecordingAssetManifest> RecordingAssetStore::listManifests() {
    return onQueue([&] { return list(); });
}

std::vector<RecordingAssetStore::SessionFolder> RecordingAssetStore::sessionFolders() {
    std::vector<SessionFolder> folders;
    // A root that does not exist yet means no recordings, not an error.
    if (!fileSystem_.exists(root_)) {
        return folders;
    }
    for (const std::string& day : visibleEntries(fileSystem_, root_)) {
        const fs::path dayFolder = root_ / day;
        if (fileSystem_.isSymbolicLink(dayFolder) || !fileSystem_.isDirectory(dayFolder) ||
            !isValidLocalDateKey(day)) {
            continue;
        }
        for (const std::string& session : visibleEntries(fileSystem_, dayFolder)) {
            const fs::path sessionFolder = dayFolder / session;
            if (!fileSystem_.isSymbolicLink(sessionFolder) &&
                fileSystem_.isDirectory(sessionFolder)) {
                folders.push_back({day, session, sessionFolder});
            }
        }
    }
    return folders;
}

std::vector<RecordingAssetManifest> RecordingAssetStore::list() {
    std::vector<RecordingAssetManifest> manifests;
    for (const auto& [day, session, sessionFolder] : sessionFolders()) {
        // This makes reading a listing change the disk, also for the updates and deletions that go
        // through matches().
        fileSystem_.removeStaleTemporaries(sessionFolder);
        const fs::path manifestFile = sessionFolder / kManifestFileName;
        if (fileSystem_.isSymbolicLink(manifestFile)) {
            continue;
        }
        RecordingAssetManifest manifest;
        // An exception while reading or decoding skips this folder alone, so one damaged manifest
        // does not hide the other recordings.
        try {
            manifest = core::parseJsonOrThrow(fileSystem_.readFile(manifestFile))
                           .get<RecordingAssetManifest>();
        } catch (...) {
            continue;
        }
        if (manifest.schemaVersion != 1 || manifest.localDateKey != day ||
            !isSafeRelativePath(manifest.relativeMediaPath)) {
            continue;
        }
        manifests.push_back(std::move(manifest));
    }
    // Latest end first; recordings with equal ends keep the order in which their folders were
    // found.
    std::stable_sort(manifests.begin(), manifests.end(),
                     [](const RecordingAssetManifest& a, const RecordingAssetManifest& b) {
                         return a.endedAt > b.endedAt;
                     });
    return manifests;
}

// Pairs each listed manifest with the folder to rewrite or trash. That folder is taken from the
// stored media path, not from the folder in which the manifest was found.
std::vector<RecordingAssetStore::ManifestMatch> RecordingAssetStore::matches() {
    std::vector<ManifestMatch> result;
    for (auto& manifest : list()) {
        const fs::path media = normalised(root_ / manifest.relativeMediaPath);
        const fs::path sessionDirectory = media.parent_path();
        // A hand-edited path that leads outside the root takes part in no deletion or rewrite.
        if (!isInsideRoot(sessionDirectory)) {
            continue;
        }
        ManifestMatch match{std::move(manifest), sessionDirectory / kManifestFileName,
                            sessionDirectory};
        result.push_back(std::move(match));
    }
    return result;
}

fs::path RecordingAssetStore::resolveMedia(const RecordingAssetManifest& manifest) {
    if (!isSafeRelativePath(manifest.relativeMediaPath)) {
        throw RecordingAssetStoreError(Code::unsafePath);
    }
    const fs::path location = root_ / manifest.relativeMediaPath;
    // An absolute stored path replaces the root when joined with "/", and ".." may climb out of
    // it; both fail this test and are reported as missing.
    if (!isInsideRoot(location) || !fileSystem_.exists(location) ||
        fileSystem_.isSymbolicLink(location)) {
        throw RecordingAssetStoreError(Code::missingAsset);
    }
    return location;
}

fs::path RecordingAssetStore::mediaFile(const RecordingAssetManifest& manifest) {
    return onQueue([&] { return resolveMedia(manifest); });
}

RecordingAssetIntegrityDiagnostics RecordingAssetStore::integrityDiagnostics(
    const RecordingAssetManifest& manifest) {
    return onQueue([&] {
        const fs::path location = resolveMedia(manifest);
        const auto size = fileSystem_.fileSize(location);
        if (!size) {
            throw RecordingAssetStoreError(Code::invalidAsset);
        }
        const std::string digest = sha256OfFile(location);
        // A mismatch is a result, not an error; only media that cannot be found or measured
        // throws.
        return RecordingAssetIntegrityDiagnostics{*size, *size == manifest.byteCount,
                                                  digest == manifest.sha256};
    });
}

std::string RecordingAssetStore::sha256OfFile(const fs::path& path) {
    core::Sha256 hash;
    fileSystem_.readFileInChunks(path, kHashChunkSize,
                                 [&](std::string_view chunk) { hash.update(chunk); });
    return hash.finishHex();
}

bool RecordingAssetStore::updateApplicationMetadata(const core::Uuid& sessionID,
                                                    const std::string& applicationName,
                                                    const std::string& bundleIdentifier) {
    return onQueue([&] {
        for (auto& match : matches()) {
            if (match.manifest.sessionID != sessionID) {
                continue;
            }
            // Starts from a copy of the stored manifest, so the id, times, media path and hash
            // survive the rewrite. Empty arguments are stored as empty strings, not as absent
            // values.
            RecordingAssetManifest manifest = match.manifest;
            manifest.applicationKey = recordingApplicationKey(applicationName, bundleIdentifier);
            manifest.applicationName = applicationName;
            manifest.bundleIdentifier = bundleIdentifier;
            writeManifest(manifest, match.manifestFile);
            return true;
        }
        return false;
    });
}

void RecordingAssetStore::deleteRecording(const core::Uuid& id) {
    onQueue([&] {
        for (const auto& match : matches()) {
            // Compares the recording's own id, not the session's. An unknown id changes nothing.
            if (match.manifest.id == id) {
                trashItem_(match.sessionDirectory, match.sessionDirectory);
                return;
            }
        }
    });
}

std::size_t RecordingAssetStore::trashUncommittedSessions(core::WallTime now) {
    return onQueue([&] {
        std::size_t trashed = 0;
        const auto oldEnough = [&](const fs::path& item) {
            const auto modified = fileSystem_.modificationTime(item);
            // An item whose time cannot be read counts as recent and so protects its folder. At
            // 12:00, a change at 11:00 is old enough and one at 11:01 is not.
            return modified && now - *modified >= kUncommittedSessionAge;
        };
        // Only what makeDraft and commit put there, all of it long untouched.
        const auto uncommitted = [&](const fs::path& sessionFolder) {
            if (!oldEnough(sessionFolder)) {
                return false;
            }
            // One entry that is foreign, recent, a link or a folder keeps the whole session. An
            // old folder with no entries passes.
            for (const std::string& name : fileSystem_.listDirectory(sessionFolder)) {
                const fs::path item = sessionFolder / name;
                const bool ours = name == kPartialFileName || name == kMediaFileName ||
                                  name.starts_with(std::string(".") + kManifestFileName + ".tmp-");
                if (!ours || fileSystem_.isSymbolicLink(item) || fileSystem_.isDirectory(item) ||
                    !oldEnough(item)) {
                    return false;
                }
            }
            return true;
        };
        try {
            for (const auto& [day, session, sessionFolder] : sessionFolders()) {
                const auto id = core::Uuid::parse(session);
                const fs::path manifest = sessionFolder / kManifestFileName;
                // Formatting the parsed id again and comparing it with the name turns away
                // spellings that makeDraft would not produce, such as upper case.
                if (!id || id->toLowerString() != session || fileSystem_.exists(manifest) ||
                    fileSystem_.isSymbolicLink(manifest)) {
                    continue;
                }
                // A folder that cannot be examined or moved is passed over and not counted, and
                // the scan goes on. An exception outside this block ends the scan but keeps the
                // count so far.
                try {
                    if (uncommitted(sessionFolder)) {
                        trashItem_(sessionFolder, sessionFolder);
                        ++trashed;
                    }
                } catch (...) {
                }
            }
        } catch (...) {
        }
        return trashed;
    });
}

void RecordingAssetStore::deleteApplication(const std::string& applicationKey) {
    onQueue([&] {
        if (!isSafeRelativePath(applicationKey)) {
            throw RecordingAssetStoreError(Code::invalidAsset);
        }
        for (const auto& match : matches()) {
            // A manifest without a key matches nothing here. The loop does not stop at the first
            // match, and if a move throws, the folders before it have already gone.
            if (match.manifest.applicationKey == applicationKey) {
                trashItem_(match.sessionDirectory, match.sessionDirectory);
            }
        }
    });
}

void RecordingAssetStore::deleteAll() {
    onQueue([&] {
        if (fileSystem_.exists(root_)) {
            // The root folder itself goes; the next makeDraft creates it again.
            trashItem_(root_, root_);
        }
    });
}

}  // namespace farvox::history
