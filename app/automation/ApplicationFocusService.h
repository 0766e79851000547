#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/automation/ApplicationAliases.h"
#include "app/automation/ApplicationFocusRequestGate.h"
#include "app/automation/KeyboardInjector.h"
#include "app/automation/TextInputFocuser.h"
#include "app/foundation/AppLogger.h"
#include "app/foundation/CustomApplicationProfile.h"
#include "platform/core/Scheduler.h"
#include "platform/desktop/ApplicationCatalog.h"

namespace farvox::automation {

// Opens the applications that buttons name and puts the keyboard focus into their text input, so
// that dictation types there. Opening goes through the catalog, which brings a running instance
// to the front; focusing is a chain of attempts on the serial focus queue, each looking once and
// queuing the next after a fixed delay. A newer request of the same kind always wins: every chain
// tests its gate at each step and stops quietly when a newer request exists, and a completion is
// called on the main queue only while its request is still the newest.
//
// Only installed desktop entries are opened: a custom profile's application path is never run;
// the profile counts as the installed entry whose ID is its identifier.
class ApplicationFocusService {
  public:
    static constexpr const char* kFocusQueueLabel = "Farvox.application-focus";
    // The fixed applications that are focused after opening.
    static constexpr int kCodexIndex = 1;
    static constexpr int kClaudeIndex = 2;
    static constexpr int kCmuxIndex = 3;
    static constexpr const char* kCmuxIdentifier = "com.cmuxterm.app";
    static constexpr const char* kWeChatIdentifier = "com.tencent.xinWeChat";

    struct Collaborators {
        desktop::ApplicationCatalog& catalog;
        KeyboardInjector& injector;
        TextInputFocuser& accessibility;
        CmuxInputFocuser* cmux = nullptr;  // none: the cmux chain is not started
        core::Logger& logger;
        core::Scheduler& focusQueue;  // serial: "Farvox.application-focus"
        core::Scheduler& mainQueue;
        const ApplicationAliases& aliases = ApplicationAliases::shared();
    };

    explicit ApplicationFocusService(Collaborators collaborators);

    // The installed desktop entry of a fixed identifier or desktop ID; for this application's
    // own identifier, this application. None: the application is unavailable.
    std::optional<std::string> applicationURL(const std::string& bundleIdentifier);
    // The installed desktop entry whose ID is the profile's identifier; the profile's path is
    // never looked at.
    std::optional<std::string> customApplicationURL(
        const foundation::CustomApplicationProfile& profile);

    // A fixed application (index 0 to 12) of a button: takes a request, opens the application
    // and, for Codex, Claude and cmux, focuses its input. False when it is not installed; the
    // caller says so.
    bool openFixedApplication(int index);
    // A custom profile: opens its application and focuses it by the profile's strategy. False
    // when its application is not installed.
    bool openCustomApplication(const foundation::CustomApplicationProfile& profile);
    // Focuses the text input of the frontmost application. False, with nothing started, when
    // accessibility is not trusted or no application is in front. The completion gets whether
    // the input took the focus, on the main queue, and only for the newest request.
    bool performApplicationAction(std::function<void(bool)> completion);

    ApplicationFocusRequestGate& applicationFocusGate() { return applicationFocusGate_; }
    ApplicationFocusRequestGate& inputFocusGate() { return inputFocusGate_; }

  private:
    struct AccessibilityAttempt {
        ApplicationFocusRequestGate* gate = nullptr;
        std::int64_t requestId = 0;
        std::int32_t processId = 0;
        std::string bundleIdentifier;
        std::function<void(bool)> completion;
        int attempt = 0;
    };
    struct CustomAttempt {
        std::int64_t requestId = 0;
        foundation::CustomApplicationProfile profile;
        std::int32_t processId = 0;
        int attempt = 0;
        int maximumAttempts = 0;
    };

    void handleApplicationOpened(const desktop::OpenApplicationResult& result, int index,
                                 const std::string& application, std::int64_t requestId);
    void handleCustomApplicationOpened(const desktop::OpenApplicationResult& result,
                                       const foundation::CustomApplicationProfile& profile,
                                       std::int64_t requestId);
    void scheduleApplicationFocus(const std::string& application, int index, std::int32_t processId,
                                  std::int64_t requestId);
    void scheduleCmuxFocus(ApplicationFocusRequestGate& gate, std::int64_t requestId,
                           std::int32_t processId, const std::string& application,
                           std::function<void(bool)> completion);
    void focusCustomApplication(CustomAttempt attempt);
    void focusByAccessibility(AccessibilityAttempt attempt);
    std::function<void(bool)> deliveringOnMainQueue(ApplicationFocusRequestGate& gate,
                                                    std::int64_t requestId,
                                                    std::function<void(bool)> completion);
    bool isFrontmost(std::int32_t processId);
    std::string fixedIdentifierOf(const desktop::RunningApplication& application) const;

    Collaborators c_;
    ApplicationFocusRequestGate applicationFocusGate_;
    ApplicationFocusRequestGate inputFocusGate_;
};

}  // namespace farvox::automation
