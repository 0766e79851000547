/*
 * Turns audit events into single JSON lines and appends each to the file of its UTC day in the
 * audit folder. The append path encodes the event first, derives the file from the event's own
 * time, and takes the mutex just for the write, so an encoding failure touches no file. Fields are
 * written as they are given; cutting agent-supplied text with echoed is a separate step for the
 * caller, before the event is appended.
 */
#include "ParlivoMCPKit/ParlivoMCPAuditLog.h"

#include <chrono>
#include <cstdio>

#include "ParlivoMCPKit/ParlivoMCPAuthorizationStore.h"
#include "platform/core/Json.h"

namespace farvox::mcpkit {

using nlohmann::json;

void to_json(json& out, const ParlivoMCPAuditEvent& event) {
    out = json::object();
    out["clientId"] = event.clientId;
    out["tool"] = event.tool;
    out["occurredAt"] = encodeISO8601Date(event.occurredAt);
    out["result"] = event.result;
    if (event.returnedRecordCount) {
        out["returnedRecordCount"] = *event.returnedRecordCount;
    }
    if (event.startedAtOrAfter) {
        out["startedAtOrAfter"] = *event.startedAtOrAfter;
    }
    if (event.endedAtBefore) {
        out["endedAtBefore"] = *event.endedAtBefore;
    }
    if (event.bundleIdentifierCount) {
        out["bundleIdentifierCount"] = *event.bundleIdentifierCount;
    }
    if (event.reasonCode) {
        out["reasonCode"] = *event.reasonCode;
    }
}

// Fills a local event and moves it over the target at the end, so a missing key, a wrong type or a
// bad date throws and leaves the target as it was.
void from_json(const json& in, ParlivoMCPAuditEvent& event) {
    ParlivoMCPAuditEvent result;
    result.clientId = in.at("clientId").get<std::string>();
    result.tool = in.at("tool").get<std::string>();
    result.occurredAt = decodeISO8601Date(in.at("occurredAt"));
    result.result = in.at("result").get<std::string>();
    // The pointer refers into the input document, so it is valid only while that document lives. A
    // null member reads as absent, although to_json never writes one.
    auto optionalMember = [&](const char* key) -> const json* {
        auto it = in.find(key);
        return (it == in.end() || it->is_null()) ? nullptr : &*it;
    };
    if (const json* value = optionalMember("returnedRecordCount")) {
        result.returnedRecordCount = value->get<std::int64_t>();
    }
    if (const json* value = optionalMember("startedAtOrAfter")) {
        result.startedAtOrAfter = value->get<std::string>();
    }
    if (const json* value = optionalMember("endedAtBefore")) {
        result.endedAtBefore = value->get<std::string>();
    }
    if (const json* value = optionalMember("bundleIdentifierCount")) {
        result.bundleIdentifierCount = value->get<std::int64_t>();
    }
    if (const json* value = optionalMember("reasonCode")) {
        result.reasonCode = value->get<std::string>();
    }
    event = std::move(result);
}

ParlivoMCPAuditLog::ParlivoMCPAuditLog(const std::filesystem::path& accessRoot)
    : auditDirectory_(accessRoot / "audit") {}

ParlivoMCPAuditLog::ParlivoMCPAuditLog(const ParlivoMCPPaths& paths)
    : ParlivoMCPAuditLog(paths.accessRoot) {}

std::string ParlivoMCPAuditLog::line(const ParlivoMCPAuditEvent& event) {
    return core::toCompactJson(json(event));
}

std::string ParlivoMCPAuditLog::echoed(std::string_view text) {
    auto continues = [&](std::size_t at) {
        return (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
    };
    std::size_t at = 0;
    for (std::size_t characters = 0; at < text.size(); ++characters) {
        // Reached only while bytes remain, so a text of exactly 128 characters comes back
        // unmarked. With 129 ASCII letters, at is 128 here and the first 128 bytes plus the mark
        // are returned.
        if (characters == kEchoedCharacters) {
            return std::string(text.substr(0, at)) + std::string(kTruncationMark);
        }
        // One character: a byte and the bytes that continue it, at most four in all, so that
        // text that is not UTF-8 is bounded too.
        std::size_t end = at + 1;
        while (end < text.size() && end - at < 4 && continues(end)) {
            ++end;
        }
        at = end;
    }
    return std::string(text);
}

std::string ParlivoMCPAuditLog::fileName(core::WallTime occurredAt) {
    using namespace std::chrono;
    // Rounds toward the past, so an instant before 1970 still falls on its own calendar day
    // instead of the one after it.
    const auto day = floor<days>(occurredAt);
    const year_month_day date{day};
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u.ndjson", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return buffer;
}

void ParlivoMCPAuditLog::append(const ParlivoMCPAuditEvent& event) {
    std::string text;
    try {
        text = line(event);
    } catch (const json::exception&) {
        throw ParlivoMCPAuthorizationError(ParlivoMCPAuthorizationError::Kind::encodingFailed);
    }
    // Taken from the event's time, not the time of writing: an event of 23:59:59 UTC appended
    // after midnight still goes to the earlier day's file.
    const std::filesystem::path file = auditDirectory_ / fileName(event.occurredAt);
    // Keeps appends made through this object from different threads one after another. The text is
    // already complete, so the lock is not held while encoding.
    std::lock_guard lock(mutex_);
    appendPrivateLine(text, file, auditDirectory_);
}

}  // namespace farvox::mcpkit
