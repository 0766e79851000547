/*
 * Translates HID usage mappings to and from the kernel's key table and applies them to a node. A
 * usage holds its page in the upper 32 bits and its id in the lower; a mapping's source becomes a
 * scan code, its destination a key code. remoteKeymapNodes() opens the nodes and
 * keymapMappingServices() wraps each in a read and a write function over readKeymapMappings() and
 * writeKeymapMappings(). Reading back and restoring defaults cover only the managed keys.
 */
#include "app/remote/EvdevKeymap.h"

#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <string>
#include <utility>

#include "app/automation/KeyTable.h"
#include "app/remote/HidLocation.h"
#include "app/remote/RemoteEvdevNodes.h"

namespace farvox::remote {

namespace {

// Keys that have no usage of their own keep their input-event code in this page.
constexpr std::uint64_t kInputEventUsagePage = 0xFFF0;
constexpr std::uint64_t kKeyboardUsagePage = 0x07;

// A key whose mapping is read back and restored, with the key code it has when nothing is mapped.
struct ManagedKey {
    std::uint64_t usage;
    std::uint32_t kernelKeycode;
};
// Each usage here must be on the keyboard page: its scan code is dereferenced unchecked below.
constexpr std::array<ManagedKey, 2> kManagedKeys{{
    {kF5Usage, KEY_F5},
    {kPowerUsage, KEY_POWER},
}};

// The node's key table through the kernel, by HID scan code.
class IoctlKeymap final : public EvdevKeymap {
  public:
    // Takes over the descriptor and closes it at the end; copying is deleted so that it is closed
    // once.
    explicit IoctlKeymap(int fd) : fd_(fd) {}
    ~IoctlKeymap() override { ::close(fd_); }
    IoctlKeymap(const IoctlKeymap&) = delete;
    IoctlKeymap& operator=(const IoctlKeymap&) = delete;

    std::optional<std::uint32_t> keycode(std::uint32_t scancode) override {
        input_keymap_entry entry = entryFor(scancode);
        if (::ioctl(fd_, EVIOCGKEYCODE_V2, &entry) < 0) {
            return std::nullopt;
        }
        return entry.keycode;
    }
    bool setKeycode(std::uint32_t scancode, std::uint32_t keycode) override {
        input_keymap_entry entry = entryFor(scancode);
        entry.keycode = keycode;
        return ::ioctl(fd_, EVIOCSKEYCODE_V2, &entry) == 0;
    }

  private:
    static input_keymap_entry entryFor(std::uint32_t scancode) {
        // Zeroed flags make the kernel look the entry up by scan code instead of by index. The
        // scan code goes in as 4 bytes in the machine's own byte order.
        input_keymap_entry entry{};
        entry.len = sizeof scancode;
        std::memcpy(entry.scancode, &scancode, sizeof scancode);
        return entry;
    }
    int fd_;
};

}  // namespace

std::optional<std::uint32_t> scancodeForUsage(std::uint64_t usage) {
    const std::uint64_t page = usage >> 32;
    const std::uint64_t id = usage & 0xFFFFFFFF;
    // A larger id would run into the page bits of the scan code.
    if (page != kKeyboardUsagePage || id > 0xFFFF) {
        return std::nullopt;
    }
    // Page 0x07 with id 0x66 gives 0x70066.
    return static_cast<std::uint32_t>((page << 16) | id);
}

std::optional<std::uint32_t> keycodeForUsage(std::uint64_t usage, std::uint16_t dictationKey) {
    switch (usage) {
        case kNoKeyUsage:
            // A real result, the key that types nothing, unlike the empty one for a destination
            // that is unknown.
            return KEY_RESERVED;
        case kFnUsage:
            return dictationKey;
        case kF20Usage:
            return KEY_F20;
        case kF5Usage:
            return KEY_F5;
        case kPowerUsage:
            return KEY_POWER;
        default:
            break;
    }
    // Page 0xFFF0 with id 30 gives key code 30, KEY_A. Ids above KEY_MAX are no keys and give
    // none.
    if ((usage >> 32) == kInputEventUsagePage && (usage & 0xFFFFFFFF) <= KEY_MAX) {
        return static_cast<std::uint32_t>(usage & 0xFFFFFFFF);
    }
    return std::nullopt;
}

std::uint64_t usageForKeycode(std::uint32_t keycode, std::uint16_t dictationKey) {
    // The fixed keys come before the dictation key: if that is KEY_F20, the answer is the F20
    // usage and not fn. Both lead back to the same key.
    switch (keycode) {
        case KEY_RESERVED:
            return kNoKeyUsage;
        case KEY_F20:
            return kF20Usage;
        case KEY_F5:
            return kF5Usage;
        case KEY_POWER:
            return kPowerUsage;
        default:
            break;
    }
    if (keycode == dictationKey) {
        return kFnUsage;
    }
    // KEY_A (30) becomes 0xFFF00000001E, which keycodeForUsage() turns back into 30.
    return (kInputEventUsagePage << 32) | keycode;
}

std::vector<HIDUsageMapping> readKeymapMappings(EvdevKeymap& keymap, std::uint16_t dictationKey) {
    std::vector<HIDUsageMapping> mappings;
    for (const ManagedKey& key : kManagedKeys) {
        const auto keycode = keymap.keycode(*scancodeForUsage(key.usage));
        // A key the kernel does not report is left out, just like one that still has its own key.
        // If F5's scan code types KEY_F20, the entry is F5 to F20.
        if (keycode && *keycode != key.kernelKeycode) {
            mappings.push_back({key.usage, usageForKeycode(*keycode, dictationKey)});
        }
    }
    return mappings;
}

bool writeKeymapMappings(EvdevKeymap& keymap, const std::vector<HIDUsageMapping>& mappings,
                         std::uint16_t dictationKey) {
    // Collected first, so that a bad entry returns before the table is touched.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> writes;
    for (const HIDUsageMapping& mapping : mappings) {
        const auto scancode = scancodeForUsage(mapping.source);
        const auto keycode = keycodeForUsage(mapping.destination, dictationKey);
        if (!scancode || !keycode) {
            return false;
        }
        // Written in list order, so of two entries for one source the later wins.
        writes.emplace_back(*scancode, *keycode);
    }
    // An empty list therefore puts every managed key back to its own key.
    for (const ManagedKey& key : kManagedKeys) {
        const bool listed =
            std::any_of(mappings.begin(), mappings.end(),
                        [&](const HIDUsageMapping& m) { return m.source == key.usage; });
        if (!listed) {
            writes.emplace_back(*scancodeForUsage(key.usage), key.kernelKeycode);
        }
    }
    bool ok = true;
    for (const auto& [scancode, keycode] : writes) {
        // The write stands left of the &&, so a refused key does not keep the remaining ones from
        // being written.
        ok = keymap.setKeycode(scancode, keycode) && ok;
    }
    return ok;
}

std::vector<RemoteVoiceMappingService> keymapMappingServices(
    const std::vector<EvdevKeymapNode>& nodes, std::function<std::uint16_t()> dictationKey) {
    std::vector<RemoteVoiceMappingService> services;
    for (const EvdevKeymapNode& node : nodes) {
        auto keymap = node.keymap;
        services.push_back({
            .registryID = node.registryID,
            .locationID = node.locationID,
            .retainedOwner = keymap,
            .readMappings =
                [keymap, dictationKey] {
                    // Without a function to ask, the default dictation key is used.
                    return readKeymapMappings(
                        *keymap, dictationKey ? dictationKey() : automation::kDefaultDictationKey);
                },
            .setMappings =
                [keymap, dictationKey](const std::vector<HIDUsageMapping>& mappings) {
                    return writeKeymapMappings(
                        *keymap, mappings,
                        dictationKey ? dictationKey() : automation::kDefaultDictationKey);
                },
        });
    }
    return services;
}

std::vector<EvdevKeymapNode> remoteKeymapNodes() {
    std::vector<EvdevKeymapNode> nodes;
    for (const RemoteEvdevNode& node : listRemoteEvdevNodes()) {
        // Reading access is enough for both key table requests.
        const int fd = ::open(node.devnode.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            // A node that cannot be opened is left out, and the others are still returned.
            continue;
        }
        nodes.push_back({evdevNodeIdentity(node), hidLocationID(node.hidPhys, node.hidUniq),
                         std::make_shared<IoctlKeymap>(fd)});
    }
    return nodes;
}

}  // namespace farvox::remote
