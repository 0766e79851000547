#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/foundation/AppLinks.h"
#include "app/foundation/UserDefaults.h"
#include "app/shell/ObjectGraph.h"
#include "platform/core/MemoryLogger.h"
#include "platform/testsupport/EnvironmentOverride.h"
#include "platform/testsupport/qt/QtTestSupport.h"

using namespace farvox;
using namespace farvox::shell;

namespace fs = std::filesystem;

namespace {

// Points the XDG folders into `home` for the life of the object.
struct UserFolders {
    explicit UserFolders(const fs::path& home)
        : config("XDG_CONFIG_HOME", (home / "config").string()),
          data("XDG_DATA_HOME", (home / "data").string()),
          state("XDG_STATE_HOME", (home / "state").string()) {}
    testsupport::EnvironmentOverride config;
    testsupport::EnvironmentOverride data;
    testsupport::EnvironmentOverride state;
};

std::vector<fs::path> filesBelow(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_directory()) {
            files.push_back(fs::relative(entry.path(), folder));
        }
    }
    return files;
}

}  // namespace

// The screenshot graph neither reads nor writes the user's preferences, log, stores or autostart
// entry, and it has none of the members only the running application needs.
TEST(ObjectGraph, ScreenshotVariantKeepsAwayFromTheUsersFiles) {
    farvox::testsupport::testApplication();
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const fs::path root = home.path().toStdString();
    UserFolders folders(root);
    const auto entry = root / "config/autostart/com.quobel.Farvox.desktop";
    fs::create_directories(entry.parent_path());
    std::ofstream(entry) << "[Desktop Entry]\nType=Application\nExec=/usr/bin/true\n";

    fs::path scratch;
    {
        const auto graph = ObjectGraph::makeScreenshotRenderer([](foundation::AppSettings& s) {
            s.setApplicationLanguage(foundation::AppLanguage::english);
        });
        // The preferences were prepared before the localisation first read them.
        EXPECT_EQ(graph->localization->locale(), "en");
        EXPECT_NE(dynamic_cast<foundation::MemoryUserDefaults*>(graph->defaults.get()), nullptr);
        EXPECT_NE(dynamic_cast<core::MemoryLogger*>(graph->logger), nullptr);
        EXPECT_EQ(graph->loginItems->status(),
                  foundation::LoginItemRegistrationStatus::notRegistered);
        scratch = graph->scratchFolder->path().toStdString();
        for (const auto& store :
             {graph->transcripts->rootDirectory(), graph->recordings->rootDirectory()}) {
            EXPECT_EQ(store.string().rfind(scratch.string(), 0), 0u) << store;
        }
        EXPECT_NE(graph->model, nullptr);
        EXPECT_NE(graph->updateInformation, nullptr);
        EXPECT_NE(graph->settingsPages, nullptr);
        EXPECT_NE(graph->mainQueue, nullptr) << "the transcripts page runs its timers on it";
        // The real model over backends that have nothing, never started.
        EXPECT_FALSE(graph->model->isStarted());
        EXPECT_EQ(graph->keyWatcher, nullptr);
        EXPECT_EQ(graph->windows, nullptr);
        EXPECT_EQ(graph->http, nullptr);
        EXPECT_EQ(graph->updates, nullptr);
        EXPECT_EQ(graph->statusItem, nullptr);
        EXPECT_EQ(graph->delegate, nullptr);
        graph->settings->setGainDB(2.0);
    }
    EXPECT_FALSE(fs::exists(scratch));
    EXPECT_EQ(filesBelow(root),
              std::vector<fs::path>{"config/autostart/com.quobel.Farvox.desktop"});
}

// The screenshot graph's model runs the buttons' actions through the real automation over the
// inert desktop: an application action reaches the application service and its empty catalog,
// and a key action is refused for the permission nobody read, with nothing posted.
TEST(ObjectGraph, ScreenshotModelRunsButtonActionsThroughTheInertDesktop) {
    farvox::testsupport::testApplication();
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    UserFolders folders(home.path().toStdString());
    const auto graph = ObjectGraph::makeScreenshotRenderer({});
    ASSERT_NE(graph->keyboardInjector, nullptr);
    ASSERT_NE(graph->applicationFocus, nullptr);
    EXPECT_EQ(graph->keyTable->dictationKey(), graph->settings->dictationKey());
    auto& logger = dynamic_cast<core::MemoryLogger&>(*graph->logger);
    logger.clear();

    using foundation::ButtonAction;
    EXPECT_TRUE(graph->model->performHIDButtonAction(foundation::RemoteButton::ok,
                                                     foundation::ButtonTrigger::singleClick,
                                                     {ButtonAction::openCodex, {}, {}}));
    EXPECT_EQ(logger.messages(),
              std::vector<std::string>{"APP ACTION unavailable bundle=com.openai.codex"});
    EXPECT_FALSE(graph->model->performHIDButtonAction(foundation::RemoteButton::ok,
                                                      foundation::ButtonTrigger::singleClick,
                                                      {ButtonAction::returnKey, {}, {}}))
        << "accessibility is not known to be granted";
}

// The program built in the tree finds its help where an installed one does: the build tree links
// share/doc/farvox/README.md to the tree's README.
TEST(ObjectGraph, TheBuiltProgramFindsTheTreesReadmeAsItsHelp) {
    const auto readme = foundation::readmeBesideProgram(FARVOX_APP_BINARY);
    ASSERT_TRUE(readme.has_value());
    EXPECT_TRUE(std::filesystem::equivalent(
        *readme, std::filesystem::path(FARVOX_SOURCE_DIR) / "README.md"));
}

// The settings pages reach the model through the graph's adapter: its settings are the model's,
// and the Input Monitoring and Accessibility help is the installed README, never a web page.
TEST(ObjectGraph, TheSettingsPagesReachTheModelThroughTheAdapter) {
    farvox::testsupport::testApplication();
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    UserFolders folders(home.path().toStdString());
    const auto graph = ObjectGraph::makeScreenshotRenderer({});
    ASSERT_NE(graph->settingsModel, nullptr);
    EXPECT_EQ(&graph->settingsModel->settings(), graph->settings.get());
    const std::filesystem::path readme = "/opt/Far Vox/share/doc/farvox/README.md";
    EXPECT_EQ(ShellSettingsModel::helpPageURL("Privacy_ListenEvent", readme),
              "file:///opt/Far%20Vox/share/doc/farvox/README.md");
    EXPECT_EQ(ShellSettingsModel::helpPageURL("Privacy_Accessibility", readme),
              "file:///opt/Far%20Vox/share/doc/farvox/README.md");
    EXPECT_EQ(ShellSettingsModel::helpPageURL("privacy_listenevent", readme), std::nullopt);
    EXPECT_EQ(ShellSettingsModel::helpPageURL("Privacy_Accessibility", std::nullopt), std::nullopt);
    // The screenshot graph opens no pages.
    graph->settingsModel->openPrivacySettingsPane("Privacy_ListenEvent");
}
