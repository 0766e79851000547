#pragma once

// Public value types for reading the transcript history: the query a caller fills in, the sort
// order, the records and pages that come back, the per-application summary and the error of a
// refused query. The JSON forms of the result types are what agents receive.

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace farvox::mcpkit {

enum class ParlivoMCPTranscriptOrder { ascending, descending };

// "ascending" or "descending".
std::string_view rawValue(ParlivoMCPTranscriptOrder order);
// Exact, case-sensitive match of a raw value; any other text gives no order.
std::optional<ParlivoMCPTranscriptOrder> transcriptOrderFromRawValue(std::string_view text);

void to_json(nlohmann::json& json, const ParlivoMCPTranscriptOrder& order);
void from_json(const nlohmann::json& json, ParlivoMCPTranscriptOrder& order);

// Every field is absent unless the caller sets it. The bounds stay the caller's text; the history
// store parses and checks them. An absent list and an empty one are different values.
struct ParlivoMCPTranscriptQuery {
    std::optional<std::string> startedAtOrAfter;
    std::optional<std::string> endedAtBefore;
    std::optional<std::vector<std::string>> bundleIdentifiers;
    std::optional<ParlivoMCPTranscriptOrder> order;
    std::optional<std::int64_t> limit;
    std::optional<std::string> cursor;

    friend bool operator==(const ParlivoMCPTranscriptQuery&,
                           const ParlivoMCPTranscriptQuery&) = default;
};

// One archived dictation as agents see it. `id` is the record's UUID in canonical upper-case text
// (36 characters); reading JSON accepts either case and stores upper case. Date-times are
// "2025-06-01T08:30:00.250Z" texts written by the history store.
struct ParlivoMCPTranscriptRecord {
    std::string id;
    std::string startedAt;
    std::string endedAt;
    std::string localDateKey;
    std::string timeZoneIdentifier;
    std::string applicationName;
    std::string bundleIdentifier;
    std::string source;
    std::string text;

    friend bool operator==(const ParlivoMCPTranscriptRecord&,
                           const ParlivoMCPTranscriptRecord&) = default;
};

struct ParlivoMCPApplicationSummary {
    std::string applicationName;
    std::string bundleIdentifier;
    std::int64_t recordCount = 0;
    std::string earliestEndedAt;
    std::string latestEndedAt;

    friend bool operator==(const ParlivoMCPApplicationSummary&,
                           const ParlivoMCPApplicationSummary&) = default;
};

struct ParlivoMCPApplicationPage {
    std::vector<ParlivoMCPApplicationSummary> applications;
    std::int64_t skippedFileCount = 0;

    friend bool operator==(const ParlivoMCPApplicationPage&,
                           const ParlivoMCPApplicationPage&) = default;
};

struct ParlivoMCPTranscriptPage {
    std::vector<ParlivoMCPTranscriptRecord> records;
    std::optional<std::string> nextCursor;
    bool hasMore = false;
    std::int64_t skippedFileCount = 0;

    friend bool operator==(const ParlivoMCPTranscriptPage&,
                           const ParlivoMCPTranscriptPage&) = default;
};

// JSON forms: keys are exactly the field names; every key is written (a page's "nextCursor" as
// null when absent). Reading requires every key except the page's "nextCursor" (missing or null
// means absent), ignores unknown keys and throws nlohmann::json::exception on a missing key, a
// value of the wrong JSON type, an "id" that is not a UUID text or an unknown order.
void to_json(nlohmann::json& json, const ParlivoMCPTranscriptRecord& record);
void from_json(const nlohmann::json& json, ParlivoMCPTranscriptRecord& record);
void to_json(nlohmann::json& json, const ParlivoMCPApplicationSummary& summary);
void from_json(const nlohmann::json& json, ParlivoMCPApplicationSummary& summary);
void to_json(nlohmann::json& json, const ParlivoMCPApplicationPage& page);
void from_json(const nlohmann::json& json, ParlivoMCPApplicationPage& page);
void to_json(nlohmann::json& json, const ParlivoMCPTranscriptPage& page);
void from_json(const nlohmann::json& json, ParlivoMCPTranscriptPage& page);

// The error the history store raises for a query it refuses. It carries no message for people:
// agents only ever see the generic "request_failed".
class ParlivoMCPHistoryError : public std::exception {
  public:
    enum class Kind {
        invalidDate,
        invalidLimit,
        invalidDateRange,
        invalidBundleIdentifiers,
        invalidCursor,
        cursorOrderMismatch,
    };

    explicit ParlivoMCPHistoryError(Kind kind);
    // invalidDate names the offending field: "startedAtOrAfter" or "endedAtBefore".
    static ParlivoMCPHistoryError invalidDate(std::string field);

    Kind kind() const { return kind_; }
    // The field of invalidDate; empty for every other case.
    const std::string& field() const { return field_; }
    // The case name ("invalidDate", ...), for diagnostics only.
    const char* what() const noexcept override;

    friend bool operator==(const ParlivoMCPHistoryError& a, const ParlivoMCPHistoryError& b) {
        return a.kind_ == b.kind_ && a.field_ == b.field_;
    }

  private:
    ParlivoMCPHistoryError(Kind kind, std::string field);
    Kind kind_;
    std::string field_;
};

// True when `text` is a UUID in canonical 36-character 8-4-4-4-12 hexadecimal form, either case.
bool isCanonicalUuidText(std::string_view text);
// The canonical upper-case form of a UUID text; nullopt when the text is not one.
std::optional<std::string> canonicalUppercaseUuid(std::string_view text);

}  // namespace farvox::mcpkit

template <>
struct std::hash<farvox::mcpkit::ParlivoMCPTranscriptOrder> {
    std::size_t operator()(farvox::mcpkit::ParlivoMCPTranscriptOrder order) const noexcept {
        return std::hash<std::string_view>{}(farvox::mcpkit::rawValue(order));
    }
};
