/*
 * Converts learned profiles to and from JSON and decides how well a field on screen fits a learned
 * one. Reading is strict: a missing, mistyped or unknown value throws std::invalid_argument, and
 * an error in a nested object rejects the whole profile. Optional members are left out when unset,
 * and null reads as absent. Matching first turns away disabled fields, other roles and sensitive
 * wording, then adds up points for equal labels, shared context words and a similar position. The
 * same list of sensitive terms is applied when learning and when scoring.
 */
#include "macro-platform/FocusProfile.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cmath>
#include <stdexcept>

#include "macro-platform/MacroText.h"
#include "platform/core/Iso8601.h"
#include "platform/core/Json.h"

namespace farvox::macro {

using Json = nlohmann::json;

std::string formatStoredDate(core::WallTime time) {
    return core::formatIso8601WholeSeconds(time);
}

std::optional<core::WallTime> parseStoredDate(std::string_view text) {
    // Stored dates carry whole seconds, so text with a fraction was not written by the function
    // above and is refused.
    if (text.find('.') != std::string_view::npos) {
        return std::nullopt;
    }
    return core::parseIso8601(text);
}

namespace {

// Null is treated like a missing member. The returned reference points into the given object and
// lives no longer than it does.
const Json& required(const Json& json, const char* key) {
    if (!json.is_object()) {
        throw std::invalid_argument("not an object");
    }
    const auto found = json.find(key);
    if (found == json.end() || found->is_null()) {
        throw std::invalid_argument(std::string("missing ") + key);
    }
    return *found;
}

// The pointer is borrowed from the object. On a value that is not an object, find yields end, so
// the member counts as absent.
const Json* optionalMember(const Json& json, const char* key) {
    const auto found = json.find(key);
    return (found == json.end() || found->is_null()) ? nullptr : &*found;
}

std::string requiredString(const Json& json, const char* key) {
    const Json& value = required(json, key);
    if (!value.is_string()) {
        throw std::invalid_argument(std::string("not a string: ") + key);
    }
    return value.get<std::string>();
}

// Whole numbers are accepted as well, so a frame coordinate written as 0 or 1 reads back.
double readNumber(const Json& json, const char* key) {
    const Json& value = required(json, key);
    if (!value.is_number()) {
        throw std::invalid_argument(std::string("not a number: ") + key);
    }
    return value.get<double>();
}

std::int64_t readInteger(const Json& value, const char* key) {
    // Has to come before the conversion: 9223372036854775808 is a valid unsigned JSON number, but
    // as a signed 64-bit value it would turn negative. A number with a fraction part, even 3.0,
    // fails the next test.
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > INT64_MAX) {
        throw std::invalid_argument(std::string("out of range: ") + key);
    }
    if (!value.is_number_integer()) {
        throw std::invalid_argument(std::string("not an integer: ") + key);
    }
    return value.get<std::int64_t>();
}

core::WallTime readDate(const Json& json, const char* key) {
    const auto date = parseStoredDate(requiredString(json, key));
    if (!date) {
        throw std::invalid_argument(std::string("not a date: ") + key);
    }
    return *date;
}

}  // namespace

void to_json(Json& json, const NormalizedFocusFrame& v) {
    // JSON has no form for these; written as null they would make the whole file unreadable.
    for (const double number : {v.x, v.y, v.width, v.height}) {
        if (!std::isfinite(number)) {
            throw std::invalid_argument("normalizedFrame holds a number that is not finite");
        }
    }
    json = Json{{"x", v.x}, {"y", v.y}, {"width", v.width}, {"height", v.height}};
}

void from_json(const Json& json, NormalizedFocusFrame& v) {
    v.x = readNumber(json, "x");
    v.y = readNumber(json, "y");
    v.width = readNumber(json, "width");
    v.height = readNumber(json, "height");
}

void to_json(Json& json, const FocusTargetFingerprint& v) {
    // Empty strings are written too, because reading requires every one of these members.
    json = Json{{"role", v.role},       {"identifier", v.identifier},
                {"title", v.title},     {"elementDescription", v.elementDescription},
                {"help", v.help},       {"placeholder", v.placeholder},
                {"context", v.context}, {"windowTitle", v.windowTitle}};
    if (v.normalizedFrame) {
        json["normalizedFrame"] = *v.normalizedFrame;
    }
}

void from_json(const Json& json, FocusTargetFingerprint& v) {
    v.role = requiredString(json, "role");
    v.identifier = requiredString(json, "identifier");
    v.title = requiredString(json, "title");
    v.elementDescription = requiredString(json, "elementDescription");
    v.help = requiredString(json, "help");
    v.placeholder = requiredString(json, "placeholder");
    v.context = requiredString(json, "context");
    v.windowTitle = requiredString(json, "windowTitle");
    // Cleared first so that a reused object does not keep a frame the JSON lacks. If a later read
    // throws, the object stays partly overwritten and should be discarded.
    v.normalizedFrame.reset();
    if (const Json* frame = optionalMember(json, "normalizedFrame")) {
        v.normalizedFrame = frame->get<NormalizedFocusFrame>();
    }
}

void to_json(Json& json, const FocusProfileTestRecord& v) {
    json = Json{{"testedAt", formatStoredDate(v.testedAt)},
                {"status", std::string(core::rawValue(v.status))}};
    // The reason and the score are independent of each other: a failed test may have no score, and
    // a successful one has no reason to write.
    if (v.reason) {
        json["reason"] = std::string(core::rawValue(*v.reason));
    }
    if (v.bestScore) {
        json["bestScore"] = *v.bestScore;
    }
}

void from_json(const Json& json, FocusProfileTestRecord& v) {
    v.testedAt = readDate(json, "testedAt");
    const auto status = focusProfileTestStatusFromRawValue(requiredString(json, "status"));
    if (!status) {
        throw std::invalid_argument("unknown status");
    }
    v.status = *status;
    v.reason.reset();
    if (const Json* reason = optionalMember(json, "reason")) {
        if (!reason->is_string()) {
            throw std::invalid_argument("not a string: reason");
        }
        // A reason that is present but unknown is an error, so it cannot be mistaken for a record
        // without a reason.
        v.reason = focusProfileInvalidationReasonFromRawValue(reason->get<std::string>());
        if (!v.reason) {
            throw std::invalid_argument("unknown reason");
        }
    }
    v.bestScore.reset();
    if (const Json* score = optionalMember(json, "bestScore")) {
        v.bestScore = readInteger(*score, "bestScore");
    }
}

void to_json(Json& json, const LearnedFocusProfile& v) {
    json = Json{{"id", v.id},
                {"displayName", v.displayName},
                {"bundleIdentifier", v.bundleIdentifier},
                {"revision", v.revision},
                {"createdAt", formatStoredDate(v.createdAt)},
                {"updatedAt", formatStoredDate(v.updatedAt)},
                {"target", v.target}};
    if (v.lastTest) {
        json["lastTest"] = *v.lastTest;
    }
}

void from_json(const Json& json, LearnedFocusProfile& v) {
    v.id = requiredString(json, "id");
    v.displayName = requiredString(json, "displayName");
    v.bundleIdentifier = requiredString(json, "bundleIdentifier");
    v.revision = readInteger(required(json, "revision"), "revision");
    v.createdAt = readDate(json, "createdAt");
    v.updatedAt = readDate(json, "updatedAt");
    // Throws through to the caller if the nested target is incomplete; the test record below
    // behaves the same once it is present.
    v.target = required(json, "target").get<FocusTargetFingerprint>();
    v.lastTest.reset();
    if (const Json* test = optionalMember(json, "lastTest")) {
        v.lastTest = test->get<FocusProfileTestRecord>();
    }
}

// ---------------------------------------------------------------------------------------------
// Matching

const std::vector<std::string>& FocusProfileMatcher::sensitiveTerms() {
    // Terms must be in lower case, since they are looked up in lowercased text. They match
    // anywhere, also inside longer words: "find" is found in "Findings". Adding a term blocks new
    // learning and also stops existing profiles from matching fields that contain it.
    static const std::vector<std::string> terms{
        "password",    "passcode", "secret", "api key", "apikey",      "token",
        "credit card", "search",   "find",   "filter",  "address bar", "settings",
        "preferences", "密码",     "口令",   "密钥",    "令牌",        "银行卡",
        "搜索",        "查找",     "筛选",   "设置",    "偏好"};
    return terms;
}

bool FocusProfileMatcher::containsSensitiveTerms(std::string_view text) {
    const std::string lower = text::lowercased(text);
    for (const auto& term : sensitiveTerms()) {
        if (lower.find(term) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// The role and the window title are not part of this text, though the context may include a
// window's label. The spaces keep the end of one label from running into the start of the next.
std::string FocusProfileMatcher::searchableText(const FocusTargetFingerprint& f) {
    return f.identifier + " " + f.title + " " + f.elementDescription + " " + f.help + " " +
           f.placeholder + " " + f.context;
}

bool FocusProfileMatcher::isSafeToLearn(const FocusTargetFingerprint& fingerprint) {
    const std::string text = searchableText(fingerprint);
    // A field without any text offers nothing to recognise it by later, nor anything to judge its
    // purpose by, so it is refused.
    if (text::trimmed(text).empty()) {
        return false;
    }
    return !containsSensitiveTerms(text);
}

// Ignores case and surrounding blanks: " Message " matches "message". Two empty values do not
// match, otherwise fields would earn points for labels that both of them lack.
bool FocusProfileMatcher::fieldsMatch(std::string_view candidate, std::string_view target) {
    const std::string a = text::lowercased(text::trimmed(candidate));
    if (a.empty()) {
        return false;
    }
    return a == text::lowercased(text::trimmed(target));
}

// Splits at everything that is not a letter, mark or number and drops pieces shorter than two
// characters: "Chat #general, a 42" gives "chat", "general" and "42". Marks are kept so that a
// combining accent does not split its word. Text written without spaces, as in Chinese, stays one
// token up to the next punctuation.
std::set<std::string> FocusProfileMatcher::contextTokens(std::string_view textValue) {
    const std::string lower = text::lowercased(textValue);
    std::set<std::string> tokens;
    const auto* bytes = reinterpret_cast<const uint8_t*>(lower.data());
    const auto length = static_cast<int32_t>(lower.size());
    int32_t i = 0;
    std::size_t pieceStart = 0;
    auto flush = [&](std::size_t end) {
        if (end > pieceStart) {
            std::string piece = lower.substr(pieceStart, end - pieceStart);
            if (text::graphemeCount(piece) >= 2) {
                tokens.insert(std::move(piece));
            }
        }
    };
    while (i < length) {
        const int32_t start = i;
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        // Malformed UTF-8 gives a negative code point, which gets an empty mask and so acts as a
        // separator.
        const auto mask = c < 0 ? 0 : U_GET_GC_MASK(c);
        const bool kept = (mask & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
        if (!kept) {
            flush(static_cast<std::size_t>(start));
            pieceStart = static_cast<std::size_t>(i);
        }
    }
    // The last piece has no separator after it and would be lost without this.
    flush(lower.size());
    return tokens;
}

double FocusProfileMatcher::contextSimilarity(std::string_view a, std::string_view b) {
    const auto x = contextTokens(a);
    const auto y = contextTokens(b);
    // Also keeps the division below from being 0 by 0.
    if (x.empty() || y.empty()) {
        return 0;
    }
    std::size_t shared = 0;
    for (const auto& token : x) {
        shared += y.contains(token) ? 1 : 0;
    }
    // Dividing by the larger set penalises extra words on either side: two words, both found in a
    // context of four, give 2/4 = 0.5.
    return static_cast<double>(shared) / static_cast<double>(std::max(x.size(), y.size()));
}

// A full match earns 1500 points: 500 + 220 + 140 + 140 + 100 for the labels, 100 for the window
// title, up to 180 for context and up to 120 for the frame. The ambiguity margin of the focus
// controller is measured in these points, so changing a weight shifts its meaning too.
std::optional<std::int64_t> FocusProfileMatcher::score(const FocusCandidateSnapshot& candidate,
                                                       const FocusTargetFingerprint& target) {
    const auto& c = candidate.fingerprint;
    if (!candidate.isEnabled || c.role != target.role ||
        containsSensitiveTerms(searchableText(c))) {
        return std::nullopt;
    }
    std::int64_t total = 0;
    bool strong = false;
    // Strong fields are the input's own labels. The window title is weak because all inputs of a
    // window share it.
    auto add = [&](const std::string& a, const std::string& b, std::int64_t weight, bool isStrong) {
        if (fieldsMatch(a, b)) {
            total += weight;
            strong = strong || isStrong;
        }
    };
    add(c.identifier, target.identifier, 500, true);
    add(c.placeholder, target.placeholder, 220, true);
    add(c.title, target.title, 140, true);
    add(c.elementDescription, target.elementDescription, 140, true);
    add(c.help, target.help, 100, true);
    add(c.windowTitle, target.windowTitle, 100, false);
    const double similarity = contextSimilarity(c.context, target.context);
    // The fraction is cut off: a similarity of 2/7 gives 51 points.
    total += static_cast<std::int64_t>(180.0 * similarity);
    if (c.normalizedFrame && target.normalizedFrame) {
        const auto& p = *c.normalizedFrame;
        const auto& q = *target.normalizedFrame;
        // The sum of the four differences: 0.25 costs 30 of the 120 points, and from 1 upwards
        // nothing is earned.
        const double d =
            ((std::fabs(p.x - q.x) + std::fabs(p.y - q.y)) + std::fabs(p.width - q.width)) +
            std::fabs(p.height - q.height);
        // Converting a double outside the 64-bit integer range is undefined behaviour, so a value
        // that is not finite or too large adds no points.
        const double scaled = 120.0 * d;
        if (std::isfinite(scaled) && scaled < 9.2233720368547758e18 &&
            scaled > -9.2233720368547758e18) {
            total += std::max<std::int64_t>(0, 120 - static_cast<std::int64_t>(scaled));
        }
    }
    // An equal placeholder (220) is enough alone, an equal title (140) is not, but title and
    // window title (240) are. Window title and frame reach 220 yet are refused, as they say where
    // a field is and not which one; with no strong label, at least half of the context must agree.
    if (total < 180 || (!strong && similarity < 0.5)) {
        return std::nullopt;
    }
    return total;
}

}  // namespace farvox::macro
