/*
 * Turns an onboarding event into a log line, and into JSON and back. Enumerations travel as their
 * raw texts in both forms. Writing leaves an absent optional part out, and reading takes a missing
 * or null one as absent. Reading goes through the json helpers, which throw DecodingError on a
 * value of the wrong shape.
 */
#include "app/foundation/FirstUseEvent.h"

#include "app/foundation/JsonDecoding.h"
#include "platform/core/Json.h"

namespace farvox::foundation {

// The line has five parts whatever is absent, so their positions are fixed; timestamp and elapsed
// time are not in it. An absent voice result and FirstUseVoiceAttemptResult::none both print as
// "none", which only the JSON form tells apart.
std::string FirstUseEvent::logDescription() const {
    std::string text(rawValue(kind));
    text += '|';
    text += rawValue(step);
    text += '|';
    text += failureReason ? std::string(rawValue(*failureReason)) : "none";
    text += '|';
    text += voiceAttemptID ? std::to_string(*voiceAttemptID) : "none";
    text += '|';
    text += voiceResult ? std::string(rawValue(*voiceResult)) : "none";
    return text;
}

void to_json(core::Json& json, const FirstUseEvent& event) {
    json = {{"timestamp", json::dateToJson(event.timestamp)},
            {"kind", event.kind},
            {"step", event.step},
            {"elapsedMilliseconds", event.elapsedMilliseconds}};
    if (event.failureReason) {
        json["failureReason"] = *event.failureReason;
    }
    if (event.voiceAttemptID) {
        json["voiceAttemptID"] = *event.voiceAttemptID;
    }
    if (event.voiceResult) {
        json["voiceResult"] = *event.voiceResult;
    }
}

void from_json(const core::Json& value, FirstUseEvent& event) {
    json::requireObject(value, "FirstUseEvent");
    // Filled in a local first, so that a member that throws leaves the caller's event as it was.
    FirstUseEvent result;
    result.timestamp = json::readDate(json::requireMember(value, "timestamp"), "timestamp");
    result.kind = json::requireMember(value, "kind").get<FirstUseEventKind>();
    result.step = json::requireMember(value, "step").get<OnboardingStep>();
    result.elapsedMilliseconds =
        json::readInteger(json::requireMember(value, "elapsedMilliseconds"), "elapsedMilliseconds");
    if (const auto* reason = json::optionalMember(value, "failureReason")) {
        result.failureReason = reason->get<FirstUseFailureReason>();
    }
    // Absent is accepted here, but a present value that is not a whole number still throws.
    if (const auto* attempt = json::optionalMember(value, "voiceAttemptID")) {
        result.voiceAttemptID = json::readInteger(*attempt, "voiceAttemptID");
    }
    if (const auto* voiceResult = json::optionalMember(value, "voiceResult")) {
        result.voiceResult = voiceResult->get<FirstUseVoiceAttemptResult>();
    }
    event = std::move(result);
}

}  // namespace farvox::foundation
