#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/desktop/KeyboardLayout.h"

namespace farvox::automation {

// The Linux input-event code of the key that stands for fn unless the user picks another one
// (KEY_F18). X cannot see a real fn key.
inline constexpr std::uint16_t kDefaultDictationKey = 188;

// The stored key code of fn.
inline constexpr std::uint16_t kFunctionKeyCode = 63;

// One key of the table: its stored virtual key code (the key's position on the keyboard), its
// Linux input-event code (the X keycode is this plus 8) and the X keysym the key types without
// modifiers on a US layout.
struct KeyMapping {
    std::uint16_t keyCode = 0;
    std::uint16_t evdevCode = 0;
    std::uint32_t keysym = 0;
};

// How a stored key combination is posted on this desktop: press `modifiers` in order, then the
// key; release the key, then the modifiers in reverse order. Or, instead of keys, ask the window
// manager to show the desktop.
struct DesktopCombination {
    std::vector<std::uint16_t> modifiers;
    std::uint16_t key = 0;
    bool showsDesktop = false;
    friend bool operator==(const DesktopCombination&, const DesktopCombination&) = default;
};

// A key press in the stored form: virtual key code and modifier flags.
struct StoredKeyPress {
    std::uint16_t keyCode = 0;
    std::uint64_t modifierFlags = 0;
    friend bool operator==(const StoredKeyPress&, const StoredKeyPress&) = default;
};

// The media keys a button can press, by their stored numbers.
enum class MediaKey : std::uint8_t {
    soundUp = 0,
    soundDown = 1,
    mute = 7,
    play = 16,
    next = 17,
    previous = 18,
};

// Translates the stored key codes and modifier flags, which keep the settings' format, into the
// keys of this desktop and back. The rules:
// - A stored key code names the key a US keyboard has there. A key that types a character (a
//   letter, a digit, a sign) stands for that character: on the keymap the keys are posted with,
//   it is the key that types the character without modifiers in the active layout, else in the
//   keymap's Latin layout (as toolkits match shortcuts: Ctrl+Z on "us,ru" with ru active), and
//   the key at the same position where none does (a US sign the layout lacks). So are the
//   modifiers of a combination. Other
//   keys are the keys at the same position; a lone modifier key is that key itself (command is
//   Super, option Alt), and fn is the dictation key.
// - In a combination, command is pressed as Control, control as Super, option as Alt and shift
//   as Shift; fn is dropped. With Tab, command is Alt, so command-Tab switches applications.
// - F11 with fn alone (show desktop) asks the window manager instead of pressing keys.
// Capturing a key press reverses the same rules, so a combination recorded on a keymap is posted
// back on it as it was pressed: the key stands for the character it types there.
class KeyTable {
  public:
    explicit KeyTable(std::uint16_t dictationKey = kDefaultDictationKey);

    std::uint16_t dictationKey() const { return dictationKey_; }

    // The key of a virtual key code, none for a code the table does not know.
    std::optional<std::uint16_t> evdevCode(std::uint16_t keyCode) const;
    std::optional<std::uint32_t> keysym(std::uint16_t keyCode) const;
    // The virtual key code of a key. A key the table knows keeps its own code also when it is
    // the dictation key; a dictation key the table does not know otherwise is fn (63).
    std::optional<std::uint16_t> keyCodeForEvdev(std::uint16_t evdevCode) const;
    // Upper-case letters count as their keys.
    std::optional<std::uint16_t> keyCodeForKeysym(std::uint32_t keysym) const;

    // None when the key code is not in the table: nothing may be posted then. With a `layout`,
    // the keys to post on that keymap; without, the keys at their US positions.
    std::optional<DesktopCombination> combination(
        std::uint16_t keyCode, std::uint64_t modifierFlags,
        const desktop::KeyboardLayout* layout = nullptr) const;
    // A key pressed while `heldKeys` were down, in the stored form: the held modifier keys give
    // the flags, and a modifier key adds its own flag. None for a key the table does not know.
    std::optional<StoredKeyPress> storedKeyPress(std::uint16_t evdevCode,
                                                 std::span<const std::uint16_t> heldKeys) const;
    // The key of the table whose keysym the pressed key types without modifiers in the active
    // layout of `layout`, wherever the keyboard has it (a virtual keyboard numbers its keys as it
    // likes), or in its Latin layout when the active one has no Latin letters (Cyrillic я is Z);
    // else, for a keysym the table does not know (ü), the key at the pressed position. None when
    // that key would be posted elsewhere on the layout (German ß sits where US has "-"): nothing
    // posts it.
    std::optional<StoredKeyPress> storedKeyPress(
        std::uint16_t evdevCode, std::uint32_t unmodifiedKeysym,
        std::span<const std::uint16_t> heldKeys,
        const desktop::KeyboardLayout* layout = nullptr) const;

    static std::uint16_t mediaKeyEvdevCode(MediaKey key);
    // Every key of the table but fn, in virtual key code order.
    static std::span<const KeyMapping> mappings();

  private:
    // The key to press on `layout` for the key of this code, found at `position` on a US keyboard.
    std::uint16_t keyOn(const desktop::KeyboardLayout* layout, std::uint16_t keyCode,
                        std::uint16_t position) const;

    std::uint16_t dictationKey_;
};

}  // namespace farvox::automation
