/*
 * Simulates playback streams whose progress the caller drives by hand. The opener, the streams and
 * the posted callbacks share one block with the mutex, the log, the played samples and the current
 * stream, while each stream has its own state with a queue and flags. An open makes its state
 * current, enqueue fills the queue, and playQueued moves samples from it to the record and posts
 * the notices. Callbacks run with the mutex released, because they may call back into the stream.
 */
#include "platform/fake/FakeAudioOutput.h"

#include <deque>
#include <mutex>

namespace farvox::fake {

using desktop::AudioDeviceFacts;
using desktop::AudioOutputOpenFailure;

namespace {

// One enqueued chunk: its own copy of the samples, and the notice to post once it is played, which
// may be empty.
struct QueuedBuffer {
    std::vector<float> samples;
    std::function<void()> onPlayed;
};

}  // namespace

// Held by shared_ptr from the opener, each stream and each posted callback, so a stream can
// outlive its opener and still lock and log. enable_shared_from_this lets post() hand such a
// reference to the scheduler.
struct FakeAudioOutput::Shared : std::enable_shared_from_this<FakeAudioOutput::Shared> {
    explicit Shared(core::Scheduler& scheduler) : callbacks(scheduler) {}

    // One open stream. `alive` turns false when the stream is destroyed, so that posted
    // callbacks of a gone stream do nothing.
    struct StreamState {
        AudioDeviceFacts device;
        std::optional<AudioDeviceFacts> boundOverride;
        // Tells an override of no device apart from no override at all; boundOverride is empty in
        // both cases.
        bool overrideBound = false;
        bool running = true;
        bool playing = false;
        bool alive = true;
        std::deque<QueuedBuffer> queue;
        std::function<void()> onConfigurationChange;
    };

    // Posts `call` unless the stream is gone by the time it runs.
    void post(const std::shared_ptr<StreamState>& stream, std::function<void()> call) {
        // The weak reference keeps a pending callback from prolonging the state's life, while
        // `shared` keeps the mutex valid until the callback has run.
        callbacks.post([shared = shared_from_this(), weak = std::weak_ptr<StreamState>(stream),
                        call = std::move(call)] {
            const auto state = weak.lock();
            {
                const std::lock_guard lock(shared->mutex);
                // Both tests matter: playQueued may still hold the state briefly after its stream
                // was destroyed, and then the weak reference locks although `alive` is already
                // false.
                if (!state || !state->alive) {
                    return;
                }
            }
            call();
        });
    }

    core::Scheduler& callbacks;
    mutable std::mutex mutex;
    std::optional<AudioOutputOpenFailure> nextOpenFailure;
    bool failNextPlay = false;
    // The stream opened last, or null once it is destroyed; an older stream that is still open
    // does not take its place.
    std::shared_ptr<StreamState> current;
    std::vector<float> played;
    std::vector<std::string> log;
};

class FakeAudioOutput::Stream final : public desktop::AudioOutputStream {
  public:
    Stream(std::shared_ptr<Shared> shared, std::shared_ptr<Shared::StreamState> state)
        : shared_(std::move(shared)), state_(std::move(state)) {}

    ~Stream() override {
        const std::lock_guard lock(shared_->mutex);
        state_->alive = false;
        state_->queue.clear();
        shared_->log.emplace_back("close");
        // A newer stream may have become current, and closing an older one must not detach it.
        if (shared_->current == state_) {
            shared_->current.reset();
        }
    }

    bool isRunning() const override {
        const std::lock_guard lock(shared_->mutex);
        return state_->running;
    }

    bool isPlaying() const override {
        const std::lock_guard lock(shared_->mutex);
        return state_->playing;
    }

    std::optional<AudioDeviceFacts> boundDevice() const override {
        const std::lock_guard lock(shared_->mutex);
        return state_->overrideBound ? state_->boundOverride
                                     : std::optional<AudioDeviceFacts>(state_->device);
    }

    void enqueue(std::span<const float> samples, std::function<void()> onPlayed) override {
        const std::lock_guard lock(shared_->mutex);
        state_->queue.push_back({{samples.begin(), samples.end()}, std::move(onPlayed)});
    }

    bool play() override { return start("play"); }

    // The inner scope releases the mutex before start() locks it again, as std::mutex is not
    // recursive. Buffers cleared here are dropped without a notice, whereas play() keeps them.
    bool restart() override {
        {
            const std::lock_guard lock(shared_->mutex);
            state_->queue.clear();
        }
        return start("restart");
    }

    void stop() override {
        const std::lock_guard lock(shared_->mutex);
        shared_->log.emplace_back("stop");
        state_->queue.clear();
        state_->playing = false;
    }

  private:
    bool start(const char* what) {
        const std::lock_guard lock(shared_->mutex);
        shared_->log.emplace_back(what);
        // A scripted failure and a device that is not running both give false. The failure flag is
        // used up even when the device was not running.
        state_->playing = !shared_->failNextPlay && state_->running;
        shared_->failNextPlay = false;
        return state_->playing;
    }

    std::shared_ptr<Shared> shared_;
    std::shared_ptr<Shared::StreamState> state_;
};

FakeAudioOutput::FakeAudioOutput(core::Scheduler& callbacks)
    : shared_(std::make_shared<Shared>(callbacks)) {}

FakeAudioOutput::~FakeAudioOutput() = default;

FakeAudioOutput::Result FakeAudioOutput::open(const AudioDeviceFacts& device,
                                              std::function<void()> onConfigurationChange) {
    return openStream("open " + device.uid.value_or(""), device, std::move(onConfigurationChange));
}

FakeAudioOutput::Result FakeAudioOutput::openOnDefaultOutput(
    const desktop::AudioOutputFormat& format, std::function<void()> onConfigurationChange) {
    // The format appears only in the log line; boundDevice() reports default-constructed facts
    // until setBoundDevice supplies others.
    return openStream("open default " + std::to_string(format.sampleRate) + "Hz " +
                          std::to_string(format.channels) + "ch",
                      AudioDeviceFacts{}, std::move(onConfigurationChange));
}

FakeAudioOutput::Result FakeAudioOutput::openStream(std::string logLine,
                                                    const AudioDeviceFacts& device,
                                                    std::function<void()> onConfigurationChange) {
    const std::lock_guard lock(shared_->mutex);
    // Logged first, so failed opens appear in the log too.
    shared_->log.push_back(std::move(logLine));
    if (shared_->nextOpenFailure) {
        // Copied out before the reset destroys it; a scripted failure applies to one open only.
        auto failure = *shared_->nextOpenFailure;
        shared_->nextOpenFailure.reset();
        return failure;
    }
    auto state = std::make_shared<Shared::StreamState>();
    state->device = device;
    state->onConfigurationChange = std::move(onConfigurationChange);
    shared_->current = state;
    return std::unique_ptr<desktop::AudioOutputStream>(std::make_unique<Stream>(shared_, state));
}

void FakeAudioOutput::failNextOpen(AudioOutputOpenFailure failure) {
    const std::lock_guard lock(shared_->mutex);
    shared_->nextOpenFailure = std::move(failure);
}

void FakeAudioOutput::failNextPlay() {
    const std::lock_guard lock(shared_->mutex);
    shared_->failNextPlay = true;
}

void FakeAudioOutput::setRunning(bool running) {
    const std::lock_guard lock(shared_->mutex);
    if (shared_->current) {
        shared_->current->running = running;
    }
}

void FakeAudioOutput::setBoundDevice(std::optional<AudioDeviceFacts> device) {
    const std::lock_guard lock(shared_->mutex);
    if (shared_->current) {
        shared_->current->overrideBound = true;
        shared_->current->boundOverride = std::move(device);
    }
}

void FakeAudioOutput::changeConfiguration() {
    std::shared_ptr<Shared::StreamState> stream;
    std::function<void()> handler;
    {
        const std::lock_guard lock(shared_->mutex);
        stream = shared_->current;
        if (!stream || !stream->onConfigurationChange) {
            return;
        }
        // Copied rather than moved, so that the stream can report further changes later.
        handler = stream->onConfigurationChange;
    }
    shared_->post(stream, std::move(handler));
}

std::size_t FakeAudioOutput::playQueued(std::size_t count) {
    std::shared_ptr<Shared::StreamState> stream;
    std::vector<std::function<void()>> notices;
    {
        const std::lock_guard lock(shared_->mutex);
        stream = shared_->current;
        if (!stream) {
            return 0;
        }
        // With three buffers queued and a count of 2, two are played and one stays queued. The
        // default count is the largest size_t, so the loop then ends at the empty queue. The
        // playing flag is not consulted.
        while (notices.size() < count && !stream->queue.empty()) {
            auto& buffer = stream->queue.front();
            shared_->played.insert(shared_->played.end(), buffer.samples.begin(),
                                   buffer.samples.end());
            // Empty notices are kept too, so that notices.size() counts the buffers played.
            notices.push_back(std::move(buffer.onPlayed));
            stream->queue.pop_front();
        }
    }
    for (auto& notice : notices) {
        if (notice) {
            shared_->post(stream, std::move(notice));
        }
    }
    return notices.size();
}

bool FakeAudioOutput::hasStream() const {
    const std::lock_guard lock(shared_->mutex);
    return shared_->current != nullptr;
}

std::size_t FakeAudioOutput::queuedBufferCount() const {
    const std::lock_guard lock(shared_->mutex);
    return shared_->current ? shared_->current->queue.size() : 0;
}

std::vector<float> FakeAudioOutput::playedSamples() const {
    const std::lock_guard lock(shared_->mutex);
    return shared_->played;
}

std::vector<std::string> FakeAudioOutput::log() const {
    const std::lock_guard lock(shared_->mutex);
    return shared_->log;
}

}  // namespace farvox::fake
