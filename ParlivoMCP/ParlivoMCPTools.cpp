/*
 * Supplies the JSON side of the two history tools: the static definitions a client is shown, the
 * wrapping of results and errors, and the reading of call arguments. toolDefinitions embeds the
 * record schemas and the shared annotations, so a change to one of those shows up in the tool list
 * as well. Arguments become a query in queryFromArguments, which throws on bad input, while result
 * pages go through pageResult and come out both as text and as structured data. The schemas only
 * describe the data; nothing here validates against them, so schema, argument parser and page
 * layout must be changed together.
 */
#include "ParlivoMCP/ParlivoMCPTools.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "platform/core/Json.h"

namespace farvox::mcp {

using nlohmann::json;

// The message is just the name of the kind; callers that need to tell the cases apart use kind().
ParlivoMCPProtocolError::ParlivoMCPProtocolError(Kind kind)
    : std::runtime_error(kind == Kind::invalidRequest ? "invalidRequest" : "invalidArguments"),
      kind_(kind) {}

// A function-local static is built on the first call, even with several threads calling, and the
// returned reference stays valid until the program exits.
const json& toolAnnotations() {
    static const json annotations = {{"readOnlyHint", true},
                                     {"destructiveHint", false},
                                     {"idempotentHint", true},
                                     {"openWorldHint", false}};
    return annotations;
}

// Each property is also listed as required and extra ones are forbidden, so a field added to or
// dropped from the summary must change in both lists here.
const json& applicationSummarySchema() {
    static const json schema = {
        {"type", "object"},
        {"additionalProperties", false},
        {"required", json::array({"applicationName", "bundleIdentifier", "recordCount",
                                  "earliestEndedAt", "latestEndedAt"})},
        {"properties",
         {{"applicationName", {{"type", "string"}}},
          {"bundleIdentifier", {{"type", "string"}}},
          {"recordCount", {{"type", "integer"}, {"minimum", 0}}},
          {"earliestEndedAt", {{"type", "string"}, {"format", "date-time"}}},
          {"latestEndedAt", {{"type", "string"}, {"format", "date-time"}}}}}};
    return schema;
}

// As in the application summary, "required" names each property. The localDateKey pattern checks
// the shape only: 2025-01-01 matches, but so does 2025-99-99.
const json& transcriptRecordSchema() {
    static const json schema = {
        {"type", "object"},
        {"additionalProperties", false},
        {"required",
         json::array({"id", "startedAt", "endedAt", "localDateKey", "timeZoneIdentifier",
                      "applicationName", "bundleIdentifier", "source", "text"})},
        {"properties",
         {{"id", {{"type", "string"}, {"format", "uuid"}}},
          {"startedAt", {{"type", "string"}, {"format", "date-time"}}},
          {"endedAt", {{"type", "string"}, {"format", "date-time"}}},
          {"localDateKey", {{"type", "string"}, {"pattern", R"(^\d{4}-\d{2}-\d{2}$)"}}},
          {"timeZoneIdentifier", {{"type", "string"}}},
          {"applicationName", {{"type", "string"}}},
          {"bundleIdentifier", {{"type", "string"}}},
          {"source", {{"type", "string"}}},
          {"text", {{"type", "string"}}}}}};
    return schema;
}

// The query input schema has no "required" list, so an empty object is a valid call. Its bounds,
// such as limit 1 to 500 or at most 100 bundle identifiers, are told to the client but not checked
// by queryFromArguments. In the output, nextCursor is required yet may be null, so the key has to
// be present even when there is no cursor.
const json& toolDefinitions() {
    static const json definitions = json::array({
        {{"name", kListTranscriptAppsTool},
         {"title", "List OrunaParlivo transcript applications"},
         {"description",
          "List applications represented in the user's local OrunaParlivo voice transcript "
          "history. Does not return transcript text."},
         {"inputSchema", {{"type", "object"}, {"additionalProperties", false}}},
         {"outputSchema",
          {{"type", "object"},
           {"additionalProperties", false},
           {"required", json::array({"applications", "skippedFileCount"})},
           {"properties",
            {{"applications", {{"type", "array"}, {"items", applicationSummarySchema()}}},
             {"skippedFileCount", {{"type", "integer"}, {"minimum", 0}}}}}}},
         {"annotations", toolAnnotations()}},
        {{"name", kQueryTranscriptsTool},
         {"title", "Query OrunaParlivo transcripts"},
         {"description",
          "Read authorized local OrunaParlivo transcript records with optional time and "
          "application filters. Results are paginated."},
         {"inputSchema",
          {{"type", "object"},
           {"additionalProperties", false},
           {"properties",
            {{"startedAtOrAfter", {{"type", "string"}, {"format", "date-time"}}},
             {"endedAtBefore", {{"type", "string"}, {"format", "date-time"}}},
             {"bundleIdentifiers",
              {{"type", "array"},
               {"maxItems", 100},
               {"items", {{"type", "string"}, {"minLength", 1}, {"maxLength", 500}}}}},
             {"order", {{"type", "string"}, {"enum", json::array({"ascending", "descending"})}}},
             {"limit", {{"type", "integer"}, {"minimum", 1}, {"maximum", 500}}},
             {"cursor", {{"type", "string"}, {"maxLength", 2048}}}}}}},
         {"outputSchema",
          {{"type", "object"},
           {"additionalProperties", false},
           {"required", json::array({"records", "nextCursor", "hasMore", "skippedFileCount"})},
           {"properties",
            {{"records", {{"type", "array"}, {"items", transcriptRecordSchema()}}},
             {"nextCursor", {{"type", json::array({"string", "null"})}}},
             {"hasMore", {{"type", "boolean"}}},
             {"skippedFileCount", {{"type", "integer"}, {"minimum", 0}}}}}}},
         {"annotations", toolAnnotations()}},
    });
    return definitions;
}

// A tool failure travels as an ordinary result flagged with isError. Its text is itself a JSON
// document, so a client parses it a second time to reach the code.
json toolErrorResult(std::string_view code, std::string_view message) {
    const json error = {{"code", code}, {"message", message}};
    return {{"isError", true},
            {"content", json::array({{{"type", "text"}, {"text", core::toCompactJson(error)}}})}};
}

namespace {

json pageResult(json page) {
    // The text has to be made before page is moved into the result below, since a moved-from json
    // value is null.
    std::string text = core::toPrettyJson(page);
    return {{"content", json::array({{{"type", "text"}, {"text", std::move(text)}}})},
            {"structuredContent", std::move(page)}};
}

// Being noreturn, it lets wholeNumber end in a call to it without a return value.
[[noreturn]] void invalidArguments() {
    throw ParlivoMCPProtocolError(ParlivoMCPProtocolError::Kind::invalidArguments);
}

// A JSON number whose value is a whole number that fits 64 bits (20 and 20.0; not 20.5).
std::int64_t wholeNumber(const json& value) {
    // The unsigned case has to come first: is_number_integer is also true for unsigned values, and
    // reading a large one as signed would turn it negative. 9223372036854775807 passes,
    // 9223372036854775808 is refused.
    if (value.is_number_unsigned()) {
        const auto unsignedValue = value.get<std::uint64_t>();
        if (unsignedValue > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            invalidArguments();
        }
        return static_cast<std::int64_t>(unsignedValue);
    }
    if (value.is_number_integer()) {
        return value.get<std::int64_t>();
    }
    // The range is tested before the cast because converting a double that does not fit is
    // undefined behaviour. -2^63 is allowed, as it is exactly the smallest 64-bit value; 1e3 gives
    // 1000.
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // 2^63 is the first double beyond the range; every double below it converts exactly.
        if (std::isfinite(number) && std::trunc(number) == number && number >= -0x1p63 &&
            number < 0x1p63) {
            return static_cast<std::int64_t>(number);
        }
    }
    // Reached by strings, booleans, null, fractions and floats out of range.
    invalidArguments();
}

}  // namespace

// The parentheses matter: with braces, json may wrap the converted page in a one-element array.
json toolResult(const mcpkit::ParlivoMCPApplicationPage& applications) {
    return pageResult(json(applications));
}

json toolResult(const mcpkit::ParlivoMCPTranscriptPage& transcripts) {
    return pageResult(json(transcripts));
}

// Starts from a default query and fills in what the arguments hold. A wrong type is handled in two
// ways: bundleIdentifiers and limit throw, even for null, while order, cursor and the two time
// bounds count as absent when they are not strings.
mcpkit::ParlivoMCPTranscriptQuery queryFromArguments(const json& arguments) {
    static const char* const allowed[] = {
        "startedAtOrAfter", "endedAtBefore", "bundleIdentifiers", "order", "limit", "cursor"};
    // Unknown names are refused whatever their value, matching additionalProperties in the schema.
    // The comparison is case-sensitive, so "Limit" throws. Since key is a std::string, it compares
    // characters, not pointers.
    for (const auto& [key, value] : arguments.items()) {
        if (std::find(std::begin(allowed), std::end(allowed), key) == std::end(allowed)) {
            invalidArguments();
        }
    }
    mcpkit::ParlivoMCPTranscriptQuery query;
    if (auto it = arguments.find("bundleIdentifiers"); it != arguments.end()) {
        if (!it->is_array()) {
            invalidArguments();
        }
        // Order, duplicates and empty strings are kept; only the element type is checked.
        std::vector<std::string> identifiers;
        identifiers.reserve(it->size());
        for (const json& element : *it) {
            if (!element.is_string()) {
                invalidArguments();
            }
            identifiers.push_back(element.get<std::string>());
        }
        query.bundleIdentifiers = std::move(identifiers);
    }
    // A string that names no known order throws instead of falling back to a default.
    if (auto it = arguments.find("order"); it != arguments.end() && it->is_string()) {
        auto order = mcpkit::transcriptOrderFromRawValue(it->get_ref<const std::string&>());
        if (!order) {
            invalidArguments();
        }
        query.order = order;
    }
    // Only wholeness is checked, so 0, -5 and 501 pass through to the store.
    if (auto it = arguments.find("limit"); it != arguments.end()) {
        query.limit = wholeNumber(*it);
    }
    // Hands strings on unparsed, so a malformed timestamp or cursor is not noticed here.
    auto text = [&](const char* key) -> std::optional<std::string> {
        auto it = arguments.find(key);
        if (it != arguments.end() && it->is_string()) {
            return it->get<std::string>();
        }
        return std::nullopt;
    };
    query.startedAtOrAfter = text("startedAtOrAfter");
    query.endedAtBefore = text("endedAtBefore");
    query.cursor = text("cursor");
    return query;
}

}  // namespace farvox::mcp
