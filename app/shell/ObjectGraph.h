#pragma once

#include <functional>
#include <memory>

#include "app/foundation/AppSettings.h"
#include "app/foundation/LocalizationStore.h"
#include "app/foundation/LoginItemService.h"
#include "app/foundation/UserDefaults.h"
#include "app/history/RecordingAssetStore.h"
#include "app/history/TranscriptArchiveStore.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/LogindLifecycleSource.h"
#include "app/shell/QtApplicationPlatform.h"
#include "app/shell/QtStatusItem.h"
#include "app/shell/QtUpdateDialogs.h"
#include "app/shell/SelfPipeTerminationSignals.h"
#include "app/shell/SettingsPageFactory.h"
#include "app/shell/ShellAIFeature.h"
#include "app/shell/StandIns.h"
#include "app/shell/StoreTranscriptHistoryModel.h"
#include "app/shell/UpdateController.h"
#include "app/shell/UpdateFeedResolver.h"
#include "app/shell/UpdateInformationStore.h"
#include "platform/core/Clock.h"
#include "platform/core/SerialQueue.h"
#include "platform/desktop/PermissionSource.h"
#include "platform/qt/HttpFetcher.h"
#include "platform/qt/MainQueueScheduler.h"

class QTemporaryDir;

namespace farvox::shell {

// Everything the program consists of, and the one place where the real collaborators are
// chosen. Members are built in the order their users need (the order they are declared in) and
// torn down in reverse. Two variants, one factory each:
//
// - makeApplication(): the running application. The user's defaults file, the transcript and
//   recording stores in the user's data folder, the autostart entry, the runtime log, the system
//   clock and the main-queue scheduler, and everything only the application has: the update
//   check, the desktop backends and the delegate.
// - makeScreenshotRenderer(): the settings screenshot renderer. Defaults in memory, stores in a
//   temporary folder that goes with the graph, no autostart entry, a log kept in memory and the
//   system clock; the members only the application has stay empty. The user's own files are
//   never read or changed. Both variants have a main-queue scheduler (the transcripts page runs
//   its timers on it).
struct ObjectGraph {
    // Must run on the main thread with a QApplication.
    static std::unique_ptr<ObjectGraph> makeApplication();
    // `prepareSettings` adjusts the temporary preferences before anything reads them.
    static std::unique_ptr<ObjectGraph> makeScreenshotRenderer(
        const std::function<void(foundation::AppSettings&)>& prepareSettings);
    ~ObjectGraph();

    // Both variants; each variant chooses the first six.
    const core::Clock* clock = nullptr;
    core::Logger* logger = nullptr;
    std::unique_ptr<core::Logger> ownedLogger;     // screenshots: the log in memory
    std::unique_ptr<QTemporaryDir> scratchFolder;  // screenshots: the stores' folder
    // Before the defaults, which write through them until they are gone.
    std::unique_ptr<qtplatform::MainQueueScheduler> mainQueue;
    std::unique_ptr<core::SerialQueue> defaultsWriter;  // application: the preferences file
    std::unique_ptr<foundation::UserDefaults> defaults;
    std::unique_ptr<foundation::LoginItemControlling> loginController;
    std::unique_ptr<history::TranscriptArchiveStore> transcripts;
    std::unique_ptr<history::RecordingAssetStore> recordings;
    std::unique_ptr<foundation::AppSettings> settings;
    std::unique_ptr<ShellAIFeature> ai;
    std::unique_ptr<StandInMacroFeature> macro;
    std::unique_ptr<foundation::LoginItemService> loginItems;
    std::unique_ptr<StandInCoreModel> model;
    // The transcript history of the transcripts page, over the two stores until the core model
    // provides it. Its worker is made first and torn down first, so no store operation runs
    // once the history model is gone.
    std::unique_ptr<StoreTranscriptHistoryModel> history;
    std::unique_ptr<core::SerialQueue> historyWorker;
    // The running application only.
    std::unique_ptr<qtplatform::QtHttpFetcher> http;
    std::unique_ptr<ReleaseFeedClient> feeds;
    // Both variants.
    std::unique_ptr<UpdateInformationStore> updateInformation;
    std::unique_ptr<foundation::LocalizationStore> localization;
    std::unique_ptr<SettingsPageFactory> settingsPages;
    // The running application only.
    std::unique_ptr<QtUpdateDialogs> updateDialogs;
    std::unique_ptr<UpdateController> updates;
    std::unique_ptr<QtApplicationPlatform> platform;
    std::unique_ptr<desktop::PermissionSource> permissions;
    std::unique_ptr<QtStatusItem> statusItem;
    std::unique_ptr<LogindLifecycleSource> lifecycle;
    std::unique_ptr<SelfPipeTerminationSignals> signals;
    std::unique_ptr<AppDelegate> delegate;

  private:
    ObjectGraph() = default;
    // From the settings to the model, over the collaborators the variant chose.
    void buildModel(const std::function<void(foundation::AppSettings&)>& prepareSettings);
    void buildHistory();
    void buildLocalization();
};

}  // namespace farvox::shell
