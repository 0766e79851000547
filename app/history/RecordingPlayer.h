#pragma once

#include <filesystem>
#include <functional>
#include <memory>

namespace farvox::history {

// Plays one saved recording from its start to its end on the default output. Made for one file;
// the factory throws when the file cannot be opened or decoded.
class RecordingPlayer {
  public:
    virtual ~RecordingPlayer() = default;
    // Readies the audio for a prompt start; whether that worked (playing may still succeed).
    virtual bool prepareToPlay() = 0;
    // Starts playing; false when the player refuses.
    virtual bool play() = 0;
    virtual void stop() = 0;
    // The recording's length in seconds, its channel count and its sample rate in hertz.
    virtual double duration() const = 0;
    virtual int numberOfChannels() const = 0;
    virtual double sampleRate() const = 0;
};

using RecordingPlayerFactory =
    std::function<std::unique_ptr<RecordingPlayer>(const std::filesystem::path& file)>;

}  // namespace farvox::history
