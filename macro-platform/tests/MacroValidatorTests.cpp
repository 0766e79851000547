#include <gtest/gtest.h>

#include "macro-platform/MacroValidator.h"
#include "macro-platform/tests/MacroTestSupport.h"

using namespace farvox::macro;
using namespace farvox::macro::testing;

namespace {

std::vector<std::string> lines(const MacroDefinition& d) {
    std::vector<std::string> out;
    for (const auto& issue : MacroValidator().validate(d).issues) {
        out.push_back(issue.description());
    }
    return out;
}

MacroParameters openApp(std::string bundle = "com.example.app") {
    MacroParameters p;
    p.bundleIdentifier = std::move(bundle);
    return p;
}

}  // namespace

TEST(MacroValidator, CleanDocumentHasNoIssues) {
    const auto report = MacroValidator().validate(definition());
    EXPECT_TRUE(report.issues.empty());
    EXPECT_TRUE(report.isValid());
    MacroValidationReport warnings{{{"p", "m", MacroValidationIssue::Severity::warning}}};
    EXPECT_TRUE(warnings.isValid());
    EXPECT_EQ(warnings.issues[0].description(), "warning: p: m");
}

TEST(MacroValidator, ReportsEveryFaultInRuleOrder) {
    MacroDefinition d = definition();
    d.schemaVersion = "0.1-draft";
    d.macroID = "short";
    d.version = "1.0";
    d.name = "   ";
    d.summary = std::string(301, 'x');
    MacroScope scope;
    scope.kind = MacroScopeKind::global;
    scope.bundleIdentifiers = std::vector<std::string>{"com.a.b"};
    d.scope = scope;
    MacroParameters url;
    url.urlString = "https://example.com";
    url.modifiers = std::vector<KeyboardModifier>{};
    d.steps = {step("a", MacroAction::openURL, url, 99), step("a", MacroAction::runMacro)};
    EXPECT_EQ(lines(d), (std::vector<std::string>{
                            "error: macroID: 必须为 8–128 位安全稳定标识",
                            "error: version: 必须是语义版本，例如 1.0.0",
                            "error: name: 名称必须为 1–80 个字符",
                            "error: summary: 说明不能超过 300 个字符",
                            "error: scope.bundleIdentifiers: 全局范围不能指定 App",
                            "error: steps[0].action: 此动作需要 0.2-draft Schema",
                            "error: steps[0].timeoutMilliseconds: 超时必须在 100–10000 毫秒之间",
                            "error: steps[0].parameters: 动作包含不适用的参数 modifiers",
                            "error: steps[1].stepID: 步骤 ID 不能重复",
                            "error: steps[1].action: 此动作需要 0.3-draft Schema",
                            "error: steps[1].parameters.nestedMacroID: 必须指定有效的组合动作 ID",
                        }));
}

TEST(MacroValidator, SchemaVersionIsSupportedNotTheGates) {
    // "0.1-draft" is supported, so only the gate issue appears; an unknown schema gets the
    // schema issue and the 0.3 gate, never the 0.2 gate.
    MacroDefinition d = definition({step("a", MacroAction::runMacro)});
    d.steps[0].parameters.nestedMacroID = "com.example.nested";
    d.steps[0].parameters.nestedMacroName = "Nested";
    d.schemaVersion = "0.1-draft";
    EXPECT_EQ(lines(d),
              (std::vector<std::string>{"error: steps[0].action: 此动作需要 0.3-draft Schema"}));
    MacroParameters url;
    url.urlString = "https://example.com";
    d.steps.push_back(step("b", MacroAction::openURL, url));
    d.schemaVersion = "0.4-draft";
    EXPECT_EQ(lines(d),
              (std::vector<std::string>{"error: schemaVersion: 不支持的 Schema 版本",
                                        "error: steps[0].action: 此动作需要 0.3-draft Schema"}));
    d.schemaVersion = "0.2-draft";
    d.steps.erase(d.steps.begin());
    MacroParameters shortcut;
    shortcut.shortcutIdentifier = "ID";
    shortcut.shortcutName = "Name";
    d.steps.push_back(step("c", MacroAction::runShortcut, shortcut));
    EXPECT_TRUE(lines(d).empty());
}

TEST(MacroValidator, ScopeRules) {
    MacroDefinition d = definition();
    MacroScope scope;
    scope.kind = MacroScopeKind::application;
    std::vector<std::string> ids;
    for (int i = 0; i < 15; ++i) {
        ids.push_back("com.example.app" + std::to_string(i));
    }
    ids.push_back("com.example.app0");
    ids.push_back("com.");
    scope.bundleIdentifiers = ids;
    d.scope = scope;
    EXPECT_EQ(lines(d), (std::vector<std::string>{
                            "error: scope.bundleIdentifiers: App 范围必须包含 1–16 个 Bundle ID",
                            "error: scope.bundleIdentifiers: Bundle ID 不能重复",
                            "error: scope.bundleIdentifiers: 无效 Bundle ID：com.",
                        }));
    d.scope->bundleIdentifiers.reset();
    EXPECT_EQ(lines(d).size(), 1u);
    d.scope->kind = MacroScopeKind::global;
    EXPECT_TRUE(lines(d).empty());
    d.scope->bundleIdentifiers = std::vector<std::string>{};
    EXPECT_TRUE(lines(d).empty());
}

TEST(MacroValidator, StepCountAndIdentifiers) {
    std::vector<MacroStep> steps;
    for (int i = 0; i < 21; ++i) {
        steps.push_back(builtIn("s" + std::to_string(i)));
    }
    EXPECT_EQ(lines(definition(steps)),
              (std::vector<std::string>{"error: steps: 步骤数量必须为 0–20"}));

    EXPECT_EQ(lines(definition({builtIn("a"), builtIn("a"), builtIn("a")})),
              (std::vector<std::string>{"error: steps[1].stepID: 步骤 ID 不能重复",
                                        "error: steps[2].stepID: 步骤 ID 不能重复"}));
    EXPECT_EQ(lines(definition({builtIn("-a"), builtIn("-a"), builtIn("-a")})).size(), 3u);
    EXPECT_EQ(lines(definition({builtIn("-a")}))[0],
              "error: steps[0].stepID: 步骤 ID 必须为 1–80 位安全标识");
    EXPECT_TRUE(lines(definition({builtIn(std::string(80, 'a'))})).empty());
    EXPECT_EQ(lines(definition({builtIn(std::string(81, 'a'))})).size(), 1u);
    EXPECT_EQ(lines(definition({builtIn("abc\n")})).size(), 1u);
    EXPECT_EQ(lines(definition({builtIn("")})).size(), 1u);
    // A huge identifier inside a document-sized value is refused without trouble.
    EXPECT_EQ(lines(definition({builtIn(std::string(200000, 'a'))})).size(), 1u);
}

TEST(MacroValidator, IdentifierPatternsMatchTheWholeValue) {
    struct Case {
        std::string text;
        bool stable, local, bundle, version;
    };
    const std::vector<Case> cases{
        {"abcdefgh", true, true, true, false},
        {"abcdefg", false, true, true, false},
        {"abcdefgh\n", false, false, false, false},
        {"a", false, true, true, false},
        {std::string(128, 'a'), true, true, true, false},
        {std::string(129, 'a'), false, false, true, false},
        {".abcdefgh", false, false, false, false},
        {"com.example", true, true, true, false},
        {"com.ex", false, true, true, false},
        {"com.exa_mple", true, true, true, false},
        {"com", false, true, true, false},
        {"com.", false, true, false, false},
        // Desktop-file IDs: one label, "_" anywhere, labels starting with a digit.
        {"xterm", false, true, true, false},
        {"_", false, false, true, false},
        {"code_code", true, true, true, false},
        {"org.gnome.TextEditor", true, true, true, false},
        {"1password", true, true, true, false},
        {"firefox-esr", true, true, true, false},
        {"org._x.-y", true, true, false, false},
        {"a..b", false, true, false, false},
        {"a b", false, false, false, false},
        {"a/b", false, false, false, false},
        {"a+b", false, false, false, false},
        {"0.0.0", false, true, true, true},
        {"12.30.4", false, true, true, true},
        {"01.0.0", false, true, true, false},
        {"1.0.0-beta", true, true, true, false},
        {"1.0.0+build", false, false, false, false},
        {"1.0", false, true, true, false},
        {"1.0.0\n", false, false, false, false},
        {"ａbcdefgh", false, false, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isStableIdentifier(c.text), c.stable) << c.text;
        EXPECT_EQ(isLocalKey(c.text), c.local) << c.text;
        EXPECT_EQ(isBundleIdentifier(c.text), c.bundle) << c.text;
        EXPECT_EQ(isSemanticVersion(c.text), c.version) << c.text;
    }
    EXPECT_TRUE(isBundleIdentifier("com." + std::string(196, 'a')));
    EXPECT_FALSE(isBundleIdentifier("com." + std::string(197, 'a')));
}

TEST(MacroValidator, TimeoutRanges) {
    struct Case {
        MacroAction action;
        std::optional<std::int64_t> timeout;
        bool ok;
    };
    const std::vector<Case> cases{
        {MacroAction::builtInAction, 100, true}, {MacroAction::builtInAction, 10000, true},
        {MacroAction::builtInAction, 99, false}, {MacroAction::builtInAction, 10001, false},
        {MacroAction::builtInAction, -1, false}, {MacroAction::builtInAction, std::nullopt, true},
        {MacroAction::runMacro, 60000, true},    {MacroAction::runMacro, 60001, false},
        {MacroAction::runShortcut, 60000, true}, {MacroAction::openApplication, 60000, false},
    };
    for (const auto& c : cases) {
        MacroStep s = step("a", c.action, {}, c.timeout);
        bool timeoutIssue = false;
        for (const auto& issue : MacroValidator().validate(definition({s})).issues) {
            if (issue.path == "steps[0].timeoutMilliseconds") {
                timeoutIssue = true;
                const bool wide =
                    c.action == MacroAction::runMacro || c.action == MacroAction::runShortcut;
                EXPECT_EQ(issue.message,
                          wide ? "超时必须在 100–60000 毫秒之间" : "超时必须在 100–10000 毫秒之间");
            }
        }
        EXPECT_EQ(timeoutIssue, !c.ok) << rawValue(c.action) << " " << c.timeout.value_or(0);
    }
}

TEST(MacroValidator, WebAddresses) {
    struct Case {
        std::string url;
        bool ok;
    };
    const std::vector<Case> cases{
        {"https://example.com", true},
        {"HTTPS://example.com/a?b=c#d", true},
        {"http://127.0.0.1:8080/path", true},
        {"http://[::1]/", true},
        {"https://user@example.com", false},
        {"https://user:pass@example.com", false},
        {"ftp://example.com", false},
        {"https://", false},
        {"https:///path", false},
        {"https:example.com", false},
        {"https://exa mple.com", false},
        {"https://example.com/\x7f", false},
        {"", false},
        {"example.com", false},
        {"https://example.com:80a", false},
        {"https://example.com/%zz", false},
        {"https://example.com/" + std::string(2048 - 20, 'a'), true},
        {"https://example.com/" + std::string(2049 - 20, 'a'), false},
    };
    for (const auto& c : cases) {
        MacroParameters p;
        p.urlString = c.url;
        const auto issues = lines(definition({step("a", MacroAction::openURL, p)}));
        EXPECT_EQ(issues.empty(), c.ok) << c.url;
        if (!c.ok && !issues.empty()) {
            EXPECT_EQ(issues[0],
                      "error: steps[0].parameters.urlString: "
                      "必须指定不含账号密码的有效 http 或 https 网址");
        }
    }
}

TEST(MacroValidator, NamesCountGraphemesAndTrim) {
    MacroDefinition d = definition();
    d.name = std::string(80, 'a');
    EXPECT_TRUE(lines(d).empty());
    d.name = std::string(80, 'a') + " ";
    EXPECT_EQ(lines(d), (std::vector<std::string>{"error: name: 名称必须为 1–80 个字符"}));
    d.name.clear();
    for (int i = 0; i < 80; ++i) {
        d.name += "e\xCC\x81";  // e + combining acute: one character each
    }
    EXPECT_TRUE(lines(d).empty());
    d.name = "\t\n\xE3\x80\x80";  // tab, line feed, ideographic space
    EXPECT_EQ(lines(d).size(), 1u);
}

TEST(MacroValidator, ParameterRulesPerAction) {
    struct Case {
        const char* name;
        MacroStep step;
        std::vector<std::string> issues;
    };
    MacroParameters bothForms;
    bothForms.modifiers = std::vector<KeyboardModifier>{};
    bothForms.shortcutProfileKey = "profile";
    MacroParameters doubled;
    doubled.key = "K";
    doubled.modifiers = std::vector{KeyboardModifier::command, KeyboardModifier::command};
    MacroParameters bothValid;
    bothValid.key = "K";
    bothValid.modifiers = std::vector{KeyboardModifier::command};
    bothValid.shortcutProfileKey = "-bad";
    MacroParameters nested;
    nested.nestedMacroID = "bad";
    nested.nestedMacroName = "";
    MacroParameters nestedName;
    nestedName.nestedMacroID = "com.example.nested";
    nestedName.nestedMacroName = "  ";
    MacroParameters shortcut;
    shortcut.shortcutIdentifier = "id\xE2\x80\x8B";  // zero-width space is a format character
    shortcut.shortcutName = std::string(201, 'n');
    MacroParameters extra = openApp();
    extra.urlString = "https://example.com";
    extra.modifiers = std::vector<KeyboardModifier>{};
    MacroParameters focus = openApp("bad id");
    focus.localProfileKey = "";
    const std::string p = "error: steps[0].parameters";
    const std::vector<Case> cases{
        {"both shortcut forms, no key",
         step("a", MacroAction::sendKeyboardShortcut, bothForms),
         {p + ": 必须且只能选择内联快捷键或本机快捷键 Profile",
          p + ".key: 必须指定长度不超过 32 的可显示按键",
          p + ": 动作包含不适用的参数 shortcutProfileKey"}},
        {"neither shortcut form",
         step("a", MacroAction::sendKeyboardShortcut),
         {p + ": 必须且只能选择内联快捷键或本机快捷键 Profile"}},
        {"doubled modifier",
         step("a", MacroAction::sendKeyboardShortcut, doubled),
         {p + ".modifiers: 修饰键不能重复"}},
        {"both forms with a valid key",
         step("a", MacroAction::sendKeyboardShortcut, bothValid),
         {p + ": 必须且只能选择内联快捷键或本机快捷键 Profile",
          p + ".shortcutProfileKey: 本机快捷键 Profile 键无效",
          p + ": 动作包含不适用的参数 modifiers", p + ": 动作包含不适用的参数 key"}},
        {"nested id wrong, name not checked",
         step("a", MacroAction::runMacro, nested),
         {p + ".nestedMacroID: 必须指定有效的组合动作 ID"}},
        {"nested name blank",
         step("a", MacroAction::runMacro, nestedName),
         {p + ".nestedMacroName: 组合动作名称必须为 1–80 个可显示字符"}},
        {"shortcut texts",
         step("a", MacroAction::runShortcut, shortcut),
         {p + ".shortcutIdentifier: 快捷指令 Identifier必须为 1–200 个可显示字符",
          p + ".shortcutName: 快捷指令名称必须为 1–200 个可显示字符"}},
        {"inapplicable parameters in field order",
         step("a", MacroAction::openApplication, extra),
         {p + ": 动作包含不适用的参数 urlString", p + ": 动作包含不适用的参数 modifiers"}},
        {"wait without state",
         step("a", MacroAction::waitForApplication, openApp()),
         {p + ".state: 必须指定等待状态"}},
        {"focus with bad bundle and key",
         step("a", MacroAction::focusLearnedTarget, focus),
         {p + ".bundleIdentifier: 必须指定有效 Bundle ID",
          p + ".localProfileKey: 必须指定安全的本机学习配置键"}},
        {"built-in without action",
         step("a", MacroAction::builtInAction),
         {p + ".builtInAction: 必须指定内置动作"}},
        {"open without bundle",
         step("a", MacroAction::openApplication),
         {p + ".bundleIdentifier: 必须指定有效 Bundle ID"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lines(definition({c.step})), c.issues) << c.name;
    }
}
