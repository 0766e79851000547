// Finding and focusing the message input of a window with 5,000 accessibility elements: the
// walk's full budget, against an in-memory tree, so the time is the finder's own.
#include <benchmark/benchmark.h>

#include "app/automation/AccessibilityTextFinder.h"
#include "platform/core/MemoryLogger.h"
#include "platform/fake/FakeAccessibilityTree.h"

namespace {

using farvox::desktop::AccessibleRole;
using farvox::desktop::Rect;
using farvox::fake::FakeAccessibilityTree;

// The same process id registers the fake application and is handed to the finder, so the two uses
// must stay equal for the search to reach this tree.
constexpr std::int32_t kProcess = 42;

FakeAccessibilityTree::Node element(AccessibleRole role, std::string name, Rect frame) {
    FakeAccessibilityTree::Node node;
    node.role = role;
    node.labels.name = std::move(name);
    node.frame = frame;
    return node;
}

// A window of 50 panes, each with a search field and 10 rows of 8 labels, 398 status labels and
// the message input at the bottom: 5,000 elements with the window.
struct ChatWindow {
    ChatWindow() {
        const auto app = tree.addApplication(kProcess);
        auto window = element(AccessibleRole::window, "Chat", {0, 0, 1200, 900});
        window.states.active = true;
        const auto windowId = tree.add(app, window);
        // Each pane contributes 92 elements: itself, 10 rows, 80 labels and a search field. Fifty
        // panes make 4,600.
        for (int pane = 0; pane < 50; ++pane) {
            const double y = pane * 17;
            const auto paneId =
                tree.add(windowId, element(AccessibleRole::other, "Pane", {0, y, 1200, 17}));
            for (int row = 0; row < 10; ++row) {
                const auto rowId =
                    tree.add(paneId, element(AccessibleRole::other, "Row " + std::to_string(row),
                                             {0, y, 1200, 1.7}));
                for (int label = 0; label < 8; ++label) {
                    tree.add(rowId, element(AccessibleRole::other, "Text", {0, y, 100, 1}));
                }
            }
            // Overwritten on every pass, so after the loop it holds the search field of the last
            // pane, at y = 49 * 17 = 833.
            search =
                tree.add(paneId, element(AccessibleRole::textField, "Search", {0, y, 300, 20}));
        }
        // The filler brings the total to the round figure: 4,600 + 398 + the message input + the
        // window = 5,000. Changing any loop bound above means adjusting 398 too.
        for (int filler = 0; filler < 398; ++filler) {
            tree.add(windowId, element(AccessibleRole::other, "Status", {0, 880, 10, 10}));
        }
        message = tree.add(windowId,
                           element(AccessibleRole::textArea, "message input", {0, 820, 1200, 60}));
    }

    FakeAccessibilityTree tree;
    FakeAccessibilityTree::NodeId search = 0;
    FakeAccessibilityTree::NodeId message = 0;
};

void FocusBestTextInput(benchmark::State& state) {
    ChatWindow chat;
    farvox::core::MemoryLogger logger;
    farvox::automation::AccessibilityTextFinder finder(chat.tree, logger, {});
    const auto window = chat.tree.handle(1);
    // Reset after the tree is built, so that the counter read below covers just the one untimed
    // walk that follows.
    chat.tree.resetCounters();
    finder.collectTextCandidates(window);
    state.counters["elements"] = double(chat.tree.childrenReads());
    for (auto _ : state) {
        // Focus goes back to a search field before each search; otherwise every iteration after
        // the first would start with the message input already focused. This small step is part of
        // the measured time.
        chat.tree.setFocused(chat.search);
        if (!finder.focusBestTextInput(kProcess, false)) {
            state.SkipWithError("the message input was not focused");
            break;
        }
    }
}
BENCHMARK(FocusBestTextInput)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
