// The application catalog over GIO against a private Xvfb with openbox, with the test window
// installed as the only desktop entry.
#include "platform/linux/GioApplicationCatalog.h"

#include <gtest/gtest.h>

#include <future>

#include "platform/linux/EwmhWindowSystem.h"
#include "platform/linux/tests/TestDesktopEntries.h"
#include "platform/linux/tests/X11TestDesktop.h"

namespace farvox::linux_desktop {
namespace {

using namespace std::chrono_literals;
using testing::kTestWindowEntry;
using testing::TestDesktopEntries;
using testing::waitUntil;
using testing::X11TestDesktop;

// Lists, opens and identifies applications through the catalog while a real test window runs on a
// private X display. SetUp() builds in order of dependence: the display, then the desktop entries,
// then the window system on that display, and last the catalog, which works on the window system.
// The members are declared in the same order, so they are destroyed in reverse, the catalog first.
// Tests start the window with open(), which turns the catalog's callback into a return value, and
// wait with frontmostIs() until it is in front.
class GioApplicationCatalogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!X11TestDesktop::available()) {
            GTEST_SKIP() << "no DISPLAY: not a graphical test session";
        }
        // The members are optionals and pointers so that nothing touches a display before the
        // check above has passed.
        desktop_.emplace();
        ASSERT_EQ(desktop_->error(), "");
        entries_.emplace(desktop_->display());
        windows_ = makeEwmhWindowSystem(desktop_->display());
        ASSERT_TRUE(windows_);
        catalog_ = makeGioApplicationCatalog(*windows_, "com.quobel.Farvox", desktop_->display());
    }

    static desktop::OpenApplicationResult open(desktop::ApplicationCatalog& catalog,
                                               const std::string& desktopId) {
        std::promise<desktop::OpenApplicationResult> promise;
        catalog.open(desktopId, [&](desktop::OpenApplicationResult result) {
            promise.set_value(std::move(result));
        });
        // Taking the future after the call is fine even if the callback has already run: the
        // promise's shared state keeps the result until it is fetched.
        auto future = promise.get_future();
        EXPECT_EQ(future.wait_for(10s), std::future_status::ready);
        return future.get();
    }

    bool frontmostIs(desktop::ApplicationCatalog& catalog, std::int32_t processId) {
        // A started process is not in front at once; its window has to appear and be activated
        // first, hence the polling.
        return waitUntil([&] {
            const auto front = catalog.frontmostApplication();
            return front && front->processId == processId;
        });
    }

    std::optional<X11TestDesktop> desktop_;
    std::optional<TestDesktopEntries> entries_;
    std::unique_ptr<desktop::WindowSystem> windows_;
    std::unique_ptr<desktop::ApplicationCatalog> catalog_;
};

TEST_F(GioApplicationCatalogTest, ListsTheInstalledEntriesByDesktopId) {
    const auto installed = catalog_->installedApplications();
    ASSERT_EQ(installed.size(), 1u);
    EXPECT_EQ(installed[0],
              (desktop::InstalledApplication{kTestWindowEntry, "Farvox test window"}));
    EXPECT_TRUE(catalog_->installedApplication(kTestWindowEntry));
    // An ID is not a path: besides the empty and the unknown one, relative and absolute paths must
    // find nothing either.
    for (const auto& id : std::vector<std::string>{
             "", "org.example.Missing", "../applications/org.farvox.TestWindow",
             entries_->folder() + "/applications/org.farvox.TestWindow"}) {
        EXPECT_FALSE(catalog_->installedApplication(id)) << id;
    }
}

TEST_F(GioApplicationCatalogTest, OpeningTwiceStartsOneProcessFoundByItsPidAndIdentity) {
    const auto first = open(*catalog_, kTestWindowEntry);
    // The message is streamed only when the assertion fails, that is when an error is present to
    // be dereferenced.
    ASSERT_FALSE(first.error) << first.error->message;
    ASSERT_TRUE(first.processId);
    // The later opens are to meet a running window, so the first one must be in front before they
    // are made.
    ASSERT_TRUE(frontmostIs(*catalog_, *first.processId));
    EXPECT_EQ(catalog_->frontmostApplication(),
              (desktop::RunningApplication{*first.processId, std::string(kTestWindowEntry)}));

    const auto second = open(*catalog_, kTestWindowEntry);
    EXPECT_EQ(second.processId, first.processId);
    // A catalog that did not start it finds it by its window and names it by its entry.
    auto other = makeGioApplicationCatalog(*windows_, "com.quobel.Farvox", desktop_->display());
    EXPECT_EQ(other->frontmostApplication(),
              (desktop::RunningApplication{*first.processId, std::string(kTestWindowEntry)}));
    const auto third = open(*other, kTestWindowEntry);
    EXPECT_EQ(third.processId, first.processId);
    // Three opens through two catalogs must leave one process, not merely report the same ID three
    // times.
    EXPECT_EQ(entries_->testWindowProcesses(), std::vector<std::int32_t>{*first.processId});
}

TEST_F(GioApplicationCatalogTest, OpeningAnEntryThatIsNotInstalledRunsNothing) {
    // The stray entry's Exec line would create this file, so its absence at the end shows that the
    // entry was never run.
    const std::string marker = entries_->folder() + "/ran";
    const std::string stray = entries_->folder() + "/stray.desktop";
    std::ofstream(stray) << "[Desktop Entry]\nType=Application\nName=Stray\nExec=touch " + marker +
                                "\n";
    // The same entry by bare name, by full path and by path without the suffix; each has to fail
    // with an error and no process ID.
    for (const auto& id : std::vector<std::string>{"stray", stray, entries_->folder() + "/stray"}) {
        const auto result = open(*catalog_, id);
        ASSERT_TRUE(result.error) << id;
        EXPECT_EQ(result.error->domain, "farvox.applications");
        EXPECT_FALSE(result.processId);
    }
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST_F(GioApplicationCatalogTest, OwnIdentityIsThisProcess) {
    EXPECT_EQ(catalog_->ownApplication(),
              (desktop::RunningApplication{static_cast<std::int32_t>(::getpid()),
                                           std::string("com.quobel.Farvox")}));
    // This identity has no desktop entry here, yet opening it succeeds and yields the running
    // process itself.
    EXPECT_EQ(open(*catalog_, "com.quobel.Farvox").processId, ::getpid());
}

}  // namespace
}  // namespace farvox::linux_desktop
