#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/automation/AccessibilityTextFinder.h"
#include "app/automation/ApplicationFocusService.h"
#include "app/automation/FocusTargetFinder.h"
#include "app/automation/KeyTable.h"
#include "app/automation/KeyboardInjector.h"
#include "app/automation/TextInputFocuser.h"
#include "app/foundation/AppSettings.h"
#include "app/foundation/LocalizationStore.h"
#include "app/foundation/LoginItemService.h"
#include "app/foundation/UserDefaults.h"
#include "app/history/FocusedTextReader.h"
#include "app/history/RecordingAssetStore.h"
#include "app/history/RecordingExportPanel.h"
#include "app/history/RecordingPlayer.h"
#include "app/history/TranscriptArchiveStore.h"
#include "app/model/AudioRouterAdapter.h"
#include "app/model/BridgeAppModel.h"
#include "app/model/ButtonMappingControl.h"
#include "app/onboarding/view/KeyPressOrigin.h"
#include "app/onboarding/view/PasteboardClipboard.h"
#include "app/remote/BluetoothCentral.h"
#include "app/remote/EvdevKeyEventProxy.h"
#include "app/remote/KeyboardEventSuppressor.h"
#include "app/remote/RemoteVoiceFunctionMapper.h"
#include "app/settings/ActionEditorServices.h"
#include "app/settings/SettingsPages.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/LogindLifecycleSource.h"
#include "app/shell/PermissionNotices.h"
#include "app/shell/QtApplicationPlatform.h"
#include "app/shell/QtStatusItem.h"
#include "app/shell/QtUpdateDialogs.h"
#include "app/shell/RemoteTransports.h"
#include "app/shell/SelfPipeTerminationSignals.h"
#include "app/shell/SettingsPageFactory.h"
#include "app/shell/ShellAIFeature.h"
#include "app/shell/ShellMacroFeature.h"
#include "app/shell/ShellOnboarding.h"
#include "app/shell/ShellOnboardingModel.h"
#include "app/shell/ShellSettingsDesktop.h"
#include "app/shell/ShellSettingsModel.h"
#include "app/shell/ShellUpdateInformation.h"
#include "app/shell/UpdateController.h"
#include "app/shell/UpdateFeedResolver.h"
#include "app/shell/UpdateInformationStore.h"
#include "app/ui/FileDialogs.h"
#include "app/ui/KeyboardGrab.h"
#include "app/ui/Pasteboard.h"
#include "platform/core/Clock.h"
#include "platform/core/SerialQueue.h"
#include "platform/desktop/AccessibilityReader.h"
#include "platform/desktop/ApplicationCatalog.h"
#include "platform/desktop/AudioChangeNotices.h"
#include "platform/desktop/AudioDeviceCatalog.h"
#include "platform/desktop/AudioOutputStream.h"
#include "platform/desktop/InputSourceService.h"
#include "platform/desktop/KeyEventPoster.h"
#include "platform/desktop/KeyWatcher.h"
#include "platform/desktop/PermissionSource.h"
#include "platform/desktop/UserNotifications.h"
#include "platform/desktop/WindowSystem.h"
#include "platform/qt/HttpFetcher.h"
#include "platform/qt/MainQueueScheduler.h"

class QTemporaryDir;

namespace farvox::linux_desktop {
class WaylandKeymapFollower;
}  // namespace farvox::linux_desktop

namespace farvox::shell {

// Everything the program consists of, and the one place where the real collaborators are
// chosen. Members are built in the order their users need (the order they are declared in) and
// torn down in reverse. Two variants, one factory each:
//
// - makeApplication(): the running application. The user's defaults file, the transcript and
//   recording stores in the user's data folder, the autostart entry, the runtime log, the system
//   clock and the main-queue scheduler, the desktop's real backends (sound, BlueZ, X11, AT-SPI,
//   the input methods), and everything only the application has: the update check and the
//   delegate. A backend the session lacks (no display, no sound server, no bus) is replaced by
//   one that has nothing, and the log says which part is off and why.
// - makeScreenshotRenderer(): the settings screenshot renderer. Defaults in memory, stores in a
//   temporary folder that goes with the graph, no autostart entry, a log kept in memory and the
//   system clock; the model runs over backends that have nothing (no sound, no remote, no
//   display) and is never started; the members only the application has stay empty. The user's
//   own files are never read or changed. Both variants have a main-queue scheduler (the
//   transcripts page runs its timers on it).
struct ObjectGraph {
    // Must run on the main thread with a QApplication.
    static std::unique_ptr<ObjectGraph> makeApplication();
    // `prepareSettings` adjusts the temporary preferences before anything reads them.
    static std::unique_ptr<ObjectGraph> makeScreenshotRenderer(
        const std::function<void(foundation::AppSettings&)>& prepareSettings);
    // The onboarding screenshot renderer: the settings screenshots' graph, except that every
    // permission reads as granted and the sound lists the two virtual output devices of a set-up
    // computer (nothing behind them).
    static std::unique_ptr<ObjectGraph> makeOnboardingScreenshotRenderer(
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
    std::unique_ptr<foundation::LoginItemService> loginItems;

    // The model's neighbours; each variant chooses them (see chooseDesktop and chooseInert).
    std::unique_ptr<desktop::PermissionSource> permissions;
    std::shared_ptr<desktop::AudioDeviceCatalog> audioDevices;
    std::shared_ptr<desktop::AudioOutputStreamOpener> audioStreams;
    std::shared_ptr<desktop::AudioChangeNotices> audioNotices;
    std::unique_ptr<voice::VirtualAudioOutput> audioOutput;
    std::unique_ptr<model::AudioRouterAdapter> audioRouting;
    // Lists the devices for the routing; torn down before it, once its tasks have run.
    std::unique_ptr<core::SerialQueue> audioPreparation;
    std::unique_ptr<remote::BluetoothCentralFactory> bluetooth;
    // The session's keyboard (the X display's, or the keymap the compositor sends; without either
    // one that knows nothing): recordings read keys with it, and every poster's keys are found on
    // it. Outlives them.
    std::unique_ptr<desktop::KeymapFollower> sessionKeymap;
    std::unique_ptr<desktop::KeyEventPoster> keyPoster;
    std::unique_ptr<desktop::KeyWatcher> keyWatcher;  // none: the dictation key is not watched
    std::unique_ptr<desktop::InputSourceService> inputSources;
    std::unique_ptr<desktop::WindowSystem> windows;
    std::unique_ptr<desktop::ApplicationCatalog> applications;
    std::unique_ptr<desktop::AccessibilityReader> accessibility;

    // The automation the buttons' actions run through (see buildAutomation): the key table with
    // the dictation key, the keyboard injector, the focusing of text inputs over AT-SPI and the
    // opening of applications. Where the desktop has no windows, catalog or accessibility, the
    // inert ones of InertDesktop.h take their place; they outlive the automation built over them.
    std::unique_ptr<desktop::WindowSystem> inertWindows;
    std::unique_ptr<desktop::ApplicationCatalog> inertApplications;
    std::unique_ptr<automation::KeyTable> keyTable;
    std::unique_ptr<automation::KeyboardInjector> keyboardInjector;
    std::unique_ptr<automation::AccessibilityTextFinder> textFinder;
    std::unique_ptr<automation::FocusTargetFinder> focusTargets;
    std::unique_ptr<automation::TextInputFocuser> textInputFocuser;
    std::unique_ptr<core::SerialQueue> accessibilityRefresh;  // torn down before the focuser
    std::unique_ptr<automation::ApplicationFocusService> applicationFocus;
    std::unique_ptr<core::SerialQueue> applicationFocusQueue;  // torn down before the service

    // The application's requests for a permission the buttons need: desktop notifications.
    std::unique_ptr<desktop::UserNotifications> notifications;
    std::unique_ptr<PermissionNotices> permissionNotices;

    // The remote's button mapping: the application's HID monitors over the key-event proxy and
    // its suppressor (see remote::makeRemoteButtonMapping), the screenshots' an inert one. The
    // mapping goes first, then the mapper and the filter it uses.
    std::unique_ptr<remote::EvdevKeyEventProxy> keyEventProxy;
    std::unique_ptr<remote::KeyboardEventSuppressor> keyEventSuppressor;
    std::unique_ptr<remote::RemoteVoiceFunctionMapper> voiceFunctionMapper;
    std::unique_ptr<model::ButtonMappingControl> buttonMapping;

    std::unique_ptr<voice::VoiceInputDestinationSnapshotReader> destinationReader;
    std::unique_ptr<history::FocusedTextReader> focusedText;
    std::unique_ptr<history::RecordingPlayerFactory> recordingPlayers;
    std::unique_ptr<history::RecordingExportPanel> exportPanel;
    // The running application only: the phone, watch and web remotes and their approval
    // dialogs, which the model holds (the screenshot graph's model has none).
    std::unique_ptr<RemoteTransports> remoteTransports;
    // The settings screenshots' sample phone remote, offering a made-up invitation.
    std::unique_ptr<transports::NearbyRemoteTransport> samplePhoneRemote;
    // The remote buttons' macros, over the desktop chosen above; the model holds them.
    std::unique_ptr<ShellMacroFeature> macro;
    // The one core model; also the transcripts page's history.
    std::unique_ptr<model::BridgeAppModel> model;
    // The model as the settings pages use it; help pages open only in the application.
    std::unique_ptr<ShellSettingsModel> settingsModel;
    // The model as the onboarding sees it.
    std::unique_ptr<ShellOnboardingModel> onboardingModel;
    // The model's queues: made before it, torn down before it (each runs what it was given).
    std::unique_ptr<core::SerialQueue> transcriptArchiveQueue;
    std::unique_ptr<core::SerialQueue> recordingPlaybackDiagnostics;
    std::unique_ptr<core::SerialQueue> recordingList;

    // The running application only.
    std::unique_ptr<qtplatform::HttpFetcher> http;
    std::unique_ptr<ReleaseFeedClient> feeds;
    // Both variants.
    std::unique_ptr<UpdateInformationStore> updateInformation;
    std::unique_ptr<foundation::LocalizationStore> localization;
    std::unique_ptr<SettingsPageFactory> settingsPages;
    // The running application only.
    std::unique_ptr<QtUpdateDialogs> updateDialogs;
    std::unique_ptr<UpdateController> updates;
    std::unique_ptr<QtApplicationPlatform> platform;
    // Both variants (see buildSettingsWindow): what each settings window is made of. The
    // application's reach the desktop through the platform; the screenshots' reach nothing.
    std::unique_ptr<settings::SettingsDesktop> settingsDesktop;
    std::unique_ptr<ShellUpdateInformation> settingsUpdates;
    std::unique_ptr<settings::ApplicationActivation> activation;
    std::unique_ptr<ui::QtFileDialogs> fileDialogs;
    std::unique_ptr<ui::QtPasteboard> pasteboard;
    std::unique_ptr<settings::SettingsPages> settingsWindowPages;
    // The action editor's collaborators: the automation's catalog and launcher, recordings over
    // the session's keyboard grab (see makeKeyboardGrab).
    std::unique_ptr<settings::ActionEditorServices> actionEditor;
    // The onboarding's clipboard is the kit's pasteboard; the key-press probe of its voice test
    // is there only on an X11 display of the running application, never in a Wayland session.
    std::unique_ptr<onboarding::view::PasteboardClipboard> onboardingClipboard;
    std::unique_ptr<onboarding::view::KeyPressOriginProbe> keyPressOrigins;
    // What each onboarding window is made of (over the onboarding's view of the model above).
    std::unique_ptr<onboarding::view::OnboardingWindowParts> onboardingWindow;
    std::unique_ptr<SettingsWindowParts> settingsWindow;
    std::unique_ptr<QtStatusItem> statusItem;
    std::unique_ptr<LogindLifecycleSource> lifecycle;
    std::unique_ptr<SelfPipeTerminationSignals> signals;
    std::unique_ptr<AppDelegate> delegate;

  private:
    ObjectGraph() = default;
    // The application's graph, over the user's desktop; the screenshot renderers' is inert.
    bool realDesktop = false;
    // Whether chooseDesktop found a Wayland session.
    bool waylandSession = false;
    // The settings and the features the model holds.
    void buildSettings(const std::function<void(foundation::AppSettings&)>& prepareSettings);
    // The desktop's real backends for the model, or, where the session lacks one, a backend
    // that has nothing (logged).
    void chooseDesktop();
    // The key poster of a Wayland session: the first backend that can be opened, else one that
    // fails and says why (logged). `backend` follows its backend and whether it can post.
    // The virtual keyboard carries the keymap that `keymap` follows.
    void chooseWaylandKeyPoster(const std::shared_ptr<class PostingBackendCell>& backend,
                                linux_desktop::WaylandKeymapFollower& keymap);
    // The keyboard grab of one recording, which the keys of `poster` pass: the X grab of the
    // display, or in a Wayland session the key events of our own focused window.
    std::unique_ptr<ui::KeyboardGrab> makeKeyboardGrab(desktop::KeyEventPoster& poster);
    // Backends that have nothing, for a model that is never started; for the onboarding
    // screenshots, granted permissions and the two sample output devices.
    void chooseInert(bool onboardingSamples = false);
    // Both screenshot graphs.
    static std::unique_ptr<ObjectGraph> makeScreenshotGraph(
        const std::function<void(foundation::AppSettings&)>& prepareSettings,
        bool onboardingSamples);
    // The automation over the chosen windows, catalog and accessibility reader, or over the
    // inert ones where they are missing.
    void buildAutomation();
    // The phone, watch and web remotes, before the model that holds them.
    void buildRemoteTransports(std::optional<std::string> version);
    // The macro engine over the chosen desktop, in the user's folder or the scratch folder.
    void buildMacros();
    // The model over the chosen neighbours, with the routing attached to it.
    void buildModel(std::string version);
    void buildLocalization();
    // The settings window's parts, after the localisation and (in the application) the platform.
    void buildSettingsWindow(std::optional<std::string> version);
    // The onboarding window's parts, after the settings window's desktop.
    void buildOnboarding(const VersionInfo& version);
};

}  // namespace farvox::shell
