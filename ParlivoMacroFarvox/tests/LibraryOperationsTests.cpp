#include <gtest/gtest.h>

#include "ParlivoMacroFarvox/tests/EngineTestSupport.h"
#include "macro-platform/MacroText.h"

namespace farvox::macrofarvox {
namespace {

using testing::Engine;
using testing::macroDefinition;

using testing::kOk;
using testing::kSingle;

std::vector<std::string> snapshotReasons(Engine& engine) {
    std::vector<std::string> reasons;
    for (const auto& snapshot : engine.library->listSnapshots()) {
        reasons.push_back(snapshot.reason);
    }
    std::sort(reasons.begin(), reasons.end());
    return reasons;
}

template <typename T>
std::optional<T> await(Engine& engine, const std::function<void(std::function<void(T)>)>& start) {
    std::optional<T> result;
    start([&](T value) { result = std::move(value); });
    engine.settle();
    return result;
}

TEST(LibraryOperations, CreatesAndDuplicatesMacros) {
    Engine engine;
    auto& c = engine.loaded();
    const auto created = await<std::optional<macro::MacroDefinition>>(
        engine, [&](auto done) { c.createMacro("  Morning routine and more text", done); });
    ASSERT_TRUE(created && *created);
    const auto& macro = **created;
    EXPECT_EQ(c.statusMessage(), "macro.status.created");
    EXPECT_EQ(macro.name, "Morning routine an");
    EXPECT_EQ(macro.version, "1.0.0");
    EXPECT_EQ(macro.schemaVersion, "0.3-draft");
    EXPECT_EQ(macro.summary, "Farvox本机组合动作");
    EXPECT_EQ(macro.scope, (macro::MacroScope{macro::MacroScopeKind::global, std::nullopt}));
    EXPECT_TRUE(macro::text::matchesWhole(
        "local\\.[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}", macro.macroID));
    EXPECT_EQ(c.macros(), (std::vector<macro::MacroDefinition>{macro}));

    EXPECT_FALSE(*await<std::optional<macro::MacroDefinition>>(
        engine, [&](auto done) { c.createMacro(" \t ", done); }));
    EXPECT_EQ(c.statusMessage(), "macro.status.name_required");

    auto source = macroDefinition("com.example.source", "1.0.3", "abcdefghijklmnopqrstuvwx", {}, 2);
    source.schemaVersion = "0.1-draft";
    engine.store(source);
    const auto copy = await<std::optional<macro::MacroDefinition>>(
        engine, [&](auto done) { c.duplicateMacro(source, done); });
    ASSERT_TRUE(copy && *copy);
    EXPECT_EQ(c.statusMessage(), "macro.status.duplicated");
    EXPECT_EQ((*copy)->name, "abcdefghijklmnop(副本)");
    EXPECT_EQ((*copy)->schemaVersion, "0.1-draft");
    EXPECT_EQ((*copy)->version, "1.0.0");
    ASSERT_EQ((*copy)->steps.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ((*copy)->steps[i].stepID.rfind("step-", 0), 0u);
        auto step = (*copy)->steps[i];
        step.stepID = source.steps[i].stepID;
        EXPECT_EQ(step, source.steps[i]);
    }
    EXPECT_EQ(snapshotReasons(engine), (std::vector<std::string>{"duplicate-local-macro", "test"}));
}

TEST(LibraryOperations, SavesADraftAsTheNextVersionAndRepointsItsBindings) {
    Engine engine;
    engine.store(macroDefinition("com.example.a", "1.0.9", "A"));
    engine.store(macroDefinition("com.example.b", "1.0.0", "B", {"com.example.a"}));
    auto& c = engine.loaded();
    const auto a = c.macros()[0];
    c.bind(a, std::nullopt, kOk, kSingle);
    c.prepareButtonProfiles(core::Uuid::random());

    // A running B while B runs A: refused with the cycle, nothing stored.
    auto draft = macroDefinition("com.example.a", "1.0.9", "A", {"com.example.b"});
    EXPECT_FALSE(*await<std::optional<macro::MacroDefinition>>(
        engine, [&](auto done) { c.saveDraft(draft, done); }));
    EXPECT_EQ(c.statusMessage(), "macro.status.nested_cycle");
    EXPECT_EQ(c.statusMessageDetail(), "com.example.a → com.example.b → com.example.a");
    draft = macroDefinition("com.example.a", "1.0.9", "A", {"com.example.a"});
    EXPECT_FALSE(*await<std::optional<macro::MacroDefinition>>(
        engine, [&](auto done) { c.saveDraft(draft, done); }));
    EXPECT_EQ(c.statusMessageDetail(), "com.example.a → com.example.a");
    EXPECT_EQ(engine.library->list().size(), 2u);

    // A step that runs a macro nobody has saves normally.
    draft = macroDefinition("com.example.a", "1.0.0", "A renamed", {"com.example.none"});
    const auto saved = await<std::optional<macro::MacroDefinition>>(
        engine, [&](auto done) { c.saveDraft(draft, done); });
    ASSERT_TRUE(saved && *saved);
    EXPECT_EQ((*saved)->version, "1.0.10");
    EXPECT_EQ(c.statusMessage(), "macro.status.saved");
    EXPECT_EQ(snapshotReasons(engine), (std::vector<std::string>{"edit-local-macro", "test"}));
    const auto document = FarvoxButtonProfileCodec::decode(testsupport::readFile(engine.document()),
                                                           core::Uuid::random());
    for (const auto& profile : document.profiles) {
        for (const auto& [key, binding] : profile.bindings) {
            EXPECT_EQ(binding, FarvoxButtonProfileBinding::macro({"com.example.a", "1.0.10"}));
        }
    }
    EXPECT_EQ(c.bindings().at(FarvoxMacroBindingKey{std::nullopt, kOk, kSingle}).version, "1.0.10");
}

TEST(LibraryOperations, RefusesAVersionThatCannotBeRaised) {
    Engine engine;
    engine.store(macroDefinition("com.example.a", "1.0.9223372036854775807", "A"));
    auto& c = engine.loaded();
    const auto writes = engine.writes;
    EXPECT_FALSE(*await<std::optional<macro::MacroDefinition>>(
        engine, [&](auto done) { c.saveDraft(c.macros()[0], done); }));
    EXPECT_EQ(c.statusMessage(), "macro.status.save_failed");
    EXPECT_EQ(engine.library->list().size(), 1u);
    EXPECT_EQ(engine.writes, writes);
}

TEST(LibraryOperations, ADeepChainOfNestedMacrosIsNoCycle) {
    std::unordered_map<std::string, macro::MacroDefinition> definitions;
    constexpr int kDepth = 2000;
    for (int i = 0; i < kDepth; ++i) {
        const auto id = "com.example.m" + std::to_string(i);
        definitions.emplace(
            id, macroDefinition(id, "1.0.0", "M", {"com.example.m" + std::to_string(i + 1)}));
    }
    EXPECT_FALSE(FarvoxMacroController::nestedMacroCycle("com.example.m0", definitions));
    definitions["com.example.m1999"].steps[0].parameters.nestedMacroID = "com.example.m1990";
    const auto cycle = FarvoxMacroController::nestedMacroCycle("com.example.m0", definitions);
    ASSERT_TRUE(cycle);
    EXPECT_EQ(cycle->size(), 11u);
    EXPECT_EQ(cycle->front(), "com.example.m1990");
}

TEST(LibraryOperations, DeletesAMacroWithItsBindings) {
    Engine engine;
    engine.store(macroDefinition("com.example.a", "1.0.0", "A"));
    engine.store(macroDefinition("com.example.b", "1.0.0", "B", {"com.example.a"}));
    auto& c = engine.loaded();
    const auto profile = c.buttonProfiles()[0].id;
    c.bind(FarvoxButtonProfileBinding::macro({"com.example.a", "0.9.0"}), profile, kOk, kSingle);
    c.bind(FarvoxButtonProfileBinding::host({"h", "H", "p"}), profile, FarvoxMacroButton::up,
           kSingle);
    const auto second = c.createButtonProfile("Second", std::nullopt)->id;
    c.bind(FarvoxButtonProfileBinding::macro({"com.example.a", "1.0.0"}), second, kOk, kSingle);

    const auto writes = engine.writes;
    EXPECT_FALSE(*await<bool>(engine, [&](auto done) { c.deleteMacro("com.example.none", done); }));
    EXPECT_EQ(engine.writes, writes);

    EXPECT_TRUE(*await<bool>(engine, [&](auto done) { c.deleteMacro("com.example.a", done); }));
    EXPECT_EQ(c.statusMessage(), "macro.status.deleted");
    EXPECT_EQ(snapshotReasons(engine), (std::vector<std::string>{"delete-local-macro", "test"}));
    const auto document = FarvoxButtonProfileCodec::decode(testsupport::readFile(engine.document()),
                                                           core::Uuid::random());
    EXPECT_EQ(document.profiles[0].bindings.size(), 1u);
    EXPECT_TRUE(document.profiles[1].bindings.empty());
    ASSERT_EQ(c.macros().size(), 1u);
    EXPECT_EQ(c.macros()[0].steps[0].parameters.nestedMacroID, "com.example.a");

    // Disabled: nothing happens, no status.
    c.setAccessEnabled(false);
    EXPECT_FALSE(*await<bool>(engine, [&](auto done) { c.deleteMacro("com.example.b", done); }));
    EXPECT_FALSE(*await<std::optional<macro::MacroDefinition>>(
        engine, [&](auto done) { c.createMacro("Valid", done); }));
    EXPECT_EQ(c.statusMessage(), "");
}

TEST(LibraryOperations, StoresShortcutsAndTestsSystemShortcuts) {
    Engine engine;
    engine.shortcuts->list = {{"id-1", "One"}};
    auto& c = engine.loaded();
    const auto shortcut = FarvoxKeyboardShortcut::fromKeyEvent(40, 0x100000, "k");
    const auto stored = await<std::optional<macro::RecordedKeyboardShortcut>>(
        engine, [&](auto done) { c.saveShortcut("kill-line", "Kill", shortcut, done); });
    ASSERT_TRUE(stored && *stored);
    EXPECT_EQ(c.statusMessage(), "macro.status.shortcut_saved");
    EXPECT_EQ(c.shortcuts(), (std::vector<macro::RecordedKeyboardShortcut>{**stored}));
    EXPECT_FALSE(*await<std::optional<macro::RecordedKeyboardShortcut>>(
        engine, [&](auto done) { c.saveShortcut("../bad", "Bad", shortcut, done); }));
    EXPECT_EQ(c.statusMessage(), "macro.status.shortcut_save_failed");
    EXPECT_FALSE(c.statusMessageDetail());

    const struct {
        std::string identifier;
        bool cancelled;
        std::string status;
    } cases[] = {{"id-1", false, "macro.status.system_shortcut_test_success"},
                 {"id-1", true, "macro.status.system_shortcut_test_cancelled"},
                 {"gone", false, "macro.status.system_shortcut_unavailable"}};
    for (const auto& t : cases) {
        engine.shortcuts->runCancelled = t.cancelled;
        c.testSystemShortcut(t.identifier);
        EXPECT_EQ(c.testingSystemShortcutIdentifier(), t.identifier);
        engine.settle();
        EXPECT_EQ(c.statusMessage(), t.status);
        EXPECT_FALSE(c.testingSystemShortcutIdentifier());
    }
}

}  // namespace
}  // namespace farvox::macrofarvox
