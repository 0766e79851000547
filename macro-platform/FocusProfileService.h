#pragma once

#include <mutex>
#include <stop_token>
#include <string>

#include "macro-platform/AccessibilityFocusController.h"
#include "macro-platform/LocalAutomationProfileStore.h"
#include "platform/core/Clock.h"

namespace farvox::macro {

// Learns, relearns and tests focus profiles and keeps the results in the profile store. One
// operation runs at a time. Errors of the store and of learning reach the caller unchanged; an
// error of the final save comes after the learning or focusing has happened.
class FocusProfileService {
  public:
    FocusProfileService(LocalAutomationProfileStore& store,
                        AccessibilityFocusController& controller, const core::Clock& clock);

    // Learns the focused field as a new profile and saves it.
    LearnedFocusProfile learn(const std::string& id, const std::string& displayName,
                              const std::string& bundleIdentifier);
    // Learns the focused field again in place of the stored profile: the revision grows by one,
    // the creation time stays and the last test is dropped.
    LearnedFocusProfile relearn(const std::string& id);
    // Focuses the stored profile's field and saves the outcome as the profile's last test.
    FocusOperationResult test(const std::string& id, bool activateApplication,
                              std::stop_token cancellation = {});

  private:
    LocalAutomationProfileStore& store_;
    AccessibilityFocusController& controller_;
    const core::Clock& clock_;
    std::mutex mutex_;
};

}  // namespace farvox::macro
