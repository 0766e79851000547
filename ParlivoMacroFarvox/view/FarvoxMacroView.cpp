/*
 * Builds the macro page and keeps it in step with its model. A fixed frame of header, two scroll
 * columns and status line is made once; redraw then fills in the header texts and replaces the
 * whole content of both columns from the model's state. Controls write into the model and change
 * nothing on the page themselves: the model's changed signal requests a redraw, which runs later
 * through the main queue. Since widgets are short-lived, typed text, focus, scroll position and
 * the running shortcut recorder each have to be carried over a redraw. Showing and hiding the page
 * drive the model's appear and disappear.
 */
#include "ParlivoMacroFarvox/view/FarvoxMacroView.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <array>
#include <utility>

#include "ParlivoMacroFarvox/view/MacroViewParts.h"
#include "app/foundation/LocalizationStore.h"
#include "app/ui/Symbols.h"
#include "platform/core/Text.h"

namespace farvox::macrofarvox::view {

namespace {

using ui::CompatibilityButtonStyle;

// Ties an action to the symbol drawn for it and to the ending of its add button's object name, so
// that openURL gives "macroAddStep.openURL". Changing a rawValue therefore renames a widget.
struct StepKind {
    macro::MacroAction action;
    const char* symbol;
    const char* rawValue;
};

// The step kinds in the order of the add-step grid.
constexpr std::array<StepKind, 8> kStepKinds{{
    {macro::MacroAction::openApplication, "app.badge", "openApplication"},
    {macro::MacroAction::openURL, "safari", "openURL"},
    {macro::MacroAction::waitForApplication, "hourglass", "waitForApplication"},
    {macro::MacroAction::sendKeyboardShortcut, "keyboard", "sendKeyboardShortcut"},
    {macro::MacroAction::runShortcut, "square.stack.3d.up", "runShortcut"},
    {macro::MacroAction::runMacro, "rectangle.stack.badge.play", "runMacro"},
    {macro::MacroAction::focusLearnedTarget, "scope", "focusLearnedTarget"},
    {macro::MacroAction::builtInAction, "play.square.stack", "builtInAction"},
}};

// Looks the action up in the table one by one. An action without an entry gets the first one,
// openApplication, so a caller can use the reference without a check; the table is static, so the
// reference stays valid.
const StepKind& stepKind(macro::MacroAction action) {
    for (const auto& kind : kStepKinds) {
        if (kind.action == action) {
            return kind;
        }
    }
    return kStepKinds.front();
}

// A step card: takes the step ids dropped on it as plain text, and drags its own from the
// handle.
class StepCard final : public parts::Panel {
  public:
    // The panel's own fill is fully transparent; the visible shade comes from a separate panel
    // that buildStepCard lays behind the content.
    StepCard(QString stepID, std::function<void(const std::vector<std::string>&)> onDrop)
        : Panel(QColor(0, 0, 0, 0), 12), stepID_(std::move(stepID)), onDrop_(std::move(onDrop)) {
        setAcceptDrops(true);
    }

  protected:
    // Qt sends the later move and drop events of a drag only to a widget that accepted its entry.
    // The test is for text of any kind, not for a step id, so whatever text is dropped reaches the
    // callback unchanged.
    void dragEnterEvent(QDragEnterEvent* event) override {
        if (event->mimeData()->hasText()) {
            event->acceptProposedAction();
        }
    }
    void dragMoveEvent(QDragMoveEvent* event) override {
        if (event->mimeData()->hasText()) {
            event->acceptProposedAction();
        }
    }
    // The callback gets a list of one text, or an empty list when the drop carries no text. It
    // runs while this card is still handling the event, which works because a model change only
    // requests a redraw and does not replace the card on the spot.
    void dropEvent(QDropEvent* event) override {
        std::vector<std::string> texts;
        if (event->mimeData()->hasText()) {
            texts.push_back(event->mimeData()->text().toStdString());
        }
        onDrop_(texts);
        event->acceptProposedAction();
    }

  private:
    QString stepID_;
    std::function<void(const std::vector<std::string>&)> onDrop_;
};

// The handle a step is dragged by: carries the step id as plain text.
class DragHandle final : public QLabel {
  public:
    // The step id is both the payload of the drag and, through the card it lands on, the way the
    // target is named, so a move does not depend on positions that may have shifted.
    explicit DragHandle(QString stepID) : stepID_(std::move(stepID)) {
        setFixedSize(20, 20);
        setCursor(Qt::OpenHandCursor);
        setPixmap(
            ui::symbolIcon("line.3.horizontal", ui::secondaryTextColor(palette())).pixmap(14, 14));
        setAlignment(Qt::AlignCenter);
    }
    const QString& stepID() const { return stepID_; }

  protected:
    // Notes where the press began, as the reference point for the drag distance. The base class is
    // not called, so the press stays accepted and the following moves come to the handle.
    void mousePressEvent(QMouseEvent* event) override { start_ = event->position().toPoint(); }
    void mouseMoveEvent(QMouseEvent* event) override {
        // A drag starts once the left button is held and the pointer has gone far enough, counted
        // as across plus down. With a start distance of 10, a move of 6 and 4 starts it, while 5
        // and 4 still counts as a click that shook.
        if ((event->buttons() & Qt::LeftButton) &&
            (event->position().toPoint() - start_).manhattanLength() >=
                QApplication::startDragDistance()) {
            auto* drag = new QDrag(this);
            auto* data = new QMimeData;
            // The mime data belongs to the drag from setMimeData on, and Qt disposes of the drag
            // when it is over, so neither is deleted here.
            data->setText(stepID_);
            drag->setMimeData(data);
            drag->exec(Qt::MoveAction);
        }
    }

  private:
    QString stepID_;
    QPoint start_;
};

// A library row: clicking anywhere but its buttons selects its macro.
class LibraryRow final : public parts::Panel {
  public:
    LibraryRow(QColor fill, std::function<void()> onClick)
        : Panel(fill, 10), onClick_(std::move(onClick)) {
        setCursor(Qt::PointingHandCursor);
    }

  protected:
    // Acts on the release, and only inside the row, so sliding off before letting go selects
    // nothing. A release over a label travels up to the row with its position mapped, while the
    // row's buttons take theirs themselves.
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
            onClick_();
        }
    }

  private:
    std::function<void()> onClick_;
};

// Where the keyboard was before a redraw, to give it back afterwards.
struct KeyboardFocus {
    // The name stands in for the widget, because a redraw destroys the widget itself and builds
    // another with the same name. Controls that should keep the keyboard need an object name that
    // is stable from one redraw to the next.
    QString objectName;
    int cursor = 0;
};

// Gives nothing when the keyboard is elsewhere, on the area itself or on a widget without a name,
// since none of these could be found again. The cursor is read for line edits and stays 0 for
// other widgets.
std::optional<KeyboardFocus> focusWithin(QWidget* area) {
    auto* focused = QApplication::focusWidget();
    if (!focused || !area || !area->isAncestorOf(focused) || focused->objectName().isEmpty()) {
        return std::nullopt;
    }
    KeyboardFocus focus{focused->objectName()};
    if (auto* field = qobject_cast<QLineEdit*>(focused)) {
        focus.cursor = field->cursorPosition();
    }
    return focus;
}

// Does nothing without a saved focus, and also when the new content has no widget of that name,
// for example after the step that held it was deleted.
void restoreFocus(QWidget* area, const std::optional<KeyboardFocus>& focus) {
    if (!focus || !area) {
        return;
    }
    if (auto* widget = area->findChild<QWidget*>(focus->objectName)) {
        // The cursor is set after the focus, so that the typing position is the last word whatever
        // taking the focus does to the field.
        widget->setFocus(Qt::OtherFocusReason);
        if (auto* field = qobject_cast<QLineEdit*>(widget)) {
            field->setCursorPosition(focus->cursor);
        }
    }
}

// Puts a freshly built content into a scroll area, keeping the scroll position; the old content
// goes once the current event is over.
void replaceContent(QScrollArea& area, QWidget* content) {
    const int position = area.verticalScrollBar()->value();
    // takeWidget hands the old content over to this function. Without it, setWidget would delete
    // that content at once, along with whatever widget might still be handling an event.
    if (QWidget* old = area.takeWidget()) {
        old->hide();
        old->deleteLater();
    }
    area.setWidget(content);
    // The bar limits the value to its range, so a position of 300 in content that now scrolls only
    // to 120 ends at 120, the bottom.
    area.verticalScrollBar()->setValue(position);
}

}  // namespace

// redraw_ takes its queue from environment_, so environment_ has to be declared before it in the
// class. In the body, buildFrame has to come before redraw, which writes to the labels and scroll
// areas made there.
FarvoxMacroView::FarvoxMacroView(MacroPageModel& model, Environment environment, QWidget* parent)
    : QWidget(parent),
      model_(model),
      environment_(std::move(environment)),
      redraw_(environment_.mainQueue, [this] { redraw(); }) {
    setObjectName("macroPage");
    buildFrame();
    model_.setApplicationChooser([this] { return chooseApplicationInPanel(); });
    modelChanges_ = model_.changed.connect([this] { redraw_.request(); });
    // The Shortcuts list is read again each time the application comes to the front.
    connect(qApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) {
                // A hidden page does not ask for the list. Passing this view as the context of the
                // connection ends it together with the view.
                if (state == Qt::ApplicationActive && appeared_) {
                    model_.applicationDidBecomeActive();
                }
            });
    redraw();
}

// The model comes from outside and still holds the chooser, which captures this view, so it is
// replaced by an empty one. The disappearance is reported here as well, because hideEvent of this
// class is no longer reached once the base class destructor runs.
FarvoxMacroView::~FarvoxMacroView() {
    recorder_.reset();
    model_.setApplicationChooser({});
    if (appeared_) {
        model_.disappear();
    }
}

// Asks the model on each call and stores nothing, so a change of language shows with the next
// redraw.
QString FarvoxMacroView::text(std::string_view key) const {
    return QString::fromStdString(model_.localizedString(key));
}

QString FarvoxMacroView::format(std::string_view key,
                                const std::vector<std::string>& arguments) const {
    return QString::fromStdString(
        foundation::formatLocalized(model_.localizedString(key), arguments));
}

void FarvoxMacroView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // appeared_ pairs each appear with one disappear, even if Qt sends several show or hide events
    // in a row. It is set before the model is told, so a redraw that follows already sees the page
    // as shown.
    if (!appeared_) {
        appeared_ = true;
        model_.appear();
        // A redraw made before the page was shown creates no recorder, as it looks for an armed
        // step only while appeared_ is set; this one makes up for it.
        redraw_.request();
    }
}

void FarvoxMacroView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A recording never outlives the page on screen, and showing it again arms none.
    recorder_.reset();
    // The id has to go with the recorder. redraw compares it with the armed step, and an id left
    // behind would look like a recorder that is still running, so none would be made.
    recorderStepID_.reset();
    // The window went away or down to the task bar: the binding editor stops taking presses.
    if (window()->isHidden() || window()->isMinimized()) {
        model_.applicationDidHide();
    }
    // Also covers switching to another page in a window that stays visible: the model then hears
    // disappear without applicationDidHide.
    if (appeared_) {
        appeared_ = false;
        model_.disappear();
        redraw_.request();
    }
}

// Fills, icons and the accent coloured titles take their colours from the palette when they are
// built, so a new palette reaches them only by building the content again.
void FarvoxMacroView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        redraw_.request();
    }
}

// Makes the parts that live as long as the view. Texts are left empty because updateHeader sets
// them on each redraw. The child widgets start without a parent and get one when their layout is
// installed or added to the root layout.
void FarvoxMacroView::buildFrame() {
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto* header = new QWidget;
    header->setObjectName("macroHeader");
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(22, 18, 22, 18);
    title_ = parts::label({}, 24, QFont::DemiBold);
    title_->setObjectName("macroPageTitle");
    title_->setWordWrap(false);
    headerRow->addWidget(title_);
    headerRow->addStretch(1);
    unsavedMarker_ = parts::label({}, 12, QFont::Medium);
    unsavedMarker_->setObjectName("macroUnsavedMarker");
    unsavedMarker_->setWordWrap(false);
    unsavedMarker_->setProperty("symbol", "circle.fill");
    {
        QPalette palette = unsavedMarker_->palette();
        palette.setColor(QPalette::WindowText, parts::orange());
        unsavedMarker_->setPalette(palette);
    }
    headerRow->addWidget(unsavedMarker_);
    testButton_ = parts::button({}, "macroTestButton", CompatibilityButtonStyle::prominent);
    undoButton_ = parts::button({}, "macroUndoButton", CompatibilityButtonStyle::standard,
                                "arrow.uturn.backward");
    saveButton_ = parts::button({}, "macroSaveButton", CompatibilityButtonStyle::prominent);
    connect(testButton_, &QPushButton::clicked, this, [this] { model_.testDraft(); });
    connect(undoButton_, &QPushButton::clicked, this, [this] { model_.undoLastEdit(); });
    connect(saveButton_, &QPushButton::clicked, this, [this] { model_.submitDraft(); });
    headerRow->addWidget(testButton_);
    headerRow->addWidget(undoButton_);
    headerRow->addWidget(saveButton_);
    root->addWidget(header);
    root->addWidget(parts::divider());

    auto* body = new QHBoxLayout;
    body->setSpacing(0);
    leftColumn_ = new QScrollArea;
    leftColumn_->setObjectName("macroLeftColumn");
    // Not a stop of Tab itself: Tab reaches the controls in it and scrolls them into view.
    leftColumn_->setFocusPolicy(Qt::NoFocus);
    leftColumn_->setFrameShape(QFrame::NoFrame);
    leftColumn_->setWidgetResizable(true);
    // The width is fixed, and the editor takes the rest through its stretch. With the column's
    // margins of 16 on both sides, 316 leaves 284 for the cards, less when a vertical scroll bar
    // takes room. With the horizontal bar off, wider content would be cut.
    leftColumn_->setFixedWidth(316);
    leftColumn_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    editorArea_ = new QScrollArea;
    editorArea_->setObjectName("macroEditorArea");
    editorArea_->setFocusPolicy(Qt::NoFocus);
    editorArea_->setFrameShape(QFrame::NoFrame);
    editorArea_->setWidgetResizable(true);
    // Across too where a narrow page leaves the editor less room than it needs.
    editorArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    body->addWidget(leftColumn_);
    body->addWidget(parts::divider(true));
    body->addWidget(editorArea_, 1);
    root->addLayout(body, 1);

    statusDivider_ = parts::divider();
    root->addWidget(statusDivider_);
    statusLine_ = parts::label({}, 12, QFont::Normal, true);
    statusLine_->setObjectName("macroStatusLine");
    statusLine_->setContentsMargins(22, 10, 22, 10);
    root->addWidget(statusLine_);
}

// Brings the lasting widgets up to the model's state. The three buttons are there only with a
// draft, and each is enabled by its own question to the model. The status line and its divider
// show and hide together, so no stray line remains when there is no status.
void FarvoxMacroView::updateHeader() {
    const auto& state = model_.state();
    title_->setText(text("macro.page.title"));
    const bool hasDraft = state.draft.has_value();
    unsavedMarker_->setText(text("macro.editor.unsaved"));
    unsavedMarker_->setVisible(hasDraft && model_.showsUnsavedMarker());
    testButton_->setText(text("macro.action.test"));
    undoButton_->setText(text("macro.action.undo"));
    saveButton_->setText(text("macro.action.save"));
    for (auto* button : {testButton_, undoButton_, saveButton_}) {
        button->setVisible(hasDraft);
    }
    testButton_->setEnabled(model_.canTestDraft());
    undoButton_->setEnabled(model_.canUndo());
    saveButton_->setEnabled(model_.canSaveDraft());
    const auto status = model_.statusText();
    statusLine_->setText(status ? QString::fromStdString(*status) : QString());
    statusLine_->setVisible(status.has_value());
    statusDivider_->setVisible(status.has_value());
}

// Both focus notes are taken before either column is replaced, since taking out the old content
// drops its focus. They are given back after both are in place, which also overrides a focus that
// a builder set on a new field.
void FarvoxMacroView::redraw() {
    updateHeader();
    const auto leftFocus = focusWithin(leftColumn_->widget());
    const auto editorFocus = focusWithin(editorArea_->widget());
    replaceContent(*leftColumn_, buildLeftColumn());
    replaceContent(*editorArea_, buildEditor());
    restoreFocus(leftColumn_->widget(), leftFocus);
    restoreFocus(editorArea_->widget(), editorFocus);

    // The recorder follows the step whose recording waits for its key; another step or none
    // ends it.
    std::optional<std::string> armedStep;
    std::size_t armedIndex = 0;
    // At most one step is followed: the search stops at the first armed one. A hidden page or a
    // missing draft leaves armedStep empty, which ends a running recorder below.
    if (appeared_ && model_.state().draft) {
        const auto& steps = model_.state().draft->steps;
        for (std::size_t i = 0; i < steps.size(); ++i) {
            if (model_.isShortcutCaptureArmed(steps[i].stepID)) {
                armedStep = steps[i].stepID;
                armedIndex = i;
                break;
            }
        }
    }
    // A redraw during a recording finds the same id and leaves the recorder alone. If step A was
    // armed and now B is, A's recorder is destroyed before B's is made, so two never run side by
    // side.
    if (armedStep != recorderStepID_) {
        recorder_.reset();
        recorderStepID_ = armedStep;
        if (armedStep) {
            // A capture or failure arrives a turn later, when the page may be gone.
            recorder_ = makeMacroShortcutCaptureView(
                environment_.capture,
                liveness_.wrap(
                    [this, stepID = *armedStep, armedIndex](FarvoxKeyboardShortcut shortcut) {
                        model_.saveCapturedShortcut(shortcut, stepID, armedIndex);
                    }),
                liveness_.wrap([this](ui::ShortcutCaptureStartFailure failure) {
                    // Translates the recorder's failure into the model's own type. Anything other
                    // than the missing permission is reported as eventTapUnavailable.
                    model_.showShortcutCaptureFailure(
                        failure == ui::ShortcutCaptureStartFailure::accessibilityPermissionRequired
                            ? FarvoxShortcutCaptureStartFailure::accessibilityPermissionRequired
                            : FarvoxShortcutCaptureStartFailure::eventTapUnavailable);
                }),
                this);
            // The step's hint says why nothing happened, and the recording goes on.
            recorder_->setOnUnrecordableKey(liveness_.wrap([this, stepID = *armedStep] {
                // Looks the label up by name at the moment of the key press. A pointer kept from
                // when the recorder was made would dangle after the next redraw, as the labels are
                // replaced while the recorder stays.
                if (auto* hint =
                        findChild<QLabel*>("macroShortcutHint." + QString::fromStdString(stepID))) {
                    hint->setText(text("common.shortcut.key_not_recordable"));
                }
            }));
            recorder_->setObjectName("macroShortcutRecorder");
            // The recorder is a child of the page and not of a scroll area, so replacing the
            // columns does not destroy it. It is in no layout, hence the geometry set by hand, and
            // a child added to a page already on screen stays hidden until show is called.
            recorder_->setGeometry(0, 0, 1, 1);
            recorder_->show();
        }
    }
}

QWidget* FarvoxMacroView::buildLeftColumn() {
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    layout->addWidget(buildBindingCard());
    layout->addWidget(parts::divider());
    layout->addWidget(buildLibrary());
    // The scroll area stretches the column to its full height; the stretch takes that surplus so
    // that the cards stay at the top at their own height.
    layout->addStretch(1);
    return column;
}

// Builds one row per macro and, during creation, the name form below them. The button handlers
// hold copies of the id or of the whole macro, because they run long after the loop, when the
// engine's list may have changed.
QWidget* FarvoxMacroView::buildLibrary() {
    const auto& state = model_.state();
    const auto& macros = model_.engine().macros();
    auto* library = new QWidget;
    library->setObjectName("macroLibrary");
    auto* layout = new QVBoxLayout(library);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->addWidget(parts::label(text("macro.library.title"), 16, QFont::DemiBold));
    header->addStretch(1);
    auto* create = parts::button(text("macro.library.create_title"), "macroCreateButton",
                                 CompatibilityButtonStyle::prominent, "plus");
    connect(create, &QPushButton::clicked, this, [this] { model_.startMacroCreation(); });
    header->addWidget(create);
    layout->addLayout(header);

    auto* list =
        new parts::Panel(ui::withOpacity(palette().color(QPalette::WindowText), 0.035), 20);
    list->setObjectName("macroLibraryList");
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(6, 6, 6, 6);
    rows->setSpacing(4);
    const QColor accent = palette().color(QPalette::Highlight);
    for (const auto& macro : macros) {
        const bool selected = state.selectedMacroID == macro.macroID;
        const QString id = QString::fromStdString(macro.macroID);
        auto* row =
            new LibraryRow(selected ? ui::withOpacity(accent, 0.18) : QColor(0, 0, 0, 0),
                           [this, macroID = macro.macroID] { model_.selectMacro(macroID); });
        row->setObjectName("macroLibraryRow." + id);
        row->setProperty("selected", selected);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(10, 7, 8, 7);
        rowLayout->setSpacing(8);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(3);
        auto* name = parts::label(QString::fromStdString(macro.name), 13, QFont::DemiBold);
        name->setObjectName("macroLibraryRowName");
        texts->addWidget(name);
        texts->addWidget(
            parts::label(QString::fromStdString(model_.stepCountText(macro.steps.size())), 12,
                         QFont::Normal, true));
        rowLayout->addLayout(texts, 1);
        auto* duplicate = parts::iconButton(text("macro.action.duplicate"), "macroDuplicate." + id,
                                            "plus.square.on.square");
        connect(duplicate, &QPushButton::clicked, this,
                [this, macro] { model_.duplicateAndOpenMacro(macro); });
        auto* remove =
            parts::iconButton(text("common.action.delete"), "macroDelete." + id, "trash");
        connect(remove, &QPushButton::clicked, this,
                [this, macroID = macro.macroID] { model_.removeMacro(macroID); });
        rowLayout->addWidget(duplicate);
        rowLayout->addWidget(remove);
        rows->addWidget(row);
    }
    list->setVisible(!macros.empty());
    layout->addWidget(list);

    // With no macros the form stays out, since buildOnboarding then offers a name field of its
    // own. Both fields edit the same newMacroName.
    if (state.isCreatingMacro && !macros.empty()) {
        auto* form = new parts::Panel(ui::withOpacity(accent, 0.07), 10);
        form->setObjectName("macroCreateForm");
        auto* formLayout = new QVBoxLayout(form);
        formLayout->setContentsMargins(10, 10, 10, 10);
        formLayout->setSpacing(8);
        auto* field = new QLineEdit(QString::fromStdString(state.newMacroName));
        field->setObjectName("macroNewNameField");
        field->setPlaceholderText(text("macro.new.placeholder"));
        field->setAccessibleName(field->placeholderText());
        // textEdited reports only what the user types, not text set by code. Each change has to go
        // to the model, because the next redraw builds a new field from newMacroName and would
        // otherwise lose it.
        connect(field, &QLineEdit::textEdited, this,
                [this](const QString& name) { model_.setNewMacroName(name.toStdString()); });
        connect(field, &QLineEdit::returnPressed, this, [this] { model_.submitNewMacro(); });
        formLayout->addWidget(field);
        if (state.isNewMacroNameFocused) {
            field->setFocus(Qt::OtherFocusReason);
        }
        auto* buttons = new QHBoxLayout;
        auto* cancel = parts::button(text("common.action.cancel"), "macroCreateCancel");
        connect(cancel, &QPushButton::clicked, this, [this] { model_.cancelMacroCreation(); });
        auto* submit = parts::button(text("macro.action.create"), "macroCreateSubmit",
                                     CompatibilityButtonStyle::prominent, "plus");
        submit->setEnabled(model_.canSubmitNewMacro());
        connect(submit, &QPushButton::clicked, this, [this] { model_.submitNewMacro(); });
        buttons->addWidget(cancel);
        buttons->addStretch(1);
        buttons->addWidget(submit);
        formLayout->addLayout(buttons);
        layout->addWidget(form);
    }
    return library;
}

// Chooses between four contents, and the order matters: an empty macro list says nothing until the
// engine has loaded, so testing it first could show the onboarding while macros are still on their
// way. Only the last case has a draft, which buildEditorColumn relies on.
QWidget* FarvoxMacroView::buildEditor() {
    const auto& engine = model_.engine();
    if (!engine.hasLoadedContent()) {
        auto* progress = new QProgressBar;
        progress->setObjectName("macroLoading");
        // A range from 0 to 0 turns the bar into a busy indicator without a percentage.
        progress->setRange(0, 0);
        progress->setTextVisible(false);
        return progress;
    }
    if (engine.macros().empty()) {
        return buildOnboarding();
    }
    if (!model_.state().draft) {
        auto* progress = new QProgressBar;
        progress->setObjectName("macroDraftLoading");
        progress->setRange(0, 0);
        progress->setTextVisible(false);
        progress->setMinimumHeight(460);
        return progress;
    }
    return buildEditorColumn();
}

// Shown while the library is empty. The stretches at the top and the bottom hold the block in the
// vertical middle, and the name goes through the same model calls as the library's creation form.
QWidget* FarvoxMacroView::buildOnboarding() {
    const auto& state = model_.state();
    auto* page = new QWidget;
    page->setObjectName("macroOnboarding");
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(32, 32, 32, 32);
    layout->setSpacing(16);
    layout->addStretch(1);
    auto* symbol = new QLabel;
    symbol->setPixmap(
        ui::symbolIcon("square.stack.3d.up", palette().color(QPalette::Highlight)).pixmap(44, 44));
    symbol->setAlignment(Qt::AlignCenter);
    layout->addWidget(symbol);
    for (auto [key, size, weight, secondary] :
         {std::tuple{"macro.onboarding.title", 20, QFont::DemiBold, false},
          std::tuple{"macro.onboarding.description", 14, QFont::Normal, true}}) {
        auto* line = parts::label(text(key), size, weight, secondary);
        line->setAlignment(Qt::AlignCenter);
        layout->addWidget(line);
    }
    auto* form = new QWidget;
    form->setMaximumWidth(430);
    auto* formLayout = new QVBoxLayout(form);
    formLayout->setContentsMargins(0, 0, 0, 0);
    formLayout->setSpacing(10);
    auto* field = new QLineEdit(QString::fromStdString(state.newMacroName));
    field->setObjectName("macroOnboardingNameField");
    // Assistive technologies read no placeholder: it names the field.
    field->setPlaceholderText(text("macro.onboarding.placeholder"));
    field->setAccessibleName(field->placeholderText());
    connect(field, &QLineEdit::textEdited, this,
            [this](const QString& name) { model_.setNewMacroName(name.toStdString()); });
    connect(field, &QLineEdit::returnPressed, this, [this] { model_.submitNewMacro(); });
    if (state.isNewMacroNameFocused) {
        field->setFocus(Qt::OtherFocusReason);
    }
    auto* create = parts::button(text("macro.action.create"), "macroOnboardingCreate",
                                 CompatibilityButtonStyle::prominent);
    create->setEnabled(model_.canSubmitNewMacro());
    create->setMinimumHeight(34);
    connect(create, &QPushButton::clicked, this, [this] { model_.submitNewMacro(); });
    formLayout->addWidget(field);
    formLayout->addWidget(create);
    auto* hint = parts::label(text("macro.onboarding.hint"), 12, QFont::Normal, true);
    hint->setAlignment(Qt::AlignCenter);
    // One line that sets the centred form's width: the form takes its natural width, which a
    // wrapping hint would not grow into, so the hint's second line was cut.
    hint->setWordWrap(false);
    formLayout->addWidget(hint);
    layout->addWidget(form, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    return page;
}

// Needs a draft, as it dereferences the optional without a check; buildEditor makes sure of it.
// Cards are laid out in step order and get their position and the total, from which they derive
// their number and which way they can move.
QWidget* FarvoxMacroView::buildEditorColumn() {
    const auto& draft = *model_.state().draft;
    auto* column = new QWidget;
    column->setObjectName("macroEditorColumn");
    // With margins of 22 on both sides, 904 leaves 860 for the cards.
    column->setMaximumWidth(904);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(22, 22, 22, 22);
    layout->setSpacing(16);
    layout->addWidget(buildNameRow());
    for (std::size_t i = 0; i < draft.steps.size(); ++i) {
        layout->addWidget(buildStepCard(draft.steps[i], i, draft.steps.size()));
    }
    if (draft.steps.empty()) {
        auto* empty =
            new parts::Panel(ui::withOpacity(palette().color(QPalette::WindowText), 0.04), 12);
        empty->setObjectName("macroStepsEmpty");
        empty->setMinimumHeight(64);
        auto* emptyLayout = new QHBoxLayout(empty);
        emptyLayout->addWidget(parts::label(text("macro.step.empty"), 13, QFont::Medium, true), 0,
                               Qt::AlignCenter);
        layout->addWidget(empty);
    }
    layout->addWidget(buildAddStepSection());
    layout->addStretch(1);
    // The scroll area resizes its direct content to its own width, so the limited column sits in a
    // holder. In an area 1200 wide the column stops at 904 and the other 296 stay free.
    auto* holder = new QWidget;
    auto* holderLayout = new QHBoxLayout(holder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    holderLayout->addWidget(column, 1);
    holderLayout->addStretch(0);
    return holder;
}

QWidget* FarvoxMacroView::buildNameRow() {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    auto* caption = parts::label(text("macro.editor.name"), 14, QFont::DemiBold);
    caption->setFixedWidth(112);
    layout->addWidget(caption);
    auto* field = new QLineEdit(QString::fromStdString(model_.draftName()));
    field->setObjectName("macroNameField");
    field->setPlaceholderText(text("macro.editor.name"));
    field->setAccessibleName(field->placeholderText());
    field->setMaximumWidth(520);
    connect(field, &QLineEdit::textEdited, this,
            [this](const QString& name) { model_.setDraftName(name.toStdString()); });
    connect(field, &QLineEdit::returnPressed, this, [this] { model_.submitDraft(); });
    layout->addWidget(field, 1);
    return row;
}

// Drops name steps by id, while the arrow and delete buttons use the index from this build. That
// index is right only as long as each change in the order of steps leads to a redraw, which gives
// the handlers their new positions.
QWidget* FarvoxMacroView::buildStepCard(const macro::MacroStep& step, std::size_t index,
                                        std::size_t count) {
    const QString stepID = QString::fromStdString(step.stepID);
    auto* card =
        new StepCard(stepID, [this, stepID = step.stepID](const std::vector<std::string>& texts) {
            model_.moveStep(texts, stepID);
        });
    card->setObjectName("macroStepCard." + stepID);
    card->setProperty("stepIndex", int(index));
    // The fill is a child outside the card's layout, so that it can lie under the whole content,
    // margins included. It is lowered to the back and lets mouse events through to the card.
    auto* fill =
        new parts::Panel(ui::withOpacity(palette().color(QPalette::WindowText), 0.045), 12, card);
    fill->lower();
    fill->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* layout = new QHBoxLayout(card);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(10);

    auto* reorder = new QVBoxLayout;
    reorder->setSpacing(5);
    auto* handle = new DragHandle(stepID);
    handle->setObjectName("macroStepHandle." + stepID);
    handle->setToolTip(text("macro.step.drag_hint"));
    reorder->addWidget(handle, 0, Qt::AlignHCenter);
    auto* up = parts::iconButton(text("macro.step.move_up"), "macroStepUp." + stepID, "arrow.up");
    up->setEnabled(index > 0);
    connect(up, &QPushButton::clicked, this, [this, index] { model_.moveStep(index, -1); });
    auto* down =
        parts::iconButton(text("macro.step.move_down"), "macroStepDown." + stepID, "arrow.down");
    // Written without a subtraction on the unsigned count. Of 3 steps, index 2 gives 3 < 3, so the
    // last card cannot move down; a single step can move neither way.
    down->setEnabled(index + 1 < count);
    connect(down, &QPushButton::clicked, this, [this, index] { model_.moveStep(index, +1); });
    reorder->addWidget(up);
    reorder->addWidget(down);
    reorder->addStretch(1);
    layout->addLayout(reorder);

    auto* content = new QVBoxLayout;
    content->setSpacing(12);
    auto* header = new QHBoxLayout;
    header->addWidget(parts::label(format("macro.step.number", {std::to_string(index + 1)}), 16,
                                   QFont::DemiBold));
    // The title below uses kind.action and not step.action, so title and symbol come from the same
    // entry even when stepKind fell back to the first.
    const auto& kind = stepKind(step.action);
    auto* kindTitle = parts::label(text(macroStepTitleKey(kind.action)), 16, QFont::DemiBold);
    {
        QPalette palette = kindTitle->palette();
        palette.setColor(QPalette::WindowText, palette.color(QPalette::Highlight));
        kindTitle->setPalette(palette);
    }
    kindTitle->setProperty("symbol", kind.symbol);
    header->addWidget(kindTitle);
    header->addStretch(1);
    auto* remove = parts::button(text("common.action.delete"), "macroStepDelete." + stepID,
                                 CompatibilityButtonStyle::standard, "trash");
    connect(remove, &QPushButton::clicked, this, [this, index] { model_.removeStep(index); });
    header->addWidget(remove);
    content->addLayout(header);
    content->addWidget(buildStepEditor(step, index));
    layout->addLayout(content, 1);

    // The fill follows the card's size.
    struct Resizer : QObject {
        QWidget* fill;
        Resizer(QObject* parent, QWidget* fill) : QObject(parent), fill(fill) {}
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Resize) {
                fill->setGeometry(static_cast<QWidget*>(watched)->rect());
            }
            return false;
        }
    };
    card->installEventFilter(new Resizer(card, fill));
    return card;
}

QWidget* FarvoxMacroView::buildAddStepSection() {
    auto* section = new QWidget;
    section->setObjectName("macroAddStep");
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(parts::label(text("macro.step.add"), 14, QFont::DemiBold));
    auto* grid = new QGridLayout;
    grid->setSpacing(10);
    std::vector<QWidget*> buttons;
    for (const auto& kind : kStepKinds) {
        // Kinds the model does not offer are left out before the grid is filled, so they leave no
        // gaps between the buttons.
        if (!model_.offersStep(kind.action)) {
            continue;
        }
        auto* add = parts::button(text(macroStepTitleKey(kind.action)),
                                  QString("macroAddStep.") + kind.rawValue,
                                  CompatibilityButtonStyle::standard, kind.symbol);
        add->setMinimumHeight(40);
        connect(add, &QPushButton::clicked, this,
                [this, action = kind.action] { model_.addStep(action); });
        buttons.push_back(add);
    }
    parts::fillGrid(*grid, buttons, 4);
    layout->addLayout(grid);
    return section;
}

// Handed to the model as its application chooser. Gives nothing without file dialogs, when the
// user cancels, or when the chosen file has no identifier.
std::optional<std::string> FarvoxMacroView::chooseApplicationInPanel() {
    if (!environment_.fileDialogs) {
        return std::nullopt;
    }
    const auto chosen = environment_.fileDialogs->chooseOpenFile(ui::FileDialogRequest{
        .title = model_.localizedString("macro.application.picker.title"),
        .prompt = model_.localizedString("common.action.choose"),
        .namePatterns = {"*.desktop"},
        .directory = environment_.applicationFolder,
    });
    if (!chosen) {
        return std::nullopt;
    }
    std::error_code error;
    // Follows links first, because the identifier depends on the folders in the path: a link on
    // the desktop to /usr/share/applications/editor.desktop gives "editor". The error code form
    // does not throw, and if resolving fails the path is used as chosen.
    const auto resolved = std::filesystem::canonical(*chosen, error);
    return desktopFileIdentifier(error ? *chosen : resolved);
}

// Turns the path of a .desktop file into its identifier without the extension:
// /usr/share/applications/a/b/c.desktop gives "a-b-c". Only the path is looked at, not the file.
// Another extension, or no folder named "applications" above the file, gives nothing.
std::optional<std::string> desktopFileIdentifier(const std::filesystem::path& path) {
    if (path.extension() != ".desktop" || path.stem().empty()) {
        return std::nullopt;
    }
    // The folders below the nearest "applications" folder join the file name with "-".
    std::vector<std::string> pieces;
    // Climbs from the file's folder upwards, so the nearest "applications" wins. The pieces are
    // gathered innermost first, "b" then "a" in the example, and are therefore read backwards. The
    // test for the root is what ends the climb in an absolute path, since the parent of the root
    // is the root itself; a relative path ends at the empty one.
    for (auto folder = path.parent_path(); !folder.empty() && folder != folder.root_path();
         folder = folder.parent_path()) {
        if (folder.filename() == "applications") {
            std::string identifier;
            for (auto piece = pieces.rbegin(); piece != pieces.rend(); ++piece) {
                identifier += *piece + "-";
            }
            return identifier + path.stem().string();
        }
        pieces.push_back(folder.filename().string());
    }
    return std::nullopt;
}

}  // namespace farvox::macrofarvox::view
