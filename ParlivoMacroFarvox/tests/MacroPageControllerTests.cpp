/*
 * Drives the macro page model through the real controller and compares what the page shows with
 * what reaches the library and the button-profile document. An edit goes from the model through a
 * ControllerMacroPageEngine to the controller, which stores the macro first and then the bindings
 * that name its version. Loads, saves and learning finish on the engine's scheduler, so a test
 * calls settle() before it reads an answer, a status or a file. Failures are set up on the engine,
 * some before the controller loads and some between two saves, and are then read back as status
 * keys or as page text in English and Chinese.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "ParlivoMacroFarvox/ButtonProfilePageModel.h"
#include "ParlivoMacroFarvox/tests/EngineTestSupport.h"
#include "ParlivoMacroFarvox/tests/PageTestSupport.h"

// The macro page's model over the real controller and stores in a temporary folder.
namespace farvox::macrofarvox {
namespace {

using testing::Engine;
using testing::FakeApplicationDirectory;

// Members stand in the order they depend on each other. Destruction runs backwards, so the model
// goes first, then the page engine, and last the engine that owns the controller both were built
// on. Reordering them would break that.
struct RealPage {
    Engine engine;
    FakeApplicationDirectory applications;
    std::unique_ptr<ControllerMacroPageEngine> pageEngine;
    std::unique_ptr<MacroPageModel> model;

    // `prepare` sees the engine before the controller is made and loads.
    explicit RealPage(std::optional<core::Uuid> remote = std::nullopt,
                      const std::function<void(Engine&)>& prepare = {}) {
        // The default is an empty std::function, and calling one throws std::bad_function_call,
        // hence the test before the call.
        if (prepare) {
            prepare(engine);
        }
        auto& controller = engine.loaded();
        pageEngine = std::make_unique<ControllerMacroPageEngine>(controller);
        model = std::make_unique<MacroPageModel>(MacroPageModel::Parts{
            .engine = *pageEngine,
            .scheduler = engine.scheduler,
            .applications = applications,
            .selectedRemoteProfileID = remote,
        });
        // The model has no draft until it appears. Settling afterwards finishes what appearing
        // started, so each test begins with an idle page.
        model->appear();
        engine.settle();
    }
};

// Follows one tick from the page to the disk: selection, then the profile it names, then the
// binding, then the macro version. The whole path runs once for the global set and once for a
// random remote.
TEST(MacroPageOnTheController, ASavedDraftAndItsBindingReachTheLibraryAndTheActiveProfileOnDisk) {
    for (const auto& remote : {std::optional<core::Uuid>(), std::optional(core::Uuid::random())}) {
        SCOPED_TRACE(remote ? "a remote" : "the global set");
        RealPage page(remote);
        auto& model = *page.model;
        EXPECT_EQ(model.state().draft, std::nullopt);

        model.setNewMacroName("Morning");
        model.submitNewMacro();
        page.engine.settle();
        ASSERT_TRUE(model.state().draft);
        // Copied out now because the draft is replaced on saving, while the macro's identifier has
        // to stay the same through both later versions.
        const auto macroID = model.state().draft->macroID;
        EXPECT_EQ(model.state().draft->version, "1.0.0");

        model.addStep(macro::MacroAction::builtInAction);
        model.addStep(macro::MacroAction::openURL);
        // The steps were appended to an empty macro, so the built-in action has index 0 and the
        // URL step index 1.
        model.setURLText("https://example.org", 1);
        model.tickBinding(FarvoxMacroTrigger::doubleClick, true);
        EXPECT_TRUE(model.canSaveDraft());
        bool saved = false;
        // The callback writes to a local by reference, so settle() has to run it before this loop
        // pass ends.
        model.saveChanges([&](bool answer) { saved = answer; });
        page.engine.settle();
        ASSERT_TRUE(saved);
        const auto draft = *model.state().draft;
        EXPECT_EQ(draft.version, "1.0.1");
        EXPECT_FALSE(model.showsUnsavedMarker());
        EXPECT_TRUE(model.isBindingTicked(FarvoxMacroTrigger::doubleClick));

        // Read back from the files by fresh readers.
        macro::MacroLibraryStore library(page.engine.root() / "library", page.engine.scheduler);
        // Comparing the whole definition shows that the page took over exactly what was stored,
        // including the raised version.
        EXPECT_EQ(library.latestDefinition(macroID), draft);
        const auto document = ButtonProfileFiles(page.engine.root()).load(core::Uuid::random());
        // In the first pass `remote` is empty and matches the selection that has no remote; in the
        // second it has to match the random identifier.
        const auto selection = std::find_if(
            document.selections.begin(), document.selections.end(),
            [&](const auto& candidate) { return candidate.remoteProfileID == remote; });
        ASSERT_NE(selection, document.selections.end());
        const auto profile =
            std::find_if(document.profiles.begin(), document.profiles.end(),
                         [&](const auto& p) { return p.id == selection->manualProfileID; });
        ASSERT_NE(profile, document.profiles.end());
        // The tick named only a trigger. The button comes from the binding editor, which starts on
        // menu.
        const auto binding =
            profile->bindings.find({FarvoxMacroButton::menu, FarvoxMacroTrigger::doubleClick});
        ASSERT_NE(binding, profile->bindings.end());
        // The binding names 1.0.1 and not the 1.0.0 that was current when the box was ticked, so
        // bindings are written after the draft has its new version.
        EXPECT_EQ(binding->second,
                  FarvoxButtonProfileBinding::macro(macro::MacroReference{macroID, "1.0.1"}));

        // Saving again moves the binding along to the next version.
        model.setDraftName("Morning run");
        // Only the name changed and nothing was ticked, yet the stored binding has to follow from
        // 1.0.1 to 1.0.2.
        model.saveChanges();
        page.engine.settle();
        const auto again = ButtonProfileFiles(page.engine.root()).load(core::Uuid::random());
        const auto moved = std::find_if(again.profiles.begin(), again.profiles.end(),
                                        [&](const auto& p) { return p.id == profile->id; });
        ASSERT_NE(moved, again.profiles.end());
        EXPECT_EQ(moved->bindings.at({FarvoxMacroButton::menu, FarvoxMacroTrigger::doubleClick}),
                  FarvoxButtonProfileBinding::macro(macro::MacroReference{macroID, "1.0.2"}));
    }
}

// Versions have to be compared by number: as text "1.0.10" sorts before "1.0.2". The newest,
// 1.0.11, opens as the draft, and undo then walks down through 1.0.10, 1.0.9 and 1.0.2.
TEST(MacroPageOnTheController, OpeningAMacroSeedsUndoWithItsVersionsInVersionOrder) {
    Engine engine;
    // Stored out of order on purpose, so that neither insertion order nor text order gives the
    // expected result.
    for (const auto* version : {"1.0.10", "1.0.2", "1.0.9", "1.0.11"}) {
        engine.store(
            testing::macroDefinition("local.mail", version, std::string("Mail ") + version, {}, 1));
    }
    engine.make();
    engine.settle();
    FakeApplicationDirectory applications;
    ControllerMacroPageEngine pageEngine(*engine.controller);
    MacroPageModel model(MacroPageModel::Parts{
        .engine = pageEngine, .scheduler = engine.scheduler, .applications = applications});
    model.appear();
    engine.settle();
    ASSERT_TRUE(model.state().draft);
    EXPECT_EQ(model.state().draft->version, "1.0.11");
    std::vector<std::string> restored;
    // Ends when the seeded stack is empty. Three older versions give three passes; the opened
    // version is not on the stack itself.
    while (model.canUndo()) {
        model.undoLastEdit();
        restored.push_back(model.state().draft->version);
    }
    EXPECT_EQ(restored, (std::vector<std::string>{"1.0.10", "1.0.9", "1.0.2"}));
}

// A failed binding write must not lose the user's tick. It stays pending, so the same save can be
// repeated once writing works again.
TEST(MacroPageOnTheController, AFailingProfileWriteKeepsTheTicksAfterTheStatus) {
    RealPage page;
    auto& model = *page.model;
    model.setNewMacroName("Evening");
    model.submitNewMacro();
    page.engine.settle();
    model.addStep(macro::MacroAction::builtInAction);
    // Saving the step first leaves the later tick as the only change, so the failing write can
    // only be that of the profile.
    model.saveChanges();
    page.engine.settle();
    ASSERT_FALSE(model.hasUnsavedChanges());

    page.engine.failWrites = true;
    model.tickBinding(FarvoxMacroTrigger::singleClick, true);
    // Starts as true so that the expected false proves the callback ran.
    bool saved = true;
    model.saveChanges([&](bool answer) { saved = answer; });
    page.engine.settle();
    EXPECT_FALSE(saved);
    EXPECT_EQ(page.engine.controller->statusMessage(), "macro.status.binding_save_failed");
    EXPECT_EQ(model.state().pendingBindingChanges.size(), 1u);
    EXPECT_TRUE(model.isBindingTicked(FarvoxMacroTrigger::singleClick));

    page.engine.failWrites = false;
    // Nothing is ticked again here: the retry works from the pending change that the failed save
    // left behind.
    model.saveChanges([&](bool answer) { saved = answer; });
    page.engine.settle();
    EXPECT_TRUE(saved);
    // With nothing pending any more, the tick in the next check has to come from the stored
    // binding.
    EXPECT_TRUE(model.state().pendingBindingChanges.empty());
    EXPECT_TRUE(model.isBindingTicked(FarvoxMacroTrigger::singleClick));
}

}  // namespace
}  // namespace farvox::macrofarvox

namespace farvox::macrofarvox {
namespace {

// A draft the library refuses: the page names the step by its number and kind and says what is
// missing, in its own language, while the controller keeps the engine's own text.
TEST(MacroPageOnTheController, ARefusedDraftNamesItsStepInThePagesLanguage) {
    RealPage page;
    auto& model = *page.model;
    model.setLocaleIdentifier("en");
    model.setNewMacroName("Morning");
    model.submitNewMacro();
    page.engine.settle();
    ASSERT_TRUE(model.state().draft);
    model.addStep(macro::MacroAction::builtInAction);
    model.addStep(macro::MacroAction::openApplication);
    // The page lets the draft through although the second step has no application: the directory
    // lists none, so there was no default to fill in. The refusal comes from the library.
    ASSERT_TRUE(model.canSaveDraft());
    // An optional tells a callback that never ran (empty) from one that answered false.
    std::optional<bool> saved;
    model.saveChanges([&](bool answer) { saved = answer; });
    page.engine.settle();
    EXPECT_EQ(saved, false);

    const auto& controller = *page.engine.controller;
    EXPECT_EQ(controller.statusMessage(), "macro.status.save_failed");
    // The engine counts steps from zero and the page from one, so steps[1] here becomes "Step 2"
    // in the page's text below.
    EXPECT_EQ(controller.statusMessageDetail(),
              "error: steps[1].parameters.bundleIdentifier: 必须指定有效 Bundle ID");
    EXPECT_EQ(model.statusText(),
              "The macro could not be saved. (Step 2, Open application: no application is "
              "chosen.)");
    // No new save is made. The page builds its text from the kept failure each time, so a change
    // of language alone is enough.
    model.setLocaleIdentifier("zh-Hans");
    EXPECT_EQ(model.statusText(), "无法保存组合动作。（步骤 2「打开应用」：未选择应用。）");

    // Testing the draft: the runtime refuses it with its own text, the page names the step.
    model.setLocaleIdentifier("en");
    model.testDraft();
    page.engine.settle();
    EXPECT_EQ(controller.statusMessage(), "macro.status.execution.invalidMacro");
    EXPECT_EQ(model.statusText(),
              "The macro is not valid. (Step 2, Open application: no application is chosen.)");
}

// What the controller or a document threw, told on the page that shows it in the page's language:
// the button-profile page's failed save, the macro page's load, save and focus learning. The
// controller keeps its own text.
TEST(MacroPageOnTheController, FailuresAreToldInThePagesLanguage) {
    // The returned function runs later, when a case builds its page, so it holds its own copy of
    // the bytes. The folder has to exist before the stream opens, and the temporary stream closes
    // at the end of its statement, before the controller loads the file.
    const auto writeDocument = [](const std::string& bytes) {
        return [bytes](Engine& engine) {
            std::filesystem::create_directories(engine.root());
            std::ofstream(engine.document()) << bytes;
        };
    };
    // The macro page's status after a new macro "Evening" with one step of `action` is saved.
    const auto savedMacro = [](macro::MacroAction action) {
        return [action](RealPage& page) {
            page.model->setNewMacroName("Evening");
            page.model->submitNewMacro();
            page.engine.settle();
            page.model->addStep(action);
            page.model->saveChanges();
            page.engine.settle();
        };
    };
    // The macro is saved first, then learning starts on its only step. Ten seconds is the length
    // of the countdown, so advancing by that much triggers the learning itself.
    const auto learnedFocus = [&](RealPage& page) {
        savedMacro(macro::MacroAction::focusLearnedTarget)(page);
        page.model->startFocusLearning(page.model->state().draft->steps[0].stepID, 0);
        page.engine.scheduler.advance(std::chrono::seconds{10});
        page.engine.settle();
    };
    // One failure and the text it must produce. `prepare` runs before the controller loads and
    // `act` on the finished page, so a load failure needs only the first and a failure while
    // learning may need only the second.
    struct Case {
        std::string name;
        std::function<void(Engine&)> prepare;
        // Leaves the failure on the page; none: the page was only shown.
        std::function<void(RealPage&)> act;
        // The button-profile page saves a new profile and shows its failure.
        bool profilePage = false;
        std::string english;
        std::string chinese;
    };
    const std::vector<Case> cases = {
        {"a document of a later format",
         writeDocument(R"({"formatVersion": 7})"),
         {},
         false,
         "The macros could not be loaded. (The button profiles have a format this version cannot "
         "read (7).)",
         "无法载入组合动作。（此版本无法读取按键配置的格式（7）。）"},
        {"a document that is no JSON",
         writeDocument("{not json"),
         {},
         false,
         "The macros could not be loaded. (The button profiles' file is damaged and could not be "
         "read.)",
         "无法载入组合动作。（按键配置文件已损坏，无法读取。）"},
        {"a profile write without permission",
         [](Engine& engine) {
             engine.writeError = std::make_exception_ptr(core::FileError(
                 core::FileError::Kind::permission, EACCES, engine.document(), "denied"));
         },
         {},
         true,
         "The profiles could not be saved. (There is no permission to read or write the button "
         "profiles' file.)",
         "无法保存配置。（没有读取或写入按键配置文件的权限。）"},
        {"a version that cannot be raised",
         [](Engine& engine) {
             // The last part is the largest signed 64-bit number, 9223372036854775807, so adding
             // one has no valid result and the save has to be refused.
             engine.store(
                 testing::macroDefinition("local.last", "1.0.9223372036854775807", "Last", {}, 1));
         },
         [](RealPage& page) {
             page.model->selectMacro("local.last");
             page.engine.settle();
             // The added step makes the draft differ from the stored one; without a change there
             // would be no new version to ask for.
             page.model->addStep(macro::MacroAction::builtInAction);
             page.model->saveChanges();
             page.engine.settle();
         },
         false,
         "The macro could not be saved. (This macro's version 1.0.9223372036854775807 cannot be "
         "raised any further.)",
         "无法保存组合动作。（此组合动作的版本 1.0.9223372036854775807 已无法再提高。）"},
        {"a desktop without accessibility", [](Engine& engine) { engine.accessibility = false; },
         learnedFocus, false,
         "The input field could not be learned. (The desktop's accessibility is not available.)",
         "无法学习输入框。（桌面辅助功能不可用。）"},
        {"nothing focused to learn",
         {},
         learnedFocus,
         false,
         "The input field could not be learned. (No focused input field was found.)",
         "无法学习输入框。（没有检测到已聚焦的输入框。）"},
    };
    for (const auto& c : cases) {
        for (const auto& [locale, expected] :
             {std::pair{"en", c.english}, std::pair{"zh-Hans", c.chinese}}) {
            SCOPED_TRACE(c.name + " in " + locale);
            // A new page for each language as well as each case, so no status or stored macro
            // carries over.
            RealPage page(std::nullopt, c.prepare);
            page.model->setLocaleIdentifier(locale);
            if (c.act) {
                c.act(page);
            }
            if (!c.profilePage) {
                EXPECT_EQ(page.model->statusText(), expected);
                continue;
            }
            // A second page model over the same controller, which still holds the write error set
            // by `prepare`. The failure is read without settling, so it has to be there as soon as
            // the third advance returns.
            ButtonProfilePageModel profiles({.controller = *page.engine.controller,
                                             .applications = page.engine.catalog,
                                             .localeIdentifier = locale});
            profiles.appear();
            profiles.createProfile();
            profiles.setDraftName("Work");
            profiles.advanceEditor();
            profiles.advanceEditor();
            profiles.advanceEditor();
            EXPECT_EQ(profiles.saveFailureText(), expected);
        }
    }
}

}  // namespace
}  // namespace farvox::macrofarvox
