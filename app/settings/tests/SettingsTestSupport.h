/*
 * Fakes for the collaborators of SettingsController, and a fixture that joins them around real
 * settings, localization and login item objects. A test presets a fake's public fields, acts
 * through a controller or view, then reads what the fakes noted: texts in `calls` and `actions`,
 * or typed lists where the argument matters. Controllers made here reach back into the fixture
 * through captured pointers, so it has to outlive them.
 */
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/foundation/AppSettings.h"
#include "app/foundation/ConfigurationTransfer.h"
#include "app/foundation/LocalizationStore.h"
#include "app/foundation/LoginItemService.h"
#include "app/foundation/UserDefaults.h"
#include "app/settings/SettingsController.h"
#include "app/settings/tests/FakeConnectionModel.h"
#include "app/ui/FileDialogs.h"
#include "platform/core/ManualScheduler.h"
#include "platform/core/MemoryLogger.h"
#include "platform/fake/FakePermissionSource.h"

namespace farvox::settings::testing {

// The model as the pages see it: every call is noted; an import can be made to throw.
class FakeSettingsModel final : public FakeConnectionModelOf<SettingsModel> {
  public:
    FakeSettingsModel(foundation::AppSettings& settings, fake::FakePermissionSource& permissions)
        : settings_(settings), permissions_(permissions) {}
    foundation::AppSettings& settings() override { return settings_; }
    void refreshConnectionStatus() override { calls.push_back("refreshConnectionStatus"); }
    void setVoiceFnTapModeEnabled(bool enabled) override {
        calls.push_back(std::string("setVoiceFnTapModeEnabled ") + (enabled ? "true" : "false"));
    }
    void setVoiceKeyMode(foundation::VoiceKeyMode mode) override {
        calls.push_back("setVoiceKeyMode " + std::string(foundation::rawValue(mode)));
    }
    // As the application's: the permissions are read again.
    void requestInputMonitoringAccess() override {
        calls.push_back("requestInputMonitoringAccess");
        permissions_.refresh();
    }
    void openPrivacySettingsPane(const std::string& anchor) override {
        calls.push_back("openPrivacySettingsPane " + anchor);
    }
    bool rc003VoiceExtensionTestEnabled() const override { return longVoiceTestMode; }
    bool isStreaming() const override { return streaming; }
    void refreshVoiceTrigger(bool allowModeFallback) override {
        refreshVoiceTriggerCalls.push_back(allowModeFallback);
        calls.push_back(std::string("refreshVoiceTrigger ") +
                        (allowModeFallback ? "true" : "false"));
    }
    void importConfiguration(std::string_view configurationData) override {
        // Copied into a string of its own, since the view passed in may not outlive the call. The
        // document is noted before a failure is raised, so an import that throws still leaves it
        // here.
        importedDocuments.emplace_back(configurationData);
        if (importFailure) {
            // importFailure stays set, so later imports throw as well until the test clears it;
            // onImport is not reached.
            std::rethrow_exception(importFailure);
        }
        if (onImport) {
            onImport();
        }
    }
    std::set<foundation::RemoteButton> activeRemoteButtons() const override { return held; }
    foundation::LocalizedMessage hidStatus() const override { return monitorStatus; }
    // The remote's held buttons change: announced, then stored, as the model does.
    void hold(const std::set<foundation::RemoteButton>& buttons) {
        // Listeners get the new set as the argument while activeRemoteButtons() still returns the
        // old one: from nothing held, hold({ok}) announces {ok} with `held` empty. By the time of
        // `changed` both agree.
        activeRemoteButtonsChanged.notify(buttons);
        held = buttons;
        changed.notify();
    }
    bool isMacroEditorActive() const override { return macroEditorActive; }
    void setMacroEditorActive(bool active) override {
        // Writes through this setter are listed even when the value stays the same; a test that
        // assigns macroEditorActive directly leaves no entry in the list.
        macroEditorActive = active;
        macroEditorActiveWrites.push_back(active);
    }

    std::set<foundation::RemoteButton> held;
    foundation::LocalizedMessage monitorStatus{"button_mapping.status.disabled", {}};
    bool longVoiceTestMode = false;
    bool streaming = false;
    bool macroEditorActive = false;
    std::vector<bool> macroEditorActiveWrites;
    std::vector<bool> refreshVoiceTriggerCalls;
    std::vector<std::string> importedDocuments;
    std::exception_ptr importFailure;
    // What a successful import applies (the test's stand-in for the model's work).
    std::function<void()> onImport;

  private:
    foundation::AppSettings& settings_;
    fake::FakePermissionSource& permissions_;
};

// The desktop: notes every call in order.
class RecordingDesktop final : public SettingsDesktop {
  public:
    void openURL(const std::string& url) override { calls.push_back("open " + url); }
    void revealFile(const std::filesystem::path& file) override {
        calls.push_back("reveal " + file.string());
    }
    void openBluetoothSettings() override { calls.push_back("bluetooth"); }
    void switchOnAccessibility() override { calls.push_back("accessibility on"); }
    std::vector<std::string> calls;
};

// An update source whose information changes when the test says so. set() stores before it
// notifies, so a listener that calls state() gets the new value; assigning `current` directly
// changes the answer without telling anyone.
class ScriptedUpdates final : public UpdateInformationSource {
  public:
    UpdateInformation state() const override { return current; }
    void set(UpdateInformation information) {
        current = std::move(information);
        changed.notify();
    }
    UpdateInformation current;
};

// Login item registration that succeeds at once: registering makes the status enabled,
// unregistering makes it notRegistered. Only registering is counted, and a repeated registration
// counts again.
struct StaticLoginItems final : foundation::LoginItemControlling {
    foundation::LoginItemPlatformStatus status() const override { return current; }
    void registerLoginItem() override {
        current = foundation::LoginItemPlatformStatus::enabled;
        ++registrations;
    }
    void unregisterLoginItem() override {
        current = foundation::LoginItemPlatformStatus::notRegistered;
    }
    foundation::LoginItemPlatformStatus current =
        foundation::LoginItemPlatformStatus::notRegistered;
    int registrations = 0;
};

// File panels that answer from a script (none: cancelled) and note what they were asked.
class ScriptedFileDialogs final : public ui::FileDialogs {
  public:
    std::optional<std::filesystem::path> chooseSaveFile(
        const ui::FileDialogRequest& request) override {
        saveRequests.push_back(request);
        return next();
    }
    std::optional<std::filesystem::path> chooseOpenFile(
        const ui::FileDialogRequest& request) override {
        openRequests.push_back(request);
        return next();
    }
    std::vector<std::optional<std::filesystem::path>> answers;
    std::vector<ui::FileDialogRequest> saveRequests;
    std::vector<ui::FileDialogRequest> openRequests;

  private:
    // Save and open panels draw from one list, in the order they are asked. With answers {a,
    // nullopt} the first panel yields a, the second is cancelled by the script, and later ones are
    // cancelled because the list is empty.
    std::optional<std::filesystem::path> next() {
        if (answers.empty()) {
            return std::nullopt;
        }
        auto answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    }
};

// Preferences in memory, an English interface, and every collaborator of the controller as a
// fake; time stands at 2026-12-16 12:00 UTC in a Monday-first calendar of Berlin.
struct SettingsFixture {
    // Members are built from top to bottom and destroyed in reverse, and later ones refer to
    // earlier ones: settings needs defaults and scheduler, loginItems needs loginController and
    // logger, model needs settings and permissions. A new member belongs below all it refers to.
    core::ManualScheduler scheduler;
    foundation::MemoryUserDefaults defaults;
    foundation::AppSettings settings{defaults, scheduler};
    foundation::LocalizationStore localization{settings, foundation::StringTableBundle::builtIn(),
                                               [] { return std::vector<std::string>{"en"}; }};
    core::MemoryLogger logger;
    StaticLoginItems loginController;
    foundation::LoginItemService loginItems{loginController, logger};
    fake::FakePermissionSource permissions;
    ScriptedUpdates updates;
    RecordingDesktop desktop;
    ApplicationActivation activation;
    FakeSettingsModel model{settings, permissions};
    ScriptedFileDialogs fileDialogs;
    std::vector<std::string> actions;

    SettingsFixture() {
        settings.setApplicationLanguage(foundation::AppLanguage::english);
        localization.setLanguage(foundation::AppLanguage::english);
    }

    // The lambdas capture this fixture, so it must stay in place and alive while a controller uses
    // them. The calendar is made anew on each call, with the same zone and locale.
    SettingsController::Dependencies dependencies() {
        return SettingsController::Dependencies{
            model,
            settings,
            localization,
            loginItems,
            permissions,
            updates,
            desktop,
            activation,
            scheduler,
            [] { return foundation::UsageCalendar("Europe/Berlin", "en_US", 2); },
            SettingsActions{[this] { actions.push_back("checkForUpdates"); },
                            [this] { actions.push_back("refreshUpdateInformation"); },
                            [this](bool visible) {
                                actions.push_back(visible ? "dock on" : "dock off");
                                // The setting is written as well as noted, as
                                // AppDelegate::setDockIconVisible() does, so a page that reads it
                                // back sees the switch take effect.
                                settings.setShowDockIcon(visible);
                            }},
            "/state/Farvox/runtime.log",
            fileDialogs,
            "1.4.2"};
    }

    std::unique_ptr<SettingsController> makeController(SettingsController::Initial initial = {}) {
        return std::make_unique<SettingsController>(dependencies(), initial);
    }

    // The arguments do not follow the order of the snapshot, where bluetooth comes first:
    // permissionsOf(true, false) gives {granted, granted, denied}. False means denied, not a
    // question still open.
    static desktop::PermissionSnapshot permissionsOf(bool inputMonitoring, bool accessibility,
                                                     bool bluetooth = true) {
        using desktop::PermissionState;
        return {bluetooth ? PermissionState::granted : PermissionState::denied,
                inputMonitoring ? PermissionState::granted : PermissionState::denied,
                accessibility ? PermissionState::granted : PermissionState::denied};
    }
};

}  // namespace farvox::settings::testing
