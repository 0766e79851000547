/*
 * Test doubles for the interfaces the shell is built on, and harnesses that join them to real
 * settings and localisation objects. The doubles keep plain public state: a test sets a field to
 * decide what the shell reads, fires a stored callback to play the platform's part, and then
 * compares recorded calls. Several record calls as strings, arguments included, so one comparison
 * checks both order and content. Time passes only through a ManualScheduler. ShellHarness needs
 * makeSettings() before its settings or localisation can be used.
 */
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/foundation/AppSettings.h"
#include "app/foundation/LocalizationStore.h"
#include "app/foundation/LoginItemService.h"
#include "app/settings/SettingsPage.h"
#include "app/settings/tests/FakeConnectionModel.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/Neighbours.h"
#include "app/shell/Platform.h"
#include "app/shell/SettingsPageFactory.h"
#include "app/shell/ShellSettingsDesktop.h"
#include "app/shell/ShellUpdateInformation.h"
#include "app/shell/UpdateController.h"
#include "app/shell/Updater.h"
#include "platform/core/ManualScheduler.h"
#include "platform/core/MemoryLogger.h"
#include "platform/testsupport/qt/QtTestSupport.h"

namespace farvox::shell::testing {

struct FakeAIFeature final : AIFeature {
    bool visible = false;
    std::vector<std::string> locales;
    void updateLocaleIdentifier(const std::string& locale) override { locales.push_back(locale); }
    bool hudShouldBeVisible() const override { return visible; }
    void startVoiceSession() override {}
    void finishVoiceSession() override {}
    void stop() override {}
    void setHUD(bool value) {
        // The field changes before the notification, so a listener that asks hudShouldBeVisible()
        // gets the value it was just handed. Listeners are notified even when the value is the
        // same as before.
        visible = value;
        hudShouldBeVisibleChanged.notify(value);
    }
};

struct FakeHUD final : AIHUD {
    // The log belongs to the test and must outlive this object. It stays readable once the HUD
    // itself is gone, and can be shared with other recorders to check their relative order.
    std::vector<std::string>& calls;
    explicit FakeHUD(std::vector<std::string>& c) : calls(c) {}
    void setVisible(bool v) override { calls.push_back(v ? "show" : "hide"); }
    // Recorded apart from "hide", so a test can tell an immediate hide from setVisible(false).
    void hideImmediately() override { calls.push_back("hideImmediately"); }
};

struct FakeMacroFeature final : MacroFeature {
    bool editorActive = false;
    bool profileEditorActive = false;
    std::vector<std::string> locales;
    void updateLocaleIdentifier(const std::string& locale) override { locales.push_back(locale); }
    bool isEditorActive() const override { return editorActive; }
    void setEditorActive(bool active) override { editorActive = active; }
    // Together with executeBoundAction() this answers as if no button had a macro: none is
    // reported as bound and none is carried out.
    bool hasActiveBinding(const std::optional<core::Uuid>&, const std::string&,
                          const std::string&) override {
        return false;
    }
    bool isButtonProfileBindingEditorActive() const override { return profileEditorActive; }
    void setButtonProfileBindingEditorActive(bool active) override { profileEditorActive = active; }
    bool executeBoundAction(const std::optional<core::Uuid>&, const std::string&,
                            const std::string&, const HostActionPerformer&,
                            const ShortcutPerformer&) override {
        return false;
    }
    void noteButtonInteraction(const std::string&) override {}
    void stop() override {}
};

// Registering stores nothing, so status() stays notRegistered even after registerLoginItem().
struct NoLoginItems final : foundation::LoginItemControlling {
    foundation::LoginItemPlatformStatus status() const override {
        return foundation::LoginItemPlatformStatus::notRegistered;
    }
    void registerLoginItem() override {}
    void unregisterLoginItem() override {}
};

struct FakeCoreModel final : CoreModel {
    // Owned by the caller, which must keep it alive as long as this model.
    foundation::AppSettings& settings_;
    FakeAIFeature ai;
    FakeMacroFeature macro;
    NoLoginItems loginItems;
    core::MemoryLogger loginLog;
    // Members are initialised in the order they are declared, so loginItems and loginLog must stay
    // above the service that is built from them.
    foundation::LoginItemService loginService{loginItems, loginLog};
    // This and the two messages below hold localisation keys, not display text. A test assigns
    // another message to change what the shell reads next.
    foundation::LocalizedMessage connection{"bluetooth.status.initializing", {}};
    foundation::LocalizedMessage audio{"common.value.unknown", {}};
    foundation::LocalizedMessage hid{"shell.missing_feature.pill", {}};
    bool streaming = false;
    bool phoneSwitchedOn = false;
    bool phoneConnected = false;
    transports::WebRemoteSessionState web;
    // One log for the model's own calls, in order. What reaches ai and macro is kept in those
    // objects and does not appear here.
    std::vector<std::string> calls;

    explicit FakeCoreModel(foundation::AppSettings& settings) : settings_(settings) {}
    foundation::AppSettings& settings() override { return settings_; }
    AIFeature& privateFeature() override { return ai; }
    MacroFeature& macroFeature() override { return macro; }
    foundation::LoginItemService& loginItemService() override { return loginService; }
    foundation::LocalizedMessage connectionStatus() const override { return connection; }
    foundation::LocalizedMessage audioStatus() const override { return audio; }
    foundation::LocalizedMessage hidStatus() const override { return hid; }
    bool isStreaming() const override { return streaming; }
    bool isPhoneRemoteSwitchedOn() const override { return phoneSwitchedOn; }
    bool isPhoneConnected() const override { return phoneConnected; }
    transports::WebRemoteSessionState webRemoteState() const override { return web; }
    void enablePhoneRemote() override { calls.push_back("enablePhoneRemote"); }
    void enableWebRemote() override { calls.push_back("enableWebRemote"); }
    void start() override { calls.push_back("start"); }
    void stop() override { calls.push_back("stop"); }
    void scheduleHIDRecoveryAfterUpdate(double delay) override {
        // Recorded as whole thousandths, which avoids the trailing digits std::to_string gives a
        // double: 1.5 becomes "hidRecovery 1500". The cast cuts off the rest, so 0.0015 is
        // recorded as 1.
        calls.push_back("hidRecovery " + std::to_string(static_cast<int>(delay * 1000)));
    }
    void handlePermissionChange() override { calls.push_back("permissionChange"); }
    void handleSystemAudioLifecycleEvent(voice::SystemAudioLifecycleEvent event) override {
        calls.push_back("event " + std::string(rawValue(event)));
    }
    // Only the locale is kept, so a test can tell that titles were refreshed and in which
    // language, but not which bindings were passed.
    void updateRemoteButtonTitles(const foundation::ButtonBindings&,
                                  const foundation::ButtonShortcuts&,
                                  const foundation::ButtonApplicationProfileIDs&,
                                  const std::vector<foundation::CustomApplicationProfile>&,
                                  const foundation::LocalizationStore& l) override {
        calls.push_back("titles " + l.locale());
    }
    // Recorded as "reconnect", not under the method's name; that is the text to pass to count().
    void startMissingBluetoothBridges() override { calls.push_back("reconnect"); }
    // Compares whole entries, so arguments must be included: count("hidRecovery") is 0 after a
    // delay of 1.5, while count("hidRecovery 1500") is 1.
    int count(const std::string& call) const {
        return static_cast<int>(std::count(calls.begin(), calls.end(), call));
    }
};

struct FakePlatform final : ApplicationPlatform {
    std::vector<std::string> calls;
    // Kept apart from calls, so the order of a policy change relative to the other platform calls
    // is not recorded.
    std::vector<bool> policies;
    void terminate() override { calls.push_back("terminate"); }
    void setActivationPolicy(bool regular) override { policies.push_back(regular); }
    void openURL(const std::string& url) override { calls.push_back("open " + url); }
    void revealFile(const std::filesystem::path& file) override {
        calls.push_back("reveal " + file.string());
    }
    // The last string is dropped, here and in showWindowNotice(), so a change to it goes unnoticed
    // by tests that compare these entries. Neither method waits for an answer.
    void showAboutAlert(const std::string& title, const std::string& text,
                        const std::string&) override {
        calls.push_back("about " + title + " | " + text);
    }
    void showWindowNotice(QWidget*, const std::string& title, const std::string& text,
                          const std::string&) override {
        calls.push_back("notice " + title + " | " + text);
    }
};

// Holds the latest tool tip, icon and menu, not their history; each setter overwrites what was
// there. A test plays the user by calling onActivate or onCommand.
struct FakeStatusItem final : StatusItemHost {
    bool installed = false;
    std::string toolTip;
    StatusIconState icon;
    std::vector<MenuRow> rows;
    // Empty until setMenu() has run, as onActivate is until install(); calling either too early
    // throws std::bad_function_call.
    std::function<void(const MenuRow&)> onCommand;
    std::function<void(bool)> onActivate;
    int pops = 0;
    void install(const std::string& tip, const StatusIconState& i,
                 std::function<void(bool)> activate) override {
        installed = true;
        toolTip = tip;
        icon = i;
        onActivate = std::move(activate);
    }
    void setToolTip(const std::string& tip) override { toolTip = tip; }
    void setIcon(const StatusIconState& i) override { icon = i; }
    void setMenu(const std::vector<MenuRow>& r, std::function<void(const MenuRow&)> c) override {
        // Rows and handler are replaced together, so a row taken from rows should go to the
        // onCommand stored with it, not to a copy saved from an earlier menu.
        rows = r;
        onCommand = std::move(c);
    }
    void popUpMenu() override { ++pops; }
};

struct FakeLifecycle final : SystemLifecycleSource {
    std::function<void(voice::SystemAudioLifecycleEvent)> handler;
    int stops = 0;
    void start(std::function<void(voice::SystemAudioLifecycleEvent)> h) override {
        handler = std::move(h);
    }
    void stop() override {
        ++stops;
        // Once stopped there is no handler to call. A test that wants to send an event must check
        // for null or call start() again.
        handler = nullptr;
    }
};

struct FakeSignals final : TerminationSignalSource {
    std::function<void()> onSignal;
    int cancels = 0;
    void install(std::function<void()> s) override { onSignal = std::move(s); }
    // Only counts. onSignal stays set, so a test can still call it after cancel() to see how the
    // shell reacts to a late signal.
    void cancel() override { ++cancels; }
};

struct FakeUpdater final : Updater {
    // Refers to the test's own vector, which must outlive the updater and can be read after the
    // updater has been destroyed.
    std::vector<std::string>& calls;
    bool automatic = true;
    // Changed by the test alone: checkForUpdates() records "check" but does not begin a session.
    bool inSession = false;
    explicit FakeUpdater(std::vector<std::string>& c) : calls(c) {}
    void start() override { calls.push_back("start"); }
    void setAutomaticallyChecksForUpdates(bool e) override {
        // Stored as well as logged, so automaticallyChecksForUpdates() reads back the last value
        // set. Setting the same value twice logs it twice.
        automatic = e;
        calls.push_back(std::string("automatic ") + (e ? "on" : "off"));
    }
    bool automaticallyChecksForUpdates() const override { return automatic; }
    void resetUpdateCycleAfterShortDelay() override { calls.push_back("reset"); }
    bool sessionInProgress() const override { return inSession; }
    void checkForUpdates() override { calls.push_back("check"); }
    void checkForUpdateInformation() override { calls.push_back("probe"); }
};

// Pages that record which sections were asked for and how often their texts were rewritten.
struct FakeSettingsPageFactory final : settings::SettingsPageFactory {
    struct Page final : SettingsPage {
        // Refers to the factory's counter, so the factory must outlive its pages. The pages add to
        // one total: two pages rewritten once each give 2.
        int& retranslations;
        explicit Page(int& counter) : retranslations(counter) {}
        void retranslate() override { ++retranslations; }
    };
    // Sections in the order they were requested; a section asked for twice appears twice, which
    // shows whether pages are reused.
    std::vector<SettingsSection> made;
    int retranslations = 0;
    std::string featureSectionTitle(SettingsSection) override { return "Feature"; }
    std::unique_ptr<SettingsPage> makePage(SettingsSection section,
                                           settings::SettingsController&) override {
        made.push_back(section);
        auto page = std::make_unique<Page>(retranslations);
        // The section's raw value becomes the object name, by which a test can recognise the page
        // on display. The length is passed along, so the text need not end in a null character.
        page->setObjectName(QString::fromUtf8(rawValue(section).data(),
                                              static_cast<qsizetype>(rawValue(section).size())));
        return page;
    }
};

// Release-list fetches that the test answers by hand.
struct FakeFeeds final : ReleaseFeedFetching {
    struct Call {
        std::string fileName;
        bool preRelease;
        Completion completion;
        // Shared with the handle given to the caller, so the flag remains valid whichever of the
        // two goes first. The initialiser runs for each Call, giving every fetch its own flag.
        std::shared_ptr<bool> cancelled = std::make_shared<bool>(false);
    };
    std::vector<Call> calls;
    qtplatform::CancellableHandle fetchReleaseFeed(std::string fileName, bool preRelease,
                                                   Completion completion) override {
        calls.push_back({fileName, preRelease, std::move(completion)});
        struct Handle final : qtplatform::Cancellable {
            std::shared_ptr<bool> flag;
            // Dropping the handle counts as cancelling, so a caller must hold on to it for as long
            // as it wants the answer.
            ~Handle() override { cancel(); }
            void cancel() override { *flag = true; }
        };
        auto handle = std::make_unique<Handle>();
        // The call just added is the last one. The handle shares the flag itself, not a reference
        // to the Call, because elements move when the vector grows.
        handle->flag = calls.back().cancelled;
        return handle;
    }
    // The index follows the order of the fetches, from 0; at() throws for a fetch that was not
    // made. A cancelled fetch stays silent. The completion is kept, so a second succeed() would
    // answer again.
    void succeed(std::size_t i, ResolvedFeed feed) {
        if (!*calls.at(i).cancelled) {
            calls.at(i).completion(feed, nullptr);
        }
    }
    void fail(std::size_t i, UpdateFeedResolutionError::Kind kind) {
        if (!*calls.at(i).cancelled) {
            // A failure passes no feed and an exception, the reverse of succeed(), which passes a
            // feed and a null exception.
            calls.at(i).completion(std::nullopt,
                                   std::make_exception_ptr(UpdateFeedResolutionError(kind)));
        }
    }
};

// Settings over memory, a localisation store following them, a manual main queue.
// The core model as the settings window sees it, over the shell's fake model.
struct FakeWindowModel final : settings::testing::FakeConnectionModelOf<settings::SettingsModel> {
    // Held by reference and asked on each call, so a change a test makes to the shell's model
    // shows in the settings window at once. It must outlive this object.
    CoreModel& model;
    explicit FakeWindowModel(CoreModel& m) : model(m) {}
    foundation::AppSettings& settings() override { return model.settings(); }
    void refreshVoiceTrigger(bool) override {}
    void refreshConnectionStatus() override {}
    void setVoiceFnTapModeEnabled(bool) override {}
    void setVoiceKeyMode(foundation::VoiceKeyMode) override {}
    void requestInputMonitoringAccess() override {}
    void openPrivacySettingsPane(const std::string&) override {}
    bool rc003VoiceExtensionTestEnabled() const override { return false; }
    bool isStreaming() const override { return model.isStreaming(); }
    std::set<foundation::RemoteButton> activeRemoteButtons() const override { return {}; }
    foundation::LocalizedMessage hidStatus() const override { return model.hidStatus(); }
    void importConfiguration(std::string_view) override {}
    bool isMacroEditorActive() const override { return model.macroFeature().isEditorActive(); }
    void setMacroEditorActive(bool active) override {
        // The flag lives in the shared macro feature, so the window and the shell see the same
        // editor state.
        model.macroFeature().setEditorActive(active);
    }
};

// Answers each dialog at once with no path, so a test never waits for a user and no file is
// chosen.
struct NoFileDialogs final : ui::FileDialogs {
    std::optional<std::filesystem::path> chooseSaveFile(const ui::FileDialogRequest&) override {
        return std::nullopt;
    }
    std::optional<std::filesystem::path> chooseOpenFile(const ui::FileDialogRequest&) override {
        return std::nullopt;
    }
};

// A settings window over a model, its update information and a page factory; the desktop opens
// nothing.
struct SettingsWindowHarness {
    FakeWindowModel windowModel;
    ShellUpdateInformation updates;
    InertSettingsDesktop desktop;
    settings::ApplicationActivation activation;
    NoFileDialogs fileDialogs;
    // Built from the members above, so it must stay declared last.
    SettingsWindowParts parts;

    // The caller owns the arguments and must keep them alive. The same scheduler fills two places
    // in parts, so one advance moves both. The fixed calendar, UTC and en_US, keeps results
    // independent of the machine's own zone and language.
    SettingsWindowHarness(CoreModel& model, foundation::LocalizationStore& localization,
                          desktop::PermissionSource& permissions,
                          UpdateInformationStore& information, settings::SettingsPageFactory& pages,
                          core::ManualScheduler& scheduler)
        : windowModel(model),
          updates(information),
          parts{windowModel,
                localization,
                model.loginItemService(),
                permissions,
                updates,
                desktop,
                activation,
                scheduler,
                [] { return foundation::UsageCalendar("UTC", "en_US"); },
                "/state/Farvox/runtime.log",
                fileDialogs,
                std::string("1.5.0"),
                pages,
                scheduler} {}
};

struct ShellHarness {
    QApplication& application = testsupport::testApplication();
    foundation::MemoryUserDefaults defaults;
    core::ManualScheduler scheduler;
    std::unique_ptr<foundation::AppSettings> settingsOwner;
    // Points into settingsOwner; null until makeSettings() has run.
    foundation::AppSettings* settings = nullptr;
    std::unique_ptr<foundation::LocalizationStore> localization;
    core::MemoryLogger logger;

    // Builds the settings over defaults, then the store over the settings. A second call replaces
    // both but keeps the same defaults, so references taken from the first pair must not be used
    // afterwards.
    void makeSettings() {
        settingsOwner = std::make_unique<foundation::AppSettings>(defaults, scheduler);
        // Set before the store is created, because the store's language functions dereference this
        // pointer.
        settings = settingsOwner.get();
        // The language functions capture this, so the harness must stay where it was built. The
        // fixed list of system languages keeps the host's locale out of the tests.
        localization = std::make_unique<foundation::LocalizationStore>(
            foundation::LanguageSetting{
                [this] { return settings->applicationLanguage(); },
                [this](foundation::AppLanguage l) { settings->setApplicationLanguage(l); }},
            foundation::StringTableBundle::builtIn(),
            [] { return std::vector<std::string>{"en_US.UTF-8"}; });
    }
    // Covers this harness's logger only; FakeCoreModel writes login item messages to its own
    // loginLog.
    std::vector<std::string> logLines() const { return logger.messages(); }
};

}  // namespace farvox::shell::testing
