/*
 * Switches to the input source of the chosen voice tool when a session begins and back when its
 * last owner leaves. The installed key monitor feeds functionKeyChanged, which turns key edges
 * into beginSession and endSession calls. A session is stored only when this object made the
 * switch itself, so a source that was already current is left alone at the end.
 */
#include "app/voice/PreferredInputSourceMonitor.h"

#include <utility>

namespace farvox::voice {

using foundation::OnboardingVoiceTool;

namespace {

std::string raw(OnboardingVoiceTool tool) {
    return std::string(core::rawValue(tool));
}
std::string raw(foundation::OnboardingInputSourceSwitchResult result) {
    return std::string(core::rawValue(result));
}

}  // namespace

PreferredInputSourceMonitor::PreferredInputSourceMonitor(Operations operations,
                                                         core::Logger& logger)
    : operations_(std::move(operations)), logger_(logger) {}

PreferredInputSourceMonitor::~PreferredInputSourceMonitor() {
    stop(false);
}

bool PreferredInputSourceMonitor::logsFor(OnboardingVoiceTool tool) const {
    // The second condition keeps the log complete when the tool has been changed to one without an
    // input source while a session is still open.
    return foundation::inputSourceIdentifier(tool).has_value() || session_.has_value();
}

void PreferredInputSourceMonitor::startMonitoring() {
    if (monitor_) {
        return;
    }
    monitor_ = operations_.installMonitor(
        guard_.wrap([this](bool isDown) { functionKeyChanged(isDown); }));
}

void PreferredInputSourceMonitor::stop(bool keepExplicitVoice) {
    // With keepExplicitVoice only the key's ownership is withdrawn, so a session that
    // explicitVoice also holds survives the stop.
    endSession("monitor_stop",
               keepExplicitVoice ? std::optional(Owner::functionKey) : std::nullopt);
    if (auto monitor = std::exchange(monitor_, std::nullopt)) {
        operations_.removeMonitor(*monitor);
    }
    functionKeyIsPressed_ = false;
}

void PreferredInputSourceMonitor::functionKeyChanged(bool isDown) {
    // A repeated report of the same state is dropped, so one hold of the key gives one begin and
    // one end.
    if (isDown == functionKeyIsPressed_) {
        return;
    }
    functionKeyIsPressed_ = isDown;
    const auto tool = operations_.voiceTool();
    if (logsFor(tool)) {
        logger_.log(std::string("VOICE INPUT function_key edge=") + (isDown ? "down" : "up") +
                    " tool=" + raw(tool));
    }
    if (isDown) {
        beginSession("function_key_down", Owner::functionKey);
    } else {
        endSession("function_key_up", Owner::functionKey);
    }
}

void PreferredInputSourceMonitor::beginSession(const std::string& reason, Owner owner) {
    const auto tool = operations_.voiceTool();
    if (logsFor(tool)) {
        logger_.log("VOICE INPUT session edge=down reason=" + reason + " tool=" + raw(tool));
    }
    // A further owner joins without reading the current source again; by now that is usually the
    // target, and storing it would lose the source to go back to.
    if (session_) {
        session_->owners.insert(owner);
        return;
    }
    const auto target = foundation::inputSourceIdentifier(tool);
    if (!target) {
        return;
    }
    const auto current = operations_.currentInputSourceID();
    if (current == *target) {
        logger_.log("VOICE INPUT source_prepare tool=" + raw(tool) +
                    " result=selected managed=false");
        return;
    }
    const auto result = operations_.prepareInputSource(tool);
    // Without a known previous source there is nothing to restore, so even a successful switch
    // stays unmanaged.
    const bool managed = result == SwitchResult::selected && current.has_value();
    logger_.log("VOICE INPUT source_prepare tool=" + raw(tool) + " result=" + raw(result) +
                " managed=" + (managed ? "true" : "false"));
    if (managed) {
        session_ = ManagedInputSourceSession{*current, *target, {owner}};
    }
}

void PreferredInputSourceMonitor::endSession(const std::string& reason,
                                             std::optional<Owner> owner) {
    if (!session_) {
        return;
    }
    if (owner) {
        session_->owners.erase(*owner);
        // With both owners present, releasing the key leaves explicitVoice in the set and the
        // source stays switched.
        if (!session_->owners.empty()) {
            return;
        }
    }
    const auto session = std::move(*session_);
    // Cleared before the restore, so a call arriving during it finds no session.
    session_.reset();
    if (operations_.currentInputSourceID() == session.targetInputSourceID) {
        const auto result = operations_.restoreInputSource(session.previousInputSourceID);
        logger_.log("VOICE INPUT source_restore result=" + raw(result) + " reason=" + reason);
    } else {
        logger_.log("VOICE INPUT source_restore skipped reason=user_changed session_reason=" +
                    reason);
    }
}

}  // namespace farvox::voice
