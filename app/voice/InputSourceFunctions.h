#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "app/foundation/OnboardingVocabulary.h"
#include "app/voice/PreferredInputSourceMonitor.h"
#include "platform/desktop/InputSourceService.h"
#include "platform/desktop/KeyWatcher.h"

namespace farvox::foundation {
class AppSettings;
}

namespace farvox::voice {

// The input sources of the voice tools as the user named their engines in the settings
// (identifier → engine name, empty when none is named).
std::map<std::string, std::string> namedInputSourceEngines(const foundation::AppSettings& settings);

// The source with exactly this identifier among the enabled ones (with `includeAllInstalled`
// also among the installed ones); none when there is none.
std::optional<std::string> findInputSource(desktop::InputSourceService& sources,
                                           const std::string& identifier, bool includeAllInstalled);
// The current input source; none when it cannot be read.
std::optional<std::string> currentKeyboardInputSourceID(desktop::InputSourceService& sources);
// Makes the tool's input source current without enabling anything: notApplicable for a tool
// without one, selected when it is current already or the switch worked, unavailable when it is
// not enabled (or no engine stands for it), failed when the switch did not happen.
foundation::OnboardingInputSourceSwitchResult selectEnabledInputSource(
    desktop::InputSourceService& sources, foundation::OnboardingVoiceTool tool);
// Selects an enabled source again: unavailable when it is not enabled, else selected or failed.
foundation::OnboardingInputSourceSwitchResult restoreInputSource(
    desktop::InputSourceService& sources, const std::string& identifier);

// The input-source monitor's watch: the dictation key the settings name when it starts; the
// handler hears whether the key is down. None when keys cannot be watched.
std::optional<desktop::KeyWatcher::Token> installDictationKeyMonitor(
    desktop::KeyWatcher& watcher, const foundation::AppSettings& settings,
    std::function<void(bool isDown)> handler);

// The input-source monitor's operations over the desktop's input sources and its key watcher
// (none: the dictation key cannot be watched). The voice tool is left to the monitor's owner.
// `sources`, `watcher` and `settings` outlive the operations.
PreferredInputSourceMonitor::Operations preferredInputSourceOperations(
    desktop::InputSourceService& sources, desktop::KeyWatcher* watcher,
    const foundation::AppSettings& settings);

}  // namespace farvox::voice
