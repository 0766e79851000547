/*
 * A plain-text field that mirrors its host's text, reports edits with what caused them, and tells
 * the host whether typing can reach it. The host's state comes in through update(); user edits go
 * out through the text handler, tagged by whichever event handler is running at the time. Focus,
 * visibility and activation events all end in refresh(), which first tries the pending focus
 * request and then posts a snapshot if it differs from the last. The last applied request and the
 * last published snapshot are what make repeated refreshes harmless.
 */
#include "app/onboarding/view/OnboardingTranscriptEditor.h"

#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>

namespace farvox::onboarding::view {

OnboardingTranscriptEditor::OnboardingTranscriptEditor(core::Scheduler& mainQueue,
                                                       KeyPressOriginProbe* probe, QWidget* parent)
    : QPlainTextEdit(parent), mainQueue_(mainQueue), probe_(probe) {
    setFrameShape(QFrame::NoFrame);
    setBackgroundVisible(false);
    viewport()->setAutoFillBackground(false);
    setUndoRedoEnabled(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Tab leaves the field for the next control (a dictated text has no tabs), so the keyboard
    // never stays caught in it.
    setTabChangesFocus(true);
    QFont editorFont = font();
    editorFont.setPixelSize(15);
    setFont(editorFont);
    document()->setDocumentMargin(10);
    connect(this, &QPlainTextEdit::textChanged, this, [this] { textEdited(); });
    // The first snapshot goes out at once: nothing shown yet.
    refresh();
}

OnboardingTranscriptEditor::~OnboardingTranscriptEditor() {
    guard_.revoke();
}

void OnboardingTranscriptEditor::update(const State& state) {
    state_ = state;
    // Replacing the text resets the cursor and the undo history, so a host that merely echoes what
    // was typed must not reach setPlainText. The flag keeps textEdited() from reporting the host's
    // own text back, as textChanged fires inside the call.
    if (toPlainText().toStdString() != state_.text) {
        settingText_ = true;
        setPlainText(QString::fromStdString(state_.text));
        settingText_ = false;
    }
    refresh();
}

TranscriptFocus OnboardingTranscriptEditor::currentFocus() const {
    TranscriptFocus focus;
    const QWidget* host = window();
    focus.editorMounted = isVisible() && host != nullptr && host->isVisible();
    if (focus.editorMounted) {
        focus.windowKey = host->isActiveWindow();
        focus.firstResponder = host->focusWidget() == this;
    }
    return focus;
}

void OnboardingTranscriptEditor::keyPressEvent(QKeyEvent* event) {
    // Only a key press of the window system can be the user's; one sent by the program is not.
    auto origin = TranscriptEditOrigin::program;
    if (event->spontaneous()) {
        origin = TranscriptEditOrigin::keyboard;
        if (probe_ != nullptr) {
            switch (probe_->originOfKeyPress(event->nativeScanCode())) {
                case KeyPressOrigin::keyboard:
                    break;
                case KeyPressOrigin::posted:
                    origin = TranscriptEditOrigin::program;
                    break;
                case KeyPressOrigin::unknown:
                    origin = TranscriptEditOrigin::unknown;
                    break;
            }
        }
    }
    // The base handler emits textChanged before it returns, so textEdited() reads the origin set
    // here. The former value is put back rather than cleared, in case one event is handled inside
    // another.
    const auto outer = editOrigin_;
    editOrigin_ = origin;
    QPlainTextEdit::keyPressEvent(event);
    editOrigin_ = outer;
}

void OnboardingTranscriptEditor::inputMethodEvent(QInputMethodEvent* event) {
    // An input method's commit is never the user typing on the keyboard.
    const auto outer = editOrigin_;
    editOrigin_ = TranscriptEditOrigin::program;
    QPlainTextEdit::inputMethodEvent(event);
    editOrigin_ = outer;
}

void OnboardingTranscriptEditor::focusInEvent(QFocusEvent* event) {
    QPlainTextEdit::focusInEvent(event);
    refresh();
}

void OnboardingTranscriptEditor::focusOutEvent(QFocusEvent* event) {
    QPlainTextEdit::focusOutEvent(event);
    refresh();
}

void OnboardingTranscriptEditor::showEvent(QShowEvent* event) {
    QPlainTextEdit::showEvent(event);
    refresh();
}

void OnboardingTranscriptEditor::hideEvent(QHideEvent* event) {
    QPlainTextEdit::hideEvent(event);
    refresh();
}

void OnboardingTranscriptEditor::changeEvent(QEvent* event) {
    QPlainTextEdit::changeEvent(event);
    // Only the activation of the editor's own window reaches it.
    if (event->type() == QEvent::ActivationChange || event->type() == QEvent::ParentChange) {
        refresh();
    }
}

void OnboardingTranscriptEditor::textEdited() {
    if (settingText_) {
        return;
    }
    const auto text = toPlainText().toStdString();
    // The signal can also come without a change of the characters, for instance for formatting.
    // Storing the text before the handler runs means that a host answering with the same text
    // finds nothing to replace.
    if (text == state_.text) {
        return;
    }
    state_.text = text;
    if (textHandler_) {
        textHandler_(text, editOrigin_.value_or(TranscriptEditOrigin::program));
    }
}

void OnboardingTranscriptEditor::applyFocusRequestIfNeeded() {
    // No request has been applied at first, so even request number 0 asks for the focus once the
    // editor is active.
    if (!state_.isActive || appliedFocusRequest_ == state_.focusRequest) {
        return;
    }
    QWidget* host = window();
    if (!isVisible() || host == nullptr || !host->isVisible()) {
        return;
    }
    setFocus(Qt::OtherFocusReason);
    // A window that refused stays asked: tried again on the next update, show or activation.
    if (host->focusWidget() == this) {
        appliedFocusRequest_ = state_.focusRequest;
    }
}

void OnboardingTranscriptEditor::publishFocusSnapshotIfChanged() {
    const auto snapshot = currentFocus();
    if (lastPublished_ == snapshot) {
        return;
    }
    lastPublished_ = snapshot;
    // The snapshot is copied, so a later change does not alter a report already queued, while the
    // handler is looked up only when the report runs. A handler set right after construction
    // therefore still gets the first snapshot.
    mainQueue_.post(guard_.wrap([this, snapshot] {
        if (focusHandler_) {
            focusHandler_(snapshot);
        }
    }));
}

void OnboardingTranscriptEditor::refresh() {
    // The request goes first so that the snapshot already shows whether the focus was taken.
    applyFocusRequestIfNeeded();
    publishFocusSnapshotIfChanged();
}

}  // namespace farvox::onboarding::view
