#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/XdgPaths.h"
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

// Where the sound servers read a user's own configuration, worked out as each server works it
// out from its environment (the session's, which Farvox shares).
struct SoundServerPlaces {
    // $HOME, else the password database.
    std::filesystem::path home;
    // $PULSE_CONFIG_PATH: PulseAudio reads the user's default.pa from that folder alone.
    std::optional<std::filesystem::path> pulseConfigPath;
    // PipeWire's user folder: $PIPEWIRE_CONFIG_DIR, else $XDG_CONFIG_HOME/pipewire (default
    // ~/.config/pipewire).
    std::filesystem::path pipeWireFolder;
    // The system's PulseAudio folder: its default.pa includes the default.pa.d beside it.
    std::filesystem::path systemPulseFolder = "/etc/pulse";
    std::vector<std::filesystem::path> systemPipeWireDropIns{"/etc/pipewire/pipewire.conf.d",
                                                             "/usr/share/pipewire/pipewire.conf.d"};

    static SoundServerPlaces fromEnvironment();
    static SoundServerPlaces fromEnvironment(const core::XdgPaths::EnvironmentLookup& getenv);
};

// The folder of the user's default.pa as PulseAudio finds it: $PULSE_CONFIG_PATH; else ~/.pulse
// when it holds a default.pa (the server tries that old place first); else ~/.config/pulse,
// whatever XDG_CONFIG_HOME says.
std::filesystem::path pulseAudioUserFolder(const SoundServerPlaces& places);

// The PulseAudio drop-in as Farvox keeps it for one user: the shipped one, which loads the sink
// only when the system's copy of it (<systemPulseFolder>/default.pa.d, where the README puts it
// for every user) is not there. A script cannot ask whether a sink exists, and the server names
// a second sink of a taken name "Halvex2ch_UID.2" instead of failing.
std::string userPulseAudioDropIn(const std::filesystem::path& systemPulseFolder);

// Writes, in the user's own configuration (never the system's), what makes the running kind of
// server create the virtual microphone each time it starts:
// - PipeWire: <pipeWireFolder>/pipewire.conf.d/farvox-virtual-microphone.conf, unless a system
//   drop-in folder holds that file already.
// - PulseAudio reads the user's default.pa (pulseAudioUserFolder), when there, instead of the
//   system's: the drop-in goes to default.pa.d beside it, which default.pa includes. A new
//   default.pa first includes the system's; an existing one gets the include appended unless it
//   includes the folder or the drop-in already, in any spelling (an include Farvox added beside
//   such a line is taken out: it made a second device).
// Files are 0600, each replaced in one step; missing folders are made 0700. Returns the drop-in
// that makes the device. Throws core::FileError when a file cannot be read or written, and
// std::invalid_argument for an unknown server or a folder a configuration line cannot hold.
std::filesystem::path keepVirtualMicrophone(desktop::AudioServerKind kind,
                                            const SoundServerPlaces& places);

// What asking for the virtual microphone came to.
struct VirtualMicrophoneSetup {
    // The device is on the server now: made by this request or found there.
    bool present = false;
    std::optional<desktop::AudioServerError> createFailure;
    // The drop-in written for later logins.
    std::optional<std::filesystem::path> keptIn;
    std::optional<std::string> keepFailure;
    friend bool operator==(const VirtualMicrophoneSetup&, const VirtualMicrophoneSetup&) = default;
};

// Makes the virtual microphone on the server for this login unless it is listed already, then,
// with `keepAcrossLogins` and once it is there, keeps it for later logins as
// keepVirtualMicrophone does for the kind of server answering. Blocks for the server's answers;
// holds audioDeviceLock() while it looks and makes.
VirtualMicrophoneSetup setUpVirtualMicrophone(desktop::AudioDeviceCatalog& catalog,
                                              bool keepAcrossLogins,
                                              const SoundServerPlaces& places);

}  // namespace farvox::voice
