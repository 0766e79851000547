// The media plugin's entry point (see MediaPlugin.h): built into farvox-media.so only.
#include "app/history/MediaPlugin.h"

extern "C" __attribute__((visibility("default"))) const farvox::history::MediaCodecs*
farvox_media_codecs() {
    static const farvox::history::MediaCodecs codecs{
        &farvox::history::makeFfmpegAacFileWriter,
        &farvox::history::makeFfmpegRecordingPlayerFactory};
    return &codecs;
}
