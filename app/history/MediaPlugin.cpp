/*
 * Forwards the making of recording writers and players to a table of functions in a plugin loaded
 * at run time. Both paths get the table from mediaCodecs() and turn a failed load into an error of
 * the recording code. The writer path asks for the table at each call, while the player path keeps
 * the plugin's factory after its first success.
 */
#include "app/history/MediaPlugin.h"

#include "app/history/RecordingAssetManifest.h"
#include "platform/core/ProgramPlugin.h"

namespace farvox::history {

namespace {

// The plugin's table; throws core::PluginError when it cannot be opened.
const MediaCodecs& mediaCodecs() {
    // The cast is unchecked: the plugin must be built with the same entry signature and
    // MediaCodecs layout, or calls through the table are undefined.
    const auto entry = reinterpret_cast<MediaPluginEntry>(
        core::programPluginSymbol(kMediaPluginFile, kMediaPluginEntry));
    return *entry();
}

// Opens the plugin at the first player, so that a program that never plays a recording never
// maps FFmpeg.
class PluginRecordingPlayerFactory final : public RecordingPlayerFactory {
  public:
    PluginRecordingPlayerFactory(desktop::AudioOutputStreamOpener& output,
                                 core::Scheduler& mainQueue)
        : output_(output), mainQueue_(mainQueue) {}

    std::unique_ptr<RecordingPlayer> makePlayer(const std::filesystem::path& file,
                                                EndHandler onEnd) override {
        // players_ is set only on success, so a failed load is tried again at the next call. No
        // lock guards it: calls must not overlap.
        if (!players_) {
            try {
                players_ = mediaCodecs().makeRecordingPlayerFactory(output_, mainQueue_, nullptr);
            } catch (const core::PluginError& error) {
                throw RecordingPlayerError(RecordingPlayerError::Code::invalidAudio,
                                           std::string("no decoder: ") + error.what());
            }
        }
        return players_->makePlayer(file, std::move(onEnd));
    }

  private:
    // Both are only referenced, so they must outlive this factory.
    desktop::AudioOutputStreamOpener& output_;
    core::Scheduler& mainQueue_;
    std::unique_ptr<RecordingPlayerFactory> players_;
};

}  // namespace

std::unique_ptr<AacFileWriter> makeAacFileWriter(const std::filesystem::path& file) {
    const MediaCodecs* codecs = nullptr;
    // Only the lookup is covered here; an error from creating the writer itself reaches the caller
    // unchanged.
    try {
        codecs = &mediaCodecs();
    } catch (const core::PluginError&) {
        throw RecordingAssetStoreError(RecordingAssetStoreError::Code::unsupportedFormat);
    }
    return codecs->makeAacFileWriter(file);
}

std::unique_ptr<RecordingPlayerFactory> makeRecordingPlayerFactory(
    desktop::AudioOutputStreamOpener& output, core::Scheduler& mainQueue) {
    return std::make_unique<PluginRecordingPlayerFactory>(output, mainQueue);
}

}  // namespace farvox::history
