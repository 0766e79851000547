// The web session sheet drawn offscreen in every state and both languages. The pictures are
// written to <build>/remote-transports/ui/sheets/ for a look; zbarimg reads the QR code back.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <filesystem>
#include <set>

#include "app/foundation/LocalizationStore.h"
#include "platform/core/ChildProcess.h"
#include "platform/testsupport/qt/QtTestSupport.h"
#include "remote-transports/ui/WebRemoteSessionView.h"

namespace farvox::transports::ui {
namespace {

using State = WebRemoteSessionState;

// Counts the calls and does nothing else: a click changes no state here, so a test moves the sheet
// on with announce().
class FakeSessionModel final : public WebRemoteSessionModel {
  public:
    WebRemoteSessionState webRemoteState() const override { return state; }
    foundation::WebRelayAvailability webRemoteRelayAvailability() const override { return relay; }
    void enableWebRemote() override { ++enables; }
    void disableWebRemote() override { ++disables; }
    void announce(WebRemoteSessionState next) {
        // Notifies before storing, as the real contract says, so a sheet that read
        // webRemoteState() in its handler would draw the old state and fail the tests.
        webRemoteStateChanged.notify(next);
        state = std::move(next);
    }

    WebRemoteSessionState state;
    foundation::WebRelayAvailability relay = foundation::WebRelayAvailability::configured;
    int enables = 0;
    int disables = 0;
};

// Tries the locale's table, then the English one, then returns the key itself, which lets a test
// spot a text missing from both. The lambda keeps its own copy of the locale because it outlives
// this call.
WebRemoteSessionLocalization localization(const std::string& locale) {
    return {locale, [locale](std::string_view key) {
                const auto& bundle = foundation::StringTableBundle::builtIn();
                for (const auto* name : {locale.c_str(), "en"}) {
                    if (const auto* table = bundle.table(name)) {
                        if (const auto it = table->find(key); it != table->end()) {
                            return it->second;
                        }
                    }
                }
                return std::string(key);
            }};
}

// A fixed time keeps the expiry phrases the same in each run.
const core::WallTime kNow{std::chrono::seconds{1'800'000'000}};
const std::string kJoinURL = "https://relay.example/j/7Q2X9";

// The view refers to the model in this object and its dismiss callback captures this, so a Sheet
// must stay where it was built.
struct Sheet {
    explicit Sheet(
        const std::string& locale, WebRemoteSessionState state = {},
        foundation::WebRelayAvailability relay = foundation::WebRelayAvailability::configured) {
        // Qt needs an application object before the first widget is made.
        testsupport::testApplication();
        // Set before the view is made, because its constructor draws at once.
        model.state = std::move(state);
        model.relay = relay;
        view = std::make_unique<WebRemoteSessionView>(
            WebRemoteSessionView::Environment{.model = model,
                                              .localization = localization(locale),
                                              .dismiss = [this] { ++dismissed; },
                                              .now = [] { return kNow; }});
        // A button's isVisible() is true only once its window is shown, so visibleButton() depends
        // on this.
        view->show();
        QApplication::processEvents();
    }
    template <typename W = QLabel>
    W* find(const char* name) const {
        // Finds by the object names the view sets; null if there is no such child of type W. A
        // redraw deletes the old children, so look again after each announce().
        return view->findChild<W*>(QString::fromLatin1(name));
    }
    std::string labelText(const char* name) const {
        auto* item = find(name);
        // A missing label gives a text that no expected one matches, so the check fails instead of
        // reading through null.
        return item ? item->text().toStdString() : std::string("<none>");
    }
    bool visibleButton(const char* name) const {
        auto* button = find<QPushButton>(name);
        return button && button->isVisible();
    }

    // Declared before the view that refers to it, so it is destroyed after it.
    FakeSessionModel model;
    std::unique_ptr<WebRemoteSessionView> view;
    int dismissed = 0;
};

// The names go into the picture files and the failure messages. The text of the failed state is
// shown as it is, so it stays the same in both languages.
std::vector<std::pair<std::string, State>> allStates() {
    return {
        {"waiting", State::WaitingForPhone{kJoinURL, "4821", kNow + std::chrono::minutes{10}}},
        {"awaiting", State::AwaitingApproval{kJoinURL, "4821", "Pixel 8"}},
        {"connected", State::Connected{"Pixel 8"}},
        {"failed", State::Failed{"网页版连接已关闭"}},
        {"disabled", State::Disabled{}},
        {"unavailable", State::Unavailable{}},
        {"connecting", State::Connecting{}},
    };
}

std::filesystem::path pictureFolder() {
    const auto folder =
        std::filesystem::path(FARVOX_BINARY_DIR) / "remote-transports" / "ui" / "sheets";
    // Succeeds when the folder is already there, so each test may ask for it.
    std::filesystem::create_directories(folder);
    return folder;
}

TEST(WebRemoteSessionView, DrawsEveryStateWithItsButtonsInBothLanguages) {
    for (const std::string locale : {"en", "zh-Hans"}) {
        for (const auto& [name, state] : allStates()) {
            // Only a web remote without a relay is unavailable.
            Sheet sheet(locale, state,
                        state.is<State::Unavailable>()
                            ? foundation::WebRelayAvailability::notSet
                            : foundation::WebRelayAvailability::configured);
            const auto path = pictureFolder() / ("web-session-" + name + "-" + locale + ".png");
            ASSERT_TRUE(sheet.view->grab().save(QString::fromStdString(path.string())));
            // With the relay chosen above, a connecting session offers Disconnect, a failed one
            // Retry and an unavailable one neither.
            EXPECT_EQ(sheet.visibleButton("disconnectButton"), state.isEnabled()) << name;
            // A retry only where a relay could answer it.
            EXPECT_EQ(sheet.visibleButton("retryButton"),
                      !state.isEnabled() && !state.is<State::Unavailable>())
                << name;
            EXPECT_TRUE(sheet.visibleButton("closeButton")) << name;
            // The QR code is drawn just for the states that carry a join link.
            EXPECT_EQ(sheet.find("qrImage") != nullptr, state.joinURL().has_value()) << name;
            // Every key found its text: no key shows through.
            for (auto* item : sheet.view->findChildren<QLabel*>()) {
                EXPECT_FALSE(item->text().startsWith(QStringLiteral("connection.")))
                    << name << " " << locale << " " << item->text().toStdString();
            }
        }
    }
}

TEST(WebRemoteSessionView, StatusLinesFollowTheState) {
    Sheet english("en", State::WaitingForPhone{kJoinURL, "4821", kNow + std::chrono::minutes{10}});
    // kNow plus 10 minutes is 600 seconds ahead, so the minute branch gives 10, and the phrase
    // goes into the expiry sentence.
    EXPECT_EQ(english.labelText("statusLine"), "The link expires in 10 minutes.");
    EXPECT_EQ(english.labelText("pairingCode"), "4 8 2 1");
    EXPECT_EQ(english.find("pairingCode")->accessibleName().toStdString(), "Pairing code 4821");

    // No expiry brings the scanning help. The code is text, not a number, so its leading zero
    // survives.
    Sheet chinese("zh-Hans", State::WaitingForPhone{kJoinURL, "07", std::nullopt});
    EXPECT_EQ(chinese.labelText("statusLine"),
              localization("zh-Hans").text("connection.web.scan_help"));
    EXPECT_EQ(chinese.labelText("pairingCode"), "0 7");
    EXPECT_EQ(WebRemoteSessionView::relativeTime(kNow + std::chrono::minutes{10}, kNow, "zh-Hans"),
              "10分钟后");

    // The same sheet is redrawn: the code stays while the status line changes from the expiry to
    // the phone's name.
    english.model.announce(State::AwaitingApproval{kJoinURL, "4821", "Pixel 8"});
    QApplication::processEvents();
    EXPECT_EQ(english.labelText("statusLine"),
              "“Pixel 8” wants to connect. Check that the phone shows the same code.");
    EXPECT_EQ(english.labelText("pairingCode"), "4 8 2 1");
    english.model.announce(State::Failed{"已拒绝本次网页连接"});
    QApplication::processEvents();
    EXPECT_EQ(english.labelText("statusDetail"), "已拒绝本次网页连接");
}

// Without a relay the sheet says why, in the words of the connection page: none is set, the one
// set is refused, or the build's own is refused.
TEST(WebRemoteSessionView, AnUnavailableSheetTellsWhyThereIsNoRelay) {
    using Relay = foundation::WebRelayAvailability;
    for (const std::string locale : {"en", "zh-Hans"}) {
        // Collects the texts of one language: a size of three at the end proves that no two
        // reasons share a wording.
        std::set<std::string> told;
        for (const auto& [name, relay] : std::vector<std::pair<std::string, Relay>>{
                 {"no-relay", Relay::notSet},
                 {"relay-refused", Relay::environmentRefused},
                 {"shipped-relay-refused", Relay::shippedRefused}}) {
            SCOPED_TRACE(locale + " " + name);
            Sheet sheet(locale, State::Unavailable{}, relay);
            const auto path =
                pictureFolder() / ("web-session-unavailable-" + name + "-" + locale + ".png");
            ASSERT_TRUE(sheet.view->grab().save(QString::fromStdString(path.string())));
            const auto detail = sheet.labelText("statusDetail");
            EXPECT_EQ(detail, localization(locale).text(*foundation::noRelayTextKey(relay)));
            told.insert(detail);
            // Nothing to retry without a relay: Close alone.
            EXPECT_FALSE(sheet.visibleButton("retryButton"));
            EXPECT_TRUE(sheet.visibleButton("closeButton"));
        }
        EXPECT_EQ(told.size(), 3u) << locale;
    }
}

TEST(WebRemoteSessionView, ButtonsCallTheModelAndOnlyCloseDismisses) {
    // A connecting session is enabled, so Disconnect is there. Clicking it changes no state in the
    // fake, so Failed is announced to make Retry appear.
    Sheet sheet("en", State::Connecting{});
    sheet.find<QPushButton>("disconnectButton")->click();
    EXPECT_EQ(sheet.model.disables, 1);
    sheet.model.announce(State::Failed{"x"});
    QApplication::processEvents();
    sheet.find<QPushButton>("retryButton")->click();
    EXPECT_EQ(sheet.model.enables, 1);
    EXPECT_EQ(sheet.dismissed, 0);
    EXPECT_TRUE(sheet.view->isVisible());
    // The callback given by Sheet replaces the default that closes the window, so the click is
    // only counted.
    sheet.find<QPushButton>("closeButton")->click();
    EXPECT_EQ(sheet.dismissed, 1);
}

TEST(WebRemoteSessionView, TheQRCodeReadsBackAsTheJoinLink) {
    Sheet sheet("en", State::WaitingForPhone{kJoinURL, "4821", std::nullopt});
    auto* qr = sheet.find("qrImage");
    ASSERT_TRUE(qr);
    const auto path = pictureFolder() / "web-session-qr.png";
    // Saves the label's pixmap, already scaled by the view, so the scaling is tested along with
    // the content.
    ASSERT_TRUE(qr->pixmap().save(QString::fromStdString(path.string())));
    core::ProcessRequest request;
    request.executable = "/usr/bin/zbarimg";
    // --raw leaves out the symbol type before the text, and the tool ends each result with a
    // newline, hence the one expected below.
    request.arguments = {"--quiet", "--raw", path.string()};
    request.timeout = core::seconds(30);
    const auto run = core::runProcess(request);
    ASSERT_TRUE(run.succeeded()) << run.standardError;
    EXPECT_EQ(run.standardOutput, kJoinURL + "\n");

    // A link too long for any QR code: the rest of the invitation still shows.
    Sheet tooLong("en", State::WaitingForPhone{"https://relay.example/j/" + std::string(5000, 'a'),
                                               "12", std::nullopt});
    // The link is 24 + 5000 = 5024 bytes, while the largest QR code holds 2953, so no image is
    // made and its label is left out.
    EXPECT_FALSE(tooLong.find("qrImage"));
    EXPECT_EQ(tooLong.labelText("pairingCode"), "1 2");
    EXPECT_NE(tooLong.find("scanCaption"), nullptr);
}

}  // namespace
}  // namespace farvox::transports::ui
