#pragma once

#include <optional>

#include "app/automation/TextInputFocuser.h"
#include "app/history/FocusedTextReader.h"
#include "app/model/ButtonMappingControl.h"
#include "app/voice/VoiceInputDestinationCoordinator.h"
#include "macro-platform/MacroRuntime.h"
#include "platform/core/Scheduler.h"
#include "platform/desktop/ApplicationCatalog.h"
#include "platform/desktop/AudioChangeNotices.h"
#include "platform/desktop/AudioDeviceCatalog.h"
#include "platform/desktop/AudioOutputStream.h"
#include "platform/desktop/KeyEventPoster.h"
#include "platform/desktop/KeyboardLayout.h"
#include "platform/desktop/PermissionSource.h"
#include "platform/desktop/WindowSystem.h"
#include "remote-transports/PhoneRemoteInvitation.h"
#include "remote-transports/RemoteTransport.h"

// What the model is given where a part of the desktop is not there (no display, no sound) or
// must not be touched (the screenshot renderer): each answers that it has nothing and does
// nothing.

namespace farvox::shell {

// No focused text field can be read.
class NoFocusedTextReader final : public history::FocusedTextReader {
  public:
    std::optional<history::TranscriptCaptureSnapshot> readFocusedTextSnapshot() override {
        return std::nullopt;
    }
};

// Nothing has the focus.
class NoDestinationSnapshotReader final : public voice::VoiceInputDestinationSnapshotReader {
  public:
    voice::VoiceInputDestinationSnapshot readDestinationSnapshot() override { return {}; }
};

// No sound server: no devices, no streams, no notices.
class NoAudioDevices : public desktop::AudioDeviceCatalog,
                       public desktop::AudioOutputStreamOpener,
                       public desktop::AudioChangeNotices {
  public:
    std::vector<desktop::AudioDeviceFacts> devices(desktop::AudioScope) override { return {}; }
    std::optional<desktop::AudioDeviceFacts> defaultDevice(desktop::AudioDefaultRole) override {
        return std::nullopt;
    }
    int setDefaultInput(std::uint32_t) override { return -1; }
    desktop::AudioServerKind serverKind() override { return desktop::AudioServerKind::unknown; }
    std::optional<desktop::AudioServerError> loadModule(const std::string&,
                                                        const std::string&) override {
        return desktop::AudioServerError{-1, "no sound server"};
    }
    Result open(const desktop::AudioDeviceFacts&, std::function<void()>) override {
        return desktop::AudioOutputOpenFailure{};
    }
    Result openOnDefaultOutput(const desktop::AudioOutputFormat&, std::function<void()>) override {
        return desktop::AudioOutputOpenFailure{};
    }
    std::vector<Watch> start(Handler) override { return {}; }
    void stop() override {}
};

// The onboarding screenshots' sound: the two virtual output devices a set-up computer has, and
// nothing behind them (no default device, no streams, no notices).
class SampleAudioDevices final : public NoAudioDevices {
  public:
    std::vector<desktop::AudioDeviceFacts> devices(desktop::AudioScope scope) override {
        if (scope != desktop::AudioScope::output) {
            return {};
        }
        return {{1, "Halvex2ch_UID", "Halvex 2ch", 2, false},
                {2, "BlackHole2ch_UID", "BlackHole 2ch", 2, false}};
    }
};

// Permissions never read: none is known.
class UnreadPermissionSource final : public desktop::PermissionSource {
  public:
    std::optional<desktop::PermissionSnapshot> latest() const override { return std::nullopt; }
    void refresh() override {}
};

// Every permission granted, and nothing ever asked: the onboarding screenshots show a set-up
// computer.
class GrantedPermissionSource final : public desktop::PermissionSource {
  public:
    std::optional<desktop::PermissionSnapshot> latest() const override {
        return desktop::PermissionSnapshot{desktop::PermissionState::granted,
                                           desktop::PermissionState::granted,
                                           desktop::PermissionState::granted};
    }
    void refresh() override {}
};

// No windows: none is in front or on screen, and the window manager is never asked.
class NoWindowSystem final : public desktop::WindowSystem {
  public:
    std::optional<desktop::FrontmostWindow> frontmostWindow() override { return std::nullopt; }
    std::optional<desktop::Rect> windowFrame(desktop::WindowId) override { return std::nullopt; }
    std::optional<std::vector<desktop::WindowListEntry>> onScreenWindows() override {
        return std::nullopt;
    }
    bool isShowingDesktop() override { return false; }
    bool setShowingDesktop(bool) override { return false; }
    bool activateWindow(desktop::WindowId) override { return false; }
};

// A keyboard nothing is known of: keys are read and posted at their US positions.
class NoKeymap final : public desktop::KeymapFollower {
  public:
    std::shared_ptr<const desktop::KeyboardLayout> currentLayout() override { return nullptr; }
};

// The settings screenshots' phone remote: it listens nowhere, and once started it offers a sample
// invitation (a made-up private address, port and token), so the connection page shows its QR code
// as a user sees it. Its answers are posted on `queue`, never given inside the call.
class SamplePhoneRemote final : public transports::NearbyRemoteTransport {
  public:
    SamplePhoneRemote(core::Scheduler& queue, const core::Clock& clock)
        : queue_(queue), clock_(clock) {}

    // The sample, valid for the usual ten minutes from `now`.
    static transports::PhoneRemoteInvitation sampleInvitation(core::WallTime now) {
        return transports::PhoneRemoteInvitation::make(
            "00000000-0000-4000-8000-00000000a001", "00000000-0000-4000-8000-00000000b002",
            "SampleScreenshotToken-not-a-real-secret-000", {"192.168.1.23"}, 50123,
            now + transports::PhoneRemoteInvitation::validityDuration);
    }

    void setCallbacks(transports::RemoteTransportCallbacks callbacks) override {
        callbacks_ = std::move(callbacks);
    }
    void start() override { offer(sampleInvitation(clock_.now())); }
    void stop() override { offer(std::nullopt); }
    void updateButtonTitles(transports::ButtonTitles) override {}

  private:
    void offer(std::optional<transports::PhoneRemoteInvitation> invitation) {
        queue_.post([this, invitation = std::move(invitation)] {
            if (callbacks_.onDiscoverabilityChange) {
                callbacks_.onDiscoverabilityChange(true);
            }
            if (callbacks_.onInvitationChange) {
                callbacks_.onInvitationChange(invitation);
            }
        });
    }

    core::Scheduler& queue_;
    const core::Clock& clock_;
    transports::RemoteTransportCallbacks callbacks_;
};

// No application catalog: nothing is installed or running, and opening fails (on `queue`, never
// inside the call).
class NoApplicationCatalog final : public desktop::ApplicationCatalog {
  public:
    explicit NoApplicationCatalog(core::Scheduler& queue) : queue_(queue) {}
    std::vector<desktop::InstalledApplication> installedApplications() override { return {}; }
    std::optional<desktop::InstalledApplication> installedApplication(const std::string&) override {
        return std::nullopt;
    }
    desktop::RunningApplication ownApplication() override { return {}; }
    std::optional<desktop::RunningApplication> frontmostApplication() override {
        return std::nullopt;
    }
    std::optional<desktop::RunningApplication> runningApplication(std::int32_t) override {
        return std::nullopt;
    }
    std::vector<desktop::RunningApplication> runningApplications(const std::string&) override {
        return {};
    }
    void open(const std::string&, OpenCompletion completion) override {
        queue_.post([completion = std::move(completion)] {
            completion({std::nullopt, desktop::OpenApplicationError{"farvox.desktop", 1,
                                                                    "no application catalog"}});
        });
    }

  private:
    core::Scheduler& queue_;
};

// No accessibility: never trusted, and no text input is ever focused.
class NoTextInputFocuser final : public automation::TextInputFocuser {
  public:
    bool isTrusted() override { return false; }
    bool focusBestTextInput(std::int32_t, bool) override { return false; }
    void enableEnhancedAccessibility(std::int32_t, const std::string&, int) override {}
    bool focusRecordedTarget(const foundation::AccessibilityFocusTarget&, std::int32_t) override {
        return false;
    }
    bool clickWeChatWindow(std::int32_t) override { return false; }
};

// No display to run macro steps on: every step is reported as missing one, in the words the run's
// result shows.
class NoDisplayStepExecutor final : public macro::MacroActionExecuting {
  public:
    void execute(const macro::MacroStep&, const macro::MacroExecutionContext&, std::stop_token,
                 Completion completion) override {
        completion(macro::MacroActionExecutionOutcome::missingDependency("Needs a display"));
    }
};

// The screenshot renderer's button mapping, whose model is never started and must not touch the
// remote's nodes: no monitor runs, so there is nothing to recover or stop, and no permission is
// asked for. The model's button status stays "disabled".
class NoRemoteButtonMapping final : public model::ButtonMappingControl {
  public:
    void applyButtonMapping(bool) override {}
    void scheduleHIDMappingRecovery() override {}
    void completeHIDMappingRecovery() override {}
    void cancelHIDMappingRecovery(const std::string&) override {}
    void stopHIDMonitors() override {}
    void requestMissingPermissions(bool, foundation::VoiceKeyMode) override {}
};

}  // namespace farvox::shell
