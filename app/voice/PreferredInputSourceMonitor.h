#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "app/foundation/OnboardingVocabulary.h"
#include "platform/core/LivenessGuard.h"
#include "platform/core/Logger.h"

namespace farvox::voice {

// Keeps the dictation tool's input source current while the dictation key is held or a voice
// session with a command voice key runs, and afterwards selects the source that was current
// before, unless the user switched to another one meanwhile. Only the tools that are input
// methods (Doubao, WeType) switch anything. Main thread only.
class PreferredInputSourceMonitor {
  public:
    enum class Owner : std::uint8_t { functionKey, explicitVoice };

    struct ManagedInputSourceSession {
        std::string previousInputSourceID;
        std::string targetInputSourceID;
        std::set<Owner> owners;
        friend bool operator==(const ManagedInputSourceSession&,
                               const ManagedInputSourceSession&) = default;
    };

    using MonitorToken = std::uint64_t;
    using SwitchResult = foundation::OnboardingInputSourceSwitchResult;

    struct Operations {
        std::function<foundation::OnboardingVoiceTool()> voiceTool;
        std::function<SwitchResult(foundation::OnboardingVoiceTool)> prepareInputSource;
        std::function<std::optional<std::string>()> currentInputSourceID;
        std::function<SwitchResult(const std::string&)> restoreInputSource;
        // Starts watching the dictation key; the handler hears whether it is down at each
        // change. None when it cannot be watched.
        std::function<std::optional<MonitorToken>(std::function<void(bool isDown)>)> installMonitor;
        std::function<void(MonitorToken)> removeMonitor;
    };

    PreferredInputSourceMonitor(Operations operations, core::Logger& logger);
    ~PreferredInputSourceMonitor();
    PreferredInputSourceMonitor(const PreferredInputSourceMonitor&) = delete;
    PreferredInputSourceMonitor& operator=(const PreferredInputSourceMonitor&) = delete;

    bool functionKeyIsPressed() const { return functionKeyIsPressed_; }
    bool isMonitoring() const { return monitor_.has_value(); }
    const std::optional<ManagedInputSourceSession>& managedInputSourceSession() const {
        return session_;
    }

    void startMonitoring();
    // Ends the session for the dictation key alone (keepExplicitVoice) or for every owner, and
    // stops watching the key.
    void stop(bool keepExplicitVoice);
    void beginSession(const std::string& reason, Owner owner);
    // Without an owner the session ends whatever its owners.
    void endSession(const std::string& reason, std::optional<Owner> owner);
    void functionKeyChanged(bool isDown);

  private:
    bool logsFor(foundation::OnboardingVoiceTool tool) const;

    Operations operations_;
    core::Logger& logger_;
    std::optional<MonitorToken> monitor_;
    bool functionKeyIsPressed_ = false;
    std::optional<ManagedInputSourceSession> session_;
    core::LivenessGuard guard_;
};

}  // namespace farvox::voice
