#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/desktop/AudioDeviceCatalog.h"

namespace farvox::voice {

// Our virtual microphone on Linux: the sound server's null sink "Halvex 2ch" (UID
// "Halvex2ch_UID"), which Farvox plays the voice into; the dictation tool records from its
// monitor. PulseAudio and PipeWire's PulseAudio service both make it from the same module.
inline constexpr const char* kVirtualMicrophoneModule = "module-null-sink";
// The module's arguments, quoted as the server reads them (the description holds a space).
inline constexpr const char* kVirtualMicrophoneModuleArguments =
    "sink_name=Halvex2ch_UID sink_properties='device.description=\"Halvex 2ch\"'";

// The name under which a dictation tool lists the recording side of the output `deviceName`:
// both servers call a sink's monitor "Monitor of <description>", in English whatever the
// desktop's language.
std::string virtualMicrophoneMonitorName(std::string_view deviceName);

// The drop-ins shipped in resources/audio, compiled in.
std::string_view pulseAudioDropIn();
std::string_view pipeWireDropIn();

// Writes, in the user's own configuration below `configHome` (never the system's), what makes a
// server of this kind create the virtual microphone each time it starts:
// - PipeWire reads <configHome>/pipewire/pipewire.conf.d/farvox-virtual-microphone.conf.
// - PulseAudio reads only <configHome>/pulse/default.pa when that exists, in place of the
//   system's /etc/pulse/default.pa. The drop-in goes to <configHome>/pulse/default.pa.d/, and
//   default.pa includes that folder: a new default.pa first includes the system's, so the
//   system's setup stays as it was; an existing one gets the folder's include added at its end.
// Files are the user's alone (0600), each replaced in one step; missing folders are made 0700.
// Returns the drop-in written. Throws core::FileError when a file cannot be read or written, and
// std::invalid_argument for an unknown server or a folder name a configuration line cannot hold.
std::filesystem::path keepVirtualMicrophone(desktop::AudioServerKind kind,
                                            const std::filesystem::path& configHome);

// What asking for the virtual microphone came to.
struct VirtualMicrophoneSetup {
    // The device is on the server now: made by this request or found there.
    bool present = false;
    // The server refused to make it.
    std::optional<desktop::AudioServerError> createFailure;
    // The drop-in written for later logins, when asked for and written.
    std::optional<std::filesystem::path> keptIn;
    // Why it could not be kept for later logins.
    std::optional<std::string> keepFailure;
    friend bool operator==(const VirtualMicrophoneSetup&, const VirtualMicrophoneSetup&) = default;
};

// Makes the virtual microphone on the server for this login unless it is listed already, then,
// with `keepAcrossLogins` and once it is there, keeps it for later logins as
// keepVirtualMicrophone does for the kind of server answering. Blocks for the server's answers;
// holds audioDeviceLock() while it looks and makes.
VirtualMicrophoneSetup setUpVirtualMicrophone(desktop::AudioDeviceCatalog& catalog,
                                              bool keepAcrossLogins,
                                              const std::filesystem::path& configHome);

}  // namespace farvox::voice
