#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace farvox::desktop {

// X servers with the evdev driver, XKB keymaps and Wayland's keyboards number a key by its Linux
// input-event code plus this.
inline constexpr std::uint32_t kXkbKeycodeOffset = 8;

// What the keys of one keymap type, by Linux input-event code: the keysyms of each level of each
// layout (XKB's groups, "de,us" has two), and which layout is active. The symbols move between
// layouts (z and y change places on a German one), so a key that stands for a symbol is looked up
// here, in the active layout.
class KeyboardLayout {
  public:
    // The key's keysyms in the layout `group`, level by level, the first being what the key types
    // without modifiers; NoSymbol (0) entries after the first are skipped, and a first one of 0
    // leaves the key typing nothing without modifiers there.
    void setKey(std::uint16_t code, std::span<const std::uint32_t> keysyms, std::size_t group = 0);
    // The layout the keys type in now; a key with fewer layouts wraps around, as XKB's do.
    void setActiveGroup(std::size_t group) { activeGroup_ = group; }
    std::size_t activeGroup() const { return activeGroup_; }

    bool empty() const;
    // What the key types without modifiers in the active layout.
    std::uint32_t unmodifiedKeysym(std::uint16_t code) const;
    // What the key types without modifiers in the first layout with Latin letters when the active
    // one has none (ru of "us,ru"), as desktop toolkits match shortcuts; else in the active one.
    std::uint32_t shortcutKeysym(std::uint16_t code) const;
    // Whether some level of some layout of the key types the keysym (letters in either case).
    bool types(std::uint16_t code, std::uint32_t keysym) const;
    // The key that types `keysym` without modifiers in the active layout: `usual` when it does
    // (so does an empty layout), else the key with the lowest code that does. Where no key does,
    // the same in the first layout with Latin letters, which toolkits match shortcuts in (Ctrl+Z
    // on "us,ru" with ru active); else none.
    std::optional<std::uint16_t> keyTyping(std::uint32_t keysym, std::uint16_t usual) const;

  private:
    std::uint32_t unmodifiedKeysym(std::uint16_t code, std::size_t group) const;
    std::optional<std::uint16_t> keyTyping(std::uint32_t keysym, std::uint16_t usual,
                                           std::size_t group) const;
    // The first layout that types every letter from a to z without modifiers.
    std::optional<std::size_t> latinGroup() const;

    // By code, by layout, by level.
    std::vector<std::vector<std::vector<std::uint32_t>>> keys_;
    std::size_t groups_ = 0;
    std::size_t activeGroup_ = 0;
};

// The lower-case keysym of a Latin letter (A to Z, and the Latin-1 capitals); others unchanged.
std::uint32_t lowerCaseKeysym(std::uint32_t keysym);

// The keyboard of the session: its keymap and active layout as the desktop reads the keys of its
// keyboards with, followed as either changes. The recorders read pressed keys and the posters
// find keys on it. Never waits on the desktop: a change counts once it has arrived. Thread-safe.
class KeymapFollower {
  public:
    virtual ~KeymapFollower() = default;
    // None before anything was heard.
    virtual std::shared_ptr<const KeyboardLayout> currentLayout() = 0;
};

}  // namespace farvox::desktop
