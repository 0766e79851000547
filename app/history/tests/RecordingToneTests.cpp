/*
 * Checks the encoding side of a recording from samples to finished file, and the errors given when
 * no encoder, decoder or file can be had. The main test feeds a generated tone through the
 * coordinator, waits on a promise for the committed manifest, and compares that manifest with the
 * bytes on disk. The same file is then decoded directly with libavformat and libavcodec, so a
 * mistake in the writer cannot hide behind its own reader. The other two tests expect typed
 * exceptions and check that the failed attempts created no file.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <cmath>
#include <future>

#include "HistoryTestSupport.h"
#include "app/history/RecordingAssetCoordinator.h"
#include "app/history/RecordingPlayer.h"
#include "platform/core/Json.h"
#include "platform/core/ManualScheduler.h"
#include "platform/core/MemoryLogger.h"
#include "platform/core/PrivateFiles.h"
#include "platform/fake/FakeAudioOutput.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace farvox::history {
namespace {

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::ScratchFolder;

struct Probe {
    AVCodecID codec = AV_CODEC_ID_NONE;
    int sampleRate = 0;
    int channels = 0;
    double durationSeconds = 0;
    // Counted per channel, so for mono it compares directly with the number of samples fed in.
    std::int64_t decodedSamples = 0;
    double peak = 0;
};

// Reads the file back with libavformat/libavcodec, independently of the writer.
Probe probe(const fs::path& file) {
    Probe result;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, file.c_str(), nullptr, nullptr) < 0) {
        ADD_FAILURE() << "cannot open " << file;
        return result;
    }
    avformat_find_stream_info(format, nullptr);
    EXPECT_EQ(format->nb_streams, 1u);
    const AVCodecParameters* parameters = format->streams[0]->codecpar;
    result.codec = parameters->codec_id;
    result.sampleRate = parameters->sample_rate;
    result.channels = parameters->ch_layout.nb_channels;
    // The container's duration is in units of AV_TIME_BASE, a millionth of a second: 1250000
    // becomes 1.25.
    result.durationSeconds = static_cast<double>(format->duration) / AV_TIME_BASE;

    const AVCodec* decoder = avcodec_find_decoder(parameters->codec_id);
    AVCodecContext* context = avcodec_alloc_context3(decoder);
    avcodec_parameters_to_context(context, parameters);
    avcodec_open2(context, decoder, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // One packet need not give exactly one frame, so this takes frames until the decoder wants
    // more input or has ended. The peak reads the first plane as floats, the sample format
    // FFmpeg's AAC decoder produces.
    const auto drain = [&] {
        while (avcodec_receive_frame(context, frame) == 0) {
            result.decodedSamples += frame->nb_samples;
            const auto* samples = reinterpret_cast<const float*>(frame->data[0]);
            for (int i = 0; i < frame->nb_samples; ++i) {
                result.peak = std::max(result.peak, static_cast<double>(std::fabs(samples[i])));
            }
        }
    };
    while (av_read_frame(format, packet) >= 0) {
        avcodec_send_packet(context, packet);
        av_packet_unref(packet);
        drain();
    }
    // A null packet puts the decoder into draining mode. Without it, frames it still holds back
    // would be missing from the count.
    avcodec_send_packet(context, nullptr);
    drain();
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    avformat_close_input(&format);
    return result;
}

std::string opensslSha256(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    std::string hex;
    char pair[3];
    for (unsigned int i = 0; i < length; ++i) {
        // Two digits per byte keep the leading zero, so 10 becomes "0a"; the third char of the
        // buffer is for the terminator.
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        hex += pair;
    }
    return hex;
}

TEST(RecordingTone, ASecondAndAQuarterOfToneBecomesAnAacFileWithAMatchingManifest) {
    ScratchFolder folder;
    const fs::path root = folder.path() / "Farvox" / "Recordings" / "v1";
    testing::TrashRecorder trash;
    RecordingAssetStore store(root, HistoryFileSystem::real(), trash.operation());
    core::MemoryLogger logger;
    core::ManualScheduler clock;
    // Declared before the coordinator, like the store, logger and clock, so that it outlives the
    // callback that refers to it. A second commit would make set_value throw, since a promise
    // takes one value.
    std::promise<RecordingAssetManifest> committed;
    RecordingAssetCoordinator coordinator(
        {store, [] { return true; },
         [&](const RecordingAssetManifest& manifest) { committed.set_value(manifest); }, logger,
         clock, [] { return LocalCalendar{"UTC"}; },
         // The encoder linked in: the program's default opens it from the media plugin.
         [](const fs::path& file) {
             return VoiceRecordingWriter::create(file, makeFfmpegAacFileWriter);
         }});

    const auto session = core::Uuid::random();
    coordinator.beginSession({session, clock.now(), foundation::UsageEventSource::bluetoothRemote,
                              RecordingApplication{"Notes", "com.example.Notes"}});
    constexpr int kRate = 16000;
    constexpr int kTotal = kRate * 5 / 4;  // 1.25 s
    constexpr double kPi = 3.14159265358979323846;
    // Batches of 320 samples are 20 ms each. The 20000 samples make 62 full batches and a last one
    // of 160, so the tail shorter than a batch is covered too.
    for (int offset = 0; offset < kTotal; offset += 320) {
        std::vector<std::int16_t> batch;
        for (int i = offset; i < std::min(offset + 320, kTotal); ++i) {
            batch.push_back(static_cast<std::int16_t>(
                std::lround(16000.0 * std::sin(2 * kPi * 440.0 * i / kRate))));
        }
        coordinator.append(std::move(batch));
    }
    // The manual clock is never advanced; the length of the session exists only in this end time,
    // which agrees with 20000 samples at 16000 Hz.
    coordinator.finishSession(clock.now() + core::seconds(1.25), "session_end");

    auto future = committed.get_future();
    // This waits in real time, not on the manual clock. ASSERT stops the test on a timeout, as
    // get() would otherwise block.
    ASSERT_EQ(future.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    const RecordingAssetManifest manifest = future.get();

    const fs::path media = root / manifest.relativeMediaPath;
    EXPECT_EQ(media.filename(), "original.m4a");
    EXPECT_EQ(testsupport::modeOf(media), 0600u);
    const std::string bytes = readFile(media);
    EXPECT_EQ(manifest.byteCount, static_cast<std::int64_t>(bytes.size()));
    EXPECT_EQ(manifest.sha256, opensslSha256(bytes));
    EXPECT_EQ(manifest.durationMilliseconds, 1250);
    EXPECT_EQ(manifest.format, "m4a-aac");
    EXPECT_EQ(manifest.applicationKey, "com.example.Notes-215aebdc854460bd");
    EXPECT_EQ(core::parseJsonOrThrow(readFile(media.parent_path() / "manifest.json"))
                  .get<RecordingAssetManifest>(),
              manifest);
    EXPECT_THAT(logger.messages(),
                ::testing::ElementsAre("RECORDING ASSET started",
                                       "RECORDING ASSET saved reason=session_end duration_ms=1250 "
                                       "bytes=" +
                                           std::to_string(bytes.size())));

    const Probe read = probe(media);
    EXPECT_EQ(read.codec, AV_CODEC_ID_AAC);
    EXPECT_EQ(read.sampleRate, 16000);
    EXPECT_EQ(read.channels, 1);
    EXPECT_NEAR(read.durationSeconds, 1.25, 0.1);
    // AAC works in frames of 1,024 samples, so padding can change the count; 2100 allows slightly
    // more than two frames.
    EXPECT_NEAR(static_cast<double>(read.decodedSamples), kTotal, 2100);
    // The tone's amplitude on the decoder's scale of 1.0 is 16000 / 32767, about 0.49; the margin
    // allows for lossy coding.
    EXPECT_NEAR(read.peak, 16000.0 / 32767.0, 0.1);
    EXPECT_THAT(trash.items, ::testing::IsEmpty());
}

TEST(RecordingTone, WithoutItsMediaPluginTheProgramHasNoEncoderAndNoDecoder) {
    // The test program has no lib/farvox/farvox-media.so beside it, as a broken installation.
    ScratchFolder folder;
    core::ManualScheduler scheduler;
    fake::FakeAudioOutput output{scheduler};
    // The second round checks that a failed load gives the same errors when it is tried again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            makeAacFileWriter(folder.path() / "original.m4a");
            FAIL() << "a writer without its plugin";
        } catch (const RecordingAssetStoreError& error) {
            EXPECT_EQ(error.code(), RecordingAssetStoreError::Code::unsupportedFormat);
        }
        // Making the factory is outside the try block: the missing plugin may only show once a
        // player is asked for.
        const auto players = makeRecordingPlayerFactory(output, scheduler);
        try {
            players->makePlayer(folder.path() / "original.m4a", [](RecordingPlaybackEnd) {});
            FAIL() << "a player without its plugin";
        } catch (const RecordingPlayerError& error) {
            EXPECT_EQ(error.code(), RecordingPlayerError::Code::invalidAudio);
            EXPECT_THAT(error.what(), ::testing::HasSubstr("farvox-media.so"));
        }
    }
    EXPECT_FALSE(fs::exists(folder.path() / "original.m4a"));
}

TEST(RecordingTone, TheEncoderRefusesAFileItCannotCreate) {
    ScratchFolder folder;
    EXPECT_THROW(makeFfmpegAacFileWriter(folder.path() / "missing" / "x.m4a"), core::FileError);
    // The link points to a file that does not exist. An ordinary creating open would follow it and
    // create the target, which the last check rules out.
    fs::create_symlink(folder.path() / "target", folder.path() / "link.m4a");
    EXPECT_THROW(makeFfmpegAacFileWriter(folder.path() / "link.m4a"), core::FileError);
    EXPECT_FALSE(fs::exists(folder.path() / "target"));
}

}  // namespace
}  // namespace farvox::history
