/*
 * Gives benchmarks a real macro controller whose surroundings are harmless: the library lives in a
 * scratch folder, macros go to a dry-run executor and the shortcuts client does nothing. The
 * constructor writes the library, builds the controller over it and runs the scheduler until idle;
 * bindProfiles() can then add remotes. One manual scheduler fills all four scheduler roles, so a
 * benchmark decides when queued work happens and must call runUntilIdle() itself after later calls
 * that queue some.
 */
#pragma once

// The macro controller the macro benchmarks run on: a library file written to a scratch folder,
// in-memory schedulers and catalogue, and parts that run nothing.
#include <filesystem>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "ParlivoMacroFarvox/FarvoxMacroController.h"
#include "ParlivoMacroFarvox/MacroPageState.h"
#include "macro-platform/MacroRuntime.h"
#include "platform/core/Json.h"
#include "platform/core/ManualScheduler.h"
#include "platform/core/PrivateFiles.h"
#include "platform/fake/FakeApplicationCatalog.h"
#include "platform/testsupport/ScratchFolder.h"

namespace farvox::bench {

// Reports no shortcuts and returns at once from a run, so a benchmark never depends on what the
// machine has installed.
class NoShortcuts final : public macro::MacOSShortcutsServing {
  public:
    std::vector<macro::MacOSShortcut> listShortcuts(std::stop_token) override { return {}; }
    void runShortcut(const std::string&, std::stop_token) override {}
};

// A loaded controller over `<scratch folder>/Macros` holding `definitions`.
struct MacroControllerBench {
    // Member order matters: the catalogue and monitor are constructed from the scheduler, and the
    // controller, declared after them and the folder, is destroyed before any of them.
    core::ManualScheduler scheduler;
    testsupport::ScratchFolder folder;
    fake::FakeApplicationCatalog catalog{scheduler};
    macrofarvox::CatalogFrontmostApplicationMonitor monitor{catalog, scheduler};
    std::unique_ptr<macrofarvox::FarvoxMacroController> controller;
    std::vector<core::Uuid> remotes;

    explicit MacroControllerBench(const std::vector<macro::MacroDefinition>& definitions) {
        const auto root = folder.path() / "Macros";
        core::Json list = core::Json::array();
        for (const auto& definition : definitions) {
            list.push_back(definition);
        }
        // The file must exist before the controller loads, and in the same folder that the library
        // store is given below.
        core::ensurePrivateDirectory(root / "library");
        core::writeFileAtomically(
            root / "library" / "library.json",
            core::toPrettyJson(core::Json{{"definitions", list}, {"formatVersion", 1}}));
        controller = std::make_unique<macrofarvox::FarvoxMacroController>(
            macrofarvox::FarvoxMacroController::Parts{
                .rootURL = root,
                .mainScheduler = scheduler,
                .workScheduler = scheduler,
                .shortcutsScheduler = scheduler,
                .runScheduler = scheduler,
                .library = std::make_shared<macro::MacroLibraryStore>(root / "library", scheduler),
                .profiles = std::make_shared<macro::LocalAutomationProfileStore>(root / "private"),
                .focusController = nullptr,
                .systemShortcutsClient = std::make_shared<NoShortcuts>(),
                .executor = std::make_shared<macro::DryRunMacroExecutor>(),
                .frontmostApplicationMonitor = monitor,
            });
        controller->setAccessEnabled(true);
        // Finishes the queued work before the constructor returns, so that bindProfiles() can read
        // macros() straight away.
        scheduler.runUntilIdle();
    }

    // `count` new remotes whose profiles bind every press of every button (tv excepted) to the
    // middle macro of the library.
    void bindProfiles(int count) {
        // Changes for all new remotes are gathered and applied in one call; 50 remotes of 36
        // bindings make 1800 entries.
        macrofarvox::FarvoxPendingBindingChanges changes;
        for (int r = 0; r < count; ++r) {
            // Remotes accumulate over repeated calls, but each call binds only the ones it adds.
            remotes.push_back(core::Uuid::random());
            for (const auto button : core::allCases<macrofarvox::FarvoxMacroButton>()) {
                for (const auto trigger : core::allCases<macrofarvox::FarvoxMacroTrigger>()) {
                    changes[{remotes.back(), button, trigger}] = true;
                }
            }
        }
        const auto& macros = controller->macros();
        // With 500 macros this picks index 250. The library must hold at least one macro, since an
        // empty list has no element 0.
        controller->applyBindingChanges(changes, macros[macros.size() / 2]);
    }
};

}  // namespace farvox::bench
