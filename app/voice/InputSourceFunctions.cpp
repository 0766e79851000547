/*
 * Looks up and switches the desktop's input sources for the voice tools, and packs these functions
 * into the callbacks that the input-source monitor runs on. A switch goes from tool to identifier,
 * stops early if that source is already current, and otherwise takes the same path as a restore,
 * which checks the enabled list before selecting. No state is kept here; the callbacks refer to
 * the caller's objects.
 */
#include "app/voice/InputSourceFunctions.h"

#include <algorithm>

#include "app/foundation/AppSettings.h"

namespace farvox::voice {

using foundation::OnboardingInputSourceSwitchResult;
using foundation::OnboardingVoiceTool;

std::map<std::string, std::string> namedInputSourceEngines(
    const foundation::AppSettings& settings) {
    std::map<std::string, std::string> engines;
    for (const auto tool : {OnboardingVoiceTool::doubao, OnboardingVoiceTool::weixin}) {
        // Dereferenced without a check, so a tool added to this list must have an input source
        // identifier.
        const auto identifier = *foundation::inputSourceIdentifier(tool);
        // An entry is written for both tools even when the engine name is empty, so a present key
        // does not mean that an engine was named.
        engines[identifier] = settings.inputSourceEngine(identifier);
    }
    return engines;
}

std::optional<std::string> findInputSource(desktop::InputSourceService& sources,
                                           const std::string& identifier,
                                           bool includeAllInstalled) {
    // The flag only widens the list being searched; the match itself is exact in both cases.
    const auto identifiers = sources.inputSourceIDs(includeAllInstalled);
    if (std::find(identifiers.begin(), identifiers.end(), identifier) == identifiers.end()) {
        return std::nullopt;
    }
    return identifier;
}

std::optional<std::string> currentKeyboardInputSourceID(desktop::InputSourceService& sources) {
    return sources.currentInputSourceID();
}

OnboardingInputSourceSwitchResult selectEnabledInputSource(desktop::InputSourceService& sources,
                                                           OnboardingVoiceTool tool) {
    const auto target = foundation::inputSourceIdentifier(tool);
    if (!target) {
        return OnboardingInputSourceSwitchResult::notApplicable;
    }
    // An unreadable current source is an empty optional, which never equals the target, so the
    // switch is then attempted.
    if (currentKeyboardInputSourceID(sources) == *target) {
        return OnboardingInputSourceSwitchResult::selected;
    }
    return restoreInputSource(sources, *target);
}

OnboardingInputSourceSwitchResult restoreInputSource(desktop::InputSourceService& sources,
                                                     const std::string& identifier) {
    // Passing false limits the search to enabled sources: one that is merely installed gives
    // unavailable and no selection is tried.
    if (!findInputSource(sources, identifier, false)) {
        return OnboardingInputSourceSwitchResult::unavailable;
    }
    return sources.selectInputSource(identifier) ? OnboardingInputSourceSwitchResult::selected
                                                 : OnboardingInputSourceSwitchResult::failed;
}

std::optional<desktop::KeyWatcher::Token> installDictationKeyMonitor(
    desktop::KeyWatcher& watcher, const foundation::AppSettings& settings,
    std::function<void(bool isDown)> handler) {
    return watcher.watch(settings.dictationKey(), std::move(handler));
}

PreferredInputSourceMonitor::Operations preferredInputSourceOperations(
    desktop::InputSourceService& sources, desktop::KeyWatcher* watcher,
    const foundation::AppSettings& settings) {
    PreferredInputSourceMonitor::Operations operations;
    operations.prepareInputSource = [&sources](OnboardingVoiceTool tool) {
        return selectEnabledInputSource(sources, tool);
    };
    operations.currentInputSourceID = [&sources] { return currentKeyboardInputSourceID(sources); };
    operations.restoreInputSource = [&sources](const std::string& identifier) {
        return restoreInputSource(sources, identifier);
    };
    // The pointer is captured by value, since a reference to this parameter would dangle after the
    // return. The settings are captured by reference, so the dictation key is read at each
    // install, not when the operations are built.
    operations.installMonitor = [watcher, &settings](std::function<void(bool)> handler)
        -> std::optional<PreferredInputSourceMonitor::MonitorToken> {
        if (watcher == nullptr) {
            return std::nullopt;
        }
        return installDictationKeyMonitor(*watcher, settings, std::move(handler));
    };
    // The token must come from installMonitor of these same operations, because it is handed back
    // to the same watcher. Without a watcher no token was given out and nothing is done.
    operations.removeMonitor = [watcher](PreferredInputSourceMonitor::MonitorToken token) {
        if (watcher != nullptr) {
            watcher->unwatch(token);
        }
    };
    return operations;
}

}  // namespace farvox::voice
