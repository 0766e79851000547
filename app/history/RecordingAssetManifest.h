#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "app/foundation/UsageEventSource.h"
#include "platform/core/JsonFwd.h"
#include "platform/core/Uuid.h"

namespace farvox::history {

// "manifest.json" of one committed recording. Points in time are the stored numbers of seconds
// since 2001-01-01 00:00:00 UTC.
struct RecordingAssetManifest {
    int schemaVersion = 1;
    core::Uuid id;
    core::Uuid sessionID;
    double startedAt = 0;
    double endedAt = 0;
    std::string localDateKey;
    std::string timeZoneIdentifier;
    foundation::UsageEventSource source = foundation::UsageEventSource::unknown;
    std::optional<std::string> applicationKey;
    std::optional<std::string> applicationName;
    std::optional<std::string> bundleIdentifier;
    std::string relativeMediaPath;
    std::int64_t durationMilliseconds = 0;
    std::int64_t byteCount = 0;
    std::string sha256;
    std::string format = "m4a-aac";

    friend bool operator==(const RecordingAssetManifest&, const RecordingAssetManifest&) = default;
};

// Absent optional values are left out; on reading, unknown keys are ignored, a missing required
// key, a wrong type, a bad UUID or an unknown source throws foundation::DecodingError.
void to_json(core::Json& json, const RecordingAssetManifest& manifest);
void from_json(const core::Json& json, RecordingAssetManifest& manifest);

// The session folder prepared for a recording in progress.
struct RecordingAssetDraft {
    core::Uuid id;
    core::Uuid sessionID;
    double startedAt = 0;
    std::string localDateKey;
    std::string timeZoneIdentifier;
    foundation::UsageEventSource source = foundation::UsageEventSource::unknown;
    std::filesystem::path directory;
    std::filesystem::path temporaryMediaFile;

    friend bool operator==(const RecordingAssetDraft&, const RecordingAssetDraft&) = default;
};

struct RecordingAssetIntegrityDiagnostics {
    std::int64_t actualByteCount = 0;
    bool byteCountMatches = false;
    bool sha256Matches = false;

    friend bool operator==(const RecordingAssetIntegrityDiagnostics&,
                           const RecordingAssetIntegrityDiagnostics&) = default;
};

class RecordingAssetStoreError : public std::runtime_error {
  public:
    enum class Code { invalidAsset, unsupportedFormat, missingAsset, unsafePath };

    explicit RecordingAssetStoreError(Code code);
    Code code() const noexcept { return code_; }

    static constexpr const char* domain = "Farvox.RecordingAssetStoreError";

  private:
    Code code_;
};

// What a failed playback reports.
enum class RecordingPlaybackFailure { missingAsset, invalidAsset, playerUnavailable };

}  // namespace farvox::history
