#include <gtest/gtest.h>

#include <stdexcept>

#include "ParlivoMacroFarvox/MacroFailure.h"
#include "macro-platform/LocalAutomationProfileStore.h"
#include "macro-platform/MacroLibraryStore.h"

namespace farvox::macrofarvox {
namespace {

using macro::MacroAction;
using macro::MacroLibraryStoreError;

macro::MacroStep step(MacroAction action, std::string id) {
    macro::MacroStep made;
    made.stepID = std::move(id);
    made.action = action;
    return made;
}

macro::MacroDefinition draftWith(std::vector<macro::MacroStep> steps) {
    macro::MacroDefinition draft;
    draft.schemaVersion = "0.3-draft";
    draft.macroID = "local.0123456789ab";
    draft.version = "1.0.0";
    draft.name = "Morning";
    draft.steps = std::move(steps);
    return draft;
}

// What the library store throws for the draft: the validator's findings.
MacroFailure refused(const macro::MacroDefinition& draft) {
    auto issues = macro::MacroValidator().validate(draft).issues;
    EXPECT_FALSE(issues.empty());
    try {
        throw MacroLibraryStoreError::invalidLibrary(std::move(issues));
    } catch (const std::exception& error) {
        return MacroFailure::current(error);
    }
}

template <typename Error>
MacroFailure thrown(Error error) {
    try {
        throw error;
    } catch (const std::exception& caught) {
        return MacroFailure::current(caught);
    }
}

// A macro the library refuses names each faulty step by its number and kind as the editor shows
// them and says what is missing, in the page's language; never a field path or the engine's own
// Chinese text on an English page.
TEST(MacroFailureText, NamesTheStepAndWhatIsMissingInThePagesLanguage) {
    auto openApp = step(MacroAction::openApplication, "open");
    auto link = step(MacroAction::openURL, "link");
    link.parameters.urlString = "https://user:secret@example.org";
    auto keys = step(MacroAction::sendKeyboardShortcut, "keys");
    auto system = step(MacroAction::builtInAction, "system");
    auto slow = step(MacroAction::runMacro, "slow");
    slow.parameters.nestedMacroID = "local.fedcba987654";
    slow.parameters.nestedMacroName = "Evening";
    slow.timeoutMilliseconds = 90000;
    auto extra = step(MacroAction::openApplication, "extra");
    extra.parameters.bundleIdentifier = "org.gnome.TextEditor";
    extra.parameters.urlString = "https://example.org";
    auto valid = step(MacroAction::openApplication, "valid");
    valid.parameters.bundleIdentifier = "org.gnome.TextEditor";
    auto unnamed = draftWith({valid});
    unnamed.name = " ";

    struct Case {
        const char* what;
        macro::MacroDefinition draft;
        const char* english;
        const char* chinese;
    };
    const std::vector<Case> cases{
        {"open application without one", draftWith({openApp}),
         "Step 1, Open application: no application is chosen.", "步骤 1「打开应用」：未选择应用。"},
        {"a link with a password, second step", draftWith({valid, link}),
         "Step 2, Open link: the link must be an http or https address without a user name or "
         "password.",
         "步骤 2「打开链接」：链接必须是不含账号密码的 http 或 https 网址。"},
        {"shortcut with neither keys nor a recorded one", draftWith({keys}),
         "Step 1, Keyboard shortcut: record keys or choose a recorded shortcut, not both.",
         "步骤 1「键盘快捷键」：请录制按键或选择已录制的快捷键，只能选一种。"},
        {"two faults, two sentences", draftWith({system, slow}),
         "Step 1, System action: no system action is chosen. Step 2, Run macro: the time limit "
         "must lie between 0.1 and 60 seconds.",
         nullptr},
        {"a setting the kind does not take", draftWith({extra}),
         "Step 1, Open application: it holds settings this kind of step does not take.", nullptr},
        {"the macro's own field", unnamed, "The name must have 1 to 80 characters.",
         "名称必须为 1–80 个字符。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto failure = refused(c.draft);
        EXPECT_EQ(macroFailureText(failure, &c.draft, "en"), c.english);
        if (c.chinese != nullptr) {
            EXPECT_EQ(macroFailureText(failure, &c.draft, "zh-Hans"), c.chinese);
        }
    }

    // Without the draft the step is still named by its number.
    const auto draft = draftWith({openApp});
    EXPECT_EQ(macroFailureText(refused(draft), nullptr, "en"), "Step 1: a setting is not valid.");
}

// The stores' errors are told by their kind; the engine's own texts stay as they are, and any
// other failure keeps its own text.
TEST(MacroFailureText, TellsTheStoresErrorsByKind) {
    struct Case {
        MacroFailure failure;
        const char* english;
        const char* chinese;
    };
    const std::vector<Case> cases{
        {thrown(MacroLibraryStoreError::libraryTooLarge(8388608)),
         "The macro library is larger than its limit of 8388608 bytes.",
         "组合动作库超过 8388608 字节的上限。"},
        {thrown(MacroLibraryStoreError::unsupportedFormatVersion(7)),
         "The macro library has a format this version cannot read (7).",
         "此版本无法读取组合动作库的格式（7）。"},
        {thrown(MacroLibraryStoreError::immutableVersionConflict({"local.0123456789ab", "1.0.3"})),
         "Version 1.0.3 of this macro is already stored with other content.",
         "此组合动作的 1.0.3 版本已存在且内容不同。"},
        {thrown(MacroLibraryStoreError::macroNotFound({"local.0123456789ab", "1.0.0"})),
         "The macro was not found.", "未找到组合动作。"},
        {thrown(MacroLibraryStoreError::storageFailure("宏库 JSON 解码失败")),
         "The macro library could not be read or written.", "无法读取或写入组合动作库。"},
        {thrown(macro::LocalAutomationProfileStoreError::focusProfileNotFound("desk")),
         "The learned input field was not found.", "未找到已学习的输入框。"},
        {thrown(macro::LocalAutomationProfileStoreError::storageFailure("文件损坏或无法读取")),
         "The recorded shortcuts and input fields could not be read or written.",
         "无法读取或写入录制的快捷键和输入框。"},
        {thrown(std::runtime_error("No space left on device")), "No space left on device",
         "No space left on device"},
        {MacroFailure("The desktop's accessibility is not available."),
         "The desktop's accessibility is not available.",
         "The desktop's accessibility is not available."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failure.description);
        EXPECT_EQ(macroFailureText(c.failure, nullptr, "en"), c.english);
        EXPECT_EQ(macroFailureText(c.failure, nullptr, "zh-Hans"), c.chinese);
    }
    // The engine's own text is kept as the store wrote it.
    EXPECT_EQ(thrown(MacroLibraryStoreError::libraryTooLarge(10)).description,
              "宏库超过 10 字节上限");
}

// The runtime's details are its own Chinese texts: a Chinese page keeps them, any other shows the
// status alone; a run refused as invalid names the draft's findings in the page's language.
TEST(MacroStatusDetail, KeepsTheRuntimesTextOnlyOnAChinesePage) {
    auto openApp = step(MacroAction::openApplication, "open");
    const auto invalid = draftWith({openApp});
    openApp.parameters.bundleIdentifier = "org.gnome.TextEditor";
    const auto valid = draftWith({openApp});
    const std::optional<std::string> engine = "步骤 open 超时";
    struct Case {
        const char* status;
        const macro::MacroDefinition* draft;
        const char* locale;
        std::optional<std::string> shown;
    };
    const std::vector<Case> cases{
        {"macro.status.execution.timedOut", &valid, "en", std::nullopt},
        {"macro.status.execution.timedOut", &valid, "zh-Hans", engine},
        {"macro.status.execution.stepFailed", nullptr, "EN", std::nullopt},
        {"macro.status.execution.stepFailed", nullptr, "ZH", engine},
        {"macro.status.execution.invalidMacro", &invalid, "en",
         "Step 1, Open application: no application is chosen."},
        {"macro.status.execution.invalidMacro", &invalid, "zh-Hans",
         "步骤 1「打开应用」：未选择应用。"},
        // A bound macro other than the draft was refused: only its status, in English.
        {"macro.status.execution.invalidMacro", &valid, "en", std::nullopt},
        // Any other status keeps its detail.
        {"macro.status.save_failed", nullptr, "en", engine},
        {"macro.status.nested_cycle", nullptr, "en", engine},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.status) + " " + c.locale);
        EXPECT_EQ(macroStatusDetail(c.status, engine, c.draft, c.locale), c.shown);
    }
}

}  // namespace
}  // namespace farvox::macrofarvox
