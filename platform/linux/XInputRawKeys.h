#pragma once

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <cstdint>
#include <optional>
#include <string>

namespace farvox::linux_desktop {

// A connection to `display` ($DISPLAY when empty), or null when it cannot be opened. The caller
// disconnects it.
xcb_connection_t* connectToDisplay(const std::string& display);

// Selects on the root window the raw key events in `eventMask` (XCB_INPUT_XI_EVENT_MASK_RAW_KEY_*)
// of the master keyboards: each names the slave device it came from. The XInput opcode the events
// carry, or none when the display has no XInput 2.1 or refuses the selection.
std::optional<std::uint8_t> selectRawKeyEvents(xcb_connection_t* connection,
                                               std::uint32_t eventMask);

// `event` as a raw key press or release of the XInput extension with `opcode`; null for any other
// event. (A raw release has the layout of a raw press.)
const xcb_input_raw_key_press_event_t* asRawKeyEvent(const xcb_generic_event_t* event,
                                                     std::uint8_t opcode);

}  // namespace farvox::linux_desktop
