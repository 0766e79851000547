#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "app/history/AacFileWriter.h"
#include "platform/core/Scheduler.h"

namespace farvox::history {

// Encodes the audio of one voice session into an AAC file on a queue of its own, so that the
// audio path only copies and enqueues. One writer serves one recording.
class VoiceRecordingWriter {
  public:
    static constexpr const char* kQueueLabel = "Farvox.voiceRecordingWriter";

    // Opens the output file through `makeFile`; throws when it cannot be created (nothing is left
    // open then). `queue` is where the file work runs: by default a new serial queue
    // "Farvox.voiceRecordingWriter" for this writer alone.
    static std::shared_ptr<VoiceRecordingWriter> create(
        const std::filesystem::path& file, const AacFileWriterFactory& makeFile = makeAacFileWriter,
        std::shared_ptr<core::Scheduler> queue = nullptr);

    ~VoiceRecordingWriter();
    VoiceRecordingWriter(const VoiceRecordingWriter&) = delete;
    VoiceRecordingWriter& operator=(const VoiceRecordingWriter&) = delete;

    // 16-bit signed mono samples at 16 kHz. Returns at once; the batch is converted (s / 32767)
    // and encoded later on the writer's queue. An empty batch is ignored. After a failed write
    // every later batch is dropped.
    void append(std::vector<std::int16_t> samples);

    // Returns at once; on the writer's queue, after every batch appended before, closes the file
    // and calls the completion with true when the file was finished cleanly, false otherwise
    // (a failed write, a second finish, or the writer gone by then).
    void finish(std::function<void(bool)> completion);

  private:
    struct State {
        std::unique_ptr<AacFileWriter> file;
        bool isFinished = false;
    };

    VoiceRecordingWriter(std::unique_ptr<AacFileWriter> file,
                         std::shared_ptr<core::Scheduler> queue);

    std::shared_ptr<State> state_;
    std::shared_ptr<core::Scheduler> queue_;
};

}  // namespace farvox::history
