/*
 * Puts a settings controller with the action editor into memory for tests: the real launcher runs
 * over a fake catalog, key poster and window system, and real shortcut recorders run over a grab
 * whose keys the test supplies. The callbacks in the services read and write the fixture's own
 * fields, so a test sets a field before it acts and reads the counters after. Launcher, recorders
 * and services share one scheduler, so queued work moves when the test drains or advances it.
 */
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/automation/ApplicationFocusService.h"
#include "app/automation/KeyTable.h"
#include "app/automation/KeyboardInjector.h"
#include "app/settings/ActionEditorServices.h"
#include "app/settings/tests/SettingsTestSupport.h"
#include "platform/fake/FakeApplicationCatalog.h"
#include "platform/fake/FakeKeyEventPoster.h"
#include "platform/fake/FakeWindowSystem.h"

namespace farvox::settings::testing {

// The accessibility side of the launcher: trusted, and focusing nothing.
class InertTextInputFocuser final : public automation::TextInputFocuser {
  public:
    bool isTrusted() override { return true; }
    bool focusBestTextInput(std::int32_t, bool) override { return false; }
    void enableEnhancedAccessibility(std::int32_t, const std::string&, int) override {}
    bool focusRecordedTarget(const foundation::AccessibilityFocusTarget&, std::int32_t) override {
        return false;
    }
    bool clickWeChatWindow(std::int32_t) override { return false; }
};

// A keyboard grab the test feeds by hand; it counts what the recorders asked of it.
struct ScriptedGrab final : ui::KeyboardGrab {
    // Kept outside the grab, because a recorder owns its grab and takes it along when it goes; the
    // counts and the handler have to stay readable after that.
    struct Record {
        int starts = 0;
        int stops = 0;
        bool refuse = false;
        Handler handler;
        bool running() const { return handler != nullptr; }
    };
    explicit ScriptedGrab(Record& record) : record(record) {}
    // Counts the attempt before it may refuse, so starts goes up on a refused start too, while the
    // handler is not stored. The pass rule is ignored.
    bool start(Handler handler, PassRule) override {
        ++record.starts;
        if (record.refuse) {
            return false;
        }
        record.handler = std::move(handler);
        return true;
    }
    void stop() override {
        ++record.stops;
        record.handler = nullptr;
    }
    void reenable() override {}
    Record& record;
};

// The settings window's fixture with the action editor's collaborators as fakes: a catalog of
// installed applications in memory, the real launcher over it, a scripted focused text input,
// and shortcut recorders over a grab the test feeds.
struct ActionEditorFixture : SettingsFixture {
    // Members are built in the order written and the later ones take references to the earlier:
    // the fakes before the injector, the injector before the launcher, all of them before
    // services.
    fake::FakeApplicationCatalog catalog{scheduler};
    fake::FakeKeyEventPoster poster{scheduler};
    fake::FakeWindowSystem windows;
    automation::KeyTable keys;
    automation::KeyboardInjector injector{poster, windows, keys};
    InertTextInputFocuser focuser;
    core::MemoryLogger log;
    automation::ApplicationFocusService launcher{automation::ApplicationFocusService::Collaborators{
        catalog, injector, focuser, nullptr, log, scheduler, scheduler}};
    // What the focused text input is when learning reads it, per application identity.
    std::optional<foundation::AccessibilityFocusTarget> focusedInput;
    std::vector<std::string> focusReads;
    int broughtToFront = 0;
    ScriptedGrab::Record grab;
    bool captureTrusted = true;
    ActionEditorServices services{catalog,
                                  launcher,
                                  [this](const std::string& identity) {
                                      focusReads.push_back(identity);
                                      return focusedInput;
                                  },
                                  [this](ui::ShortcutCaptureView::CaptureHandler onCapture) {
                                      // A new monitor and grab each time, all writing to the one
                                      // record, so starts adds up over the recorders of all
                                      // editors.
                                      return std::make_unique<ui::ShortcutCaptureMonitor>(
                                          std::make_unique<ScriptedGrab>(grab),
                                          std::move(onCapture), [this] { return captureTrusted; },
                                          scheduler);
                                  },
                                  scheduler,
                                  log,
                                  [this] { ++broughtToFront; },
                                  {}};

    ActionEditorFixture() {
        permissions.publish(permissionsOf(true, true));
        scheduler.runUntilIdle();
    }

    std::unique_ptr<SettingsController> makeEditorController(
        SettingsController::Initial initial = {}) {
        auto deps = dependencies();
        // A pointer, not a copy: a test can change a service after the controller is made, and the
        // controller must go before the fixture.
        deps.actionEditor = &services;
        return std::make_unique<SettingsController>(deps, initial);
    }

    // Returns its own copy. Edits to it reach the settings only through
    // updateCustomApplicationProfile.
    foundation::CustomApplicationProfile addProfile(const std::string& name,
                                                    const std::string& identifier) {
        foundation::CustomApplicationProfile profile;
        profile.id = core::Uuid::random();
        profile.displayName = name;
        profile.bundleIdentifier = identifier;
        profile.applicationPath = "/usr/share/applications/" + identifier + ".desktop";
        settings.addCustomApplicationProfile(profile);
        return profile;
    }
};

}  // namespace farvox::settings::testing
