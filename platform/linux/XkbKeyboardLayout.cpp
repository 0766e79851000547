/*
 * Converts XKB keymaps into the desktop's own layout tables. keyboardLayoutOf() walks each
 * keycode, layout group and level of a keymap; keyboardLayoutOfNames() first compiles a keymap
 * from rule names and then passes it through the same walk, with group 0 active.
 */
#include "platform/linux/XkbKeyboardLayout.h"

#include <xkbcommon/xkbcommon.h>

#include <vector>

namespace farvox::linux_desktop {

desktop::KeyboardLayout keyboardLayoutOf(xkb_keymap* keymap, std::uint32_t activeGroup) {
    desktop::KeyboardLayout layout;
    const xkb_keycode_t last = xkb_keymap_max_keycode(keymap);
    std::vector<std::uint32_t> keysyms;
    for (xkb_keycode_t keycode = xkb_keymap_min_keycode(keymap); keycode <= last; ++keycode) {
        // XKB keycodes may start below the offset, where the unsigned subtraction would wrap to a
        // wrong code. With an offset of 8, keycode 38 becomes code 30.
        if (keycode < desktop::kXkbKeycodeOffset) {
            continue;
        }
        const auto code = std::uint16_t(keycode - desktop::kXkbKeycodeOffset);
        const auto layouts = xkb_keymap_num_layouts_for_key(keymap, keycode);
        // The number of groups is asked per key, since keys of one keymap can differ in it.
        for (xkb_layout_index_t group = 0; group < layouts; ++group) {
            keysyms.clear();
            const auto levels = xkb_keymap_num_levels_for_key(keymap, keycode, group);
            // Each level adds exactly one entry, XKB_KEY_NoSymbol if need be, so that the index in
            // `keysyms` stays the level.
            for (xkb_level_index_t level = 0; level < levels; ++level) {
                const xkb_keysym_t* syms = nullptr;
                const int count =
                    xkb_keymap_key_get_syms_by_level(keymap, keycode, group, level, &syms);
                // A level of several keysyms types no single key's symbol.
                keysyms.push_back(count == 1 ? syms[0] : XKB_KEY_NoSymbol);
            }
            // A key without levels in this group gets no entry at all.
            if (!keysyms.empty()) {
                layout.setKey(code, keysyms, group);
            }
        }
    }
    layout.setActiveGroup(activeGroup);
    return layout;
}

std::shared_ptr<const desktop::KeyboardLayout> keyboardLayoutOfNames(const std::string& layout,
                                                                     const std::string& variant) {
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (context == nullptr) {
        return nullptr;
    }
    // Borrows the characters of `layout` and `variant`, which outlive the compilation below.
    const xkb_rule_names names{.rules = nullptr,
                               .model = nullptr,
                               .layout = layout.empty() ? nullptr : layout.c_str(),
                               .variant = variant.empty() ? nullptr : variant.c_str(),
                               .options = nullptr};
    // Without a layout the names are left out entirely, so a variant given alone has no effect.
    xkb_keymap* keymap = xkb_keymap_new_from_names(context, layout.empty() ? nullptr : &names,
                                                   XKB_KEYMAP_COMPILE_NO_FLAGS);
    std::shared_ptr<const desktop::KeyboardLayout> result;
    if (keymap != nullptr) {
        // Built before the keymap is released, because the walk reads keysyms that the keymap
        // owns.
        result = std::make_shared<const desktop::KeyboardLayout>(keyboardLayoutOf(keymap));
        xkb_keymap_unref(keymap);
    }
    xkb_context_unref(context);
    return result;
}

}  // namespace farvox::linux_desktop
