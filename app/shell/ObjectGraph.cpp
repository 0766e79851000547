#include "app/shell/ObjectGraph.h"

#include "platform/linux/LinuxPermissionSource.h"

#include <QTemporaryDir>
#include <chrono>

#include "app/foundation/AppLogger.h"
#include "app/foundation/FileUserDefaults.h"
#include "app/history/HistoryFileSystem.h"
#include "app/shell/ProgramSupport.h"
#include "app/shell/ShellSettingsPageFactory.h"
#include "platform/core/MemoryLogger.h"
#include "platform/core/XdgPaths.h"

namespace farvox::shell {

namespace {

// No autostart entry: reports none and changes nothing.
class NoLoginItemController final : public foundation::LoginItemControlling {
  public:
    foundation::LoginItemPlatformStatus status() const override {
        return foundation::LoginItemPlatformStatus::notRegistered;
    }
    void registerLoginItem() override {}
    void unregisterLoginItem() override {}
};

// Agent access of the user, or, for screenshots, in the scratch folder with no server.
ShellSettingsPageFactory::AgentAccessPlaces agentAccessPlaces(const QTemporaryDir* scratch) {
    if (!scratch) {
        return agentaccess::AgentAccessServices::userPlaces();
    }
    const std::filesystem::path folder = scratch->path().toStdString();
    return {folder / "MCP" / "v1", folder / "home", [folder] { return folder / "ParlivoMCP"; }};
}

}  // namespace

ObjectGraph::~ObjectGraph() = default;

void ObjectGraph::buildModel(const std::function<void(foundation::AppSettings&)>& prepareSettings) {
    settings = std::make_unique<foundation::AppSettings>(*defaults, *clock);
    if (prepareSettings) {
        prepareSettings(*settings);
    }
    const auto systemLocale = currentSystemLocaleIdentifier();
    ai = std::make_unique<StandInAIFeature>(systemLocale);
    macro = std::make_unique<StandInMacroFeature>(systemLocale);
    loginItems = std::make_unique<foundation::LoginItemService>(*loginController, *logger);
    const bool rc003 = isRC003VoiceExtensionTestEnabled(currentArguments());
    model = std::make_unique<StandInCoreModel>(*settings, *ai, *macro, *loginItems, *transcripts,
                                               rc003, *recordings);
}

void ObjectGraph::buildHistory() {
    historyWorker = std::make_unique<core::SerialQueue>("Farvox.transcriptHistory", *clock);
    history = std::make_unique<StoreTranscriptHistoryModel>(*transcripts, *recordings, *mainQueue,
                                                            *historyWorker, *logger);
}

void ObjectGraph::buildLocalization() {
    localization = std::make_unique<foundation::LocalizationStore>(foundation::LanguageSetting{
        [this] { return settings->applicationLanguage(); },
        [this](foundation::AppLanguage language) { settings->setApplicationLanguage(language); }});
    settingsPages = std::make_unique<ShellSettingsPageFactory>(
        *localization, ShellSettingsPageFactory::History{*history, *settings, *mainQueue, *logger},
        agentAccessPlaces(scratchFolder.get()));
}

std::unique_ptr<ObjectGraph> ObjectGraph::makeApplication() {
    std::unique_ptr<ObjectGraph> graph(new ObjectGraph);
    auto& g = *graph;
    const auto paths = core::XdgPaths::fromEnvironment();
    auto& appLogger = foundation::AppLogger::shared();
    g.clock = &core::SystemClock::shared();
    g.logger = &appLogger;
    g.mainQueue = std::make_unique<qtplatform::MainQueueScheduler>(*g.clock);
    g.defaultsWriter = std::make_unique<core::SerialQueue>("Farvox.defaults");
    g.defaults = std::make_unique<foundation::FileUserDefaults>(
        foundation::FileUserDefaults::standardPath(paths.configHome), appLogger,
        foundation::FileUserDefaults::DeferredWrites{*g.mainQueue, *g.defaultsWriter});
    g.loginController = std::make_unique<foundation::XdgAutostartLoginItemController>(
        foundation::XdgAutostartLoginItemController::forUser());
    g.transcripts = std::make_unique<history::TranscriptArchiveStore>(
        history::TranscriptArchiveStore::defaultRootDirectory(), history::HistoryFileSystem::real(),
        history::userTrashOperation(), appLogger);
    g.recordings = std::make_unique<history::RecordingAssetStore>(
        history::RecordingAssetStore::defaultRootDirectory(), history::HistoryFileSystem::real(),
        history::userTrashOperation());
    g.buildModel({});

    g.buildHistory();
    g.http = std::make_unique<qtplatform::QtHttpFetcher>(*g.mainQueue);
    g.feeds = std::make_unique<ReleaseFeedClient>(*g.http, *g.mainQueue, ReleaseSource::standard());
    g.updateInformation = std::make_unique<UpdateInformationStore>(makeReleaseNotesLoader(*g.http));
    g.buildLocalization();
    g.updateDialogs = std::make_unique<QtUpdateDialogs>(*g.localization);
    const auto version = VersionInfo::current();
    const auto stableFeed = UpdateFeedConstants::stableFeedURL();
    g.updates = std::make_unique<UpdateController>(UpdateController::Dependencies{
        *g.settings, *g.updateInformation, *g.feeds, *g.mainQueue, appLogger,
        [&g, version, stableFeed](UpdaterDelegate& delegate) {
            return std::make_unique<FeedUpdater>(delegate, *g.http, *g.mainQueue, *g.updateDialogs,
                                                 version.shortVersion.value_or(""),
                                                 version.build.value_or(""), stableFeed);
        },
        [&g] { return g.localization->locale(); }, version, processEnvironment,
        stableFeed.empty() ? std::nullopt : std::optional(stableFeed)});
    g.platform = std::make_unique<QtApplicationPlatform>();
    g.permissions = linux_desktop::makeLinuxPermissionSource(*g.mainQueue);
    g.permissions->refresh();
    g.statusItem = std::make_unique<QtStatusItem>();
    g.lifecycle = std::make_unique<LogindLifecycleSource>();
    g.signals = std::make_unique<SelfPipeTerminationSignals>();
    g.delegate = std::make_unique<AppDelegate>(AppDelegate::Parts{
        *g.model, *g.updateInformation, *g.updates, *g.localization, *g.platform, *g.permissions,
        *g.statusItem, *g.lifecycle, *g.signals, *g.mainQueue, appLogger, *g.defaults, nullptr,
        version, appLogger.logPath(), [&appLogger] { appLogger.flush(std::chrono::seconds(2)); },
        *g.settingsPages});
    return graph;
}

std::unique_ptr<ObjectGraph> ObjectGraph::makeScreenshotRenderer(
    const std::function<void(foundation::AppSettings&)>& prepareSettings) {
    std::unique_ptr<ObjectGraph> graph(new ObjectGraph);
    auto& g = *graph;
    g.clock = &core::SystemClock::shared();
    g.ownedLogger = std::make_unique<core::MemoryLogger>();
    g.logger = g.ownedLogger.get();
    g.scratchFolder = std::make_unique<QTemporaryDir>();
    if (!g.scratchFolder->isValid()) {
        throw std::filesystem::filesystem_error(
            "cannot create a temporary folder: " + g.scratchFolder->errorString().toStdString(),
            std::make_error_code(std::errc::io_error));
    }
    const std::filesystem::path scratch = g.scratchFolder->path().toStdString();
    const history::TrashOperation removeItem = [](const std::filesystem::path& item,
                                                  const std::filesystem::path&) {
        std::filesystem::remove_all(item);
    };
    g.defaults = std::make_unique<foundation::MemoryUserDefaults>();
    g.loginController = std::make_unique<NoLoginItemController>();
    g.transcripts = std::make_unique<history::TranscriptArchiveStore>(
        scratch / "Transcripts" / "v1", history::HistoryFileSystem::real(), removeItem, *g.logger);
    g.recordings = std::make_unique<history::RecordingAssetStore>(
        scratch / "Recordings" / "v1", history::HistoryFileSystem::real(), removeItem);
    g.buildModel(prepareSettings);
    g.mainQueue = std::make_unique<qtplatform::MainQueueScheduler>(*g.clock);
    g.buildHistory();

    // Release notes are never fetched here.
    g.updateInformation = std::make_unique<UpdateInformationStore>(
        [](const std::string&, auto) -> qtplatform::CancellableHandle { return nullptr; });
    g.buildLocalization();
    return graph;
}

}  // namespace farvox::shell
