/*
 * Builds the sections of button actions for the profile page. hostActionSections() filters the
 * actions by installed application once, then walks a fixed table of groups and picks each group's
 * actions from that result. Table order therefore sets the order of sections, and the filter's
 * order holds within them.
 */
#include "app/shell/ShellHostActions.h"

#include "app/foundation/ButtonAction.h"
#include "platform/core/RawValueTable.h"

namespace farvox::shell {

namespace {

using foundation::ButtonAction;
using foundation::ButtonActionCategory;

struct Group {
    ButtonActionCategory category;
    const char* titleKey;
    const char* systemImage;
};

// An action whose category has no row here appears in no section.
constexpr Group kGroups[] = {
    {ButtonActionCategory::basicKeys, "button_mapping.action_group.basic_keys", "keyboard"},
    {ButtonActionCategory::systemAndMedia, "button_mapping.action_group.system_and_media",
     "button.programmable"},
    {ButtonActionCategory::custom, "button_mapping.action_group.custom", "sparkles"},
    {ButtonActionCategory::applications, "button_mapping.action_group.applications", "macwindow"},
};

}  // namespace

std::vector<macrofarvox::FarvoxHostActionSection> hostActionSections(
    const foundation::LocalizationStore& texts, const std::set<std::string>& installed,
    bool includeLongRecording) {
    const auto offered = foundation::filterInstalledApplicationActions(
        installed, ButtonAction::disabled, includeLongRecording);
    std::vector<macrofarvox::FarvoxHostActionSection> sections;
    for (const auto& group : kGroups) {
        macrofarvox::FarvoxHostActionSection section{
            std::string(core::rawValue(group.category)), texts.string(group.titleKey), {}};
        for (const auto action : offered) {
            if (foundation::category(action) != group.category ||
                action == ButtonAction::customShortcut ||
                action == ButtonAction::openCustomApplication) {
                continue;
            }
            // A title is either a key to look up or finished text to show as it stands; looking up
            // the latter would treat it as a key.
            const auto title = foundation::title(action);
            const std::string raw(core::rawValue(action));
            section.actions.push_back(
                {{raw, title.isLocalizationKey ? texts.string(title.text) : std::string(title.text),
                  raw},
                 std::nullopt,
                 group.systemImage,
                 true});
        }
        // A group left without actions, for instance when the filter dropped all its launch
        // actions, gets no section.
        if (!section.actions.empty()) {
            sections.push_back(std::move(section));
        }
    }
    return sections;
}

}  // namespace farvox::shell
