// The connection page drawn offscreen over the fake model: its rows follow the model, its
// buttons reach the controller, the clear confirmation and the web sheet come and go with the
// window's state. Pictures of the page in both languages, at the window's default size and at
// its smallest, go to <build>/app/settings/pictures/ for a look.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>
#include <filesystem>
#include <set>
#include <tuple>

#include "app/settings/ConnectionPage.h"
#include "app/settings/InvitationCard.h"
#include "app/settings/RemoteDeviceList.h"
#include "app/settings/tests/SettingsTestSupport.h"
#include "app/ui/StatusPill.h"
#include "platform/testsupport/qt/QtTestSupport.h"

namespace farvox::settings {
namespace {

using Calls = std::vector<std::string>;

core::Uuid uuid(int n) {
    char text[40];
    std::snprintf(text, sizeof(text), "00000000-0000-4000-8000-%012d", n);
    return *core::Uuid::parse(text);
}

struct ConnectionPageFixture : testing::SettingsFixture {
    explicit ConnectionPageFixture(
        foundation::AppLanguage language = foundation::AppLanguage::english) {
        testsupport::testApplication();
        settings.setApplicationLanguage(language);
        localization.setLanguage(language);
        controller = makeController();
        page = std::make_unique<ConnectionPage>(*controller, pasteboard,
                                                [this](std::function<void()> dismiss) {
                                                    ++sheetsMade;
                                                    dismissSheet = std::move(dismiss);
                                                    return std::make_unique<QLabel>("web sheet");
                                                });
        subscription = controller->stateChanged.connect([this] { page->refresh(); });
        page->resize(760, 900);
        page->show();
        redraw();
    }

    // What the window does after the model or the settings changed.
    void redraw() {
        page->refresh();
        QApplication::processEvents();
    }
    template <typename W = QWidget>
    W* find(const char* name) const {
        return page->findChild<W*>(QString::fromLatin1(name));
    }
    std::string textOf(const char* name) const {
        if (auto* pill = find<ui::StatusPill>(name)) {
            return pill->text().toStdString();
        }
        if (auto* button = find<QAbstractButton>(name)) {
            return button->text().toStdString();
        }
        if (auto* label = find<QLabel>(name)) {
            return label->text().toStdString();
        }
        return "<none>";
    }
    void click(const char* name) {
        auto* button = find<QAbstractButton>(name);
        ASSERT_NE(button, nullptr) << name;
        button->click();
        QApplication::processEvents();
    }

    ui::FakePasteboard pasteboard;
    std::unique_ptr<SettingsController> controller;
    std::unique_ptr<ConnectionPage> page;
    core::Subscription subscription;
    int sheetsMade = 0;
    std::function<void()> dismissSheet;
};

TEST(ConnectionPageTest, PhoneAndWatchRowsAndTheirButtons) {
    ConnectionPageFixture fixture;
    EXPECT_EQ(fixture.textOf("phoneStatusPill"), "Off");
    EXPECT_EQ(fixture.textOf("watchStatusPill"), "Off");
    EXPECT_EQ(fixture.textOf("phoneButton"), "Connect Phone");
    EXPECT_EQ(fixture.textOf("watchButton"), "Connect Watch");
    EXPECT_EQ(fixture.find("invitationCard"), nullptr);

    fixture.click("phoneButton");
    fixture.model.watchConnected = true;
    fixture.model.invitationLink = "parlivo://connect?v=1&port=52731&token=abc";
    fixture.redraw();
    EXPECT_EQ(fixture.textOf("phoneStatusPill"), "Waiting");
    EXPECT_EQ(fixture.textOf("phoneButton"), "Stop Waiting");
    EXPECT_EQ(fixture.textOf("watchStatusPill"), "Connected");
    EXPECT_EQ(fixture.textOf("watchButton"), "Disconnect");
    auto* card = fixture.find<InvitationCard>("invitationCard");
    ASSERT_NE(card, nullptr);
    ASSERT_NE(card->qrCodeTile(), nullptr);
    EXPECT_EQ(
        card->qrCodeTile()->image(),
        *InvitationCard::qrCodeImage(std::string("parlivo://connect?v=1&port=52731&token=abc")));

    fixture.model.phoneInstallationBroken = true;
    fixture.redraw();
    EXPECT_EQ(fixture.textOf("phoneStatusPill"), "Installation Incomplete");

    // The watch's button stops both remotes.
    fixture.click("watchButton");
    fixture.redraw();
    EXPECT_EQ(fixture.model.calls, (Calls{"enablePhoneRemote", "disablePhoneRemote"}));
    EXPECT_EQ(fixture.textOf("phoneStatusPill"), "Off");
}

TEST(ConnectionPageTest, EachWebStateShowsItsRowAndTheButtonOpensTheSheetOnlyWhenRunning) {
    struct Row {
        WebRemoteState state;
        const char* status;
        const char* button;
    };
    using S = WebRemoteState;
    const Row rows[] = {
        {S::waitingForPhone, "Waiting for a scan", "Show QR Code"},
        {S::awaitingApproval, "Waiting for approval", "Show QR Code"},
        {S::connected, "Phone connected", "Show QR Code"},
        {S::failed, "The web remote stopped", "Turn On"},
        {S::disabled, "Web remote is off", "Turn On"},
        {S::unavailable, "Web remote unavailable", "Turn On"},
        {S::connecting, "Connecting to the relay…", "Show QR Code"},
    };
    ConnectionPageFixture fixture;
    for (const auto& row : rows) {
        fixture.model.webState = row.state;
        fixture.redraw();
        EXPECT_EQ(fixture.textOf("webStatus"), row.status);
        EXPECT_EQ(fixture.textOf("webButton"), row.button);
    }

    // Off, and the relay refuses: the client is asked to start, becomes unavailable, and the
    // sheet stays closed.
    fixture.model.webState = S::disabled;
    fixture.redraw();
    fixture.model.relay =
        foundation::WebRelayAvailability::notSet;  // as the model finds on starting the client
    fixture.click("webButton");
    fixture.redraw();
    // The row's text now says why, in place of a status.
    EXPECT_EQ(fixture.find("webStatus"), nullptr);
    EXPECT_FALSE(fixture.find<QAbstractButton>("webButton")->isEnabled());
    EXPECT_EQ(fixture.page->webRemoteSheet(), nullptr);
    EXPECT_EQ(fixture.sheetsMade, 0);
    fixture.model.relay = foundation::WebRelayAvailability::configured;

    // Connected: the sheet opens without starting anything; its own dismissal closes it.
    fixture.model.webState = S::connected;
    fixture.redraw();
    fixture.click("webButton");
    EXPECT_EQ(fixture.model.calls, Calls{"enableWebRemote"});
    ASSERT_NE(fixture.page->webRemoteSheet(), nullptr);
    EXPECT_EQ(fixture.sheetsMade, 1);
    fixture.dismissSheet();
    QApplication::processEvents();
    EXPECT_FALSE(fixture.controller->state().isWebRemoteSessionPresented);
    EXPECT_TRUE(testsupport::waitUntil([&] { return fixture.page->webRemoteSheet() == nullptr; }));
}

// Without a relay, whatever the client's state, the web row says why and where the README
// explains it, and its button is off.
TEST(ConnectionPageTest, WithoutARelayTheWebRowSaysWhyInBothLanguages) {
    for (const auto language :
         {foundation::AppLanguage::english, foundation::AppLanguage::simplifiedChinese}) {
        ConnectionPageFixture fixture(language);
        const auto& l = fixture.localization;
        fixture.model.relay = foundation::WebRelayAvailability::notSet;
        fixture.redraw();
        // The row's text says why; no status beside it repeats "unavailable".
        EXPECT_EQ(fixture.find("webStatus"), nullptr);
        std::vector<std::string> texts;
        for (const auto* label : fixture.find("webTexts")->findChildren<QLabel*>()) {
            texts.push_back(label->text().toStdString());
        }
        EXPECT_EQ(texts, (std::vector<std::string>{l.string("connection.web.title"),
                                                   l.string("connection.web.no_relay")}));
        // How a build or a start sets one is the README's to say.
        EXPECT_NE(texts.back().find("Setting the relay"), std::string::npos);
        for (const char* packaging :
             {"FARVOX_WEB_RELAY_URL", "REMOTE_WEB_RELAY_URL", "build", "Build", "构建", "版本"}) {
            EXPECT_EQ(texts.back().find(packaging), std::string::npos) << packaging;
        }
        EXPECT_FALSE(fixture.find<QAbstractButton>("webButton")->isEnabled());

        // Kept for a look: a web user's page without a relay.
        fixture.settings.setOnboardingControlMethod(foundation::OnboardingControlMethod::webRemote);
        fixture.page->resize(911, 772);
        fixture.redraw();
        const auto folder = std::filesystem::path(FARVOX_BINARY_DIR) / "app/settings/pictures";
        std::filesystem::create_directories(folder);
        const auto name = language == foundation::AppLanguage::english ? "en" : "zh-Hans";
        EXPECT_TRUE(fixture.page->grab().save(QString::fromStdString(
            (folder / ("connection-" + std::string(name) + "-web-no-relay.png")).string())));

        fixture.model.relay = foundation::WebRelayAvailability::configured;
        fixture.redraw();
        EXPECT_TRUE(fixture.find<QAbstractButton>("webButton")->isEnabled());
        EXPECT_EQ(fixture.textOf("webStatus"), l.string("connection.web.disabled"));
    }
}

// The reason without a relay: none set, or one set and refused (the refusal says which addresses
// are accepted), on the web row in both languages, with its button off each time.
TEST(ConnectionPageTest, TheWebRowTellsARefusedRelayFromAMissingOne) {
    using A = foundation::WebRelayAvailability;
    for (const auto language :
         {foundation::AppLanguage::english, foundation::AppLanguage::simplifiedChinese}) {
        ConnectionPageFixture fixture(language);
        const auto& l = fixture.localization;
        std::set<std::string> reasons;
        for (const auto& [relay, key] :
             {std::pair{A::notSet, "connection.web.no_relay"},
              std::pair{A::environmentRefused, "connection.web.relay_refused"},
              std::pair{A::shippedRefused, "connection.web.shipped_relay_refused"}}) {
            fixture.model.relay = relay;
            fixture.redraw();
            std::vector<std::string> texts;
            for (const auto* label : fixture.find("webTexts")->findChildren<QLabel*>()) {
                texts.push_back(label->text().toStdString());
            }
            ASSERT_EQ(texts.size(), 2u);
            EXPECT_EQ(texts.back(), l.string(key));
            // The variable and the accepted addresses are for a user who set a relay at the
            // start; the relay an installation came with is the README's to explain.
            EXPECT_EQ(texts.back().find("REMOTE_WEB_RELAY_URL") != std::string::npos,
                      relay == A::environmentRefused);
            EXPECT_EQ(texts.back().find("wss://") != std::string::npos,
                      relay == A::environmentRefused);
            EXPECT_NE(texts.back().find("Setting the relay"), std::string::npos);
            EXPECT_FALSE(fixture.find<QAbstractButton>("webButton")->isEnabled());
            reasons.insert(texts.back());
        }
        EXPECT_EQ(reasons.size(), 3u);
        EXPECT_NE(l.string("connection.web.relay_refused")
                      .find(language == foundation::AppLanguage::english ? "is set but refused"
                                                                         : "被拒绝"),
                  std::string::npos);
    }
}

// Without Avahi the invitation still works: the card stays, with a line saying the computer
// cannot be found by name.
TEST(ConnectionPageTest, AnUndiscoverableComputerKeepsItsInvitationAndSaysSo) {
    for (const auto language :
         {foundation::AppLanguage::english, foundation::AppLanguage::simplifiedChinese}) {
        ConnectionPageFixture fixture(language);
        fixture.model.phoneRemoteEnabled = true;
        fixture.model.invitationLink = "parlivo://connect?v=1&port=52731&token=abc";
        fixture.redraw();
        EXPECT_EQ(fixture.find("phoneDiscoveryNote"), nullptr);
        fixture.model.phoneDiscoverable = false;
        fixture.redraw();
        EXPECT_NE(fixture.find("invitationCard"), nullptr);
        EXPECT_EQ(fixture.textOf("phoneDiscoveryNote"),
                  fixture.localization.string("connection.phone.not_discoverable"));
        EXPECT_NE(fixture.textOf("phoneDiscoveryNote").find("Avahi"), std::string::npos);
    }
}

TEST(ConnectionPageTest, RefusingClipboardKeepsTheCopyLabel) {
    ConnectionPageFixture fixture;
    fixture.pasteboard.failsWrites = true;
    fixture.click("copyLinkButton");
    EXPECT_EQ(fixture.textOf("copyLinkButton"), "Copy Link");
    fixture.pasteboard.failsWrites = false;
    fixture.click("copyLinkButton");
    EXPECT_EQ(fixture.textOf("copyLinkButton"), "Copied");
    fixture.click("copyLinkButton");
    EXPECT_EQ(fixture.textOf("copyLinkButton"), "Copied");
}

TEST(ConnectionPageTest, ClearConfirmationCancelKeepsAndClearEmptiesTheTrustedPhones) {
    ConnectionPageFixture fixture;
    EXPECT_EQ(fixture.textOf("trustedCount"), "Trusted phones: 0");
    EXPECT_FALSE(fixture.find<QPushButton>("clearTrustedButton")->isEnabled());

    fixture.settings.setTrustedPhoneIdentityFingerprints({"AA:01", "BB:02"});
    fixture.redraw();
    EXPECT_EQ(fixture.textOf("trustedCount"), "Trusted phones: 2");
    fixture.click("clearTrustedButton");
    auto* box = fixture.page->clearConfirmation();
    ASSERT_NE(box, nullptr);
    box->findChild<QAbstractButton*>("clearTrustedCancel")->click();
    QApplication::processEvents();
    EXPECT_FALSE(fixture.controller->state().isClearTrustedPhonesConfirmationPresented);
    EXPECT_EQ(fixture.settings.trustedPhoneIdentityFingerprints().size(), 2u);

    fixture.click("clearTrustedButton");
    box = fixture.page->clearConfirmation();
    ASSERT_NE(box, nullptr);
    box->findChild<QAbstractButton*>("clearTrustedConfirm")->click();
    QApplication::processEvents();
    EXPECT_EQ(fixture.defaults.stringArrayForKey("security.trustedPhoneIdentityFingerprints"),
              std::vector<std::string>{});
    EXPECT_EQ(fixture.textOf("trustedCount"), "Trusted phones: 0");
}

TEST(ConnectionPageTest, DevicePickerCallsInOrderWithReasons) {
    ConnectionPageFixture fixture;
    fixture.model.devices = {{"Halvex2ch_UID", "Halvex 2ch"}, {"alsa_output.usb", "USB Speakers"}};
    fixture.settings.setSelectedAudioDeviceUID("gone");
    fixture.redraw();
    auto* picker = fixture.find<QComboBox>("audioOutputDevicePicker");
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->count(), 3);
    EXPECT_EQ(picker->itemText(0).toStdString(), "None");
    // The stored device is not listed: nothing is selected.
    EXPECT_EQ(picker->currentIndex(), -1);

    fixture.model.virtualAudioRequired = true;
    picker->activated(2);
    QApplication::processEvents();
    fixture.model.virtualAudioRequired = false;
    fixture.find<QComboBox>("audioOutputDevicePicker")->activated(0);
    EXPECT_EQ(
        fixture.model.calls,
        (Calls{"stopLongRecording audio_reconfigure", "rebindAudioOutput settings_change",
               "stopLongRecording audio_reconfigure", "releaseVirtualAudio settings_change"}));
    EXPECT_EQ(fixture.settings.selectedAudioDeviceUID(), "");
}

TEST(ConnectionPageTest, RemoteCardsSelectAndTheEmptyListShowsTheStatus) {
    ConnectionPageFixture fixture;
    auto* list = fixture.find<RemoteDeviceList>("remoteDeviceList");
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->cardViews().empty());
    ASSERT_NE(list->emptyStatus(), nullptr);
    EXPECT_EQ(list->emptyStatus()->text().toStdString(),
              fixture.localization.string("bluetooth.status.initializing"));
    // The connection page brings its own reconnect button.
    EXPECT_EQ(list->reconnectButton(), nullptr);

    foundation::RemoteDeviceProfile first, second;
    first.id = uuid(1);
    first.model = foundation::XiaomiRemoteModel::rc003;
    second.id = uuid(2);
    second.model = foundation::XiaomiRemoteModel::rc003;
    fixture.settings.setRemoteDeviceProfiles({first, second});
    fixture.model.connectedRemotes = {uuid(1), uuid(2)};
    fixture.model.batteryLevels = {{uuid(2), 9}};
    fixture.redraw();
    list = fixture.find<RemoteDeviceList>("remoteDeviceList");
    const auto cards = list->cardViews();
    ASSERT_EQ(cards.size(), 2u);
    EXPECT_EQ(cards[0]->text().toStdString(), "RC003 Remote 1");
    EXPECT_FALSE(cards[0]->isChecked());
    cards[1]->click();
    QApplication::processEvents();
    EXPECT_EQ(fixture.settings.selectedRemoteProfileID(), uuid(2));
    EXPECT_EQ(fixture.model.calls, Calls{"refreshConnectionStatus"});
    fixture.redraw();
    EXPECT_TRUE(fixture.find<RemoteDeviceList>("remoteDeviceList")->cardViews()[1]->isChecked());

    fixture.click("reconnectButton");
    EXPECT_EQ(fixture.model.calls.back(), "startMissingBluetoothBridges");
}

// The page as the window shows it, in both languages, at the window's default content size and
// at the smallest size a page is given: written out for a look, and never of one colour.
TEST(ConnectionPageTest, PicturesInBothLanguagesAtDefaultAndSmallestSize) {
    const auto folder = std::filesystem::path(FARVOX_BINARY_DIR) / "app/settings/pictures";
    std::filesystem::create_directories(folder);
    for (const auto language :
         {foundation::AppLanguage::english, foundation::AppLanguage::simplifiedChinese}) {
        ConnectionPageFixture fixture(language);
        foundation::RemoteDeviceProfile remote;
        remote.id = uuid(1);
        remote.model = foundation::XiaomiRemoteModel::rc003;
        fixture.settings.setRemoteDeviceProfiles({remote});
        fixture.settings.selectRemoteProfile(uuid(1));
        fixture.settings.setTrustedPhoneIdentityFingerprints({"AA:01"});
        fixture.model.connectedRemotes = {uuid(1)};
        fixture.model.batteryLevels = {{uuid(1), 40}};
        fixture.model.powerStates = {{uuid(1), foundation::RemotePowerState::charging}};
        fixture.model.connected = true;
        fixture.model.status = {"connection.status.connected_to_device", {}};
        fixture.model.phoneRemoteEnabled = true;
        fixture.model.invitationLink =
            "parlivo://connect?v=1&port=52731&listener=6f1c2a9e&invite=0b8e5d3a&token=abc&exp=1";
        fixture.model.webState = WebRemoteState::waitingForPhone;
        fixture.model.devices = {{"Halvex2ch_UID", "Halvex 2ch"}};
        fixture.settings.setSelectedAudioDeviceUID("Halvex2ch_UID");
        fixture.redraw();
        const auto name = language == foundation::AppLanguage::english ? "en" : "zh-Hans";
        // The screenshots' default window (1020 × 772) and smallest (800 × 650), less the
        // sidebar and its separator.
        for (const auto& [label, size] :
             {std::pair{"default", QSize(911, 772)}, std::pair{"smallest", QSize(691, 650)}}) {
            fixture.page->resize(size);
            fixture.redraw();
            const auto image = fixture.page->grab().toImage();
            const auto path = folder / ("connection-" + std::string(name) + "-" + label + ".png");
            ASSERT_TRUE(image.save(QString::fromStdString(path.string())));
            const auto corner = image.pixel(0, 0);
            bool varied = false;
            for (int y = 0; y < image.height() && !varied; y += 7) {
                for (int x = 0; x < image.width() && !varied; x += 7) {
                    varied = image.pixel(x, y) != corner;
                }
            }
            EXPECT_TRUE(varied) << path;
        }
        // The whole scrolling content at the smallest width, for a look at its lower rows.
        const auto content = fixture.page->scrollArea()->widget()->grab().toImage();
        ASSERT_TRUE(content.save(QString::fromStdString(
            (folder / ("connection-" + std::string(name) + "-content.png")).string())));
    }
}

// The panels of the page top to bottom, by name.
std::vector<std::string> panelOrder(const ConnectionPageFixture& fixture) {
    std::vector<std::string> names;
    auto* sections = fixture.find("connectionSections");
    for (auto* panel : sections->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!panel->objectName().isEmpty()) {
            names.push_back(panel->objectName().toStdString());
        }
    }
    std::stable_sort(names.begin(), names.end(), [&](const auto& a, const auto& b) {
        return fixture.find(a.c_str())->y() < fixture.find(b.c_str())->y();
    });
    return names;
}

// The phone user meets the invitation first and the voice remote last, without the input-method
// card of a tool they do not use; the remote user keeps the remote's column on the left.
TEST(ConnectionPageTest, TheChosenControlMethodLeadsAndTheCardFollowsTheTool) {
    using M = foundation::OnboardingControlMethod;
    using Tool = foundation::OnboardingVoiceTool;
    struct Case {
        M method;
        Tool tool;
        bool statusColumnOnTheLeft;
        std::vector<std::string> panels;
    };
    const Case cases[] = {
        {M::iPhoneApp,
         Tool::other,
         false,
         {"phoneRemotePanel", "audioOutputPanel", "webRemotePanel", "bluetoothRemotePanel"}},
        {M::webRemote,
         Tool::doubao,
         false,
         {"webRemotePanel", "audioOutputPanel", "audioCompatibilityPanel", "phoneRemotePanel",
          "bluetoothRemotePanel"}},
        {M::physicalRemote, Tool::typeless, true, {"audioOutputPanel", "remoteConnectionPanel"}},
        {M::physicalRemote,
         Tool::doubao,
         true,
         {"audioOutputPanel", "audioCompatibilityPanel", "remoteConnectionPanel"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(core::rawValue(c.method)) + " " +
                     std::string(core::rawValue(c.tool)));
        ConnectionPageFixture fixture;
        fixture.settings.setOnboardingControlMethod(c.method);
        fixture.settings.setOnboardingVoiceTool(c.tool);
        fixture.model.invitationLink = "parlivo://connect?v=1&token=abc";
        fixture.redraw();
        EXPECT_EQ(panelOrder(fixture), c.panels);
        auto* sections = fixture.find("connectionSections");
        auto* column = fixture.find("connectionStatusColumn");
        ASSERT_NE(column, nullptr) << "the remote's status stays on the page";
        EXPECT_EQ(column->parentWidget() == sections->parentWidget(), c.statusColumnOnTheLeft);
        // The phone's invitation comes with its own panel wherever that is.
        EXPECT_NE(fixture.find("invitationCard"), nullptr);
    }
}

// While the phone remote waits for a phone, its code leads the page whatever the chosen method,
// wide and narrow (a laptop's window and half of one, less the sidebar and the menu): in view as
// the page opens, and, where the user switched the phone remote on further down the page, the
// page goes up to it. Once the phone is connected, the chosen method leads again.
TEST(ConnectionPageTest, APhoneBeingConnectedLeadsThePageWithItsCodeInView) {
    using M = foundation::OnboardingControlMethod;
    const auto codeInView = [](const ConnectionPageFixture& fixture) {
        auto* code = fixture.find("invitationQRCode");
        auto* viewport = fixture.page->scrollArea()->viewport();
        return code != nullptr && code->isVisible() &&
               viewport->rect().contains(QRect(code->mapTo(viewport, QPoint()), code->size()));
    };
    for (const auto method : {M::iPhoneApp, M::webRemote, M::physicalRemote, M::unselected}) {
        for (const int width : {1020 - 109, 683 - 109}) {
            SCOPED_TRACE(std::string(core::rawValue(method)) + " " + std::to_string(width));
            ConnectionPageFixture fixture;
            fixture.settings.setOnboardingControlMethod(method);
            // The input-method card too: the longest page.
            fixture.settings.setOnboardingVoiceTool(foundation::OnboardingVoiceTool::unselected);
            fixture.page->resize(width, 660);
            fixture.redraw();
            auto* bar = fixture.page->scrollArea()->verticalScrollBar();
            bar->setValue(bar->maximum());
            ASSERT_GT(bar->value(), 0) << "the page does not scroll";

            fixture.click("phoneButton");
            fixture.model.invitationLink = "parlivo://connect?v=1&port=52731&token=abc";
            fixture.redraw();
            const auto order = panelOrder(fixture);
            ASSERT_FALSE(order.empty());
            EXPECT_TRUE(order.front() == "phoneRemotePanel" ||
                        order.front() == "remoteConnectionPanel")
                << order.front();
            EXPECT_EQ(bar->value(), 0);
            EXPECT_TRUE(codeInView(fixture));

            // Drawn again while it waits (a model change): where the user scrolled stays.
            bar->setValue(bar->maximum());
            const int scrolled = bar->value();
            fixture.redraw();
            EXPECT_EQ(bar->value(), scrolled);

            fixture.model.phoneConnected = true;
            fixture.redraw();
            // The voice remote leads in its own column, or, narrow, in a panel above the others.
            const std::string lead = method == M::iPhoneApp     ? "phoneRemotePanel"
                                     : method == M::webRemote   ? "webRemotePanel"
                                     : fixture.page->isNarrow() ? "bluetoothRemotePanel"
                                                                : "audioOutputPanel";
            EXPECT_EQ(panelOrder(fixture).front(), lead);
        }
    }
}

// A phone user and a remote user at the 1366 × 736 window (less the sidebar), in both
// languages, for a look.
TEST(ConnectionPageTest, PicturesOfAPhoneUserAndARemoteUser) {
    const auto folder = std::filesystem::path(FARVOX_BINARY_DIR) / "app/settings/pictures";
    std::filesystem::create_directories(folder);
    using M = foundation::OnboardingControlMethod;
    using Tool = foundation::OnboardingVoiceTool;
    for (const auto language :
         {foundation::AppLanguage::english, foundation::AppLanguage::simplifiedChinese}) {
        for (const auto& [user, method, tool] :
             {std::tuple{"phone", M::iPhoneApp, Tool::other},
              std::tuple{"remote", M::physicalRemote, Tool::doubao}}) {
            ConnectionPageFixture fixture(language);
            fixture.settings.setOnboardingControlMethod(method);
            fixture.settings.setOnboardingVoiceTool(tool);
            fixture.model.status = {"bluetooth.status.off", {}};
            fixture.model.phoneRemoteEnabled = true;
            fixture.model.invitationLink =
                "parlivo://connect?v=1&port=52731&listener=6f1c2a9e&"
                "invite=0b8e5d3a&token=abc&exp=1";
            fixture.model.devices = {{"dummy", "Dummy Output"}, {"Halvex2ch_UID", "Halvex 2ch"}};
            fixture.settings.setSelectedAudioDeviceUID("Halvex2ch_UID");
            fixture.model.audio = {"audio.output.current_format", {"Halvex 2ch"}};
            fixture.model.doubao = {"audio.compatibility.device_detected", {"Halvex 2ch"}};
            fixture.model.testToneAvailable = true;
            fixture.page->resize(1366 - 109, 736);
            fixture.redraw();
            const auto name = std::string("connection-") + user + "-" +
                              (language == foundation::AppLanguage::english ? "en" : "zh-Hans");
            ASSERT_TRUE(fixture.page->grab().toImage().save(
                QString::fromStdString((folder / (name + ".png")).string())));
            ASSERT_TRUE(fixture.page->scrollArea()->widget()->grab().toImage().save(
                QString::fromStdString((folder / (name + "-content.png")).string())));
        }
    }
}

}  // namespace
}  // namespace farvox::settings
