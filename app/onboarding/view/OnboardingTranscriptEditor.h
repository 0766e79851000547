#pragma once

#include <QPlainTextEdit>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/onboarding/VoiceAttemptLog.h"
#include "app/onboarding/view/KeyPressOrigin.h"
#include "platform/core/LivenessGuard.h"
#include "platform/core/Scheduler.h"

namespace farvox::onboarding::view {

// The voice test's typing target: a plain-text editor of the onboarding page into which the
// user's dictation tool types. It takes the keyboard focus once per focus request of its host and
// reports whether typing can reach it, as a focus snapshot:
// - mounted: the editor is shown in a visible window;
// - windowKey: that window is the active window;
// - firstResponder: the editor is that window's focus widget (whether the window is active or
//   not).
// Snapshots are edge-triggered (only a change is reported, the first one always) and arrive on a
// later turn of the main queue, never inside the change that caused them and never after the
// editor is gone. Main thread only.
class OnboardingTranscriptEditor final : public QPlainTextEdit {
    Q_OBJECT
  public:
    using FocusHandler = std::function<void(const TranscriptFocus&)>;
    using TextHandler = std::function<void(const std::string& text, TranscriptEditOrigin origin)>;

    // What the host hands over on each update.
    struct State {
        std::string text;
        // Each new value asks once for the keyboard focus.
        std::int64_t focusRequest = 0;
        // Focus requests are honoured only while the editor is active.
        bool isActive = false;
    };

    // `probe` (may be null: every key press of the window system counts as the keyboard's)
    // outlives the editor, as does `mainQueue`. A key press the probe cannot place is reported
    // as of unknown origin.
    OnboardingTranscriptEditor(core::Scheduler& mainQueue, KeyPressOriginProbe* probe,
                               QWidget* parent = nullptr);
    ~OnboardingTranscriptEditor() override;

    void setFocusHandler(FocusHandler handler) { focusHandler_ = std::move(handler); }
    void setTextHandler(TextHandler handler) { textHandler_ = std::move(handler); }
    // Takes the host's state: a different text replaces the editor's without being reported
    // back; then the pending focus request and the snapshot.
    void update(const State& state);

    // The snapshot as it is now (what the next report would carry).
    TranscriptFocus currentFocus() const;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void textEdited();
    void applyFocusRequestIfNeeded();
    void publishFocusSnapshotIfChanged();
    // The focus request step, then the snapshot step.
    void refresh();

    core::Scheduler& mainQueue_;
    KeyPressOriginProbe* probe_;
    FocusHandler focusHandler_;
    TextHandler textHandler_;
    State state_;
    std::optional<std::int64_t> appliedFocusRequest_;
    std::optional<TranscriptFocus> lastPublished_;
    bool settingText_ = false;
    // What made the event being handed to the editor.
    std::optional<TranscriptEditOrigin> editOrigin_;
    core::LivenessGuard guard_;  // last: dies first
};

}  // namespace farvox::onboarding::view
