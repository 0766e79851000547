#include "app/shell/ProgramEntry.h"

#include <QApplication>
#include <iostream>

#include "app/foundation/AppLogger.h"
#include "app/foundation/AppSettings.h"
#include "app/foundation/ApplicationInstanceLock.h"
#include "app/foundation/FileUserDefaults.h"
#include "app/foundation/LocalizationStore.h"
#include "app/foundation/LoginItemService.h"
#include "app/history/RecordingAssetStore.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/ProgramSupport.h"
#include "app/shell/QtPlatform.h"
#include "app/shell/SettingsScreenshotRenderer.h"
#include "app/shell/StandIns.h"
#include "app/shell/UpdateController.h"
#include "platform/core/PrivateFiles.h"
#include "platform/core/XdgPaths.h"
#include "platform/linux/LinuxPermissionSource.h"
#include "platform/qt/MainQueueScheduler.h"

namespace farvox::shell {

namespace {

std::optional<std::string> lookup(const Environment& environment, const char* name) {
    const auto found = environment.find(name);
    if (found == environment.end()) {
        return std::nullopt;
    }
    return found->second;
}

// The text a failure line shows for an error.
std::string describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const SettingsScreenshotRenderer::RenderingError& e) {
        return e.textualForm();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown";
    }
}

int renderSettingsScreenshots(int& argc, char** argv, const Environment& environment) {
    if (!lookup(environment, "QT_QPA_PLATFORM") && !lookup(environment, "DISPLAY") &&
        !lookup(environment, "WAYLAND_DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    try {
        // An empty value names the current folder, as an empty file path does.
        const auto folder = *lookup(environment, "FARVOX_SETTINGS_SCREENSHOT_DIR");
        SettingsScreenshotRenderer::render(
            folder.empty() ? std::filesystem::current_path() : std::filesystem::path(folder),
            lookup(environment, "FARVOX_SETTINGS_SCREENSHOT_SIZE"),
            lookup(environment, "FARVOX_SETTINGS_SCREENSHOT_APPEARANCE"),
            lookup(environment, "FARVOX_SETTINGS_SCREENSHOT_LANGUAGE"), environment);
    } catch (...) {
        std::cerr << "Settings screenshot rendering failed: " << describe(std::current_exception())
                  << "\n";
        return 1;
    }
    return 0;
}

// The onboarding is not built yet: its screenshot mode says so and fails.
int renderOnboardingScreenshots() {
    std::cerr << "Onboarding screenshot rendering failed: notBuiltYet\n";
    return 1;
}

// Everything the running application consists of, built in the order the delegate needs.
struct ObjectGraph {
    std::unique_ptr<foundation::FileUserDefaults> defaults;
    std::unique_ptr<foundation::AppSettings> settings;
    std::unique_ptr<StandInAIFeature> ai;
    std::unique_ptr<StandInMacroFeature> macro;
    std::unique_ptr<foundation::XdgAutostartLoginItemController> loginController;
    std::unique_ptr<foundation::LoginItemService> loginItems;
    std::unique_ptr<history::TranscriptArchiveStore> transcripts;
    std::unique_ptr<history::RecordingAssetStore> recordings;
    std::unique_ptr<StandInCoreModel> model;
    std::unique_ptr<qtplatform::MainQueueScheduler> mainQueue;
    std::unique_ptr<QtHttpFetcher> http;
    std::unique_ptr<ReleaseFeedClient> feeds;
    std::unique_ptr<UpdateInformationStore> updateInformation;
    std::unique_ptr<foundation::LocalizationStore> localization;
    std::unique_ptr<QtUpdateDialogs> updateDialogs;
    std::unique_ptr<UpdateController> updates;
    std::unique_ptr<QtApplicationPlatform> platform;
    std::unique_ptr<desktop::PermissionSource> permissions;
    std::unique_ptr<QtStatusItem> statusItem;
    std::unique_ptr<LogindLifecycleSource> lifecycle;
    std::unique_ptr<SelfPipeTerminationSignals> signals;
    std::unique_ptr<AppDelegate> delegate;

    void build() {
        const auto paths = core::XdgPaths::fromEnvironment();
        auto& logger = foundation::AppLogger::shared();
        defaults = std::make_unique<foundation::FileUserDefaults>(
            foundation::FileUserDefaults::standardPath(paths.configHome), logger);
        settings = std::make_unique<foundation::AppSettings>(*defaults);
        const auto systemLocale = currentSystemLocaleIdentifier();
        ai = std::make_unique<StandInAIFeature>(systemLocale);
        macro = std::make_unique<StandInMacroFeature>(currentSystemLocaleIdentifier());
        loginController = std::make_unique<foundation::XdgAutostartLoginItemController>(
            foundation::XdgAutostartLoginItemController::forUser());
        loginItems = std::make_unique<foundation::LoginItemService>(*loginController, logger);
        transcripts = makeTranscriptArchiveStore();
        const bool rc003 = isRC003VoiceExtensionTestEnabled(currentArguments());
        recordings = std::make_unique<history::RecordingAssetStore>();
        model = std::make_unique<StandInCoreModel>(*settings, *ai, *macro, *loginItems,
                                                   *transcripts, rc003, *recordings);
        mainQueue = std::make_unique<qtplatform::MainQueueScheduler>();
        http = std::make_unique<QtHttpFetcher>(*mainQueue);
        feeds = std::make_unique<ReleaseFeedClient>(*http, *mainQueue, ReleaseSource::standard());
        updateInformation = std::make_unique<UpdateInformationStore>(makeReleaseNotesLoader(*http));
        localization = std::make_unique<foundation::LocalizationStore>(
            foundation::LanguageSetting{[this] { return settings->applicationLanguage(); },
                                        [this](foundation::AppLanguage language) {
                                            settings->setApplicationLanguage(language);
                                        }});
        updateDialogs = std::make_unique<QtUpdateDialogs>(*localization);
        const auto version = VersionInfo::current();
        const auto stableFeed = UpdateFeedConstants::stableFeedURL();
        updates = std::make_unique<UpdateController>(UpdateController::Dependencies{
            *settings, *updateInformation, *feeds, *mainQueue, logger,
            [this, version, stableFeed](UpdaterDelegate& delegate) {
                return std::make_unique<FeedUpdater>(delegate, *http, *mainQueue, *updateDialogs,
                                                     version.shortVersion.value_or(""),
                                                     version.build.value_or(""), stableFeed);
            },
            [this] { return localization->locale(); }, version, processEnvironment,
            stableFeed.empty() ? std::nullopt : std::optional(stableFeed)});
        platform = std::make_unique<QtApplicationPlatform>();
        permissions = linux_desktop::makeLinuxPermissionSource(*mainQueue);
        permissions->refresh();
        statusItem = std::make_unique<QtStatusItem>();
        lifecycle = std::make_unique<LogindLifecycleSource>();
        signals = std::make_unique<SelfPipeTerminationSignals>();
        delegate = std::make_unique<AppDelegate>(AppDelegate::Parts{
            *model, *updateInformation, *updates, *localization, *platform, *permissions,
            *statusItem, *lifecycle, *signals, *mainQueue, logger, *defaults, nullptr, version,
            logger.logPath(), [&logger] { logger.flush(std::chrono::seconds(2)); }});
    }
};

}  // namespace

int runApplication(int argc, char** argv) {
    const auto environment = processEnvironment();

    // 1, 2: the screenshot modes take no lock and never run the main loop.
    if (lookup(environment, "FARVOX_SETTINGS_SCREENSHOT_DIR")) {
        return renderSettingsScreenshots(argc, argv, environment);
    }
    if (lookup(environment, "FARVOX_ONBOARDING_SCREENSHOT_DIR")) {
        return renderOnboardingScreenshots();
    }

    // 4: the single-instance lock.
    std::unique_ptr<foundation::ApplicationInstanceLock> lock;
    if (const auto path = foundation::ApplicationInstanceLock::lockFilePath()) {
        auto result = foundation::ApplicationInstanceLock::acquire(*path);
        using Kind = foundation::ApplicationInstanceLock::AcquireResult::Kind;
        switch (result.kind) {
            case Kind::acquired:
                lock = std::move(result.lock);
                break;
            case Kind::lockFailed:
                std::cerr << "Single-instance lock unavailable: " << result.reason << "\n";
                break;
            case Kind::heldByAnotherInstance:
                InstanceChannel::ask(InstanceChannel::Request::activate);
                return 0;
        }
    } else {
        std::cerr << "Single-instance lock unavailable: application_support_missing\n";
    }

    // 5: defer to an instance that has finished launching.
    if (InstanceChannel::ask(InstanceChannel::Request::activateLaunched, 500) == true) {
        return 0;
    }

    // 6-8: the application.
    QApplication application(argc, argv);
    QApplication::setApplicationName("Farvox");
    QApplication::setDesktopFileName("com.quobel.Farvox");
    QApplication::setQuitOnLastWindowClosed(false);

    ObjectGraph graph;
    bool launched = false;
    bool activateWhenLaunched = false;
    InstanceChannel channel;
    channel.listen([&] {
        if (launched) {
            graph.delegate->handleReopen();
        } else {
            activateWhenLaunched = true;
        }
    });

    graph.build();
    graph.platform->setActivationPolicy(graph.settings->showDockIcon());
    QObject::connect(&application, &QCoreApplication::aboutToQuit,
                     [&graph] { graph.delegate->tearDown(); });
    QObject::connect(&application, &QGuiApplication::applicationStateChanged,
                     [&graph, &launched](Qt::ApplicationState state) {
                         if (!launched) {
                             return;
                         }
                         if (state == Qt::ApplicationActive) {
                             graph.delegate->applicationDidBecomeActive();
                         } else if (state == Qt::ApplicationHidden) {
                             graph.delegate->applicationDidHide();
                         }
                     });
    // Launching finishes on the first turn of the main loop.
    graph.mainQueue->post([&] {
        graph.delegate->finishLaunching();
        launched = true;
        channel.setFinishedLaunching();
        if (activateWhenLaunched) {
            graph.delegate->handleReopen();
        }
    });
    QApplication::exec();
    return 0;
}

}  // namespace farvox::shell
