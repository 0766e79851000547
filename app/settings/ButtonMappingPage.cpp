/*
 * Builds the page on which presses of remote buttons get their actions: a header, then a scrolling
 * column with the remote's canvas, the block of the action editor and the options. These widgets
 * are made once; retranslate() sets their texts and ends in refresh(), which copies the
 * controller's state, the settings and the model into them. User input goes the other way, through
 * the controller, and signal blockers keep the page's own updates from being taken for input. The
 * action editor alone is exchanged while the page lives: a new press to edit gets a new one.
 */
#include "app/settings/ButtonMappingPage.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QResizeEvent>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <utility>

#include "app/automation/KeyLabels.h"
#include "app/foundation/ButtonTexts.h"
#include "app/foundation/OnboardingVocabulary.h"
#include "app/settings/ActionSummary.h"
#include "app/settings/ButtonActionEditorView.h"
#include "app/settings/PageBuilding.h"
#include "app/settings/RemoteDeviceList.h"
#include "app/ui/ChoiceButton.h"
#include "app/ui/EditorScroll.h"
#include "app/ui/FocusOrder.h"
#include "app/ui/GlassLook.h"
#include "app/ui/GlassPanel.h"
#include "app/ui/PageHeader.h"
#include "app/ui/RC003Photo.h"
#include "app/ui/SettingsActions.h"
#include "platform/core/RawValueTable.h"

namespace farvox::settings {

using namespace PageBuilding;
using foundation::ButtonTrigger;
using foundation::RemoteButton;
using foundation::VoiceKeyMode;

namespace {

// The widths of the remote list in the two header versions; the compact one saves 80 pixels.
constexpr int kWideRemotePanelWidth = 400;
constexpr int kCompactRemotePanelWidth = 320;
constexpr double kDisabledBlockOpacity = 0.55;

// The position in this array is the button's index in the texts and summaries handed to the
// canvas, so the order must agree with the canvas's own.
constexpr std::array<RemoteButton, 12> kButtons{
    RemoteButton::power, RemoteButton::up,         RemoteButton::left, RemoteButton::ok,
    RemoteButton::right, RemoteButton::down,       RemoteButton::back, RemoteButton::volumeUp,
    RemoteButton::home,  RemoteButton::volumeDown, RemoteButton::menu, RemoteButton::tv};
// The second index of the canvas's summaries, in the same way: with 12 buttons and 3 press kinds
// there are 36 of them.
constexpr std::array<ButtonTrigger, 3> kTriggers{
    ButtonTrigger::singleClick, ButtonTrigger::doubleClick, ButtonTrigger::longPress};
// voiceKeyOptions_ is filled in this order, and the titles and the checked states are later set by
// the same index.
constexpr std::array<VoiceKeyMode, 3> kVoiceKeyModes{
    VoiceKeyMode::function, VoiceKeyMode::leftCommand, VoiceKeyMode::rightCommand};

// The switch has no default label, so a compiler can warn about a press kind that was added and
// not handled. The last return serves a value outside the enumeration.
std::string triggerTitleKey(ButtonTrigger trigger) {
    switch (trigger) {
        case ButtonTrigger::singleClick:
            return "trigger.single_click";
        case ButtonTrigger::doubleClick:
            return "trigger.double_click";
        case ButtonTrigger::longPress:
            return "trigger.long_press";
    }
    return "trigger.single_click";
}

// A text that identifies the press being edited. refreshEditor() compares it with the previous one
// to tell a new press from a mere redraw.
std::string editingKey(const ShortcutEditingTarget& target) {
    return target.id();
}

// Installs the layout on its owner at once, unlike row(), whose result belongs to nothing until it
// is added to another layout.
QVBoxLayout* column(QWidget* owner, int spacing) {
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

QHBoxLayout* row(int spacing) {
    auto* layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

QCheckBox* sizedSwitch(int pixelSize, QFont::Weight weight) {
    auto* result = new QCheckBox;
    QFont font = result->font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    result->setFont(font);
    return result;
}

// A secondary caption of at most `lines` lines.
QLabel* caption(int lines) {
    auto* label = sizedText(QString(), 12, QFont::Normal, true, true);
    // The limit comes from the font, so it can be set while the label is still empty. With a line
    // spacing of 15 pixels and two lines it is 15 * 2 + 2 = 32 pixels, and longer text is cut off
    // there.
    label->setMaximumHeight(label->fontMetrics().lineSpacing() * lines + 2);
    return label;
}

// The action editor in the page's block. It redraws itself a main-queue turn after the state,
// the settings or the language change, so the page's redraws leave it alone.
class HostedActionEditor final : public SettingsPage {
  public:
    HostedActionEditor(SettingsController& controller, const ShortcutEditingTarget& target) {
        setObjectName("hostedActionEditor");
        // The view is a child of this page, so dropping the page drops the view and ends what the
        // view has to end.
        column(this, 0)->addWidget(new ButtonActionEditorView(controller, target, this));
    }
    void retranslate() override {}
};

// Without the editor's collaborators (a window made without them): the title of the press's
// action alone, which cannot be changed there.
class BoundActionTitle final : public SettingsPage {
  public:
    BoundActionTitle(SettingsController& controller, ShortcutEditingTarget target)
        : controller_(controller), target_(target) {
        setObjectName("boundActionTitle");
        label_ = sizedText(QString(), 12, QFont::Normal, true, true);
        column(this, 0)->addWidget(label_);
    }
    // The title depends on both the language and the stored action, so both kinds of update read
    // it again.
    void retranslate() override { refresh(); }
    void refresh() override {
        const auto& d = controller_.dependencies();
        label_->setText(q(foundation::titleText(
            d.settings.secondaryButtonBinding(target_.button, target_.trigger).action,
            d.localization)));
    }

  private:
    SettingsController& controller_;
    ShortcutEditingTarget target_;
    QLabel* label_;
};

// Checks for the collaborators before a ButtonActionEditorView is made, since its constructor
// already uses them.
std::unique_ptr<SettingsPage> makeActionEditor(SettingsController& controller,
                                               const ShortcutEditingTarget& target) {
    if (controller.dependencies().actionEditor == nullptr) {
        return std::make_unique<BoundActionTitle>(controller, target);
    }
    return std::make_unique<HostedActionEditor>(controller, target);
}

}  // namespace

// Adopts two versions of the same header and shows one at a time, both in the same rectangle. The
// wide one is preferred as long as the width allows it.
FirstFittingHeader::FirstFittingHeader(QWidget* wide, QWidget* compact, QWidget* parent)
    : QWidget(parent), wide_(wide), compact_(compact) {
    setObjectName("mappingHeader");
    wide_->setParent(this);
    compact_->setParent(this);
    // Hidden explicitly, because showing the header would otherwise show both versions on top of
    // each other.
    compact_->hide();
    // The width hint is ignored, so the wide version cannot force the page to be wide. The height
    // is fixed to the hint of the version that is shown.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

QSize FirstFittingHeader::sizeHint() const {
    return {wide_->sizeHint().width(), shown()->sizeHint().height()};
}

// A minimum width of 0 lets the page become narrower than the wide version, which is what makes
// room for the switch to the compact one.
QSize FirstFittingHeader::minimumSizeHint() const {
    return {0, shown()->sizeHint().height()};
}

// Compares the wide version's own hint with the given width, so an exact fit counts: with a hint
// of 900 pixels, 900 shows the wide version and 899 the compact one.
void FirstFittingHeader::choose(int width) {
    const bool wideFits = wide_->sizeHint().width() <= width;
    // isHidden() tells what was set on the widget itself, whereas isVisible() would also be false
    // while the whole page is hidden. Returning when nothing changes keeps each resize from asking
    // for a new layout.
    if (wideFits == !wide_->isHidden()) {
        return;
    }
    wide_->setVisible(wideFits);
    compact_->setVisible(!wideFits);
    // The two versions may differ in height, so the parent layout has to ask for the size hint
    // again.
    updateGeometry();
}

void FirstFittingHeader::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    choose(event->size().width());
    // Both versions get the full rectangle, so the hidden one is already in place when it is
    // shown.
    wide_->setGeometry(rect());
    compact_->setGeometry(rect());
}

// Supplies the picture of the remote itself; the other constructor takes it, or none, from its
// caller.
ButtonMappingPage::ButtonMappingPage(SettingsController& controller, Parts parts, QWidget* parent)
    : ButtonMappingPage(controller, std::move(parts), ui::RC003Photo::remotePhoto(), parent) {}

// Builds the widgets without texts or values. The last call, retranslate(), fills in both, so each
// widget it touches has to exist by then.
ButtonMappingPage::ButtonMappingPage(SettingsController& controller, Parts parts,
                                     std::optional<QImage> photo, QWidget* parent)
    : SettingsPage(parent), controller_(controller), parts_(std::move(parts)) {
    setObjectName("buttonMappingPage");
    auto* layout = column(this, 0);
    // The wide layout's controls come first in their lists.
    auto* wide = makeHeaderLayout(true);
    auto* compact = makeHeaderLayout(false);
    header_ = new FirstFittingHeader(wide, compact, this);
    layout->addWidget(header_);
    layout->addWidget(divider());

    scroll_ = new QScrollArea(this);
    // Not a stop of Tab itself: Tab reaches the controls in it and scrolls them into view.
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->setObjectName("mappingScroll");
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The bars are not shown, but the area can still be scrolled with the wheel and by
    // scrollToEditor().
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setMinimumSize(0, 0);
    auto* content = new QWidget;
    content->setObjectName("pageContent");
    auto* contentColumn = column(content, 16);
    contentColumn->setContentsMargins(22, 22, 22, 22);
    canvas_ = new RemoteMappingCanvas(std::move(photo), content);
    // The canvas reports a click and the controller decides; the canvas gets the resulting
    // selection back in refreshCanvas().
    canvas_->onSelect = [this](RemoteButton button) { controller_.selectRemoteButton(button); };
    canvas_->onEdit = [this](RemoteButton button, ButtonTrigger trigger) {
        controller_.beginEditingMapping(button, trigger);
    };
    contentColumn->addWidget(canvas_);
    contentColumn->addWidget(makeEditorBlock());
    contentColumn->addWidget(makeOptions());
    // Takes up the spare height, so the blocks stay at the top of a tall page instead of spreading
    // out.
    contentColumn->addStretch(1);
    scroll_->setWidget(content);
    layout->addWidget(scroll_, 1);

    // The selection follows the remote with the set the model announces.
    subscriptions_.push_back(controller_.dependencies().model.activeRemoteButtonsChanged.connect(
        [this](const std::set<RemoteButton>& held) {
            canvas_->setActiveButtons(held);
            controller_.selectMappingButton(held);
        }));
    // Opened with an editor: no scroll now, the page scrolls to it when it comes on screen.
    if (const auto& target = controller_.state().mappingEditingTarget) {
        // With the key already stored, the first refreshEditor() sees no change and neither moves
        // the focus nor scrolls. It still makes the editor, because editor_ is null.
        editingKey_ = editingKey(*target);
    }
    retranslate();
}

ButtonMappingPage::~ButtonMappingPage() {
    // A prompt that is still open must not deliver an answer to a page that is being destroyed.
    if (permissionPrompt_) {
        permissionPrompt_->disconnect(this);
    }
}

// Called once for each version, and each call makes its own title, switch and remote list. They
// are collected in lists so that texts and values reach both, and the hidden version is up to date
// when a resize brings it up.
QWidget* ButtonMappingPage::makeHeaderLayout(bool wide) {
    auto* host = new QWidget;
    host->setObjectName(wide ? "wideHeader" : "compactHeader");
    auto* layout = new QHBoxLayout(host);
    layout->setContentsMargins(22, 18, 22, 14);
    layout->setSpacing(14);
    auto* title = new ui::PageHeader(QString());
    title->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    titles_.push_back(title);
    auto* toggle = sizedSwitch(14, QFont::Medium);
    toggle->setObjectName("mappingSwitch");
    toggle->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Toggled, not clicked, so the keyboard and assistive technologies switch them too; the page's
    // own updates block their signals.
    connect(toggle, &QCheckBox::toggled, this, [this](bool on) {
        controller_.setButtonMappingEnabled(on);
        // Reads the stored value back, so the switch returns to it if the controller did not take
        // the change, and the twin switch in the other version follows.
        refreshHeader();
    });
    mappingSwitches_.push_back(toggle);
    auto* remotes = new RemoteDeviceList(false);
    remotes->setObjectName("remoteDeviceList");
    // The fixed width counts in the wide version's size hint, which FirstFittingHeader compares
    // with the page's width. A change here moves the point at which the header switches.
    remotes->setFixedWidth(wide ? kWideRemotePanelWidth : kCompactRemotePanelWidth);
    remotes->onSelect = [this](const core::Uuid& id) { controller_.selectRemoteDevice(id); };
    remotes->onReconnect = [this] { controller_.reconnectRemote(); };
    remoteLists_.push_back(remotes);
    if (wide) {
        layout->addWidget(title, 0, Qt::AlignVCenter);
        layout->addWidget(toggle, 0, Qt::AlignVCenter);
        layout->addStretch(1);
    } else {
        auto* stack = new QVBoxLayout;
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(8);
        stack->addWidget(title);
        stack->addWidget(toggle);
        layout->addLayout(stack);
        // The stretch can shrink to nothing in a narrow window; the spacing after it keeps a gap
        // between the switch and the remote list.
        layout->addStretch(1);
        layout->addSpacing(14);
    }
    layout->addWidget(remotes, 0, Qt::AlignVCenter);
    return host;
}

// Makes the frame around the editor: the title, the press kind, the disable switch, the close
// button and an empty host. The block stays hidden until refreshEditor() finds a press to edit and
// puts an editor into the host.
QWidget* ButtonMappingPage::makeEditorBlock() {
    auto* panel = new ui::GlassPanel;
    // showEvent() compares the scroll target with this same identifier to decide between the whole
    // block and the shortcut recorder.
    panel->setObjectName(q(ui::SettingsActions::kMappingActionEditorID));
    editorBlock_ = panel;
    auto* layout = panel->contentLayout();
    layout->setSpacing(14);

    auto* header = row(10);
    editorTitle_ = sizedText(QString(), 18, QFont::DemiBold);
    editorTitle_->setObjectName("editorTitle");
    header->addWidget(editorTitle_, 0, Qt::AlignVCenter);
    editorTrigger_ = sizedText(QString(), 14, QFont::DemiBold);
    editorTrigger_->setObjectName("editorTrigger");
    const QColor accent = accentColor(palette());
    // The colour's name is written with its alpha, as name() by itself would give an opaque
    // colour. An opacity of 0.12 is an alpha of about 31 out of 255.
    editorTrigger_->setStyleSheet(
        QStringLiteral("QLabel { color: %1; background: %2; border-radius: 11px; padding: 4px "
                       "9px; }")
            .arg(accent.name(), ui::withOpacity(accent, 0.12).name(QColor::HexArgb)));
    header->addWidget(editorTrigger_, 0, Qt::AlignVCenter);
    header->addStretch(1);

    auto* disableFrame = new QFrame;
    disableFrame->setObjectName("disableFrame");
    const QColor red = tintColor(StatusTint::red, palette());
    // The selector limits the background to this frame; a rule without one would also apply to the
    // switch inside it.
    disableFrame->setStyleSheet(QStringLiteral("QFrame#disableFrame { background: %1; "
                                               "border-radius: 10px; }")
                                    .arg(ui::withOpacity(red, 0.09).name(QColor::HexArgb)));
    auto* disableLayout = new QHBoxLayout(disableFrame);
    disableLayout->setContentsMargins(10, 6, 10, 6);
    disableSwitch_ = sizedSwitch(15, QFont::DemiBold);
    disableSwitch_->setObjectName("disableSwitch");
    disableLayout->addWidget(disableSwitch_);
    connect(disableSwitch_, &QCheckBox::toggled, this, [this](bool on) {
        controller_.setActionDisabled(on);
        // Shows what the controller made of the click, including whether the switch is now locked.
        refreshEditor();
    });
    header->addWidget(disableFrame, 0, Qt::AlignVCenter);
    closeButton_ = button(QString());
    closeButton_->setObjectName("closeEditor");
    connect(closeButton_, &QPushButton::clicked, this,
            [this] { controller_.closeMappingEditor(); });
    header->addWidget(closeButton_, 0, Qt::AlignVCenter);
    layout->addLayout(header);

    editorHost_ = new QWidget;
    editorHost_->setObjectName("actionEditorHost");
    // The host needs its layout now, because refreshEditor() adds the editor through layout()
    // without checking it.
    column(editorHost_, 16);
    layout->addWidget(editorHost_);
    panel->hide();
    return panel;
}

// Builds the panel below the editor: the monitoring status, the selection lock, the voice key
// choice, the function key tap switch and the restore button. Texts come from retranslate() and
// values from refreshOptions().
QWidget* ButtonMappingPage::makeOptions() {
    auto* panel = new ui::GlassPanel;
    panel->setObjectName("mappingOptions");
    auto* layout = panel->contentLayout();
    layout->setSpacing(12);

    auto* statusRow = row(6);
    statusRow->addWidget(symbol("keyboard", secondaryColor(palette()), 12, 16), 0, Qt::AlignTop);
    monitorStatus_ = caption(2);
    monitorStatus_->setObjectName("monitorStatus");
    statusRow->addWidget(monitorStatus_, 1);
    layout->addLayout(statusRow);
    layout->addWidget(divider());

    lockBlock_ = new QWidget;
    lockBlock_->setObjectName("selectionLockBlock");
    auto* lockColumn = column(lockBlock_, 2);
    lockSwitch_ = sizedSwitch(12, QFont::Medium);
    lockSwitch_->setObjectName("selectionLock");
    connect(lockSwitch_, &QCheckBox::toggled, this,
            [this](bool on) { controller_.setMappingSelectionLocked(on); });
    lockColumn->addWidget(lockSwitch_);
    lockHint_ = caption(2);
    lockColumn->addWidget(lockHint_);
    layout->addWidget(lockBlock_);
    layout->addWidget(divider());

    voiceKeyBlock_ = new QWidget;
    voiceKeyBlock_->setObjectName("voiceKeyBlock");
    auto* voiceColumn = column(voiceKeyBlock_, 2);
    voiceKeyTitle_ = sizedText(QString(), 12, QFont::Medium);
    voiceColumn->addWidget(voiceKeyTitle_);
    auto* segments = row(0);
    // Exclusive, so choosing one option switches the previous one off.
    auto* group = new QButtonGroup(voiceKeyBlock_);
    group->setExclusive(true);
    for (const auto mode : kVoiceKeyModes) {
        auto* option = new ui::ChoiceButton;
        option->setObjectName(q("voiceKey." + std::string(foundation::rawValue(mode))));
        QFont small = option->font();
        small.setPixelSize(11);
        option->setFont(small);
        group->addButton(option);
        segments->addWidget(option);
        voiceKeyOptions_.push_back(option);
        connect(option, &QPushButton::toggled, this, [this, mode](bool on) {
            // One choice toggles two options, the old one off and the new one on. Only the one
            // that went on names the chosen mode.
            if (!on) {
                return;
            }
            controller_.setVoiceKeyMode(mode);
            // The model may refuse: the picker shows what the settings hold.
            refreshOptions();
        });
    }
    segments->addStretch(1);
    voiceColumn->addLayout(segments);
    voiceKeyHelp_ = caption(3);
    voiceColumn->addWidget(voiceKeyHelp_);
    // Shown by refreshOptions() for each mode other than the function key.
    unverified_ = new QWidget;
    unverified_->setObjectName("unverifiedNotice");
    auto* unverifiedColumn = column(unverified_, 2);
    auto* warning = row(5);
    const QColor orange = tintColor(StatusTint::orange, palette());
    warning->addWidget(symbol("exclamationmark.triangle.fill", orange, 12, 14), 0, Qt::AlignTop);
    unverifiedTitle_ = sizedText(QString(), 12, QFont::Medium, false, true);
    QPalette orangeText = unverifiedTitle_->palette();
    orangeText.setColor(QPalette::WindowText, orange);
    unverifiedTitle_->setPalette(orangeText);
    warning->addWidget(unverifiedTitle_, 1);
    unverifiedColumn->addLayout(warning);
    unverifiedDetail_ = sizedText(QString(), 12, QFont::Normal, true, true);
    unverifiedColumn->addWidget(unverifiedDetail_);
    voiceColumn->addWidget(unverified_);
    layout->addWidget(voiceKeyBlock_);
    layout->addWidget(divider());

    fnTapBlock_ = new QWidget;
    fnTapBlock_->setObjectName("fnTapBlock");
    auto* fnColumn = column(fnTapBlock_, 2);
    fnTapSwitch_ = sizedSwitch(12, QFont::Medium);
    fnTapSwitch_->setObjectName("fnTapSwitch");
    connect(fnTapSwitch_, &QCheckBox::toggled, this, [this](bool on) {
        controller_.setVoiceFnTapModeEnabled(on);
        refreshOptions();
    });
    fnColumn->addWidget(fnTapSwitch_);
    fnTapHint_ = caption(2);
    fnColumn->addWidget(fnTapHint_);
    // The block owns the effect. refreshOptions() casts the block's effect to this very type
    // without a check, so another kind of effect here would need a change there too.
    fnTapBlock_->setGraphicsEffect(new QGraphicsOpacityEffect(fnTapBlock_));
    layout->addWidget(fnTapBlock_);

    auto* restoreRow = row(0);
    restoreRow->addStretch(1);
    restoreDefaults_ = button(QString());
    restoreDefaults_->setObjectName("restoreDefaults");
    connect(restoreDefaults_, &QPushButton::clicked, this,
            [this] { controller_.restoreDefaultButtonMappings(); });
    restoreRow->addWidget(restoreDefaults_);
    layout->addLayout(restoreRow);
    return panel;
}

// Returns the switch the user can see; the one in the hidden version holds the same value but
// cannot be clicked.
QCheckBox* ButtonMappingPage::mappingSwitch() const {
    return header_->shown() == header_->wide() ? mappingSwitches_[0] : mappingSwitches_[1];
}

// Sets the texts that depend on the language alone, then calls refresh() for those that also
// depend on the state, such as the summaries and the status lines.
void ButtonMappingPage::retranslate() {
    const auto& localization = controller_.dependencies().localization;
    const auto text = [&](std::string_view key) { return q(localization.string(key)); };
    for (auto* title : titles_) {
        title->setText(text("button_mapping.page.title"));
    }
    for (auto* toggle : mappingSwitches_) {
        toggle->setText(text("button_mapping.toggle.enabled"));
    }
    RemoteMappingCanvas::Texts texts;
    for (std::size_t i = 0; i < kButtons.size(); ++i) {
        texts.fullNames[i] = q(foundation::fullName(kButtons[i], localization));
    }
    for (std::size_t i = 0; i < kTriggers.size(); ++i) {
        texts.triggerTitles[i] = text(triggerTitleKey(kTriggers[i]));
    }
    texts.voiceTitle = text("button_mapping.voice_button.title");
    texts.voiceFixed = text("button_mapping.voice_button.fixed");
    texts.voiceDetail = text("button_mapping.voice_button.detail");
    texts.photoMissing = text("remote.photo.missing");
    canvas_->setTexts(std::move(texts));

    disableSwitch_->setText(text("button_mapping.action.disable_switch"));
    closeButton_->setText(text("common.action.dismiss"));

    lockSwitch_->setText(text("button_mapping.selection_lock"));
    lockHint_->setText(text("button_mapping.selection_lock_hint_short"));
    lockBlock_->setToolTip(text("button_mapping.selection_lock_help"));
    voiceKeyTitle_->setText(text("connection.voice_key_mode.title"));
    // The key's name becomes part of the voice key titles, so it is made once in the current
    // language and passed to each of them.
    const auto dictationKey = automation::dictationKeyName(
        controller_.dependencies().settings.dictationKey(), localization);
    for (std::size_t i = 0; i < kVoiceKeyModes.size(); ++i) {
        voiceKeyOptions_[i]->setText(
            q(foundation::titleText(kVoiceKeyModes[i], localization, dictationKey)));
    }
    voiceKeyHelp_->setText(text("connection.voice_key_mode.help"));
    voiceKeyBlock_->setToolTip(text("connection.voice_key_mode.help"));
    unverifiedTitle_->setText(text("connection.voice_key_mode.unverified"));
    unverifiedDetail_->setText(text("connection.voice_key_mode.unverified_detail"));
    fnTapSwitch_->setText(text("connection.voice_fn_tap.enabled"));
    fnTapHint_->setText(text("connection.voice_fn_tap.hint_short"));
    fnTapBlock_->setToolTip(text("connection.voice_fn_tap.hint"));
    restoreDefaults_->setText(text("common.action.restore_defaults"));
    // The cards can be equal in both languages while the labels around them are not. Forgetting
    // the shown ones makes refreshHeader() set the lists again.
    shownCards_.reset();
    // There is an editor only while a press is being edited; one made later gets its texts in
    // refreshEditor().
    if (editor_) {
        editor_->retranslate();
    }
    refresh();
}

// Each part reads its sources anew and does not rely on the others having run, so the handlers of
// the switches can refresh just the part they changed.
void ButtonMappingPage::refresh() {
    refreshHeader();
    refreshCanvas();
    refreshEditor();
    refreshOptions();
    syncPermissionPrompt();
}

void ButtonMappingPage::refreshHeader() {
    const auto& d = controller_.dependencies();
    for (auto* toggle : mappingSwitches_) {
        // Without the blocker, setChecked() would run the toggled handler, which calls the
        // controller and then this method again.
        const QSignalBlocker blocker(toggle);
        toggle->setChecked(d.settings.customMappingEnabled());
    }
    const RemoteDeviceListSource source{d.settings.remoteDeviceProfiles(),
                                        d.settings.selectedRemoteProfileID(),
                                        d.model.connectedRemoteProfileIDs(),
                                        d.model.remoteBatteryLevels(), d.model.remotePowerStates()};
    // Without a voice remote connected, phone and web users see no remote's connection (no
    // "Bluetooth is off", no "Reconnect Remote").
    const bool remoteShown =
        !foundation::usesPhoneOrWebRemote(d.settings.onboardingControlMethod()) ||
        !d.model.connectedRemoteProfileIDs().empty();
    // Done before the early return below, since the visibility depends on the control method,
    // which may change while the cards stay the same.
    for (auto* list : remoteLists_) {
        list->setVisible(remoteShown);
    }
    auto cards = remoteDeviceCards(source, d.localization);
    // Unchanged cards are not set again, so frequent refreshes do not rebuild the lists. An empty
    // shownCards_ equals no list, not even an empty one, so the first run and the one after a
    // language change get past this test.
    if (shownCards_ == cards) {
        return;
    }
    const RemoteDeviceList::Texts texts{q(d.localization.string("common.status.connected")),
                                        q(d.localization.string("remote.device.current")),
                                        q(d.localization.render(d.model.connectionStatus())),
                                        q(d.localization.string("connection.action.reconnect"))};
    for (auto* list : remoteLists_) {
        list->setCards(cards, texts);
    }
    shownCards_ = std::move(cards);
}

void ButtonMappingPage::refreshCanvas() {
    const auto& d = controller_.dependencies();
    RemoteMappingCanvas::Summaries summaries;
    RemoteMappingCanvas::Summaries spoken;
    // Fills two tables with the same indexes, first the button and then the press kind: the text
    // that is drawn and the wording that is spoken.
    for (std::size_t b = 0; b < kButtons.size(); ++b) {
        for (std::size_t t = 0; t < kTriggers.size(); ++t) {
            summaries[b][t] = q(actionSummaryText(kButtons[b], kTriggers[t], d.settings,
                                                  d.localization, d.settings.dictationKey()));
            spoken[b][t] = q(spokenActionSummaryText(kButtons[b], kTriggers[t], d.settings,
                                                     d.localization, d.settings.dictationKey()));
        }
    }
    canvas_->setSummaries(summaries, spoken);
    canvas_->setSelectedButton(controller_.state().selectedRemoteButton);
    // Also set by the model's signal in the constructor; here it brings a page that has just been
    // made or refreshed in line with the buttons held at the moment.
    canvas_->setActiveButtons(d.model.activeRemoteButtons());
    canvas_->setVoiceActive(d.model.isStreaming());
}

void ButtonMappingPage::dropEditor() {
    if (editor_ == nullptr) {
        return;
    }
    // Hiding it may end its recording, which changes the state and redraws the page: that redraw
    // finds no editor to refresh and leaves the block to this one.
    auto* old = std::exchange(editor_, nullptr);
    // While this is set, refreshEditor() returns at once. With editor_ already null, a redraw
    // caused by the hiding would otherwise make a new editor in the middle of dropping the old
    // one.
    droppingEditor_ = true;
    old->hide();
    droppingEditor_ = false;
    // Deleted later, because the change that led here may have come from a handler of one of the
    // editor's own controls.
    old->deleteLater();
}

// Brings the block in line with the edited press. Without one the editor is dropped and the block
// hidden, with the same one the editor is kept and refreshed, and with another one it is replaced
// and then focused and scrolled to.
void ButtonMappingPage::refreshEditor() {
    if (droppingEditor_) {
        return;
    }
    const auto& target = controller_.state().mappingEditingTarget;
    const std::optional<std::string> key =
        target ? std::optional(editingKey(*target)) : std::nullopt;
    // No press counts as a value of its own: going from none to a press is a change, and a second
    // refresh with that press is not. So the focus and the scroll position move once for each
    // opening.
    const bool changed = key != editingKey_;
    // Stored before the steps below, so a refresh that one of them sets off does not take the same
    // press for a new one.
    editingKey_ = key;
    if (!target) {
        dropEditor();
        editorBlock_->hide();
        return;
    }
    const auto& localization = controller_.dependencies().localization;
    editorTitle_->setText(q(foundation::fullName(target->button, localization)));
    editorTrigger_->setText(q(localization.string(triggerTitleKey(target->trigger))));
    {
        // The switch shows the state of the newly edited press; unblocked, this update would be
        // sent back as if the user had disabled or enabled its action.
        const QSignalBlocker blocker(disableSwitch_);
        disableSwitch_->setChecked(controller_.isActionDisabled());
    }
    disableSwitch_->setEnabled(!controller_.isDisableSwitchLocked());
    bool made = false;
    if (changed || !editor_) {
        // A new press: a new editor, so nothing of the last one's choices carries over.
        dropEditor();
        // A factory given with the parts takes precedence over the page's own choice of editor.
        auto editor = parts_.makeActionEditor ? parts_.makeActionEditor(controller_, *target)
                                              : makeActionEditor(controller_, *target);
        // The ownership passes from the unique pointer to Qt: the layout makes the editor a child
        // of editorHost_, and dropEditor() deletes it later.
        editor_ = editor.release();
        editorHost_->layout()->addWidget(editor_);
        // A new editor gets its texts before its first refresh.
        editor_->retranslate();
        made = true;
    }
    editor_->refresh();
    editorBlock_->show();
    // New widgets join the end of the window's tab order, so it is set again to match the layout,
    // with the editor between the canvas and the options. A kept editor needs nothing here.
    if (made) {
        ui::orderTabsAsLaidOut(*window());
    }
    if (changed) {
        // Opened from this page (the focus is on it or nowhere): the focus follows into it.
        const QWidget* focused = QApplication::focusWidget();
        if (isVisible() && (focused == nullptr || isAncestorOf(focused))) {
            // The hosted editor puts the focus on the chosen action. An editor of another kind has
            // no such view, and the first control of the block gets the focus.
            if (auto* view = editor_->findChild<ButtonActionEditorView*>()) {
                view->focusFirstControl();
            } else {
                ui::focusFirstControl(*editorBlock_);
            }
        }
        // Scrolls to the block as a whole, with an animation except in screenshot mode, where the
        // picture should not catch the page in motion.
        scrollToEditor(!ui::isSettingsScreenshotMode(), false);
    }
}

// Closes the editor on a plain Escape that none of the focused controls has used up. The focus
// must be inside the editor's block, so Escape elsewhere on the page, or with a modifier, goes on
// to the base class.
void ButtonMappingPage::keyPressEvent(QKeyEvent* event) {
    const auto& target = controller_.state().mappingEditingTarget;
    const QWidget* focused = QApplication::focusWidget();
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && target &&
        focused != nullptr && editorBlock_->isAncestorOf(focused)) {
        // The focus goes back to the press first, so it never passes through the page on its
        // way out of the closing editor.
        canvas_->pressButton(target->button, target->trigger)->setFocus(Qt::OtherFocusReason);
        // Comes after the press button was looked up, because this call ends the editing that the
        // target describes.
        controller_.closeMappingEditor();
        event->accept();
        return;
    }
    SettingsPage::keyPressEvent(event);
}

void ButtonMappingPage::refreshOptions() {
    const auto& d = controller_.dependencies();
    // The remote's status speaks of a voice remote; a phone or web user hears about theirs.
    const bool mobile = foundation::usesPhoneOrWebRemote(d.settings.onboardingControlMethod());
    // A declined permission comes first, since it explains why nothing is monitored whatever the
    // remote is. After that the phone and web text replaces the status of the model.
    monitorStatus_->setText(controller_.state().isMappingDeclined
                                ? q(d.localization.string("button_mapping.status.declined"))
                                : (mobile ? q(d.localization.string("button_mapping.status.phone"))
                                          : q(d.localization.render(d.model.hidStatus()))));
    {
        const QSignalBlocker blocker(lockSwitch_);
        lockSwitch_->setChecked(controller_.state().isMappingSelectionLocked);
    }
    const VoiceKeyMode mode = d.settings.voiceKeyMode();
    for (std::size_t i = 0; i < kVoiceKeyModes.size(); ++i) {
        // Checking the new option makes the group switch the old one off, and the old one's
        // signals are not blocked at that moment. That does no harm, because the handler ignores
        // an option that goes off.
        const QSignalBlocker blocker(voiceKeyOptions_[i]);
        voiceKeyOptions_[i]->setChecked(kVoiceKeyModes[i] == mode);
    }
    const bool isFunction = mode == VoiceKeyMode::function;
    // The notice and the tap block are opposites: the function key hides the first and enables the
    // second, and the other modes do the reverse.
    unverified_->setVisible(!isFunction);
    {
        const QSignalBlocker blocker(fnTapSwitch_);
        fnTapSwitch_->setChecked(d.settings.voiceFnTapModeEnabled());
    }
    // The switch keeps showing the stored setting while it is disabled. The opacity, 1.0 or 0.55,
    // dims the hint along with it.
    fnTapBlock_->setEnabled(isFunction);
    static_cast<QGraphicsOpacityEffect*>(fnTapBlock_->graphicsEffect())
        ->setOpacity(isFunction ? 1.0 : kDisabledBlockOpacity);
}

// Makes the prompt follow the state: it opens when the state asks for it and closes when the state
// no longer does. In the other two cases nothing happens, so a refresh with the prompt open does
// not open a second one.
void ButtonMappingPage::syncPermissionPrompt() {
    const bool presented = controller_.state().isMappingPermissionAlertPresented;
    if (presented && !permissionPrompt_) {
        const auto& localization = controller_.dependencies().localization;
        const auto prompt =
            question(this, {QStringLiteral("mappingPermissionPrompt"), QMessageBox::Information,
                            q(localization.string("button_mapping.permission_prompt.title")),
                            q(localization.string("button_mapping.permission_prompt.message")),
                            q(localization.string("button_mapping.permission_prompt.open")),
                            QMessageBox::AcceptRole, QStringLiteral("mappingPermissionOpen"),
                            q(localization.string("common.action.cancel")),
                            QStringLiteral("mappingPermissionCancel")});
        // Return opens the settings and Escape cancels, so each key leads to one of the two
        // answers.
        prompt.box->setDefaultButton(prompt.confirm);
        prompt.box->setEscapeButton(prompt.cancel);
        // The first function tells whether the state still presents the prompt. It is already
        // false when the prompt is closed from the branch below, which tells that closing apart
        // from an answer by the user.
        onAnswer(
            prompt, this, [this] { return controller_.state().isMappingPermissionAlertPresented; },
            [this] { controller_.openMappingPermissionSettings(); },
            [this] { controller_.cancelMappingPermissionPrompt(); });
        // Stored before the box opens, so a refresh during the opening finds it. open() returns at
        // once, and the answer arrives through the handlers above.
        permissionPrompt_ = prompt.box;
        prompt.box->open();
    } else if (!presented && permissionPrompt_) {
        permissionPrompt_->close();
    }
}

void ButtonMappingPage::scrollToEditor(bool animated, bool toShortcutRecorder) {
    QWidget* target = editorBlock_;
    if (toShortcutRecorder) {
        // Needs an edited press when the recorder is asked for; showEvent(), the caller that may
        // ask for it, checks this first.
        const auto& editing = *controller_.state().mappingEditingTarget;
        // The recorder exists only while the editor shows a shortcut block. If it is not found,
        // the whole block remains the target.
        if (auto* recorder = editorBlock_->findChild<QWidget*>(
                q(ui::SettingsActions::mappingShortcutEditorID(editing.button, editing.trigger)))) {
            target = recorder;
        }
    }
    ui::scrollToEditor(parts_.mainQueue, *scroll_, *target, animated);
}

// Each time the page appears with a press being edited, it goes to the editor without an
// animation. If the target for the press's action is anything but the block's identifier, the
// shortcut recorder is scrolled to instead.
void ButtonMappingPage::showEvent(QShowEvent* event) {
    SettingsPage::showEvent(event);
    if (const auto& target = controller_.state().mappingEditingTarget) {
        const auto action = controller_.dependencies()
                                .settings.secondaryButtonBinding(target->button, target->trigger)
                                .action;
        scrollToEditor(false, ui::SettingsActions::scrollTargetOnAppear(target->button,
                                                                        target->trigger, action) !=
                                  ui::SettingsActions::kMappingActionEditorID);
    }
}

// Any hiding of the page ends the recording here, whereas the editor's own hideEvent() first tests
// the window and the selected section.
void ButtonMappingPage::hideEvent(QHideEvent* event) {
    SettingsPage::hideEvent(event);
    // Leaving the page ends a shortcut recording; coming back needs a new Record press.
    controller_.endShortcutRecording();
}

}  // namespace farvox::settings
