/*
 * Checks how LoginItemService turns an on or off request into a platform call and then reports
 * status, failure flag and log lines. The first tests use a scripted controller whose state and
 * exceptions are set by hand. The later ones use the real XDG autostart controller over a scratch
 * folder, alone or behind the service, and look at the desktop file it leaves there. The service
 * takes its controller and logger as constructor arguments, so a test can change the platform
 * behind its back and call refreshStatus to make it look again.
 */
#include "app/foundation/LoginItemService.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <stdexcept>

#include "app/foundation/tests/TestSupport.h"
#include "platform/core/MemoryLogger.h"
#include "platform/testsupport/ScratchFolder.h"

namespace farvox::foundation {
namespace {

namespace fs = std::filesystem;
using Platform = LoginItemPlatformStatus;
using Status = LoginItemRegistrationStatus;

// A scripted platform: the status it reports, what a call does to it, and whether it fails.
struct ScriptedController final : LoginItemControlling {
    Platform current = Platform::notRegistered;
    // Empty means a call leaves the reported status as it was, which is how a request without
    // effect is scripted.
    std::optional<Platform> afterCall;
    bool fail = false;
    int calls = 0;

    Platform status() const override { return current; }
    void registerLoginItem() override { call(); }
    void unregisterLoginItem() override { call(); }
    // The status changes before the exception is thrown, so one call can both take effect and
    // fail. The row "failed registration that took anyway" depends on this order.
    void call() {
        ++calls;
        if (afterCall) {
            current = *afterCall;
        }
        if (fail) {
            throw std::runtime_error("refused");
        }
    }
};

// The outcome is judged by the status found after the call, not by the exception alone. A
// registration that throws but ends up enabled logs update_failed and leaves the flag clear. An
// unregistration that returns normally but stays enabled sets the flag and logs status_mismatch.
TEST(LoginItemServiceTest, RequestOutcomes) {
    struct Case {
        std::string name;
        Platform before;
        bool request;
        std::optional<Platform> after;
        bool fail;
        // Zero calls is the expectation where the state already satisfies the request. Pending
        // approval counts as on for this purpose, so asking again must not reach the platform.
        int calls;
        Status status;
        bool didFail;
        std::vector<std::string> log;
    };
    const std::vector<Case> cases{
        {"on while approval pending does nothing",
         Platform::requiresApproval,
         true,
         {},
         false,
         0,
         Status::requiresApproval,
         false,
         {}},
        {"off while not registered does nothing",
         Platform::notRegistered,
         false,
         {},
         false,
         0,
         Status::notRegistered,
         false,
         {}},
        {"registration needing approval counts as on",
         Platform::notRegistered,
         true,
         Platform::requiresApproval,
         false,
         1,
         Status::requiresApproval,
         false,
         {}},
        {"plain registration",
         Platform::notFound,
         true,
         Platform::enabled,
         false,
         1,
         Status::enabled,
         false,
         {}},
        {"failed registration, still off",
         Platform::notRegistered,
         true,
         {},
         true,
         1,
         Status::notRegistered,
         true,
         {"LOGIN ITEM update_failed requested_enabled=true"}},
        {"failed registration that took anyway",
         Platform::notRegistered,
         true,
         Platform::enabled,
         true,
         1,
         Status::enabled,
         false,
         {"LOGIN ITEM update_failed requested_enabled=true"}},
        {"unregistration that leaves it on",
         Platform::enabled,
         false,
         {},
         false,
         1,
         Status::enabled,
         true,
         {"LOGIN ITEM status_mismatch requested_enabled=false"}},
        {"failed unregistration",
         Platform::enabled,
         false,
         {},
         true,
         1,
         Status::enabled,
         true,
         {"LOGIN ITEM update_failed requested_enabled=false"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Controller, logger and service are new for each row, so call counts and log lines never
        // carry over.
        ScriptedController controller;
        controller.current = c.before;
        controller.afterCall = c.after;
        controller.fail = c.fail;
        core::MemoryLogger logger;
        LoginItemService service(controller, logger);
        service.setEnabled(c.request);
        EXPECT_EQ(controller.calls, c.calls);
        EXPECT_EQ(service.status(), c.status);
        EXPECT_EQ(service.didFailToUpdate(), c.didFail);
        EXPECT_EQ(logger.messages(), c.log);
    }
}

// The request throws and the platform stays off, so the flag is set. refreshStatus(false) keeps
// the flag and refreshStatus(true) clears it.
TEST(LoginItemServiceTest, FailureFlagClearsOnNextRequestOrRefresh) {
    ScriptedController controller;
    controller.fail = true;
    core::MemoryLogger logger;
    LoginItemService service(controller, logger);
    int notifications = 0;
    auto subscription = service.changed.connect([&] { ++notifications; });

    service.setEnabled(true);
    EXPECT_TRUE(service.didFailToUpdate());
    EXPECT_EQ(notifications, 1);

    service.refreshStatus(false);
    EXPECT_TRUE(service.didFailToUpdate());
    controller.current = Platform::enabled;  // the user turned it on elsewhere
    service.refreshStatus(true);
    EXPECT_FALSE(service.didFailToUpdate());
    EXPECT_EQ(service.status(), Status::enabled);
    // The two refreshes together add one notification: the first changed nothing, and the second
    // announces the new status and the cleared flag at once.
    EXPECT_EQ(notifications, 2);
}

TEST(XdgAutostartTest, RegisterWritesTheEntryAndUnregisterRemovesIt) {
    testsupport::ScratchFolder dir;
    // The test does not create config/autostart itself, so registering has to make the missing
    // folders.
    XdgAutostartLoginItemController controller(dir / "config/autostart", "/opt/Farvox/bin/farvox");
    core::MemoryLogger logger;
    LoginItemService service(controller, logger);
    EXPECT_EQ(service.status(), Status::notRegistered);

    service.setEnabled(true);
    EXPECT_EQ(service.status(), Status::enabled);
    EXPECT_FALSE(service.didFailToUpdate());
    const auto path = dir / "config/autostart/com.quobel.Farvox.desktop";
    EXPECT_EQ(testsupport::readFile(path),
              "[Desktop Entry]\nType=Application\nName=Farvox\nExec=\"/opt/Farvox/bin/farvox\"\n"
              "Terminal=false\nX-GNOME-Autostart-enabled=true\n");
    // The word struct is required here, because the function stat hides the type of the same name.
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The mask drops the file type bits and keeps the permissions: read and write for the owner,
    // read for the rest.
    EXPECT_EQ(info.st_mode & 0777, 0644u);

    service.setEnabled(false);
    EXPECT_EQ(service.status(), Status::notRegistered);
    EXPECT_FALSE(fs::exists(path));
    // This goes straight to the controller, because the service makes no call when the item is
    // already off. Removing an absent file must count as success.
    EXPECT_NO_THROW(controller.unregisterLoginItem());  // already gone
    EXPECT_TRUE(logger.messages().empty());
}

// A file without a disabling key counts as enabled. Spaces around the equals sign are accepted,
// and the last row shows that Hidden=true under another group has no effect on the [Desktop Entry]
// group.
TEST(XdgAutostartTest, StatusReadsTheEntry) {
    testsupport::ScratchFolder dir;
    XdgAutostartLoginItemController controller(dir.path(), "/usr/bin/farvox");
    const auto path = controller.desktopFilePath();
    struct Case {
        std::string text;
        Platform status;
    };
    for (const auto& c : {
             Case{"[Desktop Entry]\nExec=farvox\n", Platform::enabled},
             Case{"[Desktop Entry]\nHidden = true\n", Platform::notRegistered},
             Case{"[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n", Platform::notRegistered},
             Case{"[Desktop Entry]\nHidden=false\n[Other]\nHidden=true\n", Platform::enabled},
         }) {
        testsupport::writeFile(path, c.text);
        EXPECT_EQ(controller.status(), c.status) << c.text;
    }
    // Registering over a hidden entry replaces it.
    testsupport::writeFile(path, "[Desktop Entry]\nHidden=true\n");
    controller.registerLoginItem();
    EXPECT_EQ(controller.status(), Platform::enabled);
}

TEST(XdgAutostartTest, ExecQuotesThePathAndRefusesWhatCannotBeWritten) {
    // Two layers of escaping meet here. Quoting puts a backslash before a quote, dollar, backtick
    // or backslash, and the desktop file's string rules then double each backslash. So a quote
    // ends up behind two backslashes and one backslash becomes four, while a percent sign is
    // doubled because Exec uses it for field codes.
    EXPECT_NE(XdgAutostartLoginItemController::desktopEntry("/home/a b/100% \"x\" $y `z`\\w")
                  .find("Exec=\"/home/a b/100%% \\\\\"x\\\\\" \\\\$y \\\\`z\\\\`\\\\\\\\w\"\n"),
              std::string::npos);
    // A line break would end the Exec value and start another key in the file, so the path is
    // refused instead of written.
    EXPECT_THROW(XdgAutostartLoginItemController::desktopEntry("/tmp/a\nExec=evil"),
                 std::invalid_argument);

    testsupport::ScratchFolder dir;
    XdgAutostartLoginItemController controller(dir.path(), "/usr/bin/farvox");
    testsupport::writeFile(dir / "elsewhere", "keep");
    fs::create_symlink(dir / "elsewhere", controller.desktopFilePath());
    core::MemoryLogger logger;
    LoginItemService service(controller, logger);
    EXPECT_EQ(service.status(), Status::enabled);  // the link leads to an entry
    ::unlink(controller.desktopFilePath().c_str());
    // The link now points at nothing. Status follows the link and reports notRegistered, which is
    // what lets the request below get as far as the controller instead of being skipped as already
    // on.
    fs::create_symlink(dir / "missing", controller.desktopFilePath());
    service.refreshStatus(true);
    EXPECT_EQ(service.status(), Status::notRegistered);
    service.setEnabled(true);  // the atomic writer refuses to write through the link
    EXPECT_TRUE(service.didFailToUpdate());
    EXPECT_EQ(logger.messages(),
              std::vector<std::string>{"LOGIN ITEM update_failed requested_enabled=true"});
    EXPECT_EQ(testsupport::readFile(dir / "elsewhere"), "keep");
}

TEST(XdgAutostartTest, ForUserUsesTheConfigFolder) {
    testsupport::ScratchFolder dir;
    const char* saved = std::getenv("XDG_CONFIG_HOME");
    // The value is copied because the setenv call below may invalidate the pointer from getenv. An
    // empty optional also keeps "unset" apart from "set to an empty text", so the right one is
    // restored.
    const std::optional<std::string> previous =
        saved ? std::optional<std::string>(saved) : std::nullopt;
    ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    const auto controller = XdgAutostartLoginItemController::forUser();
    if (previous) {
        ::setenv("XDG_CONFIG_HOME", previous->c_str(), 1);
    } else {
        ::unsetenv("XDG_CONFIG_HOME");
    }
    // The variable is already restored at this point, so the folder must have been fixed inside
    // forUser().
    EXPECT_EQ(controller.desktopFilePath(), dir / "autostart/com.quobel.Farvox.desktop");
}

}  // namespace
}  // namespace farvox::foundation
