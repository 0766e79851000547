/*
 * Encodes mono float samples to AAC and writes them into an MP4-family file through FFmpeg. The
 * constructor sets up the muxer, the encoder and the output file, write() cuts incoming samples
 * into encoder-sized frames, and close() sends the short rest, flushes the encoder and writes the
 * trailer. Frames go through encode() and then drainPackets(), which hands finished packets to the
 * muxer. A recording is complete only once close() has returned without throwing; destruction
 * alone frees the FFmpeg objects but writes neither the held samples nor the trailer.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/history/AacFileWriter.h"
#include "app/history/RecordingAssetManifest.h"
#include "platform/core/PrivateFiles.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
}

namespace farvox::history {
namespace {

std::runtime_error ffmpegError(const char* what, int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return std::runtime_error(std::string(what) + ": " + text);
}

class FfmpegAacFileWriter final : public AacFileWriter {
  public:
    explicit FfmpegAacFileWriter(const std::filesystem::path& file) {
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
        if (codec == nullptr) {
            throw RecordingAssetStoreError(RecordingAssetStoreError::Code::unsupportedFormat);
        }
        // Create the file ourselves so that it is private from the start; FFmpeg then opens the
        // existing file for writing and keeps its mode.
        {
            const int fd = core::openNoFollow(file, O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::close(fd);
        }
        try {
            open(codec, file);
        } catch (...) {
            // A constructor that throws gets no destructor call, so the partly built state is
            // freed here before the file created above is removed.
            release();
            ::unlink(file.c_str());
            throw;
        }
    }

    ~FfmpegAacFileWriter() override { release(); }

    void write(const float* samples, std::size_t count) override {
        if (closed_) {
            throw std::logic_error("AAC writer is closed");
        }
        // Blocks may have any size. With a frame size of 1024 and 300 samples held, a block of
        // 2000 makes 2300: two frames are encoded and 252 samples stay for the next call.
        pending_.insert(pending_.end(), samples, samples + count);
        const auto frameSize = static_cast<std::size_t>(codec_->frame_size);
        std::size_t offset = 0;
        while (pending_.size() - offset >= frameSize) {
            encode(pending_.data() + offset, frameSize);
            offset += frameSize;
        }
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(offset));
    }

    void close() override {
        if (closed_) {
            return;
        }
        // Set before the flush, so a close() that threw is not repeated by a second call; the
        // destructor then frees what is left.
        closed_ = true;
        if (!pending_.empty()) {
            // The encoder accepts a frame shorter than frame_size only as the last one, so the
            // remainder can be sent only here.
            encode(pending_.data(), pending_.size());
            pending_.clear();
        }
        // A null frame starts the flush: the encoder gives out the packets it still holds, and
        // they must reach the muxer before the trailer.
        int result = avcodec_send_frame(codec_, nullptr);
        if (result < 0) {
            throw ffmpegError("flush encoder", result);
        }
        drainPackets();
        result = av_write_trailer(format_);
        if (result < 0) {
            throw ffmpegError("write trailer", result);
        }
        // Closed here because release() ignores the result, and an error at this point must reach
        // the caller. The pointer is nulled either way, so release() does not close it again.
        result = avio_closep(&format_->pb);
        if (result < 0) {
            throw ffmpegError("close file", result);
        }
        release();
    }

  private:
    void open(const AVCodec* codec, const std::filesystem::path& file) {
        int result = avformat_alloc_output_context2(&format_, nullptr, "ipod", file.c_str());
        if (result < 0 || format_ == nullptr) {
            throw RecordingAssetStoreError(RecordingAssetStoreError::Code::unsupportedFormat);
        }
        codec_ = avcodec_alloc_context3(codec);
        if (codec_ == nullptr) {
            throw std::bad_alloc();
        }
        codec_->sample_rate = kSampleRate;
        codec_->sample_fmt = AV_SAMPLE_FMT_FLTP;
        const AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
        result = av_channel_layout_copy(&codec_->ch_layout, &mono);
        if (result < 0) {
            throw ffmpegError("channel layout", result);
        }
        // One tick is one sample, so encode() can use its running sample count as the timestamp.
        codec_->time_base = AVRational{1, kSampleRate};
        // Such containers keep the codec's setup data in the file header instead of the packets,
        // and the encoder must know this before it is opened.
        if ((format_->oformat->flags & AVFMT_GLOBALHEADER) != 0) {
            codec_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        }
        result = avcodec_open2(codec_, codec, nullptr);
        if (result < 0) {
            throw RecordingAssetStoreError(RecordingAssetStoreError::Code::unsupportedFormat);
        }
        stream_ = avformat_new_stream(format_, nullptr);
        if (stream_ == nullptr) {
            throw std::bad_alloc();
        }
        stream_->time_base = codec_->time_base;
        // Must follow avcodec_open2(), which produces the setup data copied here for the header.
        result = avcodec_parameters_from_context(stream_->codecpar, codec_);
        if (result < 0) {
            throw ffmpegError("stream parameters", result);
        }
        result = avio_open(&format_->pb, file.c_str(), AVIO_FLAG_WRITE);
        if (result < 0) {
            throw core::FileError::fromErrno(AVUNERROR(result), file, "open");
        }
        // The muxer may replace the stream's time base here, which is why drainPackets() rescales
        // each packet.
        result = avformat_write_header(format_, nullptr);
        if (result < 0) {
            throw ffmpegError("write header", result);
        }
        frame_ = av_frame_alloc();
        packet_ = av_packet_alloc();
        if (frame_ == nullptr || packet_ == nullptr) {
            throw std::bad_alloc();
        }
    }

    void encode(const float* samples, std::size_t count) {
        // The encoder may still hold the previous frame's buffer, so our reference is dropped and
        // a new buffer allocated below instead of overwriting the old one.
        av_frame_unref(frame_);
        frame_->nb_samples = static_cast<int>(count);
        frame_->format = codec_->sample_fmt;
        frame_->sample_rate = kSampleRate;
        int result = av_channel_layout_copy(&frame_->ch_layout, &codec_->ch_layout);
        if (result < 0) {
            throw ffmpegError("frame layout", result);
        }
        result = av_frame_get_buffer(frame_, 0);
        if (result < 0) {
            throw ffmpegError("frame buffer", result);
        }
        auto* plane = reinterpret_cast<float*>(frame_->data[0]);
        std::copy(samples, samples + count, plane);
        // With frames of 1024 samples the timestamps run 0, 1024, 2048.
        frame_->pts = nextPts_;
        nextPts_ += static_cast<std::int64_t>(count);
        result = avcodec_send_frame(codec_, frame_);
        if (result < 0) {
            throw ffmpegError("encode", result);
        }
        drainPackets();
    }

    void drainPackets() {
        for (;;) {
            int result = avcodec_receive_packet(codec_, packet_);
            // EAGAIN means the encoder wants more input, the normal end after a frame; EOF ends
            // the flush begun by close().
            if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) {
                return;
            }
            if (result < 0) {
                throw ffmpegError("encode", result);
            }
            av_packet_rescale_ts(packet_, codec_->time_base, stream_->time_base);
            packet_->stream_index = stream_->index;
            // This takes over the packet's data and leaves packet_ blank, so the next round can
            // reuse it without an unref.
            result = av_interleaved_write_frame(format_, packet_);
            if (result < 0) {
                throw ffmpegError("write", result);
            }
        }
    }

    // Runs after a failed open(), at the end of close() and on destruction, so it must cope with
    // partly built and already released state. The FFmpeg free functions used here accept null and
    // reset the pointers.
    void release() {
        av_packet_free(&packet_);
        av_frame_free(&frame_);
        avcodec_free_context(&codec_);
        if (format_ != nullptr) {
            if (format_->pb != nullptr) {
                avio_closep(&format_->pb);
            }
            avformat_free_context(format_);
            format_ = nullptr;
        }
        // The stream belonged to format_ and was freed with it.
        stream_ = nullptr;
    }

    AVFormatContext* format_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    AVStream* stream_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    std::vector<float> pending_;
    std::int64_t nextPts_ = 0;
    bool closed_ = false;
};

}  // namespace

std::unique_ptr<AacFileWriter> makeFfmpegAacFileWriter(const std::filesystem::path& file) {
    return std::make_unique<FfmpegAacFileWriter>(file);
}

}  // namespace farvox::history
