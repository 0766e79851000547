/*
 * Shows one snapshot of the controller's state as a body widget that refresh() throws away and
 * builds anew, with a capture host below it that stays. refresh() hands the snapshot to the
 * functions that make the tiles and the bound profile's parts, and last to updateCapture(), which
 * brings the longer-lived capture view into line with it. Clicks change nothing here directly: the
 * handlers call the controller, and the result shows with the next refresh(). The handlers hold
 * copies of profile ids, because the snapshot is gone by the time a click arrives.
 */
#include "app/settings/CustomApplicationProfilesEditor.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/settings/ActionEditorPieces.h"
#include "app/settings/PageBuilding.h"
#include "app/ui/ShortcutCaptureView.h"

namespace farvox::settings {

using namespace PageBuilding;
using namespace ActionEditorPieces;
using foundation::CustomApplicationFocusStrategy;

namespace {

// Takes the widget out of the tree at once but leaves its deletion to the event loop, so a
// refresh() set off by a click in the old body does not destroy the clicked tile inside its own
// signal. Null is accepted, as in the first refresh(), when there is no body yet.
void discard(QWidget* widget) {
    if (widget) {
        widget->hide();
        widget->setParent(nullptr);
        widget->deleteLater();
    }
}

// Changes only WindowText, the role a QLabel draws its text with. The label's own palette goes
// into tintColor() because some tints are derived from it. Returning the same label lets the call
// wrap the one that makes it.
QLabel* tinted(QLabel* label, StatusTint tint) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, tintColor(tint, palette));
    label->setPalette(palette);
    return label;
}

}  // namespace

CustomApplicationProfilesEditor::CustomApplicationProfilesEditor(SettingsController& controller,
                                                                 ShortcutEditingTarget pair,
                                                                 QWidget* parent)
    : QWidget(parent), controller_(controller), pair_(pair) {
    setObjectName("customApplicationEditor");
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    // Made once and placed next to the body, not inside it, so that replacing the body leaves a
    // running capture view untouched.
    captureHost_ = new QWidget(this);
    auto* captureColumn = new QVBoxLayout(captureHost_);
    captureColumn->setContentsMargins(0, 0, 0, 0);
    column_->addWidget(captureHost_);
    // Comes last because refresh() ends in updateCapture(), which may add a view to the capture
    // host's layout.
    refresh();
}

void CustomApplicationProfilesEditor::refresh() {
    // Body and capture view are both drawn from this one snapshot, so they agree on the bound
    // profile and on whether a recording runs.
    const auto content = controller_.customApplicationEditorContent(pair_);
    discard(body_);
    body_ = new QWidget;
    auto* column = new QVBoxLayout(body_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    const auto& localization = controller_.dependencies().localization;
    column->addWidget(
        sizedText(q(localization.string("custom_application.target")), 14, QFont::DemiBold));
    column->addWidget(makeTiles(content));
    if (!content.bound) {
        auto* missing =
            tinted(sizedText(q(localization.string("custom_application.not_configured")), 12,
                             QFont::Normal, false, true),
                   StatusTint::orange);
        missing->setObjectName("notConfigured");
        column->addWidget(missing);
    } else {
        column->addWidget(makeBoundProfile(content));
    }
    // Index 0 keeps the body above the capture host, which is the only item left in the column
    // once the old body has gone.
    column_->insertWidget(0, body_);
    body_->show();
    updateCapture(content);
}

QWidget* CustomApplicationProfilesEditor::makeTiles(const CustomApplicationEditorContent& content) {
    auto* grid = new AdaptiveGrid(150, 8);
    grid->setObjectName("profileTiles");
    // An empty optional equals no id, so with nothing bound no tile below is drawn as chosen.
    const auto boundId = content.bound ? std::optional(content.bound->id) : std::nullopt;
    for (const auto& profile : content.profiles) {
        const bool bound = boundId == profile.id;
        auto* tile = new ChoiceTile(q(profile.displayName), bound, "checkmark.circle.fill", "app",
                                    ChoiceTile::Look{0.12, 0.5, 0.04, 36, 7, false});
        tile->setObjectName(QStringLiteral("profile.") + q(profile.id.toString()));
        // A copy for the handler: `profile` refers into the snapshot, which lives only as long as
        // the refresh() that made it.
        const auto id = profile.id;
        connect(tile, &QAbstractButton::clicked, this,
                [this, id] { controller_.bindCustomApplicationProfile(pair_, id); });
        grid->addTile(tile);
    }
    const auto& localization = controller_.dependencies().localization;
    // Added after the loop, so it follows the stored profiles and is the only tile when there are
    // none.
    auto* add = symbolButton(q(localization.string("custom_application.add")), "plus", false);
    add->setObjectName("addApplication");
    add->setMinimumHeight(36);
    QFont font = add->font();
    font.setPixelSize(13);
    font.setWeight(QFont::DemiBold);
    add->setFont(font);
    connect(add, &QPushButton::clicked, this,
            [this] { controller_.chooseCustomApplication(pair_); });
    grid->addTile(add);
    return grid;
}

// Needs content.bound to hold a profile: it is dereferenced here and in the two block functions
// without a test, and refresh() calls this only in its bound branch.
QWidget* CustomApplicationProfilesEditor::makeBoundProfile(
    const CustomApplicationEditorContent& content) {
    const auto& localization = controller_.dependencies().localization;
    const auto& profile = *content.bound;
    auto* host = new QWidget;
    auto* column = new QVBoxLayout(host);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    column->addWidget(divider());
    column->addWidget(sizedText(q(localization.string("custom_application.focus_strategy")), 14,
                                QFont::DemiBold));

    auto* options = new QWidget;
    auto* row = new QHBoxLayout(options);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    const std::pair<CustomApplicationFocusStrategy, const char*> strategies[] = {
        {CustomApplicationFocusStrategy::none, "custom_application.focus.none"},
        {CustomApplicationFocusStrategy::keyboardShortcut, "custom_application.focus.shortcut"},
        {CustomApplicationFocusStrategy::recordedAccessibility,
         "custom_application.focus.recorded"},
    };
    // One tile per strategy, the stored one drawn as chosen. With keyboardShortcut stored, the
    // second tile is marked and the shortcut block follows the row; with none stored, the first is
    // marked and the test button comes directly after the row.
    for (const auto& [strategy, key] : strategies) {
        auto* option = new ChoiceTile(q(localization.string(key)),
                                      profile.focusStrategy == strategy, "checkmark.circle.fill",
                                      "circle", ChoiceTile::Look{0.12, 0.5, 0.04, 36, 6, true});
        option->setObjectName(QStringLiteral("strategy.") + q(core::rawValue(strategy)));
        const auto id = profile.id;
        // Copied like the id, since the array of strategies ends with this function while the
        // handler stays with the tile.
        const auto chosen = strategy;
        connect(option, &QAbstractButton::clicked, this,
                [this, id, chosen] { controller_.setCustomApplicationFocusStrategy(id, chosen); });
        // The same stretch for each option shares the row's width among them, whatever the length
        // of their texts.
        row->addWidget(option, 1);
    }
    column->addWidget(options);

    // A profile has one strategy, so at most one of the two blocks is built.
    if (profile.focusStrategy == CustomApplicationFocusStrategy::keyboardShortcut) {
        column->addWidget(makeFocusShortcutBlock(content));
    }
    if (profile.focusStrategy == CustomApplicationFocusStrategy::recordedAccessibility) {
        column->addWidget(makeLearningBlock(content));
    }
    auto* testRow = new QWidget;
    auto* testLayout = new QHBoxLayout(testRow);
    testLayout->setContentsMargins(0, 0, 0, 0);
    auto* test = button(q(localization.string("custom_application.test")), true);
    test->setObjectName("testApplication");
    const auto id = profile.id;
    connect(test, &QPushButton::clicked, this,
            [this, id] { controller_.testCustomApplication(id); });
    testLayout->addWidget(test);
    // The stretch takes the spare width, which leaves the test button at its own size at the start
    // of the row.
    testLayout->addStretch(1);
    column->addWidget(testRow);
    return host;
}

QWidget* CustomApplicationProfilesEditor::makeFocusShortcutBlock(
    const CustomApplicationEditorContent& content) {
    const auto& localization = controller_.dependencies().localization;
    const auto& profile = *content.bound;
    auto* host = new QWidget;
    host->setObjectName("focusShortcutBlock");
    auto* column = new QVBoxLayout(host);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(
        sizedText(q(localization.string("custom_application.shortcut.editor_instructions")), 12,
                  QFont::Normal, true, true));
    // During a recording the bar with its cancel action stands in for the summary, both buttons
    // and the feedback, so no second recording can be started from this block.
    if (content.isRecording) {
        column->addWidget(recordingBar(
            localization, [this] { controller_.cancelApplicationShortcutRecording(); }));
        return host;
    }
    auto* row = new QWidget;
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(10);
    // The summary takes the spare width through its stretch of 1, and the two buttons after it
    // keep their own.
    rowLayout->addWidget(shortcutSummary(profile.focusShortcut, localization,
                                         controller_.dependencies().settings.dictationKey()),
                         1);
    auto* record =
        button(q(localization.string(profile.focusShortcut ? "shortcut.action.record_again"
                                                           : "shortcut.action.record")),
               true);
    record->setObjectName("recordFocusShortcut");
    const auto id = profile.id;
    connect(record, &QPushButton::clicked, this,
            [this, id] { controller_.startApplicationShortcutRecording(id); });
    auto* clear = button(q(localization.string("common.action.clear")));
    clear->setObjectName("clearFocusShortcut");
    // Clearing is offered only while a shortcut is stored; the same test picks the other button's
    // text, "record" or "record again".
    clear->setEnabled(profile.focusShortcut.has_value());
    connect(clear, &QPushButton::clicked, this,
            [this, id] { controller_.clearApplicationFocusShortcut(id); });
    rowLayout->addWidget(record);
    rowLayout->addWidget(clear);
    column->addWidget(row);
    // Looked up by the snapshot's context id; a null result adds no row.
    if (auto* feedback = captureFeedback(controller_, content.contextID)) {
        column->addWidget(feedback);
    }
    return host;
}

QWidget* CustomApplicationProfilesEditor::makeLearningBlock(
    const CustomApplicationEditorContent& content) {
    const auto& localization = controller_.dependencies().localization;
    const auto& profile = *content.bound;
    auto* host = new QWidget;
    host->setObjectName("learningBlock");
    auto* column = new QVBoxLayout(host);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(
        sizedText(q(localization.string("custom_application.accessibility.learn_help")), 12,
                  QFont::Normal, true, true));
    auto* row = new QWidget;
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(10);
    auto* learn = button(q(localization.string("custom_application.accessibility.learn")), true);
    learn->setObjectName("learnTarget");
    // `learning` is optional and an empty one differs from `recording`, so the button is off only
    // while a recording runs and on both before the first attempt and after one has ended.
    learn->setEnabled(content.learning != CustomApplicationLearningState::recording);
    const auto id = profile.id;
    connect(learn, &QPushButton::clicked, this,
            [this, id] { controller_.learnCustomApplicationTarget(id); });
    rowLayout->addWidget(learn);
    // Tells whether a target is stored, apart from how the latest attempt went. A profile with a
    // stored target that is being learned again shows the green text here and the attempt's state
    // in the line below.
    const bool recorded = profile.accessibilityTarget.has_value();
    auto* status = tinted(
        sizedText(
            q(localization.string(recorded ? "custom_application.accessibility.recorded"
                                           : "custom_application.accessibility.not_recorded")),
            12, QFont::Medium),
        recorded ? StatusTint::green : StatusTint::orange);
    status->setObjectName("targetStatus");
    rowLayout->addWidget(status);
    rowLayout->addStretch(1);
    column->addWidget(row);
    if (content.learning) {
        const auto line = learningStateLine(*content.learning);
        // Uses the editor's own palette, as the new label has not joined the tree yet.
        auto* state = statusLabel(q(localization.string(line.key)), line.symbol,
                                  tintColor(line.tint, palette()), false);
        state->setObjectName("learningState");
        // The untranslated key stays readable on the widget, so the state can be told whatever the
        // language of the text.
        state->setProperty("textKey", q(line.key));
        column->addWidget(state);
    }
    return host;
}

// Compares the profile that should be recorded for with the one the present view serves. If A is
// recording and the snapshot still says A, the view stays as it is; if it says B, A's view goes
// and a new one is made; if it says none, the view goes and nothing replaces it. A redraw in
// mid-recording therefore does not interrupt the capture.
void CustomApplicationProfilesEditor::updateCapture(const CustomApplicationEditorContent& content) {
    const auto wanted =
        content.isRecording && content.bound ? std::optional(content.bound->id) : std::nullopt;
    if (captureView_ && capturing_ != wanted) {
        discard(captureView_);
        captureView_ = nullptr;
        // Reset together with the view, so that capturing_ holds an id only while a view exists.
        capturing_.reset();
    }
    // Either nothing is to be recorded, or the view that passed the comparison above already
    // serves the right profile.
    if (!wanted || captureView_) {
        return;
    }
    // Dereferenced without a test: the dependencies must hold the action editor's services
    // whenever a recording can run.
    auto& services = *controller_.dependencies().actionEditor;
    captureView_ =
        new ui::ShortcutCaptureView(services.makeCaptureMonitor, services.mainQueue, captureHost_);
    captureView_->setObjectName("shortcutCapture");
    // One pixel high, so the visible view takes next to no room below the body.
    captureView_->setFixedHeight(1);
    // Fixed for the life of this view: its results go to the profile it was made for, whichever
    // one is bound when they arrive.
    const auto id = *wanted;
    captureView_->setOnCapture(
        [this, id](std::uint16_t keyCode, std::uint64_t flags, const std::string& label) {
            controller_.completeApplicationFocusShortcutCapture(id, keyCode, flags, label);
        });
    captureView_->setOnFailure([this, id](ui::ShortcutCaptureStartFailure failure) {
        controller_.failApplicationFocusShortcutCapture(id, failure);
    });
    // The prompt says why nothing happened, and the recording goes on.
    captureView_->setOnUnrecordableKey(
        [this] { sayKeyNotRecordable(this, controller_.dependencies().localization); });
    captureHost_->layout()->addWidget(captureView_);
    capturing_ = id;
    // Shown only after the callbacks are set and the view is in the layout, so nothing it reports
    // once visible finds a callback missing.
    captureView_->setVisible(true);
}

}  // namespace farvox::settings
