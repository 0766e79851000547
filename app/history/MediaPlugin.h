#pragma once

#include <filesystem>
#include <memory>

#include "app/history/AacFileWriter.h"
#include "app/history/RecordingPlayer.h"

namespace farvox::history {

// The recordings' codecs in the program: FFmpeg's writer and player live in the media plugin
// (farvox-media.so, beside the program: see core::ProgramPlugin), which brings FFmpeg and its
// many libraries with it only when the first recording is written or played. Its one entry point
// gives this table.
struct MediaCodecs {
    std::unique_ptr<AacFileWriter> (*makeAacFileWriter)(const std::filesystem::path& file);
    std::unique_ptr<RecordingPlayerFactory> (*makeRecordingPlayerFactory)(
        desktop::AudioOutputStreamOpener& output, core::Scheduler& mainQueue,
        core::Scheduler* decodeQueue);
};

inline constexpr const char* kMediaPluginFile = "farvox-media.so";
inline constexpr const char* kMediaPluginEntry = "farvox_media_codecs";
using MediaPluginEntry = const MediaCodecs* (*)();

}  // namespace farvox::history
