#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/history/HistoryFileSystem.h"
#include "app/history/LocalCalendar.h"
#include "app/history/RecordingAssetManifest.h"
#include "platform/core/Clock.h"
#include "platform/core/SerialQueue.h"

namespace farvox::history {

// The recording assets on disk: <root>/<day of start>/<session id, lower case>/ holds
// "recording.partial.m4a" while a session records and "original.m4a" with "manifest.json" once
// committed. Every operation runs synchronously on the serial queue "Farvox.recordingAssets";
// none may be called from that queue. The store logs nothing. The root may be a symbolic link as
// the private-folder rule allows (core::openPrivateFolder); day and session folders may not. A
// listing removes from each session folder the temporary files that a manifest write killed
// mid-way left there, once they are a minute old.
class RecordingAssetStore {
  public:
    static constexpr const char* kQueueLabel = "Farvox.recordingAssets";
    static constexpr const char* kPartialFileName = "recording.partial.m4a";
    static constexpr const char* kMediaFileName = "original.m4a";
    static constexpr const char* kManifestFileName = "manifest.json";

    // $XDG_DATA_HOME/Farvox/Recordings/v1. Creates nothing.
    static std::filesystem::path defaultRootDirectory();

    // Not empty, not "." or "..", only letters, marks, digits, ".", "-", "_" and "/".
    static bool isSafeRelativePath(std::string_view path);

    // Touches no file.
    explicit RecordingAssetStore(std::filesystem::path rootDirectory = defaultRootDirectory(),
                                 HistoryFileSystem& fileSystem = HistoryFileSystem::real(),
                                 TrashOperation trashItem = userTrashOperation());
    ~RecordingAssetStore();
    RecordingAssetStore(const RecordingAssetStore&) = delete;
    RecordingAssetStore& operator=(const RecordingAssetStore&) = delete;

    const std::filesystem::path& rootDirectory() const { return root_; }

    RecordingAssetDraft makeDraft(core::WallTime startedAt, const LocalCalendar& calendar,
                                  const core::Uuid& sessionID, foundation::UsageEventSource source);
    RecordingAssetManifest commit(const std::filesystem::path& mediaFile,
                                  const RecordingAssetDraft& draft, core::WallTime endedAt,
                                  const std::optional<std::string>& applicationName,
                                  const std::optional<std::string>& bundleIdentifier);
    void discardDraft(const RecordingAssetDraft& draft);
    std::vector<RecordingAssetManifest> listManifests();
    std::filesystem::path mediaFile(const RecordingAssetManifest& manifest);
    RecordingAssetIntegrityDiagnostics integrityDiagnostics(const RecordingAssetManifest& manifest);
    // Rewrites the application fields of the committed manifest of that session. Returns whether
    // a committed manifest was found (and rewritten).
    bool updateApplicationMetadata(const core::Uuid& sessionID, const std::string& applicationName,
                                   const std::string& bundleIdentifier);
    void deleteRecording(const core::Uuid& id);

    // How long a session folder without its manifest stays untouched before it counts as left
    // behind by a run that died: a session that records writes its partial file all the time.
    static constexpr core::Duration kUncommittedSessionAge = std::chrono::hours(1);

    // At start-up: moves to the Trash the session folders that a run killed before their commit
    // left behind: a folder named as makeDraft names them (a lower-case UUID in a day folder)
    // that holds no "manifest.json", only the partial or the moved media file and the
    // temporaries of a manifest write, with the folder and everything in it
    // kUncommittedSessionAge older than `now`. A folder holding anything else is not ours and
    // stays; a committed recording is never touched. Best effort: returns the folders moved.
    std::size_t trashUncommittedSessions(core::WallTime now);
    void deleteApplication(const std::string& applicationKey);
    void deleteAll();

  private:
    struct ManifestMatch {
        RecordingAssetManifest manifest;
        std::filesystem::path manifestFile;
        std::filesystem::path sessionDirectory;
    };

    template <typename Work>
    auto onQueue(Work&& work) -> decltype(work());

    std::vector<RecordingAssetManifest> list();
    // Every real session folder (not a link) in a real day folder whose name is a date key.
    struct SessionFolder {
        std::string day;
        std::string name;
        std::filesystem::path path;
    };
    std::vector<SessionFolder> sessionFolders();
    std::vector<ManifestMatch> matches();
    bool isInsideRoot(const std::filesystem::path& path) const;
    std::filesystem::path resolveMedia(const RecordingAssetManifest& manifest);
    std::string sha256OfFile(const std::filesystem::path& path);
    void writeManifest(const RecordingAssetManifest& manifest,
                       const std::filesystem::path& location);

    std::filesystem::path root_;
    HistoryFileSystem& fileSystem_;
    TrashOperation trashItem_;
    std::unique_ptr<core::SerialQueue> queue_;
};

// The key of the application that received a recording's dictation: made from the trimmed
// bundle identifier and name when at least one of them has a character other than white space.
std::optional<std::string> recordingApplicationKey(
    const std::optional<std::string>& applicationName,
    const std::optional<std::string>& bundleIdentifier);

}  // namespace farvox::history
