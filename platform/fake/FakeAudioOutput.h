#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Scheduler.h"
#include "platform/desktop/AudioOutputStream.h"

namespace farvox::fake {

// In-memory playback streams. Nothing plays by itself: the test plays queued buffers with
// playQueued(), and their played notices and configuration changes are posted on the injected
// scheduler. The script and the record act on the stream opened last while it exists.
class FakeAudioOutput final : public desktop::AudioOutputStreamOpener {
  public:
    explicit FakeAudioOutput(core::Scheduler& callbacks);
    ~FakeAudioOutput() override;

    // desktop::AudioOutputStreamOpener
    Result open(const desktop::AudioDeviceFacts& device,
                std::function<void()> onConfigurationChange) override;
    Result openOnDefaultOutput(const desktop::AudioOutputFormat& format,
                               std::function<void()> onConfigurationChange) override;

    // Script.
    void failNextOpen(desktop::AudioOutputOpenFailure failure);
    // The next play() or restart() of any stream answers false and leaves it not playing.
    void failNextPlay();
    // The device runs (default) or not: stopped, suspended or gone.
    void setRunning(bool running);
    // What the stream reports as its device; by default the device it was opened on.
    void setBoundDevice(std::optional<desktop::AudioDeviceFacts> device);
    // The server reports a change of the stream's configuration.
    void changeConfiguration();
    // The device plays the oldest `count` queued buffers (all of them by default); their notices
    // are posted. Returns how many buffers were played.
    std::size_t playQueued(std::size_t count = static_cast<std::size_t>(-1));

    // Record.
    bool hasStream() const;
    std::size_t queuedBufferCount() const;
    // Every sample played so far, of every stream, in order.
    std::vector<float> playedSamples() const;
    // "open <uid>", "open default <rate>Hz <channels>ch", "play", "restart", "stop", "close", in
    // call order.
    std::vector<std::string> log() const;

  private:
    struct Shared;
    class Stream;
    Result openStream(std::string logLine, const desktop::AudioDeviceFacts& device,
                      std::function<void()> onConfigurationChange);
    std::shared_ptr<Shared> shared_;
};

}  // namespace farvox::fake
