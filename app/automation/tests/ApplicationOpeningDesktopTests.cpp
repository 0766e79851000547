// Opening custom profiles through the real application catalog on a private X display: only the
// installed desktop entry of a profile's identifier is ever started.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <tuple>

#include "app/automation/ApplicationFocusService.h"
#include "platform/core/Clock.h"
#include "platform/core/ManualScheduler.h"
#include "platform/core/MemoryLogger.h"
#include "platform/linux/EwmhWindowSystem.h"
#include "platform/linux/GioApplicationCatalog.h"
#include "platform/linux/XcbKeyEventPoster.h"
#include "platform/linux/tests/TestDesktopEntries.h"
#include "platform/linux/tests/X11TestDesktop.h"

namespace farvox::automation {
namespace {

using testing::kTestWindowEntry;
using testing::TestDesktopEntries;
using testing::waitUntil;
using testing::X11TestDesktop;

// Answers no to every question and ignores the one call that returns nothing, so an opening in
// these tests can't succeed or focus a field by way of accessibility.
class NoAccessibility final : public TextInputFocuser {
  public:
    bool isTrusted() override { return false; }
    bool focusBestTextInput(std::int32_t, bool) override { return false; }
    void enableEnhancedAccessibility(std::int32_t, const std::string&, int) override {}
    bool focusRecordedTarget(const foundation::AccessibilityFocusTarget&, std::int32_t) override {
        return false;
    }
    bool clickWeChatWindow(std::int32_t) override { return false; }
};

// The opening service over the real window system, poster and application catalog of `desktop`;
// no accessibility and a focus queue that never runs by itself.
struct RealDesktopService {
    // Windows and poster are made first because the catalog, injector and service dereference
    // them. If either is null the body is skipped, leaving catalog null and service empty, so a
    // test must assert both pointers before it calls parts().
    explicit RealDesktopService(X11TestDesktop& desktop)
        : windows(linux_desktop::makeEwmhWindowSystem(desktop.display())),
          poster(linux_desktop::makeXcbKeyEventPoster(core::SystemClock::shared(),
                                                      desktop.display())) {
        if (windows && poster) {
            catalog = linux_desktop::makeGioApplicationCatalog(*windows, "com.quobel.Farvox",
                                                               desktop.display());
            injector.emplace(*poster, *windows, table);
            // The same manual scheduler fills the last two places, so whatever the service queues
            // through either of them waits in virtual time.
            service.emplace(ApplicationFocusService::Collaborators{
                *catalog, *injector, accessibility, nullptr, logger, time, time});
        }
    }
    // Ties references, not copies: a structured binding of the result names the members
    // themselves. Catalog comes out as the pointer, service as the object inside the optional,
    // which must hold a value by then.
    auto parts() { return std::tie(catalog, *service, logger, time); }

    // Declaration order matters here: members are destroyed in reverse, so the service goes first
    // and the window system that the catalog and injector were built on goes last.
    std::unique_ptr<desktop::WindowSystem> windows;
    std::unique_ptr<desktop::KeyEventPoster> poster;
    std::unique_ptr<desktop::ApplicationCatalog> catalog;
    KeyTable table;
    std::optional<KeyboardInjector> injector;
    NoAccessibility accessibility;
    core::MemoryLogger logger;
    // Neither test advances this clock, so queued focus work stays pending and can be counted.
    core::ManualScheduler time;
    std::optional<ApplicationFocusService> service;
};

// Gives the service profiles whose identifier or path points at a script or at an uninstalled
// entry, then checks three traces: the return value, the log line and the marker file that the
// script would leave behind.
TEST(ApplicationOpeningDesktopTest, AProfileNamingAScriptOrAStrayEntryNeverRunsIt) {
    if (!X11TestDesktop::available()) {
        GTEST_SKIP() << "no DISPLAY: not a graphical test session";
    }
    // Declared before the entries and the service, so the display they use is closed after both
    // are gone.
    X11TestDesktop desktop;
    ASSERT_EQ(desktop.error(), "");
    TestDesktopEntries entries(desktop.display());
    const std::string marker = entries.folder() + "/ran";
    const std::string script = entries.folder() + "/open.sh";
    std::ofstream(script) << "#!/bin/sh\ntouch " + marker + "\n";
    // The script must be executable; otherwise a missing marker could mean a refused start and not
    // that nobody tried to start it.
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    // A well-formed entry whose Exec is the script, so opening it by its path would create the
    // marker as well.
    const std::string stray = entries.folder() + "/org.example.Stray.desktop";
    std::ofstream(stray) << "[Desktop Entry]\nType=Application\nName=Stray\nExec=" + script + "\n";

    RealDesktopService real(desktop);
    ASSERT_TRUE(real.windows && real.poster);
    auto [catalog, service, logger, time] = real.parts();

    struct Row {
        std::string bundleIdentifier;
        std::string applicationPath;
        bool opens;
    };
    // The first four rows have an identifier with no installed entry, twice a bare path, and must
    // be refused although the path exists. The last two pair an installed identifier with the same
    // paths and must open, which shows that the path has no say in what starts.
    const std::vector<Row> rows{
        {"org.example.Missing", script, false},
        {"org.example.Stray", stray, false},
        {stray, stray, false},
        {script, script, false},
        {kTestWindowEntry, script, true},
        {kTestWindowEntry, stray, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.bundleIdentifier + " " + row.applicationPath);
        foundation::CustomApplicationProfile profile;
        profile.bundleIdentifier = row.bundleIdentifier;
        profile.applicationPath = row.applicationPath;
        EXPECT_EQ(service.openCustomApplication(profile), row.opens);
        if (row.opens) {
            // The success line is waited for separately from the return value, since the launch
            // may be confirmed only later.
            const auto opened = "APP ACTION opened bundle=" + row.bundleIdentifier + " custom=true";
            EXPECT_TRUE(waitUntil(
                [&] {
                    const auto lines = logger.messages();
                    return std::count(lines.begin(), lines.end(), opened) >= 1;
                },
                std::chrono::seconds(20)))
                << "log: " << (logger.messages().empty() ? "" : logger.messages().front());
            // Both opening rows log identical text. Without this clear, the line left by the first
            // would satisfy the wait of the second at once.
            logger.clear();
        }
    }
    // Two rows open the same entry, yet one process is expected, so the second opening must not
    // leave another test window running.
    EXPECT_TRUE(waitUntil([&] { return entries.testWindowProcesses().size() == 1; }))
        << entries.testWindowProcesses().size() << " test windows run";
    EXPECT_FALSE(std::filesystem::exists(marker));
}

// Follows one identifier both ways: com.openai.codex leads to the installed entry codex, and the
// identity of the window that comes to the front leads back to com.openai.codex.
TEST(ApplicationOpeningDesktopTest, AFixedApplicationOpensTheEntryThatStandsForItAndIsNamedBack) {
    if (!X11TestDesktop::available()) {
        GTEST_SKIP() << "no DISPLAY: not a graphical test session";
    }
    X11TestDesktop desktop;
    ASSERT_EQ(desktop.error(), "");
    TestDesktopEntries entries(desktop.display());
    // The test window installed under one of the names that stand for Codex.
    entries.write("codex.desktop", "[Desktop Entry]\nType=Application\nName=Codex\nExec=" +
                                       std::string(FARVOX_TEST_WINDOW) + "\n");
    RealDesktopService real(desktop);
    ASSERT_TRUE(real.windows && real.poster);
    auto [catalog, service, logger, time] = real.parts();

    // The result is the entry's file name without its suffix, codex for codex.desktop, and nullopt
    // for an identifier with no entry to stand for it.
    EXPECT_EQ(service.applicationURL("com.openai.codex"), "codex");
    EXPECT_EQ(service.applicationURL("com.apple.Safari"), std::nullopt);
    ASSERT_TRUE(service.openFixedApplication(ApplicationFocusService::kCodexIndex));
    ASSERT_TRUE(waitUntil(
        [&] {
            // Compares the whole log, so a second line would fail the test. Unlike a custom
            // opening, this line has no custom=true at the end.
            return logger.messages() ==
                   std::vector<std::string>{"APP ACTION opened bundle=com.openai.codex"};
        },
        std::chrono::seconds(20)));
    ASSERT_TRUE(waitUntil([&] {
        // The window reaches the front some time after the launch, and until then there may be no
        // front application at all, hence the check before the identity is read.
        const auto front = catalog->frontmostApplication();
        return front && front->identity == "codex";
    }));
    EXPECT_EQ(ApplicationAliases::shared().identifierForDesktopId("codex"), "com.openai.codex");
    // Its focus chain waits on the focus queue.
    EXPECT_EQ(time.pendingCount(), 1u);
}

}  // namespace
}  // namespace farvox::automation
