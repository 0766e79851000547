#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/remote/RemoteVoiceFunctionMapper.h"

namespace farvox::remote {

// The kernel's key table of one input-event node: which key each HID scan code types.
class EvdevKeymap {
  public:
    virtual ~EvdevKeymap() = default;
    virtual std::optional<std::uint32_t> keycode(std::uint32_t scancode) = 0;
    virtual bool setKeycode(std::uint32_t scancode, std::uint32_t keycode) = 0;
};

// One node of the remote with its key table.
struct EvdevKeymapNode {
    std::uint64_t registryID = 0;
    std::optional<std::uint32_t> locationID;
    std::shared_ptr<EvdevKeymap> keymap;
};

// The scan code of a keyboard-page usage (0x7003E for F5); none for a usage that has none.
std::optional<std::uint32_t> scancodeForUsage(std::uint64_t usage);
// The key a mapping destination types here: fn is the dictation key, no key KEY_RESERVED, F20
// KEY_F20; any other key keeps its input-event code in a usage page of our own. None for a
// destination that names no key here.
std::optional<std::uint32_t> keycodeForUsage(std::uint64_t usage, std::uint16_t dictationKey);
// The reverse.
std::uint64_t usageForKeycode(std::uint32_t keycode, std::uint16_t dictationKey);

// The mapping of a key table: the voice key and the power button, each when its key is not the
// kernel's own (KEY_F5, KEY_POWER).
std::vector<HIDUsageMapping> readKeymapMappings(EvdevKeymap& keymap, std::uint16_t dictationKey);
// Writes the mapping: every entry's key, and the kernel's own key for the voice key or the power
// button when the list has no entry for it. Nothing is written when an entry names a key or a
// source that does not exist here; false then, or when the kernel refuses a key.
bool writeKeymapMappings(EvdevKeymap& keymap, const std::vector<HIDUsageMapping>& mappings,
                         std::uint16_t dictationKey);

// The mapping services of the nodes; the dictation key is read at each call.
std::vector<RemoteVoiceMappingService> keymapMappingServices(
    const std::vector<EvdevKeymapNode>& nodes, std::function<std::uint16_t()> dictationKey);

// The remote's input-event nodes now present, each with its kernel key table
// (EVIOCGKEYCODE_V2 / EVIOCSKEYCODE_V2).
std::vector<EvdevKeymapNode> remoteKeymapNodes();

}  // namespace farvox::remote
