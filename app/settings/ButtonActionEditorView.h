#pragma once

#include <QWidget>
#include <vector>

#include "app/settings/SettingsController.h"
#include "platform/core/Coalescer.h"
#include "platform/core/Signal.h"

class QAbstractButton;
class QVBoxLayout;

namespace farvox::automation {
class KeyboardShortcutPicker;
}  // namespace farvox::automation

namespace farvox::ui {
class ShortcutCaptureView;
class SpokenNotice;
}  // namespace farvox::ui

namespace farvox::settings {

class CustomApplicationProfilesEditor;

// The editor of what one remote button does for one press kind: the action picker grouped by
// category, the custom shortcut block (recording through the kit's capture view, or the
// shortcut picker), the custom application section, the rapid-press switch and the note. It
// keeps no state of its own: it draws from the controller's state and the settings and calls
// the controller's operations. Its collaborators (installed applications, shortcut recorder,
// launcher) are the controller's ActionEditorServices, which must be set.
//
// The editor redraws itself (coalesced on the services' main queue) whenever the window's state,
// the settings or the language change; the host keeps one editor per edited pair and replaces it
// when the pair changes. Hiding the editor (the page is left, the window hides) or destroying it
// ends any shortcut recording, so coming back never takes the keyboard without a Record press.
//
// A redraw keeps the keyboard focus on the control it was on, drawn anew; Record moves it to the
// recording's Cancel, the end of a recording back to Record, and both are said to assistive
// technologies ("Press the shortcut now", then the recording's outcome). Esc alone, while
// recording, cancels it.
//
// Widgets are named for tests: "option.<action raw value>", "group.<category raw value>",
// "recordButton", "clearButton", "cancelRecordingButton", "captureFeedback", "rapidPressSwitch",
// "actionNote", "shortcutSummary".
class ButtonActionEditorView final : public QWidget {
    Q_OBJECT
  public:
    ButtonActionEditorView(SettingsController& controller, ShortcutEditingTarget pair,
                           QWidget* parent = nullptr);
    ~ButtonActionEditorView() override;

    const ShortcutEditingTarget& pair() const { return pair_; }
    // Draws again at once (the editor also does so by itself, a main-queue turn after a change).
    void refresh();

    // The recorder of this pair's shortcut while a recording runs, else none.
    ui::ShortcutCaptureView* captureView() const { return captureView_; }
    // The shortcut picker while the action is a custom shortcut, else none.
    automation::KeyboardShortcutPicker* shortcutPicker() const { return picker_; }
    // The custom application section while the action opens a custom application, else none.
    CustomApplicationProfilesEditor* applicationEditor() const { return applicationEditor_; }
    // What was said to assistive technologies last.
    ui::SpokenNotice* notice() const { return notice_; }
    // Gives the focus to the chosen action, else to the first control.
    void focusFirstControl();

  protected:
    void hideEvent(QHideEvent* event) override;

  private:
    void rebuild();
    QWidget* makeGroups(const ButtonActionEditorContent& content);
    QWidget* makeShortcutBlock(const ButtonActionEditorContent& content);
    QWidget* makeRapidPressBlock(const ButtonActionEditorContent& content);
    void updateCapture(bool recording);
    // Where the focus goes after a redraw that took the control it was on (named `focusedName`).
    QWidget* focusAfterRedraw(const QString& focusedName, bool recording) const;

    SettingsController& controller_;
    ShortcutEditingTarget pair_;
    QVBoxLayout* column_ = nullptr;
    // What a rebuild replaces; the capture view, the picker and the application section live on
    // while they are wanted, so a redraw never restarts a recording or resets the picker.
    std::vector<QWidget*> blocks_;
    QWidget* shortcutHost_ = nullptr;
    QWidget* shortcutIdle_ = nullptr;
    QWidget* recordingBar_ = nullptr;
    ui::ShortcutCaptureView* captureView_ = nullptr;
    automation::KeyboardShortcutPicker* picker_ = nullptr;
    CustomApplicationProfilesEditor* applicationEditor_ = nullptr;
    QWidget* applicationHost_ = nullptr;
    ui::SpokenNotice* notice_ = nullptr;
    bool wasRecording_ = false;
    core::Coalescer redraw_;
    std::vector<core::Subscription> subscriptions_;
};

}  // namespace farvox::settings
