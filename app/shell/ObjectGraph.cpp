/*
 * Builds and owns the application's objects, either over the real desktop and the user's files or,
 * for screenshots, over inert parts and a scratch folder. Both forms run the same build steps, and
 * a step dereferences what earlier ones made, so the order is fixed: settings, desktop
 * (chooseDesktop or chooseInert, which run buildAutomation), model, localization, settings window
 * with the onboarding. A part the desktop lacks stays null or gets a replacement that does
 * nothing, and later steps test for the null. The objects refer to one another by plain references
 * and pointers into the graph, so a part must not be replaced once others are built on it.
 */
#include "app/shell/ObjectGraph.h"

#include <QApplication>

#include "app/settings/QtApplicationActivation.h"
#include "app/ui/QtKeyEventGrab.h"
#include "app/ui/XcbKeyboardGrab.h"

#include <QDBusConnection>
#include <QDir>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <chrono>
#include <cstdlib>
#include <mutex>

#include "app/automation/AccessibilityTextInputFocuser.h"
#include "app/automation/ApplicationAliases.h"
#include "app/foundation/AppLogger.h"
#include "app/foundation/FileUserDefaults.h"
#include "app/history/HistoryFileSystem.h"
#include "app/history/view/RecordingExportDialog.h"
#include "app/remote/BluezBluetoothCentral.h"
#include "app/remote/EvdevKeymap.h"
#include "app/remote/HidButtonMapping.h"
#include "app/remote/ScriptedBluetoothCentral.h"
#include "app/shell/InertDesktop.h"
#include "app/shell/NetworkPlugin.h"
#include "app/shell/PreferencesNotice.h"
#include "app/shell/ProgramSupport.h"
#include "app/shell/ShellSettingsPageFactory.h"
#include "app/voice/DesktopDestinationSnapshotReader.h"
#include "app/voice/InputSourceFunctions.h"
#include "app/voice/VirtualMicrophone.h"
#include "platform/core/MemoryLogger.h"
#include "platform/core/XdgPaths.h"
#include "platform/linux/AtspiAccessibilityReader.h"
#include "platform/linux/DbusInputSourceService.h"
#include "platform/linux/DbusUserNotifications.h"
#include "platform/linux/EwmhWindowSystem.h"
#include "platform/linux/GioApplicationCatalog.h"
#include "platform/linux/LinuxPermissionSource.h"
#include "platform/linux/PortalKeyEventPoster.h"
#include "platform/linux/PulseAudio.h"
#include "platform/linux/WaylandApplicationCatalog.h"
#include "platform/linux/WaylandKeyPosting.h"
#include "platform/linux/WaylandKeymapFollower.h"
#include "platform/linux/WaylandVirtualKeyboardPoster.h"
#include "platform/linux/WaylandWindowSystem.h"
#include "platform/linux/X11KeymapFollower.h"
#include "platform/linux/XInputKeyWatcher.h"
#include "platform/linux/XcbKeyEventPoster.h"
#include "remote-transports/ComputerName.h"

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

// This application's desktop-file ID: never the frontmost application of a recording.
constexpr const char* kOwnDesktopID = "com.quobel.Farvox";

// Agent access of the user, or, for screenshots, in the scratch folder with no server.
agentaccess::AgentAccessServices::Places agentAccessPlaces(const QTemporaryDir* scratch) {
    // No scratch folder means the real application, which works in the user's own places.
    if (!scratch) {
        return agentaccess::AgentAccessServices::userPlaces();
    }
    const std::filesystem::path folder = scratch->path().toStdString();
    // The three places lie inside the scratch folder, so a screenshot leaves the user's agent
    // setup alone. The lambda copies `folder` because it is called after this function has
    // returned.
    return {folder / "MCP" / "v1", folder / "home", [folder] { return folder / "ParlivoMCP"; }};
}

}  // namespace

// The key poster's backend as last heard on the main queue, for the readers on other threads.
class PostingBackendCell {
  public:
    void set(desktop::PostingBackend backend) {
        std::lock_guard lock(mutex_);
        backend_ = std::move(backend);
    }
    // Returns a copy: a reference would let a reader see the strings while set() replaces them on
    // the main queue.
    desktop::PostingBackend get() const {
        std::lock_guard lock(mutex_);
        return backend_;
    }

  private:
    mutable std::mutex mutex_;
    desktop::PostingBackend backend_;
};

ObjectGraph::~ObjectGraph() {
    // The routing outlives the model it asks; from here on it asks nobody.
    if (audioRouting) {
        // `audioRouting` is null when building stopped before buildModel() made it, as when
        // makeScreenshotGraph() throws because there is no temporary folder; hence the test.
        audioRouting->attach(nullptr);
    }
}

// Needs `defaults`, `clock`, `logger` and `loginController`. `prepareSettings` runs before the AI
// feature and the later parts are built, so they find the prepared values from the start.
void ObjectGraph::buildSettings(
    const std::function<void(foundation::AppSettings&)>& prepareSettings) {
    settings = std::make_unique<foundation::AppSettings>(*defaults, *clock);
    if (prepareSettings) {
        prepareSettings(*settings);
    }
    const auto systemLocale = currentSystemLocaleIdentifier();
    // The scratch folder is what tells the two graphs apart here, so makeScreenshotGraph() has to
    // make it before calling this. Otherwise the screenshots would get the AI feature meant for
    // the application.
    ai = scratchFolder ? ShellAIFeature::forScreenshots(
                             *defaults, *clock, scratchFolder->path().toStdString(), systemLocale)
                       : ShellAIFeature::forApplication(*defaults, *logger, *clock, systemLocale);
    loginItems = std::make_unique<foundation::LoginItemService>(*loginController, *logger);
}

// Opens the parts of the real desktop and logs what is missing instead of failing. The order
// matters: the Wayland poster comes before the permission source that reads its state, and
// windows, applications and accessibility are settled before buildAutomation(), whose key table
// and injector the button mapping then takes.
void ObjectGraph::chooseDesktop() {
    // Gives lines of one form, for example "DESKTOP bluetooth off reason=no_system_bus".
    const auto off = [this](const std::string& part, const std::string& reason) {
        logger->log("DESKTOP " + part + " off reason=" + reason);
    };
    const auto platform = QGuiApplication::platformName().toStdString();
    // True under XWayland as well, where Qt also runs on xcb. That is why the X11 parts below ask
    // for `hasDisplay && !wayland` and not for the display alone.
    const bool hasDisplay = platform == "xcb";
    if (platform == "wayland") {
        // Windows on the compositor itself: no X display is needed, and none is missing.
        logger->log("DESKTOP display on platform=wayland");
    } else if (!hasDisplay) {
        off("display", "no_x11_display platform=" + platform);
    }
    // Keys on Wayland: XTest would reach XWayland's clients alone, also when this program runs
    // under XWayland, so a Wayland session posts through its own backends. Whether one of them can
    // post is the synthetic-input half of the accessibility permission.
    const bool wayland =
        linux_desktop::isWaylandSession([](const char* name) -> std::optional<std::string> {
            const char* value = std::getenv(name);
            return value ? std::optional<std::string>(value) : std::nullopt;
        });
    // Kept for later steps: makeKeyboardGrab() and buildOnboarding() choose by it too.
    waylandSession = wayland;
    // Outside a Wayland session both this and `syntheticInput` stay empty, and the permission
    // source and the accessibility reader get them that way.
    linux_desktop::PermissionPlaces permissionPlaces;
    std::function<bool()> syntheticInput;
    if (wayland) {
        auto keymap = linux_desktop::makeWaylandKeymapFollower();
        // Shared with the readers' threads, which may outlive the poster while the graph goes.
        auto backend = std::make_shared<PostingBackendCell>();
        // `permissions` does not exist yet, so an announcement made during this call skips its
        // refresh. The first refresh() below comes after the cell has been filled and makes up for
        // it.
        chooseWaylandKeyPoster(backend, *keymap);
        // Moving the pointer leaves the follower itself in place, so the reference the virtual
        // keyboard poster was given stays valid.
        sessionKeymap = std::move(keymap);
        syntheticInput = [backend] { return backend->get().canPost(); };
        permissionPlaces.syntheticInput = [backend] { return backend->get(); };
    }
    permissions = linux_desktop::makeLinuxPermissionSource(*mainQueue, permissionPlaces);
    permissions->refresh();

    // Sound: libpulse connects on first use and again after the server went away, so a missing
    // server only shows in the audio status.
    auto pulse = linux_desktop::makePulseAudioServices();
    audioDevices = pulse.catalog;
    audioStreams = pulse.output;
    audioNotices = pulse.notices;

    // Bluetooth: without the system bus the remotes' adapter stays off.
    if (!QDBusConnection::systemBus().isConnected()) {
        off("bluetooth", "no_system_bus");
    }
    bluetooth = std::make_unique<remote::BluezBluetoothCentralFactory>(*mainQueue);

    // Keys, windows and the focused field: X11 and AT-SPI. On Wayland the windows are the
    // compositor's, also for this program under XWayland, whose EWMH lists XWayland's alone.
    // Under XWayland, XTest and XInput reach and hear XWayland's own clients alone.
    if (hasDisplay && !wayland) {
        sessionKeymap = linux_desktop::makeX11KeymapFollower();
        // May come back null. The replacement further down then steps in, and the log says
        // no_xtest.
        keyPoster = linux_desktop::makeXcbKeyEventPoster(*clock);
        if (keyPoster) {
            logger->log("DESKTOP synthetic_input on backend=" + keyPoster->postingBackend().name);
        }
        keyWatcher = linux_desktop::makeXInputKeyWatcher(*mainQueue);
        windows = linux_desktop::makeEwmhWindowSystem();
    }
    // Held by its concrete type for now, because the application catalog below needs its
    // activationToken(). It moves into `windows` after that.
    std::unique_ptr<linux_desktop::WaylandWindowSystem> waylandWindows;
    if (wayland) {
        waylandWindows = linux_desktop::makeWaylandWindowSystem(
            {{}, kOwnDesktopID, [] { return linux_desktop::readAtspiActiveWindow(); }});
        logger->log("DESKTOP windows degraded reason=" + waylandWindows->degradedReason());
    }
    // On Wayland chooseWaylandKeyPoster() has already set a poster, so this is for X11 without one
    // or for no display. buildAutomation() dereferences the poster, so it must not stay null. With
    // Qt on "offscreen" outside a Wayland session, neither this step nor the key watch below logs
    // a line: the display's own line already gave the reason.
    if (!keyPoster) {
        if (hasDisplay && !wayland) {
            off("synthetic_input", "no_xtest");
        }
        keyPoster = std::make_unique<desktop::UnavailableKeyEventPoster>();
    }
    if (wayland) {
        // No client may watch the keys a Wayland session gives other applications.
        off("key_watch", "wayland");
    } else if (!keyWatcher && hasDisplay) {
        off("key_watch", "no_xinput");
    }
    if (!QDBusConnection::sessionBus().isConnected()) {
        off("input_sources", "no_session_bus");
    }
    // The engines are looked up in the settings when the service asks, not fixed here.
    inputSources = linux_desktop::makeDbusInputSourceService(
        [this] { return voice::namedInputSourceEngines(*settings); });
    if (waylandWindows) {
        // Taken before the move below. The window system stays at the same address under its new
        // owner, so the catalog's lambda can go on using this pointer as long as `windows` lives.
        auto* compositor = waylandWindows.get();
        applications = linux_desktop::makeWaylandApplicationCatalog(
            *waylandWindows, kOwnDesktopID, [compositor](const std::string& desktopId) {
                return compositor->activationToken(desktopId);
            });
        windows = std::move(waylandWindows);
    } else if (windows) {
        applications = linux_desktop::makeGioApplicationCatalog(*windows, kOwnDesktopID);
    }
    if (windows) {
        // Wherever `windows` is set, one of the two branches above has made `applications` as
        // well, so both readers can take references to it.
        accessibility = linux_desktop::makeAtspiAccessibilityReader(syntheticInput);
        destinationReader = std::make_unique<voice::DesktopDestinationSnapshotReader>(
            *accessibility, *applications);
        focusedText =
            std::make_unique<history::DesktopFocusedTextReader>(*accessibility, *applications);
    } else {
        // Without windows no application is in front, so no field is read and nothing typed is
        // captured; the log says so on every session, a Wayland one included.
        off("windows", hasDisplay ? "display_unreadable" : "no_window_system");
        destinationReader = std::make_unique<NoDestinationSnapshotReader>();
        focusedText = std::make_unique<NoFocusedTextReader>();
    }

    // Makes the `keyTable` and `keyboardInjector` that the button mapping below binds. It also
    // settles which catalog and window system the later steps use.
    buildAutomation();

    // No system prompt grants a permission here: a notification names what is missing.
    notifications = linux_desktop::makeDbusUserNotifications(*logger, "Farvox");
    // `localization` is made much later, in buildLocalization(). The lambda looks for it at each
    // call, so a notice asked for before then shows its key instead of failing, and later ones
    // show the text.
    permissionNotices =
        std::make_unique<PermissionNotices>(*notifications, [this](std::string_view key) {
            return localization ? localization->string(key) : std::string(key);
        });

    // The remote's buttons: the HID monitors, the key-event proxy over the remote's input-event
    // nodes and the remapping of its voice key. The mapper is the model's too.
    auto mapping = remote::makeRemoteButtonMapping(remote::RemoteButtonMappingEnvironment{
        .mainQueue = *mainQueue,
        .logger = *logger,
        .settings = *settings,
        .permissions = *permissions,
        .keyTable = *keyTable,
        .injector = *keyboardInjector,
        .frontmostApplicationID = [this]() -> std::optional<std::string> {
            // No catalog and no application in front both give nullopt.
            if (!applications) {
                return std::nullopt;
            }
            const auto frontmost = applications->frontmostApplication();
            return frontmost ? frontmost->identity : std::nullopt;
        },
        .requestPermission =
            [this](remote::MissingPermission permission) {
                permissionNotices->request(permission);
            },
    });
    keyEventProxy = std::move(mapping.keyEventProxy);
    keyEventSuppressor = std::move(mapping.suppressor);
    voiceFunctionMapper = std::move(mapping.mapper);
    buttonMapping = std::move(mapping.mapping);

    // Playback of recordings on the default output, and the export's save dialog.
    recordingPlayers = history::makeRecordingPlayerFactory(*audioStreams, *mainQueue);
    exportPanel = std::make_unique<history::view::FileDialogRecordingExportPanel>();
}

// Picks the poster for a Wayland session and keeps `cell` up to date with what it can do. A poster
// whose state is known is announced before this returns; the portal's may answer later and then
// calls `announce` itself, which is why `announce` captures what it needs by value.
void ObjectGraph::chooseWaylandKeyPoster(const std::shared_ptr<PostingBackendCell>& cell,
                                         linux_desktop::WaylandKeymapFollower& keymap) {
    // Shared because the portal's poster gets a copy of `announce`: both copies have to know what
    // was logged last, or the same backend would be logged twice. It starts empty, so the first
    // backend differs from it and is logged.
    auto logged = std::make_shared<std::optional<desktop::PostingBackend>>();
    const auto announce = [this, cell, logged](const desktop::PostingBackend& backend) {
        // Set before the refresh below, because the permission source reads the synthetic-input
        // state from this cell and would otherwise see the old one.
        cell->set(backend);
        if (*logged != backend) {
            *logged = backend;
            logger->log(backend.canPost()
                            ? "DESKTOP synthetic_input on backend=" + backend.name
                            : "DESKTOP synthetic_input off reason=" + backend.unavailableReason);
        }
        // Null while chooseDesktop() is still choosing the poster; an announcement that comes
        // after the permission source is made does refresh it.
        if (permissions) {
            permissions->refresh();
        }
    };
    const auto stateFolder = core::XdgPaths::fromEnvironment().stateHome / "Farvox";
    // The portal's poster calls `announce` itself once the desktop has answered whether it may
    // post.
    bool announcesItself = false;
    // In order of preference: the desktop's portal (GNOME, KDE), the wlroots virtual keyboard
    // (sway, Hyprland, river), then uinput, which works under any compositor.
    const std::vector<linux_desktop::KeyPosterCandidate> candidates{
        {"portal",
         [&]() -> linux_desktop::KeyPosterOpening {
             // A reason without a poster marks this candidate as unusable.
             if (auto reason = linux_desktop::remoteDesktopPortalUnavailableReason();
                 !reason.empty()) {
                 return {nullptr, std::move(reason)};
             }
             auto poster = linux_desktop::makePortalKeyEventPoster(*clock, *mainQueue,
                                                                   {stateFolder, {}}, announce);
             // Stays false when no portal poster could be made, so whichever poster is chosen
             // instead is announced below.
             announcesItself = poster != nullptr;
             return {std::move(poster), ""};
         }},
        {"virtual_keyboard",
         [this, &keymap] {
             return linux_desktop::makeWaylandVirtualKeyboardPoster(*clock, {}, &keymap);
         }},
        {"uinput", [this] { return linux_desktop::openUinputKeyEventPoster(*clock); }},
    };
    keyPoster = linux_desktop::chooseKeyEventPoster(candidates);
    const auto backend = keyPoster->postingBackend();
    // Two examples. uinput does not announce itself, so its state is logged here whether or not it
    // can post. A portal poster still waiting for the desktop's answer cannot post yet: the cell
    // gets that state, but no "off" line is logged for what may turn on a moment later.
    if (!announcesItself || backend.canPost()) {
        announce(backend);
    } else {
        cell->set(backend);
    }
}

// Makes a new grab at each call, owned by the caller. It relies on buildAutomation() having set
// `keyTable` and `sessionKeymap`, and `poster` is passed by reference, so it has to outlive the
// grab.
std::unique_ptr<ui::KeyboardGrab> ObjectGraph::makeKeyboardGrab(desktop::KeyEventPoster& poster) {
    // No client may take the keyboard of a Wayland session, also not under XWayland: there a
    // recording reads the key events of our own focused window.
    if (waylandSession) {
        return ui::makeQtKeyEventGrab(*keyTable, {std::ref(poster)}, *mainQueue, *sessionKeymap);
    }
    return ui::makeXcbKeyboardGrab(*keyTable, {std::ref(poster)}, *mainQueue, *sessionKeymap);
}

// The screenshots' counterpart of chooseDesktop(). It leaves `windows`, `applications`,
// `accessibility`, `inputSources` and `keyWatcher` null, and the later steps put in their
// replacements. With `onboardingSamples` the permissions read as granted and sample audio devices
// are there; without it the permissions are unread and there are no devices.
void ObjectGraph::chooseInert(bool onboardingSamples) {
    if (onboardingSamples) {
        permissions = std::make_unique<GrantedPermissionSource>();
        // One object takes the three audio roles, so the catalog, the output and the notices speak
        // of the same devices.
        const auto samples = std::make_shared<SampleAudioDevices>();
        audioDevices = samples;
        audioStreams = samples;
        audioNotices = samples;
    } else {
        permissions = std::make_unique<UnreadPermissionSource>();
        const auto none = std::make_shared<NoAudioDevices>();
        audioDevices = none;
        audioStreams = none;
        audioNotices = none;
    }
    bluetooth = std::make_unique<remote::ScriptedBluetoothWorld>(
        *mainQueue, remote::CentralManagerState::poweredOff);
    // The list of mapping services is empty, so this mapper finds no device to remap.
    voiceFunctionMapper = std::make_unique<remote::RemoteVoiceFunctionMapper>(
        [] { return std::vector<remote::RemoteVoiceMappingService>{}; }, *logger);
    buttonMapping = std::make_unique<NoRemoteButtonMapping>();
    keyPoster = std::make_unique<desktop::UnavailableKeyEventPoster>();
    destinationReader = std::make_unique<NoDestinationSnapshotReader>();
    focusedText = std::make_unique<NoFocusedTextReader>();
    // Comes last because the injector is built on the key poster chosen above.
    buildAutomation();
}

// Builds what types keys and brings applications and text fields into focus, on whatever the
// desktop step left behind. It needs `keyPoster` set; the other desktop parts may be null.
void ObjectGraph::buildAutomation() {
    desktop::WindowSystem* windowSystem = windows.get();
    // The replacement goes into a member of its own and `windows` stays null, so later tests of
    // `windows` still tell that there is no real window system.
    if (!windowSystem) {
        inertWindows = std::make_unique<NoWindowSystem>();
        windowSystem = inertWindows.get();
    }
    // Handled the same way: after this, either `applications` or `inertApplications` is set. The
    // later steps rely on that when they write `applications ? *applications :
    // *inertApplications`.
    desktop::ApplicationCatalog* catalog = applications.get();
    if (!catalog) {
        inertApplications = std::make_unique<NoApplicationCatalog>(*mainQueue);
        catalog = inertApplications.get();
    }
    keyTable = std::make_unique<automation::KeyTable>(settings->dictationKey());
    // Already set on X11 and Wayland by chooseDesktop(). The replacement is needed because
    // makeKeyboardGrab() dereferences the keymap without a test.
    if (!sessionKeymap) {
        sessionKeymap = std::make_unique<NoKeymap>();
    }
    // Built on the poster and window system as they are now, so neither may be exchanged
    // afterwards.
    keyboardInjector = std::make_unique<automation::KeyboardInjector>(
        *keyPoster, *windowSystem, *keyTable, sessionKeymap.get());
    // Without accessibility, `textFinder` and `focusTargets` stay null. The action editor tests
    // `focusTargets` for that, while the focus service below gets a focuser in both cases.
    if (accessibility) {
        textFinder = std::make_unique<automation::AccessibilityTextFinder>(
            *accessibility, *logger, automation::catalogApplicationIdentity(*catalog));
        focusTargets =
            std::make_unique<automation::FocusTargetFinder>(*textFinder, *keyboardInjector);
        accessibilityRefresh =
            std::make_unique<core::SerialQueue>("Farvox.accessibility-refresh", *clock);
        textInputFocuser = std::make_unique<automation::AccessibilityTextInputFocuser>(
            automation::AccessibilityTextInputFocuser::Collaborators{
                *textFinder, *focusTargets, *keyboardInjector, *accessibilityRefresh});
    } else {
        textInputFocuser = std::make_unique<NoTextInputFocuser>();
    }
    applicationFocusQueue = std::make_unique<core::SerialQueue>(
        automation::ApplicationFocusService::kFocusQueueLabel, *clock);
    applicationFocus = std::make_unique<automation::ApplicationFocusService>(
        automation::ApplicationFocusService::Collaborators{
            .catalog = *catalog,
            .injector = *keyboardInjector,
            .accessibility = *textInputFocuser,
            .logger = *logger,
            .focusQueue = *applicationFocusQueue,
            .mainQueue = *mainQueue,
        });
}

// Has to run before buildModel(), which takes the phone, watch and web remotes from here. The
// screenshots skip this step, and `remoteTransports` stays null.
void ObjectGraph::buildRemoteTransports(std::optional<std::string> version) {
    // Asked once at start-up: the name may take the system bus a moment.
    remoteTransports = std::make_unique<RemoteTransports>(RemoteTransports::Environment{
        *mainQueue, *logger, transports::computerName(), std::move(version)});
}

// Runs after buildAutomation(), which provides the injector and the inert replacements. The
// screenshots keep their macros below the scratch folder. `accessibility` goes in as a pointer
// because it may be null.
void ObjectGraph::buildMacros() {
    const auto root = scratchFolder ? std::filesystem::path(scratchFolder->path().toStdString()) /
                                          "Far Vox" / "Macros"
                                    : ShellMacroFeature::userRoot();
    macro = std::make_unique<ShellMacroFeature>(
        ShellMacroFeature::Desktop{
            .mainQueue = *mainQueue,
            .clock = *clock,
            .applications = applications ? *applications : *inertApplications,
            .windows = windows ? *windows : *inertWindows,
            .accessibility = accessibility.get(),
            .keyboard = keyboardInjector.get(),
        },
        root, currentSystemLocaleIdentifier());
}

// Makes the macros, the audio parts and the work queues first, since the model takes references to
// them. It needs the settings, the stores and the desktop parts, and `remoteTransports` or
// `samplePhoneRemote` if the model is to have remotes.
void ObjectGraph::buildModel(std::string version) {
    buildMacros();
    audioOutput = std::make_unique<voice::VirtualAudioOutput>(*audioDevices, *audioStreams,
                                                              *mainQueue, *logger);
    // Shared: the onboarding model made in buildOnboarding() gets this same queue.
    audioPreparation = std::make_unique<core::SerialQueue>("Farvox.audioPreparation", *clock);
    audioRouting = std::make_unique<model::AudioRouterAdapter>(
        *settings, *audioOutput, *audioDevices, *audioNotices, *mainQueue, *audioPreparation,
        *logger);
    transcriptArchiveQueue =
        std::make_unique<core::SerialQueue>("Farvox.transcriptArchive.operations", *clock);
    recordingPlaybackDiagnostics =
        std::make_unique<core::SerialQueue>("Farvox.recordingPlayback.diagnostics", *clock);
    recordingList = std::make_unique<core::SerialQueue>("Farvox.recordingAssets", *clock);

    // The input sources and the key watcher only where the desktop has them.
    voice::PreferredInputSourceMonitor::Operations inputSourceOperations;
    // `keyWatcher` may be null even where input sources exist, as on Wayland, so it is passed as a
    // pointer.
    if (inputSources) {
        inputSourceOperations =
            voice::preferredInputSourceOperations(*inputSources, keyWatcher.get(), *settings);
    } else {
        // Without input sources the operations are still filled in, because calling an empty
        // std::function would throw. A switch answers notApplicable and there is no current
        // source. installMonitor gives no token, so removeMonitor has nothing to undo.
        inputSourceOperations.prepareInputSource = [](foundation::OnboardingVoiceTool) {
            return foundation::OnboardingInputSourceSwitchResult::notApplicable;
        };
        inputSourceOperations.currentInputSourceID = [] { return std::optional<std::string>(); };
        inputSourceOperations.restoreInputSource = [](const std::string&) {
            return foundation::OnboardingInputSourceSwitchResult::notApplicable;
        };
        inputSourceOperations.installMonitor = [](std::function<void(bool)>) {
            return std::optional<voice::PreferredInputSourceMonitor::MonitorToken>();
        };
        inputSourceOperations.removeMonitor = [](voice::PreferredInputSourceMonitor::MonitorToken) {
        };
    }

    // Most of these are references to members of the graph, which therefore has to keep them alive
    // for the model. Designated initializers must follow the order in which Dependencies declares
    // its fields, so a new one has to go in at its declared place.
    model = std::make_unique<model::BridgeAppModel>(model::BridgeAppModel::Dependencies{
        .settings = *settings,
        .privateFeature = *ai,
        .macroFeature = *macro,
        .loginItemService = *loginItems,
        .transcriptArchiveStore = *transcripts,
        .recordingAssetStore = *recordings,
        .rc003VoiceExtensionTestEnabled = isRC003VoiceExtensionTestEnabled(currentArguments()),
        .version = std::move(version),
        .mainQueue = *mainQueue,
        .transcriptArchiveOperationQueue = *transcriptArchiveQueue,
        .recordingPlaybackDiagnosticQueue = *recordingPlaybackDiagnostics,
        .recordingListQueue = *recordingList,
        .logger = *logger,
        .audioOutput = *audioOutput,
        .audioRouting = *audioRouting,
        .buttonMapping = *buttonMapping,
        .voiceFunctionMapper = *voiceFunctionMapper,
        .bluetoothCentrals = *bluetooth,
        .keyPoster = *keyPoster,
        .permissions = *permissions,
        .inputSourceOperations = std::move(inputSourceOperations),
        .destinationReader = *destinationReader,
        .applicationAliases = automation::ApplicationAliases::shared(),
        .focusedTextReader = *focusedText,
        .frontmostApplication = [this]() -> std::optional<history::RecordingApplication> {
            if (!applications) {
                return std::nullopt;
            }
            return history::frontmostBundleIdentifier(*applications, std::string(kOwnDesktopID));
        },
        .makeRecordingPlayer =
            [this](const std::filesystem::path& file) -> std::unique_ptr<history::RecordingPlayer> {
            // chooseInert() makes no player factory, so in the screenshots a request for playback
            // ends in this error. `exportPanel` below is null there for the same reason.
            if (!recordingPlayers) {
                throw history::RecordingPlayerError(
                    history::RecordingPlayerError::Code::unreadableFile, "no playback here");
            }
            // The playback runs to its end with nothing more to do.
            return recordingPlayers->makePlayer(file, {});
        },
        .exportPanel = exportPanel.get(),
        .keyboardInjector = *keyboardInjector,
        .applicationFocus = *applicationFocus,
        .phoneRemote = remoteTransports ? remoteTransports->phone.get() : samplePhoneRemote.get(),
        .watchRemote = remoteTransports ? remoteTransports->watch.get() : nullptr,
        .webRemote = remoteTransports ? remoteTransports->web.get() : nullptr,
        .approvalDialogs = remoteTransports ? remoteTransports->approvalDialogs.get() : nullptr,
        .computerName = remoteTransports ? remoteTransports->computerName : std::string(),
    });
    // The routing and the model need each other. The routing is made first without a model, the
    // model takes it by reference, and this call closes the circle; the destructor opens it again.
    audioRouting->attach(model.get());
    settingsModel = std::make_unique<ShellSettingsModel>(
        *model, audioRouting->router(), *permissions, [this](const std::string& url) {
            // Tested when a link is opened, not now: makeApplication() sets `platform` after this
            // step, and in the screenshots it stays null, so a link opens nothing.
            if (platform) {
                platform->openURL(url);
            }
        });
}

// Comes after buildModel(), because the pages take the model and the macros. The store keeps no
// language setting of its own here: it is handed functions that read and write the one in
// `settings`.
void ObjectGraph::buildLocalization() {
    localization = std::make_unique<foundation::LocalizationStore>(foundation::LanguageSetting{
        [this] { return settings->applicationLanguage(); },
        [this](foundation::AppLanguage language) { settings->setApplicationLanguage(language); }});
    fileDialogs = std::make_unique<ui::QtFileDialogs>();
    // The agent access page gets the catalog as a pointer that may be null, while the macros page
    // gets the inert catalog in that case.
    settingsPages = std::make_unique<ShellSettingsPageFactory>(
        *localization, ShellSettingsPageFactory::History{*model, *settings, *mainQueue, *logger},
        ShellSettingsPageFactory::AIPolish{ai->feature(), ai->mainQueue()},
        ShellSettingsPageFactory::AgentAccess{agentAccessPlaces(scratchFolder.get()),
                                              applications.get()},
        ShellSettingsPageFactory::WebRemoteSheet{*model, *clock},
        ShellSettingsPageFactory::Macros{
            .feature = *macro,
            .makeGrab = [this] { return makeKeyboardGrab(*keyPoster); },
            .permissions = *permissions,
            .applications = applications ? *applications : *inertApplications,
            .fileDialogs = *fileDialogs,
        });
}

// Needs `localization` and `settingsPages` from buildLocalization(), and `updateInformation`. If
// `platform` is to be used it must already be set, since its absence selects the inert desktop and
// activation.
void ObjectGraph::buildSettingsWindow(std::optional<std::string> version) {
    if (platform) {
        settingsDesktop =
            std::make_unique<ShellSettingsDesktop>(*platform, [this] { permissions->refresh(); });
        activation = std::make_unique<settings::QtApplicationActivation>();
    } else {
        settingsDesktop = std::make_unique<InertSettingsDesktop>();
        activation = std::make_unique<settings::ApplicationActivation>();
    }
    settingsUpdates = std::make_unique<ShellUpdateInformation>(*updateInformation);
    pasteboard = std::make_unique<ui::QtPasteboard>();
    // Holds because buildLocalization() stores a ShellSettingsPageFactory in `settingsPages`.
    // Putting another factory there would make this cast undefined behaviour.
    auto& hosted = static_cast<ShellSettingsPageFactory&>(*settingsPages);
    settingsWindowPages = std::make_unique<settings::SettingsPages>(hosted, *pasteboard);
    actionEditor = std::make_unique<settings::ActionEditorServices>(settings::ActionEditorServices{
        applications ? *applications : *inertApplications,
        *applicationFocus,
        [this](const std::string& identity) -> std::optional<foundation::AccessibilityFocusTarget> {
            // Null without accessibility; no focused field can be learned then.
            return focusTargets ? focusTargets->captureFocusedAccessibilityTarget(identity)
                                : std::nullopt;
        },
        // A recording takes the keyboard only while its view shows, and only with accessibility.
        [this](ui::ShortcutCaptureView::CaptureHandler onCapture) {
            return std::make_unique<ui::ShortcutCaptureMonitor>(
                makeKeyboardGrab(*keyPoster), std::move(onCapture),
                [this] {
                    // Until there is a first snapshot the permission counts as not granted, and a
                    // recording does not take the keyboard.
                    const auto snapshot = permissions->latest();
                    return snapshot && snapshot->accessibility == desktop::PermissionState::granted;
                },
                *mainQueue);
        },
        *mainQueue,
        *logger,
        // Back to the front after learning: best effort, the window manager may refuse.
        [] {
            for (auto* window : QApplication::topLevelWidgets()) {
                if (window->isVisible() && window->isWindow()) {
                    window->raise();
                    window->activateWindow();
                }
            }
        },
        {}});
    // The screenshots show the editor as it is: their inert desktop can run nothing.
    if (realDesktop) {
        actionEditor->unavailableReason = [this](foundation::ButtonAction action) {
            return model->buttonActionUnavailableReason(action);
        };
    }
    // Has to come before the window's parts, which take the pointer to `onboardingWindow`. It
    // copies `version`, which is moved from further down.
    buildOnboarding(VersionInfo{version, VersionInfo::current().build});
    settingsWindow = std::make_unique<SettingsWindowParts>(SettingsWindowParts{
        *settingsModel, *localization, *loginItems, *permissions, *settingsUpdates,
        *settingsDesktop, *activation, *clock, &foundation::UsageCalendar::current,
        // The runtime log's place, without opening it (the screenshots never do).
        core::XdgPaths::fromEnvironment().stateHome / "Farvox" / "runtime.log", *fileDialogs,
        std::move(version), *settingsWindowPages, *mainQueue, actionEditor.get(),
        onboardingWindow.get()});
}

// Called from buildSettingsWindow() once the pasteboard, the settings desktop and the settings
// model are there. Both graphs go through it, so the null and inert parts have to work here too.
void ObjectGraph::buildOnboarding(const VersionInfo& version) {
    onboardingModel = std::make_unique<ShellOnboardingModel>(
        *model, *audioRouting, audioOutput.get(), audioDevices, *audioPreparation, *mainQueue,
        *logger, voice::SoundServerPlaces::fromEnvironment());
    onboardingClipboard = std::make_unique<onboarding::view::PasteboardClipboard>(*pasteboard);
    // The Wayland session is tested first because under XWayland the platform name is "xcb" as
    // well. On X11 the unknown-origin probe steps in if XInput gives none. In the screenshots
    // `keyPressOrigins` stays null, and the services below get that null pointer.
    if (!scratchFolder && waylandSession) {
        // Where a key press came from cannot be asked on Wayland: the voice test tells the
        // dictation tool's typing from the user's by its time alone.
        logger->log("DESKTOP key_origin off reason=wayland");
        keyPressOrigins = onboarding::view::makeUnknownKeyPressOriginProbe();
    } else if (!scratchFolder && QGuiApplication::platformName() == QStringLiteral("xcb")) {
        keyPressOrigins = onboarding::view::makeXInputKeyPressOriginProbe();
        if (!keyPressOrigins) {
            keyPressOrigins = onboarding::view::makeUnknownKeyPressOriginProbe();
        }
    }
    // Collects references and raw pointers to the graph's own parts. Moving it into the window's
    // parts hands over no ownership.
    onboarding::OnboardingDesktop desktop{*permissions};
    // May be null, unlike `applications`, for which the inert catalog steps in.
    desktop.inputSources = inputSources.get();
    desktop.applications = applications ? applications.get() : inertApplications.get();
    desktop.openSettingsPane = [this](const std::string& anchor) {
        openOnboardingSettingsPane(*settingsDesktop, anchor);
    };
    desktop.enableAccessibility = [this] { settingsDesktop->switchOnAccessibility(); };
    desktop.clipboard = onboardingClipboard.get();
    desktop.appVersion = version.shortVersion;
    desktop.appBuild = version.build;
    desktop.systemFacts = &voice::readDiagnosticSystemFacts;
    auto services = makeOnboardingServices(*settingsDesktop);
    services.keyPressOrigins = keyPressOrigins.get();
    onboardingWindow = std::make_unique<onboarding::view::OnboardingWindowParts>(
        onboarding::view::OnboardingWindowParts{*onboardingModel,
                                                *settings,
                                                *localization,
                                                std::move(desktop),
                                                *mainQueue,
                                                *logger,
                                                std::move(services),
                                                {}});
}

// Makes the graph over the user's real settings, history and desktop. An exception on the way
// destroys what has been built so far, which is why the destructor copes with a partly built
// graph.
std::unique_ptr<ObjectGraph> ObjectGraph::makeApplication() {
    std::unique_ptr<ObjectGraph> graph(new ObjectGraph);
    auto& g = *graph;
    // Read in buildSettingsWindow(): it lets the action editor ask the model why an action is
    // unavailable.
    g.realDesktop = true;
    const auto paths = core::XdgPaths::fromEnvironment();
    auto& appLogger = foundation::AppLogger::shared();
    g.clock = &core::SystemClock::shared();
    g.logger = &appLogger;
    g.mainQueue = std::make_unique<qtplatform::MainQueueScheduler>(*g.clock);
    g.defaultsWriter = std::make_unique<core::SerialQueue>("Farvox.defaults");
    auto preferences = std::make_unique<foundation::FileUserDefaults>(
        foundation::FileUserDefaults::standardPath(paths.configHome), appLogger,
        foundation::FileUserDefaults::DeferredWrites{*g.mainQueue, *g.defaultsWriter});
    // Asked before the move below, after which the file-backed type is out of reach. The notice
    // itself has to wait until the notifications and the localization exist.
    const auto unreadablePreferences = preferences->setAsidePath();
    g.defaults = std::move(preferences);
    g.loginController = std::make_unique<foundation::XdgAutostartLoginItemController>(
        foundation::XdgAutostartLoginItemController::forUser());
    g.transcripts = std::make_unique<history::TranscriptArchiveStore>(
        history::TranscriptArchiveStore::defaultRootDirectory(), history::HistoryFileSystem::real(),
        history::userTrashOperation(), appLogger);
    g.recordings = std::make_unique<history::RecordingAssetStore>(
        history::RecordingAssetStore::defaultRootDirectory(), history::HistoryFileSystem::real(),
        history::userTrashOperation());
    g.buildSettings({});
    g.chooseDesktop();
    const auto version = VersionInfo::current();
    g.buildRemoteTransports(version.shortVersion);
    // The model takes a plain string, so an unknown version becomes an empty one.
    g.buildModel(version.shortVersion.value_or(""));
    // What a run killed mid-way left in the history: the deletions it did not finish and the
    // recordings it did not commit. Once, off the main thread, in line with the stores' own work.
    const auto startedAt = g.clock->now();
    // Both clean-ups get the start time taken above, however long they wait in their queues. The
    // stores are captured by reference and have to live until the tasks have run.
    g.transcriptArchiveQueue->post(
        [&store = *g.transcripts, startedAt] { store.finishInterruptedDeletions(startedAt); });
    g.recordingList->post(
        [&store = *g.recordings, startedAt] { store.trashUncommittedSessions(startedAt); });

    // Makes just the wrapper: the network plugin is opened by the first request, so start-up does
    // not depend on it. The feed client and the release notes loader below are built on this
    // fetcher.
    g.http = makeHttpFetcher(*g.mainQueue);
    g.feeds = std::make_unique<ReleaseFeedClient>(*g.http, *g.mainQueue, ReleaseSource::standard());
    g.updateInformation = std::make_unique<UpdateInformationStore>(makeReleaseNotesLoader(*g.http));
    g.buildLocalization();
    if (unreadablePreferences) {
        postUnreadablePreferencesNotice(*g.notifications, *g.localization, *unreadablePreferences);
    }
    g.updateDialogs = std::make_unique<QtUpdateDialogs>(*g.localization);
    const auto stableFeed = UpdateFeedConstants::stableFeedURL();
    // The lambdas capture `g` by reference. That refers to the graph on the heap, not to the local
    // pointer, so it stays valid after the graph is returned. `version` and `stableFeed` are
    // locals and are therefore copied. An empty feed address is passed on as no feed.
    g.updates = std::make_unique<UpdateController>(UpdateController::Dependencies{
        *g.settings, *g.updateInformation, *g.feeds, *g.mainQueue, appLogger,
        [&g, version, stableFeed](UpdaterDelegate& delegate) {
            return std::make_unique<FeedUpdater>(delegate, *g.http, *g.mainQueue, *g.updateDialogs,
                                                 version.shortVersion.value_or(""),
                                                 version.build.value_or(""), stableFeed);
        },
        [&g] { return g.localization->locale(); }, version, processEnvironment,
        stableFeed.empty() ? std::nullopt : std::optional(stableFeed)});
    // Has to be set before buildSettingsWindow(), which would otherwise build the settings window
    // on the inert desktop.
    g.platform = std::make_unique<QtApplicationPlatform>();
    g.buildSettingsWindow(version.shortVersion);
    g.statusItem = std::make_unique<QtStatusItem>();
    g.lifecycle = std::make_unique<LogindLifecycleSource>();
    g.signals = std::make_unique<SelfPipeTerminationSignals>();
    // Made last, because it takes references to the model, the updates, the platform and the
    // settings window, which have to be there by now.
    g.delegate = std::make_unique<AppDelegate>(AppDelegate::Parts{
        *g.model, *g.updateInformation, *g.updates, *g.localization, *g.platform, *g.permissions,
        *g.statusItem, *g.lifecycle, *g.signals, *g.mainQueue, appLogger, *g.defaults,
        [&g](AIFeature&) { return g.ai->makeHUD(); }, version, appLogger.logPath(),
        [&appLogger] { appLogger.flush(std::chrono::seconds(2)); }, *g.settingsWindow});
    return graph;
}

std::unique_ptr<ObjectGraph> ObjectGraph::makeScreenshotRenderer(
    const std::function<void(foundation::AppSettings&)>& prepareSettings) {
    return makeScreenshotGraph(prepareSettings, false);
}

std::unique_ptr<ObjectGraph> ObjectGraph::makeOnboardingScreenshotRenderer(
    const std::function<void(foundation::AppSettings&)>& prepareSettings) {
    // Both variants make the onboarding's view of the model with the settings window's parts.
    return makeScreenshotGraph(prepareSettings, true);
}

// Makes a graph that keeps its data in memory or in a scratch folder. The folder has to exist
// before buildSettings(), because that and later steps test `scratchFolder` to stay away from the
// user's files.
std::unique_ptr<ObjectGraph> ObjectGraph::makeScreenshotGraph(
    const std::function<void(foundation::AppSettings&)>& prepareSettings, bool onboardingSamples) {
    std::unique_ptr<ObjectGraph> graph(new ObjectGraph);
    auto& g = *graph;
    g.clock = &core::SystemClock::shared();
    // The graph owns this logger, while the application uses a shared one; `logger` points to
    // whichever is in use, so the build steps need not know.
    g.ownedLogger = std::make_unique<core::MemoryLogger>();
    g.logger = g.ownedLogger.get();
    // Qt names no temporary folder when TMPDIR names one that does not exist, and a temporary
    // folder would then be made at the file system's root.
    if (QDir::tempPath().isEmpty()) {
        throw std::filesystem::filesystem_error(
            "cannot create a temporary folder: the temporary folder does not exist",
            std::make_error_code(std::errc::no_such_file_or_directory));
    }
    // QTemporaryDir deletes the folder with its contents when it is destroyed, so what the
    // screenshots wrote goes with the graph.
    g.scratchFolder = std::make_unique<QTemporaryDir>();
    if (!g.scratchFolder->isValid()) {
        throw std::filesystem::filesystem_error(
            "cannot create a temporary folder: " + g.scratchFolder->errorString().toStdString(),
            std::make_error_code(std::errc::io_error));
    }
    const std::filesystem::path scratch = g.scratchFolder->path().toStdString();
    // Deletes outright in place of the user's trash and ignores the second path. It is given just
    // to the two stores below, whose roots are in the scratch folder.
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
    g.mainQueue = std::make_unique<qtplatform::MainQueueScheduler>(*g.clock);
    g.buildSettings(prepareSettings);
    g.chooseInert(onboardingSamples);
    if (!onboardingSamples) {
        // Has to exist before buildModel(), which passes its pointer to the model. The onboarding
        // variant leaves it null, and its model gets no phone remote.
        g.samplePhoneRemote = std::make_unique<SamplePhoneRemote>(*g.mainQueue, *g.clock);
    }
    g.buildModel(VersionInfo::current().shortVersion.value_or(""));

    // Release notes are never fetched here.
    g.updateInformation = std::make_unique<UpdateInformationStore>(
        [](const std::string&, auto) -> qtplatform::CancellableHandle { return nullptr; });
    g.buildLocalization();
    // No `platform` was made in this graph, so the settings window gets the inert desktop and
    // activation.
    g.buildSettingsWindow(VersionInfo::current().shortVersion);
    return graph;
}

}  // namespace farvox::shell
