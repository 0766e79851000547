/*
 * Gives controller tests a whole macro engine with no real desktop, Shortcuts tool or clock behind
 * it. A test fills the stores and sets the fakes' public fields, then calls make() or loaded() to
 * build the controller, whose posted work waits on the one manual scheduler until the test settles
 * it or advances time. Steps go to the scripted executor and Shortcuts calls to the fake client,
 * and both record what reached them. Documents are really written, but under a scratch folder and
 * through a writer that can be told to fail.
 */
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ParlivoMacroFarvox/FarvoxMacroController.h"
#include "ParlivoMacroFarvox/ParlivoMacroFarvoxFeature.h"
#include "macro-platform/MacroCodec.h"
#include "platform/core/ManualScheduler.h"
#include "platform/core/PrivateFiles.h"
#include "platform/fake/FakeAccessibilityTree.h"
#include "platform/fake/FakeApplicationCatalog.h"
#include "platform/fake/FakeWindowSystem.h"
#include "platform/testsupport/ScratchFolder.h"

namespace farvox::macrofarvox::testing {

// The remote whose profiles the tests edit, and the binding they use most.
inline const core::Uuid kRemote = *core::Uuid::parse("11111111-2222-4333-8444-555555555555");
inline constexpr auto kOk = FarvoxMacroButton::ok;
inline constexpr auto kSingle = FarvoxMacroTrigger::singleClick;

// The user's Shortcuts: a scripted list, a failure to give instead, whether the tool is there,
// and the calls made.
class FakeShortcutsClient final : public macro::MacOSShortcutsServing {
  public:
    // The call is recorded before the failure is thrown, so `calls` counts attempts, not
    // successes. `available` is not looked at: a list call made while the tool is absent still
    // shows up, which lets a test prove that the caller held back.
    std::vector<macro::MacOSShortcut> listShortcuts(std::stop_token) override {
        calls.push_back("list");
        if (listFails) {
            throw macro::MacOSShortcutsClientError::commandUnavailable();
        }
        return list;
    }
    // A cancelled run ends by exception after it has been recorded; a normal one returns at once
    // and takes no virtual time.
    void runShortcut(const std::string& identifier, std::stop_token) override {
        calls.push_back("run " + identifier);
        if (runCancelled) {
            throw macro::MacOSShortcutsCancelled();
        }
    }
    bool isAvailable() const override { return available; }
    std::vector<macro::MacOSShortcut> list;
    bool available = true;
    bool listFails = false;
    bool runCancelled = false;
    std::vector<std::string> calls;
};

// Performs each step after `stepTime` of virtual time, recording the step ids as they start; a
// step whose kind `outcomes` names ends so, any other succeeds.
class ScriptedExecutor final : public macro::MacroActionExecuting {
  public:
    explicit ScriptedExecutor(core::Scheduler& scheduler) : scheduler_(scheduler) {}
    // Returns before the step ends; the completion comes later from the scheduler. The stop token
    // is ignored, so a step under way when its run is cancelled still completes after the full
    // `stepTime`, and the caller has to cope with that late answer.
    void execute(const macro::MacroStep& step, const macro::MacroExecutionContext&, std::stop_token,
                 Completion completion) override {
        {
            // The lock ends with this block, before anything is posted, so no scheduler code runs
            // while it is held.
            std::lock_guard lock(mutex_);
            started_.push_back(step.stepID);
        }
        const auto scripted = outcomes.find(step.action);
        // The outcome is copied into the task now: changing `outcomes` while a step is under way
        // affects later steps only.
        scheduler_.postAfter(
            stepTime, [completion, outcome = scripted == outcomes.end()
                                                 ? macro::MacroActionExecutionOutcome::succeeded()
                                                 : scripted->second] { completion(outcome); });
    }
    std::vector<std::string> started() const {
        std::lock_guard lock(mutex_);
        return started_;
    }
    core::Duration stepTime = std::chrono::milliseconds{200};
    std::map<macro::MacroAction, macro::MacroActionExecutionOutcome> outcomes;

  private:
    core::Scheduler& scheduler_;
    mutable std::mutex mutex_;
    std::vector<std::string> started_;
};

// Builds a definition in memory; Engine::store() puts it in the library. The plain steps come
// first, then one runMacro step per id in `nested`, both kinds numbered from 0: two plain steps
// and one nested id give step-0, step-1, nested-0. With neither, the macro has no steps, which is
// enough for tests that only list or bind it.
inline macro::MacroDefinition macroDefinition(std::string id, std::string version, std::string name,
                                              std::vector<std::string> nested = {},
                                              std::size_t plainSteps = 0) {
    macro::MacroDefinition definition;
    definition.schemaVersion = "0.3-draft";
    definition.macroID = std::move(id);
    definition.version = std::move(version);
    definition.name = std::move(name);
    for (std::size_t i = 0; i < plainSteps; ++i) {
        macro::MacroParameters parameters;
        parameters.builtInAction = macro::BuiltInAction::escape;
        definition.steps.push_back(macro::MacroStep{"step-" + std::to_string(i),
                                                    macro::MacroAction::builtInAction, std::nullopt,
                                                    parameters});
    }
    for (std::size_t i = 0; i < nested.size(); ++i) {
        macro::MacroParameters parameters;
        parameters.nestedMacroID = nested[i];
        parameters.nestedMacroName = "Nested";
        definition.steps.push_back(macro::MacroStep{
            "nested-" + std::to_string(i), macro::MacroAction::runMacro, std::nullopt, parameters});
    }
    return definition;
}

// One engine over a fresh folder, fake desktop and virtual time. Everything runs on one manual
// scheduler; settle() runs what is due.
struct Engine {
    // Declared first because the catalog, executor, monitor and controller take it: members are
    // built in this order and destroyed in reverse, so it outlives them.
    core::ManualScheduler scheduler;
    testsupport::ScratchFolder folder;
    fake::FakeApplicationCatalog catalog{scheduler};
    fake::FakeWindowSystem windows;
    fake::FakeAccessibilityTree tree;
    std::shared_ptr<FakeShortcutsClient> shortcuts = std::make_shared<FakeShortcutsClient>();
    std::shared_ptr<ScriptedExecutor> executor = std::make_shared<ScriptedExecutor>(scheduler);
    // The application in front comes from `frontmostFrom`, the fake catalog unless given.
    desktop::ApplicationCatalog& frontmostFrom;
    CatalogFrontmostApplicationMonitor monitor{frontmostFrom, scheduler};
    std::shared_ptr<macro::MacroLibraryStore> library;
    std::shared_ptr<macro::LocalAutomationProfileStore> profiles;
    // Looked at on every write, after `writeError`, so a test can switch it midway;
    // `accessibility` is read once, in make().
    bool failWrites = false;
    // What a document write throws instead, when set.
    std::exception_ptr writeError;
    // Without it the controller has no focus controller, as on a desktop without accessibility.
    bool accessibility = true;
    // Counts document writes that pass both scripted failures; it goes up before the file is
    // touched.
    int writes = 0;
    // Empty until make(). Its document writer captures this Engine, so it is declared last and
    // destroyed first; a test that moves it out must destroy the new owner before the Engine.
    std::unique_ptr<FarvoxMacroController> controller;

    // A catalog passed in is kept by reference and must outlive the Engine. It feeds only the
    // monitor: the focus controller still gets `catalog`.
    explicit Engine(desktop::ApplicationCatalog* frontmostCatalog = nullptr)
        : frontmostFrom(frontmostCatalog ? *frontmostCatalog : catalog) {
        library = std::make_shared<macro::MacroLibraryStore>(root() / "library", scheduler);
        profiles = std::make_shared<macro::LocalAutomationProfileStore>(root() / "private");
    }

    std::filesystem::path root() const { return folder.path() / "Far Vox" / "Macros"; }
    std::filesystem::path document() const { return root() / "button-profiles.json"; }

    // Builds the controller (its first load is then pending).
    FarvoxMacroController& make(bool enable = true) {
        // A second call builds the new controller while the old one still exists, then drops the
        // old one, so references returned earlier dangle.
        controller = std::make_unique<FarvoxMacroController>(FarvoxMacroController::Parts{
            .rootURL = root(),
            .mainScheduler = scheduler,
            .workScheduler = scheduler,
            .shortcutsScheduler = scheduler,
            .runScheduler = scheduler,
            .library = library,
            .profiles = profiles,
            .focusController = accessibility
                                   ? std::make_shared<macro::AccessibilityFocusController>(
                                         tree, catalog, windows, scheduler)
                                   : nullptr,
            .systemShortcutsClient = shortcuts,
            .executor = executor,
            .frontmostApplicationMonitor = monitor,
            .documentWriter =
                [this](const std::filesystem::path& file, std::string_view bytes) {
                    if (writeError) {
                        std::rethrow_exception(writeError);
                    }
                    if (failWrites) {
                        throw std::runtime_error("disk full");
                    }
                    ++writes;
                    core::writeFileAtomically(file, bytes, 0600);
                },
        });
        if (enable) {
            controller->setAccessEnabled(true);
        }
        return *controller;
    }

    FarvoxMacroController& loaded(bool enable = true) {
        auto& c = make(enable);
        settle();
        return c;
    }

    // Virtual time stands still here: a step waiting for its 200 ms stays pending until the test
    // advances the scheduler.
    void settle() { scheduler.runUntilIdle(); }

    // Goes straight to the library, not through the controller, so call it before the load that
    // should publish the definition.
    void store(const macro::MacroDefinition& definition) {
        library->importDefinition(definition, "test");
    }
};

}  // namespace farvox::macrofarvox::testing
