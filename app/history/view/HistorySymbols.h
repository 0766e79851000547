#pragma once

#include <QColor>
#include <QIcon>

namespace farvox::history::view {

// The small pictures of the history section, drawn from the program's own vector shapes so they
// look the same on every desktop theme.
enum class Symbol {
    chevronUp,
    chevronDown,
    chevronRight,
    grid,         // all applications
    application,  // an application without an icon
    warning,      // the playback failure
    close,
    clockArrow,  // view more
    copy,
    checkmark,
    trash,
    play,
    exportRecording,  // export in a record row
    deleteRecording,  // delete the recording of a record row
    share,            // export in a recording row
    waveform,
    bubble,
    bubbleFill,
};

// The symbol drawn in `color`, sharp at 1× and 2×.
QIcon symbolIcon(Symbol symbol, const QColor& color);

}  // namespace farvox::history::view
