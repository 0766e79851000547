/*
 * Tests the codec that turns macro files into definitions and back. Decoding works in stages, and
 * the tests pin which stage reports first: size, JSON syntax, root type, unknown fields, then the
 * rules for the content. Errors are compared by their full text, since it carries the path of the
 * offending field. Encoding is checked for its exact style, for a lossless round trip, and for
 * refusing a definition that breaks the rules.
 */
#include <gtest/gtest.h>

#include "macro-platform/MacroCodec.h"
#include "macro-platform/tests/MacroTestSupport.h"

using namespace farvox::macro;
using namespace farvox::macro::testing;
using Json = nlohmann::json;

namespace {

// The smallest useful document: it passes all the checks, so padding it changes nothing but its
// size.
const std::string kValid =
    R"({"schemaVersion":"0.3-draft","macroID":"com.example.macro","version":"1.0.0",)"
    R"("name":"M","steps":[{"stepID":"a","action":"builtInAction",)"
    R"("parameters":{"builtInAction":"escape"}}]})";

// Returns the codec's error for comparison. If decoding succeeds, the failure is recorded along
// with the input, and the returned value only satisfies the signature.
MacroCodecError decodeError(std::string_view bytes) {
    try {
        MacroCodec().decode(bytes);
    } catch (const MacroCodecError& error) {
        return error;
    }
    ADD_FAILURE() << "decoded: " << bytes;
    return MacroCodecError::invalidJSON();
}

// The valid document padded with white space to exactly `size` bytes.
std::string padded(std::size_t size) {
    std::string text = kValid;
    // The spaces go in just before the closing brace, where JSON permits them. The size must not
    // be below that of the valid text, as the unsigned subtraction would wrap around.
    text.insert(text.size() - 1, std::string(size - text.size(), ' '));
    return text;
}

}  // namespace

TEST(MacroCodec, SizeCapIsCheckedFirst) {
    // The limit is inclusive: 262144 bytes (256 × 1024) pass and one more is refused.
    EXPECT_NO_THROW(MacroCodec().decode(padded(262144)));
    const auto error = decodeError(padded(262145));
    EXPECT_EQ(error, MacroCodecError::fileTooLarge(262144));
    EXPECT_EQ(error.maximumBytes(), 262144);
    EXPECT_EQ(error.description(), "宏文件超过 262144 字节上限");
    // This text is not valid JSON either, so getting the size error shows that the length is
    // tested before any parsing.
    EXPECT_EQ(decodeError(std::string(262145, '{')).kind(), MacroCodecError::Kind::fileTooLarge);
}

TEST(MacroCodec, ErrorsAndTheirTexts) {
    struct Case {
        std::string bytes;
        std::string text;
    };
    // A bare string or number is reported as invalid JSON, while an array gets the message about
    // the root. Step indexes in paths start at 0, so the third step is $.steps[2]. Parameters that
    // are missing and parameters that are null give the same error. Several broken rules are
    // reported together, one per line, in the order macroID, version, name.
    const std::vector<Case> cases{
        {"", "宏文件不是有效 JSON"},
        {R"("text")", "宏文件不是有效 JSON"},
        {"12", "宏文件不是有效 JSON"},
        {"{", "宏文件不是有效 JSON"},
        {"[]", "宏文件根节点必须是对象"},
        // The unknown key wins over the missing name.
        {R"({"delay":1,"schemaVersion":"0.3-draft","macroID":"com.example.macro","version":"1.0.0","steps":[]})",
         "$ 包含未知字段 delay"},
        {R"({"schemaVersion":"0.3-draft","macroID":"com.example.macro","version":"1.0.0","name":"M",
            "scope":{"kind":"global","apps":[]},"steps":[]})",
         "$.scope 包含未知字段 apps"},
        {R"({"schemaVersion":"0.3-draft","macroID":"com.example.macro","version":"1.0.0","name":"M",
            "steps":[{"stepID":"a","action":"builtInAction","parameters":{}},
                     {"stepID":"b","action":"builtInAction","parameters":{}},
                     {"stepID":"c","action":"builtInAction","parameters":{"builtInAction":"mute","delay":5}}]})",
         "$.steps[2].parameters 包含未知字段 delay"},
        {R"({"schemaVersion":"0.3-draft","macroID":"com.example.macro","version":"1.0.0","name":"M",
            "steps":[{"stepID":"a","action":"builtInAction","delay":3,"parameters":{}}]})",
         "$.steps[0] 包含未知字段 delay"},
        {R"({"schemaVersion":"0.3-draft","macroID":"com.example.macro","version":"1.0.0","name":"M",
            "steps":[{"stepID":"a","action":"builtInAction"}]})",
         "步骤 parameters 必须是对象"},
        {R"({"schemaVersion":"0.3-draft","macroID":"com.example.macro","version":"1.0.0","name":"M",
            "steps":[{"stepID":"a","action":"builtInAction","parameters":null}]})",
         "步骤 parameters 必须是对象"},
        {R"({"schemaVersion":"0.3-draft","macroID":"com.ex","version":"1.0.0","name":"M","steps":[]})",
         "error: macroID: 必须为 8–128 位安全稳定标识"},
        {R"({"schemaVersion":"0.3-draft","macroID":"com","version":"1","name":" ","steps":[]})",
         "error: macroID: 必须为 8–128 位安全稳定标识\nerror: version: 必须是语义版本，例如 1.0.0\n"
         "error: name: 名称必须为 1–80 个字符"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decodeError(c.bytes).description(), c.text) << c.bytes;
    }
    // Picks the unknown-field case by position, so a case inserted before it in the table shifts
    // this index.
    EXPECT_EQ(decodeError(cases[5].bytes), MacroCodecError::unknownField("$", "delay"));
}

TEST(MacroCodec, ShapeFailuresAreDecodingErrors) {
    for (const std::string steps : {R"("steps":"x")", R"("steps":[1])"}) {
        const auto error = decodeError(
            R"({"schemaVersion":"0.3-draft","macroID":"com.example.macro","version":"1.0.0","name":"M",)" +
            steps + "}");
        EXPECT_EQ(error.kind(), MacroCodecError::Kind::decodingFailed) << steps;
        // rfind with position 0 tests for a prefix. Only the start is compared, because the path
        // may go on to an element and the rest of the message is left open.
        EXPECT_EQ(error.description().rfind("宏文件解码失败：$.steps", 0), 0u)
            << error.description();
    }
    EXPECT_EQ(MacroCodecError::validationFailed({}).description(), "");
}

// Null is accepted for the scope, unlike for a step's parameters, where it is an error.
TEST(MacroCodec, NullScopeDecodesAsAbsent) {
    const auto d = MacroCodec().decode(
        R"({"schemaVersion":"0.3-draft","macroID":"com.example.macro","version":"1.0.0","name":"M",
            "scope":null,"steps":[]})");
    EXPECT_FALSE(d.scope);
}

TEST(MacroCodec, EncodesSortedWithSlashesAndDecodesBackEqual) {
    MacroParameters url;
    url.urlString = "https://example.com/a";
    MacroParameters keys;
    // Shift stands before command on purpose: the final comparison would fail if encoding sorted
    // the modifiers.
    keys.modifiers = std::vector{KeyboardModifier::shift, KeyboardModifier::command};
    keys.key = "K";
    MacroDefinition d = definition({step("open", MacroAction::openURL, url, 3000),
                                    step("keys", MacroAction::sendKeyboardShortcut, keys)});
    d.summary = "说明";
    MacroScope scope;
    scope.kind = MacroScopeKind::application;
    scope.bundleIdentifiers = std::vector<std::string>{"org.gnome.TextEditor"};
    d.scope = scope;
    const std::string bytes = MacroCodec().encode(d);
    EXPECT_NE(bytes.find("\"urlString\": \"https://example.com/a\""), std::string::npos) << bytes;
    EXPECT_EQ(bytes.find("\\/"), std::string::npos);
    EXPECT_NE(bytes.find("说明"), std::string::npos);
    // The three comparisons sample the alphabetical key order, which keeps the output the same for
    // the same definition.
    EXPECT_LT(bytes.find("\"macroID\""), bytes.find("\"name\""));
    EXPECT_LT(bytes.find("\"name\""), bytes.find("\"schemaVersion\""));
    EXPECT_LT(bytes.find("\"scope\""), bytes.find("\"steps\""));
    EXPECT_NE(bytes.find("\n  \"macroID\""), std::string::npos);
    EXPECT_EQ(MacroCodec().decode(bytes), d);
}

TEST(MacroCodec, EncodingRefusesInvalidDefinitions) {
    MacroDefinition d = definition();
    // Five characters are below the minimum of eight. The rest of the definition is valid, hence
    // exactly one issue.
    d.macroID = "short";
    try {
        MacroCodec().encode(d);
        // Reached only if encode returns normally; it ends the test with a failure, so a missing
        // exception cannot pass unnoticed.
        FAIL();
    } catch (const MacroCodecError& error) {
        EXPECT_EQ(error.kind(), MacroCodecError::Kind::validationFailed);
        ASSERT_EQ(error.issues().size(), 1u);
        EXPECT_EQ(error.description(), "error: macroID: 必须为 8–128 位安全稳定标识");
    }
}
