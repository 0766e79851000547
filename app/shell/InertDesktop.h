#pragma once

#include <optional>

#include "app/history/FocusedTextReader.h"
#include "app/voice/VoiceInputDestinationCoordinator.h"
#include "platform/desktop/AudioChangeNotices.h"
#include "platform/desktop/AudioDeviceCatalog.h"
#include "platform/desktop/AudioOutputStream.h"
#include "platform/desktop/KeyEventPoster.h"
#include "platform/desktop/PermissionSource.h"

// What the model is given where a part of the desktop is not there (no display, no sound) or
// must not be touched (the screenshot renderer): each answers that it has nothing and does
// nothing.

namespace farvox::shell {

// No synthetic input: every post fails.
class NoKeyEventPoster final : public desktop::KeyEventPoster {
  public:
    bool postKeys(std::span<const desktop::KeyEvent>) override { return false; }
    std::vector<std::uint16_t> heldKeys() const override { return {}; }
    std::optional<desktop::Point> pointerPosition() override { return std::nullopt; }
    bool movePointer(desktop::Point) override { return false; }
    bool scroll(desktop::Point, int) override { return false; }
    bool click(desktop::Point) override { return false; }
    bool isOwnKeyEvent(std::uint16_t, bool, core::MonotonicTime) override { return false; }
};

// No focused text field can be read.
class NoFocusedTextReader final : public history::FocusedTextReader {
  public:
    std::optional<history::TranscriptCaptureSnapshot> readFocusedTextSnapshot() override {
        return std::nullopt;
    }
};

// Nothing has the focus.
class NoDestinationSnapshotReader final : public voice::VoiceInputDestinationSnapshotReader {
  public:
    voice::VoiceInputDestinationSnapshot readDestinationSnapshot() override { return {}; }
};

// No sound server: no devices, no streams, no notices.
class NoAudioDevices final : public desktop::AudioDeviceCatalog,
                             public desktop::AudioOutputStreamOpener,
                             public desktop::AudioChangeNotices {
  public:
    std::vector<desktop::AudioDeviceFacts> devices(desktop::AudioScope) override { return {}; }
    std::optional<desktop::AudioDeviceFacts> defaultDevice(desktop::AudioDefaultRole) override {
        return std::nullopt;
    }
    int setDefaultInput(std::uint32_t) override { return -1; }
    Result open(const desktop::AudioDeviceFacts&, std::function<void()>) override {
        return desktop::AudioOutputOpenFailure{};
    }
    Result openOnDefaultOutput(const desktop::AudioOutputFormat&, std::function<void()>) override {
        return desktop::AudioOutputOpenFailure{};
    }
    std::vector<Watch> start(Handler) override { return {}; }
    void stop() override {}
};

// Permissions never read: none is known.
class UnreadPermissionSource final : public desktop::PermissionSource {
  public:
    std::optional<desktop::PermissionSnapshot> latest() const override { return std::nullopt; }
    void refresh() override {}
};

}  // namespace farvox::shell
