/*
 * Sets the app model on fakes for devices, keys, permissions, remotes and dialogs, with real
 * history stores in a scratch folder. A test adjusts the fixture's fakes and flags, calls
 * makeModel, acts on the model or through callbacks the fakes kept, moves the one manual
 * scheduler, and then reads the call lists and the log. Many fakes write their calls as plain
 * strings to a list of their own, and some also to a shared journal that gives the order between
 * fakes. The fixture's members stand in the order in which they depend on each other, with the
 * model last.
 */
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/foundation/AppSettings.h"
#include "app/foundation/LoginItemService.h"
#include "app/history/AacFileWriter.h"
#include "app/history/HistoryFileSystem.h"
#include "app/history/VoiceRecordingWriter.h"
#include "app/model/BridgeAppModel.h"
#include "app/remote/ScriptedBluetoothCentral.h"
#include "app/voice/ScriptedDestinationSnapshotReader.h"
#include "platform/core/ManualScheduler.h"
#include "platform/core/MemoryLogger.h"
#include "platform/fake/FakeApplicationCatalog.h"
#include "platform/fake/FakeAudioDeviceCatalog.h"
#include "platform/fake/FakeAudioOutput.h"
#include "platform/fake/FakeKeyEventPoster.h"
#include "platform/fake/FakePermissionSource.h"
#include "platform/fake/FakeWindowSystem.h"
#include "platform/testsupport/ScratchFolder.h"

namespace farvox::model::testing {

using Strings = std::vector<std::string>;

// Where the fakes also write their calls, so that a test sees their order across fakes.
inline Strings* journal = nullptr;
// Does nothing until a test points the journal at a list. The pointer is global and does not own
// the list, so a test must set it back to null before its list goes away.
inline void note(const std::string& call) {
    if (journal != nullptr) {
        journal->push_back(call);
    }
}

// The log of the test, which also goes to the journal as "log <line>".
class JournalLogger final : public core::Logger {
  public:
    // The line is stored first and then noted, so the journal places log lines among the calls of
    // the fakes.
    void log(std::string_view message) noexcept override {
        memory_.log(message);
        note("log " + std::string(message));
    }
    Strings messages() const { return memory_.messages(); }
    // Empties the stored log but leaves the journal as it is, so the two can differ after a clear.
    void clear() { memory_.clear(); }

  private:
    core::MemoryLogger memory_;
};

// Records the feature calls in order: "start", "finish", "stop".
struct FakeAIFeature final : AIFeature {
    Strings calls;
    void updateLocaleIdentifier(const std::string&) override {}
    bool hudShouldBeVisible() const override { return false; }
    void startVoiceSession() override { calls.push_back("start"); }
    void finishVoiceSession() override { calls.push_back("finish"); }
    // Of the three calls this one is also noted in the journal, where its place among the other
    // fakes' stops can be checked.
    void stop() override {
        calls.push_back("stop");
        note("ai stop");
    }
};

struct FakeMacroFeature final : MacroFeature {
    Strings calls;
    bool editorActive = false;
    // Bound macros as "<button> <trigger>"; the macros run and the buttons noted, in order.
    std::set<std::string> bound;
    // Host actions (their payloads) and shortcuts (key code, modifier names) bound by profiles.
    std::map<std::string, std::string> boundHost;
    // Uses the same "<button> <trigger>" keys as the other two tables; the value is handed to the
    // shortcut performer as it stands.
    std::map<std::string, std::pair<std::uint16_t, Strings>> boundShortcut;
    bool profileEditorActive = false;
    Strings executed;
    Strings noted;
    void updateLocaleIdentifier(const std::string&) override {}
    bool isEditorActive() const override { return editorActive; }
    void setEditorActive(bool active) override { editorActive = active; }
    // Looks in the macros alone: an entry that is just in boundHost or boundShortcut is not
    // reported as an active binding. The profile id is ignored here and in executeBoundAction, so
    // bindings hold for all profiles.
    bool hasActiveBinding(const std::optional<core::Uuid>&, const std::string& button,
                          const std::string& trigger) override {
        return bound.contains(button + " " + trigger);
    }
    bool isButtonProfileBindingEditorActive() const override { return profileEditorActive; }
    void setButtonProfileBindingEditorActive(bool active) override { profileEditorActive = active; }
    // Tries the host action first, then the shortcut, then the macro, and stops at the first table
    // that has the key. With the same key in boundHost and bound, for example, the host performer
    // gets the payload and executed stays empty.
    bool executeBoundAction(const std::optional<core::Uuid>&, const std::string& button,
                            const std::string& trigger, const HostActionPerformer& host,
                            const ShortcutPerformer& shortcut) override {
        const auto key = button + " " + trigger;
        if (const auto payload = boundHost.find(key); payload != boundHost.end()) {
            // The action counts as done whatever the host performer does with the payload.
            host(payload->second);
            return true;
        }
        if (const auto keys = boundShortcut.find(key); keys != boundShortcut.end()) {
            // The performer's own result is returned, so a shortcut that fails reports false and
            // does not fall through to a macro with the same key.
            return shortcut(keys->second.first, keys->second.second);
        }
        if (!bound.contains(key)) {
            return false;
        }
        // Macros are listed here; host actions and shortcuts show up through the performers the
        // caller passed in.
        executed.push_back(key);
        return true;
    }
    void noteButtonInteraction(const std::string& button) override { noted.push_back(button); }
    void stop() override {
        calls.push_back("stop");
        note("macro stop");
    }
};

// The audio routing as a script: healthy and ready unless told otherwise; the start-up
// configures the real output on the virtual device when the main queue runs. Calls are kept in
// order ("startup", "health <reason>", "release <reason>", "cancel_release <trigger> <cause>",
// "rebind <reason>", "test_tone <status> <reason>", "stop", "stop_output").
class FakeAudioRouting final : public AudioRouting {
  public:
    FakeAudioRouting(voice::VirtualAudioOutput& output, core::Scheduler& mainQueue)
        : output_(output), mainQueue_(mainQueue) {}

    void scheduleAudioStartup(std::function<void()> whenConfigured) override {
        calls.push_back("startup");
        // Posted rather than run at once, so a test can look at the model before the output is
        // configured. The task holds this object by pointer, so the routing must still exist when
        // the scheduler runs it.
        mainQueue_.post([this, whenConfigured = std::move(whenConfigured)] {
            // Must come before the callback, which is entitled to find the output configured.
            output_.configure("Halvex2ch_UID");
            whenConfigured();
        });
    }
    // Answers from the same flag as rebindAudioOutput, so with healthy at false a rebind does not
    // help either.
    bool checkAudioHealth(const std::string& reason) override {
        calls.push_back("health " + reason);
        return healthy;
    }
    bool rebindAudioOutput(const std::string& reason) override {
        calls.push_back("rebind " + reason);
        return healthy;
    }
    // Recorded without touching the output; a test sees the request and its reason, not a change
    // of the device.
    void releaseVirtualAudio(const std::string& reason) override {
        calls.push_back("release " + reason);
    }
    void cancelVirtualAudioRelease(const std::string& trigger, const std::string& cause) override {
        calls.push_back("cancel_release " + trigger + " " + cause);
    }
    void dispatchAudioHardwareChange(const std::string& reason) override {
        calls.push_back("hardware " + reason);
    }
    // The status is written as its message key, not as its text, so the entry does not depend on a
    // language.
    void cancelTestTone(voice::TestToneStatus status, const std::string& reason) override {
        calls.push_back("test_tone " + voice::message(status).key + " " + reason);
    }
    // Ignored: a test that needs a suspended system sets the flag itself.
    void handleSystemAudioLifecycleEvent(voice::SystemAudioLifecycleEvent) override {}
    bool isVirtualAudioRequired() const override { return required; }
    bool isSystemAudioSuspended() const override { return suspended; }
    std::string suspensionReasonsDescription() const override {
        return suspended ? "screen_sleep" : "none";
    }
    bool isAudioOutputReady() const override { return ready; }
    // Comes from the real output object rather than from a flag, so it can differ from what ready
    // and healthy say.
    foundation::LocalizedMessage audioStatus() const override { return output_.status().message(); }
    void stopForShutdown() override {
        calls.push_back("stop");
        note("audio stop");
    }
    // Unlike the other recorded calls this one acts on the output too. Together with
    // stopForShutdown it leaves two separate journal entries, so their order can be checked.
    void stopOutputForShutdown() override {
        calls.push_back("stop_output");
        note("audio stop_output");
        output_.stopPlayback();
    }

    // Read at each call, so a test can change them between two steps of the model.
    bool healthy = true;
    bool ready = true;
    bool required = false;
    bool suspended = false;
    Strings calls;

  private:
    // Neither is owned; both must outlive the routing, which the fixture ensures by declaring them
    // earlier.
    voice::VirtualAudioOutput& output_;
    core::Scheduler& mainQueue_;
};

// The button mapping's calls in order ("apply true", "schedule_recovery", "complete_recovery",
// "cancel_recovery <reason>", "stop_monitors", "request_permissions <tap> <mode>").
struct FakeButtonMappingControl final : ButtonMappingControl {
    Strings calls;
    void applyButtonMapping(bool suppressed) override {
        calls.push_back(std::string("apply ") + (suppressed ? "true" : "false"));
    }
    void scheduleHIDMappingRecovery() override { calls.push_back("schedule_recovery"); }
    void completeHIDMappingRecovery() override { calls.push_back("complete_recovery"); }
    // Noted in the journal as well as in calls, as stopHIDMonitors is; the other calls here stay
    // in the list alone.
    void cancelHIDMappingRecovery(const std::string& reason) override {
        calls.push_back("cancel_recovery " + reason);
        note("cancel_recovery " + reason);
    }
    void stopHIDMonitors() override {
        calls.push_back("stop_monitors");
        note("stop_monitors");
    }
    // Gives entries such as "request_permissions tap " or "request_permissions no_tap ", followed
    // by the raw value of the mode.
    void requestMissingPermissions(bool tapMode, foundation::VoiceKeyMode mode) override {
        calls.push_back(std::string("request_permissions ") + (tapMode ? "tap " : "no_tap ") +
                        std::string(core::rawValue(mode)));
    }
    void requestAccessibility() override { calls.push_back("request_accessibility"); }
};

// The remote's HID services as the key remapper finds them: how many there are and whether
// their mappings can be written.
struct FakeMappingServices {
    // Must stay between 0 and 4, because mappings has four slots and the services index it without
    // a check.
    int count = 1;
    bool writable = true;
    std::vector<std::vector<remote::HIDUsageMapping>> mappings =
        std::vector<std::vector<remote::HIDUsageMapping>>(4);

    remote::RemoteVoiceFunctionMapper::ServiceProvider provider() {
        // The returned function reads count when it is called, so a changed count shows at the
        // next lookup. It and the services hold this object by pointer, so the struct must outlive
        // them and must not be moved.
        return [this] {
            std::vector<remote::RemoteVoiceMappingService> services;
            for (int i = 0; i < count; ++i) {
                const auto index = static_cast<std::size_t>(i);
                // Service 0 gets the numbers 100 and 200, service 1 gets 101 and 201, so a service
                // keeps its identity from one lookup to the next while the mappings stay in the
                // struct.
                services.push_back({static_cast<std::uint64_t>(100 + i),
                                    static_cast<std::uint32_t>(200 + i), nullptr,
                                    [this, index] { return mappings[index]; },
                                    [this, index](const std::vector<remote::HIDUsageMapping>& m) {
                                        // Checked at the time of the write, so services handed out
                                        // earlier are affected too. A refused write leaves the old
                                        // mapping in place.
                                        if (!writable) {
                                            return false;
                                        }
                                        mappings[index] = m;
                                        return true;
                                    }});
            }
            return services;
        };
    }
};

// A private recording player whose answers the test sets; calls in order.
struct FakeRecordingPlayer final : history::RecordingPlayer {
    // A reference to the test's list, because the player itself is handed over to the model and
    // its calls must still be readable after it is gone.
    Strings& calls;
    bool prepares = true;
    bool plays = true;
    explicit FakeRecordingPlayer(Strings& c) : calls(c) {}
    bool prepareToPlay() override {
        calls.push_back("prepare");
        return prepares;
    }
    bool play() override {
        calls.push_back("play");
        return plays;
    }
    void stop() override { calls.push_back("stop"); }
    double duration() const override { return 1.2505; }
    int numberOfChannels() const override { return 1; }
    double sampleRate() const override { return 16000.0; }
};

// A save panel that remembers the name it proposed; the test answers it.
struct ScriptedExportPanel final : history::RecordingExportPanel {
    Strings proposed;
    Completion pending;
    // Opens nothing and returns at once. A second request before the answer replaces the first
    // completion, while both names stay in proposed.
    void chooseDestination(const std::string& proposedFileName, Completion completion) override {
        proposed.push_back(proposedFileName);
        pending = std::move(completion);
    }
    // Needs a pending request. The completion is taken out and the slot cleared before the call,
    // so a completion that asks for another destination does not have its new request wiped out.
    void answer(std::optional<std::filesystem::path> destination) {
        auto completion = std::move(pending);
        pending = nullptr;
        completion(std::move(destination));
    }
};

// The accessibility side of focusing applications: trusted, and whether a scan focuses an input.
struct FakeTextInputFocuser final : automation::TextInputFocuser {
    // Both flags are read at each call. Scans are recorded with the process id; the other methods
    // leave no trace in calls.
    bool trusted = true;
    bool focuses = true;
    Strings calls;
    bool isTrusted() override { return trusted; }
    bool focusBestTextInput(std::int32_t processId, bool) override {
        calls.push_back("scan " + std::to_string(processId));
        return focuses;
    }
    void enableEnhancedAccessibility(std::int32_t, const std::string&, int) override {}
    // Shares its answer with the scan, so a test cannot make one succeed and the other fail.
    bool focusRecordedTarget(const foundation::AccessibilityFocusTarget&, std::int32_t) override {
        return focuses;
    }
    bool clickWeChatWindow(std::int32_t) override { return true; }
};

// A remote transport that keeps the callbacks it was given and records the owner's calls
// ("start", "stop", "titles <raw>=<title>,...", "web_start <relay> <name> <version>").
class FakeRemoteTransport final : public transports::NearbyRemoteTransport,
                                  public transports::WebRemoteTransport {
  public:
    explicit FakeRemoteTransport(std::string name) : name_(std::move(name)) {}
    void setCallbacks(transports::RemoteTransportCallbacks callbacks) override {
        // The parameter hides the member of the same name, so without this-> the assignment would
        // leave the member unset.
        this->callbacks = std::move(callbacks);
    }
    void setStateHandler(StateHandler handler) override { stateHandler = std::move(handler); }
    // The nearby and the web transport each declare their own start; one class serves both, and
    // the entry tells which of the two was called.
    void start() override { record("start"); }
    void start(transports::WebRemoteStart start) override {
        record("web_start " + start.relayURL + " " + start.macName + " " +
               start.appVersion.value_or("none"));
        // Kept apart from calls, since the recorded line names the relay, the computer and the
        // version but not the titles.
        startTitles = start.buttonTitles;
    }
    void stop() override { record("stop"); }
    // Builds one line for the whole set: a title "A" for button "x" gives "titles x=A", and an
    // empty set gives just "titles".
    void updateButtonTitles(transports::ButtonTitles titles) override {
        std::string line = "titles";
        for (const auto& [button, title] : titles) {
            line += " " + button + "=" + title;
        }
        record(line);
    }

    transports::RemoteTransportCallbacks callbacks;
    StateHandler stateHandler;
    transports::ButtonTitles startTitles;
    Strings calls;

  private:
    // The name goes into the journal alone: a start of the phone transport is "start" in calls and
    // "phone start" in the journal, where the transports have to be told apart.
    void record(const std::string& call) {
        calls.push_back(call);
        note(name_ + " " + call);
    }
    std::string name_;
};

// Approval dialogs the test answers: what each showed, and which are still open.
class FakeApprovalDialogs final : public ApprovalDialogs {
  public:
    // Ids count up from 1 and are not reused, so an id kept from a closed dialog cannot reach a
    // later one.
    DialogId present(const ApprovalDialogContent& content, Answer answer) override {
        const DialogId id = ++last_;
        shown.push_back(content);
        open[id] = std::move(answer);
        return id;
    }
    // Closing replies with no button, within this call. The id is recorded even when the dialog
    // was no longer open.
    void dismiss(DialogId dialog) override {
        dismissed.push_back(dialog);
        answer(dialog, std::nullopt);
    }
    // The user's choice in the dialog (none: closed otherwise).
    void answer(DialogId dialog, std::optional<int> button) {
        // A dialog that was already answered, or never shown, is passed over, so a reply goes out
        // at most once for a dialog.
        const auto found = open.find(dialog);
        if (found == open.end()) {
            return;
        }
        // The reply is moved out and its entry erased before the call, because the reply may
        // present or dismiss dialogs and so change the map.
        auto reply = std::move(found->second);
        open.erase(found);
        reply(button);
    }
    // Is 0 as long as no dialog has been presented.
    DialogId lastDialog() const { return last_; }

    std::vector<ApprovalDialogContent> shown;
    std::map<DialogId, Answer> open;
    std::vector<DialogId> dismissed;

  private:
    DialogId last_ = 0;
};

// The uid is the one the fake routing configures; the two must stay equal for the output to find
// this device in the catalog.
inline const desktop::AudioDeviceFacts kHalvex{
    .id = 7, .uid = "Halvex2ch_UID", .name = "Halvex 2ch", .channels = 2};

// Reports the login item as not registered, even after registerLoginItem, since both changes are
// ignored.
struct NoLoginItems final : foundation::LoginItemControlling {
    foundation::LoginItemPlatformStatus status() const override {
        return foundation::LoginItemPlatformStatus::notRegistered;
    }
    void registerLoginItem() override {}
    void unregisterLoginItem() override {}
};

// The model over fakes and the real stores in a scratch folder, all on one manual scheduler.
class ModelTest : public ::testing::Test {
  protected:
    // Sets up the good case, with the output device present and all three permissions granted,
    // before the model exists. The model is left to makeModel, so a test can first change the
    // settings, the flags or the pointers to the parts in use.
    ModelTest() {
        catalog.setDevices(desktop::AudioScope::output, {kHalvex});
        permissions.publish({desktop::PermissionState::granted, desktop::PermissionState::granted,
                             desktop::PermissionState::granted});
    }

    // Reads the InUse pointers, extensionTest and the fakes as they are now; pointing to another
    // part afterwards does not reach the model already built. On a second call the new model is
    // constructed before the old one is destroyed.
    void makeModel() {
        // The recording writer wants a shared pointer, but the scheduler is a member of the
        // fixture, so the deleter does nothing and the fixture stays the owner.
        auto writerQueue = std::shared_ptr<core::Scheduler>(&scheduler, [](core::Scheduler*) {});
        model = std::make_unique<BridgeAppModel>(BridgeAppModel::Dependencies{
            .settings = settings,
            .privateFeature = ai,
            .macroFeature = macro,
            .loginItemService = loginItems,
            .transcriptArchiveStore = transcripts,
            .recordingAssetStore = recordings,
            .rc003VoiceExtensionTestEnabled = extensionTest,
            .version = "1.4.0",
            .mainQueue = scheduler,
            .transcriptArchiveOperationQueue = scheduler,
            .recordingPlaybackDiagnosticQueue = scheduler,
            .recordingListQueue = scheduler,
            .logger = logger,
            .audioOutput = *outputInUse,
            .audioRouting = *routingInUse,
            .buttonMapping = *buttonMappingInUse,
            .voiceFunctionMapper = mapper,
            .bluetoothCentrals = world,
            .keyPoster = poster,
            .permissions = permissions,
            .inputSourceOperations =
                {
                    {},
                    [](foundation::OnboardingVoiceTool) {
                        return foundation::OnboardingInputSourceSwitchResult::notApplicable;
                    },
                    [] { return std::optional<std::string>("keyboard-us"); },
                    [](const std::string&) {
                        return foundation::OnboardingInputSourceSwitchResult::notApplicable;
                    },
                    [](std::function<void(bool)>) {
                        // A token that is present stands for a monitor that was installed; the
                        // callback is dropped, so no input source change is reported through it.
                        return std::optional<voice::PreferredInputSourceMonitor::MonitorToken>(1);
                    },
                    [](voice::PreferredInputSourceMonitor::MonitorToken) {},
                },
            .destinationReader = destination,
            .applicationAliases = automation::ApplicationAliases::shared(),
            .focusedTextReader = focused,
            .frontmostApplication = [this] { return frontmost; },
            .makeRecordingPlayer =
                [this](const std::filesystem::path& file) {
                    // Noted before the failure check, so an attempt that fails to open leaves its
                    // entry too.
                    playerCalls.push_back("open " + file.filename().string());
                    // Read when a player is opened, so it can be switched on after makeModel.
                    if (playerOpenFails) {
                        throw std::runtime_error("cannot decode");
                    }
                    auto player = std::make_unique<FakeRecordingPlayer>(playerCalls);
                    // Copied into the new player: changing playerPlays later affects the next
                    // player, not one already open.
                    player->plays = playerPlays;
                    return player;
                },
            .exportPanel = &exportPanel,
            .trashItem = trash,
            .makeRecordingWriter =
                [writerQueue](const std::filesystem::path& file) {
                    // Writes real AAC files, with the work put on the manual scheduler, so a
                    // recording gets on when the test runs the queue.
                    return history::VoiceRecordingWriter::create(
                        file, history::makeFfmpegAacFileWriter, writerQueue);
                },
            .localCalendar = [] { return history::LocalCalendar{"UTC"}; },
            .usageCalendar = [] { return foundation::UsageCalendar("UTC", "en_US"); },
            .keyboardInjector = injector,
            .applicationFocus = applicationFocus,
            .phoneRemote = &phoneRemote,
            .watchRemote = &watchRemote,
            .webRemote = &webRemote,
            .approvalDialogs = approvalDialogsInUse,
            .webRelay = [this] { return relay; },
            .computerName = "Desk",
        });
    }

    void run() { scheduler.runUntilIdle(); }
    // The model's queues and the timed fakes share this scheduler, so one call moves them
    // together.
    void advance(double seconds) { scheduler.advance(core::seconds(seconds)); }

    Strings lines() const { return logger.messages(); }
    // Keeps the order of the log, so a test can compare a whole sequence and not just the presence
    // of lines.
    Strings linesStartingWith(const std::string& prefix) const {
        Strings out;
        for (const auto& line : logger.messages()) {
            if (line.starts_with(prefix)) {
                out.push_back(line);
            }
        }
        return out;
    }
    // Compares the full line; a prefix or a part of a line does not match.
    bool logged(const std::string& line) const {
        const auto all = logger.messages();
        return std::find(all.begin(), all.end(), line) != all.end();
    }

    // Declared first because later members take a reference to it when they are constructed, and
    // for the same reason it is destroyed last.
    core::ManualScheduler scheduler;
    JournalLogger logger;
    testsupport::ScratchFolder folder;
    foundation::MemoryUserDefaults defaults;
    foundation::AppSettings settings{defaults, scheduler};
    FakeAIFeature ai;
    FakeMacroFeature macro;
    NoLoginItems loginController;
    foundation::LoginItemService loginItems{loginController, logger};
    // Takes the time from the manual scheduler, so the times given to trashed items follow the
    // test's clock and not the real one. Both stores below use this operation.
    history::TrashOperation trash = history::freedesktopTrashOperation(
        folder.path() / "Trash", [this] { return scheduler.now(); });
    history::TranscriptArchiveStore transcripts{folder.path() / "Transcripts" / "v1",
                                                history::HistoryFileSystem::real(), trash, logger};
    history::RecordingAssetStore recordings{folder.path() / "Recordings" / "v1",
                                            history::HistoryFileSystem::real(), trash};
    fake::FakeAudioDeviceCatalog catalog;
    fake::FakeAudioOutput stream{scheduler};
    // The real output class over a fake catalog and a fake stream: its status and queueing are the
    // program's own, and the device and the playing are scripted.
    voice::VirtualAudioOutput output{catalog, stream, scheduler, logger};
    // The output makeModel hands the model.
    voice::VirtualAudioOutput* outputInUse = &output;
    FakeAudioRouting routing{output, scheduler};
    // The routing makeModel hands the model.
    AudioRouting* routingInUse = &routing;
    FakeButtonMappingControl buttons;
    // The button mapping makeModel hands the model.
    ButtonMappingControl* buttonMappingInUse = &buttons;
    FakeMappingServices services;
    // The real mapper, reading and writing the mappings kept in services, which therefore has to
    // be declared before it.
    remote::RemoteVoiceFunctionMapper mapper{services.provider(), logger};
    remote::ScriptedBluetoothWorld world{scheduler};
    fake::FakeKeyEventPoster poster{scheduler};
    fake::FakePermissionSource permissions;
    voice::ScriptedDestinationSnapshotReader destination{scheduler};
    history::FakeFocusedTextReader focused;
    // Read through a function at each request, so a test can switch applications, or set none,
    // after the model is built.
    std::optional<history::RecordingApplication> frontmost =
        history::RecordingApplication{"Editor", "org.example.Editor"};
    ScriptedExportPanel exportPanel;
    fake::FakeWindowSystem windows;
    automation::KeyTable keyTable;
    // Works through the same poster as the model, so keys typed by the injector and the voice key
    // appear in one log.
    automation::KeyboardInjector injector{poster, windows, keyTable};
    fake::FakeApplicationCatalog applications{scheduler};
    FakeTextInputFocuser textInputs;
    // The real focus service with its parts faked; both of its queues are the manual scheduler, so
    // focusing moves on when the test runs it.
    automation::ApplicationFocusService applicationFocus{{
        .catalog = applications,
        .injector = injector,
        .accessibility = textInputs,
        .logger = logger,
        .focusQueue = scheduler,
        .mainQueue = scheduler,
    }};
    Strings playerCalls;
    bool playerOpenFails = false;
    bool playerPlays = true;
    FakeRemoteTransport phoneRemote{"phone"};
    FakeRemoteTransport watchRemote{"watch"};
    FakeRemoteTransport webRemote{"web"};
    FakeApprovalDialogs dialogs;
    // The approval dialogs makeModel hands the model.
    ApprovalDialogs* approvalDialogsInUse = &dialogs;
    // Also read through a function at each request, so a changed relay is seen without building a
    // new model.
    transports::WebRelaySetting relay{"wss://relay.example/ws",
                                      foundation::WebRelayAvailability::configured};
    // The microphone-extension test mode of the model makeModel builds.
    bool extensionTest = false;
    // Null until makeModel is called. Declared last so that it is destroyed first, while the
    // fakes, stores and scheduler it refers to still exist.
    std::unique_ptr<BridgeAppModel> model;
};

}  // namespace farvox::model::testing
