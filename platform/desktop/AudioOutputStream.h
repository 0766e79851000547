#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "platform/desktop/AudioDeviceCatalog.h"

namespace farvox::desktop {

// One playback stream of 32-bit float samples. A stream opened on a device plays 16 kHz, one
// channel, and is never moved to another device by the system; a stream opened on the default
// output plays the format it was opened with (frames of interleaved channels) and follows the
// default. Thread-safe. Callbacks never run inside a call of this interface, never with a lock of
// the stream held, and never after the stream is destroyed.
class AudioOutputStream {
  public:
    static constexpr int kSampleRate = 16000;

    virtual ~AudioOutputStream() = default;

    // The stream is connected and its device runs (it is neither gone nor suspended).
    virtual bool isRunning() const = 0;
    // The stream plays what it is given (play() succeeded and nothing paused it since).
    virtual bool isPlaying() const = 0;
    // The device the server says the stream is on now; none when it cannot tell.
    virtual std::optional<AudioDeviceFacts> boundDevice() const = 0;

    // Queues samples after everything queued before. `onPlayed` runs once on the stream's
    // callback thread when the device has played the last of them; it never runs for samples
    // that restart() or stop() threw away.
    virtual void enqueue(std::span<const float> samples, std::function<void()> onPlayed) = 0;
    // Starts playing; false when the stream cannot play.
    virtual bool play() = 0;
    // Throws away everything queued and not yet played, then plays again; false when the stream
    // cannot play any more.
    virtual bool restart() = 0;
    // Stops playing and throws away what is queued; the stream stays connected.
    virtual void stop() = 0;
};

// Why a stream could not be opened, by the step that failed.
struct AudioOutputOpenFailure {
    enum class Step {
        noServer,    // the sound server cannot be reached
        bindDevice,  // the stream could not be created on the device
        start,       // the stream was created but did not start
    };
    Step step = Step::noServer;
    long long code = 0;       // the server's error number
    std::string domain;       // where `code` comes from, for log lines
    std::string description;  // the server's text for `code`
    friend bool operator==(const AudioOutputOpenFailure&, const AudioOutputOpenFailure&) = default;
};

// The samples of a stream on the default output: `channels` interleaved 32-bit float samples per
// frame, `sampleRate` frames per second.
struct AudioOutputFormat {
    int sampleRate = AudioOutputStream::kSampleRate;
    int channels = 1;
    friend bool operator==(const AudioOutputFormat&, const AudioOutputFormat&) = default;
};

// Opens playback streams on output devices.
class AudioOutputStreamOpener {
  public:
    using Result = std::variant<std::unique_ptr<AudioOutputStream>, AudioOutputOpenFailure>;

    virtual ~AudioOutputStreamOpener() = default;

    // Opens a stream on the output device with this id and uid (as AudioDeviceCatalog lists
    // it). The stream is connected and paused: play() starts it. `onConfigurationChange` runs on
    // the stream's callback thread whenever the stream stops being able to play as it was set
    // up: it was moved, its device was suspended or removed, the stream failed or the server
    // went away. Blocks until the server answered.
    virtual Result open(const AudioDeviceFacts& device,
                        std::function<void()> onConfigurationChange) = 0;

    // Opens a stream in `format` on the output the user chose as default, as open() does on a
    // device, except that the system moves the stream along when the default changes: such a move
    // is no configuration change.
    virtual Result openOnDefaultOutput(const AudioOutputFormat& format,
                                       std::function<void()> onConfigurationChange) = 0;
};

}  // namespace farvox::desktop
