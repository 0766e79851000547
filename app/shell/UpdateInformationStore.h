#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/shell/UpdateFeedResolver.h"
#include "platform/core/LivenessGuard.h"
#include "platform/core/Signal.h"
#include "platform/qt/HttpFetcher.h"

namespace farvox::shell {

struct AvailableUpdateInformation {
    std::string displayVersion;
    std::string buildVersion;
    std::vector<std::string> releaseNotes;
    friend bool operator==(const AvailableUpdateInformation&,
                           const AvailableUpdateInformation&) = default;
};

// What the window shows about updates.
struct UpdateInformationState {
    enum class Kind { available, idle, checking, upToDate, unavailable };
    Kind kind = Kind::idle;
    AvailableUpdateInformation available;  // meaningful for `available` only

    static UpdateInformationState idle() { return {Kind::idle, {}}; }
    static UpdateInformationState checking() { return {Kind::checking, {}}; }
    static UpdateInformationState upToDate() { return {Kind::upToDate, {}}; }
    static UpdateInformationState unavailable() { return {Kind::unavailable, {}}; }
    static UpdateInformationState availableUpdate(AvailableUpdateInformation information) {
        return {Kind::available, std::move(information)};
    }
    friend bool operator==(const UpdateInformationState& a, const UpdateInformationState& b) {
        return a.kind == b.kind && (a.kind != Kind::available || a.available == b.available);
    }
};

// Fetches a release-notes text. The completion gets the text or an error; never inside the call.
using ReleaseNotesLoader = std::function<qtplatform::CancellableHandle(
    const std::string& url,
    std::function<void(std::optional<std::string>, std::exception_ptr)> completion)>;

// The notes loader of the application: GET with "User-Agent: Farvox", no cached answer, 15 s;
// status 200, at most 131072 bytes of valid UTF-8, else UpdateFeedResolutionError
// (invalidResponse); transport failures as they come.
ReleaseNotesLoader makeReleaseNotesLoader(qtplatform::HttpFetcher& http);

// The state of the update check and the release notes of a pending update. Main thread only.
class UpdateInformationStore {
  public:
    struct PendingUpdate {
        std::string displayVersion;
        std::string buildVersion;
        std::optional<std::string> archiveURL;
        std::vector<std::string> fallbackNotes;
        friend bool operator==(const PendingUpdate&, const PendingUpdate&) = default;
    };

    static constexpr std::size_t kMaximumNotesSize = 131072;

    explicit UpdateInformationStore(
        ReleaseNotesLoader notesLoader,
        std::string releaseDownloadHost = ReleaseSource::standard().downloadHost);
    ~UpdateInformationStore();
    UpdateInformationStore(const UpdateInformationStore&) = delete;
    UpdateInformationStore& operator=(const UpdateInformationStore&) = delete;

    const UpdateInformationState& state() const { return state_; }
    void setState(UpdateInformationState state);
    // Every change of the state, after it is stored.
    core::Signal<const UpdateInformationState&> stateChanged;

    const std::optional<PendingUpdate>& pendingUpdate() const { return pendingUpdate_; }

    void reset();
    void markUpToDate();
    void markUnavailable();
    void showAvailableUpdate(const std::string& displayVersion, const std::string& buildVersion,
                             const std::optional<std::string>& archiveURL,
                             const std::optional<std::string>& description,
                             const std::string& localeIdentifier);
    void loadReleaseNotes(const PendingUpdate& update, const std::string& localeIdentifier);

    // "Far-Vox-<version>.<zh|en>.txt" beside the archive, when the archive is an https URL on
    // the release-download host and the version is ASCII letters, digits, "." and "-".
    static std::optional<std::string> releaseNotesURL(const std::string& archiveURL,
                                                      const std::string& version,
                                                      const std::string& localeIdentifier,
                                                      const std::string& downloadHost);
    // One note per non-empty line, trimmed, without a leading "- " or "• ", headings ("#")
    // dropped.
    static std::vector<std::string> cleanReleaseNotes(std::string_view text);
    // Whether `candidate` is a newer dotted version than `installed` (one leading "v" allowed on
    // either; anything outside the version pattern answers false).
    static bool isVersion(std::string_view candidate, std::string_view installed);

    std::int64_t notesGeneration() const { return notesGeneration_; }

  private:
    void cancelNotesTask();

    ReleaseNotesLoader notesLoader_;
    std::string downloadHost_;
    UpdateInformationState state_;
    std::optional<PendingUpdate> pendingUpdate_;
    qtplatform::CancellableHandle notesTask_;
    std::int64_t notesGeneration_ = 0;
    core::LivenessGuard guard_;
};

}  // namespace farvox::shell
