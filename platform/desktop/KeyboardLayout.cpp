/*
 * Keeps the keysyms of a keymap by key code, layout and level, and answers lookups both ways: from
 * a key to what it types, and from a keysym to the key typing it. setKey fills the table; the
 * lookups read only each key's first level, except types, which reads them all. Lookups without a
 * group use the active one, and shortcutKeysym and the public keyTyping turn to latinGroup when
 * that one does not serve.
 */
#include "platform/desktop/KeyboardLayout.h"

#include <algorithm>

namespace farvox::desktop {

std::uint32_t lowerCaseKeysym(std::uint32_t keysym) {
    // X keysyms of Latin-1 are the code points: A-Z, and À-Þ but the multiplication sign.
    if ((keysym >= 'A' && keysym <= 'Z') || (keysym >= 0xC0 && keysym <= 0xDE && keysym != 0xD7)) {
        // Capitals lie 0x20 below their small letters in both ranges: 0xDC (Ü) gives 0xFC (ü).
        return keysym + 0x20;
    }
    return keysym;
}

void KeyboardLayout::setKey(std::uint16_t code, std::span<const std::uint32_t> keysyms,
                            std::size_t group) {
    if (keys_.size() <= code) {
        // Codes and groups may come in any order; gaps are filled with empty lists, which the
        // lookups read as typing nothing.
        keys_.resize(std::size_t(code) + 1);
    }
    auto& groups = keys_[code];
    if (groups.size() <= group) {
        groups.resize(group + 1);
    }
    groups_ = std::max(groups_, group + 1);
    auto& levels = groups[group];
    // A second call for the same key and group replaces the first. Skipped zeros close up, so
    // {0xDF, '?', 0, 0x1E9E} is kept as three entries and a position past the first is not the
    // level's number.
    levels.clear();
    for (std::size_t i = 0; i < keysyms.size(); ++i) {
        // The first stays in its place even when it is NoSymbol: it is what the key types alone.
        if (i == 0 || keysyms[i] != 0) {
            levels.push_back(keysyms[i]);
        }
    }
}

bool KeyboardLayout::empty() const {
    return std::none_of(keys_.begin(), keys_.end(), [](const auto& groups) {
        return std::any_of(groups.begin(), groups.end(), [](const auto& levels) {
            return !levels.empty() && levels.front() != 0;
        });
    });
}

std::uint32_t KeyboardLayout::unmodifiedKeysym(std::uint16_t code, std::size_t group) const {
    if (code >= keys_.size() || keys_[code].empty()) {
        return 0;
    }
    // With one layout, group 1 reads 1 % 1 = 0, so the key types the same in every group.
    const auto& levels = keys_[code][group % keys_[code].size()];
    return levels.empty() ? 0 : levels.front();
}

std::uint32_t KeyboardLayout::unmodifiedKeysym(std::uint16_t code) const {
    return unmodifiedKeysym(code, activeGroup_);
}

std::uint32_t KeyboardLayout::shortcutKeysym(std::uint16_t code) const {
    const auto latin = latinGroup();
    const auto active = unmodifiedKeysym(code);
    // Latin-1 keysyms are their characters; a key of the active layout that types one keeps it.
    if (!latin || *latin == activeGroup_ % std::max<std::size_t>(groups_, 1) || active <= 0xFF) {
        return active;
    }
    const auto latinKeysym = unmodifiedKeysym(code, *latin);
    // With Cyrillic active, a key typing 0x6D1 that has 'y' in the Latin layout gives 'y'; a Latin
    // keysym of 0 or above 0xFF leaves the active one.
    return latinKeysym != 0 && latinKeysym <= 0xFF ? latinKeysym : active;
}

bool KeyboardLayout::types(std::uint16_t code, std::uint32_t keysym) const {
    if (code >= keys_.size() || keysym == 0) {
        return false;
    }
    const auto wanted = lowerCaseKeysym(keysym);
    return std::any_of(keys_[code].begin(), keys_[code].end(), [&](const auto& levels) {
        return std::any_of(levels.begin(), levels.end(),
                           [&](std::uint32_t typed) { return lowerCaseKeysym(typed) == wanted; });
    });
}

std::optional<std::uint16_t> KeyboardLayout::keyTyping(std::uint32_t keysym, std::uint16_t usual,
                                                       std::size_t group) const {
    const auto wanted = lowerCaseKeysym(keysym);
    const auto typesIt = [&](std::uint16_t code) {
        const auto typed = unmodifiedKeysym(code, group);
        // A key typing nothing gives 0 and must not match, even when 0 is asked for.
        return typed != 0 && lowerCaseKeysym(typed) == wanted;
    };
    if (typesIt(usual)) {
        return usual;
    }
    // Counted in size_t: with 65536 keys a 16-bit counter would wrap and never reach the end.
    for (std::size_t code = 0; code < keys_.size(); ++code) {
        if (typesIt(std::uint16_t(code))) {
            return std::uint16_t(code);
        }
    }
    return std::nullopt;
}

std::optional<std::uint16_t> KeyboardLayout::keyTyping(std::uint32_t keysym,
                                                       std::uint16_t usual) const {
    if (empty()) {
        return usual;
    }
    if (const auto key = keyTyping(keysym, usual, activeGroup_)) {
        return key;
    }
    if (const auto latin = latinGroup()) {
        return keyTyping(keysym, usual, *latin);
    }
    return std::nullopt;
}

std::optional<std::size_t> KeyboardLayout::latinGroup() const {
    for (std::size_t group = 0; group < groups_; ++group) {
        bool all = true;
        for (std::uint32_t letter = 'a'; all && letter <= 'z'; ++letter) {
            // Code 0 as the usual key states no preference, since the scan starts there anyway.
            all = keyTyping(letter, 0, group).has_value();
        }
        if (all) {
            return group;
        }
    }
    return std::nullopt;
}

}  // namespace farvox::desktop
