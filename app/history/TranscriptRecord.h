#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "app/foundation/UsageEventSource.h"
#include "platform/core/JsonFwd.h"
#include "platform/core/Uuid.h"

namespace farvox::history {

// One archived dictation. Points in time are kept as the stored numbers (seconds since
// 2001-01-01 00:00:00 UTC), so a day file that is read and written again keeps them exactly.
struct TranscriptRecord {
    int schemaVersion = 1;
    core::Uuid id;
    core::Uuid sessionID;
    double startedAt = 0;
    double endedAt = 0;
    std::string localDateKey;
    std::string timeZoneIdentifier;
    std::string applicationKey;
    std::string applicationName;
    std::string bundleIdentifier;
    foundation::UsageEventSource source = foundation::UsageEventSource::unknown;
    std::string originalTranscript;
    int captureMethodVersion = 1;

    friend bool operator==(const TranscriptRecord&, const TranscriptRecord&) = default;
};

// One day file: the records of one application and one local day, oldest end first.
struct TranscriptDayFile {
    int formatVersion = 1;
    std::string applicationKey;
    std::string applicationName;
    std::string bundleIdentifier;
    std::string localDateKey;
    std::vector<TranscriptRecord> records;

    friend bool operator==(const TranscriptDayFile&, const TranscriptDayFile&) = default;
};

// Every key is required and never null; other keys are ignored. A wrong type, a text that is
// no UUID or an unknown source throws foundation::DecodingError.
void to_json(core::Json& json, const TranscriptRecord& record);
void from_json(const core::Json& json, TranscriptRecord& record);
void to_json(core::Json& json, const TranscriptDayFile& dayFile);
void from_json(const core::Json& json, TranscriptDayFile& dayFile);

// The stored form: pretty-printed, keys sorted, "/" unescaped.
std::string encodeDayFile(const TranscriptDayFile& dayFile);
// Throws core::JsonParseError for text that is not JSON and foundation::DecodingError for JSON
// of the wrong shape.
TranscriptDayFile decodeDayFile(std::string_view bytes);

// The errors of the transcript archive.
class TranscriptArchiveStoreError : public std::runtime_error {
  public:
    enum class Code { unsupportedFormat, invalidRecord };

    explicit TranscriptArchiveStoreError(Code code);
    Code code() const noexcept { return code_; }

    // "Farvox.TranscriptArchiveStoreError", as log lines name the error's domain.
    static constexpr const char* domain = "Farvox.TranscriptArchiveStoreError";

  private:
    Code code_;
};

}  // namespace farvox::history
