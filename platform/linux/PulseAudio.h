#pragma once

#include <memory>
#include <string>

#include "platform/desktop/AudioChangeNotices.h"
#include "platform/desktop/AudioDeviceCatalog.h"
#include "platform/desktop/AudioOutputStream.h"

namespace farvox::linux_desktop {

// The machine's sound through libpulse, which speaks to PulseAudio and to PipeWire's PulseAudio
// service alike. The three share one connection and one threaded main loop; the connection is
// made on first use and made again after the server went away. Played notices, configuration
// changes and change batches run on the serial queue "Farvox.audioCallbacks".
//
// Devices: sinks are the outputs and sources the inputs; the UID is the server's name of the
// device, the name its description, the id its index. The monitor of a sink without a card (a
// virtual sink such as a null sink) is an input under that sink's UID and name, so the virtual
// device has both sides under one UID; other monitors are not listed. A device is built in when
// its form factor is "internal" or its bus "pci". The default output and the default system
// output are both the default sink.
//
// Streams: float32, 16 kHz, one channel, on the sink by name, never moved by the server, with a
// small latency. Samples count as played when the server's read index has passed their end. A
// move, a suspension, a failure of the stream or the loss of the server is a configuration change.
// On a virtual sink a stream starts from nothing (as it opens, and after each restart) only once a
// recorder listens to the monitor or half a second has passed, with 80 ms queued and 30 ms of
// silence ahead; meanwhile the stream runs and counts as playing.
// A stream on the default output goes to the server's default sink in the format asked for and
// follows the default when it changes; for it a move is no configuration change.
//
// Server: a server whose name holds "PipeWire" is PipeWire's service, one named "pulseaudio"
// PulseAudio. Modules load through the same connection (pa_context_load_module) and stay until
// the server ends.
//
// Change batches: a sink or source coming or going is "devices"; a new default source
// "default_input"; a new default sink "default_output" and "default_system_output" together.
// Error numbers are libpulse's (domain "pulse").
struct PulseAudioServices {
    std::shared_ptr<desktop::AudioDeviceCatalog> catalog;
    std::shared_ptr<desktop::AudioOutputStreamOpener> output;
    std::shared_ptr<desktop::AudioChangeNotices> notices;
};

// `applicationName` is what the server shows for this client.
PulseAudioServices makePulseAudioServices(const std::string& applicationName = "Farvox");

}  // namespace farvox::linux_desktop
