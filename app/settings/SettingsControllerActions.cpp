// The button action editor's and the custom application editor's operations: the picker's
// choices, the shortcut recordings, rapid press, and the custom application profiles with their
// focus strategy, learning and test.

#include <algorithm>
#include <cstdlib>
#include <map>
#include <utility>

#include "app/foundation/ButtonTexts.h"
#include "app/settings/SettingsController.h"
#include "platform/core/PrivateFiles.h"
#include "platform/core/Text.h"
#include "platform/core/XdgPaths.h"

namespace farvox::settings {

using foundation::ButtonAction;
using foundation::ButtonActionCategory;
using foundation::ButtonTrigger;
using foundation::CustomApplicationProfile;
using foundation::RemoteButton;

// --- Presentation tables ---

CaptureFeedbackLine captureFeedbackLine(ShortcutCaptureFeedback::Result result) {
    using Result = ShortcutCaptureFeedback::Result;
    switch (result) {
        case Result::succeeded:
            return {"shortcut.editor.success", "checkmark.circle.fill", StatusTint::green, false};
        case Result::accessibilityPermissionRequired:
            return {"shortcut.editor.permission_required", "lock.trianglebadge.exclamationmark",
                    StatusTint::orange, true};
        case Result::eventTapUnavailable:
            return {"shortcut.editor.capture_unavailable", "exclamationmark.triangle.fill",
                    StatusTint::red, true};
    }
    // Each listed result returns from inside the switch, so this value-initialised line serves
    // only a value outside those cases. With no default label, compilers that warn about unhandled
    // enumerators can point to a newly added result.
    return {};
}

// A pure mapping from state to text key, symbol and tint. Three of the states share the red
// warning symbol and differ only in their text, so the text key is what tells a missing
// application from one that failed to open or to be learned.
LearningStateLine learningStateLine(CustomApplicationLearningState state) {
    using State = CustomApplicationLearningState;
    switch (state) {
        case State::recording:
            return {"custom_application.accessibility.learning", "timer", StatusTint::orange};
        case State::succeeded:
            return {"custom_application.accessibility.learn_succeeded", "checkmark.circle.fill",
                    StatusTint::green};
        case State::failed:
            return {"custom_application.accessibility.learn_failed",
                    "exclamationmark.triangle.fill", StatusTint::red};
        case State::applicationMissing:
            return {"custom_application.error.not_installed", "exclamationmark.triangle.fill",
                    StatusTint::red};
        case State::openFailed:
            return {"custom_application.error.open_failed", "exclamationmark.triangle.fill",
                    StatusTint::red};
    }
    return {};
}

// The key under which a profile's recording result is stored and looked up. Completion, failure
// and the editor content all build it here, because shortcutCaptureFeedback() compares the strings
// for equality; a second spelling elsewhere would hide the message.
std::string applicationCaptureContextID(const core::Uuid& profileID) {
    return "application-" + profileID.toString();
}

// Returns the folders in search order, the user's data home first and then the entries of
// XDG_DATA_DIRS as listed. The order matters to callers: desktopFileId() takes the first folder
// that contains a file, while the file dialog starts in the last one that exists.
std::vector<std::filesystem::path> ActionEditorServices::xdgApplicationFolders() {
    // getenv returns null for an unset variable, and building a std::string from null is
    // undefined, so unset becomes empty here.
    const auto variable = [](const char* name) -> std::string {
        const char* value = std::getenv(name);
        return value ? value : "";
    };
    std::vector<std::filesystem::path> folders;
    folders.push_back(core::XdgPaths::fromEnvironment().dataHome / "applications");
    std::string dataDirs = variable("XDG_DATA_DIRS");
    // Unset and empty are treated alike, and both take the default pair of system folders.
    if (dataDirs.empty()) {
        dataDirs = "/usr/local/share:/usr/share";
    }
    // Splits at the colons. For "/a:/b" (size 5) the pieces are 0 to 2 and 3 to 5, then start
    // becomes 6 and the loop ends. With a trailing colon, start equals the size once; substr
    // accepts that position and gives an empty piece, which the absolute-path test drops.
    std::size_t start = 0;
    while (start <= dataDirs.size()) {
        // find returns npos, the largest value, when no colon is left, so the minimum turns it
        // into the end of the string. It also keeps end + 1 from wrapping round to zero.
        const auto end = std::min(dataDirs.find(':', start), dataDirs.size());
        const std::filesystem::path folder = dataDirs.substr(start, end - start);
        // Relative entries are not part of the search path.
        if (folder.is_absolute()) {
            folders.push_back(folder / "applications");
        }
        start = end + 1;
    }
    return folders;
}

namespace {

// Indexed by the numeric value of ButtonActionCategory, so the order here must follow the
// enumerators. A new category needs its key at the matching place, or the lookup reads the wrong
// title or runs past the end.
constexpr std::string_view kGroupTitleKeys[] = {
    "button_mapping.action_group.basic_keys", "button_mapping.action_group.system_and_media",
    "button_mapping.action_group.custom", "button_mapping.action_group.applications"};

// The desktop-file ID of an entry below one of the folders: its path below the folder with "/"
// turned into "-", without ".desktop". None for a file outside them.
std::optional<std::string> desktopFileId(const std::filesystem::path& file,
                                         const std::vector<std::filesystem::path>& folders) {
    // The file and each folder are both made canonical before they are compared, since
    // lexically_relative works on the text of the paths alone and would not see through links or
    // ".." parts. The error_code overloads report a missing path without throwing.
    std::error_code error;
    const auto resolved = std::filesystem::canonical(file, error);
    if (error || resolved.extension() != ".desktop" ||
        !std::filesystem::is_regular_file(resolved, error)) {
        return std::nullopt;
    }
    // A folder that cannot be resolved, for example because it does not exist, is skipped and the
    // search goes on. The same error object can be reused because a successful call clears it.
    for (const auto& folder : folders) {
        const auto base = std::filesystem::canonical(folder, error);
        if (error) {
            continue;
        }
        const auto relative = resolved.lexically_relative(base);
        // An empty result means that no relative path exists, and a leading ".." means that the
        // file lies outside this folder.
        if (relative.empty() || *relative.begin() == "..") {
            continue;
        }
        // For /usr/share/applications/kde/foo.desktop below /usr/share/applications the relative
        // path is "kde/foo.desktop". Cutting the 8 characters of ".desktop" leaves "kde/foo", and
        // the loop makes it "kde-foo". The cut cannot underflow, because the extension was checked
        // above.
        std::string id = relative.string();
        id.resize(id.size() - std::string_view(".desktop").size());
        for (auto& character : id) {
            if (character == '/') {
                character = '-';
            }
        }
        if (!id.empty()) {
            return id;
        }
    }
    return std::nullopt;
}

// The Name of the entry's [Desktop Entry] group in the interface language (Name[zh_CN], then
// Name[zh] for Simplified Chinese), else the plain Name; empty when it has none.
std::string desktopEntryName(const std::filesystem::path& file, const std::string& locale) {
    // Language suffixes in order of preference, the more specific first. Desktop entries write the
    // region with an underscore while the locale may use a hyphen.
    std::vector<std::string> localized;
    if (locale.starts_with("zh")) {
        localized = {"zh_CN", "zh"};
    } else if (!locale.empty()) {
        auto underscored = locale;
        for (auto& character : underscored) {
            if (character == '-') {
                character = '_';
            }
        }
        // "pt-BR" gives "pt_BR" and then "pt". A locale without a hyphen, such as "en", gives the
        // same suffix twice, which only repeats a lookup.
        localized.push_back(underscored);
        localized.push_back(locale.substr(0, locale.find('-')));
    }
    std::string contents;
    // A read that throws is answered with an empty name rather than passed on, and
    // chooseCustomApplication() then falls back to the file's stem.
    try {
        contents = core::readFileBounded(file, 1024 * 1024);
    } catch (const std::exception&) {
        return "";
    }
    std::map<std::string, std::string> keys;
    // Tracks whether the current line belongs to the main group. Other groups, such as the desktop
    // actions, can carry Name keys of their own, which must not be taken for the application's
    // name.
    bool inEntry = false;
    std::size_t start = 0;
    while (start < contents.size()) {
        auto end = contents.find('\n', start);
        // A last line without a line break ends at the size of the contents; start then lies one
        // past it and the loop stops.
        end = end == std::string::npos ? contents.size() : end;
        const auto line =
            core::trimWhiteSpace(std::string_view(contents).substr(start, end - start));
        start = end + 1;
        if (line.empty() || line.front() == '#') {
            continue;
        }
        if (line.front() == '[') {
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        // Splits at the first equals sign, so a value may contain further ones. Lines without any
        // are ignored, as are those outside the main group.
        const auto equals = line.find('=');
        if (!inEntry || equals == std::string_view::npos) {
            continue;
        }
        // emplace leaves an existing key alone, so the first of two equal keys wins.
        keys.emplace(std::string(core::trimWhiteSpace(line.substr(0, equals))),
                     std::string(core::trimWhiteSpace(line.substr(equals + 1))));
    }
    // An empty translation counts as missing, and the next suffix or the plain name is tried
    // instead.
    for (const auto& suffix : localized) {
        if (const auto found = keys.find("Name[" + suffix + "]");
            found != keys.end() && !found->second.empty()) {
            return found->second;
        }
    }
    const auto plain = keys.find("Name");
    return plain != keys.end() ? plain->second : "";
}

}  // namespace

// --- Button action editor ---

std::set<std::string> SettingsController::installedApplicationActions() const {
    // The predicate resolves each identifier through the aliases to a desktop entry in the catalog
    // and calls it installed when one is found. Without the editor services it answers false for
    // whatever it is asked.
    auto* services = d_.actionEditor;
    return foundation::installedApplicationActionBundleIdentifiers(
        [services](std::string_view identifier) {
            return services &&
                   services->aliases.installedDesktopId(std::string(identifier), services->catalog)
                       .has_value();
        });
}

// Builds a complete snapshot for one button and trigger from the settings, the installed
// applications and the current recording state, and changes none of them. The options are grouped
// as they come, the groups are then sorted and merged, and last the visible blocks and the single
// note are chosen.
ButtonActionEditorContent SettingsController::buttonActionEditorContent(
    const ShortcutEditingTarget& pair) const {
    const auto& settings = d_.settings;
    const bool experiment = settings.experimentalContinuousRecordingEnabled();
    ButtonActionEditorContent content;
    content.pair = pair;
    content.configured = settings.secondaryButtonBinding(pair.button, pair.trigger);
    const auto configuredAction = content.configured.action;
    // True only for the power button's single click while the continuous recording experiment is
    // on. It disables every option of this pair below and takes precedence over the other notes.
    content.powerManaged = pair.button == RemoteButton::power &&
                           pair.trigger == ButtonTrigger::singleClick && experiment;

    const auto installed = installedApplicationActions();
    // A set that holds just this application's own identifier counts as nothing found.
    content.noApplicationsFound =
        installed.size() == 1 &&
        installed.contains(std::string(foundation::kOwnApplicationIdentifier));
    for (const auto action :
         foundation::filterInstalledApplicationActions(installed, configuredAction, experiment)) {
        if (action == ButtonAction::disabled) {
            continue;
        }
        // Has a value only for actions that open a listed application. Other actions therefore can
        // never be marked as not installed.
        const auto index = foundation::applicationActionIndex(action);
        ActionEditorOption option;
        option.action = action;
        option.selected = action == configuredAction;
        option.notInstalled =
            index &&
            !installed.contains(std::string(foundation::applicationActionBundleIdentifier(*index)));
        option.experimentalDisabled = action == ButtonAction::toggleLongRecording && !experiment;
        option.enabled =
            !content.powerManaged && !option.notInstalled && !option.experimentalDisabled;
        // The callback is optional, so it is tested before it is called. Its reason can only
        // narrow the result: an option already disabled above stays disabled even when no reason
        // is given.
        if (d_.actionEditor && d_.actionEditor->unavailableReason) {
            option.unavailableReason = d_.actionEditor->unavailableReason(action);
            option.enabled = option.enabled && !option.unavailableReason;
        }
        option.title = foundation::titleText(action, d_.localization);
        // At most one suffix is added, in this order. An action that is both not installed and
        // unavailable here reads as not installed, though its reason is still kept in the option.
        if (option.notInstalled) {
            option.title += d_.localization.string("common.suffix.not_installed");
        } else if (option.experimentalDisabled) {
            option.title += d_.localization.string("common.suffix.experimental_disabled");
        } else if (option.unavailableReason) {
            option.title += d_.localization.string("common.suffix.unavailable_here");
        }
        const auto category = foundation::category(action);
        // Compares with the last group only, so an action out of sequence opens a second group of
        // the same category. The sort and merge below rely on this and join them again.
        if (content.groups.empty() || content.groups.back().category != category) {
            content.groups.push_back(
                {category, std::string(kGroupTitleKeys[static_cast<int>(category)]), {}});
        }
        content.groups.back().options.push_back(std::move(option));
    }
    // The long recording is declared among the launches but listed with the system actions.
    std::stable_sort(content.groups.begin(), content.groups.end(),
                     [](const auto& a, const auto& b) { return a.category < b.category; });
    // After the sort, groups of equal category are neighbours, and the stable order keeps the
    // earlier group's options first. The index stays put after a merge because the next group
    // slides into its place: categories 1, 1, 3 become 1, 3, and index 1 then compares 3 with 1.
    // Starting at 1 also makes zero or one group a no-op.
    for (std::size_t index = 1; index < content.groups.size();) {
        if (content.groups[index].category == content.groups[index - 1].category) {
            auto& into = content.groups[index - 1].options;
            auto& from = content.groups[index].options;
            into.insert(into.end(), from.begin(), from.end());
            content.groups.erase(content.groups.begin() + std::ptrdiff_t(index));
        } else {
            ++index;
        }
    }

    content.showsShortcutBlock = configuredAction == ButtonAction::customShortcut;
    content.showsApplicationBlock = configuredAction == ButtonAction::openCustomApplication;
    // Rapid press is offered for single clicks alone, and not when the action is disabled or aimed
    // at the frontmost application.
    content.showsRapidPressBlock = pair.trigger == ButtonTrigger::singleClick &&
                                   configuredAction != ButtonAction::disabled &&
                                   !foundation::targetsFrontmostApplication(configuredAction);
    const auto& rapid = settings.buttonRapidPressEnabled();
    // A button without an entry counts as switched off.
    const auto flag = rapid.find(pair.button);
    content.rapidPressEnabled = flag != rapid.end() && flag->second;
    // An empty optional compares unequal to any pair, so this is false when no button shortcut is
    // being recorded.
    content.isRecording = state_.shortcutCaptureTarget == pair;

    // Asked again for the configured action itself, as the loop above skips the disabled action
    // and the note must not depend on which options were listed.
    const auto unavailable = d_.actionEditor && d_.actionEditor->unavailableReason
                                 ? d_.actionEditor->unavailableReason(configuredAction)
                                 : std::nullopt;
    // The first matching case wins, so a reason why the action cannot work comes before the
    // general hint about its trigger. A disabled double click or long press gets no hint, while a
    // single click gets its help text even when disabled.
    if (content.powerManaged) {
        content.note = {"button_mapping.continuous_recording_experiment.power_managed",
                        StatusTint::orange};
    } else if (unavailable) {
        content.note = {std::string(foundation::unavailableHereNoteKey(*unavailable)),
                        StatusTint::orange};
    } else if (pair.trigger == ButtonTrigger::doubleClick &&
               configuredAction != ButtonAction::disabled) {
        content.note = {"button_mapping.double_click.effect", StatusTint::orange};
    } else if (pair.trigger == ButtonTrigger::longPress &&
               configuredAction != ButtonAction::disabled) {
        content.note = {"button_mapping.long_press.effect", StatusTint::orange};
    } else if (pair.trigger == ButtonTrigger::singleClick) {
        content.note = {"button_mapping.single_click.help", StatusTint::secondary};
    }
    return content;
}

std::optional<ShortcutCaptureFeedback> SettingsController::shortcutCaptureFeedback(
    std::string_view contextID) const {
    // There is one feedback slot for both editors. The context ID decides who shows it, so a
    // result for one button or profile does not appear beside another.
    const auto& feedback = state_.shortcutCaptureFeedback;
    if (!feedback || feedback->contextID != contextID) {
        return std::nullopt;
    }
    return feedback;
}

void SettingsController::setPresetApplicationActionsExpanded(bool expanded) {
    update([&](SettingsState& state) { state.isPresetApplicationActionsExpanded = expanded; });
}

// Stores the choice and drops both recording markers, since the new action may hide the block in
// which the recording was shown.
void SettingsController::selectButtonAction(const ShortcutEditingTarget& pair,
                                            ButtonAction action) {
    d_.settings.setButtonAction(action, pair.button, pair.trigger);
    update([](SettingsState& state) {
        state.shortcutCaptureTarget.reset();
        state.applicationShortcutCaptureProfileID.reset();
    });
}

// Together with startApplicationShortcutRecording() this keeps at most one recording active: each
// clears the other's marker before setting its own. The old feedback goes too, so a previous
// result is not read as that of the new attempt.
void SettingsController::startButtonShortcutRecording(const ShortcutEditingTarget& pair) {
    update([&](SettingsState& state) {
        state.applicationShortcutCaptureProfileID.reset();
        state.shortcutCaptureFeedback.reset();
        state.shortcutCaptureTarget = pair;
    });
}

void SettingsController::cancelButtonShortcutRecording() {
    update([](SettingsState& state) { state.shortcutCaptureTarget.reset(); });
}

// Ends a recording successfully: the shortcut is stored first, and then the feedback appears and
// the recording marker goes in a single update. The log line names the kind of target but not the
// recorded keys.
void SettingsController::completeButtonShortcutCapture(const ShortcutEditingTarget& pair,
                                                       std::uint16_t keyCode,
                                                       std::uint64_t modifierFlags,
                                                       const std::string& keyLabel) {
    d_.settings.setButtonShortcut(
        foundation::CustomKeyboardShortcut{keyCode, modifierFlags, keyLabel}, pair.button,
        pair.trigger);
    if (d_.actionEditor) {
        d_.actionEditor->logger.log("SHORTCUT CAPTURE completed target=button");
    }
    update([&](SettingsState& state) {
        state.shortcutCaptureFeedback =
            ShortcutCaptureFeedback{pair.id(), ShortcutCaptureFeedback::Result::succeeded};
        state.shortcutCaptureTarget.reset();
    });
}

// The part shared by both kinds of recording: it logs the reason and publishes the feedback under
// the given context. It leaves the recording markers alone, so each caller must clear its own
// afterwards.
void SettingsController::failShortcutCapture(const std::string& contextID,
                                             ui::ShortcutCaptureStartFailure failure) {
    if (d_.actionEditor) {
        d_.actionEditor->logger.log("SHORTCUT CAPTURE failed reason=" +
                                    std::string(ui::caseName(failure)));
    }
    // Any failure other than the missing permission is shown as capture being unavailable.
    const auto result = failure == ui::ShortcutCaptureStartFailure::accessibilityPermissionRequired
                            ? ShortcutCaptureFeedback::Result::accessibilityPermissionRequired
                            : ShortcutCaptureFeedback::Result::eventTapUnavailable;
    update([&](SettingsState& state) {
        state.shortcutCaptureFeedback = ShortcutCaptureFeedback{contextID, result};
    });
}

void SettingsController::failButtonShortcutCapture(const ShortcutEditingTarget& pair,
                                                   ui::ShortcutCaptureStartFailure failure) {
    failShortcutCapture(pair.id(), failure);
    update([](SettingsState& state) { state.shortcutCaptureTarget.reset(); });
    if (failure == ui::ShortcutCaptureStartFailure::accessibilityPermissionRequired) {
        // The desktop's counterpart of the trust prompt: accessibility is asked to switch itself
        // on, and the permissions are read again.
        d_.desktop.switchOnAccessibility();
        refreshPermissionStatus();
    }
}

// Stores a shortcut that is already complete, without a recording. Feedback from an earlier
// attempt is removed because it would no longer describe the stored shortcut.
void SettingsController::pickButtonShortcut(const ShortcutEditingTarget& pair,
                                            const foundation::CustomKeyboardShortcut& shortcut) {
    d_.settings.setButtonShortcut(shortcut, pair.button, pair.trigger);
    update([](SettingsState& state) { state.shortcutCaptureFeedback.reset(); });
}

void SettingsController::clearButtonShortcut(const ShortcutEditingTarget& pair) {
    // An empty optional removes the stored shortcut of this pair.
    d_.settings.setButtonShortcut(std::nullopt, pair.button, pair.trigger);
    update([](SettingsState& state) { state.shortcutCaptureFeedback.reset(); });
}

void SettingsController::setRapidPressEnabled(RemoteButton button, bool enabled) {
    d_.settings.setRapidPressEnabled(enabled, button);
}

void SettingsController::endShortcutRecording() {
    // With no recording active, the state is not updated at all, so this can be called freely
    // whenever an editor closes or loses its place.
    if (!state_.shortcutCaptureTarget && !state_.applicationShortcutCaptureProfileID) {
        return;
    }
    update([](SettingsState& state) {
        state.shortcutCaptureTarget.reset();
        state.applicationShortcutCaptureProfileID.reset();
    });
}

// --- Custom application profiles ---

CustomApplicationEditorContent SettingsController::customApplicationEditorContent(
    const ShortcutEditingTarget& pair) const {
    CustomApplicationEditorContent content;
    content.profiles = d_.settings.customApplicationProfiles();
    const auto configured = d_.settings.secondaryButtonBinding(pair.button, pair.trigger);
    content.bound = d_.settings.customApplicationProfile(configured.applicationProfileID);
    // Without a bound profile, the recording flag, learning state and context ID keep their
    // defaults, and only the profile list is filled.
    if (content.bound) {
        const auto& id = content.bound->id;
        content.isRecording = state_.applicationShortcutCaptureProfileID == id;
        // A profile that has no entry in the map has not been through learning since the state was
        // created, and the field keeps its default.
        if (const auto found = state_.customApplicationLearningStates.find(id);
            found != state_.customApplicationLearningStates.end()) {
            content.learning = found->second;
        }
        content.contextID = applicationCaptureContextID(id);
    }
    return content;
}

void SettingsController::bindCustomApplicationProfile(const ShortcutEditingTarget& pair,
                                                      const core::Uuid& id) {
    d_.settings.setButtonApplicationProfileID(id, pair.button, pair.trigger);
}

void SettingsController::chooseCustomApplication(const ShortcutEditingTarget& pair) {
    auto folders = d_.actionEditor ? d_.actionEditor->applicationFolders
                                   : std::vector<std::filesystem::path>{};
    if (folders.empty()) {
        folders = ActionEditorServices::xdgApplicationFolders();
    }
    std::filesystem::path start;
    // There is no break, so the last folder that exists wins. With the user's folder,
    // /usr/local/share/applications and /usr/share/applications all present, the dialog opens in
    // the last. If none exists, the start path stays empty.
    for (const auto& folder : folders) {
        std::error_code error;
        if (std::filesystem::is_directory(folder, error)) {
            start = folder;
        }
    }
    const auto chosen =
        d_.fileDialogs.chooseOpenFile({d_.localization.string("custom_application.picker.title"),
                                       d_.localization.string("common.action.choose"),
                                       {},
                                       {"*.desktop"},
                                       start});
    if (!chosen) {
        return;
    }
    // Only an installed entry counts: the application is then known by its desktop-file ID, and
    // only that entry is ever opened.
    const auto id = desktopFileId(*chosen, folders);
    // A cancelled dialog and a file outside the application folders both leave the settings and
    // the button's binding as they were.
    if (!id) {
        return;
    }
    std::error_code error;
    auto resolved = std::filesystem::canonical(*chosen, error);
    if (error) {
        resolved = *chosen;
    }
    const std::string path = resolved.string();
    const auto profiles = d_.settings.customApplicationProfiles();
    // The desktop-file ID identifies a profile. Choosing the same application again reuses its
    // profile for this button too, so no second one is created.
    const auto existing = std::find_if(profiles.begin(), profiles.end(), [&](const auto& profile) {
        return profile.bundleIdentifier == *id;
    });
    core::Uuid bound;
    if (existing != profiles.end()) {
        // Only the path is refreshed on a copy of the profile; its name, focus strategy, shortcut
        // and recorded target are kept.
        auto profile = *existing;
        profile.applicationPath = path;
        d_.settings.updateCustomApplicationProfile(profile);
        bound = profile.id;
    } else {
        CustomApplicationProfile profile;
        profile.id = core::Uuid::random();
        profile.displayName = desktopEntryName(resolved, d_.localization.locale());
        // When the entry gives no name, the file's stem stands in: "org.example.App.desktop"
        // becomes "org.example.App".
        if (profile.displayName.empty()) {
            profile.displayName = chosen->stem().string();
        }
        profile.bundleIdentifier = *id;
        profile.applicationPath = path;
        // The binding uses the ID that the settings hand back, and it follows the add so that the
        // profile exists before a button refers to it.
        bound = d_.settings.addCustomApplicationProfile(profile);
    }
    d_.settings.setButtonApplicationProfileID(bound, pair.button, pair.trigger);
}

void SettingsController::setCustomApplicationFocusStrategy(
    const core::Uuid& id, foundation::CustomApplicationFocusStrategy strategy) {
    // An unknown ID changes no settings. The recording marker is cleared in either case, because a
    // change of strategy ends a shortcut recording.
    if (auto profile = d_.settings.customApplicationProfile(id)) {
        profile->focusStrategy = strategy;
        d_.settings.updateCustomApplicationProfile(*profile);
    }
    update([](SettingsState& state) { state.applicationShortcutCaptureProfileID.reset(); });
}

void SettingsController::startApplicationShortcutRecording(const core::Uuid& id) {
    update([&](SettingsState& state) {
        state.shortcutCaptureTarget.reset();
        state.shortcutCaptureFeedback.reset();
        state.applicationShortcutCaptureProfileID = id;
    });
}

void SettingsController::cancelApplicationShortcutRecording() {
    update([](SettingsState& state) { state.applicationShortcutCaptureProfileID.reset(); });
}

void SettingsController::completeApplicationFocusShortcutCapture(const core::Uuid& id,
                                                                 std::uint16_t keyCode,
                                                                 std::uint64_t modifierFlags,
                                                                 const std::string& keyLabel) {
    auto profile = d_.settings.customApplicationProfile(id);
    if (!profile) {
        return;
    }
    profile->focusShortcut = foundation::CustomKeyboardShortcut{keyCode, modifierFlags, keyLabel};
    // The edit above touches a local copy and reaches the settings only through this call.
    d_.settings.updateCustomApplicationProfile(*profile);
    if (d_.actionEditor) {
        d_.actionEditor->logger.log("SHORTCUT CAPTURE completed target=application_focus");
    }
    update([&](SettingsState& state) {
        state.shortcutCaptureFeedback = ShortcutCaptureFeedback{
            applicationCaptureContextID(id), ShortcutCaptureFeedback::Result::succeeded};
        state.applicationShortcutCaptureProfileID.reset();
    });
}

void SettingsController::failApplicationFocusShortcutCapture(
    const core::Uuid& id, ui::ShortcutCaptureStartFailure failure) {
    failShortcutCapture(applicationCaptureContextID(id), failure);
    // Clears this editor's own marker, which failShortcutCapture() leaves in place.
    update([](SettingsState& state) { state.applicationShortcutCaptureProfileID.reset(); });
    if (failure == ui::ShortcutCaptureStartFailure::accessibilityPermissionRequired) {
        d_.desktop.switchOnAccessibility();
        refreshPermissionStatus();
    }
}

void SettingsController::clearApplicationFocusShortcut(const core::Uuid& id) {
    if (auto profile = d_.settings.customApplicationProfile(id)) {
        profile->focusShortcut.reset();
        d_.settings.updateCustomApplicationProfile(*profile);
    }
    update([](SettingsState& state) { state.shortcutCaptureFeedback.reset(); });
}

void SettingsController::setLearningState(const core::Uuid& id,
                                          CustomApplicationLearningState learning) {
    // Inserts the state or replaces the earlier one, so each profile has a single learning state.
    update([&](SettingsState& state) { state.customApplicationLearningStates[id] = learning; });
}

// Starts learning which text input to focus. It marks the profile as recording, opens the
// application and returns; finishLearning() does the capture later on the main queue. The user is
// expected to have the wanted input focused by the end of the wait.
void SettingsController::learnCustomApplicationTarget(const core::Uuid& id) {
    // Without accessibility this only asks for the permission. Learning does not resume by itself
    // here and has to be started again.
    if (!state_.accessibilityGranted) {
        requestAccessibilityPermission();
        return;
    }
    const auto profile = d_.settings.customApplicationProfile(id);
    if (!profile || !d_.actionEditor) {
        return;
    }
    auto& services = *d_.actionEditor;
    // From here on each way out must replace this state, or the editor would go on showing a
    // recording. A missing application does so below, and finishLearning() does so for the rest.
    setLearningState(id, CustomApplicationLearningState::recording);
    // The installed entry with the profile's ID, never the stored path.
    const auto application = services.launcher.customApplicationURL(*profile);
    if (!application) {
        setLearningState(id, CustomApplicationLearningState::applicationMissing);
        return;
    }
    // The completion may come on any thread: it only hands over to the main queue, at once on
    // failure and after the wait on success.
    auto finish =
        actionEditorLiveness_.wrap([this, id](bool opened) { finishLearning(id, opened); });
    // The callback can outlive this call, so it owns copies of the wrapped completion and of the
    // ID inside it. The queue is held by reference and must outlive a pending open.
    services.catalog.open(*application, [&mainQueue = services.mainQueue,
                                         finish](desktop::OpenApplicationResult result) mutable {
        const bool opened = !result.error;
        const auto deliver = [finish, opened]() mutable { finish(opened); };
        if (opened) {
            // The wait gives the application time to show its window and the user time to focus
            // the input before the capture runs.
            mainQueue.postAfter(kLearningDelay, deliver);
        } else {
            mainQueue.post(deliver);
        }
    });
}

void SettingsController::finishLearning(const core::Uuid& id, bool opened) {
    // Nothing was opened, so there is no input to capture and no other window to come back from.
    if (!opened) {
        setLearningState(id, CustomApplicationLearningState::openFailed);
        return;
    }
    // Dereferenced without a test: learnCustomApplicationTarget(), which schedules this, returns
    // early when there are no services.
    auto& services = *d_.actionEditor;
    // The profile is read again: edits made during the wait stay.
    auto profile = d_.settings.customApplicationProfile(id);
    // A profile deleted during the wait and an absent capture function both give no target, and
    // learning then ends as failed.
    const auto target = profile && services.captureFocusedTextInput
                            ? services.captureFocusedTextInput(profile->bundleIdentifier)
                            : std::nullopt;
    if (target && profile) {
        // The target and the strategy that uses it are saved together. When no target was
        // captured, neither is touched, so an earlier recording stays usable.
        profile->accessibilityTarget = *target;
        profile->focusStrategy = foundation::CustomApplicationFocusStrategy::recordedAccessibility;
        d_.settings.updateCustomApplicationProfile(*profile);
        setLearningState(id, CustomApplicationLearningState::succeeded);
    } else {
        setLearningState(id, CustomApplicationLearningState::failed);
    }
    // Runs after success and failure alike, since the opened application may be covering the
    // settings window in which the result is shown.
    if (services.bringWindowToFront) {
        services.bringWindowToFront();
    }
}

void SettingsController::testCustomApplication(const core::Uuid& id) {
    const auto profile = d_.settings.customApplicationProfile(id);
    // Returns silently for an unknown profile or without services; the learning state is not
    // involved in a test.
    if (!profile || !d_.actionEditor) {
        return;
    }
    auto& services = *d_.actionEditor;
    // The launcher takes the newest focus request, resolves the installed entry, opens it and
    // focuses it by the profile's strategy, logging the outcome.
    if (!services.launcher.openCustomApplication(*profile)) {
        services.logger.log("APP ACTION unavailable bundle=" + profile->bundleIdentifier +
                            " custom=true");
    }
}

}  // namespace farvox::settings
