#pragma once

#include <functional>
#include <string_view>
#include <vector>

namespace farvox::desktop {

// What can change in the machine's audio setup.
enum class AudioChange { devices, defaultInput, defaultOutput, defaultSystemOutput };

// "devices", "default_input", "default_output", "default_system_output".
std::string_view audioChangeName(AudioChange change);

// Reports changes of the audio devices and the default devices. One change of the system may
// touch several of them at once; they then arrive as one batch.
class AudioChangeNotices {
  public:
    using Handler = std::function<void(const std::vector<AudioChange>& batch)>;

    // Whether watching one kind of change could be set up: 0, or the server's error number.
    struct Watch {
        AudioChange change = AudioChange::devices;
        int error = 0;
        friend bool operator==(const Watch&, const Watch&) = default;
    };

    virtual ~AudioChangeNotices() = default;

    // Starts watching every kind of change, in the order of AudioChange, and answers for each.
    // `handler` runs on the backend's callback thread for every batch until stop(); a second
    // start() replaces the handler.
    virtual std::vector<Watch> start(Handler handler) = 0;
    // Stops watching; no batch is reported once this returns.
    virtual void stop() = 0;
};

}  // namespace farvox::desktop
