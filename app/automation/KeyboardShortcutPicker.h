#pragma once

#include <QWidget>
#include <array>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "app/automation/KeyTable.h"
#include "app/automation/KeyboardShortcutPickerState.h"
#include "app/foundation/LocalizationStore.h"
#include "platform/core/Signal.h"

class QAbstractButton;

namespace farvox::automation {

// The view with which the user chooses the keyboard shortcut that a remote button sends,
// without pressing the keys: a common preset, or an on-screen key with modifier toggles, or a
// modifier key pressed alone. It marks the choice equal to the current shortcut and reports
// each choice through `onSelect`; it stores nothing. The embedding view keeps the reported
// shortcut and passes it back with setShortcut, which moves the marks.
//
// Buttons are named for tests and accessibility: "mode.<mode>", "preset.<preset>",
// "modifier.<modifier>", "key.<key id>" and "standalone.<modifier>" (raw values). Its texts
// follow the interface language while it is open.
class KeyboardShortcutPicker final : public QWidget {
  public:
    using SelectHandler = std::function<void(const foundation::CustomKeyboardShortcut&)>;

    KeyboardShortcutPicker(std::optional<foundation::CustomKeyboardShortcut> shortcut,
                           KeyboardShortcutSelectionMode selectionMode, SelectHandler onSelect,
                           foundation::LocalizationStore& localization,
                           std::uint16_t dictationKey = kDefaultDictationKey,
                           QWidget* parent = nullptr);

    void setShortcut(std::optional<foundation::CustomKeyboardShortcut> shortcut);
    const KeyboardShortcutPickerState& state() const { return state_; }

  private:
    QWidget* makeModeControl();
    QWidget* makePresetsHalf();
    QWidget* makeKeyboardHalf();
    QWidget* makeModifierToggles();
    QWidget* makeKeyGroup(const StandardKeyboardGrid& grid);
    QWidget* makeStandaloneModifiers();
    QWidget* makeSection(const char* titleKey, const char* helpKey, QWidget* content);
    // Keeps the button's mark in step with `isSelected` from now on.
    QAbstractButton* track(QAbstractButton* button, std::function<bool()> isSelected);
    void report(const foundation::CustomKeyboardShortcut& shortcut);
    void showMode(KeyboardShortcutSelectionMode mode);
    void refresh();
    // Writes the text now and again after each change of the interface language.
    void translate(std::function<void()> write);
    void retranslate();

    KeyboardShortcutPickerState state_;
    SelectHandler onSelect_;
    foundation::LocalizationStore& localization_;
    std::uint16_t dictationKey_;
    std::vector<std::pair<QAbstractButton*, std::function<bool()>>> marks_;
    std::vector<std::pair<QAbstractButton*, const StandardKeyboardKey*>> keys_;
    std::array<QAbstractButton*, 2> modeButtons_{};
    QWidget* presetsHalf_ = nullptr;
    QWidget* keyboardHalf_ = nullptr;
    std::vector<std::function<void()>> texts_;
    core::Subscription localeChanges_;
};

}  // namespace farvox::automation
