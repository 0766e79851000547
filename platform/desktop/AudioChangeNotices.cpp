/*
 * Maps each kind of audio change to a fixed lowercase name through a single switch.
 */
#include "platform/desktop/AudioChangeNotices.h"

namespace farvox::desktop {

std::string_view audioChangeName(AudioChange change) {
    switch (change) {
        case AudioChange::devices:
            return "devices";
        case AudioChange::defaultInput:
            return "default_input";
        case AudioChange::defaultOutput:
            return "default_output";
        case AudioChange::defaultSystemOutput:
            return "default_system_output";
    }
    // Reached only by a value that matches none of the enumerators.
    return "devices";
}

}  // namespace farvox::desktop
