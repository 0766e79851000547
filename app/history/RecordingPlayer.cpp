/*
 * Builds the playback error: the detail becomes what(), the code stays separate.
 */
#include "app/history/RecordingPlayer.h"

namespace farvox::history {

RecordingPlayerError::RecordingPlayerError(Code code, const std::string& detail)
    : std::runtime_error(detail), code_(code) {}

}  // namespace farvox::history
