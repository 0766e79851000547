#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "ParlivoAI/ParlivoAIFeature.h"
#include "app/shell/Neighbours.h"

namespace farvox::core {
class Clock;
class Logger;
class Scheduler;
}  // namespace farvox::core

namespace farvox::shell {

// The AI polishing feature as the model and the shell use it, over everything it runs on: the
// key stores, the term file, the polishing client and the focused field of the desktop. Two
// variants, one factory each:
// - forApplication(): the session's secret service with the private file beside it, the user's
//   term file, requests to the service over HTTPS, and the desktop's accessibility, set up the
//   first time a polish needs it.
// - forScreenshots(): keys in memory and terms in `scratchFolder`; no request is ever sent and
//   no field is ever read. The keyring is never touched.
// Made and used on the main thread, with a QApplication.
class ShellAIFeature final : public AIFeature {
  public:
    static std::unique_ptr<ShellAIFeature> forApplication(foundation::UserDefaults& defaults,
                                                          core::Logger& logger,
                                                          const core::Clock& clock,
                                                          const std::string& localeIdentifier);
    static std::unique_ptr<ShellAIFeature> forScreenshots(
        foundation::UserDefaults& defaults, const core::Clock& clock,
        const std::filesystem::path& scratchFolder, const std::string& localeIdentifier);
    ~ShellAIFeature() override;

    void updateLocaleIdentifier(const std::string& localeIdentifier) override;
    bool hudShouldBeVisible() const override;
    void startVoiceSession() override;
    void finishVoiceSession() override;
    void stop() override;

    ai::ParlivoAIFeature& feature();
    // The main queue the feature, its page and its card run on (its own, on the main thread).
    core::Scheduler& mainQueue();
    // The floating card shown while a polish request runs.
    std::unique_ptr<AIHUD> makeHUD();

  private:
    struct Parts;
    explicit ShellAIFeature(std::unique_ptr<Parts> parts);
    std::unique_ptr<Parts> parts_;
};

}  // namespace farvox::shell
