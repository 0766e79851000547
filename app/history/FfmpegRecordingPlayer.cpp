#include <atomic>
#include <cerrno>
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "app/history/RecordingPlayer.h"
#include "platform/core/LivenessGuard.h"
#include "platform/core/SerialQueue.h"
#include "platform/desktop/AudioOutputStream.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libswresample/swresample.h>
}

namespace farvox::history {

namespace {

namespace fs = std::filesystem;

constexpr const char* kQueueLabel = "Farvox.recordingPlayback";
// How far decoding runs ahead of what the output has played.
constexpr double kDecodeAheadSeconds = 0.4;
// The most channels the sound server takes in one stream.
constexpr int kMaxChannels = 32;

std::string ffmpegText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// The system's errors of opening or reading a file (FFmpeg hands them on negated).
bool isFileError(int code) {
    switch (AVUNERROR(code)) {
        case ENOENT:
        case EACCES:
        case EPERM:
        case EISDIR:
        case ENOTDIR:
        case ELOOP:
        case ENAMETOOLONG:
        case EIO:
            return true;
        default:
            return false;
    }
}

RecordingPlayerError invalidAudio(const std::string& what, int code) {
    return RecordingPlayerError(RecordingPlayerError::Code::invalidAudio,
                                what + ": " + ffmpegText(code));
}

// The file's audio stream: demuxer, decoder, and a converter to interleaved float samples at the
// file's own rate and channels. Used by one thread at a time.
class AudioDecoder {
  public:
    // Throws RecordingPlayerError.
    explicit AudioDecoder(const fs::path& file) {
        try {
            open(file);
        } catch (...) {
            release();
            throw;
        }
    }

    ~AudioDecoder() { release(); }
    AudioDecoder(const AudioDecoder&) = delete;
    AudioDecoder& operator=(const AudioDecoder&) = delete;

    double duration() const { return duration_; }
    int channels() const { return channels_; }
    int sampleRate() const { return sampleRate_; }

    // The next decoded samples, interleaved; empty once everything was decoded. A damaged packet
    // is skipped and the rest plays on; a file that cannot be read on throws RecordingPlayerError.
    std::vector<float> next() {
        while (!finished_) {
            int result = avcodec_receive_frame(codec_, frame_);
            if (result == 0) {
                auto samples = convert(frame_);
                av_frame_unref(frame_);
                if (!samples.empty()) {
                    return samples;
                }
                continue;
            }
            if (result == AVERROR_EOF) {
                finished_ = true;
                return {};
            }
            if (result != AVERROR(EAGAIN) || draining_) {
                throw invalidAudio("decode", result);
            }
            result = av_read_frame(format_, packet_);
            if (result == AVERROR_EOF) {
                draining_ = true;
                avcodec_send_packet(codec_, nullptr);
                continue;
            }
            if (result < 0) {
                throw invalidAudio("read", result);
            }
            if (packet_->stream_index == streamIndex_) {
                result = avcodec_send_packet(codec_, packet_);
                if (result < 0 && result != AVERROR_INVALIDDATA) {
                    av_packet_unref(packet_);
                    throw invalidAudio("decode", result);
                }
            }
            av_packet_unref(packet_);
        }
        return {};
    }

  private:
    void open(const fs::path& file) {
        // Only the local file itself, and only as MPEG-4 (nothing is probed): no other protocol
        // or container, so that a file cannot make FFmpeg open further addresses (playlists,
        // concatenations).
        AVDictionary* options = nullptr;
        av_dict_set(&options, "protocol_whitelist", "file", 0);
        const std::string url = "file:" + file.string();
        const AVInputFormat* container = av_find_input_format("mp4");
        int result = avformat_open_input(&format_, url.c_str(), container, &options);
        av_dict_free(&options);
        if (result < 0) {
            throw RecordingPlayerError(isFileError(result)
                                           ? RecordingPlayerError::Code::unreadableFile
                                           : RecordingPlayerError::Code::invalidAudio,
                                       "open: " + ffmpegText(result));
        }
        result = avformat_find_stream_info(format_, nullptr);
        if (result < 0) {
            throw invalidAudio("stream info", result);
        }
        const AVCodec* decoder = nullptr;
        streamIndex_ = av_find_best_stream(format_, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
        if (streamIndex_ < 0 || decoder == nullptr) {
            throw invalidAudio("audio stream",
                               streamIndex_ < 0 ? streamIndex_ : AVERROR_DECODER_NOT_FOUND);
        }
        for (unsigned i = 0; i < format_->nb_streams; ++i) {
            if (static_cast<int>(i) != streamIndex_) {
                format_->streams[i]->discard = AVDISCARD_ALL;
            }
        }
        const AVStream* stream = format_->streams[streamIndex_];
        codec_ = avcodec_alloc_context3(decoder);
        if (codec_ == nullptr) {
            throw std::bad_alloc();
        }
        result = avcodec_parameters_to_context(codec_, stream->codecpar);
        if (result < 0) {
            throw invalidAudio("decoder parameters", result);
        }
        result = avcodec_open2(codec_, decoder, nullptr);
        if (result < 0) {
            throw invalidAudio("open decoder", result);
        }
        sampleRate_ = codec_->sample_rate;
        channels_ = codec_->ch_layout.nb_channels;
        if (sampleRate_ <= 0 || channels_ <= 0 || channels_ > kMaxChannels) {
            throw invalidAudio("audio format", AVERROR_INVALIDDATA);
        }
        if (stream->duration != AV_NOPTS_VALUE) {
            duration_ = static_cast<double>(stream->duration) * av_q2d(stream->time_base);
        } else if (format_->duration != AV_NOPTS_VALUE) {
            duration_ = static_cast<double>(format_->duration) / AV_TIME_BASE;
        }

        AVChannelLayout layout{};
        if (codec_->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
            av_channel_layout_default(&layout, channels_);
        } else {
            result = av_channel_layout_copy(&layout, &codec_->ch_layout);
            if (result < 0) {
                throw invalidAudio("channel layout", result);
            }
        }
        result = swr_alloc_set_opts2(&resampler_, &layout, AV_SAMPLE_FMT_FLT, sampleRate_, &layout,
                                     codec_->sample_fmt, sampleRate_, 0, nullptr);
        av_channel_layout_uninit(&layout);
        if (result < 0 || (result = swr_init(resampler_)) < 0) {
            throw invalidAudio("converter", result);
        }
        inputFormat_ = codec_->sample_fmt;
        packet_ = av_packet_alloc();
        frame_ = av_frame_alloc();
        if (packet_ == nullptr || frame_ == nullptr) {
            throw std::bad_alloc();
        }
    }

    std::vector<float> convert(const AVFrame* frame) {
        if (frame->format != inputFormat_ || frame->ch_layout.nb_channels != channels_ ||
            frame->sample_rate != sampleRate_) {
            throw invalidAudio("format change", AVERROR_INVALIDDATA);
        }
        const int capacity = swr_get_out_samples(resampler_, frame->nb_samples);
        if (capacity <= 0) {
            return {};
        }
        std::vector<float> samples(static_cast<std::size_t>(capacity) *
                                   static_cast<std::size_t>(channels_));
        auto* out = reinterpret_cast<std::uint8_t*>(samples.data());
        const int converted =
            swr_convert(resampler_, &out, capacity,
                        const_cast<const std::uint8_t**>(frame->extended_data), frame->nb_samples);
        if (converted < 0) {
            throw invalidAudio("convert", converted);
        }
        samples.resize(static_cast<std::size_t>(converted) * static_cast<std::size_t>(channels_));
        return samples;
    }

    void release() {
        av_frame_free(&frame_);
        av_packet_free(&packet_);
        swr_free(&resampler_);
        avcodec_free_context(&codec_);
        avformat_close_input(&format_);
    }

    AVFormatContext* format_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    SwrContext* resampler_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    int streamIndex_ = -1;
    int inputFormat_ = AV_SAMPLE_FMT_NONE;
    int sampleRate_ = 0;
    int channels_ = 0;
    double duration_ = 0;
    bool draining_ = false;  // the whole file was read; the decoder hands out what it holds
    bool finished_ = false;
};

// One playback's decoding and output. The decode queue does the decoding and enqueues into the
// stream; the output's played notices and configuration changes hop onto that queue. It lives as
// long as a task or a notice may still reach it.
class Playback : public std::enable_shared_from_this<Playback> {
  public:
    using Report = std::function<void(RecordingPlaybackEnd)>;

    Playback(std::unique_ptr<AudioDecoder> decoder, core::Scheduler& decodeQueue,
             core::Scheduler& mainQueue, Report report)
        : decodeQueue_(decodeQueue),
          mainQueue_(mainQueue),
          report_(std::move(report)),
          decoder_(std::move(decoder)),
          channels_(decoder_->channels()),
          aheadFrames_(static_cast<std::int64_t>(decoder_->sampleRate() * kDecodeAheadSeconds)) {}

    // Set on the main queue before any task that reads it is posted; released on the decode
    // queue after the player has gone.
    std::unique_ptr<desktop::AudioOutputStream> stream;
    std::atomic<bool> started{false};
    std::atomic<bool> stopped{false};

    // For the output: every notice goes to the decode queue.
    std::function<void()> configurationChangeHandler() {
        return [weak = weak_from_this()] {
            if (const auto self = weak.lock()) {
                self->decodeQueue_.post([self] { self->outputChanged(); });
            }
        };
    }

    // The rest run on the decode queue.
    void post(void (Playback::*step)()) {
        decodeQueue_.post([self = shared_from_this(), step] { ((*self).*step)(); });
    }

    // Decodes until the output holds enough. Once the playback has started and the output has
    // played everything decoded, reports the end: finished, or failed when the file could not be
    // read to its end (what came before it has played).
    void fill() {
        if (!stream || !decoder_ || ended_ || stopped) {
            return;
        }
        try {
            while (!decodedAll_ && !unreadable_ && queuedFrames_ < aheadFrames_) {
                const auto samples = decoder_->next();
                if (samples.empty()) {
                    decodedAll_ = true;
                    break;
                }
                const auto frames = static_cast<std::int64_t>(samples.size()) / channels_;
                queuedFrames_ += frames;
                stream->enqueue(samples, [weak = weak_from_this(), frames] {
                    if (const auto self = weak.lock()) {
                        self->decodeQueue_.post([self, frames] { self->played(frames); });
                    }
                });
            }
        } catch (const std::exception&) {
            unreadable_ = true;
        }
        if (started && (decodedAll_ || unreadable_) && queuedFrames_ == 0) {
            end(unreadable_ ? RecordingPlaybackEnd::failed : RecordingPlaybackEnd::finished);
        }
    }

    void release() {
        stream.reset();
        decoder_.reset();
    }

  private:
    void played(std::int64_t frames) {
        queuedFrames_ -= frames;
        fill();
    }

    // A stream that can no longer play while it should ends the playback: its device stopped
    // running, or the stream failed.
    void outputChanged() {
        if (stream && started && !stopped && !ended_ &&
            (!stream->isRunning() || !stream->isPlaying())) {
            end(RecordingPlaybackEnd::failed);
        }
    }

    void end(RecordingPlaybackEnd how) {
        if (ended_ || stopped) {
            return;
        }
        ended_ = true;
        if (how == RecordingPlaybackEnd::failed) {
            stream->stop();
        }
        mainQueue_.post([report = report_, how] { report(how); });
    }

    core::Scheduler& decodeQueue_;
    core::Scheduler& mainQueue_;
    Report report_;
    std::unique_ptr<AudioDecoder> decoder_;
    const std::int64_t channels_;
    const std::int64_t aheadFrames_;
    std::int64_t queuedFrames_ = 0;  // enqueued and not yet played
    bool decodedAll_ = false;
    bool unreadable_ = false;  // decoding failed; nothing more comes
    bool ended_ = false;
};

class FfmpegRecordingPlayer final : public RecordingPlayer {
  public:
    FfmpegRecordingPlayer(const fs::path& file, RecordingPlayerFactory::EndHandler onEnd,
                          desktop::AudioOutputStreamOpener& output, core::Scheduler& mainQueue,
                          core::Scheduler* decodeQueue)
        : output_(output), onEnd_(std::move(onEnd)) {
        auto decoder = std::make_unique<AudioDecoder>(file);
        duration_ = decoder->duration();
        format_ = {decoder->sampleRate(), decoder->channels()};
        if (decodeQueue == nullptr) {
            ownQueue_ = std::make_unique<core::SerialQueue>(kQueueLabel);
            decodeQueue = ownQueue_.get();
        }
        playback_ = std::make_shared<Playback>(std::move(decoder), *decodeQueue, mainQueue,
                                               guard_.wrap([this](RecordingPlaybackEnd how) {
                                                   if (onEnd_) {
                                                       onEnd_(how);
                                                   }
                                               }));
    }

    ~FfmpegRecordingPlayer() override {
        stop();
        // The decode queue closes the stream and the file after any step still queued; our own
        // queue runs that before its thread ends.
        playback_->post(&Playback::release);
    }

    FfmpegRecordingPlayer(const FfmpegRecordingPlayer&) = delete;
    FfmpegRecordingPlayer& operator=(const FfmpegRecordingPlayer&) = delete;

    bool prepareToPlay() override {
        if (playback_->stopped) {
            return false;
        }
        if (playback_->stream) {
            return true;
        }
        auto opened = output_.openOnDefaultOutput(format_, playback_->configurationChangeHandler());
        auto* stream = std::get_if<std::unique_ptr<desktop::AudioOutputStream>>(&opened);
        if (stream == nullptr) {
            return false;
        }
        playback_->stream = std::move(*stream);
        playback_->post(&Playback::fill);
        return true;
    }

    bool play() override {
        if (playback_->started) {
            return !playback_->stopped && playback_->stream->isPlaying();
        }
        if (!prepareToPlay()) {
            return false;
        }
        playback_->started = true;
        if (!playback_->stream->play()) {
            // A playback that did not start reports no end.
            stop();
            return false;
        }
        playback_->post(&Playback::fill);
        return true;
    }

    void stop() override {
        guard_.revoke();
        playback_->stopped = true;
        if (playback_->stream) {
            playback_->stream->stop();
        }
    }

    double duration() const override { return duration_; }
    int numberOfChannels() const override { return format_.channels; }
    double sampleRate() const override { return format_.sampleRate; }

  private:
    desktop::AudioOutputStreamOpener& output_;
    RecordingPlayerFactory::EndHandler onEnd_;
    double duration_ = 0;
    desktop::AudioOutputFormat format_;
    // Goes after the playback handle below; its destructor runs the release before it joins.
    std::unique_ptr<core::SerialQueue> ownQueue_;
    std::shared_ptr<Playback> playback_;
    core::LivenessGuard guard_;
};

class FfmpegRecordingPlayerFactory final : public RecordingPlayerFactory {
  public:
    FfmpegRecordingPlayerFactory(desktop::AudioOutputStreamOpener& output,
                                 core::Scheduler& mainQueue, core::Scheduler* decodeQueue)
        : output_(output), mainQueue_(mainQueue), decodeQueue_(decodeQueue) {}

    std::unique_ptr<RecordingPlayer> makePlayer(const fs::path& file, EndHandler onEnd) override {
        return std::make_unique<FfmpegRecordingPlayer>(file, std::move(onEnd), output_, mainQueue_,
                                                       decodeQueue_);
    }

  private:
    desktop::AudioOutputStreamOpener& output_;
    core::Scheduler& mainQueue_;
    core::Scheduler* decodeQueue_;
};

}  // namespace

std::unique_ptr<RecordingPlayerFactory> makeFfmpegRecordingPlayerFactory(
    desktop::AudioOutputStreamOpener& output, core::Scheduler& mainQueue,
    core::Scheduler* decodeQueue) {
    return std::make_unique<FfmpegRecordingPlayerFactory>(output, mainQueue, decodeQueue);
}

}  // namespace farvox::history
