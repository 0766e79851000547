/*
 * Draws the connection page out of the model, the settings and the controller's state. refresh()
 * runs rebuild(), for which build() takes the order of the panels from connectionSections() and
 * makes each panel from new widgets; then syncPresentations() opens or closes the confirmation and
 * the web sheet to match the controller's flags. Clicks go to the controller or straight to the
 * model, and what they change shows at the next refresh. phoneWaits_ carries over from one build
 * to the next, so that refresh() can notice a phone code that has just appeared.
 */
#include "app/settings/ConnectionPage.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QScrollBar>
#include <QVBoxLayout>

#include "app/settings/AudioOutputSection.h"
#include "app/settings/ConnectionRows.h"
#include "app/settings/InvitationCard.h"
#include "app/settings/RemoteDeviceCards.h"
#include "app/settings/RemoteDeviceList.h"
#include "app/ui/GlassPanel.h"
#include "app/ui/PageHeader.h"
#include "app/ui/RC003Photo.h"
#include "app/ui/StatusPill.h"

namespace farvox::settings {

using namespace PageBuilding;

namespace {

// Fixed width, in a column of its own and in a panel alike. Beside the panels, with the gap of 14,
// it takes 244 of the content's width, so a width of 900 leaves 656 for the panels.
constexpr int kStatusColumnWidth = 230;

// Installs the layout on `owner`, which then owns it. Qt refuses a second layout on the same
// widget, so call this once per widget.
QVBoxLayout* column(QWidget* owner, int spacing) {
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// Has no parent yet, unlike column(): the caller must add it to another layout, which then owns it
// and gives the widgets in it their parent.
QHBoxLayout* row(int spacing) {
    auto* layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// Gives the pointer back with its own type, so that naming can wrap a `new` expression and the
// result keeps the methods of its class.
template <typename Widget>
Widget* named(Widget* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// A title above its caption, the middle of the phone, watch and web rows.
QWidget* titled(const QString& title, const QString& help, QWidget* titleAccessory = nullptr) {
    auto* block = new QWidget;
    // Minimum lets the block grow but not shrink below the height its texts ask for.
    // Height-for-width makes the layout around it work out that height from the width it really
    // gets, since the help text takes more lines on a narrow page.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    block->setSizePolicy(policy);
    auto* texts = column(block, 3);
    if (titleAccessory) {
        auto* titleRow = row(6);
        titleRow->addWidget(text(title, TextStyle::subheadlineSemibold, false, true));
        titleRow->addWidget(titleAccessory);
        titleRow->addStretch(1);
        texts->addLayout(titleRow);
    } else {
        texts->addWidget(text(title, TextStyle::subheadlineSemibold, false, true));
    }
    texts->addWidget(text(help, TextStyle::caption, true, true));
    // Wrapped lines take the height their width needs, no more and no less.
    for (auto* label : block->findChildren<QLabel*>()) {
        // Labels become children of the block only once their layout is attached to it, so this
        // loop has to follow the last addWidget() and addLayout(); a label added later would be
        // missed.
        if (label->wordWrap()) {
            QSizePolicy fitting(QSizePolicy::Preferred, QSizePolicy::Preferred);
            fitting.setHeightForWidth(true);
            label->setSizePolicy(fitting);
        }
    }
    return block;
}

}  // namespace

// Only stores what it is given; the content comes with refresh(). The controller and the
// pasteboard are held by reference and must outlive the page. The factory may be empty, see
// syncPresentations().
ConnectionPage::ConnectionPage(SettingsController& controller, ui::Pasteboard& pasteboard,
                               WebRemoteSheetFactory makeWebRemoteSheet, QWidget* parent)
    : ScaffoldPage(parent),
      controller_(controller),
      pasteboard_(pasteboard),
      makeWebRemoteSheet_(std::move(makeWebRemoteSheet)) {
    setObjectName(QStringLiteral("connectionPage"));
}

ConnectionPage::~ConnectionPage() = default;

void ConnectionPage::refresh() {
    // Read before rebuild(), because build() overwrites phoneWaits_. Only the change from false to
    // true scrolls to the top; while the code stays up, later refreshes do not ask for that again.
    const bool phoneWaited = phoneWaits_;
    rebuild();
    // The phone's code came (the user switched the phone remote on, where the page may have been
    // scrolled to): it leads the page, so the page shows its top.
    if (phoneWaits_ && !phoneWaited) {
        scrollArea()->verticalScrollBar()->setValue(0);
    }
    syncPresentations();
}

// Reads the model and the settings, makes the panels in order, then places the voice remote by the
// page's width. Each way out must add `right` to `content`, or its panels would stay without a
// parent and never show.
void ConnectionPage::build(QHBoxLayout* header, QVBoxLayout* content) {
    const auto& localization = controller_.dependencies().localization;
    header->addWidget(new ui::PageHeader(q(localization.string("connection.page.title"))));
    header->addStretch(1);

    auto& model = controller_.dependencies().model;
    // Filled once and handed to both audio panels, so that they show the same devices and statuses
    // within one build.
    AudioOutputValues audio;
    audio.devices = model.audioDevices();
    audio.selectedDeviceUID = controller_.dependencies().settings.selectedAudioDeviceUID();
    audio.gainDB = controller_.dependencies().settings.gainDB();
    audio.audioStatus = localization.render(model.audioStatus());
    audio.testToneStatus = localization.render(model.testToneStatus());
    audio.isTestToneAvailable = model.isTestToneAvailable();
    audio.compatibilityStatus = localization.render(model.doubaoAudioStatus());
    audio.isOwnVirtualDeviceListed = model.isOwnVirtualAudioDeviceListed();

    // The voice remote leads in a column of its own on the left; after another method it comes
    // last, in a panel like the others.
    const auto& settings = controller_.dependencies().settings;
    // Needs the switch on, no phone connected and a link at hand; a connected phone makes it false
    // even if a link remains. It must be set before connectionSections(), which moves the phone
    // forward because of it.
    phoneWaits_ = model.isPhoneRemoteConnectionEnabled() && !model.isPhoneRemoteConnected() &&
                  model.phoneRemoteInvitationLink().has_value();
    const auto sections = connectionSections(settings.onboardingControlMethod(),
                                             settings.onboardingVoiceTool(), phoneWaits_);
    // There are always at least the leading method and the voice output, so both front() here and
    // sections[1] further down exist.
    const bool remoteLeads = sections.front() == ConnectionSection::bluetoothRemote;
    const auto isPhoneOrWeb = [](ConnectionSection section) {
        return section == ConnectionSection::phoneRemote || section == ConnectionSection::webRemote;
    };
    auto* right = named(new QWidget, "connectionSections");
    auto* panels = column(right, 14);
    // With the physical remote and doubao the order is bluetooth, output, input method, phone,
    // web: the first is skipped here, and phone and web share a panel. While the phone waits it is
    // bluetooth, phone, output, input method, web, and phone and web get a panel each.
    for (std::size_t i = 0; i < sections.size(); ++i) {
        switch (sections[i]) {
            case ConnectionSection::bluetoothRemote:
                // A leading voice remote is placed after the loop, since its form depends on the
                // page's width.
                if (!remoteLeads) {
                    panels->addWidget(bluetoothRemotePanel());
                }
                break;
            case ConnectionSection::voiceOutput:
                panels->addWidget(audioOutputPanel(audio));
                break;
            case ConnectionSection::inputMethod:
                panels->addWidget(compatibilityPanel(audio));
                break;
            case ConnectionSection::phoneRemote:
            case ConnectionSection::webRemote:
                // Phone and web next to each other share one panel under one heading.
                if (i + 1 < sections.size() && isPhoneOrWeb(sections[i + 1])) {
                    panels->addWidget(remoteConnectionPanel());
                    // The neighbor is already drawn in the shared panel; without this step it
                    // would get a second one of its own.
                    ++i;
                } else if (sections[i] == ConnectionSection::phoneRemote) {
                    panels->addWidget(phonePanel());
                } else {
                    panels->addWidget(webPanel());
                }
                break;
        }
    }

    if (!remoteLeads) {
        content->addWidget(right);
        return;
    }
    // Too narrow for a column beside the panels: the remote leads in a panel above them, after
    // the phone's code while that waits to be scanned.
    if (isNarrow()) {
        // The index counts panels, not sections, and the remote has none yet. For bluetooth,
        // phone, output the phone's panel is at 0, so the remote goes in at 1, right below it;
        // otherwise it goes in at 0, above the voice output.
        panels->insertWidget(sections[1] == ConnectionSection::phoneRemote ? 1 : 0,
                             bluetoothRemotePanel());
        content->addWidget(right);
        return;
    }
    // No alignment on the columns: an aligned item loses the height its wrapped texts need.
    auto* columns = row(14);
    columns->addWidget(statusColumn());
    // The stretch gives the panels all the width that the fixed status column leaves.
    columns->addWidget(right, 1);
    content->addLayout(columns);
}

// The values go in before the callbacks are attached, so that filling the controls cannot be taken
// for a choice of the user. Device, gain and the help page go through the controller; refreshing
// the list and the test tone go straight to the model.
QWidget* ConnectionPage::audioOutputPanel(const AudioOutputValues& audio) {
    const auto& localization = controller_.dependencies().localization;
    auto& model = controller_.dependencies().model;
    auto* audioPanel = named(new ui::GlassPanel, "audioOutputPanel");
    auto* output = new AudioOutputSection(localization);
    output->setValues(audio);
    output->onSelectDevice = [this](const std::string& uid) {
        controller_.selectVoiceOutputDevice(uid);
    };
    output->onGainChanged = [this](double gain) { controller_.setGain(gain); };
    // `model` is itself a reference, so capturing it by reference binds the model and not a local
    // of this method. The callback stays valid after the return, for as long as the model lives.
    output->onRefreshDevices = [&model] { model.requestAudioDeviceRefresh(); };
    output->onLearnVirtualMicrophones = [this] { controller_.openVirtualMicrophonesPage(); };
    output->onPlayTestTone = [&model] { model.playTestTone(); };
    audioPanel->contentLayout()->addWidget(output);
    return audioPanel;
}

// Built only when connectionSections() lists inputMethod, which depends on the chosen voice tool.
// Its callbacks follow the same pattern as in audioOutputPanel().
QWidget* ConnectionPage::compatibilityPanel(const AudioOutputValues& audio) {
    const auto& localization = controller_.dependencies().localization;
    auto& model = controller_.dependencies().model;
    auto* compatibilityPanel = named(new ui::GlassPanel, "audioCompatibilityPanel");
    auto* compatibility = new AudioCompatibilitySection(localization);
    compatibility->setValues(audio);
    compatibility->onSelectOwnVirtualDevice = [&model] { model.selectOwnVirtualAudioDevice(); };
    compatibility->onOpenInstallGuide = [this] { controller_.openDoubaoCompatibilityGuide(); };
    compatibilityPanel->contentLayout()->addWidget(compatibility);
    return compatibilityPanel;
}

QWidget* ConnectionPage::bluetoothRemotePanel() {
    auto* panel = named(new ui::GlassPanel, "bluetoothRemotePanel");
    auto* layout = row(0);
    layout->addWidget(statusColumn());
    // The column has a fixed width; the stretch takes the rest of the panel, so the column stays
    // at the leading edge.
    layout->addStretch(1);
    panel->contentLayout()->addLayout(layout);
    return panel;
}

// Holds the trusted phones as well, because webPanel() leaves them out: when the two remotes are
// apart, that row still appears exactly once.
QWidget* ConnectionPage::phonePanel() {
    auto* panel = named(new ui::GlassPanel, "phoneRemotePanel");
    auto* layout = panel->contentLayout();
    layout->setSpacing(14);
    layout->addWidget(phoneBlock());
    layout->addWidget(divider());
    layout->addLayout(watchRow());
    layout->addWidget(divider());
    layout->addLayout(trustedDevicesRow());
    return panel;
}

QWidget* ConnectionPage::webPanel() {
    auto* panel = named(new ui::GlassPanel, "webRemotePanel");
    panel->contentLayout()->addLayout(webRow());
    return panel;
}

// Used once per build, either as a column of its own or inside bluetoothRemotePanel(), so its
// object names do not occur twice on the page.
QWidget* ConnectionPage::statusColumn() {
    const auto& d = controller_.dependencies();
    const auto& localization = d.localization;
    auto* left = named(new QWidget, "connectionStatusColumn");
    left->setFixedWidth(kStatusColumnWidth);
    auto* layout = column(left, 16);

    auto* remotes = named(new RemoteDeviceList(true), "remoteDeviceList");
    // The braces fill the fields by position, so a change in the order of RemoteDeviceListSource
    // has to be followed here.
    RemoteDeviceListSource source{d.settings.remoteDeviceProfiles(),
                                  d.settings.selectedRemoteProfileID(),
                                  d.model.connectedRemoteProfileIDs(),
                                  d.model.remoteBatteryLevels(), d.model.remotePowerStates()};
    remotes->setCards(remoteDeviceCards(source, localization),
                      {q(localization.string("common.status.connected")),
                       q(localization.string("remote.device.current")),
                       q(localization.render(d.model.connectionStatus())),
                       q(localization.string("connection.action.reconnect"))});
    remotes->onSelect = [this](const core::Uuid& id) { controller_.selectRemoteDevice(id); };
    remotes->onReconnect = [this] { controller_.reconnectRemote(); };
    layout->addWidget(remotes);

    auto* photo = new ui::RC003Photo(q(localization.string("remote.photo.missing")));
    photo->setFixedSize(82, 166);
    layout->addWidget(photo, 0, Qt::AlignHCenter);

    auto* rows = new QWidget;
    auto* rowsLayout = column(rows, 9);
    rowsLayout->addWidget(statusRow("remoteStatusRow", "antenna.radiowaves.left.and.right",
                                    remoteConnectionTint(d.model.isConnected()),
                                    localization.render(d.model.connectionStatus())));
    // Tint and text key come as a pair from one function, so the symbol's color cannot disagree
    // with its words.
    const auto voice = voiceStreamingStatus(d.model.isStreaming());
    rowsLayout->addWidget(
        statusRow("voiceStatusRow", "waveform", voice.tint, localization.string(voice.key)));
    rowsLayout->addWidget(statusRow("voiceKeyStatusRow", "mic.fill", StatusTint::blue,
                                    localization.render(d.model.voiceShortcutStatus())));
    layout->addWidget(rows);

    auto* reconnect = named(button(q(localization.string("connection.action.reconnect")), true),
                            "reconnectButton");
    reconnect->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Same action as the list's onReconnect. With `this` as context, Qt drops the connection when
    // the page goes away.
    connect(reconnect, &QPushButton::clicked, this, [this] { controller_.reconnectRemote(); });
    layout->addWidget(reconnect);
    // Takes up the spare height when the panels beside the column are taller; otherwise the rows
    // above would be spread apart.
    layout->addStretch(1);
    return left;
}

// The symbol is held at the top so that it stays beside the first line when the text wraps in the
// narrow column. Its color is worked out from the palette now, so another palette shows only after
// the next build.
QWidget* ConnectionPage::statusRow(const char* name, std::string_view symbolName, StatusTint tint,
                                   const std::string& content) {
    auto* line = named(new QWidget, name);
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(symbol(symbolName, tintColor(tint, palette()), 13, 18), 0, Qt::AlignTop);
    auto* label = named(text(q(content), TextStyle::caption, true, true), "statusText");
    layout->addWidget(label, 1);
    return line;
}

// Joins the parts of phonePanel() and webPanel() under one heading, with the trusted phones last.
// The phone comes first here whichever of the two stood first in the sections.
QWidget* ConnectionPage::remoteConnectionPanel() {
    const auto& localization = controller_.dependencies().localization;
    auto* panel = named(new ui::GlassPanel, "remoteConnectionPanel");
    auto* layout = panel->contentLayout();
    layout->setSpacing(14);
    layout->addWidget(
        text(q(localization.string("connection.phone.section_title")), TextStyle::headline));
    layout->addWidget(phoneBlock());
    layout->addWidget(divider());
    layout->addLayout(watchRow());
    layout->addWidget(divider());
    layout->addLayout(webRow());
    layout->addWidget(divider());
    layout->addLayout(trustedDevicesRow());
    return panel;
}

QWidget* ConnectionPage::phoneBlock() {
    const auto& d = controller_.dependencies();
    const auto& localization = d.localization;
    // One reading of the flags decides the pill, the button's text and its prominence, so the
    // three agree. Enabled with no phone connected and a working installation gives an orange pill
    // and a plain button to cancel the waiting.
    const PhoneRemoteFlags flags{d.model.isPhoneRemoteConnectionEnabled(),
                                 d.model.isPhoneRemoteConnected(), d.model.isWatchRemoteConnected(),
                                 d.model.isPhoneRemoteInstallationBroken()};
    auto* block = new QWidget;
    auto* layout = column(block, 10);

    auto* statusLine = row(12);
    statusLine->addWidget(symbol("iphone", accentColor(palette()), 22, 34), 0, Qt::AlignTop);
    auto* badge =
        sizedText(q(localization.string("connection.phone.qr_badge")), 12, QFont::DemiBold, true);
    statusLine->addWidget(titled(q(localization.string("connection.phone.ios_title")),
                                 q(localization.string("connection.phone.ios_help")), badge),
                          1);
    statusLine->addSpacing(8);
    const auto status = phoneStatus(flags);
    statusLine->addWidget(named(new ui::StatusPill(q(localization.string(status.key)),
                                                   tintColor(status.tint, palette())),
                                "phoneStatusPill"),
                          0, Qt::AlignTop);
    layout->addLayout(statusLine);

    auto* actions = row(8);
    auto* phone =
        named(button(q(localization.string(phoneButtonKey(flags))), isPhoneButtonProminent(flags)),
              "phoneButton");
    connect(phone, &QPushButton::clicked, this, [this] { controller_.togglePhoneRemote(); });
    actions->addWidget(phone);
    auto* beta = named(symbolButton(q(localization.string("connection.web.invite.testflight_open")),
                                    "arrow.up.right.square", false),
                       "betaLinkButton");
    connect(beta, &QPushButton::clicked, this, [this] { controller_.openPhoneAppBetaLink(); });
    actions->addWidget(beta);
    // Kept in the controller and not in the button, since each build makes a new button and a mark
    // stored there would be lost.
    const bool copied = controller_.state().isTestFlightLinkCopied;
    auto* copy = named(symbolButton(q(localization.string(copied ? "common.status.copied"
                                                                 : "common.action.copy_link")),
                                    copied ? "checkmark" : "doc.on.doc", false),
                       "copyLinkButton");
    connect(copy, &QPushButton::clicked, this,
            [this] { controller_.copyPhoneAppBetaLink(pasteboard_); });
    actions->addWidget(copy);
    actions->addStretch(1);
    layout->addLayout(actions);

    // Depends on the link alone, while phoneWaits_ also looks at the switch and the connection.
    // Without a link the divider, the card and the note are all left out.
    if (const auto link = d.model.phoneRemoteInvitationLink()) {
        layout->addWidget(divider());
        auto* card = named(new InvitationCard(localization), "invitationCard");
        card->setLink(link);
        layout->addWidget(card);
        if (!d.model.isPhoneRemoteDiscoverable()) {
            // The phone connects through the addresses in the code; only finding by name fails.
            auto* note =
                named(sizedText(q(localization.string("connection.phone.not_discoverable")), 12,
                                QFont::Normal, true, true),
                      "phoneDiscoveryNote");
            layout->addWidget(note);
        }
    }
    return block;
}

QHBoxLayout* ConnectionPage::watchRow() {
    const auto& d = controller_.dependencies();
    const auto& localization = d.localization;
    // isInstallationBroken is left out of the braces, as watchStatus() and watchButtonKey() do not
    // read it.
    const PhoneRemoteFlags flags{d.model.isPhoneRemoteConnectionEnabled(),
                                 d.model.isPhoneRemoteConnected(),
                                 d.model.isWatchRemoteConnected()};
    auto* layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(symbol("applewatch", secondaryColor(palette()), 22, 34));
    layout->addWidget(titled(q(localization.string("connection.watch.title")),
                             q(localization.string("connection.watch.help"))),
                      1);
    layout->addSpacing(8);
    const auto status = watchStatus(flags);
    layout->addWidget(named(
        new ui::StatusPill(q(localization.string(status.key)), tintColor(status.tint, palette())),
        "watchStatusPill"));
    auto* toggle = named(button(q(localization.string(watchButtonKey(flags)))), "watchButton");
    // The same call as the phone's button: the model has one switch for both remotes, so there is
    // no way here to switch the watch alone.
    connect(toggle, &QPushButton::clicked, this, [this] { controller_.togglePhoneRemote(); });
    layout->addWidget(toggle);
    return layout;
}

QHBoxLayout* ConnectionPage::webRow() {
    const auto& d = controller_.dependencies();
    const auto& localization = d.localization;
    // Without a relay the web remote stays unavailable: the row says why, and its button, which
    // could change nothing, is off.
    const auto relayAvailability = d.model.webRemoteRelayAvailability();
    const bool relay = relayAvailability == foundation::WebRelayAvailability::configured;
    // The model's state is not consulted without a relay. `unavailable` counts as stopped in
    // webRemoteButtonKey(), so the button then carries the connect text while it is off.
    const auto state = relay ? d.model.webRemoteState() : WebRemoteState::unavailable;
    auto* layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(symbol("globe", secondaryColor(palette()), 21, 34));
    auto* texts = titled(q(localization.string("connection.web.title")),
                         q(localization.string(webRemoteHelpKey(relayAvailability))));
    texts->setObjectName("webTexts");
    layout->addWidget(texts, 1);
    layout->addSpacing(8);
    // Without a relay the row's text already says why the web remote is unavailable.
    if (relay) {
        const auto status = webRemoteStatus(state);
        auto* statusText =
            named(text(q(localization.string(status.key)), TextStyle::caption), "webStatus");
        // Changes the text color alone, on a copy of the label's palette, and leaves the other
        // roles as they were.
        QPalette colors = statusText->palette();
        colors.setColor(QPalette::WindowText, tintColor(status.tint, palette()));
        statusText->setPalette(colors);
        layout->addWidget(statusText);
    }
    auto* open = named(button(q(localization.string(webRemoteButtonKey(state)))), "webButton");
    open->setEnabled(relay);
    connect(open, &QPushButton::clicked, this, [this] { controller_.openWebRemote(); });
    layout->addWidget(open);
    return layout;
}

QHBoxLayout* ConnectionPage::trustedDevicesRow() {
    const auto& d = controller_.dependencies();
    const auto& localization = d.localization;
    const auto count = d.settings.trustedPhoneIdentityFingerprints().size();
    auto* layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(symbol("checkmark.shield", secondaryColor(palette()), 13, 16));
    layout->addWidget(
        named(text(q(trustedDevicesCountText(count, localization)), TextStyle::caption, true),
              "trustedCount"));
    layout->addStretch(1);
    auto* clear = named(button(q(localization.string("connection.trusted_devices.clear"))),
                        "clearTrustedButton");
    clear->setEnabled(count > 0);
    // A click only requests. On this page clearTrustedPhones() is reached through the confirmation
    // in syncPresentations(), after the user agreed.
    connect(clear, &QPushButton::clicked, this,
            [this] { controller_.requestClearTrustedPhones(); });
    layout->addWidget(clear);
    return layout;
}

// Brings the two windows in line with the controller's flags. A window opens only if its flag is
// set and none exists, and closes only if the flag is clear and one exists, so repeated refreshes
// with the same state change nothing.
void ConnectionPage::syncPresentations() {
    const auto& state = controller_.state();
    const auto& localization = controller_.dependencies().localization;
    if (state.isClearTrustedPhonesConfirmationPresented && !clearConfirmation_) {
        const auto confirmation = question(
            this,
            {QStringLiteral("clearTrustedConfirmation"), QMessageBox::Warning,
             q(localization.string("connection.trusted_devices.clear_confirm.title")),
             q(localization.string("connection.trusted_devices.clear_confirm.message")),
             q(localization.string("connection.trusted_devices.clear")),
             QMessageBox::DestructiveRole, QStringLiteral("clearTrustedConfirm"),
             q(localization.string("common.action.cancel")), QStringLiteral("clearTrustedCancel")});
        // Makes Enter answer with cancel, so that a stray key press does not drop the trusted
        // phones.
        confirmation.box->setDefaultButton(confirmation.cancel);
        // The first function reads the flag when it is called, not now: the controller may have
        // withdrawn the question in the meantime, which is the case the closing branch below
        // handles.
        onAnswer(
            confirmation, this,
            [this] { return controller_.state().isClearTrustedPhonesConfirmationPresented; },
            [this] { controller_.clearTrustedPhones(); },
            [this] { controller_.cancelClearTrustedPhones(); });
        // Stored before open(), so that a refresh from then on finds the box and opens no second
        // one. open() returns at once, unlike exec(); the answer arrives through the callbacks.
        clearConfirmation_ = confirmation.box;
        confirmation.box->open();
    } else if (!state.isClearTrustedPhonesConfirmationPresented && clearConfirmation_) {
        clearConfirmation_->close();
    }

    if (state.isWebRemoteSessionPresented && !webRemoteSheet_) {
        // Made anew for each presentation. The callback lets the sheet end the session through the
        // controller; once the flag is clear, the last branch closes the dialog.
        auto sheetContent =
            makeWebRemoteSheet_
                ? makeWebRemoteSheet_([this] { controller_.webRemoteSessionDismissed(); })
                : nullptr;
        if (!sheetContent) {
            // Without a sheet the presentation is taken back, or the flag would stay set with
            // nothing on screen and each refresh would try again. The return would also skip
            // anything added after this block.
            controller_.webRemoteSessionDismissed();
            return;
        }
        auto* sheet = new QDialog(this);
        sheet->setObjectName(QStringLiteral("webRemoteSheet"));
        // Deletion on closing also resets the QPointer webRemoteSheet_, which makes room for the
        // next sheet.
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        auto* layout = new QVBoxLayout(sheet);
        layout->setContentsMargins(0, 0, 0, 0);
        // release() gives up ownership to the layout's widget: the content becomes a child of the
        // sheet and is deleted with it.
        layout->addWidget(sheetContent.release());
        // Closing can start on either side. Escape comes with the flag still set and is reported
        // to the controller; close() from the branch below comes with the flag already clear and
        // is not reported again.
        connect(sheet, &QDialog::rejected, this, [this] {
            if (controller_.state().isWebRemoteSessionPresented) {
                controller_.webRemoteSessionDismissed();
            }
        });
        webRemoteSheet_ = sheet;
        sheet->open();
    } else if (!state.isWebRemoteSessionPresented && webRemoteSheet_) {
        webRemoteSheet_->close();
    }
}

}  // namespace farvox::settings
