#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace farvox::desktop {

// What the keys of one keymap type, by Linux input-event code, the first keysym being what a key
// types without modifiers. The symbols move between layouts (z and y change places on a German
// one), so a key that stands for a symbol is looked up here.
class KeyboardLayout {
  public:
    // The key's keysyms, the unmodified one of the first layout first; NoSymbol (0) entries are
    // skipped, and a first one of 0 leaves the key typing nothing without modifiers.
    void setKey(std::uint16_t code, std::span<const std::uint32_t> keysyms);

    // The X core keyboard mapping as the display hands it over: `perKeycode` keysyms for each
    // keycode from `minKeycode` on (X keycodes are input-event codes plus 8).
    static KeyboardLayout fromCoreMapping(int minKeycode, int perKeycode,
                                          std::span<const std::uint32_t> keysyms);

    bool empty() const;
    std::uint32_t unmodifiedKeysym(std::uint16_t code) const;
    // Whether some level of some layout of the key types the keysym (letters in either case).
    bool types(std::uint16_t code, std::uint32_t keysym) const;
    // The key that types `keysym` without modifiers: `usual` when it does (so does an empty
    // layout), else the key with the lowest code that does, else none.
    std::optional<std::uint16_t> keyTyping(std::uint32_t keysym, std::uint16_t usual) const;

  private:
    std::vector<std::vector<std::uint32_t>> keys_;
};

// The lower-case keysym of a Latin letter (A to Z, and the Latin-1 capitals); others unchanged.
std::uint32_t lowerCaseKeysym(std::uint32_t keysym);

// The keymap a desktop reads the keys of its keyboards with, followed as it changes. Never waits
// on the desktop: a change counts once it has arrived. Thread-safe.
class KeymapFollower {
  public:
    virtual ~KeymapFollower() = default;
    // None before anything was heard.
    virtual std::shared_ptr<const KeyboardLayout> currentLayout() = 0;
};

}  // namespace farvox::desktop
