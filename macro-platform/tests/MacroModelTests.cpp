/*
 * Checks how macro definitions map to and from JSON: raw enum names, default time-outs, optional
 * fields, equality and the path reported for a wrong shape. Most tests start from minimalDocument,
 * alter one part and pass it to decodeMacroDefinition, which either returns a definition or throws
 * MacroDecodingError. Some then encode the result again to see which fields are written.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "macro-platform/MacroModel.h"
#include "macro-platform/tests/MacroTestSupport.h"
#include "platform/core/Json.h"

using namespace farvox::macro;
using namespace farvox::macro::testing;
using Json = nlohmann::json;

namespace {

// Holds just enough to decode, so a test that adds or removes one field knows that this field
// caused the outcome. It returns a fresh value on every call.
Json minimalDocument() {
    return Json::parse(R"({"schemaVersion":"0.3-draft","macroID":"com.example.macro",
        "version":"1.0.0","name":"M","steps":[]})");
}

}  // namespace

TEST(MacroModel, RawValuesAndCasesKeepTheirOrder) {
    EXPECT_EQ(allCases<MacroAction>().size(), 8u);
    EXPECT_EQ(rawValue(allCases<MacroAction>().front()), "openApplication");
    EXPECT_EQ(rawValue(allCases<MacroAction>().back()), "builtInAction");
    std::vector<std::string_view> modifiers;
    for (auto m : allCases<KeyboardModifier>()) {
        modifiers.push_back(rawValue(m));
    }
    EXPECT_EQ(modifiers,
              (std::vector<std::string_view>{"command", "shift", "option", "control", "function"}));
    EXPECT_EQ(fromRawValue<MacroAction>("openURL"), MacroAction::openURL);
    // Matching is exact: another letter case or a trailing space gives nullopt instead of the
    // nearest action.
    EXPECT_EQ(fromRawValue<MacroAction>("OpenURL"), std::nullopt);
    EXPECT_EQ(fromRawValue<MacroAction>("openURL "), std::nullopt);
    EXPECT_EQ(fromRawValue<ApplicationWaitState>("frontmostWindow"),
              ApplicationWaitState::frontmostWindow);
    EXPECT_EQ(MacroSchema::currentVersion, "0.3-draft");
    EXPECT_EQ(MacroSchema::supportedVersions().size(), 3u);
}

TEST(MacroModel, DefaultTimeoutsFollowTheAction) {
    // Positions follow allCases<MacroAction>(): openApplication comes first with 8000 and
    // builtInAction last with 2000. Adding or reordering actions means changing this list too.
    const std::vector<std::int64_t> expected{8000, 5000, 5000, 2000, 2000, 60000, 60000, 2000};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const MacroStep s = step("s", allCases<MacroAction>()[i]);
        EXPECT_EQ(s.effectiveTimeoutMilliseconds(), expected[i]) << i;
    }
    // A time-out set on the step wins over the action's default, even when it is far shorter.
    EXPECT_EQ(step("s", MacroAction::runMacro, {}, 150).effectiveTimeoutMilliseconds(), 150);
}

TEST(MacroModel, OptionalFieldsAbsentOrNullAreLeftOut) {
    Json json = minimalDocument();
    // An explicit null decodes like a missing field, and encoding leaves the field out rather than
    // writing null back. The last comparison confirms that both documents give equal definitions.
    json["summary"] = nullptr;
    json["scope"] = nullptr;
    const MacroDefinition d = decodeMacroDefinition(json);
    EXPECT_FALSE(d.summary);
    EXPECT_FALSE(d.scope);
    const Json encoded = d;
    EXPECT_FALSE(encoded.contains("summary"));
    EXPECT_FALSE(encoded.contains("scope"));
    EXPECT_EQ(decodeMacroDefinition(minimalDocument()), d);

    MacroScope scope;
    // A default scope is global, and its unset optional fields do not appear.
    EXPECT_EQ(Json(scope).dump(), R"({"kind":"global"})");
}

TEST(MacroModel, EmptyParametersAndEmptyModifierListsRoundTrip) {
    Json json = minimalDocument();
    json["steps"] = Json::parse(
        R"([{"stepID":"a","action":"builtInAction","parameters":{}},
            {"stepID":"b","action":"sendKeyboardShortcut","parameters":{"modifiers":[],"key":"K"}}])");
    const MacroDefinition d = decodeMacroDefinition(json);
    EXPECT_EQ(d.steps[0].parameters, MacroParameters{});
    // Asserted before the dereference on the next line, which would be undefined on an empty
    // optional.
    ASSERT_TRUE(d.steps[1].parameters.modifiers);
    EXPECT_TRUE(d.steps[1].parameters.modifiers->empty());
    const Json encoded = d;
    EXPECT_EQ(encoded["steps"][0]["parameters"], Json::object());
    EXPECT_EQ(encoded["steps"][1]["parameters"]["modifiers"], Json::array());

    // No modifiers and an empty list of modifiers are different values, so a round trip must not
    // turn one into the other.
    MacroParameters absent;
    MacroParameters empty;
    empty.modifiers = std::vector<KeyboardModifier>{};
    EXPECT_NE(absent, empty);
}

TEST(MacroModel, DecodingRefusesWrongShapes) {
    // path is the place the error must name, with $ for the document and zero-based indexes for
    // steps.
    struct Case {
        const char* name;
        std::function<void(Json&)> change;
        std::string path;
    };
    // For a missing field the path names the field that should have been there, and a null name is
    // reported just like a missing one. Required fields thus differ from optional ones, where null
    // is accepted.
    const std::vector<Case> cases{
        {"step without parameters",
         [](Json& j) { j["steps"] = Json::parse(R"([{"stepID":"a","action":"builtInAction"}])"); },
         "$.steps[0].parameters"},
        {"action in another letter case",
         [](Json& j) {
             j["steps"] =
                 Json::parse(R"([{"stepID":"a","action":"BuiltInAction","parameters":{}}])");
         },
         "$.steps[0].action"},
        {"unknown wait state",
         [](Json& j) {
             j["steps"] = Json::parse(
                 R"([{"stepID":"a","action":"waitForApplication","parameters":{"state":"idle"}}])");
         },
         "$.steps[0].parameters.state"},
        {"fractional time-out",
         [](Json& j) {
             j["steps"] = Json::parse(
                 R"([{"stepID":"a","action":"builtInAction","timeoutMilliseconds":2.5,"parameters":{}}])");
         },
         "$.steps[0].timeoutMilliseconds"},
        {"time-out as text",
         [](Json& j) {
             j["steps"] = Json::parse(
                 R"([{"stepID":"a","action":"builtInAction","timeoutMilliseconds":"100","parameters":{}}])");
         },
         "$.steps[0].timeoutMilliseconds"},
        {"missing name", [](Json& j) { j.erase("name"); }, "$.name"},
        {"null name", [](Json& j) { j["name"] = nullptr; }, "$.name"},
        {"steps not a list", [](Json& j) { j["steps"] = "x"; }, "$.steps"},
        {"step is a number", [](Json& j) { j["steps"] = Json::array({1}); }, "$.steps[0]"},
    };
    for (const auto& c : cases) {
        Json json = minimalDocument();
        c.change(json);
        try {
            decodeMacroDefinition(json);
            // Reached only if decoding succeeded. Loop failures carry the case name because the
            // line number is the same for each case.
            ADD_FAILURE() << c.name;
        } catch (const MacroDecodingError& error) {
            EXPECT_EQ(error.path(), c.path) << c.name;
        }
    }
}

TEST(MacroModel, WholeNumbersWrittenWithAFractionAreIntegers) {
    Json json = minimalDocument();
    // The parser reads 2000.0 as a floating-point number, yet it has no fractional part and
    // decodes to 2000, while the 2.5 in the cases above is refused.
    json["steps"] = Json::parse(
        R"([{"stepID":"a","action":"builtInAction","timeoutMilliseconds":2000.0,"parameters":{}}])");
    EXPECT_EQ(decodeMacroDefinition(json).steps[0].timeoutMilliseconds, 2000);
}

TEST(MacroModel, UnsupportedSchemaStillDecodes) {
    Json json = minimalDocument();
    // Decoding checks shape, not meaning: an unknown schema version and an empty name both pass,
    // so a decoded definition is not yet a valid one.
    json["schemaVersion"] = "9.9";
    json["name"] = "";
    EXPECT_EQ(decodeMacroDefinition(json).schemaVersion, "9.9");
}

TEST(MacroModel, OrderMattersForEqualityAndReferencesHash) {
    // Steps, and modifiers further down, compare as sequences, so the same items in another order
    // are not equal.
    MacroDefinition a = definition({builtIn("a"), builtIn("b")});
    MacroDefinition b = definition({builtIn("b"), builtIn("a")});
    EXPECT_NE(a, b);
    MacroParameters p1, p2;
    p1.modifiers = std::vector{KeyboardModifier::command, KeyboardModifier::shift};
    p2.modifiers = std::vector{KeyboardModifier::shift, KeyboardModifier::command};
    EXPECT_NE(p1, p2);

    // The set needs both a hash and equality for MacroReference; two references differing only in
    // version must remain separate entries.
    std::unordered_set<MacroReference> references{{"com.example.macro", "1.0.0"},
                                                  {"com.example.macro", "1.0.1"}};
    EXPECT_EQ(references.size(), 2u);
    EXPECT_EQ(Json(MacroReference{"m", "1"}).dump(), R"({"macroID":"m","version":"1"})");
}
