// The editors under a step card's header, one per step kind.
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <array>
#include <functional>
#include <string>

#include "ParlivoMacroFarvox/view/FarvoxMacroView.h"
#include "ParlivoMacroFarvox/view/MacroViewParts.h"
#include "app/ui/StatusPill.h"
#include "app/ui/Symbols.h"

namespace farvox::macrofarvox::view {

namespace {

using ui::CompatibilityButtonStyle;

// Creates an editor's outer widget and hands its layout back through the reference. The widget
// owns the layout, and the zero margins let an editor nested in another line up with it.
QWidget* column(int spacing, QVBoxLayout*& layout) {
    auto* widget = new QWidget;
    layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return widget;
}

// A disclosure: a flat toggle with an arrow that opens or closes its content.
QToolButton* disclosure(const QString& title, const QString& objectName, bool open) {
    auto* toggle = new QToolButton;
    toggle->setObjectName(objectName);
    toggle->setText(title);
    toggle->setCheckable(true);
    // The state is set before the caller connects to toggled, so building an open disclosure does
    // not write to the model.
    toggle->setChecked(open);
    toggle->setAutoRaise(true);
    toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // The arrow is chosen once, from the state at build time. A toggle only changes the model; the
    // next redraw builds a new button with the other arrow and adds or leaves out the content.
    toggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    QFont font = toggle->font();
    font.setPixelSize(12);
    font.setWeight(QFont::Medium);
    toggle->setFont(font);
    return toggle;
}

// Changes a copy of the label's palette and sets it on that label alone. WindowText is the role a
// QLabel draws its text with.
void tint(QLabel& label, const QColor& color) {
    QPalette palette = label.palette();
    palette.setColor(QPalette::WindowText, color);
    label.setPalette(palette);
}

// A row of a picker list: name over identifier, a check on the chosen one.
QPushButton* pickerRow(const QString& name, const QString& identifier, bool selected,
                       const QString& objectName, const QPalette& palette) {
    // The button carries no text of its own: its face is a layout of labels inside it, so the
    // whole row stays one clickable control.
    auto* row = new QPushButton;
    row->setObjectName(objectName);
    row->setFlat(true);
    row->setProperty("chosen", selected);
    // QPushButton works out its size hint from its own text and icon, not from a layout inside it.
    // Without this minimum the row would be too low for two lines of text.
    row->setMinimumHeight(44);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(10, 7, 10, 7);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* title = parts::label(name, 13, QFont::Medium);
    // Both lines stay single, since the button would not grow for a wrapped one.
    title->setWordWrap(false);
    auto* detail = parts::label(identifier, 12, QFont::Normal, true);
    detail->setWordWrap(false);
    QFont mono = detail->font();
    mono.setFamily("monospace");
    detail->setFont(mono);
    texts->addWidget(title);
    texts->addWidget(detail);
    // The texts take all the spare width, which pushes the check mark to the right edge. Adding
    // this layout is also what makes the two labels children of the row.
    layout->addLayout(texts, 1);
    if (selected) {
        auto* check = new QLabel;
        check->setPixmap(ui::symbolIcon("checkmark.circle.fill", palette.color(QPalette::Highlight))
                             .pixmap(16, 16));
        layout->addWidget(check);
    }
    // Mouse events pass through the labels to the button beneath, so a click on the name counts as
    // a click on the row. The loop has to run after the last child was added, because it only
    // reaches those present now.
    for (auto* child : row->findChildren<QWidget*>()) {
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // HexArgb keeps the alpha in the colour's name; the default form drops it and would paint the
    // faint tint as a solid colour. The chosen row gets the highlight at 0.10, the others the text
    // colour at 0.035.
    row->setStyleSheet(QString("QPushButton{border-radius:8px;background:%1;}")
                           .arg(selected
                                    ? ui::withOpacity(palette.color(QPalette::Highlight), 0.10)
                                          .name(QColor::HexArgb)
                                    : ui::withOpacity(palette.color(QPalette::WindowText), 0.035)
                                          .name(QColor::HexArgb)));
    return row;
}

// Takes the place of a picker's list when there is nothing to list; the minimum height keeps the
// open picker from collapsing to one line of text.
QWidget* centredNote(const QString& text, const QString& objectName) {
    auto* note = parts::label(text, 12, QFont::Normal, true);
    note->setObjectName(objectName);
    note->setAlignment(Qt::AlignCenter);
    note->setMinimumHeight(72);
    return note;
}

// A list of at most 180 pixels, scrolling beyond.
QWidget* boundedList(const std::vector<QWidget*>& rows, const QString& objectName) {
    // The rows become children of this content widget and the scroll area takes ownership of it,
    // so callers hand over the rows and must not delete them.
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    for (auto* row : rows) {
        layout->addWidget(row);
    }
    auto* scroll = new QScrollArea;
    scroll->setObjectName(objectName);
    // Not a stop of Tab itself: Tab reaches the controls in it and scrolls them into view.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the content follow the width of the scroll area; otherwise it would keep its own
    // preferred width and the rows would not fill the list.
    scroll->setWidgetResizable(true);
    scroll->setWidget(content);
    scroll->setMaximumHeight(180);
    // Counts 50 pixels a row, the 44 of a picker row plus the spacing of 6. Two rows ask for 100
    // and three for 150; four would ask for 200 and are held at 180, where minimum and maximum
    // meet and scrolling begins. An empty list would get 0, so callers show a note instead.
    scroll->setMinimumHeight(std::min(180, int(rows.size()) * 50));
    return scroll;
}

// The head of a step that picks one entry: its symbol, then the entry's title over its
// identifier.
QHBoxLayout* pickedEntryHeader(const char* symbolName, const QColor& symbolColor,
                               const std::string& title, const QString& titleObjectName,
                               const std::string& identifier) {
    // The header is returned without a parent so that the caller can append a status and buttons
    // at its right end. The caller must then add it to the editor's layout, which gives the labels
    // their parent.
    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    auto* symbol = new QLabel;
    symbol->setPixmap(ui::symbolIcon(symbolName, symbolColor).pixmap(20, 20));
    header->addWidget(symbol);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(3);
    auto* titleLabel = parts::label(QString::fromStdString(title), 14, QFont::DemiBold);
    titleLabel->setObjectName(titleObjectName);
    titles->addWidget(titleLabel);
    // Without an identifier the title stands alone, with no blank second line.
    if (!identifier.empty()) {
        titles->addWidget(
            parts::label(QString::fromStdString(identifier), 12, QFont::Normal, true));
    }
    header->addLayout(titles, 1);
    return header;
}

// The search field of an open picker; each edit goes to onEdit.
QLineEdit* pickerSearch(const std::string& searchText, const QString& placeholder,
                        const QString& objectName, QObject* receiver,
                        std::function<void(const std::string&)> onEdit) {
    // The field is new on each redraw, so it starts with the search text that the model keeps for
    // the step.
    auto* search = new QLineEdit(QString::fromStdString(searchText));
    search->setObjectName(objectName);
    search->setPlaceholderText(placeholder);
    // Assistive technologies read no placeholder: it names the field.
    search->setAccessibleName(placeholder);
    // textEdited reports only what the user types, not text set by code, so refilling the field
    // never loops back into the model. The receiver ends the connection when it is destroyed,
    // which matters because onEdit usually captures it.
    QObject::connect(
        search, &QLineEdit::textEdited, receiver,
        [onEdit = std::move(onEdit)](const QString& value) { onEdit(value.toStdString()); });
    return search;
}

// A picker row that chooses its entry when clicked; its name is rowPrefix.identifier.
QPushButton* choiceRow(const std::string& name, const std::string& identifier, bool selected,
                       const QString& rowPrefix, const QPalette& palette, QObject* receiver,
                       std::function<void()> choose) {
    // The name joins prefix and identifier with a dot: "macroNestedRow.s1" and "m2" give
    // "macroNestedRow.s1.m2". It stays the same across redraws as long as both do.
    auto* row = pickerRow(QString::fromStdString(name), QString::fromStdString(identifier),
                          selected, rowPrefix + "." + QString::fromStdString(identifier), palette);
    // Qt drops the checked argument of clicked, since choose takes none.
    QObject::connect(row, &QPushButton::clicked, receiver, std::move(choose));
    return row;
}

}  // namespace

// Picks the editor by the kind of the step. The switch has no default, so a compiler that checks
// enum switches can point out a kind added without a case here. The index is the step's position
// at the time of drawing, and handlers that capture it count on the editor being rebuilt when the
// steps change.
QWidget* FarvoxMacroView::buildStepEditor(const macro::MacroStep& step, std::size_t index) {
    switch (step.action) {
        case macro::MacroAction::openApplication:
            return buildApplicationPicker(step, index);
        case macro::MacroAction::openURL:
            return buildURLEditor(step, index);
        case macro::MacroAction::waitForApplication:
            return buildWaitEditor(step, index);
        case macro::MacroAction::focusLearnedTarget:
            return buildFocusEditor(step, index);
        case macro::MacroAction::sendKeyboardShortcut:
            return buildShortcutEditor(step, index);
        case macro::MacroAction::runShortcut:
            return buildSystemShortcutEditor(step, index);
        case macro::MacroAction::runMacro:
            return buildNestedMacroEditor(step, index);
        case macro::MacroAction::builtInAction:
            return buildBuiltInActionGrid(step, index);
    }
    // Reached only by a value without a case; the caller still gets a widget it can place rather
    // than a null pointer.
    return new QWidget;
}

// Used on its own for opening an application and also nested at the top of the wait and focus
// editors, so a change here shows in three kinds of step.
QWidget* FarvoxMacroView::buildApplicationPicker(const macro::MacroStep& step, std::size_t index) {
    const QString stepID = QString::fromStdString(step.stepID);
    // An absent identifier becomes the empty string, which the rest of this method reads as
    // "nothing chosen yet".
    const std::string identifier = step.parameters.bundleIdentifier.value_or("");
    QVBoxLayout* layout = nullptr;
    auto* picker = column(10, layout);
    picker->setObjectName("macroApplicationPicker." + stepID);

    auto* row = new QHBoxLayout;
    // The callback is optional, and calling an empty std::function throws, so it is tested first.
    // A null icon leaves no gap, because no label is made for it.
    if (environment_.applicationIcon && !identifier.empty()) {
        const QIcon icon = environment_.applicationIcon(identifier);
        if (!icon.isNull()) {
            auto* image = new QLabel;
            image->setPixmap(icon.pixmap(28, 28));
            row->addWidget(image);
        }
    }
    // Three outcomes: a name the model knows is shown as it is; no name and no identifier reads as
    // not selected; no name for a stored identifier reads as unavailable, so a step whose
    // application cannot be resolved is not mistaken for an empty one.
    const auto name = model_.applicationDisplayName(identifier);
    auto* title = parts::label(name ? QString::fromStdString(*name)
                                    : text(identifier.empty() ? "macro.application.not_selected"
                                                              : "macro.application.unavailable"),
                               14, QFont::DemiBold);
    title->setObjectName("macroApplicationName." + stepID);
    title->setWordWrap(false);
    row->addWidget(title);
    row->addStretch(1);
    auto* other =
        parts::button(text("macro.application.choose_other"), "macroApplicationOther." + stepID);
    connect(other, &QPushButton::clicked, this,
            [this, index] { model_.chooseOtherApplication(index); });
    row->addWidget(other);
    layout->addLayout(row);

    // Whether the picker is open is kept in the model under the step's ID. This widget is thrown
    // away on a redraw and could not remember it.
    const bool open = model_.isApplicationPickerExpanded(step.stepID);
    auto* toggle = disclosure(text("macro.application.choose_installed"),
                              "macroApplicationToggle." + stepID, open);
    // The capture copies the step's own ID, because the step is only a reference and the handler
    // runs long after this method has returned. Inside the handler stepID is therefore that
    // std::string and not the QString of the same name above.
    connect(toggle, &QToolButton::toggled, this, [this, stepID = step.stepID](bool expanded) {
        model_.setApplicationPickerExpanded(stepID, expanded);
    });
    layout->addWidget(toggle);
    // The list is asked for and built only while the picker is open; a closed picker costs nothing
    // beyond its toggle.
    if (open) {
        auto* grid = new QGridLayout;
        grid->setSpacing(8);
        grid->setContentsMargins(0, 8, 0, 0);
        std::vector<QWidget*> buttons;
        const auto installed = model_.installedPresetApplications();
        if (installed.empty()) {
            // An empty list would not say why: it names where the applications are looked for.
            auto* none =
                parts::label(text("macro.application.none_found"), 12, QFont::Normal, true);
            none->setObjectName("macroApplicationNoneFound." + stepID);
            none->setWordWrap(true);
            layout->addWidget(none);
        }
        for (const auto& preset : installed) {
            // Names are converted with an explicit length, so they need not end in a null
            // character. The preset whose identifier equals the stored one is marked as chosen.
            auto* choice = parts::choiceButton(
                QString::fromUtf8(preset.displayName.data(), qsizetype(preset.displayName.size())),
                "macroPreset." + stepID + "." +
                    QString::fromUtf8(preset.rawValue.data(), qsizetype(preset.rawValue.size())),
                preset.bundleIdentifier == identifier);
            connect(choice, &QPushButton::clicked, this,
                    [this, preset, stepID = step.stepID, index] {
                        // The preset is captured by value, since the loop variable is gone by the
                        // time of the click. The model gets both the step's ID and its index.
                        model_.setPresetApplication(preset, stepID, index);
                    });
            buttons.push_back(choice);
        }
        parts::fillGrid(*grid, buttons, 4);
        layout->addLayout(grid);
    }
    return picker;
}

QWidget* FarvoxMacroView::buildURLEditor(const macro::MacroStep& step, std::size_t index) {
    const QString stepID = QString::fromStdString(step.stepID);
    QVBoxLayout* layout = nullptr;
    auto* editor = column(8, layout);
    // The text comes from the model by index rather than from the step's parameters, the same
    // route by which the edits below go back, so the field shows what the model holds for this
    // step.
    auto* field = new QLineEdit(QString::fromStdString(model_.urlText(index)));
    field->setObjectName("macroURLField." + stepID);
    field->setPlaceholderText(text("macro.url.placeholder"));
    field->setAccessibleName(field->placeholderText());
    // Each keystroke is written to the model, not just the finished address, so half-typed text
    // arrives there too.
    connect(field, &QLineEdit::textEdited, this,
            [this, index](const QString& url) { model_.setURLText(url.toStdString(), index); });
    layout->addWidget(field);
    layout->addWidget(parts::label(text("macro.url.hint"), 12, QFont::Normal, true));
    return editor;
}

QWidget* FarvoxMacroView::buildWaitEditor(const macro::MacroStep& step, std::size_t index) {
    const QString stepID = QString::fromStdString(step.stepID);
    QVBoxLayout* layout = nullptr;
    auto* editor = column(10, layout);
    // The application to wait for is chosen with the shared picker; only the state to wait for is
    // added here.
    layout->addWidget(buildApplicationPicker(step, index));
    auto* row = new QHBoxLayout;
    row->addWidget(parts::label(text("macro.wait.state"), 13, QFont::Medium));
    // A step that stores no state is drawn as frontmost. This is a fallback for display: nothing
    // is written to the step until the user picks a segment.
    const auto current = model_.stepParameter(index, &macro::MacroParameters::state,
                                              macro::ApplicationWaitState::frontmost);
    // The order here is the order on screen. The name serves both the text key and the object
    // name, so frontmostWindow uses "macro.wait.frontmost_window"; a new state needs a text under
    // its key.
    constexpr std::array<std::pair<macro::ApplicationWaitState, const char*>, 3> kStates{{
        {macro::ApplicationWaitState::running, "running"},
        {macro::ApplicationWaitState::frontmost, "frontmost"},
        {macro::ApplicationWaitState::frontmostWindow, "frontmost_window"},
    }};
    auto* segments = new QHBoxLayout;
    segments->setSpacing(0);
    for (const auto& [state, name] : kStates) {
        auto* segment =
            parts::choiceButton(text(std::string("macro.wait.") + name),
                                "macroWaitState." + stepID + "." + name, state == current);
        segment->setCheckable(true);
        // Checked before the connection is made, otherwise drawing the current state would count
        // as a choice and write to the model.
        segment->setChecked(state == current);
        // However it is chosen: a click, the keyboard or an assistive technology's toggle.
        connect(segment, &QPushButton::toggled, this, [this, state, index](bool on) {
            // A segment also reports when it is switched off. Only switching on writes, so moving
            // from one state to another stores the new one and never the one being left.
            if (on) {
                model_.setStepParameter(state, index, &macro::MacroParameters::state);
            }
        });
        segments->addWidget(segment);
    }
    row->addLayout(segments);
    row->addStretch(1);
    layout->addLayout(row);
    return editor;
}

// Recording runs in the model: this editor starts it by step ID and then draws whatever the model
// says, be it waiting, a recorded combination or a failure.
QWidget* FarvoxMacroView::buildShortcutEditor(const macro::MacroStep& step, std::size_t index) {
    (void)index;
    const QString stepID = QString::fromStdString(step.stepID);
    const auto& state = model_.state();
    const auto recorded = model_.recordedShortcut(step);
    QVBoxLayout* layout = nullptr;
    auto* editor = column(10, layout);

    auto* row = new QHBoxLayout;
    auto* combination = parts::label(
        recorded ? QString::fromStdString(recordedShortcutLabel(*recorded, state.localeIdentifier))
                 : text("macro.shortcut.not_recorded"),
        15, QFont::DemiBold);
    combination->setObjectName("macroShortcutText." + stepID);
    combination->setMinimumHeight(38);
    row->addWidget(combination, 1);
    // Asked for this step alone, so while one step records, the buttons of the others keep their
    // normal caption.
    const bool waiting = model_.isShortcutCaptureWaiting(step.stepID);
    auto* record =
        parts::button(text(waiting ? "macro.shortcut.waiting" : "macro.shortcut.record"),
                      "macroShortcutRecord." + stepID, CompatibilityButtonStyle::prominent);
    connect(record, &QPushButton::clicked, this,
            [this, stepID = step.stepID] { model_.beginShortcutCapture(stepID); });
    row->addWidget(record);
    layout->addLayout(row);
    auto* hint = parts::label(text("macro.shortcut.hint"), 12, QFont::Normal, true);
    hint->setObjectName("macroShortcutHint." + stepID);
    layout->addWidget(hint);

    // Combinations recorded earlier can be used again without recording; with none saved, the
    // title and grid are left out altogether.
    const auto& shortcuts = model_.engine().shortcuts();
    if (!shortcuts.empty()) {
        layout->addWidget(parts::label(text("macro.shortcut.saved_title"), 13, QFont::DemiBold));
        auto* grid = new QGridLayout;
        grid->setSpacing(8);
        std::vector<QWidget*> cells;
        for (const auto& shortcut : shortcuts) {
            // Tests recorded first, because a step without a combination has no ID to compare; in
            // that case no cell is marked.
            const bool chosen = recorded && recorded->id == shortcut.id;
            auto* cell = parts::choiceButton(
                QString::fromStdString(recordedShortcutLabel(shortcut, state.localeIdentifier)),
                "macroSavedShortcut." + stepID + "." + QString::fromStdString(shortcut.id), chosen);
            cell->setIcon(ui::symbolIcon("command", cell->palette().color(QPalette::ButtonText)));
            cell->setMinimumHeight(34);
            // Shortcut and step are both captured as copied IDs, so the handler does not depend on
            // the engine's list staying as it was when drawn.
            connect(cell, &QPushButton::clicked, this,
                    [this, id = shortcut.id, stepID = step.stepID] {
                        model_.useRecordedShortcut(id, stepID);
                    });
            cells.push_back(cell);
        }
        parts::fillGrid(*grid, cells, 3);
        layout->addLayout(grid);
    }
    // The failure belongs to the page's state and not to a single step, so it is drawn here
    // whichever step this editor is for.
    if (state.shortcutCaptureFailureKey) {
        auto* failure = parts::label(text(*state.shortcutCaptureFailureKey), 12, QFont::Medium);
        failure->setProperty("symbol", "exclamationmark.triangle.fill");
        failure->setObjectName("macroShortcutFailure." + stepID);
        // Keeps the untranslated key on the label, so the kind of failure can be read without
        // comparing translated text.
        failure->setProperty("textKey", QString::fromStdString(*state.shortcutCaptureFailureKey));
        tint(*failure, parts::red());
        layout->addWidget(failure);
    }
    return editor;
}

QWidget* FarvoxMacroView::buildSystemShortcutEditor(const macro::MacroStep& step,
                                                    std::size_t index) {
    const QString stepID = QString::fromStdString(step.stepID);
    // Title, identifier, availability and the filtered list are taken from the model in one go, so
    // the parts of this editor agree with one another.
    const auto facts = model_.systemShortcutStep(step);
    const auto& engine = model_.engine();
    QVBoxLayout* layout = nullptr;
    auto* editor = column(10, layout);

    auto* header =
        pickedEntryHeader("square.stack.3d.up", palette().color(QPalette::Highlight), facts.title,
                          "macroSystemShortcutTitle." + stepID, facts.identifier);
    // Ends the method early: the title, a pill and a note are all that is built. The code below
    // can therefore take for granted that the step can run here.
    if (!facts.canRunHere) {
        // The stored step, read-only: nothing here lists, tests or runs Shortcuts.
        auto* pill = new ui::StatusPill(text("macro.system_shortcut.status.not_runnable_here"),
                                        parts::orange());
        pill->setObjectName("macroSystemShortcutStatus." + stepID);
        header->addWidget(pill);
        layout->addLayout(header);
        auto* note =
            parts::label(text("macro.system_shortcut.not_runnable_here"), 12, QFont::Medium, true);
        note->setObjectName("macroSystemShortcutNote." + stepID);
        layout->addWidget(note);
        return editor;
    }
    // The empty identifier is tested first, so a step with nothing chosen reads as not selected
    // instead of unavailable. The colours below repeat the same tests in the same order; a change
    // to one has to be made to both.
    const char* pillKey = facts.identifier.empty() ? "macro.system_shortcut.status.not_selected"
                          : facts.isAvailable      ? "macro.system_shortcut.status.available"
                                                   : "macro.system_shortcut.status.unavailable";
    const QColor pillColor = facts.identifier.empty() ? parts::orange()
                             : facts.isAvailable      ? parts::green()
                                                      : parts::red();
    auto* pill = new ui::StatusPill(text(pillKey), pillColor);
    pill->setObjectName("macroSystemShortcutStatus." + stepID);
    header->addWidget(pill);
    auto* test = parts::button(
        text(facts.isTesting ? "macro.system_shortcut.testing" : "macro.system_shortcut.test"),
        "macroSystemShortcutTest." + stepID, CompatibilityButtonStyle::prominent);
    // Needs an available entry, a chosen one and no test under way. A stored identifier that is no
    // longer available thus shows the red pill with the button switched off.
    test->setEnabled(facts.isAvailable && !facts.isTesting && !facts.identifier.empty());
    // Takes a copy of the identifier out of facts, which is a local of this method.
    connect(test, &QPushButton::clicked, this, [this, identifier = facts.identifier] {
        model_.testSelectedSystemShortcut(identifier);
    });
    header->addWidget(test);
    auto* refresh =
        parts::button(text("macro.system_shortcut.refresh"), "macroSystemShortcutRefresh." + stepID,
                      CompatibilityButtonStyle::standard, "arrow.clockwise");
    // Off while a refresh is running, so a second one cannot be started from here.
    refresh->setEnabled(!engine.isRefreshingSystemShortcuts());
    connect(refresh, &QPushButton::clicked, this, [this] { model_.refreshSystemShortcutList(); });
    header->addWidget(refresh);
    layout->addLayout(header);
    layout->addWidget(
        parts::label(text("macro.system_shortcut.local_dependency"), 12, QFont::Medium, true));

    const bool open = model_.isSystemShortcutPickerExpanded(step.stepID);
    auto* toggle = disclosure(text("macro.system_shortcut.choose"),
                              "macroSystemShortcutToggle." + stepID, open);
    connect(toggle, &QToolButton::toggled, this, [this, stepID = step.stepID](bool expanded) {
        model_.setSystemShortcutPickerExpanded(stepID, expanded);
    });
    layout->addWidget(toggle);
    if (open) {
        // The search text is kept per step in the model, so two open pickers filter independently
        // and a redraw does not lose what was typed.
        layout->addWidget(pickerSearch(model_.systemShortcutSearchText(step.stepID),
                                       text("macro.system_shortcut.search"),
                                       "macroSystemShortcutSearch." + stepID, this,
                                       [this, stepID = step.stepID](const std::string& value) {
                                           model_.setSystemShortcutSearchText(stepID, value);
                                       }));
        // The order of these tests matters. Loading shows only while there are no entries yet, so
        // refreshing a filled list leaves its rows in place. Next comes an empty list, then a
        // search without a match: with 12 known entries and none matching, the no-results note
        // appears, not the empty one.
        if (engine.isRefreshingSystemShortcuts() && engine.systemShortcuts().empty()) {
            layout->addWidget(centredNote(text("macro.system_shortcut.loading"),
                                          "macroSystemShortcutNote." + stepID));
        } else if (engine.systemShortcuts().empty()) {
            layout->addWidget(centredNote(text("macro.system_shortcut.empty"),
                                          "macroSystemShortcutNote." + stepID));
        } else if (facts.filteredShortcuts.empty()) {
            layout->addWidget(centredNote(text("macro.system_shortcut.no_results"),
                                          "macroSystemShortcutNote." + stepID));
        } else {
            std::vector<QWidget*> rows;
            for (const auto& shortcut : facts.filteredShortcuts) {
                rows.push_back(choiceRow(shortcut.name, shortcut.identifier,
                                         shortcut.identifier == facts.identifier,
                                         "macroSystemShortcutRow." + stepID, palette(), this,
                                         [this, shortcut, index, stepID = step.stepID] {
                                             // The chosen entry is captured by value; a refresh
                                             // may replace the list before the click arrives.
                                             model_.chooseSystemShortcut(shortcut, index, stepID);
                                         }));
            }
            layout->addWidget(boundedList(rows, "macroSystemShortcutList." + stepID));
        }
    }
    return editor;
}

QWidget* FarvoxMacroView::buildNestedMacroEditor(const macro::MacroStep& step, std::size_t index) {
    const QString stepID = QString::fromStdString(step.stepID);
    // Gathers the chosen macro, the candidates and the filtered candidates in one call, on which
    // the status, the notes and the rows below all rest.
    const auto facts = model_.nestedMacroStep(step);
    QVBoxLayout* layout = nullptr;
    auto* editor = column(10, layout);

    auto* header =
        pickedEntryHeader("rectangle.stack.badge.play", palette().color(QPalette::Highlight),
                          facts.title, "macroNestedTitle." + stepID, facts.nestedMacroID);
    // Same order as for system shortcuts: nothing chosen comes first, then a macro that was found,
    // and last a stored ID that leads to no macro. The tint below has to follow the same order.
    auto* status =
        parts::label(text(facts.nestedMacroID.empty() ? "macro.nested.status.not_selected"
                          : facts.resolvedMacro       ? "macro.nested.status.available"
                                                      : "macro.nested.status.unavailable"),
                     12, QFont::DemiBold);
    tint(*status, facts.nestedMacroID.empty() ? parts::orange()
                  : facts.resolvedMacro       ? parts::green()
                                              : parts::red());
    header->addWidget(status);
    layout->addLayout(header);
    layout->addWidget(parts::label(text("macro.nested.local_dependency"), 12, QFont::Medium, true));

    const bool open = model_.isNestedMacroPickerExpanded(step.stepID);
    auto* toggle = disclosure(text("macro.nested.choose"), "macroNestedToggle." + stepID, open);
    connect(toggle, &QToolButton::toggled, this, [this, stepID = step.stepID](bool expanded) {
        model_.setNestedMacroPickerExpanded(stepID, expanded);
    });
    layout->addWidget(toggle);
    if (open) {
        layout->addWidget(pickerSearch(model_.nestedMacroSearchText(step.stepID),
                                       text("macro.nested.search"), "macroNestedSearch." + stepID,
                                       this,
                                       [this, stepID = step.stepID](const std::string& value) {
                                           model_.setNestedMacroSearchText(stepID, value);
                                       }));
        // Tells apart having no macro to offer at all from having some that the search hides;
        // tested the other way round, an empty library would be reported as a failed search.
        if (facts.candidateMacros.empty()) {
            layout->addWidget(centredNote(text("macro.nested.empty"), "macroNestedNote." + stepID));
        } else if (facts.filteredMacros.empty()) {
            layout->addWidget(
                centredNote(text("macro.nested.no_results"), "macroNestedNote." + stepID));
        } else {
            std::vector<QWidget*> rows;
            for (const auto& candidate : facts.filteredMacros) {
                // The macro ID is the second line of the row and part of its object name, so two
                // macros with the same name can still be told apart.
                rows.push_back(choiceRow(candidate.name, candidate.macroID,
                                         candidate.macroID == facts.nestedMacroID,
                                         "macroNestedRow." + stepID, palette(), this,
                                         [this, candidate, index, stepID = step.stepID] {
                                             // Hands over a copy of the candidate together with
                                             // the index and ID of the step that is to run it.
                                             model_.chooseNestedMacro(candidate, index, stepID);
                                         }));
            }
            layout->addWidget(boundedList(rows, "macroNestedList." + stepID));
        }
    }
    return editor;
}

QWidget* FarvoxMacroView::buildFocusEditor(const macro::MacroStep& step, std::size_t index) {
    const QString stepID = QString::fromStdString(step.stepID);
    const auto& state = model_.state();
    // Empty until a target has been learned for the step. It decides the target's name, the
    // caption of the learn button and whether a test is possible.
    const auto profile = model_.learnedFocusProfile(step);
    QVBoxLayout* layout = nullptr;
    auto* editor = column(10, layout);
    layout->addWidget(buildApplicationPicker(step, index));

    auto* row = new QHBoxLayout;
    auto* target = parts::label(
        profile ? QString::fromStdString(profile->displayName) : text("macro.focus.not_learned"),
        13, QFont::Medium);
    target->setObjectName("macroFocusTarget." + stepID);
    row->addWidget(target, 1);
    auto* learn = parts::button(text(profile ? "macro.focus.relearn" : "macro.focus.learn"),
                                "macroFocusLearn." + stepID, CompatibilityButtonStyle::prominent);
    // Learning is one at a time for the whole page: while any step learns, this button is off in
    // every focus editor, the learning step's own included.
    learn->setEnabled(!state.learningStepID);
    connect(learn, &QPushButton::clicked, this,
            [this, stepID = step.stepID, index] { model_.startFocusLearning(stepID, index); });
    auto* test = parts::button(text("macro.focus.test"), "macroFocusTest." + stepID);
    // Without a learned profile there is nothing to test.
    test->setEnabled(profile.has_value());
    connect(test, &QPushButton::clicked, this,
            [this, stepID = step.stepID] { model_.testLearnedFocus(stepID); });
    row->addWidget(learn);
    row->addWidget(test);
    layout->addLayout(row);
    // An empty optional equals no string, so with no learning under way the hint is shown. During
    // learning only the step concerned counts down; other focus steps keep the hint.
    if (state.learningStepID == step.stepID) {
        auto* countdown = parts::label(
            format("macro.focus.learning_countdown", {std::to_string(state.learningCountdown)}), 12,
            QFont::Medium);
        countdown->setProperty("symbol", "timer");
        countdown->setObjectName("macroFocusCountdown." + stepID);
        tint(*countdown, parts::orange());
        layout->addWidget(countdown);
    } else {
        layout->addWidget(parts::label(text("macro.focus.learning_hint"), 12, QFont::Normal, true));
    }
    return editor;
}

QWidget* FarvoxMacroView::buildBuiltInActionGrid(const macro::MacroStep& step, std::size_t index) {
    const QString stepID = QString::fromStdString(step.stepID);
    // The order here is the order of the buttons. Each name completes a text key and an object
    // name: volume_up gives "macro.system.volume_up" and, for step s1,
    // "macroBuiltIn.s1.volume_up".
    constexpr std::array<std::pair<macro::BuiltInAction, const char*>, 8> kActions{{
        {macro::BuiltInAction::escape, "escape"},
        {macro::BuiltInAction::commandTab, "command_tab"},
        {macro::BuiltInAction::playPause, "play_pause"},
        {macro::BuiltInAction::previousTrack, "previous_track"},
        {macro::BuiltInAction::nextTrack, "next_track"},
        {macro::BuiltInAction::volumeUp, "volume_up"},
        {macro::BuiltInAction::volumeDown, "volume_down"},
        {macro::BuiltInAction::mute, "mute"},
    }};
    auto* editor = new QWidget;
    auto* grid = new QGridLayout(editor);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(8);
    std::vector<QWidget*> buttons;
    for (const auto& [action, name] : kActions) {
        // The mark is read from the step's stored action, so a click moves it only once the model
        // has changed and the page is redrawn.
        auto* choice = parts::choiceButton(text(std::string("macro.system.") + name),
                                           "macroBuiltIn." + stepID + "." + name,
                                           step.parameters.builtInAction == action);
        // The action is a structured binding captured by value; standard C++ allows naming one in
        // a capture list from C++20 on.
        connect(choice, &QPushButton::clicked, this,
                [this, action, index] { model_.setBuiltInAction(action, index); });
        buttons.push_back(choice);
    }
    parts::fillGrid(*grid, buttons, 4);
    return editor;
}

}  // namespace farvox::macrofarvox::view
