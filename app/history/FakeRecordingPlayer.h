#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/history/RecordingPlayer.h"
#include "platform/core/LivenessGuard.h"
#include "platform/core/Scheduler.h"

namespace farvox::history {

// Players that play nothing. The script says whether making a player, preparing it and starting
// it succeed, and what the file says of itself; the test ends the playback. Every player's calls
// go to the factory's record.
class FakeRecordingPlayerFactory final : public RecordingPlayerFactory {
  public:
    struct Script {
        std::optional<RecordingPlayerError::Code> initFailure;  // makePlayer throws it
        bool prepareResult = true;
        bool playResult = true;
        double duration = 1.0;
        int numberOfChannels = 1;
        double sampleRate = 16000;
    };

    // The ends are posted on `mainQueue`.
    explicit FakeRecordingPlayerFactory(core::Scheduler& mainQueue)
        : shared_(std::make_shared<Shared>(mainQueue)) {}

    // For the players made from now on.
    void setScript(Script script) { shared_->script = std::move(script); }

    std::unique_ptr<RecordingPlayer> makePlayer(const std::filesystem::path& file,
                                                EndHandler onEnd) override {
        shared_->calls.push_back("make " + file.string());
        if (shared_->script.initFailure) {
            throw RecordingPlayerError(*shared_->script.initFailure, "scripted failure");
        }
        return std::make_unique<Player>(shared_, std::move(onEnd));
    }

    // The player that plays now reaches the end of its recording or fails; its end is posted on
    // the main queue. False when no player plays.
    bool endPlayback(RecordingPlaybackEnd how) {
        Player* player = shared_->playing;
        if (player == nullptr) {
            return false;
        }
        shared_->playing = nullptr;
        shared_->mainQueue.post(player->reportEnd(how));
        return true;
    }

    // "make <file>", "prepare", "play", "stop", "destroy", in call order.
    const std::vector<std::string>& calls() const { return shared_->calls; }
    void clearCalls() { shared_->calls.clear(); }
    bool isPlaying() const { return shared_->playing != nullptr; }

  private:
    class Player;

    struct Shared {
        explicit Shared(core::Scheduler& queue) : mainQueue(queue) {}
        core::Scheduler& mainQueue;
        Script script;
        std::vector<std::string> calls;
        Player* playing = nullptr;
    };

    class Player final : public RecordingPlayer {
      public:
        Player(std::shared_ptr<Shared> shared, EndHandler onEnd)
            : shared_(std::move(shared)), script_(shared_->script), onEnd_(std::move(onEnd)) {}

        ~Player() override {
            shared_->calls.emplace_back("destroy");
            if (shared_->playing == this) {
                shared_->playing = nullptr;
            }
        }

        bool prepareToPlay() override {
            shared_->calls.emplace_back("prepare");
            return !stopped_ && script_.prepareResult;
        }
        bool play() override {
            shared_->calls.emplace_back("play");
            if (stopped_ || !script_.playResult) {
                return false;
            }
            shared_->playing = this;
            return true;
        }
        void stop() override {
            shared_->calls.emplace_back("stop");
            stopped_ = true;
            guard_.revoke();
            if (shared_->playing == this) {
                shared_->playing = nullptr;
            }
        }
        double duration() const override { return script_.duration; }
        int numberOfChannels() const override { return script_.numberOfChannels; }
        double sampleRate() const override { return script_.sampleRate; }

        core::Task reportEnd(RecordingPlaybackEnd how) {
            return guard_.wrap([this, how] {
                if (onEnd_) {
                    onEnd_(how);
                }
            });
        }

      private:
        std::shared_ptr<Shared> shared_;
        Script script_;
        EndHandler onEnd_;
        bool stopped_ = false;
        core::LivenessGuard guard_;
    };

    std::shared_ptr<Shared> shared_;
};

}  // namespace farvox::history
