#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>

namespace farvox::history {

// Encodes 16 kHz mono audio into an MPEG-4 AAC file (".m4a"). Not thread-safe: one owner
// drives it from one queue.
class AacFileWriter {
  public:
    static constexpr int kSampleRate = 16000;

    virtual ~AacFileWriter() = default;
    // Encodes samples in the range -1.0…1.0; throws on failure.
    virtual void write(const float* samples, std::size_t count) = 0;
    // Flushes the encoder and finishes the container; throws on failure. Afterwards the writer
    // accepts nothing more.
    virtual void close() = 0;
};

// Creates the writer for a new file at the location; throws on failure, leaving nothing open.
using AacFileWriterFactory =
    std::function<std::unique_ptr<AacFileWriter>(const std::filesystem::path&)>;

// The FFmpeg writer: the "aac" encoder with its default bit rate and the MPEG-4 audio
// container. The file is created with mode 0600. Throws RecordingAssetStoreError
// (unsupportedFormat) when the encoder is unavailable and core::FileError when the file cannot be
// created.
std::unique_ptr<AacFileWriter> makeFfmpegAacFileWriter(const std::filesystem::path& file);

// The program's writer: the FFmpeg writer above from the media plugin (MediaPlugin.h), opened at
// the first recording. A plugin that cannot be opened is an unavailable encoder
// (RecordingAssetStoreError unsupportedFormat).
std::unique_ptr<AacFileWriter> makeAacFileWriter(const std::filesystem::path& file);

}  // namespace farvox::history
