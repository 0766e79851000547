// The destination wait's reader over the desktop's accessibility and applications: on the
// in-memory desktop for every rule, and on a real desktop (openbox on a private X display with the
// AT-SPI bus) with a Qt window whose search field keeps a wait waiting until a text editor gets
// the focus.
#include "app/voice/DesktopDestinationSnapshotReader.h"

#include <gtest/gtest.h>

#include "app/automation/ApplicationAliases.h"
#include "platform/core/ManualScheduler.h"
#include "platform/core/MemoryLogger.h"
#include "platform/fake/FakeAccessibilityTree.h"
#include "platform/fake/FakeApplicationCatalog.h"
#include "platform/linux/AtspiAccessibilityReader.h"
#include "platform/linux/EwmhWindowSystem.h"
#include "platform/linux/GioApplicationCatalog.h"
#include "platform/linux/XcbKeyEventPoster.h"
#include "platform/linux/tests/AtspiTestSession.h"
#include "platform/linux/tests/TestDesktopEntries.h"

namespace farvox::voice {
namespace {

using namespace std::chrono_literals;
using Snapshot = VoiceInputDestinationSnapshot;

// destinationSnapshotOf is given an element and a bundle identifier and needs no desktop, so each
// case is data in, data out. The semantic text joins identifier, title, description, help and
// placeholder in that order with one space between neighbours, empty parts included: "to",
// "Recipient", "", "", "Name" gives three spaces before "Name".
TEST(DesktopDestinationSnapshot, TheElementsStatesTextsAndIdentity) {
    // enabled, editable and protectedContent are left unset, so the first case shows the fallbacks
    // for a text field: enabled, editable and not protected.
    const desktop::FocusedElement entry{.processId = 42,
                                        .identity = "42:9001",
                                        .role = desktop::kTextFieldRole,
                                        .identifier = "to",
                                        .title = "Recipient",
                                        .placeholder = "Name"};
    struct Case {
        const char* name;
        desktop::FocusedElement element;
        Snapshot expected;
    };
    auto with = [](desktop::FocusedElement element, auto change) {
        change(element);
        return element;
    };
    const std::vector<Case> cases{
        {"a text field that tells no states",
         entry,
         {.bundleIdentifier = "org.example.Mail",
          .role = "AXTextField",
          .enabled = true,
          .editable = true,
          .semanticText = "to Recipient   Name",
          .focusIdentity = "42:9001"}},
        {"told states win",
         with(entry,
              [](auto& e) {
                  // A told false has to differ from an untold state. Both are missing from the
                  // expected snapshot because its own defaults are false.
                  e.enabled = false;
                  e.editable = false;
                  e.protectedContent = true;
              }),
         {.bundleIdentifier = "org.example.Mail",
          .role = "AXTextField",
          .protectedContent = true,
          .semanticText = "to Recipient   Name",
          .focusIdentity = "42:9001"}},
        {"a button is not editable unless it says so",
         with(entry,
              [](auto& e) {
                  // The empty identifier and title leave two leading spaces in the semantic text,
                  // the empty placeholder one trailing space. Enabled still falls back to true,
                  // while editable stays false for this role.
                  e.role = "push button";
                  e.identifier = e.title = e.placeholder = "";
                  e.description = "Send";
                  e.help = "Sends it";
              }),
         {.bundleIdentifier = "org.example.Mail",
          .role = "push button",
          .enabled = true,
          .semanticText = "  Send Sends it ",
          .focusIdentity = "42:9001"}},
        {"a password field with its subrole",
         with(entry,
              [](auto& e) {
                  // No state is told here, yet the expected snapshot is not editable: the fallback
                  // for a plain text field does not extend to the secure role. The protected flag
                  // stays false too, so only role and subrole mark the field.
                  e.role = desktop::kSecureTextFieldRole;
                  e.subrole = "AXSecureTextField";
              }),
         {.bundleIdentifier = "org.example.Mail",
          .role = "AXSecureTextField",
          .subrole = "AXSecureTextField",
          .enabled = true,
          .semanticText = "to Recipient   Name",
          .focusIdentity = "42:9001"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The whole snapshot is compared, so a field left out of an expected value is still
        // checked against its default.
        EXPECT_EQ(destinationSnapshotOf(c.element, "org.example.Mail"), c.expected);
    }
}

TEST(DesktopDestinationSnapshot, TheFrontmostApplicationAloneWithoutAccessibilityOrFocus) {
    core::ManualScheduler queue;
    fake::FakeAccessibilityTree tree;
    fake::FakeApplicationCatalog applications(queue);
    const auto app = tree.addApplication(42);
    fake::FakeAccessibilityTree::Node message;
    message.role = desktop::AccessibleRole::textArea;
    message.labels.name = "Message";
    const auto field = tree.add(app, message);
    DesktopDestinationSnapshotReader reader(tree, applications);

    EXPECT_EQ(reader.readDestinationSnapshot(), Snapshot{}) << "nothing in front, no focus";
    applications.setFrontmost(desktop::RunningApplication{42, "org.example.Mail"});
    EXPECT_EQ(reader.readDestinationSnapshot(), Snapshot{.bundleIdentifier = "org.example.Mail"});

    tree.setFocused(field);
    const auto focused = reader.readDestinationSnapshot();
    EXPECT_EQ(focused.bundleIdentifier, "org.example.Mail");
    EXPECT_EQ(focused.role, "AXTextArea");
    // The identity is the process id, a colon and the tree's number for the node, so it tells two
    // fields of one process apart.
    EXPECT_EQ(focused.focusIdentity, "42:" + std::to_string(field));
    EXPECT_TRUE(isSafeEditableDestination(focused));

    // The focus set above is still there, so the missing element can only come from the lost
    // availability.
    tree.setAvailable(false);
    EXPECT_EQ(reader.readDestinationSnapshot(), Snapshot{.bundleIdentifier = "org.example.Mail"})
        << "without accessibility, never a field";
}

// A wait on the real desktop: the window's line edit shows the placeholder "Search" (no other
// name) and has the focus; a Tab moves the focus to its text editor.
TEST(DesktopDestinationSnapshot, ASearchFieldKeepsTheWaitWaitingAndATextEditorEndsIt) {
    if (!farvox::testing::X11TestDesktop::available()) {
        GTEST_SKIP() << "no DISPLAY: not a graphical test session";
    }
    auto& session = farvox::testing::AtspiTestSession::shared();
    ASSERT_EQ(session.error(), "");
    farvox::testing::TestDesktopEntries entries(session.display());
    auto accessibility = linux_desktop::makeAtspiAccessibilityReader();
    ASSERT_TRUE(accessibility->isAvailable());
    auto windows = linux_desktop::makeEwmhWindowSystem(session.display());
    auto poster =
        linux_desktop::makeXcbKeyEventPoster(core::SystemClock::shared(), session.display());
    ASSERT_TRUE(windows && poster);
    // The catalog is built on the window system, and the reader on the catalog and the
    // accessibility reader. Locals go away in reverse order, so each outlives what is built on it.
    auto applications =
        linux_desktop::makeGioApplicationCatalog(*windows, "com.quobel.Farvox", session.display());
    DesktopDestinationSnapshotReader reader(*accessibility, *applications);

    const auto window = session.openWindow({"--draft"});
    const auto ready = window->waitUntilReady();
    ASSERT_TRUE(ready) << "the test window never became active";
    // Qt tells a line edit's placeholder as its description.
    auto focused = [&](const std::string& role, const std::string& mentioned) {
        // Focus and activation reach the two sources separately, so this polls for up to ten
        // seconds until both name the test window's process. The bundle identifier passed on is
        // empty because only the semantic text is looked at.
        return farvox::testing::waitUntil(
            [&] {
                const auto element = accessibility->readFocusedElement();
                const auto front = applications->frontmostApplication();
                return element && element->processId == ready->pid && element->role == role &&
                       destinationSnapshotOf(*element, {}).semanticText.find(mentioned) !=
                           std::string::npos &&
                       front && front->processId == ready->pid;
            },
            10s);
    };
    ASSERT_TRUE(focused(desktop::kTextFieldRole, "Search"));

    // The coordinator's polls run on this hand-driven clock while the desktop runs in real time;
    // between two advance calls no poll happens.
    core::ManualScheduler queue;
    core::MemoryLogger log;
    std::vector<std::string> results;
    VoiceInputDestinationCoordinator coordinator(
        0.05, 5.0, remote::mainQueueStepScheduler(queue), reader, [](auto) {}, log,
        automation::ApplicationAliases::shared());
    coordinator.prepare(
        VoiceInputDestinationIntent::application(farvox::testing::kTestWindowEntry));
    const auto wait = coordinator.request([&](const VoiceInputDestinationWaitResult& result) {
        results.push_back(result.isReady() ? "ready" : "cancelled");
    });
    // The right application is in front and a text field has the focus, yet the request is not
    // answered at once, because a search field does not count as a destination.
    ASSERT_EQ(wait.kind, VoiceInputDestinationWait::Kind::waiting);
    const auto searching = reader.readDestinationSnapshot();
    EXPECT_EQ(searching.bundleIdentifier, farvox::testing::kTestWindowEntry);
    EXPECT_NE(searching.semanticText.find("Search"), std::string::npos);
    queue.advance(1s);  // twenty polls of the search field
    EXPECT_TRUE(results.empty());

    const std::vector<desktop::KeyEvent> tab{{15, true}, {15, false}};
    // The focus change is awaited in real time while the queue stands still, so the single 50 ms
    // step below, one poll interval of 0.05 s, is the one that finds the text editor.
    ASSERT_TRUE(poster->postKeys(tab));
    ASSERT_TRUE(focused(desktop::kTextAreaRole, "Draft"));
    queue.advance(50ms);
    EXPECT_EQ(results, std::vector<std::string>{"ready"});
    const auto draft = reader.readDestinationSnapshot();
    EXPECT_TRUE(isSafeEditableDestination(draft));
    EXPECT_NE(draft.focusIdentity, searching.focusIdentity);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The colon keeps process 42 from matching an identity that begins with 421.
    EXPECT_EQ(draft.focusIdentity.rfind(std::to_string(ready->pid) + ":", 0), 0u);
}

}  // namespace
}  // namespace farvox::voice
