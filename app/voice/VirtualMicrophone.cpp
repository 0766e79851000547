#include "app/voice/VirtualMicrophone.h"

#include <mutex>
#include <stdexcept>

#include "app/voice/AudioDevices.h"
#include "platform/core/PrivateFiles.h"
#include "platform/core/Text.h"

namespace farvox::voice {

namespace detail {
extern const std::string_view kPulseAudioDropIn;
extern const std::string_view kPipeWireDropIn;
}  // namespace detail

namespace {

constexpr const char* kDropInName = "farvox-virtual-microphone";
// The system's own PulseAudio setup, which a user's default.pa replaces unless it includes it.
constexpr const char* kSystemDefaultScript = "/etc/pulse/default.pa";
// A user's default.pa is small; one larger than this is not ours to rewrite.
constexpr std::size_t kMaxDefaultScriptBytes = 1 << 20;

// Whether the text has a line that is exactly `line` (surrounding blanks aside).
bool hasLine(std::string_view text, std::string_view line) {
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto end = std::min(text.find('\n', start), text.size());
        if (core::trimWhiteSpace(text.substr(start, end - start)) == line) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

std::filesystem::path keepForPulseAudio(const std::filesystem::path& configHome) {
    const auto folder = configHome / "pulse";
    const auto snippets = folder / "default.pa.d";
    const auto dropIn = snippets / (std::string(kDropInName) + ".pa");
    core::ensurePrivateDirectory(snippets);
    core::writeFileAtomically(dropIn, detail::kPulseAudioDropIn);

    const std::string include = ".include " + snippets.string();
    const auto script = folder / "default.pa";
    const auto existing = core::readFileBoundedIfExists(script, kMaxDefaultScriptBytes);
    if (!existing) {
        core::writeFileAtomically(
            script,
            "# Written by Farvox: the system's own setup, then this user's snippets in\n"
            "# default.pa.d (Farvox's virtual microphone among them).\n"
            ".include " +
                std::string(kSystemDefaultScript) + "\n.nofail\n" + include + "\n");
    } else if (!hasLine(*existing, include)) {
        std::string text = *existing;
        if (!text.empty() && text.back() != '\n') {
            text += '\n';
        }
        text +=
            "\n# Added by Farvox: this user's snippets in default.pa.d (Farvox's virtual\n"
            "# microphone among them).\n.nofail\n" +
            include + "\n";
        core::writeFileAtomically(script, text);
    }
    return dropIn;
}

std::filesystem::path keepForPipeWire(const std::filesystem::path& configHome) {
    const auto folder = configHome / "pipewire" / "pipewire.conf.d";
    const auto dropIn = folder / (std::string(kDropInName) + ".conf");
    core::ensurePrivateDirectory(folder);
    core::writeFileAtomically(dropIn, detail::kPipeWireDropIn);
    return dropIn;
}

bool isListed(desktop::AudioDeviceCatalog& catalog) {
    for (const auto& device : listAudioDevices(catalog, desktop::AudioScope::output)) {
        if (device.uid == kHalvexDeviceUID) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::string virtualMicrophoneMonitorName(std::string_view deviceName) {
    return "Monitor of " + std::string(deviceName);
}

std::string_view pulseAudioDropIn() {
    return detail::kPulseAudioDropIn;
}

std::string_view pipeWireDropIn() {
    return detail::kPipeWireDropIn;
}

std::filesystem::path keepVirtualMicrophone(desktop::AudioServerKind kind,
                                            const std::filesystem::path& configHome) {
    const auto folder = configHome.string();
    // The folder's name ends up on a line of the server's script.
    if (!configHome.is_absolute() || folder.find_first_of("\r\n") != std::string::npos) {
        throw std::invalid_argument("unusable configuration folder " + folder);
    }
    switch (kind) {
        case desktop::AudioServerKind::pulseAudio:
            return keepForPulseAudio(configHome);
        case desktop::AudioServerKind::pipeWire:
            return keepForPipeWire(configHome);
        case desktop::AudioServerKind::unknown:
            break;
    }
    throw std::invalid_argument("the sound server is neither PulseAudio nor PipeWire");
}

VirtualMicrophoneSetup setUpVirtualMicrophone(desktop::AudioDeviceCatalog& catalog,
                                              bool keepAcrossLogins,
                                              const std::filesystem::path& configHome) {
    VirtualMicrophoneSetup setup;
    {
        const std::lock_guard lock(audioDeviceLock());
        if (isListed(catalog)) {
            setup.present = true;
        } else {
            setup.createFailure =
                catalog.loadModule(kVirtualMicrophoneModule, kVirtualMicrophoneModuleArguments);
            setup.present = !setup.createFailure;
        }
    }
    if (!setup.present || !keepAcrossLogins) {
        return setup;
    }
    try {
        setup.keptIn = keepVirtualMicrophone(catalog.serverKind(), configHome);
    } catch (const std::exception& error) {
        setup.keepFailure = error.what();
    }
    return setup;
}

}  // namespace farvox::voice
