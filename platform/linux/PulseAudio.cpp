/*
 * Lists a PulseAudio-compatible server's devices, plays float samples on one of its sinks, and
 * reports changes of devices and defaults. One PulseConnection holds the libpulse context and its
 * loop thread; the catalog, the streams and the notices share it and take its lock first. Blocking
 * calls send a request and sleep on the loop until the request's callback, on the loop's thread,
 * signals them. Samples go from enqueue, through a hold on virtual sinks, into the stream, and a
 * timer then compares the server's read index with the end of each block to learn what was played.
 * Callbacks to the user are posted to a serial queue off the loop's thread, with a flag or weak
 * pointer that drops them once their owner has gone.
 */
#include "platform/linux/PulseAudio.h"

#include <pulse/pulseaudio.h>
#include <pulse/rtclock.h>

#include <atomic>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/core/SerialQueue.h"

namespace farvox::linux_desktop {

using desktop::AudioChange;
using desktop::AudioDefaultRole;
using desktop::AudioDeviceFacts;
using desktop::AudioOutputFormat;
using desktop::AudioOutputOpenFailure;
using desktop::AudioScope;

namespace {

// Requested as the stream's buffer length in bytes. At 48000 Hz, mono, 4-byte floats, 40 ms are
// 48000 * 4 * 0.04 = 7680 bytes.
constexpr pa_usec_t kTargetLatency = 40 * PA_USEC_PER_MSEC;
// How often a stream with pending samples asks the server for its indices. A played notice can
// therefore come this much late, plus the time of the answer.
constexpr pa_usec_t kTimingInterval = 10 * PA_USEC_PER_MSEC;
// Voice into a virtual sink starts from nothing only once a recorder listens to its monitor (a
// dictation tool opens it at key-down, taking a few to a few hundred milliseconds), or after this.
constexpr pa_usec_t kListenerWait = 500 * PA_USEC_PER_MSEC;
// Silence ahead of the voice: a sink that was rendering for a recorder rewinds only so far, and
// its monitor has already handed on what it rendered ahead; this takes that loss.
constexpr pa_usec_t kLeadOfSilence = 30 * PA_USEC_PER_MSEC;
// The voice held before it starts (after the silence), so that the stream does not run dry when
// the next samples come late.
constexpr pa_usec_t kStartCushion = 80 * PA_USEC_PER_MSEC;

// libpulse hands out null for a name that is not set; building a string from null would be
// undefined behaviour, so it becomes an empty optional.
std::optional<std::string> text(const char* value) {
    return value ? std::optional<std::string>(value) : std::nullopt;
}

// Our device ids count from 1, because 0 means no device; the server's indices count from 0.
std::uint32_t deviceId(std::uint32_t index) {
    // Index 0 becomes id 1. PA_INVALID_INDEX, the largest 32-bit value, wraps round to 0 and so
    // also reads as no device.
    return index + 1;
}

// One of the two properties is enough. A device that sets neither, as virtual ones commonly do,
// counts as not built in.
bool builtIn(const pa_proplist* properties) {
    const char* formFactor = pa_proplist_gets(properties, PA_PROP_DEVICE_FORM_FACTOR);
    const char* bus = pa_proplist_gets(properties, PA_PROP_DEVICE_BUS);
    return (formFactor && std::strcmp(formFactor, "internal") == 0) ||
           (bus && std::strcmp(bus, "pci") == 0);
}

struct SinkEntry {
    AudioDeviceFacts facts;
    // The server's card index, not one of our ids. PA_INVALID_INDEX means that no card stands
    // behind the sink, which is what the code below takes as virtual.
    std::uint32_t card = PA_INVALID_INDEX;
};

struct SourceEntry {
    AudioDeviceFacts facts;
    // One of our ids, so that it compares directly with a sink's facts.id; PA_INVALID_INDEX for a
    // source that is no monitor.
    std::uint32_t monitorOfSink = PA_INVALID_INDEX;
};

// What the server knows of its devices at one moment.
struct ServerState {
    // The defaults are names, to be compared with the uid of a device and not with its id. They
    // stay empty when the server names none or cannot be reached.
    std::string defaultSink;
    std::string defaultSource;
    std::vector<SinkEntry> sinks;
    std::vector<SourceEntry> sources;

    // The input a source stands for: a virtual sink's monitor is that sink; other monitors are
    // none.
    std::optional<AudioDeviceFacts> input(const SourceEntry& source) const {
        if (source.monitorOfSink == PA_INVALID_INDEX) {
            return source.facts;
        }
        for (const auto& sink : sinks) {
            if (sink.facts.id == source.monitorOfSink && sink.card == PA_INVALID_INDEX) {
                // The id remains the source's, because setDefaultInput looks sources up by it,
                // while uid and name are the sink's. A virtual sink with id 5 whose monitor has id
                // 8 is thus listed as input 8 under the sink's name.
                return AudioDeviceFacts{.id = source.facts.id,
                                        .uid = sink.facts.uid,
                                        .name = sink.facts.name,
                                        .channels = source.facts.channels,
                                        .builtIn = false};
            }
        }
        // The monitor of a card's sink ends here, and so does a monitor whose sink is not in the
        // list.
        return std::nullopt;
    }
};

}  // namespace

// One context on one threaded main loop, shared by the catalog, the streams and the notices.
// Everything that touches libpulse holds the main loop's lock.
class PulseConnection : public std::enable_shared_from_this<PulseConnection> {
  public:
    explicit PulseConnection(std::string applicationName)
        : applicationName_(std::move(applicationName)), callbacks_("Farvox.audioCallbacks") {
        // Only the loop's thread starts here. The server is contacted by the first call of
        // context(), so constructing the connection does not block on it.
        loop_ = pa_threaded_mainloop_new();
        pa_threaded_mainloop_start(loop_);
    }

    ~PulseConnection() {
        // Stopping joins the loop's thread, so it must be called without the lock, and what
        // follows needs none. The state callback is taken off before the disconnect, which would
        // otherwise call it with a connection that is being destroyed.
        pa_threaded_mainloop_stop(loop_);
        if (context_) {
            pa_context_set_state_callback(context_, nullptr, nullptr);
            pa_context_disconnect(context_);
            pa_context_unref(context_);
        }
        pa_threaded_mainloop_free(loop_);
    }

    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    class Lock {
      public:
        // Must not be constructed on the loop's thread: callbacks run there with the lock already
        // held, and libpulse forbids locking or waiting in them.
        explicit Lock(pa_threaded_mainloop* loop) : loop_(loop) {
            pa_threaded_mainloop_lock(loop_);
        }
        ~Lock() { pa_threaded_mainloop_unlock(loop_); }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

      private:
        pa_threaded_mainloop* loop_;
    };

    // Returned without a copy or move, both of which are deleted, so one lock is matched by one
    // unlock at the end of the caller's scope.
    Lock lock() { return Lock(loop_); }
    pa_threaded_mainloop* loop() { return loop_; }
    core::SerialQueue& callbacks() { return callbacks_; }

    // The ready context, connecting (again) when needed; null when the server cannot be reached.
    // Called with the lock held.
    pa_context* context() {
        if (context_ && pa_context_get_state(context_) == PA_CONTEXT_READY) {
            return context_;
        }
        // A context that failed or ended cannot be connected again, so it is replaced. Its
        // callbacks go first, because the state change caused by the disconnect would otherwise
        // schedule a reconnect.
        if (context_) {
            pa_context_set_state_callback(context_, nullptr, nullptr);
            pa_context_set_subscribe_callback(context_, nullptr, nullptr);
            pa_context_disconnect(context_);
            pa_context_unref(context_);
        }
        context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), applicationName_.c_str());
        if (!context_) {
            lastError_ = PA_ERR_INTERNAL;
            return nullptr;
        }
        // Runs on the loop's thread with the lock held. The signal wakes whoever sleeps on the
        // loop, here or in wait(), to look at the state again; otherwise a lost connection could
        // leave them asleep.
        pa_context_set_state_callback(
            context_,
            [](pa_context* context, void* data) {
                auto* self = static_cast<PulseConnection*>(data);
                pa_threaded_mainloop_signal(self->loop_, 0);
                if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) {
                    self->scheduleReconnect();
                }
            },
            this);
        // A null server name means the user's default server. With NOAUTOSPAWN a missing server is
        // reported as an error and is not started by us.
        if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            lastError_ = pa_context_errno(context_);
            return nullptr;
        }
        // The wait gives up the lock while it sleeps, and signals meant for others wake it too, so
        // the state is read afresh in each round.
        for (;;) {
            const auto state = pa_context_get_state(context_);
            if (state == PA_CONTEXT_READY) {
                // The handler may come back into context() through readState(). That call finds
                // the context ready and returns at the top, so this does not recurse.
                if (onReconnect_) {
                    onReconnect_(context_);
                }
                return context_;
            }
            if (!PA_CONTEXT_IS_GOOD(state)) {
                lastError_ = pa_context_errno(context_);
                return nullptr;
            }
            pa_threaded_mainloop_wait(loop_);
        }
    }

    int lastError() const { return lastError_; }

    // Waits for an operation to end. Called with the lock held.
    void wait(pa_operation* operation) {
        // Null means that the request could not be sent. Otherwise this takes over the caller's
        // reference and releases it, so the pointer must not be used as an operation afterwards.
        if (!operation) {
            return;
        }
        // The signal is shared by everything on the loop, so it is the operation's state that
        // decides. An operation cancelled by a lost connection also ends the loop, without its
        // callback having run; callers must tell that from their reply.
        while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) {
            pa_threaded_mainloop_wait(loop_);
        }
        pa_operation_unref(operation);
    }

    // The server's defaults and devices. Called with the lock held; empty without a server.
    ServerState readState() {
        ServerState state;
        pa_context* context = this->context();
        if (!context) {
            return state;
        }
        // It can live on the stack because wait() returns only after the operation has ended, when
        // its callback can no longer run. The same holds for the other replies in this code.
        struct Reply {
            PulseConnection* self;
            ServerState* state;
        } reply{this, &state};
        wait(pa_context_get_server_info(
            context,
            [](pa_context*, const pa_server_info* info, void* data) {
                auto* reply = static_cast<Reply*>(data);
                if (info) {
                    reply->state->defaultSink =
                        info->default_sink_name ? info->default_sink_name : "";
                    reply->state->defaultSource =
                        info->default_source_name ? info->default_source_name : "";
                }
                pa_threaded_mainloop_signal(reply->self->loop_, 0);
            },
            &reply));
        wait(pa_context_get_sink_info_list(
            context,
            [](pa_context*, const pa_sink_info* info, int eol, void* data) {
                auto* reply = static_cast<Reply*>(data);
                // The callback comes once for each entry with eol 0, then once more with a nonzero
                // eol: positive at the end of the list, negative on an error. Both ends signal;
                // after an error the entries received so far remain.
                if (eol == 0 && info) {
                    reply->state->sinks.push_back(
                        {{deviceId(info->index), text(info->name), text(info->description),
                          info->channel_map.channels, builtIn(info->proplist)},
                         info->card});
                }
                if (eol != 0) {
                    pa_threaded_mainloop_signal(reply->self->loop_, 0);
                }
            },
            &reply));
        wait(pa_context_get_source_info_list(
            context,
            [](pa_context*, const pa_source_info* info, int eol, void* data) {
                auto* reply = static_cast<Reply*>(data);
                if (eol == 0 && info) {
                    // The monitored sink's index is turned into an id as well: index 3 is stored
                    // as 4. PA_INVALID_INDEX is kept as it is, since adding 1 would make it 0 and
                    // the source would no longer pass for a real input.
                    reply->state->sources.push_back(
                        {{deviceId(info->index), text(info->name), text(info->description),
                          info->channel_map.channels, builtIn(info->proplist)},
                         info->monitor_of_sink == PA_INVALID_INDEX
                             ? PA_INVALID_INDEX
                             : deviceId(info->monitor_of_sink)});
                }
                if (eol != 0) {
                    pa_threaded_mainloop_signal(reply->self->loop_, 0);
                }
            },
            &reply));
        return state;
    }

    // Runs after every (re)connection, with the lock held: the notices subscribe again.
    void setOnReconnect(std::function<void(pa_context*)> handler) {
        // A null handler also ends the retries, because scheduleReconnect takes a set handler as
        // the sign that someone is watching.
        onReconnect_ = std::move(handler);
    }

  private:
    // While someone watches the server, a lost connection is tried again every second until
    // the server is back; the watcher then subscribes again. With the lock held.
    void scheduleReconnect() {
        // Without a watcher nothing is retried here; the next call that needs the server connects
        // on demand through context(). With one, a single retry is pending at a time.
        if (!onReconnect_ || reconnectPending_) {
            return;
        }
        reconnectPending_ = true;
        // Reconnecting waits on the loop, which the loop's own thread cannot do, so it is moved to
        // the callback queue. The weak pointer keeps a pending retry from prolonging the
        // connection's life.
        callbacks_.postAfter(kReconnectInterval, [weak = weak_from_this()] {
            if (const auto self = weak.lock()) {
                const auto lock = self->lock();
                // Cleared before context() runs, because a failing attempt may schedule the next
                // one from its state callback. The explicit call below covers failures that raise
                // no state change, and does nothing when a retry is already pending.
                self->reconnectPending_ = false;
                if (self->onReconnect_ && !self->context()) {
                    self->scheduleReconnect();
                }
            }
        });
    }

    static constexpr core::Duration kReconnectInterval = std::chrono::seconds(1);

    std::string applicationName_;
    bool reconnectPending_ = false;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    // Set where context() fails and not reset when it succeeds, so it has a meaning only right
    // after context() returned null.
    int lastError_ = 0;
    std::function<void(pa_context*)> onReconnect_;
    // What is posted here runs outside the loop's thread, so it may take the lock and wait for the
    // server.
    core::SerialQueue callbacks_;
};

namespace {

// The result is taken by reference because the callback fills it in during the wait; by value, it
// would still be the 0 from before the request was answered. After the wait the operation has been
// released and is only tested for null.
bool successReply(PulseConnection& connection, pa_operation* operation, const int& success) {
    connection.wait(operation);
    return operation && success;
}

void signalSuccess(pa_context*, int success, void* data);

// Success stays 0 when the operation is cancelled before its callback runs, so a lost connection
// reads as a failure.
struct SuccessWait {
    pa_threaded_mainloop* loop;
    int success = 0;
};

void signalSuccess(pa_context*, int success, void* data) {
    auto* wait = static_cast<SuccessWait*>(data);
    wait->success = success;
    pa_threaded_mainloop_signal(wait->loop, 0);
}

// The same answer for requests on a stream, whose callbacks are given the stream in place of the
// context.
void signalStreamSuccess(pa_stream*, int success, void* data) {
    auto* wait = static_cast<SuccessWait*>(data);
    wait->success = success;
    pa_threaded_mainloop_signal(wait->loop, 0);
}

// Keeps no device list of its own: a call reads the server anew and blocks for the answers, so it
// must not be made on the loop's thread.
class PulseCatalog final : public desktop::AudioDeviceCatalog {
  public:
    explicit PulseCatalog(std::shared_ptr<PulseConnection> connection)
        : connection_(std::move(connection)) {}

    std::vector<AudioDeviceFacts> devices(AudioScope scope) override {
        const auto lock = connection_->lock();
        const auto state = connection_->readState();
        std::vector<AudioDeviceFacts> devices;
        if (scope == AudioScope::output) {
            for (const auto& sink : state.sinks) {
                devices.push_back(sink.facts);
            }
            return devices;
        }
        for (const auto& source : state.sources) {
            // Monitors of card sinks drop out here, while a virtual sink's monitor appears under
            // the sink's uid and name.
            if (auto input = state.input(source)) {
                devices.push_back(std::move(*input));
            }
        }
        return devices;
    }

    std::optional<AudioDeviceFacts> defaultDevice(AudioDefaultRole role) override {
        const auto lock = connection_->lock();
        const auto state = connection_->readState();
        if (role == AudioDefaultRole::input) {
            for (const auto& source : state.sources) {
                if (source.facts.name && source.facts.uid == state.defaultSource) {
                    // The default source may be the monitor of a card's sink, which devices()
                    // leaves out. It is still the default, so it is returned with its own facts.
                    return state.input(source).value_or(source.facts);
                }
            }
            return std::nullopt;
        }
        for (const auto& sink : state.sinks) {
            // An optional without a value does not equal a string, so a sink without a name cannot
            // match, even when the server named no default.
            if (sink.facts.uid == state.defaultSink) {
                return sink.facts;
            }
        }
        return std::nullopt;
    }

    int setDefaultInput(std::uint32_t id) override {
        const auto lock = connection_->lock();
        const auto state = connection_->readState();
        // Asked again because readState() returns an empty state both for an unreachable server
        // and for one without devices; only context() tells the two apart.
        pa_context* context = connection_->context();
        if (!context) {
            return connection_->lastError();
        }
        for (const auto& source : state.sources) {
            if (source.facts.id == id && source.facts.uid) {
                SuccessWait wait{connection_->loop()};
                if (successReply(*connection_,
                                 pa_context_set_default_source(context, source.facts.uid->c_str(),
                                                               signalSuccess, &wait),
                                 wait.success)) {
                    return 0;
                }
                return pa_context_errno(context);
            }
        }
        // The id is not among the sources just read, for instance because the device was unplugged
        // after the caller listed it.
        return PA_ERR_NOENTITY;
    }

    desktop::AudioServerKind serverKind() override {
        const auto lock = connection_->lock();
        pa_context* context = connection_->context();
        if (!context) {
            return desktop::AudioServerKind::unknown;
        }
        // The name stays empty when the request fails, which ends in unknown below, as does the
        // name of some other server.
        struct Reply {
            pa_threaded_mainloop* loop;
            std::string name;
        } reply{connection_->loop(), {}};
        connection_->wait(pa_context_get_server_info(
            context,
            [](pa_context*, const pa_server_info* info, void* data) {
                auto* reply = static_cast<Reply*>(data);
                if (info && info->server_name) {
                    reply->name = info->server_name;
                }
                pa_threaded_mainloop_signal(reply->loop, 0);
            },
            &reply));
        // PipeWire's service answers "PulseAudio (on PipeWire 0.3.65)", PulseAudio "pulseaudio".
        if (reply.name.find("PipeWire") != std::string::npos) {
            return desktop::AudioServerKind::pipeWire;
        }
        if (reply.name == "pulseaudio") {
            return desktop::AudioServerKind::pulseAudio;
        }
        return desktop::AudioServerKind::unknown;
    }

    std::optional<desktop::AudioServerError> loadModule(const std::string& name,
                                                        const std::string& arguments) override {
        const auto lock = connection_->lock();
        pa_context* context = connection_->context();
        if (!context) {
            const int error = connection_->lastError();
            return desktop::AudioServerError{error, pa_strerror(error)};
        }
        // The server answers with the index of the new module, or with PA_INVALID_INDEX when it
        // could not load it. A request that ends without an answer leaves the same value and so
        // counts as a failure. The index is not passed on to the caller.
        struct Reply {
            pa_threaded_mainloop* loop;
            std::uint32_t index = PA_INVALID_INDEX;
        } reply{connection_->loop()};
        pa_operation* operation = pa_context_load_module(
            context, name.c_str(), arguments.c_str(),
            [](pa_context*, std::uint32_t index, void* data) {
                auto* reply = static_cast<Reply*>(data);
                reply->index = index;
                pa_threaded_mainloop_signal(reply->loop, 0);
            },
            &reply);
        // Noted before wait(), which gives up the operation's reference.
        const bool sent = operation != nullptr;
        connection_->wait(operation);
        if (sent && reply.index != PA_INVALID_INDEX) {
            return std::nullopt;
        }
        const int error = pa_context_errno(context);
        return desktop::AudioServerError{error, pa_strerror(error)};
    }

  private:
    std::shared_ptr<PulseConnection> connection_;
};

// connect() must have succeeded before the other methods have an effect. Samples wait in held_
// while a start is being held, and in queue_ from the write until the server has read them. The
// libpulse callbacks get a raw pointer to this object, so it must not go away while one of them
// can still fire.
class PulseStream final : public desktop::AudioOutputStream {
  public:
    // On the device; or, with `defaultOutput`, on the default sink in that format.
    PulseStream(std::shared_ptr<PulseConnection> connection, AudioDeviceFacts device,
                std::function<void()> onConfigurationChange,
                std::optional<AudioOutputFormat> defaultOutput = std::nullopt)
        : connection_(std::move(connection)),
          device_(std::move(device)),
          defaultOutput_(defaultOutput),
          onConfigurationChange_(std::move(onConfigurationChange)) {}

    ~PulseStream() override {
        {
            const auto lock = connection_->lock();
            // Callbacks already posted but not begun see this flag and do nothing. One that is
            // running is waited for by the drain below.
            alive_->store(false);
            if (timer_) {
                pa_threaded_mainloop_get_api(connection_->loop())->time_free(timer_);
                timer_ = nullptr;
            }
            cancelTimingRequest();
            cancelListenerQuery();
            if (stream_) {
                detach();
                pa_stream_disconnect(stream_);
                pa_stream_unref(stream_);
            }
            queue_.clear();
        }
        // Drained only after the lock is released, since a running callback may itself want it,
        // for example to enqueue the next block, and both would wait for ever. On the queue's own
        // thread the drain would wait for itself, so it is skipped.
        if (!connection_->callbacks().isCurrent()) {
            connection_->callbacks().drain();
        }
    }

    // Connects to the sink and waits until the stream is ready; the failure otherwise.
    std::optional<AudioOutputOpenFailure> connect() {
        const auto lock = connection_->lock();
        pa_context* context = connection_->context();
        if (!context) {
            return failure(AudioOutputOpenFailure::Step::noServer, connection_->lastError());
        }
        // Voice on a given device uses the default values of AudioOutputFormat; just a stream on
        // the default sink brings its own format.
        const auto format = defaultOutput_.value_or(AudioOutputFormat{});
        const pa_sample_spec sampleFormat{PA_SAMPLE_FLOAT32LE,
                                          static_cast<std::uint32_t>(format.sampleRate),
                                          static_cast<std::uint8_t>(format.channels)};
        // A rate or channel count that libpulse cannot handle, such as zero, is turned down before
        // a stream is made from it.
        if (!pa_sample_spec_valid(&sampleFormat)) {
            return failure(AudioOutputOpenFailure::Step::bindDevice, PA_ERR_INVALID);
        }
        stream_ = pa_stream_new(context, defaultOutput_ ? "Farvox playback" : "Farvox voice",
                                &sampleFormat, nullptr);
        if (!stream_) {
            return failure(AudioOutputOpenFailure::Step::bindDevice, pa_context_errno(context));
        }
        pa_stream_set_state_callback(stream_, &PulseStream::onState, this);
        // A stream bound to a device counts a move as a configuration change. One on the default
        // sink is allowed to be moved, so its moves are not reported.
        if (!defaultOutput_) {
            pa_stream_set_moved_callback(stream_, &PulseStream::onChange, this);
        }
        pa_stream_set_suspended_callback(stream_, &PulseStream::onChange, this);
        const auto frame = static_cast<std::uint32_t>(pa_frame_size(&sampleFormat));
        pa_buffer_attr attributes{};
        // The largest 32-bit value leaves the choice to the server. Only the buffer's target
        // length and the start threshold are set by us.
        attributes.maxlength = static_cast<std::uint32_t>(-1);
        attributes.tlength =
            static_cast<std::uint32_t>(pa_usec_to_bytes(kTargetLatency, &sampleFormat));
        attributes.prebuf = frame;  // play as soon as anything is there, stop when it is gone
        attributes.minreq = static_cast<std::uint32_t>(-1);
        attributes.fragsize = static_cast<std::uint32_t>(-1);
        // A stream on the default sink may be moved; one on a device stays there.
        const auto flags = static_cast<pa_stream_flags_t>(
            PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY |
            (defaultOutput_ ? PA_STREAM_NOFLAGS : PA_STREAM_DONT_MOVE));
        const std::string sink = device_.uid.value_or("");
        // A null name lets the server choose its default sink.
        if (pa_stream_connect_playback(stream_, defaultOutput_ ? nullptr : sink.c_str(),
                                       &attributes, flags, nullptr, nullptr) < 0) {
            return failure(AudioOutputOpenFailure::Step::bindDevice, pa_context_errno(context));
        }
        for (;;) {
            const auto state = pa_stream_get_state(stream_);
            if (state == PA_STREAM_READY) {
                break;
            }
            if (!PA_STREAM_IS_GOOD(state)) {
                // Read before failure(), whose disconnect could replace the context's last error.
                // PA_ERR_NOENTITY means that the sink is not there, which is a binding failure;
                // other errors count as a failed start.
                const int error = pa_context_errno(context);
                return failure(error == PA_ERR_NOENTITY ? AudioOutputOpenFailure::Step::bindDevice
                                                        : AudioOutputOpenFailure::Step::start,
                               error);
            }
            pa_threaded_mainloop_wait(connection_->loop());
        }
        // Besides restarting the sink, this fills in virtualSink_ and monitor_, on which the
        // holding of starts depends. A stream on the default sink skips it and so is not held.
        if (!defaultOutput_) {
            restartRunAheadSink(context);
        }
        // From here on, state changes and notices reach the user. Earlier failures are told by the
        // return value alone.
        ready_ = true;
        return std::nullopt;
    }

    // See kListenerWait.
    bool holdsStarts() const { return !defaultOutput_ && virtualSink_; }

    bool isRunning() const override {
        const auto lock = connection_->lock();
        // The call gives 1 for a suspended sink and a negative number on an error, so both count
        // as not running. A corked stream does count as running.
        return stream_ && pa_stream_get_state(stream_) == PA_STREAM_READY &&
               pa_stream_is_suspended(stream_) == 0;
    }

    bool isPlaying() const override {
        const auto lock = connection_->lock();
        // The flag records the last cork or uncork and outlives a broken stream, hence the check
        // of the state. It is also true while samples are held or nothing is queued.
        return stream_ && pa_stream_get_state(stream_) == PA_STREAM_READY && playing_;
    }

    std::optional<AudioDeviceFacts> boundDevice() const override {
        const auto lock = connection_->lock();
        if (!stream_ || pa_stream_get_state(stream_) != PA_STREAM_READY) {
            return std::nullopt;
        }
        const auto index = deviceId(pa_stream_get_device_index(stream_));
        if (index == device_.id) {
            return device_;
        }
        // The stream is on another sink than the one it was given, as after a move. Its id and uid
        // are known locally; the readable name would take a request to the server, so it is left
        // out.
        const char* name = pa_stream_get_device_name(stream_);
        return AudioDeviceFacts{.id = index, .uid = text(name), .name = std::nullopt};
    }

    void enqueue(std::span<const float> samples, std::function<void()> onPlayed) override {
        const auto lock = connection_->lock();
        // Samples that arrive without a ready stream are dropped, and their onPlayed is not
        // called.
        if (!stream_ || pa_stream_get_state(stream_) != PA_STREAM_READY || samples.empty()) {
            return;
        }
        if (holding_) {
            // The wait for a recorder counts from the first held block, not from play(), so a
            // pause between play() and the first samples does not use it up.
            if (held_.empty()) {
                holdSince_ = pa_rtclock_now();
            }
            heldBytes_ += static_cast<std::int64_t>(samples.size_bytes());
            held_.push_back(
                {std::vector<float>(samples.begin(), samples.end()), std::move(onPlayed)});
            releaseHoldWhenDue();
        } else if (!write(samples, std::move(onPlayed))) {
            return;
        }
        // The timer drives what follows: it looks again at a held start, and asks which written
        // blocks have been played.
        armTimer();
    }

    bool play() override {
        const auto lock = connection_->lock();
        // The uncork goes first, so that the sink is kept running while the samples wait. A new
        // hold begins only if it succeeded, and it drops blocks still held from an earlier start.
        return cork(false) && hold();
    }

    bool restart() override {
        const auto lock = connection_->lock();
        if (!stream_ || pa_stream_get_state(stream_) != PA_STREAM_READY) {
            return false;
        }
        // Forgotten before the flush throws their samples away, so their onPlayed is not called.
        queue_.clear();
        if (pa_operation* flush = pa_stream_flush(stream_, nullptr, nullptr)) {
            pa_operation_unref(flush);
        }
        return cork(false) && hold();
    }

    void stop() override {
        const auto lock = connection_->lock();
        // Emptied before the cork, which gives up the lock while it waits: a timing answer
        // arriving then finds nothing to report. Callbacks that are already posted still run.
        queue_.clear();
        holding_ = false;
        held_.clear();
        if (!stream_ || pa_stream_get_state(stream_) != PA_STREAM_READY) {
            return;
        }
        // Corked before the flush, so that the sink stops taking samples first. The flush itself
        // is sent without waiting for its answer.
        cork(true);
        if (pa_operation* flush = pa_stream_flush(stream_, nullptr, nullptr)) {
            pa_operation_unref(flush);
        }
    }

  private:
    struct Queued {
        std::int64_t bytes = 0;
        std::int64_t end = -1;  // the write index after the samples; -1 until known
        std::function<void()> onPlayed;
    };

    std::optional<AudioOutputOpenFailure> failure(AudioOutputOpenFailure::Step step, int error) {
        // The stream is null when the failure came before it was made. Otherwise it is taken down
        // here, so that the destructor finds nothing left to release. With the lock held.
        if (stream_) {
            detach();
            pa_stream_disconnect(stream_);
            pa_stream_unref(stream_);
            stream_ = nullptr;
        }
        return AudioOutputOpenFailure{step, error, "pulse", pa_strerror(error)};
    }

    // Notes where the samples end. With the lock held.
    bool write(std::span<const float> samples, std::function<void()> onPlayed) {
        const auto bytes = static_cast<std::int64_t>(samples.size_bytes());
        // Without a function to free the data, libpulse copies the samples, so the caller's buffer
        // need only last for this call. The relative seek of 0 appends them to what was written
        // before.
        if (pa_stream_write(stream_, samples.data(), samples.size_bytes(), nullptr, 0,
                            PA_SEEK_RELATIVE) < 0) {
            return false;
        }
        std::int64_t end = -1;
        // libpulse moves its local write index on with a write, so read afterwards it is the end
        // of this block. There is no timing before the first answer, and it can be marked corrupt;
        // the end then stays -1 and onTiming works it out.
        if (const pa_timing_info* timing = pa_stream_get_timing_info(stream_);
            timing && !timing->write_index_corrupt) {
            end = timing->write_index;
        }
        queue_.push_back({bytes, end, std::move(onPlayed)});
        return true;
    }

    // On a virtual sink the next samples wait here until their start is due (the stream itself
    // keeps running, so the sink does not go idle); they are written after the lead of silence.
    // With the lock held.
    bool hold() {
        held_.clear();
        // False on a card's device and on the default sink, where enqueue writes at once.
        holding_ = holdsStarts();
        holdSince_ = 0;
        heldBytes_ = 0;
        listening_ = false;
        return true;
    }

    // Starts a held stream once a recorder listens to the monitor and the cushion is queued, or
    // once the wait for a recorder is over. With the lock held, on any thread.
    void releaseHoldWhenDue() {
        if (!holding_ || held_.empty() || !stream_ ||
            pa_stream_get_state(stream_) != PA_STREAM_READY) {
            return;
        }
        const bool waited = pa_rtclock_now() - holdSince_ >= kListenerWait;
        // At 48000 Hz, mono, this is 48000 * 4 * 0.08 = 15360 bytes, which the fourth block of 20
        // ms (3840 bytes) reaches.
        const auto cushion = static_cast<std::int64_t>(
            pa_usec_to_bytes(kStartCushion, pa_stream_get_sample_spec(stream_)));
        // After the full wait the voice starts whatever is missing. Before that it needs both the
        // cushion and a recorder, so a sound shorter than the cushion, say 40 ms, starts after 500
        // ms even when a recorder is listening.
        if (!waited && (heldBytes_ < cushion || !listening_)) {
            // One query at a time, and no more once a recorder was seen. The answer comes to
            // onSourceOutput, as this may run on the loop's thread, where waiting is not possible.
            if (!listening_ && !listenerQuery_ && monitor_ != PA_INVALID_INDEX) {
                listenerQuery_ = pa_context_get_source_output_info_list(
                    pa_stream_get_context(stream_), &PulseStream::onSourceOutput, this);
            }
            return;
        }
        holding_ = false;
        // The conversion gives bytes, and the vector counts floats: 30 ms at 48000 Hz, mono, are
        // 5760 bytes or 1440 zeros.
        const std::vector<float> silence(
            pa_usec_to_bytes(kLeadOfSilence, pa_stream_get_sample_spec(stream_)) / sizeof(float));
        // The silence is queued like a block, with an empty callback that post() ignores, because
        // its bytes must count when the ends of the blocks are worked out.
        if (!write(silence, {})) {
            held_.clear();
            return;
        }
        // held_ is emptied before the loop. If a write fails, the remaining blocks are dropped
        // with their callbacks.
        for (auto& [samples, onPlayed] : std::exchange(held_, {})) {
            if (!write(samples, std::move(onPlayed))) {
                return;
            }
        }
    }

    // On the main loop's thread, with its lock held.
    static void onSourceOutput(pa_context*, const pa_source_output_info* info, int eol,
                               void* data) {
        auto* self = static_cast<PulseStream*>(data);
        // Both are the server's own indices, unlike the device ids used by the catalog.
        if (eol == 0 && info && info->source == self->monitor_) {
            self->listening_ = true;
        }
        if (eol != 0) {
            // The query is finished, and clearing it lets releaseHoldWhenDue send the next one.
            if (self->listenerQuery_) {
                pa_operation_unref(self->listenerQuery_);
                self->listenerQuery_ = nullptr;
            }
            // Without a recorder yet, the stream's next tick asks again: asked at once, the server
            // would answer back to back for as long as the tool takes to open its microphone.
            if (self->listening_) {
                self->releaseHoldWhenDue();
            }
        }
    }

    // A sink that played to nobody renders silence ahead, as far as its largest latency (two
    // seconds for a null sink), and rewinds only as far as this stream's latency: the voice would
    // lag behind that silence for the whole session. A virtual sink nobody else plays into or
    // records is suspended and resumed, which makes it render from now on. A recorded sink is
    // left alone (a suspension would cut into the recording, or end a recorder that asked to fail
    // on one), as is a card's device (someone may be listening). With the lock held, before the
    // stream counts as ready (its suspension notices are not configuration changes).
    void restartRunAheadSink(pa_context* context) {
        // The indices are the server's. If the sink's request fails, virtualSink stays false, so
        // the sink is left alone and starts are not held.
        struct Facts {
            pa_threaded_mainloop* loop;
            std::uint32_t ownInput;
            std::uint32_t sink;
            bool virtualSink = false;
            std::uint32_t monitor = PA_INVALID_INDEX;
            int otherInputs = 0;
            int recorders = 0;
        } facts{connection_->loop(), pa_stream_get_index(stream_),
                pa_stream_get_device_index(stream_)};
        const auto remember = [&] {
            virtualSink_ = facts.virtualSink;
            monitor_ = facts.monitor;
        };
        // Asked and awaited first, because the count of recorders below needs the monitor that
        // this answer brings.
        connection_->wait(pa_context_get_sink_info_by_index(
            context, facts.sink,
            [](pa_context*, const pa_sink_info* info, int eol, void* data) {
                auto* facts = static_cast<Facts*>(data);
                if (eol == 0 && info) {
                    facts->virtualSink = info->card == PA_INVALID_INDEX;
                    facts->monitor = info->monitor_source;
                }
                if (eol != 0) {
                    pa_threaded_mainloop_signal(facts->loop, 0);
                }
            },
            &facts));
        connection_->wait(pa_context_get_sink_input_info_list(
            context,
            [](pa_context*, const pa_sink_input_info* info, int eol, void* data) {
                auto* facts = static_cast<Facts*>(data);
                // Our own stream is already connected and appears in the list, so it must be left
                // out; counted, it would prevent the restart every time.
                if (eol == 0 && info && info->sink == facts->sink &&
                    info->index != facts->ownInput) {
                    ++facts->otherInputs;
                }
                if (eol != 0) {
                    pa_threaded_mainloop_signal(facts->loop, 0);
                }
            },
            &facts));
        connection_->wait(pa_context_get_source_output_info_list(
            context,
            [](pa_context*, const pa_source_output_info* info, int eol, void* data) {
                auto* facts = static_cast<Facts*>(data);
                if (eol == 0 && info && facts->monitor != PA_INVALID_INDEX &&
                    info->source == facts->monitor) {
                    ++facts->recorders;
                }
                if (eol != 0) {
                    pa_threaded_mainloop_signal(facts->loop, 0);
                }
            },
            &facts));
        // Kept before the early return: starts are held on a virtual sink even when it is in use
        // and is not restarted.
        remember();
        if (!facts.virtualSink || facts.otherInputs > 0 || facts.recorders > 0) {
            return;
        }
        // Suspends, then resumes, waiting for each answer in turn. If the suspension fails, there
        // is nothing to resume.
        for (const int suspend : {1, 0}) {
            SuccessWait wait{connection_->loop()};
            if (!successReply(*connection_,
                              pa_context_suspend_sink_by_index(context, facts.sink, suspend,
                                                               signalSuccess, &wait),
                              wait.success)) {
                return;
            }
        }
    }

    // Its answer, if still to come, is never delivered. With the lock held.
    void cancelTimingRequest() {
        if (timingRequest_) {
            pa_operation_cancel(timingRequest_);
            pa_operation_unref(timingRequest_);
            timingRequest_ = nullptr;
        }
    }
    void cancelListenerQuery() {
        // As with the timing request: the callback holds a raw pointer to this stream, so the
        // query must be cancelled before the stream goes away.
        if (listenerQuery_) {
            pa_operation_cancel(listenerQuery_);
            pa_operation_unref(listenerQuery_);
            listenerQuery_ = nullptr;
        }
    }

    // Run before a disconnect, so that the state change it causes does not reach a stream being
    // taken down. Needs a stream that is not null, and the lock.
    void detach() {
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_set_moved_callback(stream_, nullptr, nullptr);
        pa_stream_set_suspended_callback(stream_, nullptr, nullptr);
    }

    // Called with the lock held.
    bool cork(bool paused) {
        if (!stream_ || pa_stream_get_state(stream_) != PA_STREAM_READY) {
            return false;
        }
        // This blocks until the server has answered, so play(), restart() and stop() must not be
        // called on the loop's thread.
        SuccessWait wait{connection_->loop()};
        const bool done = successReply(
            *connection_, pa_stream_cork(stream_, paused ? 1 : 0, signalStreamSuccess, &wait),
            wait.success);
        // A request that failed leaves this false in both directions, so after a failed cork the
        // stream also reads as not playing.
        playing_ = done && !paused;
        return done;
    }

    void armTimer() {
        pa_context* context = pa_stream_get_context(stream_);
        const auto due = pa_rtclock_now() + kTimingInterval;
        // A time event fires once. It is made on first use and set again later, until the
        // destructor frees it.
        if (!timer_) {
            timer_ = pa_context_rttime_new(context, due, &PulseStream::onTimer, this);
        } else if (!timerArmed_) {
            // A timer that is already armed keeps its time. Put off by each new block, it would
            // not fire as long as blocks came more often than every 10 ms.
            pa_context_rttime_restart(context, timer_, due);
        }
        timerArmed_ = true;
    }

    // On the main loop's thread, with its lock held.
    static void onTimer(pa_mainloop_api*, pa_time_event* event, const struct timeval*, void* data) {
        auto* self = static_cast<PulseStream*>(data);
        // With nothing held or queued the timer goes to rest, and the next enqueue arms it again.
        if ((self->queue_.empty() && self->held_.empty()) || !self->stream_ ||
            pa_stream_get_state(self->stream_) != PA_STREAM_READY) {
            self->timerArmed_ = false;
            return;
        }
        self->releaseHoldWhenDue();
        // Looked at after the hold, whose release may just have filled the queue. While an answer
        // is outstanding no second one is requested, so a slow server does not collect requests.
        if (!self->queue_.empty() && !self->timingRequest_) {
            self->timingRequest_ =
                pa_stream_update_timing_info(self->stream_, &PulseStream::onTiming, self);
        }
        pa_context_rttime_restart(pa_stream_get_context(self->stream_), event,
                                  pa_rtclock_now() + kTimingInterval);
    }

    static void onTiming(pa_stream* stream, int, void* data) {
        auto* self = static_cast<PulseStream*>(data);
        // This request has just been answered; dropping it lets the next tick ask again.
        self->cancelTimingRequest();
        const pa_timing_info* timing = pa_stream_get_timing_info(stream);
        if (!timing) {
            return;
        }
        // Samples written before the first timing answer (or after a flush) learn their end now:
        // they lie just before the first samples whose end is known, or before the write index.
        std::int64_t next = timing->write_index_corrupt ? -1 : timing->write_index;
        // From the newest block back to the oldest. With a write index of 11520 and three blocks
        // of 3840 bytes whose ends are unknown, they get 11520, 7680 and 3840. A block whose end
        // is known resets the count to its own start.
        for (auto entry = self->queue_.rbegin(); entry != self->queue_.rend(); ++entry) {
            if (entry->end >= 0) {
                next = entry->end - entry->bytes;
            } else if (next >= 0) {
                entry->end = next;
                next -= entry->bytes;
            }
        }
        // The ends learned above are kept; what was played is decided by a later answer.
        if (timing->read_index_corrupt) {
            return;
        }
        // The read index is how far the sink has taken samples from the stream's buffer. With ends
        // of 3840 and 7680 and a read index of 5000, the first block is reported and the second
        // stays. Blocks end in the order they were written, so the first one not reached stops the
        // loop.
        while (!self->queue_.empty() && self->queue_.front().end >= 0 &&
               self->queue_.front().end <= timing->read_index) {
            self->post(std::move(self->queue_.front().onPlayed));
            self->queue_.pop_front();
        }
    }

    static void onState(pa_stream* stream, void* data) {
        auto* self = static_cast<PulseStream*>(data);
        // Wakes connect(), which sleeps until the stream is ready or has failed.
        pa_threaded_mainloop_signal(self->connection_->loop(), 0);
        if (self->ready_ && !PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) {
            // The blocks still queued will not be played any more, so they are dropped without
            // calling their onPlayed. The user hears of it through the configuration change.
            self->queue_.clear();
            self->post(self->onConfigurationChange_);
        }
    }

    static void onChange(pa_stream*, void* data) {
        auto* self = static_cast<PulseStream*>(data);
        // libpulse calls this when the sink is suspended and again when it resumes, so the user
        // must ask isRunning() which of the two it was.
        if (self->ready_) {
            self->post(self->onConfigurationChange_);
        }
    }

    void post(std::function<void()> callback) {
        if (!callback) {
            return;
        }
        // The flag is shared with the posted work because it must outlive the stream. It is read
        // when the work runs, not when it is posted, so a stream destroyed in between is noticed.
        connection_->callbacks().post([alive = alive_, callback = std::move(callback)] {
            if (alive->load()) {
                callback();
            }
        });
    }

    std::shared_ptr<PulseConnection> connection_;
    AudioDeviceFacts device_;
    // Set for a stream on the default sink, and then its format. Its presence also turns off the
    // binding to a device, the restart of the sink and the held starts.
    std::optional<AudioOutputFormat> defaultOutput_;
    std::function<void()> onConfigurationChange_;
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
    pa_stream* stream_ = nullptr;
    pa_time_event* timer_ = nullptr;
    // Whether timer_ is due to fire; the event itself remains allocated between uses.
    bool timerArmed_ = false;
    pa_operation* timingRequest_ = nullptr;
    bool ready_ = false;
    bool playing_ = false;
    std::deque<Queued> queue_;
    // The sink: a virtual one (no card), and its monitor.
    bool virtualSink_ = false;
    // The server's index of the source, not one of our ids.
    std::uint32_t monitor_ = PA_INVALID_INDEX;
    // A start from nothing not yet due.
    bool holding_ = false;
    // Samples and their onPlayed in the order of enqueue; copies, because the caller's span is
    // gone by the time they are written.
    std::vector<std::pair<std::vector<float>, std::function<void()>>> held_;
    pa_usec_t holdSince_ = 0;
    std::int64_t heldBytes_ = 0;
    // Once a recorder has been seen it stays true until the next hold begins.
    bool listening_ = false;
    pa_operation* listenerQuery_ = nullptr;
};

class PulseOpener final : public desktop::AudioOutputStreamOpener {
  public:
    explicit PulseOpener(std::shared_ptr<PulseConnection> connection)
        : connection_(std::move(connection)) {}

    Result open(const AudioDeviceFacts& device,
                std::function<void()> onConfigurationChange) override {
        auto stream =
            std::make_unique<PulseStream>(connection_, device, std::move(onConfigurationChange));
        // connect() has already taken its pa_stream down, so destroying the object here has none
        // left to disconnect.
        if (auto failure = stream->connect()) {
            return *failure;
        }
        return std::unique_ptr<desktop::AudioOutputStream>(std::move(stream));
    }

    Result openOnDefaultOutput(const AudioOutputFormat& format,
                               std::function<void()> onConfigurationChange) override {
        // No device is named, because the server picks the sink and may change it. The bound
        // device is then told from the stream itself.
        auto stream = std::make_unique<PulseStream>(connection_, AudioDeviceFacts{},
                                                    std::move(onConfigurationChange), format);
        if (auto failure = stream->connect()) {
            return *failure;
        }
        return std::unique_ptr<desktop::AudioOutputStream>(std::move(stream));
    }

  private:
    std::shared_ptr<PulseConnection> connection_;
};

class PulseNotices final : public desktop::AudioChangeNotices {
  public:
    explicit PulseNotices(std::shared_ptr<PulseConnection> connection)
        : connection_(std::move(connection)) {}

    // The reconnect handler and the libpulse callbacks hold a raw pointer to this object, so they
    // must be gone before it is.
    ~PulseNotices() override { stop(); }

    std::vector<Watch> start(Handler handler) override {
        int error = 0;
        {
            const auto lock = connection_->lock();
            // Shared, so that posted batches can refer to it weakly and come to nothing once
            // stop() has let it go.
            handler_ = std::make_shared<Handler>(std::move(handler));
            // Installed before connecting: a lost or failed connection is retried only while a
            // handler is set, so a server that is down at the start is still picked up later.
            connection_->setOnReconnect([this](pa_context* context) { subscribe(context); });
            pa_context* context = connection_->context();
            error = context ? subscribe(context) : connection_->lastError();
        }
        std::vector<Watch> watches;
        // One subscription serves the four kinds of change, so they share its result: 0, or the
        // same error number.
        for (const auto change : {AudioChange::devices, AudioChange::defaultInput,
                                  AudioChange::defaultOutput, AudioChange::defaultSystemOutput}) {
            watches.push_back({change, error});
        }
        return watches;
    }

    void stop() override {
        {
            const auto lock = connection_->lock();
            if (!handler_) {
                return;
            }
            // Batches posted but not yet run find the handler gone. One that is running holds its
            // own reference until it returns, and the drain below waits for it.
            handler_.reset();
            connection_->setOnReconnect(nullptr);
            if (subscribed_) {
                pa_context_set_subscribe_callback(subscribed_, nullptr, nullptr);
                subscribed_ = nullptr;
            }
            // The answers to these would be delivered to this object, so they are cancelled and
            // not just released.
            for (pa_operation* request : requests_) {
                pa_operation_cancel(request);
                pa_operation_unref(request);
            }
            requests_.clear();
        }
        // Outside the lock, because a running handler may need it, for example to list the
        // devices. When the handler itself calls stop(), waiting for the queue would block for
        // ever.
        if (!connection_->callbacks().isCurrent()) {
            connection_->callbacks().drain();
        }
    }

  private:
    // With the lock held. 0 or the error number.
    int subscribe(pa_context* context) {
        // Subscribing again after the server was lost: what it has now may differ from before.
        if (subscriptions_++ > 0) {
            report({AudioChange::devices, AudioChange::defaultInput, AudioChange::defaultOutput,
                    AudioChange::defaultSystemOutput});
        }
        const auto state = connection_->readState();
        // The defaults as they are now are what onServerInfo compares with, so that later only
        // real changes are reported.
        defaultSink_ = state.defaultSink;
        defaultSource_ = state.defaultSource;
        pa_context_set_subscribe_callback(context, &PulseNotices::onEvent, this);
        subscribed_ = context;
        SuccessWait wait{connection_->loop()};
        // Sink and source events tell of devices that come and go; a change of a default arrives
        // as a server event.
        const auto mask = static_cast<pa_subscription_mask_t>(
            PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER);
        if (successReply(*connection_, pa_context_subscribe(context, mask, signalSuccess, &wait),
                         wait.success)) {
            return 0;
        }
        return pa_context_errno(context);
    }

    static void onEvent(pa_context* context, pa_subscription_event_type_t event, std::uint32_t,
                        void* data) {
        auto* self = static_cast<PulseNotices*>(data);
        const auto facility = event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        const auto type = event & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        // Change events on a device, such as a new volume, leave the list of devices as it was and
        // are passed over; new and removed ones are reported.
        if ((facility == PA_SUBSCRIPTION_EVENT_SINK || facility == PA_SUBSCRIPTION_EVENT_SOURCE) &&
            type != PA_SUBSCRIPTION_EVENT_CHANGE) {
            self->report({AudioChange::devices});
        } else if (facility == PA_SUBSCRIPTION_EVENT_SERVER) {
            // A server event does not say what changed, so the defaults are asked for. This is the
            // loop's thread, where waiting is impossible, so the answer goes to onServerInfo and
            // the request is kept for stop() to cancel. Finished requests are released first,
            // which keeps the list from growing with the events.
            self->forgetFinishedRequests();
            if (pa_operation* operation =
                    pa_context_get_server_info(context, &PulseNotices::onServerInfo, self)) {
                self->requests_.push_back(operation);
            }
        }
    }

    static void onServerInfo(pa_context*, const pa_server_info* info, void* data) {
        auto* self = static_cast<PulseNotices*>(data);
        // The info is null when the request failed; the names known so far then remain.
        if (!info || !self->handler_) {
            return;
        }
        const std::string source = info->default_source_name ? info->default_source_name : "";
        const std::string sink = info->default_sink_name ? info->default_sink_name : "";
        // Server events also come for other reasons, so the name is compared, and stored before
        // the report so that the same change is not told twice.
        if (source != self->defaultSource_) {
            self->defaultSource_ = source;
            self->report({AudioChange::defaultInput});
        }
        if (sink != self->defaultSink_) {
            self->defaultSink_ = sink;
            // The server has a single default sink, which stands for both output roles, so both
            // are reported in one batch.
            self->report({AudioChange::defaultOutput, AudioChange::defaultSystemOutput});
        }
    }

    // With the lock held.
    void report(std::vector<AudioChange> batch) {
        if (!handler_) {
            return;
        }
        connection_->callbacks().post(
            [handler = std::weak_ptr<Handler>(handler_), batch = std::move(batch)] {
                // The reference taken here keeps the handler alive for the length of the call,
                // even if stop() lets it go meanwhile.
                if (const auto current = handler.lock()) {
                    (*current)(batch);
                }
            });
    }

    std::shared_ptr<PulseConnection> connection_;
    // With the lock held.
    void forgetFinishedRequests() {
        // The list holds a reference to each request, and this is where those of finished ones are
        // given back.
        std::erase_if(requests_, [](pa_operation* request) {
            if (pa_operation_get_state(request) == PA_OPERATION_RUNNING) {
                return false;
            }
            pa_operation_unref(request);
            return true;
        });
    }

    std::shared_ptr<Handler> handler_;
    pa_context* subscribed_ = nullptr;
    int subscriptions_ = 0;                // with the lock held
    std::vector<pa_operation*> requests_;  // server-info requests whose answer may still come
    std::string defaultSink_;
    std::string defaultSource_;
};

}  // namespace

PulseAudioServices makePulseAudioServices(const std::string& applicationName) {
    // The connection lives as long as one of the three services or an open stream refers to it. No
    // server is contacted yet; the first call that needs one connects.
    auto connection = std::make_shared<PulseConnection>(applicationName);
    return {std::make_shared<PulseCatalog>(connection), std::make_shared<PulseOpener>(connection),
            std::make_shared<PulseNotices>(connection)};
}

}  // namespace farvox::linux_desktop
