/*
 * Draws the editor of one button press from content that the controller computes, and hands each
 * user choice straight back to the controller. Control runs in a loop: a click calls the
 * controller, the change is signalled, the coalescer asks for a redraw, and rebuild() draws from
 * newly read content. A redraw replaces the tiles, the rapid-press block and the note, but keeps
 * the shortcut and application hosts while the content still shows them. The capture view follows
 * the recording flag, and comparing that flag with wasRecording_ decides where the focus goes and
 * what is spoken.
 */
#include "app/settings/ButtonActionEditorView.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QVBoxLayout>

#include "app/automation/KeyboardShortcutPicker.h"
#include "app/settings/ActionEditorPieces.h"
#include "app/settings/CustomApplicationProfilesEditor.h"
#include "app/settings/PageBuilding.h"
#include "app/ui/FocusOrder.h"
#include "app/ui/ShortcutCaptureView.h"
#include "app/ui/SpokenNotice.h"
#include "app/ui/Symbols.h"

namespace farvox::settings {

using namespace PageBuilding;
using namespace ActionEditorPieces;
using foundation::ButtonAction;
using foundation::ButtonActionCategory;

namespace {

// Takes a widget out of the tree now and deletes it later: a redraw may run inside a handler of
// one of its children.
void discard(QWidget* widget) {
    // Null is accepted, so callers can pass members that are not set at the moment.
    if (widget) {
        // Hidden first, because a widget without a parent counts as a window of its own. Once
        // detached it is no longer found by findChildren(), so the focus lookup after a redraw
        // cannot pick a control that is about to be deleted.
        widget->hide();
        widget->setParent(nullptr);
        widget->deleteLater();
    }
}

// Stacks the widgets in a new host that has no parent yet, so the caller must place it. Null
// entries are skipped, which lets a caller list an optional widget inline; such a widget is not
// adopted and stays the caller's to delete.
QWidget* columnOf(std::initializer_list<QWidget*> widgets, int spacing) {
    auto* host = new QWidget;
    auto* column = new QVBoxLayout(host);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    for (auto* widget : widgets) {
        if (widget) {
            column->addWidget(widget);
        }
    }
    return host;
}

}  // namespace

// The actionEditor pointer is dereferenced in the initialiser list already, so a host has to check
// it before making an editor, as makeActionEditor() does for the mapping page.
ButtonActionEditorView::ButtonActionEditorView(SettingsController& controller,
                                               ShortcutEditingTarget pair, QWidget* parent)
    : QWidget(parent),
      controller_(controller),
      pair_(pair),
      redraw_(controller.dependencies().actionEditor->mainQueue, [this] { rebuild(); }) {
    setObjectName("mapping-action-editor");
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(16);
    // A child of the editor but in neither column_ nor blocks_, so redraws leave it alone and it
    // can speak about a recording that ended in the same redraw.
    notice_ = new ui::SpokenNotice(this);
    auto& dependencies = controller_.dependencies();
    // Observers hear a change before it is stored: redraw a main-queue turn later.
    subscriptions_.push_back(controller_.stateChanged.connect([this] { redraw_.request(); }));
    // One operation may signal through both the state and the settings; both ask the same
    // coalescer, so the editor need not be drawn once for each.
    subscriptions_.push_back(
        dependencies.settings.objectWillChange().connect([this] { redraw_.request(); }));
    subscriptions_.push_back(dependencies.localization.localeChanged.connect(
        [this](const std::string&) { redraw_.request(); }));
    // wasRecording_ is still false here, so an editor made while its pair is being recorded starts
    // its capture view and says the prompt in this first draw.
    rebuild();
}

ButtonActionEditorView::~ButtonActionEditorView() {
    // Closed by the page (its edited pair changed or went): a recording of it ends with it. A
    // host that only rebuilds keeps the pair and the recording.
    if (controller_.state().mappingEditingTarget != pair_) {
        // This may signal a state change to the handlers above, which use redraw_. The members are
        // still alive in the destructor's body, and since subscriptions_ is declared after redraw_
        // it is destroyed before it.
        controller_.endShortcutRecording();
    }
}

void ButtonActionEditorView::refresh() {
    rebuild();
}

void ButtonActionEditorView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // The page was left, or the window hidden or minimised: the capture view stops on its own,
    // and the state forgets the recording, so showing the editor again never takes the keyboard
    // by itself. A host that only moves the editor keeps the recording.
    const auto* top = window();
    // A hide event also comes when only a parent is hidden. The section test covers a switch to
    // another page, and it works because the state names the new section by the time the old page
    // is hidden; with the window showing and the mapping section selected, the recording stays.
    if (!top->isVisible() || top->isMinimized() ||
        controller_.state().selectedSection != SettingsSection::mapping) {
        controller_.endShortcutRecording();
    }
}

void ButtonActionEditorView::rebuild() {
    // A local copy: taking the focus away or hiding widgets below can run other handlers, and the
    // whole redraw must still draw one consistent state.
    const auto content = controller_.buttonActionEditorContent(pair_);
    // The control with the focus goes with the redraw: the focus leaves it quietly first (else it
    // would move on to the window's next control) and comes back to its successor.
    QString focusedName;
    bool focusWasHere = false;
    // The window's own focus, which it keeps while the window is not active.
    if (auto* focused = window()->focusWidget(); focused && isAncestorOf(focused)) {
        focusWasHere = true;
        // The focus can stay where it is when its block outlives this redraw. The picker counts
        // only while nothing is recorded, because a recording hides it.
        const bool kept = (picker_ && picker_->isAncestorOf(focused) && !content.isRecording) ||
                          (applicationHost_ && applicationHost_->isAncestorOf(focused) &&
                           content.showsApplicationBlock);
        if (!kept) {
            // The name is remembered instead of the pointer, since the control itself is discarded
            // and its successor is found by name.
            focusedName = focused->objectName();
            focused->clearFocus();
        }
    }
    for (auto* block : blocks_) {
        discard(block);
    }
    blocks_.clear();
    // Deleting a layout item does not delete its widget. The shortcut and application hosts remain
    // children of the editor and are added again below, so the order of the blocks is built anew
    // each time.
    while (column_->count() > 0) {
        delete column_->takeAt(0);
    }

    column_->addWidget(makeGroups(content));
    // Only widgets noted in blocks_ are discarded by the next redraw. The shortcut and application
    // hosts are left out of the list on purpose, as they have to survive it.
    blocks_.push_back(column_->itemAt(column_->count() - 1)->widget());

    if (content.showsShortcutBlock) {
        column_->addWidget(makeShortcutBlock(content));
    } else if (shortcutHost_) {
        // The picker, the recording bar, the idle row and the capture view go with their host, so
        // all their pointers are cleared together. A captureView_ left set would make
        // updateCapture() discard a view that is already on its way out.
        discard(shortcutHost_);
        shortcutHost_ = nullptr;
        shortcutIdle_ = nullptr;
        recordingBar_ = nullptr;
        captureView_ = nullptr;
        picker_ = nullptr;
    }

    if (content.showsApplicationBlock) {
        // The tinted host and the editor inside it are made and dropped as a pair. An existing
        // editor is only refreshed, so it keeps its widgets and the focus in them.
        if (!applicationHost_) {
            applicationEditor_ = new CustomApplicationProfilesEditor(controller_, pair_);
            applicationHost_ = tintedBlock(applicationEditor_);
            applicationHost_->setObjectName("customApplicationBlock");
        } else {
            applicationEditor_->refresh();
        }
        column_->addWidget(applicationHost_);
    } else if (applicationHost_) {
        discard(applicationHost_);
        applicationHost_ = nullptr;
        applicationEditor_ = nullptr;
    }

    if (content.showsRapidPressBlock) {
        column_->addWidget(makeRapidPressBlock(content));
        blocks_.push_back(column_->itemAt(column_->count() - 1)->widget());
    }

    if (content.note) {
        auto* note =
            sizedText(q(controller_.dependencies().localization.string(content.note->key)), 12,
                      QFont::Normal, content.note->tint == StatusTint::secondary, true);
        // sizedText() already dims a secondary note; the other tints need the text colour set in
        // the label's own palette.
        if (content.note->tint != StatusTint::secondary) {
            QPalette palette = note->palette();
            palette.setColor(QPalette::WindowText, tintColor(content.note->tint, palette));
            note->setPalette(palette);
        }
        note->setObjectName("actionNote");
        // The key stays readable beside the translated text, so the note can be recognised in
        // whatever language is shown.
        note->setProperty("textKey", q(content.note->key));
        column_->addWidget(note);
        blocks_.push_back(note);
    }
    // Qt shows a widget added to the layout of a visible parent only on a later turn of the event
    // loop. The blocks are shown now because the focus lookup below accepts only controls that are
    // not hidden.
    for (int index = 0; index < column_->count(); ++index) {
        if (auto* widget = column_->itemAt(index)->widget(); widget && !widget->isVisible()) {
            widget->setVisible(true);
        }
    }
    // Must follow the layout above: a new capture view is inserted into the shortcut block,
    // relative to the help line that makeShortcutBlock() puts last.
    updateCapture(content.isRecording);

    // Without a parent the editor is its own window, and there are no surrounding controls to put
    // it in order with.
    if (window() != this) {
        ui::orderTabsAsLaidOut(*window());
    }
    // Acts only if the focus was in the editor before. An empty name with an unchanged recording
    // flag means that the focus sat in a surviving block, for example in a text field of the
    // application section, and it is left there.
    if (focusWasHere && (!focusedName.isEmpty() || content.isRecording != wasRecording_)) {
        if (auto* next = focusAfterRedraw(focusedName, content.isRecording)) {
            next->setFocus(Qt::OtherFocusReason);
        } else {
            focusFirstControl();
        }
    }
    const auto& localization = controller_.dependencies().localization;
    // Only the change of the flag speaks, so further redraws during one recording do not repeat
    // the prompt.
    if (content.isRecording && !wasRecording_) {
        notice_->say(q(localization.string("shortcut.editor.recording_prompt")));
    } else if (!content.isRecording && wasRecording_) {
        // Looked up by the pair's id, so the outcome of another press is not announced here.
        // Without feedback the notice is given an empty text.
        const auto feedback = controller_.shortcutCaptureFeedback(pair_.id());
        notice_->say(feedback ? q(localization.string(captureFeedbackLine(feedback->result).key))
                              : QString());
    }
    // Set last, because the focus choice and both announcements above compare the new flag with
    // the previous one.
    wasRecording_ = content.isRecording;
}

QWidget* ButtonActionEditorView::focusAfterRedraw(const QString& focusedName,
                                                  bool recording) const {
    // Goes through all the children with that name, since the first may be hidden or disabled.
    // Visibility is tested relative to the editor, so the lookup also works while the window
    // itself is not on screen.
    const auto shown = [this](const QString& name) -> QWidget* {
        for (auto* widget : findChildren<QWidget*>(name)) {
            if (widget->isVisibleTo(this) && widget->isEnabled()) {
                return widget;
            }
        }
        return nullptr;
    };
    // When a recording starts or ends, the button that takes its place comes first, whatever had
    // the focus before. If that button is hidden or disabled, the search falls through to the old
    // name.
    if (recording != wasRecording_) {
        if (auto* next = shown(recording ? "cancelRecordingButton" : "recordButton")) {
            return next;
        }
    }
    // A redrawn tile has the same name as before, "option." and the action's raw value, so the
    // focus stays on the same choice.
    if (auto* same = shown(focusedName)) {
        return same;
    }
    return nullptr;
}

void ButtonActionEditorView::focusFirstControl() {
    // A closed applications group has no tiles in the tree. If the chosen action is in it, this
    // loop finds nothing and the first control gets the focus.
    for (auto* tile : findChildren<ChoiceTile*>()) {
        if (tile->isChosen() && tile->isVisibleTo(this) && tile->isEnabled()) {
            tile->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    ui::focusFirstControl(*this);
}

// Makes one widget for each group of the content, with a tile for each option. The tiles take
// their chosen and enabled states from the content, so a click just informs the controller and a
// later redraw draws the new choice.
QWidget* ButtonActionEditorView::makeGroups(const ButtonActionEditorContent& content) {
    const auto& localization = controller_.dependencies().localization;
    const bool expanded = controller_.state().isPresetApplicationActionsExpanded;
    auto* host = new QWidget;
    host->setObjectName("actionGroups");
    auto* column = new QVBoxLayout(host);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    for (const auto& group : content.groups) {
        auto* grid = new AdaptiveGrid(148, 8);
        for (const auto& option : group.options) {
            auto* tile = new ChoiceTile(q(option.title), option.selected, "checkmark.circle.fill",
                                        "circle", ChoiceTile::Look{});
            tile->setObjectName(QStringLiteral("option.") + q(core::rawValue(option.action)));
            tile->setEnabled(option.enabled);
            // Copied into the handler, because the option belongs to the content, which is gone
            // when the redraw returns, while the tile lives on.
            const auto action = option.action;
            connect(tile, &QAbstractButton::clicked, this,
                    [this, action] { controller_.selectButtonAction(pair_, action); });
            grid->addTile(tile);
        }
        auto* title = sizedText(q(localization.string(group.titleKey)), 14, QFont::DemiBold);
        QWidget* groupWidget = nullptr;
        if (group.category == ButtonActionCategory::applications) {
            // A disclosure whose open state the window keeps for every button.
            auto* toggle =
                new QPushButton(ui::symbolIcon(expanded ? "chevron.down" : "chevron.right",
                                               secondaryColor(palette())),
                                q(localization.string(group.titleKey)));
            toggle->setObjectName("applicationsDisclosure");
            toggle->setFlat(true);
            QFont font = toggle->font();
            font.setPixelSize(14);
            font.setWeight(QFont::DemiBold);
            toggle->setFont(font);
            toggle->setStyleSheet("text-align: left; padding: 0;");
            // Holds the open state this button was drawn with and sends its opposite: drawn open,
            // it asks for closed. The redraw that follows makes a new button holding the new
            // value.
            connect(toggle, &QPushButton::clicked, this, [this, expanded] {
                controller_.setPresetApplicationActionsExpanded(!expanded);
            });
            // The disclosure button carries the title itself. The label has not been given a
            // parent yet, so it is deleted directly.
            delete title;
            grid->setContentsMargins(0, 8, 0, 0);
            grid->setVisible(expanded);
            QLabel* none = nullptr;
            if (expanded && content.noApplicationsFound) {
                // An empty list would not say why: it names where applications are looked for.
                none = sizedText(q(localization.string("button_mapping.applications.none_found")),
                                 12, QFont::Normal);
                none->setObjectName("applicationsNoneFound");
                none->setWordWrap(true);
                none->setForegroundRole(QPalette::PlaceholderText);
                none->setContentsMargins(0, 8, 0, 0);
            }
            groupWidget = columnOf({toggle, expanded ? grid : nullptr, none}, 0);
            // A closed group leaves the grid out of the column, so the grid has no parent that
            // would delete it later.
            if (!expanded) {
                delete grid;
            }
        } else {
            groupWidget = columnOf({title, grid}, 8);
        }
        groupWidget->setObjectName(QStringLiteral("group.") + q(core::rawValue(group.category)));
        column->addWidget(groupWidget);
    }
    return host;
}

// Makes the host, its column and the picker on the first call and only updates them afterwards.
// Each call lays the column out again: the recording bar, or the idle row and the picker, then a
// running capture view, and the help line last, a place updateCapture() counts on.
QWidget* ButtonActionEditorView::makeShortcutBlock(const ButtonActionEditorContent& content) {
    auto& dependencies = controller_.dependencies();
    auto& localization = dependencies.localization;
    const auto& shortcut = content.configured.shortcut;
    if (!shortcutHost_) {
        auto* inner = new QWidget;
        inner->setObjectName("shortcutBlockContent");
        auto* column = new QVBoxLayout(inner);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(10);
        // The picker's mode is read from the controller only when the picker is made. Later
        // redraws pass it the shortcut alone and so do not turn it back to the starting mode.
        picker_ = new automation::KeyboardShortcutPicker(
            shortcut,
            controller_.shortcutPickerShowsKeyboard()
                ? automation::KeyboardShortcutSelectionMode::keyboard
                : automation::KeyboardShortcutSelectionMode::presets,
            [this](const foundation::CustomKeyboardShortcut& picked) {
                controller_.pickButtonShortcut(pair_, picked);
            },
            localization, dependencies.settings.dictationKey());
        picker_->setObjectName(QStringLiteral("mapping-shortcut-editor-") + q(pair_.id()));
        shortcutHost_ = tintedBlock(inner);
        shortcutHost_->setObjectName("shortcutBlock");
    } else {
        picker_->setShortcut(shortcut);
    }
    auto* column = static_cast<QVBoxLayout*>(
        shortcutHost_->findChild<QWidget*>("shortcutBlockContent")->layout());
    // Both are discarded and cleared, because just one of them is made again below, depending on
    // the recording flag.
    discard(recordingBar_);
    discard(shortcutIdle_);
    recordingBar_ = nullptr;
    shortcutIdle_ = nullptr;
    // Empties the layout but not the widget: the picker, the capture view and the help line stay
    // children of the block and are placed again in the right order.
    while (column->count() > 0) {
        delete column->takeAt(0);
    }
    // The help line is found by name instead of through a member; it is made once and then only
    // gets its text again, which also follows a language change.
    auto* help = shortcutHost_->findChild<QLabel*>("shortcutHelp");
    if (!help) {
        help = sizedText(q(localization.string("shortcut.editor.click_first_help")), 12,
                         QFont::Normal, true, true);
        help->setObjectName("shortcutHelp");
    } else {
        help->setText(q(localization.string("shortcut.editor.click_first_help")));
    }

    if (content.isRecording) {
        recordingBar_ =
            recordingBar(localization, [this] { controller_.cancelButtonShortcutRecording(); });
        column->addWidget(recordingBar_);
        // Hidden, not discarded, so the picker comes back as it was when the recording ends.
        picker_->hide();
    } else {
        auto* row = new QWidget;
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(10);
        rowLayout->addWidget(
            shortcutSummary(shortcut, localization, dependencies.settings.dictationKey()), 1);
        auto* record = button(q(localization.string(shortcut ? "shortcut.action.record_again"
                                                             : "shortcut.action.record")));
        record->setObjectName("recordButton");
        connect(record, &QPushButton::clicked, this,
                [this] { controller_.startButtonShortcutRecording(pair_); });
        auto* clear = button(q(localization.string("common.action.clear")));
        clear->setObjectName("clearButton");
        // Without a configured shortcut there is nothing to clear.
        clear->setEnabled(shortcut.has_value());
        connect(clear, &QPushButton::clicked, this,
                [this] { controller_.clearButtonShortcut(pair_); });
        rowLayout->addWidget(record);
        rowLayout->addWidget(clear);
        shortcutIdle_ = columnOf({row, captureFeedback(controller_, pair_.id())}, 12);
        column->addWidget(shortcutIdle_);
        column->addWidget(picker_);
        picker_->show();
    }
    // A running capture view is put back as it is, since making a new one would restart the
    // recording. If the recording has just ended, the old view is still placed here and
    // updateCapture() removes it right after.
    if (captureView_) {
        column->addWidget(captureView_);
    }
    column->addWidget(help);
    // One of the first two is null on each call, hence the test. The cast gives the braced list a
    // single element type.
    for (auto* shown : {recordingBar_, shortcutIdle_, static_cast<QWidget*>(help)}) {
        if (shown) {
            shown->show();
        }
    }
    return shortcutHost_;
}

QWidget* ButtonActionEditorView::makeRapidPressBlock(const ButtonActionEditorContent& content) {
    const auto& localization = controller_.dependencies().localization;
    auto* toggle = new QCheckBox(q(localization.string("button_mapping.rapid_press")));
    toggle->setObjectName("rapidPressSwitch");
    QFont font = toggle->font();
    font.setPixelSize(13);
    font.setWeight(QFont::Medium);
    toggle->setFont(font);
    // Set before the handler is connected, so that drawing the stored value does not write it back
    // through the controller.
    toggle->setChecked(content.rapidPressEnabled);
    // The switch belongs to the whole button: the press kind of the pair is not passed on, so the
    // editors of a button's other presses show the same setting.
    const auto button = pair_.button;
    connect(toggle, &QCheckBox::toggled, this,
            [this, button](bool on) { controller_.setRapidPressEnabled(button, on); });
    auto* hint = sizedText(q(localization.string("button_mapping.rapid_press_hint_short")), 12,
                           QFont::Normal, true, true);
    auto* block = tintedBlock(columnOf({toggle, hint}, 2));
    block->setObjectName("rapidPressBlock");
    block->setToolTip(q(localization.string("button_mapping.rapid_press_help")));
    return block;
}

// Acts only when the recording flag and the presence of the view disagree. A redraw in the middle
// of a recording therefore leaves the running view untouched.
void ButtonActionEditorView::updateCapture(bool recording) {
    if (recording && !captureView_ && shortcutHost_) {
        auto& services = *controller_.dependencies().actionEditor;
        captureView_ = new ui::ShortcutCaptureView(services.makeCaptureMonitor, services.mainQueue);
        captureView_->setObjectName("shortcutCapture");
        // One pixel keeps it from taking noticeable room; what the user sees of the recording is
        // the bar above it.
        captureView_->setFixedHeight(1);
        // The callbacks only tell the controller. The view is removed by a redraw that finds the
        // recording over, and discard() defers the deletion, so it is not destroyed inside its own
        // callback.
        captureView_->setOnCapture(
            [this](std::uint16_t keyCode, std::uint64_t flags, const std::string& label) {
                controller_.completeButtonShortcutCapture(pair_, keyCode, flags, label);
            });
        captureView_->setOnFailure([this](ui::ShortcutCaptureStartFailure failure) {
            controller_.failButtonShortcutCapture(pair_, failure);
        });
        // The same call as the bar's Cancel button makes, so both ways out end alike.
        captureView_->setOnCancel([this] { controller_.cancelButtonShortcutRecording(); });
        // The prompt says why nothing happened, and the recording goes on.
        captureView_->setOnUnrecordableKey([this] {
            sayKeyNotRecordable(recordingBar_, controller_.dependencies().localization);
        });
        auto* column = static_cast<QVBoxLayout*>(
            shortcutHost_->findChild<QWidget*>("shortcutBlockContent")->layout());
        // The help line is the last item and stays so. With the bar and the help line in the
        // column the count is 2, so the view goes in at index 1, between them.
        column->insertWidget(column->count() - 1, captureView_);
        // Shown with the editor: the recording starts only while the editor is on screen.
        captureView_->setVisible(true);
    } else if (!recording && captureView_) {
        discard(captureView_);
        captureView_ = nullptr;
    }
}

}  // namespace farvox::settings
