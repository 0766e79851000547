/*
 * Builds the AI settings page once and then keeps it in step with the feature by rewriting all of
 * its changing parts. Controls call the feature, the feature's changed signal requests a redraw
 * through a coalescer, and refresh reads the published values back into the widgets. While refresh
 * sets a switch it blocks the switch's signals, so that showing a value is not taken for a user's
 * click. Drafts in the text fields and the chosen term kind live only in the page. Term rows are
 * rebuilt only if their visible text changes, while their switches are set at every refresh.
 */
#include "ParlivoAI/ParlivoAISettingsView.h"

#include <QEvent>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <map>

#include "ParlivoAI/ParlivoAIFeature.h"
#include "app/ui/FlowLayout.h"
#include "app/ui/GlassLook.h"
#include "app/ui/GlassPanel.h"
#include "app/ui/PageHeader.h"
#include "app/ui/StatusPill.h"
#include "app/ui/Symbols.h"
#include "platform/core/Coalescer.h"
#include "platform/core/Text.h"

namespace farvox::ai {

// Secondary and accent come from the widget's palette and follow its theme, while the other tints
// are fixed colours. The switch has no default case, so a compiler that checks enum switches can
// point out a tint added later without a colour.
QColor tintColour(Tint tint, const QWidget& widget) {
    switch (tint) {
        case Tint::secondary:
            return ui::secondaryTextColor(widget.palette());
        case Tint::accent:
            return widget.palette().color(QPalette::Highlight);
        case Tint::blue:
            return {0, 122, 255};
        case Tint::orange:
            return {230, 126, 0};
        case Tint::purple:
            return {155, 72, 210};
        case Tint::green:
            return {40, 167, 69};
        case Tint::red:
            return {220, 53, 45};
    }
    return {};
}

// A switched-off feature shows the pause symbol whatever its state is. The state matters only
// while polishing is on.
StatusSymbol statusSymbol(bool isEnabled, PostDictationPolishState state) {
    using State = PostDictationPolishState;
    if (!isEnabled) {
        return {"pause.circle", Tint::secondary};
    }
    switch (state) {
        case State::idle:
            return {"checkmark.circle", Tint::blue};
        case State::waitingForText:
            return {"text.cursor", Tint::orange};
        case State::waitingForStability:
            return {"timer", Tint::orange};
        case State::requesting:
            return {"sparkles", Tint::purple};
        case State::completed:
            return {"checkmark.circle.fill", Tint::green};
        case State::skipped:
            return {"forward.end.circle", Tint::orange};
        case State::failed:
            return {"exclamationmark.triangle", Tint::red};
    }
    return {};
}

// Splits at commas, full-width commas and newlines and keeps blanks and empty pieces, so n
// separators give n + 1 pieces. "a, b," gives "a", " b" and "", and addProgrammingTerm later trims
// the second and drops the third.
std::vector<std::string> splitAliasDraft(const std::string& draft) {
    std::vector<std::string> pieces(1);
    static const std::string kFullWidthComma = "\uFF0C";
    for (std::size_t i = 0; i < draft.size();) {
        if (draft[i] == ',' || draft[i] == '\n') {
            pieces.emplace_back();
            ++i;
        } else if (draft.compare(i, kFullWidthComma.size(), kFullWidthComma) == 0) {
            pieces.emplace_back();
            // Steps over the whole character, which takes several bytes in UTF-8, so none of them
            // ends up in the next piece.
            i += kFullWidthComma.size();
        } else {
            // Copies single bytes. A multi-byte character still arrives whole, because in UTF-8
            // its bytes cannot equal an ASCII comma or newline.
            pieces.back() += draft[i++];
        }
    }
    return pieces;
}

// Blank means empty after trimming, the same test the feature applies to a term's name.
bool hasContent(const std::string& draft) {
    return !core::trimWhiteSpace(draft).empty();
}

namespace {

// Starts from the widget's own font, so the family stays and only size and weight change.
QFont sizedFont(const QWidget& widget, int pixels, QFont::Weight weight = QFont::Normal) {
    QFont font = widget.font();
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

QFont monospacedFont(int pixels) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(pixels);
    return font;
}

// Sets the three roles used by labels, buttons and text fields, so one helper serves them all. The
// colour is fixed at the time of the call and does not follow a later change of theme.
void setTextColour(QWidget& widget, const QColor& colour) {
    QPalette palette = widget.palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::ButtonText, colour);
    palette.setColor(QPalette::Text, colour);
    widget.setPalette(palette);
}

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

// Puts the separator before a piece only if some text is already there, so {"a", "b"} with " / "
// gives "a / b" with nothing at either end.
std::string joined(const std::vector<std::string>& pieces, const std::string& separator) {
    std::string text;
    for (const auto& piece : pieces) {
        text += (text.empty() ? "" : separator) + piece;
    }
    return text;
}

}  // namespace

SwitchToggle::SwitchToggle(QWidget* parent) : QAbstractButton(parent) {
    // Makes the base class flip the checked state on a click and emit toggled, which the page
    // listens to.
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    // Reached with Tab and switched with Space; a click leaves the focus where it is.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Draws the switch from the button's checked, enabled and focus state alone, so it holds no
// drawing state of its own.
void SwitchToggle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Drawn one pixel inside the widget, which leaves room for the smoothed edge.
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    QColor trackColour =
        isChecked() ? tintColour(Tint::green, *this) : palette().color(QPalette::Mid);
    if (!isEnabled()) {
        trackColour.setAlphaF(0.4);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(trackColour);
    painter.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    // Leaves a margin of 2 around the knob. A switch 24 high has a track of 22 and a knob of 18.
    const double knob = track.height() - 4;
    // The knob sits 2 from the right end when checked and 2 from the left end otherwise.
    const double x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
    if (hasFocus()) {
        ui::paintFocusRing(painter, ui::continuousRoundedRect(QRectF(rect()), height() / 2.0),
                           palette());
    }
}

SymbolView::SymbolView(int side, QWidget* parent) : QWidget(parent), side_(side) {
    setFixedSize(side, side);
}

// Stores the tint and not a colour. The colour is looked up at each paint, so palette tints follow
// the widget's current palette.
void SymbolView::setSymbol(const std::string& name, Tint tint) {
    name_ = name;
    tint_ = tint;
    update();
}

void SymbolView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    ui::drawSymbol(painter, name_, QRectF(rect()), tintColour(tint_, *this));
}

// Widgets and page state behind the view. The raw pointers are set by build and belong to Qt's
// parent tree, so nothing here deletes them except the term rows that refreshTerms replaces.
struct ParlivoAISettingsView::Impl {
    ParlivoAIFeature& feature;
    ParlivoAISettingsView& view;
    // Bundles redraw requests from the feature's signal and calls refresh on the main queue.
    core::Coalescer redraw;
    core::Subscription subscription;

    // Labels whose text is one localisation key, written again at every redraw.
    std::vector<std::pair<QLabel*, std::string>> texts;
    // Kept apart from the labels because a button also gets a new minimum width whenever its text
    // is written.
    std::vector<std::pair<QPushButton*, std::string>> buttonTexts;

    SymbolView* statusSymbol = nullptr;
    QLabel* statusText = nullptr;
    ui::StatusPill* enabledBadge = nullptr;
    SwitchToggle* enabledSwitch = nullptr;
    QPushButton* copyResult = nullptr;
    ui::StatusPill* keyBadge = nullptr;
    QLineEdit* keyField = nullptr;
    QPushButton* saveKey = nullptr;
    QPushButton* deleteKey = nullptr;
    QPushButton* testKey = nullptr;
    QLineEdit* canonicalField = nullptr;
    QLineEdit* aliasesField = nullptr;
    QPushButton* addTerm = nullptr;
    // Lets refreshKinds find the button of each kind to colour the chosen one.
    std::map<ProgrammingTermKind, QPushButton*> kindButtons;
    QVBoxLayout* termList = nullptr;
    // The terms as of the last refresh, compared with the published ones to decide whether the
    // rows must be rebuilt.
    std::vector<ProgrammingTerm> shownTerms;
    // One switch per row in the order of the terms, so index i here belongs to term i.
    std::vector<SwitchToggle*> termSwitches;
    ui::StatusPill* formattingBadge = nullptr;
    // Kind given to the next added term. It stays chosen after an add.
    ProgrammingTermKind termKind = ProgrammingTermKind::projectName;

    Impl(ParlivoAIFeature& owner, ParlivoAISettingsView& page, core::Scheduler& mainQueue)
        : feature(owner), view(page), redraw(mainQueue, [this] { refresh(); }) {}

    // Makes an empty label and registers its key, and the text arrives with the next refresh. The
    // list keeps the raw pointer for good, so use this only for labels that live as long as the
    // page and not for term rows, which are deleted on a rebuild.
    QLabel* keyed(const std::string& key, int pixels, QFont::Weight weight, bool secondary,
                  QWidget* parent) {
        auto* label = new QLabel(parent);
        label->setFont(sizedFont(view, pixels, weight));
        label->setWordWrap(true);
        if (secondary) {
            setTextColour(*label, tintColour(Tint::secondary, view));
        }
        texts.emplace_back(label, key);
        return label;
    }
    QLabel* headline(const std::string& key, QWidget* parent) {
        return keyed(key, 13, QFont::Bold, false, parent);
    }
    QLabel* note(const std::string& key, QWidget* parent) {
        return keyed(key, 12, QFont::Normal, true, parent);
    }
    // Registers the button's key in the same way as keyed, with the same demand on its lifetime.
    // The name may be nullptr if the caller sets the object name afterwards, as the kind buttons
    // do.
    QPushButton* button(const std::string& key, const char* name, QWidget* parent) {
        auto* pushButton = new QPushButton(parent);
        pushButton->setObjectName(name);
        // Keeps Return in a text field from pressing this button if the page sits in a dialog.
        pushButton->setAutoDefault(false);
        buttonTexts.emplace_back(pushButton, key);
        return pushButton;
    }
    // A rounded panel of the settings kit, `spacing` between the children of its column.
    static ui::GlassPanel* makePanel(int spacing, QWidget* parent) {
        auto* made = new ui::GlassPanel(parent);
        made->contentLayout()->setSpacing(spacing);
        return made;
    }
    // Starts empty and grey. Its text and tint are set through setBadge at each refresh.
    ui::StatusPill* badge(QWidget* parent) const {
        return new ui::StatusPill(QString(), tintColour(Tint::secondary, view), parent);
    }
    void setBadge(ui::StatusPill& pill, const std::string& key, Tint tint) const {
        pill.setText(qs(text(key)));
        pill.setTint(tintColour(tint, view));
    }
    // A symbol and a text side by side.
    QWidget* symbolLabel(const std::string& symbol, const std::string& key, QFont::Weight weight,
                         QWidget* parent) {
        auto* row = new QWidget(parent);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(5);
        auto* icon = new SymbolView(14, row);
        icon->setSymbol(symbol, Tint::secondary);
        auto* label = keyed(key, 12, weight, true, row);
        // Undoes the wrapping that keyed switches on. The privacy notes switch it on again for
        // their longer sentences.
        label->setWordWrap(false);
        // Keeps the symbol beside the first line when the text wraps.
        layout->addWidget(icon, 0, Qt::AlignTop);
        layout->addWidget(label, 1);
        return row;
    }

    // The page's title in a fixed row above the scrolling content, a divider between them, as
    // on every settings page.
    void build() {
        // The outer column holds the header, the divider and the scroll area. Only the scroll area
        // has a stretch factor, so it takes all the height that is left.
        auto* outer = new QVBoxLayout(&view);
        outer->setContentsMargins(0, 0, 0, 0);
        outer->setSpacing(0);
        auto* header = new QWidget(&view);
        header->setObjectName("pageHeaderRow");
        auto* headerRow = new QHBoxLayout(header);
        headerRow->setContentsMargins(22, 18, 22, 14);
        headerRow->setSpacing(14);
        auto* title = new ui::PageHeader(QString(), header);
        title->setObjectName("aiPageTitle");
        // Registered like any other label, so the title follows a change of language.
        texts.emplace_back(title, "post_dictation.page.title");
        headerRow->addWidget(title);
        headerRow->addStretch(1);
        outer->addWidget(header);
        outer->addWidget(divider(&view));

        auto* scroll = new QScrollArea(&view);
        scroll->setObjectName("aiSettingsScroll");
        // Not a stop of Tab itself: Tab reaches the controls in it and scrolls them into view.
        scroll->setFocusPolicy(Qt::NoFocus);
        scroll->setFrameShape(QFrame::NoFrame);
        // The content takes the width of the viewport, so labels wrap to fit and no horizontal
        // scrolling is needed.
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Hides only the bar. The content still scrolls with the wheel and when focus moves to a
        // control out of view.
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        outer->addWidget(scroll, 1);

        // Made without a parent, as the scroll area takes ownership in setWidget below.
        auto* content = new QWidget;
        auto* padding = new QVBoxLayout(content);
        padding->setContentsMargins(22, 22, 22, 22);
        auto* column = new QWidget(content);
        // Limits the line length on wide windows. In a viewport 1200 wide the margins leave 1156,
        // the column takes 880 and the remaining 276 stay empty on its right.
        column->setMaximumWidth(880);
        column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        auto* pinned = new QHBoxLayout;
        pinned->addWidget(column, 1);
        // A stretch of 0 gets room only when the column has reached its maximum, which holds the
        // column at the left.
        pinned->addStretch(0);
        padding->addLayout(pinned);
        // Takes up spare height below the column, so the panels stay at the top of a tall window.
        padding->addStretch(1);
        auto* layout = new QVBoxLayout(column);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(14);

        layout->addWidget(buildStatusPanel(column));
        layout->addWidget(buildKeyPanel(column));
        layout->addWidget(buildTermsPanel(column));
        layout->addWidget(buildNotes(column));
        scroll->setWidget(content);
    }

    // A one-pixel line in the kit's separator colour.
    static QFrame* divider(QWidget* parent) {
        auto* line = new QFrame(parent);
        line->setFrameShape(QFrame::NoFrame);
        line->setFixedHeight(1);
        // Without a frame the widget paints nothing by itself, so the line is its filled
        // background.
        line->setAutoFillBackground(true);
        QPalette palette = line->palette();
        palette.setColor(QPalette::Window, ui::outlineColor(palette));
        line->setPalette(palette);
        return line;
    }

    // Builds the top panel: state and switch, the steps of the workflow, a description, and a row
    // with the model's name and the copy button. The values themselves are written by refresh.
    QWidget* buildStatusPanel(QWidget* parent) {
        auto* panel = makePanel(10, parent);
        auto* top = new QHBoxLayout;
        top->setSpacing(10);
        auto* symbolBox = new QWidget(panel);
        // A fixed box of 38 around the symbol of 28 leaves 5 on either side and keeps the titles
        // in place when the symbol changes.
        symbolBox->setFixedWidth(38);
        auto* symbolLayout = new QHBoxLayout(symbolBox);
        symbolLayout->setContentsMargins(0, 0, 0, 0);
        statusSymbol = new SymbolView(28, symbolBox);
        statusSymbol->setObjectName("aiStatusSymbol");
        symbolLayout->addWidget(statusSymbol, 0, Qt::AlignCenter);
        top->addWidget(symbolBox, 0, Qt::AlignVCenter);
        auto* titles = new QVBoxLayout;
        titles->setSpacing(3);
        titles->addWidget(headline("post_dictation.status.section_title", panel));
        // Not registered in texts, because its wording comes from statusText() and changes with
        // the state.
        statusText = new QLabel(panel);
        statusText->setObjectName("aiStatusText");
        statusText->setFont(sizedFont(view, 12));
        statusText->setWordWrap(true);
        setTextColour(*statusText, tintColour(Tint::secondary, view));
        titles->addWidget(statusText);
        top->addLayout(titles, 1);
        enabledBadge = badge(panel);
        enabledBadge->setObjectName("aiEnabledBadge");
        top->addWidget(enabledBadge, 0, Qt::AlignVCenter);
        auto* switchLabel = keyed("post_dictation.enabled", 13, QFont::Normal, false, panel);
        switchLabel->setWordWrap(false);
        top->addWidget(switchLabel, 0, Qt::AlignVCenter);
        enabledSwitch = new SwitchToggle(panel);
        enabledSwitch->setObjectName("aiEnabledSwitch");
        // The switch has no text of its own: it is named by its label.
        switchLabel->setBuddy(enabledSwitch);
        // Any toggle (the view's own updates block its signals).
        QObject::connect(enabledSwitch, &QAbstractButton::toggled, &view,
                         [this](bool on) { feature.setEnabled(on); });
        top->addWidget(enabledSwitch, 0, Qt::AlignVCenter);
        panel->contentLayout()->addLayout(top);

        panel->contentLayout()->addWidget(divider(panel));

        // Wraps onto a second row on a narrow page; each step keeps the chevron that leads to it.
        auto* workflowRow = new QWidget(panel);
        workflowRow->setObjectName("aiWorkflow");
        auto* workflow = new ui::FlowLayout(9, 6, true, workflowRow);
        // Pairs of a symbol name and a localisation key, in the order the steps are shown.
        const std::pair<const char*, const char*> steps[] = {
            {"waveform", "post_dictation.workflow.doubao"},
            {"timer", "post_dictation.workflow.stability"},
            {"sparkles", "post_dictation.workflow.deepseek"},
            {"text.cursor", "post_dictation.workflow.replacement"}};
        for (std::size_t i = 0; i < std::size(steps); ++i) {
            auto* step = new QWidget(workflowRow);
            auto* stepRow = new QHBoxLayout(step);
            stepRow->setContentsMargins(0, 0, 0, 0);
            stepRow->setSpacing(9);
            // The first step has nothing before it, so four steps get three chevrons.
            if (i > 0) {
                auto* chevron = new SymbolView(12, step);
                chevron->setSymbol("chevron.right", Tint::secondary);
                stepRow->addWidget(chevron, 0, Qt::AlignVCenter);
            }
            stepRow->addWidget(symbolLabel(steps[i].first, steps[i].second, QFont::Medium, step));
            workflow->addWidget(step);
        }
        panel->contentLayout()->addWidget(workflowRow);

        panel->contentLayout()->addWidget(note("post_dictation.description", panel));

        auto* model = new QHBoxLayout;
        model->setSpacing(8);
        auto* modelTitle = keyed("post_dictation.model.title", 12, QFont::DemiBold, false, panel);
        modelTitle->setWordWrap(false);
        model->addWidget(modelTitle, 0, Qt::AlignVCenter);
        // A name that is the same in all languages, so it is set once and not registered for
        // translation.
        auto* modelName = new QLabel(QStringLiteral("DeepSeek V4 Flash"), panel);
        modelName->setFont(monospacedFont(12));
        setTextColour(*modelName, tintColour(Tint::secondary, view));
        model->addWidget(modelName, 0, Qt::AlignVCenter);
        model->addStretch(1);
        copyResult = button("post_dictation.result.copy", "aiCopyResult", panel);
        // The view serves as context object for the connections on this page, so they end with it
        // and cannot call into a destroyed page.
        QObject::connect(copyResult, &QPushButton::clicked, &view,
                         [this] { feature.copyResult(); });
        model->addWidget(copyResult);
        panel->contentLayout()->addLayout(model);
        return panel;
    }

    // Builds the row for entering, saving, deleting and testing the key. The field holds only what
    // the user types, and a stored key appears as a shortened placeholder.
    QWidget* buildKeyPanel(QWidget* parent) {
        auto* panel = makePanel(13, parent);
        auto* top = new QHBoxLayout;
        auto* titles = new QVBoxLayout;
        titles->setSpacing(3);
        titles->addWidget(headline("post_dictation.key.section_title", panel));
        titles->addWidget(note("post_dictation.key.description", panel));
        top->addLayout(titles, 1);
        keyBadge = badge(panel);
        keyBadge->setObjectName("aiKeyBadge");
        top->addWidget(keyBadge, 0, Qt::AlignTop);
        panel->contentLayout()->addLayout(top);

        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        keyField = new QLineEdit(panel);
        keyField->setObjectName("aiKeyField");
        keyField->setEchoMode(QLineEdit::Password);
        // Asks input methods not to predict, capitalise or remember what is typed here.
        keyField->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData |
                                      Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
        keyField->setContextMenuPolicy(Qt::NoContextMenu);
        // Also fires when save clears the field, which disables the save button again. The handler
        // uses buttons created further down, so no text may be put into these fields before build
        // has finished.
        QObject::connect(keyField, &QLineEdit::textChanged, &view, [this] { refreshDrafts(); });
        row->addWidget(keyField, 1);
        saveKey = button("post_dictation.key.save", "aiSaveKey", panel);
        QObject::connect(saveKey, &QPushButton::clicked, &view, [this] { save(); });
        deleteKey = button("post_dictation.key.delete", "aiDeleteKey", panel);
        setTextColour(*deleteKey, tintColour(Tint::red, view));
        QObject::connect(deleteKey, &QPushButton::clicked, &view,
                         [this] { feature.deleteAPIKey(); });
        testKey = button("post_dictation.key.test", "aiTestKey", panel);
        QObject::connect(testKey, &QPushButton::clicked, &view,
                         [this] { feature.testConnection(); });
        row->addWidget(saveKey);
        row->addWidget(deleteKey);
        row->addWidget(testKey);
        panel->contentLayout()->addLayout(row);
        return panel;
    }

    // Builds the editor for new terms, the choice of kind and an empty list that refreshTerms
    // fills.
    QWidget* buildTermsPanel(QWidget* parent) {
        auto* panel = makePanel(13, parent);
        panel->contentLayout()->addWidget(headline("post_dictation.terms.title", panel));
        panel->contentLayout()->addWidget(note("post_dictation.terms.description", panel));

        auto* editor = new QHBoxLayout;
        editor->setSpacing(8);
        canonicalField = new QLineEdit(panel);
        canonicalField->setObjectName("aiCanonicalField");
        aliasesField = new QLineEdit(panel);
        aliasesField->setObjectName("aiAliasesField");
        // Both fields share one handler, since the add button depends on the two together.
        for (auto* field : {canonicalField, aliasesField}) {
            QObject::connect(field, &QLineEdit::textChanged, &view, [this] { refreshDrafts(); });
            editor->addWidget(field, 1);
        }
        addTerm = button("post_dictation.terms.add", "aiAddTerm", panel);
        QObject::connect(addTerm, &QPushButton::clicked, &view, [this] { add(); });
        editor->addWidget(addTerm);
        panel->contentLayout()->addLayout(editor);

        auto* kinds = new QGridLayout;
        kinds->setVerticalSpacing(8);
        int index = 0;
        for (const auto kind : allProgrammingTermKinds()) {
            auto* kindButton = button(std::string(displayKey(kind)), nullptr, panel);
            // The name is built from the kind's raw value, so it does not change with the
            // interface language.
            kindButton->setObjectName(QStringLiteral("aiKind.") + qs(std::string(rawValue(kind))));
            QObject::connect(kindButton, &QPushButton::clicked, &view, [this, kind] {
                // The choice belongs to the page alone, so the buttons are recoloured directly
                // without going through the feature.
                termKind = kind;
                refreshKinds();
            });
            kindButtons[kind] = kindButton;
            // Three buttons to a row. The fifth has index 4 and lands in row 1, column 1.
            kinds->addWidget(kindButton, index / 3, index % 3);
            ++index;
        }
        for (int columnIndex = 0; columnIndex < 3; ++columnIndex) {
            // Gives the three columns equal width even when the last row is not full.
            kinds->setColumnStretch(columnIndex, 1);
        }
        panel->contentLayout()->addLayout(kinds);

        termList = new QVBoxLayout;
        termList->setSpacing(6);
        panel->contentLayout()->addLayout(termList);
        return panel;
    }

    // Puts the privacy and the formatting panel side by side. Both have stretch 1, so they share
    // the width equally.
    QWidget* buildNotes(QWidget* parent) {
        auto* row = new QWidget(parent);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(14);

        auto* privacy = makePanel(11, row);
        privacy->contentLayout()->addWidget(headline("post_dictation.privacy.title", privacy));
        for (const auto& [symbol, key] :
             {std::pair{"arrow.up.circle", "post_dictation.privacy.sent"},
              std::pair{"hand.raised", "post_dictation.privacy.not_sent"},
              std::pair{"checkmark.shield", "post_dictation.privacy.failure"}}) {
            auto* line = symbolLabel(symbol, key, QFont::Normal, privacy);
            // symbolLabel returns the whole row, so its one label is looked up here to let the
            // long sentence wrap.
            line->findChild<QLabel*>()->setWordWrap(true);
            privacy->contentLayout()->addWidget(line);
        }
        // Keeps the lines at the top when the neighbouring panel is taller.
        privacy->contentLayout()->addStretch(1);

        auto* formatting = makePanel(11, row);
        formatting->contentLayout()->addWidget(
            headline("post_dictation.formatting.title", formatting));
        auto* automatic = new QHBoxLayout;
        auto* automaticLabel =
            keyed("post_dictation.formatting.automatic_list", 12, QFont::Normal, false, formatting);
        automatic->addWidget(automaticLabel, 1);
        formattingBadge = badge(formatting);
        automatic->addWidget(formattingBadge, 0, Qt::AlignVCenter);
        formatting->contentLayout()->addLayout(automatic);
        formatting->contentLayout()->addWidget(
            note("post_dictation.automatic_list.disabled", formatting));
        formatting->contentLayout()->addStretch(1);

        for (auto* panel : {privacy, formatting}) {
            panel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
            layout->addWidget(panel, 1);
        }
        return row;
    }

    std::string text(const std::string& key) const { return feature.text(key); }

    // Clears the field only after the key was stored. If saving fails the typed key stays, and the
    // user can try again without entering it anew.
    void save() {
        if (!hasContent(keyField->text().toStdString())) {
            return;
        }
        if (feature.saveAPIKey(keyField->text().toStdString())) {
            keyField->clear();
        }
    }

    void add() {
        const auto canonical = canonicalField->text().toStdString();
        const auto aliases = aliasesField->text().toStdString();
        if (!hasContent(canonical) || !hasContent(aliases)) {
            return;
        }
        // The draft is split here, while trimming and dropping blank aliases is left to the
        // feature.
        feature.addProgrammingTerm(canonical, splitAliasDraft(aliases), termKind);
        canonicalField->clear();
        aliasesField->clear();
    }

    // Runs on every keystroke without waiting for a redraw, so the buttons react at once. Adding
    // needs both fields filled, saving only the key field.
    void refreshDrafts() {
        saveKey->setEnabled(hasContent(keyField->text().toStdString()));
        addTerm->setEnabled(hasContent(canonicalField->text().toStdString()) &&
                            hasContent(aliasesField->text().toStdString()));
    }

    // Marks the chosen kind by text colour alone. The buttons are not checkable, so termKind is
    // the only record of the choice.
    void refreshKinds() {
        for (const auto& [kind, kindButton] : kindButtons) {
            setTextColour(*kindButton,
                          tintColour(kind == termKind ? Tint::accent : Tint::secondary, view));
        }
    }

    // Writes the whole page from the feature's published values instead of tracking what changed,
    // so it may run at any time and any number of times. It must not call a feature method that
    // notifies, since that would request the next redraw from within this one.
    void refresh() {
        for (const auto& [label, key] : texts) {
            label->setText(qs(text(key)));
        }
        for (const auto& [pushButton, key] : buttonTexts) {
            pushButton->setText(qs(text(key)));
            // Room for the whole text: the style's own measure runs a few pixels short.
            pushButton->setMinimumWidth(
                pushButton->fontMetrics().horizontalAdvance(pushButton->text()) + 24);
        }
        const bool enabled = feature.isEnabled();
        const auto symbol = ai::statusSymbol(enabled, feature.polishState());
        statusSymbol->setSymbol(symbol.name, symbol.tint);
        statusText->setText(qs(feature.statusText()));
        setBadge(*enabledBadge,
                 enabled ? "post_dictation.status.feature_enabled"
                         : "post_dictation.status.feature_disabled",
                 enabled ? Tint::green : Tint::secondary);
        {
            // Without the blocker a changed value would emit toggled and call setEnabled, which
            // stores the switch again, replaces the status and notifies.
            const QSignalBlocker blocker(enabledSwitch);
            enabledSwitch->setChecked(enabled);
        }
        // There is something to copy only once the coordinator has delivered a result, and the
        // button goes grey again if it withdraws it.
        copyResult->setEnabled(feature.copyableResult().has_value());

        // The first refresh, run by the view's constructor, may be what makes the feature read the
        // key store. Later ones use its cached answer.
        const bool configured = feature.isAPIKeyConfigured();
        setBadge(*keyBadge,
                 configured ? "post_dictation.key.configured" : "post_dictation.key.not_configured",
                 configured ? Tint::green : Tint::secondary);
        // The preview is a placeholder and not the field's text, so it cannot be saved by mistake
        // and disappears as soon as the user types.
        keyField->setPlaceholderText(
            qs(feature.apiKeyPreview().value_or(text("post_dictation.key.placeholder"))));
        deleteKey->setEnabled(configured);
        // The requesting state covers a running test as well as a running polish, so the button is
        // blocked during either.
        testKey->setEnabled(configured &&
                            feature.polishState() != PostDictationPolishState::requesting);

        canonicalField->setPlaceholderText(qs(text("post_dictation.terms.canonical")));
        aliasesField->setPlaceholderText(qs(text("post_dictation.terms.aliases")));
        // Read by assistive technologies, which read no placeholder.
        keyField->setAccessibleName(qs(text("post_dictation.key.section_title")));
        // Copied from the placeholders, so these lines have to follow the ones that set them, or
        // the names would lag behind a change of language.
        canonicalField->setAccessibleName(canonicalField->placeholderText());
        aliasesField->setAccessibleName(aliasesField->placeholderText());
        // The same for every state of the feature. It is set here only so that its text follows
        // the language.
        setBadge(*formattingBadge, "post_dictation.formatting.disabled", Tint::secondary);
        refreshKinds();
        // Puts the buttons in line with the drafts, which a redraw leaves untouched.
        refreshDrafts();
        refreshTerms();
    }

    // Compares id, name and aliases and rebuilds the rows only if one of them differs. The enabled
    // flag is left out on purpose, so flipping a switch keeps the rows, and with them the keyboard
    // focus, and only the switches are set.
    void refreshTerms() {
        const auto& terms = feature.programmingTerms();
        const auto sameRows = [&] {
            if (terms.size() != shownTerms.size()) {
                return false;
            }
            for (std::size_t i = 0; i < terms.size(); ++i) {
                if (terms[i].id != shownTerms[i].id ||
                    terms[i].canonicalText != shownTerms[i].canonicalText ||
                    terms[i].spokenAliases != shownTerms[i].spokenAliases) {
                    return false;
                }
            }
            return true;
        };
        if (!sameRows()) {
            // takeAt hands over the layout item, which does not own its widget, so both have to be
            // deleted.
            while (auto* item = termList->takeAt(0)) {
                delete item->widget();
                delete item;
            }
            // These pointers refer to the switches just deleted. termRow appends the new ones in
            // the order of the terms.
            termSwitches.clear();
            for (const auto& term : terms) {
                termList->addWidget(termRow(term));
            }
        }
        // Copied after every refresh, because the published list can change before the next one.
        shownTerms = terms;
        for (std::size_t i = 0; i < terms.size(); ++i) {
            // Blocked because the toggled handler would flip the switch back and send the value to
            // the feature again.
            const QSignalBlocker blocker(termSwitches[i]);
            termSwitches[i]->setChecked(terms[i].isEnabled);
        }
    }

    // Builds one row and appends its switch to termSwitches, so it must be called once per term
    // and in list order. The row has no parent until the list's layout takes it in.
    QWidget* termRow(const ProgrammingTerm& term) {
        auto* row = new QWidget;
        row->setObjectName("aiTermRow");
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);
        auto* toggle = new SwitchToggle(row);
        toggle->setObjectName("aiTermSwitch");
        toggle->setAccessibleName(qs(term.canonicalText));
        // Copied by value, because term refers to the feature's list, which may be replaced while
        // the row still exists.
        const auto id = term.id;
        QObject::connect(toggle, &QAbstractButton::toggled, &view, [this, toggle, id](bool on) {
            {
                // The row shows what the feature publishes, not the toggle.
                const QSignalBlocker blocker(toggle);
                toggle->setChecked(!on);
            }
            // Clicking a switch that is off gives on = true. The switch goes back to off, the
            // feature stores the change and publishes it, and the next refresh turns the switch
            // on. If storing fails it simply stays off.
            feature.setProgrammingTermEnabled(on, id);
        });
        termSwitches.push_back(toggle);
        layout->addWidget(toggle, 0, Qt::AlignVCenter);
        auto* canonical = new QLabel(row);
        canonical->setObjectName("aiTermCanonical");
        canonical->setFont(monospacedFont(12));
        // Terms are typed by the user, so something like "<b>" has to appear as written and not be
        // taken for markup.
        canonical->setTextFormat(Qt::PlainText);
        auto* aliases = new QLabel(row);
        aliases->setObjectName("aiTermAliases");
        aliases->setFont(sizedFont(view, 12));
        aliases->setTextFormat(Qt::PlainText);
        setTextColour(*aliases, tintColour(Tint::secondary, view));
        // One line each, cut to the room there is.
        canonical->setProperty("fullText", qs(term.canonicalText));
        // The property keeps the uncut text, as the label's own text is replaced by the shortened
        // one.
        aliases->setProperty("fullText", qs(joined(term.spokenAliases, " / ")));
        for (auto* label : {canonical, aliases}) {
            label->setMinimumWidth(20);
            // Ignoring the text's width lets the stretch factors 2 and 3 divide the row. Of 500
            // free pixels the name gets 200 and the aliases 300, however long they are.
            label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            label->setText(label->property("fullText").toString());
            // A single filter object serves all the labels, since it finds what it needs in the
            // label it is called for.
            label->installEventFilter(&elider);
            // Shortened on purpose: the screenshot checks leave it alone.
            label->setProperty("elidesByDesign", true);
        }
        layout->addWidget(canonical, 2);
        layout->addWidget(aliases, 3);
        auto* remove = new QPushButton(row);
        remove->setObjectName("aiTermDelete");
        remove->setFlat(true);
        remove->setAutoDefault(false);
        remove->setFixedSize(24, 24);
        remove->setIcon(trashIcon());
        QObject::connect(remove, &QPushButton::clicked, &view,
                         [this, id] { feature.deleteProgrammingTerm(id); });
        layout->addWidget(remove, 0, Qt::AlignVCenter);
        return row;
    }

    QIcon trashIcon() const { return ui::symbolIcon("trash", tintColour(Tint::red, view)); }

    // Cuts a label's full text to one line of its width whenever it is resized.
    struct Elider final : QObject {
        // Returns false, so the label still handles the event itself. Shortening starts from the
        // full text at each resize, so a wider label gets its words back. Setting the text here
        // does not change the width, because the label's size policy ignores its horizontal size
        // hint.
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Resize) {
                auto* label = static_cast<QLabel*>(watched);
                label->setText(label->fontMetrics().elidedText(
                    label->property("fullText").toString(), Qt::ElideRight, label->width()));
            }
            return false;
        }
    } elider;
};

// build has to come first, since refresh writes through pointers that it sets. The direct refresh
// fills the page before it is first shown, and from then on each change only requests a redraw.
ParlivoAISettingsView::ParlivoAISettingsView(ParlivoAIFeature& feature, core::Scheduler& mainQueue,
                                             QWidget* parent)
    : QWidget(parent), impl_(std::make_unique<Impl>(feature, *this, mainQueue)) {
    setObjectName("aiSettingsPage");
    impl_->build();
    impl_->refresh();
    impl_->subscription = feature.changed.connect([this] { impl_->redraw.request(); });
}

// Defined here and not in the header because destroying the unique_ptr needs the complete Impl.
ParlivoAISettingsView::~ParlivoAISettingsView() = default;

ProgrammingTermKind ParlivoAISettingsView::termKind() const {
    return impl_->termKind;
}

}  // namespace farvox::ai
