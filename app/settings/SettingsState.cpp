/*
 * Gives each settings section the title key and symbol name of its sidebar row, and forms the text
 * id of a button and press being edited.
 */
#include "app/settings/SettingsState.h"

namespace farvox::settings {

// The views point at string literals, so they stay valid for the whole run. SettingsView takes an
// empty key as the sign to ask the page factory for the title.
std::string_view sectionTitleKey(SettingsSection section) {
    switch (section) {
        case SettingsSection::connection:
            return "settings.section.connection";
        case SettingsSection::privateFeature:
        case SettingsSection::macros:
            return "";
        case SettingsSection::mapping:
            return "settings.section.buttons";
        case SettingsSection::statistics:
            return "settings.section.statistics";
        case SettingsSection::transcripts:
            return "settings.section.transcripts";
        case SettingsSection::permissions:
            return "settings.section.permissions";
        case SettingsSection::about:
            return "settings.section.about";
    }
    // Reached only by a value that is none of the enumerators, which an enum can hold after a
    // cast.
    return "";
}

std::string_view sectionSymbol(SettingsSection section) {
    switch (section) {
        case SettingsSection::connection:
            return "link";
        case SettingsSection::privateFeature:
            return "sparkles";
        case SettingsSection::macros:
            return "square.stack.3d.up";
        case SettingsSection::mapping:
            return "keyboard";
        case SettingsSection::statistics:
            return "chart.bar.xaxis";
        case SettingsSection::transcripts:
            return "text.bubble.fill";
        case SettingsSection::permissions:
            return "shield.lefthalf.filled";
        case SettingsSection::about:
            return "info.circle";
    }
    return "";
}

// Targets that compare equal give equal ids. The parts become std::string first so that + can join
// them.
std::string ShortcutEditingTarget::id() const {
    return std::string(foundation::rawValue(button)) + "-" +
           std::string(foundation::rawValue(trigger));
}

}  // namespace farvox::settings
