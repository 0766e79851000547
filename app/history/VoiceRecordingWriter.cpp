/*
 * Writes and closes one recording through jobs posted to a queue. The file and the finished flag
 * sit in a State that only those jobs touch once the writer is built; there is no lock, so the
 * queue must run its jobs one at a time and in order. Jobs hold the State weakly: once the writer
 * is gone, pending batches do nothing and pending completions get false.
 */
#include "app/history/VoiceRecordingWriter.h"

#include <thread>

#include "platform/core/SerialQueue.h"

namespace farvox::history {

std::shared_ptr<VoiceRecordingWriter> VoiceRecordingWriter::create(
    const std::filesystem::path& file, const AacFileWriterFactory& makeFile,
    std::shared_ptr<core::Scheduler> queue) {
    if (!queue) {
        queue = std::make_shared<core::SerialQueue>(kQueueLabel);
    }
    // Runs on the caller's thread before a writer exists, so an exception from the factory reaches
    // the caller directly.
    auto output = makeFile(file);
    return std::shared_ptr<VoiceRecordingWriter>(
        new VoiceRecordingWriter(std::move(output), std::move(queue)));
}

VoiceRecordingWriter::VoiceRecordingWriter(std::unique_ptr<AacFileWriter> file,
                                           std::shared_ptr<core::Scheduler> queue)
    : state_(std::make_shared<State>()), queue_(std::move(queue)) {
    state_->file = std::move(file);
}

VoiceRecordingWriter::~VoiceRecordingWriter() {
    // The last owner may let go inside a job on the writer's own queue (a finish completion). A
    // serial queue cannot join its own thread, so it is let go from another thread then.
    auto* serial = dynamic_cast<core::SerialQueue*>(queue_.get());
    // If another owner remains, letting go here does not destroy the queue, so no extra thread is
    // needed.
    if (serial != nullptr && serial->isCurrent() && queue_.use_count() == 1) {
        std::thread([queue = std::move(queue_)]() mutable { queue.reset(); }).detach();
    }
}

void VoiceRecordingWriter::append(std::vector<std::int16_t> samples) {
    if (samples.empty()) {
        return;
    }
    queue_->post([weak = std::weak_ptr<State>(state_), samples = std::move(samples)] {
        const auto state = weak.lock();
        if (!state || state->isFinished || !state->file) {
            return;
        }
        std::vector<float> buffer(samples.size());
        for (std::size_t i = 0; i < samples.size(); ++i) {
            // 32767 becomes 1.0, while -32768 becomes about -1.00003; nothing is clamped.
            buffer[i] = static_cast<float>(samples[i] / 32767.0);
        }
        try {
            state->file->write(buffer.data(), buffer.size());
        } catch (...) {
            // The recording ends here; finish() reports it.
            state->isFinished = true;
            state->file.reset();
        }
    });
}

void VoiceRecordingWriter::finish(std::function<void(bool)> completion) {
    queue_->post([weak = std::weak_ptr<State>(state_), completion = std::move(completion)] {
        const auto state = weak.lock();
        if (!state) {
            completion(false);
            return;
        }
        // Both values are read before they are overwritten. After a failed write or an earlier
        // finish the flag is already set and the file gone, so the completion gets false.
        const bool wasFinished = state->isFinished;
        const bool hadFile = state->file != nullptr;
        state->isFinished = true;
        bool closedCleanly = hadFile;
        if (hadFile) {
            try {
                state->file->close();
            } catch (...) {
                closedCleanly = false;
            }
            state->file.reset();
        }
        completion(!wasFinished && hadFile && closedCleanly);
    });
}

}  // namespace farvox::history
