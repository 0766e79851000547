#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace farvox::desktop {

// Which side of the sound system a device serves: outputs play, inputs record.
enum class AudioScope { output, input };

// The three default devices the system keeps.
enum class AudioDefaultRole { input, output, systemOutput };

// Which sound server answers: PulseAudio itself, PipeWire through its PulseAudio service, or
// none that can be told (no server, or one of another kind).
enum class AudioServerKind { unknown, pulseAudio, pipeWire };

struct AudioServerError {
    int code = 0;
    std::string message;
    friend bool operator==(const AudioServerError&, const AudioServerError&) = default;
};

// What the sound server says of one device in one scope, as it says it: nothing is filtered or
// completed here. `id` is the device's number within its scope; `uid` is the persistent name
// that preferences store, `name` the one the user reads; either may be unreadable.
struct AudioDeviceFacts {
    std::uint32_t id = 0;
    std::optional<std::string> uid;
    std::optional<std::string> name;
    std::uint32_t channels = 0;  // channels the device has in its scope
    bool builtIn = false;        // part of the machine rather than plugged in or virtual
    friend bool operator==(const AudioDeviceFacts&, const AudioDeviceFacts&) = default;
};

// The machine's audio devices and its default devices. Every call is synchronous (a round trip
// to the sound server at most) and thread-safe; none throws.
class AudioDeviceCatalog {
  public:
    virtual ~AudioDeviceCatalog() = default;

    // The devices of a scope in the order the server keeps them; empty when it cannot be asked.
    virtual std::vector<AudioDeviceFacts> devices(AudioScope scope) = 0;
    // The default device of a role; none when there is none or it cannot be read.
    virtual std::optional<AudioDeviceFacts> defaultDevice(AudioDefaultRole role) = 0;
    // Makes the input device with this id the default input. 0 on success, else the server's
    // error number.
    virtual int setDefaultInput(std::uint32_t id) = 0;
    virtual AudioServerKind serverKind() = 0;
    // For as long as the server runs (until the user logs out), as `pactl load-module` takes it.
    // None on success, else the server's refusal.
    virtual std::optional<AudioServerError> loadModule(const std::string& name,
                                                       const std::string& arguments) = 0;
};

}  // namespace farvox::desktop
