/*
 * Checks how a learned text input is recognised again and how its profile is stored. A table of
 * cases changes a candidate and a target fingerprint that start out equal, and compares the
 * resulting score, where no value means that the candidate is refused. Further tests cover the
 * parts the score rests on: splitting context into tokens, comparing token sets, and finding
 * sensitive words. The last test writes a profile to JSON and reads it back, including the inputs
 * that have to be rejected.
 */
#include <gtest/gtest.h>

#include "macro-platform/FocusProfile.h"
#include "platform/core/Json.h"

using namespace farvox::macro;
using farvox::core::Json;

namespace {

// Only the role is set. Two such fingerprints agree in role and share no text, so a case scores
// only for what it adds.
FocusTargetFingerprint field(std::string role = "AXTextArea") {
    FocusTargetFingerprint f;
    f.role = std::move(role);
    return f;
}

// Callers vary x alone, so the distance between two of these frames is just the difference of
// their x values.
NormalizedFocusFrame frame(double x, double y = 0.1, double w = 0.5, double h = 0.2) {
    return {x, y, w, h};
}

// One row of the score table. setUp receives a fresh pair of fingerprints and the candidate's
// enabled flag, and an empty score means refused, which is different from zero points.
struct ScoreCase {
    const char* name;
    std::function<void(FocusTargetFingerprint& candidate, FocusTargetFingerprint& target,
                       bool& enabled)>
        setUp;
    std::optional<std::int64_t> score;
};

// The rows together fix the weights: identifier 500, placeholder 220, context up to 180, title
// 140, frame up to 120 and window title 100.
const std::vector<ScoreCase> kScoreCases{
    {"identifier alone", [](auto& c, auto& t, bool&) { c.identifier = t.identifier = "composer"; },
     500},
    {"disabled candidate",
     [](auto& c, auto& t, bool& e) {
         // The identifier alone would earn 500, so the refusal comes from the disabled state and
         // not from a low score.
         c.identifier = t.identifier = "composer";
         e = false;
     },
     std::nullopt},
    {"other role",
     [](auto& c, auto& t, bool&) {
         c.identifier = t.identifier = "composer";
         c.role = "AXTextField";
     },
     std::nullopt},
    {"sensitive placeholder on the candidate",
     [](auto& c, auto& t, bool&) {
         // Identifier and placeholder match for 720 points, yet one sensitive text on the
         // candidate rules it out whatever the score.
         c.identifier = t.identifier = "composer";
         c.placeholder = t.placeholder = "Search messages";
     },
     std::nullopt},
    {"sensitive context on the candidate",
     [](auto& c, auto& t, bool&) {
         c.identifier = t.identifier = "composer";
         c.context = "Settings";
     },
     std::nullopt},
    {"trimmed case-insensitive match",
     [](auto& c, auto& t, bool&) {
         // Outer spaces and letter case are ignored, giving 140 for the title and 220 for the
         // placeholder.
         c.title = "  Message ";
         t.title = "message";
         c.placeholder = t.placeholder = "Write";
     },
     360},
    {"plural is another text",
     [](auto& c, auto& t, bool&) {
         // Texts match as a whole or not at all. The title adds nothing here, although one
         // contains the other.
         c.identifier = t.identifier = "composer";
         c.title = "Message";
         t.title = "Messages";
     },
     500},
    {"empty texts never match",
     [](auto& c, auto& t, bool&) {
         c.identifier = t.identifier = "composer";
         c.help = t.help = "  ";
     },
     500},
    {"title and weak context below the threshold",
     [](auto& c, auto& t, bool&) {
         // One of five tokens is shared, so the context gives 180 / 5 = 36. With 140 for the title
         // that makes 176, which is too little to count as a match.
         c.title = t.title = "Body";
         c.context = "aa bb cc dd ee";
         t.context = "aa ff gg hh ii";
     },
     std::nullopt},
    {"title, weak context and equal frames",
     [](auto& c, auto& t, bool&) {
         // The same 176 points and 120 for equal frames make 296, which is enough.
         c.title = t.title = "Body";
         c.context = "aa bb cc dd ee";
         t.context = "aa ff gg hh ii";
         c.normalizedFrame = t.normalizedFrame = frame(0.2);
     },
     296},
    {"window title and frames only",
     [](auto& c, auto& t, bool&) {
         // 100 and 120 make 220, which is refused, while the controller tests accept 240 for title
         // and window title.
         c.windowTitle = t.windowTitle = "Mail";
         c.normalizedFrame = t.normalizedFrame = frame(0.2);
     },
     std::nullopt},
    {"window title and equal contexts",
     [](auto& c, auto& t, bool&) {
         c.windowTitle = t.windowTitle = "Mail";
         c.context = t.context = "Reply box";
     },
     280},
    {"context two of three tokens",
     [](auto& c, auto& t, bool&) {
         // Two of three tokens are shared, so the context adds 180 * 2 / 3 = 120 to the
         // identifier's 500.
         c.identifier = t.identifier = "composer";
         c.context = "Reply to Anna";
         t.context = "Reply to Bob";
     },
     620},
    {"frames a quarter apart",
     [](auto& c, auto& t, bool&) {
         // A distance of 0.25 leaves three quarters of the 120 points, which is 90.
         c.identifier = t.identifier = "composer";
         c.normalizedFrame = frame(0.25);
         t.normalizedFrame = frame(0.0);
     },
     590},
    {"frames almost one apart",
     [](auto& c, auto& t, bool&) {
         // The remaining share is 120 * 0.001 = 0.12, and it still counts as one point instead of
         // vanishing.
         c.identifier = t.identifier = "composer";
         c.normalizedFrame = frame(0.999);
         t.normalizedFrame = frame(0.0);
     },
     501},
    {"frames far apart",
     [](auto& c, auto& t, bool&) {
         // A distance above one gives zero points and does not go negative, so a moved field keeps
         // what its texts earned.
         c.identifier = t.identifier = "composer";
         c.normalizedFrame = frame(3.0);
         t.normalizedFrame = frame(0.0);
     },
     500},
    {"one frame missing",
     [](auto& c, auto& t, bool&) {
         c.identifier = t.identifier = "composer";
         t.normalizedFrame = frame(0.0);
     },
     500},
    {"infinite frame",
     [](auto& c, auto& t, bool&) {
         // An infinite distance has to end as zero points too, without spoiling the rest of the
         // sum.
         c.identifier = t.identifier = "composer";
         c.normalizedFrame = frame(INFINITY);
         t.normalizedFrame = frame(0.0);
     },
     500},
    {"everything matches",
     [](auto& c, auto& t, bool&) {
         // The weights known from the other rows add up to 1260, which leaves 240 for description
         // and help together.
         c.identifier = t.identifier = "composer";
         c.placeholder = t.placeholder = "Write a reply";
         c.title = t.title = "Body";
         c.elementDescription = t.elementDescription = "Message body";
         c.help = t.help = "Type here";
         c.windowTitle = t.windowTitle = "Mail";
         c.context = t.context = "Reply box";
         c.normalizedFrame = t.normalizedFrame = frame(0.2);
     },
     1500},
    {"target texts are not tested for sensitivity",
     [](auto& c, auto& t, bool&) {
         c.identifier = "composer";
         t.identifier = "composer";
         // The candidate has no help text, so this neither adds points nor blocks the match: only
         // the candidate's own texts are checked.
         t.help = "password";
     },
     500},
};

}  // namespace

TEST(FocusProfileMatcher, ScoresOnATableOfCases) {
    for (const auto& c : kScoreCases) {
        FocusTargetFingerprint candidate = field();
        FocusTargetFingerprint target = field();
        bool enabled = true;
        c.setUp(candidate, target, enabled);
        EXPECT_EQ(FocusProfileMatcher::score({candidate, enabled}, target), c.score) << c.name;
    }
}

// Tokens are lower-cased, split at spaces and punctuation, and kept once each.
TEST(FocusProfileMatcher, ContextTokensAndSimilarity) {
    EXPECT_EQ(FocusProfileMatcher::contextTokens("Reply to Anna"),
              (std::set<std::string>{"reply", "to", "anna"}));
    EXPECT_TRUE(FocusProfileMatcher::contextTokens("a b c").empty());
    // Length is counted in characters: the single character is dropped although it takes three
    // bytes in UTF-8.
    EXPECT_EQ(FocusProfileMatcher::contextTokens("搜索框 名"), (std::set<std::string>{"搜索框"}));
    EXPECT_EQ(FocusProfileMatcher::contextTokens("Re-ply, re-ply!"),
              (std::set<std::string>{"re", "ply"}));
    // Two shared tokens are divided by the three on each side, not by the four distinct tokens of
    // both texts.
    EXPECT_DOUBLE_EQ(FocusProfileMatcher::contextSimilarity("Reply to Anna", "Reply to Bob"),
                     2.0 / 3.0);
    // Even equal texts give 0 when no token is long enough to be kept, so there is nothing to
    // divide by.
    EXPECT_EQ(FocusProfileMatcher::contextSimilarity("a b c", "a b c"), 0.0);
}

TEST(FocusProfileMatcher, SensitiveTermsAndLearning) {
    EXPECT_EQ(FocusProfileMatcher::sensitiveTerms().size(), 23u);
    // Terms are found inside longer words and in any letter case: "Research" is caught because it
    // contains "search".
    for (const char* text : {"Research notes", "findings", "API Key", "输入密码", "Address Bar"}) {
        EXPECT_TRUE(FocusProfileMatcher::containsSensitiveTerms(text)) << text;
    }
    EXPECT_FALSE(FocusProfileMatcher::containsSensitiveTerms("Message body"));
    // Six empty texts joined by single spaces give five spaces. The role is set on this
    // fingerprint and does not appear.
    EXPECT_EQ(FocusProfileMatcher::searchableText(field()), "     ");
    FocusTargetFingerprint blank = field();
    // White space counts as no text, and a field without any text is not learned, since nothing
    // could identify it later.
    blank.title = " \t";
    blank.windowTitle = "Mail";  // not part of the searchable text
    EXPECT_FALSE(FocusProfileMatcher::isSafeToLearn(blank));
    FocusTargetFingerprint secret = field();
    secret.help = "Enter your Password";
    EXPECT_FALSE(FocusProfileMatcher::isSafeToLearn(secret));
    FocusTargetFingerprint message = field();
    message.title = "Message";
    EXPECT_TRUE(FocusProfileMatcher::isSafeToLearn(message));
}

TEST(FocusProfileRecords, JsonForm) {
    LearnedFocusProfile profile;
    profile.id = "mail.body";
    profile.displayName = "Mail body";
    profile.bundleIdentifier = "org.gnome.Evolution";
    profile.revision = 2;
    profile.createdAt = farvox::core::WallTime{std::chrono::seconds{1714552200}};
    profile.updatedAt = profile.createdAt + std::chrono::seconds{60};
    profile.target = field();
    profile.target.title = "Body";
    const Json json = profile;
    // Absent optional values are left out of the object and not written as null.
    EXPECT_FALSE(json.contains("lastTest"));
    EXPECT_FALSE(json["target"].contains("normalizedFrame"));
    EXPECT_EQ(json["createdAt"], "2024-05-01T08:30:00Z");
    EXPECT_EQ(json.get<LearnedFocusProfile>(), profile);

    profile.target.normalizedFrame = frame(0.25);
    profile.lastTest =
        FocusProfileTestRecord{profile.updatedAt, FocusProfileTestStatus::invalidated,
                               FocusProfileInvalidationReason::ambiguousCandidates, 412};
    const Json full = profile;
    EXPECT_EQ(full["lastTest"]["reason"], "ambiguousCandidates");
    EXPECT_EQ(full["lastTest"]["status"], "invalidated");
    EXPECT_EQ(full.get<LearnedFocusProfile>(), profile);

    // Damages a copy of a valid document in one place, so the unknown reason is the only possible
    // cause of the error.
    Json badReason = full;
    badReason["lastTest"]["reason"] = "timedOut";
    EXPECT_ANY_THROW(badReason.get<LearnedFocusProfile>());
    // Reading is more lenient than writing here: a null lastTest is taken as absent.
    Json nullTest = json;
    nullTest["lastTest"] = nullptr;
    EXPECT_FALSE(nullTest.get<LearnedFocusProfile>().lastTest);
    for (const char* key : {"id", "revision", "target", "createdAt"}) {
        // Starts from the intact document each time, so exactly one required key is missing.
        Json missing = json;
        missing.erase(key);
        EXPECT_ANY_THROW(missing.get<LearnedFocusProfile>()) << key;
    }
    Json fraction = json;
    // Timestamps are read in whole seconds only, and a fraction is an error instead of being cut
    // off.
    fraction["createdAt"] = "2024-05-01T08:30:00.5Z";
    EXPECT_ANY_THROW(fraction.get<LearnedFocusProfile>());
    EXPECT_EQ(focusProfileInvalidationReasonFromRawValue("focusCouldNotBeConfirmed"),
              FocusProfileInvalidationReason::focusCouldNotBeConfirmed);
    // Raw values are compared with their letter case, and an unknown one gives an empty result
    // where the JSON reader throws.
    EXPECT_EQ(focusProfileTestStatusFromRawValue("Succeeded"), std::nullopt);
}
