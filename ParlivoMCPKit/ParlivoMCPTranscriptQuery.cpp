/*
 * Converts the transcript order, records, application summaries and pages to and from JSON, and
 * supplies the UUID text check and the history error. Reading an object goes through the require
 * helpers, which look up a key, check its type and throw an nlohmann exception on a mismatch.
 * Pages leave their elements to the element type's own conversion, so one bad element fails the
 * whole page. Each reader fills its output only after everything has decoded, so a throw leaves
 * the caller's value as it was.
 */
#include "ParlivoMCPKit/ParlivoMCPTranscriptQuery.h"

#include <nlohmann/json.hpp>
#include <utility>

namespace farvox::mcpkit {

namespace {

using nlohmann::json;

// For values of the right JSON type whose content is refused. The exception shares json's
// exception base, so one catch covers it together with missing keys and wrong types.
[[noreturn]] void decodingFailure(const std::string& message, const json& context) {
    throw json::other_error::create(501, message, &context);
}

// Returns a reference into the object, so the object must outlive the result. The object check
// comes first, so an array or a string gives a type error instead of a missing key.
const json& requireKey(const json& object, const char* key) {
    if (!object.is_object()) {
        throw json::type_error::create(302, "expected a JSON object", &object);
    }
    auto it = object.find(key);
    if (it == object.end()) {
        throw json::out_of_range::create(403, std::string("key '") + key + "' not found", &object);
    }
    return *it;
}

std::string requireString(const json& object, const char* key) {
    const json& value = requireKey(object, key);
    if (!value.is_string()) {
        throw json::type_error::create(302, std::string("'") + key + "' must be a string", &value);
    }
    return value.get<std::string>();
}

std::int64_t requireInteger(const json& object, const char* key) {
    const json& value = requireKey(object, key);
    if (value.is_number_integer()) {
        // nlohmann stores parsed non-negative integers as unsigned, so 9223372036854775808, one
        // above INT64_MAX, gets this far and would turn negative in the conversion below. A float
        // such as 1.0 fails the integer test above and is refused.
        if (value.is_number_unsigned() &&
            value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
            decodingFailure(std::string("'") + key + "' is out of range", value);
        }
        return value.get<std::int64_t>();
    }
    throw json::type_error::create(302, std::string("'") + key + "' must be an integer", &value);
}

bool requireBoolean(const json& object, const char* key) {
    const json& value = requireKey(object, key);
    if (!value.is_boolean()) {
        throw json::type_error::create(302, std::string("'") + key + "' must be a Boolean", &value);
    }
    return value.get<bool>();
}

const json& requireArray(const json& object, const char* key) {
    const json& value = requireKey(object, key);
    if (!value.is_array()) {
        throw json::type_error::create(302, std::string("'") + key + "' must be an array", &value);
    }
    return value;
}

// Compares ASCII ranges directly, so the locale has no influence and a byte of a multi-byte
// character is simply not a digit.
bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

// The view refers to a string literal and stays valid for the whole run.
std::string_view rawValue(ParlivoMCPTranscriptOrder order) {
    return order == ParlivoMCPTranscriptOrder::ascending ? "ascending" : "descending";
}

std::optional<ParlivoMCPTranscriptOrder> transcriptOrderFromRawValue(std::string_view text) {
    if (text == "ascending") {
        return ParlivoMCPTranscriptOrder::ascending;
    }
    if (text == "descending") {
        return ParlivoMCPTranscriptOrder::descending;
    }
    return std::nullopt;
}

void to_json(json& out, const ParlivoMCPTranscriptOrder& order) {
    out = std::string(rawValue(order));
}

void from_json(const json& in, ParlivoMCPTranscriptOrder& order) {
    if (!in.is_string()) {
        throw json::type_error::create(302, "an order must be a string", &in);
    }
    // get_ref borrows the string inside the JSON value instead of copying it, and needs the string
    // check above.
    auto parsed = transcriptOrderFromRawValue(in.get_ref<const std::string&>());
    if (!parsed) {
        decodingFailure("unknown order", in);
    }
    order = *parsed;
}

void to_json(json& out, const ParlivoMCPTranscriptRecord& record) {
    out = json::object();
    out["applicationName"] = record.applicationName;
    out["bundleIdentifier"] = record.bundleIdentifier;
    out["endedAt"] = record.endedAt;
    // An id that is not a UUID text is written unchanged instead of failing the write; from_json
    // would then refuse it.
    out["id"] = canonicalUppercaseUuid(record.id).value_or(record.id);
    out["localDateKey"] = record.localDateKey;
    out["source"] = record.source;
    out["startedAt"] = record.startedAt;
    out["text"] = record.text;
    out["timeZoneIdentifier"] = record.timeZoneIdentifier;
}

void from_json(const json& in, ParlivoMCPTranscriptRecord& record) {
    ParlivoMCPTranscriptRecord decoded;
    decoded.applicationName = requireString(in, "applicationName");
    decoded.bundleIdentifier = requireString(in, "bundleIdentifier");
    decoded.endedAt = requireString(in, "endedAt");
    // Normalising here lets records whose ids differ only in letter case compare equal after
    // reading.
    auto id = canonicalUppercaseUuid(requireString(in, "id"));
    if (!id) {
        decodingFailure("'id' is not a UUID", in.at("id"));
    }
    decoded.id = std::move(*id);
    decoded.localDateKey = requireString(in, "localDateKey");
    decoded.source = requireString(in, "source");
    decoded.startedAt = requireString(in, "startedAt");
    decoded.text = requireString(in, "text");
    decoded.timeZoneIdentifier = requireString(in, "timeZoneIdentifier");
    record = std::move(decoded);
}

void to_json(json& out, const ParlivoMCPApplicationSummary& summary) {
    out = json::object();
    out["applicationName"] = summary.applicationName;
    out["bundleIdentifier"] = summary.bundleIdentifier;
    out["earliestEndedAt"] = summary.earliestEndedAt;
    out["latestEndedAt"] = summary.latestEndedAt;
    out["recordCount"] = summary.recordCount;
}

void from_json(const json& in, ParlivoMCPApplicationSummary& summary) {
    ParlivoMCPApplicationSummary decoded;
    decoded.applicationName = requireString(in, "applicationName");
    decoded.bundleIdentifier = requireString(in, "bundleIdentifier");
    decoded.earliestEndedAt = requireString(in, "earliestEndedAt");
    decoded.latestEndedAt = requireString(in, "latestEndedAt");
    decoded.recordCount = requireInteger(in, "recordCount");
    summary = std::move(decoded);
}

void to_json(json& out, const ParlivoMCPApplicationPage& page) {
    out = json::object();
    out["applications"] = json::array();
    for (const auto& summary : page.applications) {
        out["applications"].push_back(summary);
    }
    out["skippedFileCount"] = page.skippedFileCount;
}

void from_json(const json& in, ParlivoMCPApplicationPage& page) {
    ParlivoMCPApplicationPage decoded;
    // requireArray returns a reference into the input, so the loop walks the original array and
    // not a copy.
    for (const auto& element : requireArray(in, "applications")) {
        decoded.applications.push_back(element.get<ParlivoMCPApplicationSummary>());
    }
    decoded.skippedFileCount = requireInteger(in, "skippedFileCount");
    page = std::move(decoded);
}

void to_json(json& out, const ParlivoMCPTranscriptPage& page) {
    out = json::object();
    out["hasMore"] = page.hasMore;
    // Both branches are made json so that the conditional has a single type.
    out["nextCursor"] = page.nextCursor ? json(*page.nextCursor) : json(nullptr);
    out["records"] = json::array();
    for (const auto& record : page.records) {
        out["records"].push_back(record);
    }
    out["skippedFileCount"] = page.skippedFileCount;
}

void from_json(const json& in, ParlivoMCPTranscriptPage& page) {
    ParlivoMCPTranscriptPage decoded;
    decoded.hasMore = requireBoolean(in, "hasMore");
    auto cursor = in.find("nextCursor");
    // Only a present, non-null value reaches requireString, so a cursor given as a number still
    // throws.
    if (cursor != in.end() && !cursor->is_null()) {
        decoded.nextCursor = requireString(in, "nextCursor");
    }
    for (const auto& element : requireArray(in, "records")) {
        decoded.records.push_back(element.get<ParlivoMCPTranscriptRecord>());
    }
    decoded.skippedFileCount = requireInteger(in, "skippedFileCount");
    page = std::move(decoded);
}

// Leaves field_ empty even for Kind::invalidDate; the invalidDate factory is what attaches a field
// name. Equality compares both members, so the two forms differ.
ParlivoMCPHistoryError::ParlivoMCPHistoryError(Kind kind) : kind_(kind) {}

ParlivoMCPHistoryError::ParlivoMCPHistoryError(Kind kind, std::string field)
    : kind_(kind), field_(std::move(field)) {}

ParlivoMCPHistoryError ParlivoMCPHistoryError::invalidDate(std::string field) {
    return ParlivoMCPHistoryError(Kind::invalidDate, std::move(field));
}

// Returns string literals, so nothing is allocated and the pointer outlives the error. With no
// default case, compilers can warn about an unhandled kind; the last return covers values outside
// the enum.
const char* ParlivoMCPHistoryError::what() const noexcept {
    switch (kind_) {
        case Kind::invalidDate:
            return "invalidDate";
        case Kind::invalidLimit:
            return "invalidLimit";
        case Kind::invalidDateRange:
            return "invalidDateRange";
        case Kind::invalidBundleIdentifiers:
            return "invalidBundleIdentifiers";
        case Kind::invalidCursor:
            return "invalidCursor";
        case Kind::cursorOrderMismatch:
            return "cursorOrderMismatch";
    }
    return "ParlivoMCPHistoryError";
}

// Checks length, hyphens and digits only; the version and variant digits may hold any value.
bool isCanonicalUuidText(std::string_view text) {
    if (text.size() != 36) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Groups of 8, 4, 4, 4 and 12 digits put the hyphens at 8, 8 + 1 + 4 = 13, 18 and 23.
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? text[i] != '-' : !isHexDigit(text[i])) {
            return false;
        }
    }
    return true;
}

std::optional<std::string> canonicalUppercaseUuid(std::string_view text) {
    if (!isCanonicalUuidText(text)) {
        return std::nullopt;
    }
    std::string upper(text);
    for (char& c : upper) {
        // Digits and hyphens stay as they are; 'c' becomes 99 - 97 + 65 = 67, which is 'C'.
        if (c >= 'a' && c <= 'f') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return upper;
}

}  // namespace farvox::mcpkit
