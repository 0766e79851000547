/*
 * Joins the controller, which learns and focuses fields, with the store, which keeps the results.
 * The operations share one pattern: take mutex_, let the controller act, then save the resulting
 * profile. The mutex spans the whole sequence, because the store's own lock covers just a single
 * call.
 */
#include "macro-platform/FocusProfileService.h"

namespace farvox::macro {

FocusProfileService::FocusProfileService(LocalAutomationProfileStore& store,
                                         AccessibilityFocusController& controller,
                                         const core::Clock& clock)
    : store_(store), controller_(controller), clock_(clock) {}

LearnedFocusProfile FocusProfileService::learn(const std::string& id,
                                               const std::string& displayName,
                                               const std::string& bundleIdentifier) {
    std::lock_guard lock(mutex_);
    auto profile = controller_.learnFocusedTarget(id, displayName, bundleIdentifier);
    store_.saveFocusProfile(profile);
    return profile;
}

LearnedFocusProfile FocusProfileService::relearn(const std::string& id) {
    std::lock_guard lock(mutex_);
    // An unknown id throws here, before the controller is asked to learn.
    const auto stored = store_.focusProfile(id);
    auto profile = controller_.learnFocusedTarget(stored.id, stored.displayName,
                                                  stored.bundleIdentifier, stored);
    store_.saveFocusProfile(profile);
    return profile;
}

FocusOperationResult FocusProfileService::test(const std::string& id, bool activateApplication,
                                               std::stop_token cancellation) {
    std::lock_guard lock(mutex_);
    auto profile = store_.focusProfile(id);
    const auto result = controller_.focus(profile, activateApplication, std::move(cancellation));
    // A failed focus is recorded too, as invalidated with the controller's reason, and the result
    // still goes back to the caller. An exception from focus() skips the save.
    profile.lastTest =
        FocusProfileTestRecord{clock_.now(),
                               result.isSuccessful ? FocusProfileTestStatus::succeeded
                                                   : FocusProfileTestStatus::invalidated,
                               result.reason, result.bestScore};
    profile.updatedAt = clock_.now();
    store_.saveFocusProfile(profile);
    return result;
}

}  // namespace farvox::macro
