#include "platform/desktop/KeyboardLayout.h"

#include <algorithm>

namespace farvox::desktop {

std::uint32_t lowerCaseKeysym(std::uint32_t keysym) {
    // X keysyms of Latin-1 are the code points: A-Z, and À-Þ but the multiplication sign.
    if ((keysym >= 'A' && keysym <= 'Z') || (keysym >= 0xC0 && keysym <= 0xDE && keysym != 0xD7)) {
        return keysym + 0x20;
    }
    return keysym;
}

void KeyboardLayout::setKey(std::uint16_t code, std::span<const std::uint32_t> keysyms) {
    if (keys_.size() <= code) {
        keys_.resize(std::size_t(code) + 1);
    }
    auto& key = keys_[code];
    key.clear();
    for (std::size_t i = 0; i < keysyms.size(); ++i) {
        // The first stays in its place even when it is NoSymbol: it is what the key types alone.
        if (i == 0 || keysyms[i] != 0) {
            key.push_back(keysyms[i]);
        }
    }
}

KeyboardLayout KeyboardLayout::fromCoreMapping(int minKeycode, int perKeycode,
                                               std::span<const std::uint32_t> keysyms) {
    constexpr int kXKeycodeOffset = 8;
    KeyboardLayout layout;
    if (perKeycode <= 0) {
        return layout;
    }
    const std::size_t count = keysyms.size() / std::size_t(perKeycode);
    for (std::size_t i = 0; i < count; ++i) {
        const int code = minKeycode + int(i) - kXKeycodeOffset;
        if (code >= 0) {
            layout.setKey(std::uint16_t(code),
                          keysyms.subspan(i * std::size_t(perKeycode), std::size_t(perKeycode)));
        }
    }
    return layout;
}

bool KeyboardLayout::empty() const {
    return std::none_of(keys_.begin(), keys_.end(),
                        [](const auto& key) { return !key.empty() && key.front() != 0; });
}

std::uint32_t KeyboardLayout::unmodifiedKeysym(std::uint16_t code) const {
    return code < keys_.size() && !keys_[code].empty() ? keys_[code].front() : 0;
}

bool KeyboardLayout::types(std::uint16_t code, std::uint32_t keysym) const {
    if (code >= keys_.size() || keysym == 0) {
        return false;
    }
    const auto wanted = lowerCaseKeysym(keysym);
    return std::any_of(keys_[code].begin(), keys_[code].end(),
                       [&](std::uint32_t typed) { return lowerCaseKeysym(typed) == wanted; });
}

std::optional<std::uint16_t> KeyboardLayout::keyTyping(std::uint32_t keysym,
                                                       std::uint16_t usual) const {
    const auto wanted = lowerCaseKeysym(keysym);
    const auto typesIt = [&](std::uint16_t code) {
        const auto typed = unmodifiedKeysym(code);
        return typed != 0 && lowerCaseKeysym(typed) == wanted;
    };
    if (empty() || typesIt(usual)) {
        return usual;
    }
    for (std::size_t code = 0; code < keys_.size(); ++code) {
        if (typesIt(std::uint16_t(code))) {
            return std::uint16_t(code);
        }
    }
    return std::nullopt;
}

}  // namespace farvox::desktop
