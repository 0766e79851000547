#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace farvox::core {
class Scheduler;
}
namespace farvox::desktop {
class AudioOutputStreamOpener;
}

namespace farvox::history {

// Why a recording could not be opened for playback.
class RecordingPlayerError : public std::runtime_error {
  public:
    enum class Code {
        unreadableFile = 1,  // the file cannot be opened or read
        invalidAudio = 2,    // it holds no audio stream that can be decoded
    };

    RecordingPlayerError(Code code, const std::string& detail);
    Code code() const noexcept { return code_; }

    static constexpr const char* domain = "Farvox.RecordingPlayerError";

  private:
    Code code_;
};

// How a playback that had started came to its end.
enum class RecordingPlaybackEnd {
    finished,  // the whole recording was played
    failed,    // decoding or the output failed on the way
};

// Plays one audio file once, from its start, on the default output. Made, driven and destroyed on
// the owner's main queue; destroying it stops the playback.
class RecordingPlayer {
  public:
    virtual ~RecordingPlayer() = default;

    // Gets the output ready so that play() starts at once; false when no output can be had.
    virtual bool prepareToPlay() = 0;
    // Starts playing, preparing first when that has not been done; false when playback cannot
    // start (no output, or the player was stopped).
    virtual bool play() = 0;
    // Stops playing for good; the end is not reported any more.
    virtual void stop() = 0;

    // What the file says of itself, known as soon as the player exists: the length in seconds,
    // the number of channels and the sample rate in Hz.
    virtual double duration() const = 0;
    virtual int numberOfChannels() const = 0;
    virtual double sampleRate() const = 0;
};

// Makes the players.
class RecordingPlayerFactory {
  public:
    using EndHandler = std::function<void(RecordingPlaybackEnd)>;

    virtual ~RecordingPlayerFactory() = default;

    // A player for the file, ready to play from the start. `onEnd` runs once on the main queue
    // when a playback that started has reached the end of the recording or failed; never after
    // stop() or after the player is gone. Throws RecordingPlayerError when the file cannot be
    // played.
    virtual std::unique_ptr<RecordingPlayer> makePlayer(const std::filesystem::path& file,
                                                        EndHandler onEnd) = 0;
};

// FFmpeg decodes the file (MPEG-4 audio, AAC or another codec FFmpeg knows; nothing but the local
// file is opened) on a queue of the player's own ("Farvox.recordingPlayback"), or on `decodeQueue`
// when one is given, into a stream of `output` on the default output in the file's sample rate and
// channels, staying a fraction of a second ahead of what has been played. `mainQueue` is the
// owner's main queue; `output`, `mainQueue` and `decodeQueue` outlive the factory and its players.
std::unique_ptr<RecordingPlayerFactory> makeFfmpegRecordingPlayerFactory(
    desktop::AudioOutputStreamOpener& output, core::Scheduler& mainQueue,
    core::Scheduler* decodeQueue = nullptr);

// The program's players: the FFmpeg players above from the media plugin (MediaPlugin.h), opened
// at the first player. A plugin that cannot be opened makes makePlayer throw RecordingPlayerError
// (invalidAudio); the next player tries again.
std::unique_ptr<RecordingPlayerFactory> makeRecordingPlayerFactory(
    desktop::AudioOutputStreamOpener& output, core::Scheduler& mainQueue);

}  // namespace farvox::history
