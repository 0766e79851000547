#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ParlivoAI/DeepSeekTextPolishingClient.h"
#include "ParlivoAI/PolishFieldAccess.h"
#include "ParlivoAI/ProgrammingTerm.h"
#include "platform/core/Scheduler.h"

namespace farvox::ai {

enum class PostDictationPolishState {
    idle,
    waitingForText,
    waitingForStability,
    requesting,
    completed,
    skipped,
    failed
};

struct PostDictationTextChange {
    Utf16Range oldRange;
    Utf16Range newRange;
    std::string newText;
    friend bool operator==(const PostDictationTextChange&,
                           const PostDictationTextChange&) = default;
};

// The text that replaced `selection` of `recorded` with everything before and after it kept;
// nothing for any other edit (or when nothing changed).
std::optional<PostDictationTextChange> dictatedChange(const std::string& recorded,
                                                      const std::string& current,
                                                      Utf16Range selection);

// Records the focused field at voice start, waits after voice end until the dictated text has
// settled, has it polished and writes the result back in place, giving up (and saying why)
// whenever the field is no longer the one recorded. Lives on the main scheduler; every field
// access runs on the worker scheduler. Statuses and results reach the owner on the main
// scheduler, in the order they were published. Writes no log of its own.
class PostDictationPolishCoordinator {
  public:
    using Polish = std::function<qtplatform::CancellableHandle(
        const DeepSeekPolishInput&, const std::string& apiKey,
        DeepSeekTextPolishingClient::Completion)>;

    struct Hooks {
        Polish polish;
        std::function<bool()> isEnabled;
        // Throws or returns nothing when there is no key.
        std::function<std::optional<std::string>()> loadAPIKey;
        std::function<std::vector<ProgrammingTerm>()> enabledTerms;
        std::function<void(PostDictationPolishState, const std::string&)> statusChanged;
        std::function<void(const std::optional<std::string>&)> resultChanged;
    };

    static constexpr auto kWaitLimit = std::chrono::seconds(8);
    static constexpr auto kPollInterval = std::chrono::milliseconds(125);
    static constexpr auto kStableAfter = std::chrono::milliseconds(900);
    static constexpr std::size_t kMaximumDictation = 8000;

    PostDictationPolishCoordinator(PolishFieldAccess& field, core::Scheduler& main,
                                   core::Scheduler& worker, Hooks hooks);
    ~PostDictationPolishCoordinator();

    void beginVoiceSession();
    // A second call for the same recorded field calls the first run off and starts anew.
    void finishVoiceSession();
    void stop(bool publishReadyStatus);

  private:
    struct Target {
        PolishApplication application;
        std::string element;
        std::string originalText;
        Utf16Range originalSelection;
        std::string contextBefore;
        std::string contextAfter;
    };
    struct Run;

    std::optional<Target> captureTarget();
    void round(const std::shared_ptr<Run>& run);
    void requestPolish(const std::shared_ptr<Run>& run);
    void applyResult(const std::shared_ptr<Run>& run, const std::string& refined);
    void end(const std::shared_ptr<Run>& run, PostDictationPolishState state,
             const std::string& key);
    bool current(const std::shared_ptr<Run>& run) const;
    bool isTargetFocused(const Target& target);
    void publishStatus(PostDictationPolishState state, std::string key);
    void publishResult(std::optional<std::string> text);
    std::optional<std::string> apiKey();
    void cancelRun();

    PolishFieldAccess& field_;
    core::Scheduler& main_;
    core::Scheduler& worker_;
    Hooks hooks_;
    std::uint64_t generation_ = 0;
    std::optional<Target> target_;
    std::shared_ptr<Run> run_;
    std::shared_ptr<bool> alive_;
};

}  // namespace farvox::ai
