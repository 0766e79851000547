// The remote step of each control method, its phone and web-remote side panels, the voice test
// and the recovery card, drawn in the onboarding window over the scripted model.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>

#include "app/foundation/QRCode.h"
#include "app/onboarding/tests/OnboardingTestSupport.h"
#include "app/onboarding/view/OnboardingTranscriptEditor.h"
#include "app/onboarding/view/OnboardingWindow.h"
#include "app/onboarding/view/PasteboardClipboard.h"
#include "app/onboarding/view/QRCodePicture.h"
#include "app/onboarding/view/RemoteStepPieces.h"
#include "app/ui/GlassLook.h"
#include "app/ui/SpokenNotice.h"
#include "platform/core/ChildProcess.h"
#include "platform/testsupport/qt/QtTestSupport.h"

namespace farvox::onboarding::view {
namespace {

using Kind = OnboardingWebRemoteState::Kind;
using foundation::RemoteButton;
using foundation::UsageEventSource;
using onboarding::testing::OnboardingFixture;

// The model is given the link and the session code separately; the panel spells the code out with
// spaces, so "AB12" is shown as "A B 1 2".
constexpr const char* kJoinLink = "https://relay.farvox.example/join/7Q2KX9?code=AB12";
constexpr const char* kInvitation = "farvox://pair?host=192.168.1.20&port=53317&token=T0K3N";
// The same host with another port and token, so a panel that kept the first code would be caught.
constexpr const char* kRenewedInvitation =
    "farvox://pair?host=192.168.1.20&port=40411&token=N3WT0K3N";

// The texts of the labels inside a widget, in order.
std::vector<std::string> texts(const QWidget* widget) {
    // Hidden labels are included, since visibility is not asked here; use shows() for that.
    // Callers rely on the order, in which a card's title comes first and its detail second.
    std::vector<std::string> result;
    // A widget that was not found gives an empty list, so the comparison in the test fails with a
    // readable message instead of a crash.
    if (widget == nullptr) {
        return result;
    }
    for (const auto* label : widget->findChildren<QLabel*>()) {
        // Empty labels are skipped, so that they do not shift the positions the callers index by.
        if (!label->text().isEmpty()) {
            result.push_back(label->text().toStdString());
        }
    }
    return result;
}

// What zbarimg reads in a picture.
std::string decode(const QImage& image) {
    // The folder and the picture in it are removed when the function returns.
    QTemporaryDir folder;
    const auto path = folder.filePath("code.png");
    EXPECT_TRUE(image.save(path));
    core::ProcessRequest zbar;
    zbar.executable = "/usr/bin/zbarimg";
    // "--raw" leaves out the name of the code type before the content, and "-q" silences the
    // summary. The output still ends with a line break, which is why callers compare with the link
    // plus "\n".
    zbar.arguments = {"--raw", "-q", path.toStdString()};
    return core::runProcess(zbar).standardOutput;
}

// A probe that tells every key press for the keyboard's.
class ScriptedOrigins final : public KeyPressOriginProbe {
  public:
    // The key's number is ignored: this probe has an answer for whatever key it is asked about,
    // unlike the probe for unknown origins.
    KeyPressOrigin originOfKeyPress(std::uint32_t) override { return KeyPressOrigin::keyboard; }
};

// Adds a window to the settings, scripted model and scheduler of the base fixture. Those belong to
// the base class and so outlive the window, which is a member here. The usual course is to script
// the model, open a step, redraw and then read the widgets.
class OnboardingStepsTest : public OnboardingFixture {
  protected:
    // Runs before the body of each test, so the application object exists when open() makes the
    // first widget.
    void SetUp() override { testsupport::testApplication(); }

    // The window on `step` for `method`; shown and drawn.
    OnboardingWindow& open(OnboardingStep step, OnboardingControlMethod method) {
        // The availability follows from the method, so that the two do not contradict each other.
        // Anything but the physical remote, "unselected" included, counts as having no remote.
        settings.setOnboardingRemoteAvailability(method == OnboardingControlMethod::physicalRemote
                                                     ? OnboardingRemoteAvailability::hasRemote
                                                     : OnboardingRemoteAvailability::noRemote);
        settings.setOnboardingControlMethod(method);
        settings.setOnboardingStep(step);
        auto desktop = this->desktop();
        // Puts Qt's own clipboard in the place of the fixture's, so tests can read what was copied
        // through QApplication::clipboard().
        desktop.clipboard = &pasteboardClipboard;
        // Both openers write into the model's list of calls. A click that opens settings or a page
        // can then be checked in the same way as one that calls the model.
        services.openBluetoothSettings = [this] { model.calls.push_back("openBluetoothSettings"); };
        services.openURL = [this](const std::string& url) { model.calls.push_back("open " + url); };
        services.phoneAppBetaURL = "https://beta.farvox.example/phone";
        // emplace() destroys the window already there before it builds the next, so a test may
        // open several in a row. Pointers found in the earlier window are dead after that.
        window.emplace(OnboardingWindowParts{
            model, settings, localization, desktop, scheduler, logger, services, {}});
        // The window counts as shown and is laid out, but does not appear on the desktop.
        // Visibility checks and simulated clicks still work.
        window->setAttribute(Qt::WA_DontShowOnScreen, true);
        window->resize(1020, 772);
        window->show();
        redraw();
        return *window;
    }
    // Brings the widgets up to date with the model in three steps: the queued work runs, the
    // window refreshes itself, and the event loop shows what was added. Tests call it after each
    // change they want to see.
    void redraw() {
        scheduler.runUntilIdle();
        window->refreshNow();
        // Widgets added to a shown window show on the next turn of the event loop.
        QCoreApplication::processEvents();
    }
    // The step has waited long enough for a failure to be one: its card shows then, never as
    // the step opens.
    void waitOut() {
        EXPECT_FALSE(shows("recoveryCard")) << "a card as the step opens";
        // The steps wait on the manual scheduler's clock, so the thirty seconds pass at once.
        scheduler.advance(std::chrono::seconds(30));
        redraw();
    }
    template <typename T = QWidget>
    T* find(const char* name) {
        // Finds hidden widgets too, and gives null when no widget has both this name and this
        // type.
        return window->findChild<T*>(name);
    }
    // A widget that does not exist and one that is hidden both count as not shown. Where the
    // difference matters, tests compare find() with null.
    bool shows(const char* name) {
        auto* widget = find(name);
        return widget != nullptr && widget->isVisibleTo(window.operator->());
    }

    // A member rather than a local of open(), so that a test can set a probe before opening and
    // the other entries stay in place for the next window.
    OnboardingViewServices services;
    ui::QtPasteboard pasteboard;
    PasteboardClipboard pasteboardClipboard{pasteboard};
    // Declared last, so the window is destroyed before the clipboard it points to.
    std::optional<OnboardingWindow> window;
};

// The step learns of the remote in two ways, by the link and by a button press, and either is
// enough for the connection card. The press comes first here, then the link, and the detail text
// changes with each.
TEST_F(OnboardingStepsTest, PhysicalRemoteCardsFollowTheLinkAndTheButtonsSeenOnTheStep) {
    open(OnboardingStep::remote, OnboardingControlMethod::physicalRemote);
    // Nothing yet: the model's own words, searching, and the way to the Bluetooth settings.
    EXPECT_EQ(
        texts(find("connectionCard")),
        (std::vector<std::string>{localization.string("bluetooth.status.initializing"),
                                  localization.string("onboarding.remote.searching_detail")}));
    // Position 1 is the card's second text, its detail; the title stands at 0.
    EXPECT_EQ(texts(find("buttonCard"))[1], localization.string("button_mapping.status.disabled"));
    ASSERT_TRUE(shows("openBluetoothButton"));
    QTest::mouseClick(find<QAbstractButton>("openBluetoothButton"), Qt::LeftButton);
    EXPECT_EQ(model.calls.back(), "openBluetoothSettings");

    // A button while the link is down counts as connected on this step.
    model.publishPress(RemoteButton::ok);
    redraw();
    EXPECT_EQ(
        texts(find("connectionCard")),
        (std::vector<std::string>{localization.string("onboarding.remote.hid_connected"),
                                  localization.string("onboarding.remote.hid_connected_detail")}));
    EXPECT_EQ(texts(find("buttonCard")),
              (std::vector<std::string>{localization.string("onboarding.remote.button_received"),
                                        localization.string("onboarding.remote.button_detail")}));
    // Once the remote counts as connected, the way to the Bluetooth settings is no longer offered.
    EXPECT_FALSE(shows("openBluetoothButton"));

    model.publishConnected(true);
    redraw();
    EXPECT_EQ(texts(find("connectionCard"))[1],
              localization.string("onboarding.remote.connected_detail"));
}

TEST_F(OnboardingStepsTest, WebRemoteShowsEachSessionState) {
    struct Case {
        // One row per session state: the title of the connection card, whether Retry is offered,
        // what the side panel says, and whether it shows a code to scan. A phone that awaits
        // approval gives the same picture as no phone yet, while a connected one replaces the code
        // by its name.
        OnboardingWebRemoteState state;
        const char* titleKey;
        bool retry;
        std::vector<std::string> panel;  // the texts of the side panel above the checklist
        bool code;
    };
    const std::string scan = localization.string("onboarding.web_remote.scan");
    const std::string unavailable = localization.string("onboarding.web_remote.unavailable");
    for (const auto& c : std::vector<Case>{
             {{Kind::waitingForPhone, kJoinLink, "AB12", {}},
              "onboarding.web_remote.waiting",
              false,
              {scan, "A B 1 2"},
              true},
             {{Kind::awaitingApproval, kJoinLink, "AB12", "Pixel"},
              "onboarding.web_remote.waiting",
              false,
              {scan, "A B 1 2"},
              true},
             {{Kind::connected, {}, {}, "Pixel 8"},
              "onboarding.web_remote.connected",
              false,
              {"Pixel 8"},
              false},
             {{Kind::failed, {}, {}, {}},
              "onboarding.web_remote.unavailable",
              true,
              {unavailable},
              false},
             {{Kind::unavailable, {}, {}, {}},
              "onboarding.web_remote.unavailable",
              true,
              {unavailable},
              false},
             {{Kind::disabled, {}, {}, {}},
              "onboarding.web_remote.preparing",
              true,
              {localization.string("onboarding.web_remote.preparing")},
              false},
             {{Kind::connecting, {}, {}, {}},
              "onboarding.web_remote.connecting",
              false,
              {localization.string("onboarding.web_remote.connecting")},
              false},
         }) {
        SCOPED_TRACE(c.titleKey);
        // Set before the window opens as well, so the step is built in this state and not only
        // refreshed into it.
        model.setWebState(c.state);
        open(OnboardingStep::remote, OnboardingControlMethod::webRemote);
        model.setWebState(c.state);  // entering the step may have asked for a new session
        redraw();
        EXPECT_EQ(texts(find("connectionCard"))[0], localization.string(c.titleKey));
        EXPECT_EQ(shows("retryButton"), c.retry);
        EXPECT_EQ(shows("qrCodeTile"), c.code);
        EXPECT_EQ(shows("progressIndicator"), c.state.kind == Kind::connecting);
        auto* tile = find<QRCodeTile>("qrCodeTile");
        // The panel itself is not looked up by name. It is reached as the parent of the piece this
        // state draws: the code, else the state's symbol, else the progress indicator. A state
        // must therefore draw one of the three.
        auto* panel = tile                  ? tile->parentWidget()
                      : find("stateSymbol") ? find("stateSymbol")->parentWidget()
                                            : find("progressIndicator")->parentWidget();
        EXPECT_EQ(texts(panel), c.panel);
    }
}

// An installation without a relay: the control-method card, the step and its panel say that the
// web remote needs one and where the README explains it, in both languages; no Retry that changes
// nothing, no recovery card about waking a remote.
TEST_F(OnboardingStepsTest, WithoutARelayTheWebRemoteSaysWhyInBothLanguages) {
    model.relay = foundation::WebRelayAvailability::notSet;
    for (const auto chosen :
         {foundation::AppLanguage::english, foundation::AppLanguage::simplifiedChinese}) {
        localization.setLanguage(chosen);
        const auto noRelay = localization.string("onboarding.web_remote.no_relay");
        // Text equal to its key would mean a missing translation, and the comparisons below would
        // then match key against key.
        ASSERT_NE(noRelay, "onboarding.web_remote.no_relay");
        // The same English words are expected in both languages, so the Chinese text has to quote
        // them untranslated.
        EXPECT_NE(
            localization.string("onboarding.web_remote.no_relay_detail").find("Setting the relay"),
            std::string::npos);
        // The user reads what this installation lacks, never how to build it.
        for (const char* key : {"onboarding.web_remote.no_relay_detail",
                                "onboarding.web_remote.shipped_relay_refused_detail",
                                "onboarding.control_method.web_remote.no_relay",
                                "onboarding.control_method.web_remote.shipped_relay_refused"}) {
            const auto text = localization.string(key);
            // Names of variables and the words for "build" and "version" in both languages;
            // finding one of them in a text fails the test.
            for (const char* packaging :
                 {"FARVOX_WEB_RELAY_URL", "REMOTE_WEB_RELAY_URL", "build", "构建", "版本"}) {
                EXPECT_EQ(text.find(packaging), std::string::npos) << key << ": " << packaging;
            }
        }

        open(OnboardingStep::controlMethod, OnboardingControlMethod::webRemote);
        const auto card = texts(find("controlMethod_web_remote"));
        EXPECT_NE(std::find(card.begin(), card.end(),
                            localization.string("onboarding.control_method.web_remote.no_relay")),
                  card.end());
        // The phone app does not need the relay, so its card must keep the usual detail.
        const auto phone = texts(find("controlMethod_iphone_app"));
        EXPECT_NE(std::find(phone.begin(), phone.end(),
                            localization.string("onboarding.control_method.iphone_app.detail")),
                  phone.end());

        model.setWebState({Kind::unavailable, {}, {}, {}});
        open(OnboardingStep::remote, OnboardingControlMethod::webRemote);
        model.setWebState({Kind::unavailable, {}, {}, {}});
        redraw();
        EXPECT_EQ(texts(find("connectionCard")),
                  (std::vector<std::string>{
                      noRelay, localization.string("onboarding.web_remote.no_relay_detail")}));
        EXPECT_FALSE(shows("retryButton"));
        EXPECT_FALSE(shows("recoveryCard"));
        EXPECT_EQ(texts(find("stateSymbol")->parentWidget()), std::vector<std::string>{noRelay});
    }
    // With a relay the same state keeps its retry and its recovery card.
    model.relay = foundation::WebRelayAvailability::configured;
    open(OnboardingStep::remote, OnboardingControlMethod::webRemote);
    model.setWebState({Kind::unavailable, {}, {}, {}});
    redraw();
    EXPECT_TRUE(shows("retryButton"));
    waitOut();
    EXPECT_TRUE(shows("recoveryCard"));
}

// Without a relay (none set, or refused) the web card is off for the mouse, the keyboard and
// assistive technology, and its detail says why; with one it is chosen like the other card.
TEST_F(OnboardingStepsTest, TheWebCardCannotBeChosenWithoutARelayAndSaysWhy) {
    using A = foundation::WebRelayAvailability;
    // Each reason has its own detail on the card and on the step. The two refusals share the
    // step's title and differ in the detail below it.
    struct Case {
        A relay;
        const char* detailKey;
        const char* stepTitleKey;
        const char* stepDetailKey;
    };
    const Case cases[] = {
        {A::notSet, "onboarding.control_method.web_remote.no_relay",
         "onboarding.web_remote.no_relay", "onboarding.web_remote.no_relay_detail"},
        {A::environmentRefused, "onboarding.control_method.web_remote.relay_refused",
         "onboarding.web_remote.relay_refused", "onboarding.web_remote.relay_refused_detail"},
        {A::shippedRefused, "onboarding.control_method.web_remote.shipped_relay_refused",
         "onboarding.web_remote.relay_refused",
         "onboarding.web_remote.shipped_relay_refused_detail"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.detailKey);
        model.relay = c.relay;
        // Opened with nothing chosen, so a choice found later can only come from the attempts
        // below.
        open(OnboardingStep::controlMethod, OnboardingControlMethod::unselected);
        auto* card = find<QAbstractButton>("controlMethod_web_remote");
        ASSERT_NE(card, nullptr);
        EXPECT_FALSE(card->isEnabled());
        const auto shown = texts(card);
        // The card must carry both the reason and the general mark for a method that is
        // unavailable.
        for (const char* key : {c.detailKey, "onboarding.control_method.unavailable"}) {
            EXPECT_NE(std::find(shown.begin(), shown.end(), localization.string(key)), shown.end())
                << key;
        }
        EXPECT_EQ(std::find(shown.begin(), shown.end(),
                            localization.string("onboarding.control_method.no_iphone")),
                  shown.end());
        // Assistive technology reads the description, so the reason has to stand there as well as
        // in the visible label.
        EXPECT_EQ(card->accessibleDescription().toStdString(), localization.string(c.detailKey));

        // Mouse, keyboard, the accessible press action and the controller itself: nothing.
        QTest::mouseClick(card, Qt::LeftButton);
        // Qt does not give the focus to a disabled widget, so this call has to leave the card
        // without it. The key press is then sent to the card directly.
        card->setFocus();
        EXPECT_FALSE(card->hasFocus());
        QTest::keyClick(card, Qt::Key_Space);
        // Not each platform setup offers an accessibility interface with actions, so this attempt
        // is made only where there is one.
        if (auto* accessible = QAccessible::queryAccessibleInterface(card);
            accessible != nullptr && accessible->actionInterface() != nullptr) {
            EXPECT_TRUE(accessible->state().disabled);
            accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        }
        // Goes past the card to the controller, which has to refuse by itself; a disabled button
        // alone would not protect the setting.
        window->controller().selectControlMethod(OnboardingControlMethod::webRemote);
        redraw();
        // Read once after all the attempts: had one of them worked, the method would now be the
        // web remote.
        EXPECT_EQ(settings.onboardingControlMethod(), OnboardingControlMethod::unselected);
        EXPECT_FALSE(find<QAbstractButton>("continueButton")->isEnabled());

        // A web remote chosen before the relay went away leads nowhere either.
        settings.setOnboardingControlMethod(OnboardingControlMethod::webRemote);
        redraw();
        EXPECT_FALSE(find<QAbstractButton>("continueButton")->isEnabled());

        // Its step says the same reason.
        open(OnboardingStep::remote, OnboardingControlMethod::webRemote);
        model.setWebState({Kind::unavailable, {}, {}, {}});
        redraw();
        EXPECT_EQ(texts(find("connectionCard")),
                  (std::vector<std::string>{localization.string(c.stepTitleKey),
                                            localization.string(c.stepDetailKey)}));
    }
    // The refusal is told apart from the missing address, and says what is accepted.
    const auto refused = localization.string("onboarding.web_remote.relay_refused_detail");
    // The text has to name the variable and the accepted scheme, and must not claim that the
    // variable is missing.
    EXPECT_NE(refused.find("REMOTE_WEB_RELAY_URL is set but refused"), std::string::npos);
    EXPECT_NE(refused.find("wss://"), std::string::npos);
    EXPECT_EQ(refused.find("is not set"), std::string::npos);

    // The counterpart: with a relay the same click on the same card does choose the method and
    // opens the way on, so the refusals above are due to the relay.
    model.relay = A::configured;
    open(OnboardingStep::controlMethod, OnboardingControlMethod::unselected);
    auto* card = find<QAbstractButton>("controlMethod_web_remote");
    EXPECT_TRUE(card->isEnabled());
    QTest::mouseClick(card, Qt::LeftButton);
    redraw();
    EXPECT_EQ(settings.onboardingControlMethod(), OnboardingControlMethod::webRemote);
    EXPECT_TRUE(find<QAbstractButton>("continueButton")->isEnabled());
}

// The remote step's recovery card speaks of what the user controls Farvox with: the voice remote,
// the phone app or the web page; nothing connected yet, then connected without a button.
TEST_F(OnboardingStepsTest, TheRecoveryCardSpeaksOfTheChosenControlMethod) {
    using M = OnboardingControlMethod;
    // The expected English words are written out here, so a changed wording or a mixed-up key
    // fails, which a comparison through the localization would let pass.
    struct Case {
        M method;
        bool connected;
        std::vector<std::string> card;  // title, detail, action
    };
    const Case cases[] = {
        {M::physicalRemote,
         false,
         {"The remote is not connected", "Wake the remote and keep it close.", "Search again"}},
        {M::physicalRemote,
         true,
         {"No button has arrived", "Press any button on the remote.", "Try again"}},
        {M::iPhoneApp,
         false,
         {"The phone app is not connected",
          "Open the Farvox app on your phone, scan the code shown here with it, and keep the phone "
          "on "
          "the same network as this computer.",
          "Try again"}},
        {M::iPhoneApp,
         true,
         {"No button has arrived from the phone", "Press any button in the phone app.",
          "Try again"}},
        {M::webRemote,
         false,
         {"No phone has opened the web remote",
          "Scan the code shown here with your phone's camera and keep the web page open in its "
          "browser.",
          "Connect again"}},
        {M::webRemote,
         true,
         {"No button has arrived from the web page", "Press any button on the web page.",
          "Try again"}},
    };
    // Reads the card by object names in the order of the table: title, detail, action. The labels
    // are used without a check, so call it only after asserting that the card is shown.
    const auto cardTexts = [this] {
        std::vector<std::string> shown;
        for (const char* name : {"recoveryTitle", "recoveryDetail"}) {
            shown.push_back(find<QLabel>(name)->text().toStdString());
        }
        shown.push_back(find<QAbstractButton>("recoveryAction")->text().toStdString());
        return shown;
    };
    // The Chinese texts of the remote's cards, by whether it was connected. The phone and web
    // cases compare against them, so both remote cases must stay at the head of the table.
    std::map<bool, std::vector<std::string>> remoteTexts;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(core::rawValue(c.method)) + (c.connected ? " connected" : ""));
        // The model is shared by all cases. Each one starts with nothing connected and the web
        // session waiting, and then connects only its own method.
        model.publishConnected(false);
        model.setPhoneConnected(false);
        model.setWebState({Kind::waitingForPhone, kJoinLink, "AB12", {}});
        open(OnboardingStep::remote, c.method);
        // The connection is made after the step has opened, so the window follows a change on the
        // open step.
        if (c.connected) {
            if (c.method == M::physicalRemote) {
                model.publishConnected(true);
            } else if (c.method == M::iPhoneApp) {
                model.setPhoneConnected(true);
            } else {
                model.setWebState({Kind::connected, {}, {}, "Pixel 8"});
            }
            redraw();
        }
        waitOut();
        ASSERT_TRUE(shows("recoveryCard"));
        EXPECT_EQ(cardTexts(), c.card);

        // In Chinese too, a phone or web user reads other words than a remote user.
        localization.setLanguage(foundation::AppLanguage::simplifiedChinese);
        // A new window starts a new wait, so the time has to run out again before the card comes.
        open(OnboardingStep::remote, c.method);
        waitOut();
        ASSERT_TRUE(shows("recoveryCard"));
        const auto chinese = cardTexts();
        for (const auto& text : chinese) {
            EXPECT_EQ(text.find("onboarding."), std::string::npos) << text;
        }
        if (c.method == M::physicalRemote) {
            remoteTexts[c.connected] = chinese;
        } else {
            // Only title and detail are compared, since different methods may share the words on
            // the button, as "Try again" does in English.
            EXPECT_NE(chinese[0] + chinese[1],
                      remoteTexts[c.connected][0] + remoteTexts[c.connected][1]);
        }
        localization.setLanguage(foundation::AppLanguage::english);
    }
    model.publishConnected(false);
    model.setPhoneConnected(false);
    model.setWebState({});
}

// One verdict per control method, as the settings' permissions page gives it: a phone or web user
// misses Bluetooth only when it is refused; the voice remote's user whenever it does not work, and
// then the row and the card say what is missing (no bus, no BlueZ, no adapter, switched off).
TEST_F(OnboardingStepsTest, TheBluetoothRowGivesTheVerdictOfTheControlMethod) {
    using P = desktop::PermissionState;
    using Why = desktop::BluetoothUnavailability;
    // The reason goes with "unavailable" only; the other two readings carry "none".
    struct Reading {
        P bluetooth;
        Why why;
    };
    const Reading readings[] = {
        {P::granted, Why::none},
        {P::denied, Why::none},
        {P::unavailable, Why::noSystemBus},
        {P::unavailable, Why::noBlueZ},
        {P::unavailable, Why::noAdapter},
        {P::unavailable, Why::poweredOff},
    };
    for (const auto language :
         {foundation::AppLanguage::english, foundation::AppLanguage::simplifiedChinese}) {
        localization.setLanguage(language);
        for (const auto method :
             {OnboardingControlMethod::physicalRemote, OnboardingControlMethod::iPhoneApp,
              OnboardingControlMethod::webRemote}) {
            // The voice remote itself needs Bluetooth; for the phone app and the web remote it is
            // not a condition.
            const bool remote = method == OnboardingControlMethod::physicalRemote;
            for (const auto& reading : readings) {
                SCOPED_TRACE(std::string(core::rawValue(method)) + " " +
                             std::to_string(static_cast<int>(reading.bluetooth)) + " " +
                             std::string(core::rawValue(reading.why)));
                desktop::PermissionSnapshot snapshot{reading.bluetooth, P::granted, P::granted};
                snapshot.bluetoothUnavailability = reading.why;
                permissions.publish(snapshot);
                open(OnboardingStep::permissions, method);
                // For the remote only "granted" will do; for the others everything but "denied"
                // will. A switched-off adapter is therefore a failure for the remote's user and
                // fine for a phone user, while a refusal is a failure for both.
                const bool done =
                    remote ? reading.bluetooth == P::granted : reading.bluetooth != P::denied;
                // The verdict is checked in several places that must agree: the desktop's rule,
                // the controller, the check mark on the row and, further down, the recovery card.
                EXPECT_EQ(desktop::isBluetoothAllowed(reading.bluetooth, remote), done);
                EXPECT_EQ(window->controller().capabilities().bluetoothGranted, done);
                std::vector<std::string> marks;
                // The row may hold more symbols than the mark, so they are all collected and the
                // check marks among them counted.
                for (const auto* symbol :
                     find("permission_bluetooth")->findChildren<SymbolView*>()) {
                    marks.push_back(symbol->symbol());
                }
                EXPECT_EQ(std::count(marks.begin(), marks.end(), "checkmark.circle.fill"),
                          done ? 1 : 0);
                const bool missing = remote && reading.bluetooth == P::unavailable;
                // A phone or web user reads the same text for each reading. For the remote the key
                // is built from the reason when Bluetooth is unavailable, while "granted" and
                // "denied" share the general detail.
                const auto detail =
                    !remote   ? localization.string("onboarding.permissions.bluetooth.detail_phone")
                    : missing ? localization.string("permission.bluetooth.unavailable." +
                                                    std::string(core::rawValue(reading.why)))
                              : localization.string("onboarding.permissions.bluetooth.detail");
                // A reason without a translation would come back as its key, which contains
                // "permission.".
                EXPECT_EQ(detail.find("permission."), std::string::npos) << detail;
                EXPECT_EQ(texts(find("permission_bluetooth"))[1], detail);
                waitOut();
                // The card comes for those readings that are not done, and only after the wait,
                // which waitOut() checks on the way.
                EXPECT_EQ(shows("recoveryCard"), !done);
                if (missing) {
                    std::vector<std::string> card;
                    for (const char* name : {"recoveryTitle", "recoveryDetail"}) {
                        card.push_back(find<QLabel>(name)->text().toStdString());
                    }
                    card.push_back(find<QAbstractButton>("recoveryAction")->text().toStdString());
                    // The card repeats the row's detail word for word, so both places name the
                    // same cause.
                    EXPECT_EQ(card,
                              (std::vector<std::string>{
                                  localization.string(
                                      "onboarding.recovery.permission.bluetooth_unavailable.title"),
                                  detail,
                                  localization.string("onboarding.recovery.permission."
                                                      "bluetooth_unavailable.action")}));
                }
            }
        }
    }
    localization.setLanguage(foundation::AppLanguage::english);
}

TEST_F(OnboardingStepsTest, RetryAsksTheModelForANewSession) {
    model.setWebState({Kind::failed, {}, {}, {}});
    open(OnboardingStep::remote, OnboardingControlMethod::webRemote);
    model.setWebState({Kind::failed, {}, {}, {}});
    redraw();
    // Takes the calls made while opening, so the next reading holds only what the click caused.
    newCalls();
    QTest::mouseClick(find<QAbstractButton>("retryButton"), Qt::LeftButton);
    EXPECT_EQ(newCalls(), std::vector<std::string>{"enableWebRemote"});
}

// The join link's code is drawn at ten pixels per module and reads back as exactly the link; it
// is made again only when the link changes.
TEST_F(OnboardingStepsTest, TheJoinLinksCodeReadsAsTheLinkAndIsRemadeOnlyForANewLink) {
    model.setWebState({Kind::waitingForPhone, kJoinLink, "AB12", {}});
    open(OnboardingStep::remote, OnboardingControlMethod::webRemote);
    model.setWebState({Kind::waitingForPhone, kJoinLink, "AB12", {}});
    redraw();
    // The copy shares its pixels with the tile's image and has the same cache key. That key serves
    // below to tell a kept picture from one made again, even if the two look alike.
    const auto image = find<QRCodeTile>("qrCodeTile")->image();
    const auto matrix = foundation::makeQRCodeMatrix(kJoinLink);
    ASSERT_TRUE(matrix);
    // The width is the number of modules times the scale, so a matrix of 33 modules gives 330
    // pixels.
    EXPECT_EQ(image.width(), matrix->size * QRCodePicture::kJoinLinkScale);
    EXPECT_EQ(decode(image), std::string(kJoinLink) + "\n");

    redraw();
    EXPECT_EQ(find<QRCodeTile>("qrCodeTile")->image().cacheKey(), image.cacheKey());
    // Only the end of the link differs, so the comparison has to cover the whole of it.
    const std::string other = std::string(kJoinLink) + "&again=1";
    model.setWebState({Kind::waitingForPhone, other, "CD34", {}});
    redraw();
    EXPECT_NE(find<QRCodeTile>("qrCodeTile")->image().cacheKey(), image.cacheKey());
    EXPECT_EQ(decode(find<QRCodeTile>("qrCodeTile")->image()), other + "\n");
}

// One picture is kept, that of the latest link. The count goes 1 for the first link, stays at 1
// when it is asked for again, and becomes 2 for the other link. Returning to the first makes 3,
// because its picture has been replaced by then.
TEST(QRCodePicture, MadeOncePerLink) {
    QRCodePicture picture(QRCodePicture::kJoinLinkScale);
    const auto first = picture.image(kJoinLink);
    ASSERT_TRUE(first);
    EXPECT_EQ(picture.image(kJoinLink)->cacheKey(), first->cacheKey());
    EXPECT_EQ(picture.madeCount(), 1);
    picture.image("https://relay.farvox.example/other");
    picture.image(kJoinLink);
    EXPECT_EQ(picture.madeCount(), 3);
}

TEST_F(OnboardingStepsTest, PhoneAppShowsTheInvitationUntilThePhoneConnects) {
    open(OnboardingStep::remote, OnboardingControlMethod::iPhoneApp);
    // No invitation yet: the phone symbol stands in for the code.
    EXPECT_FALSE(shows("qrCodeTile"));
    EXPECT_EQ(find<SymbolView>("phoneSymbol")->symbol(), "iphone.gen3");

    model.setInvitation(kInvitation);
    redraw();
    const auto image = find<QRCodeTile>("qrCodeTile")->image();
    // An invitation is drawn with a scale of its own, not with the join link's.
    EXPECT_EQ(image.width(),
              foundation::makeQRCodeMatrix(kInvitation)->size * QRCodePicture::kInvitationScale);
    EXPECT_EQ(decode(image), std::string(kInvitation) + "\n");
    EXPECT_EQ(texts(find("connectionCard"))[0],
              localization.string("onboarding.iphone_remote.waiting"));
    // The code's link is a Tab stop away: Space puts it on the clipboard, and that is said.
    auto* copy = find<QPushButton>("copyInvitationLink");
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->focusPolicy() & Qt::TabFocus);
    // A known text goes in first, so an invitation left on the clipboard by something earlier
    // cannot make the check pass.
    QApplication::clipboard()->setText(QStringLiteral("before"));
    copy->setFocus(Qt::TabFocusReason);
    // The button is worked by keyboard, so the test covers a user without a mouse.
    QTest::keyClick(copy, Qt::Key_Space);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), kInvitation);
    auto* notice = find<ui::SpokenNotice>("spokenNotice");
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->text().toStdString(), localization.string("share.copy_succeeded"));

    // The phone scanned the code and waits for the user's answer in the approval prompt.
    model.setPhoneAwaitingApproval(true);
    redraw();
    EXPECT_EQ(
        texts(find("connectionCard")),
        (std::vector{localization.string("onboarding.iphone_remote.awaiting_approval"),
                     localization.string("onboarding.iphone_remote.awaiting_approval_detail")}));
    // Searched rather than compared, because one notice may carry several changes at once.
    EXPECT_TRUE(notice->text().contains(
        qt(localization.string("onboarding.iphone_remote.awaiting_approval"))))
        << notice->text().toStdString();

    model.setPhoneAwaitingApproval(false);
    model.setPhoneConnected(true);
    // The press is reported as coming from the nearby phone; it is what fills the button card
    // checked below.
    model.publishMobilePress(UsageEventSource::nearbyPhone, RemoteButton::ok);
    redraw();
    // What changed is said: the step's status and the checklist's rows that came to be done.
    EXPECT_TRUE(
        notice->text().contains(qt(localization.string("onboarding.iphone_remote.connected"))))
        << notice->text().toStdString();
    EXPECT_TRUE(
        notice->text().contains(qt(localization.string("onboarding.side.iphone_connected"))))
        << notice->text().toStdString();
    EXPECT_FALSE(shows("qrCodeTile"));
    // With the code gone the symbol returns, now in its connected form.
    EXPECT_EQ(find<SymbolView>("phoneSymbol")->symbol(), "iphone.gen3.radiowaves.left.and.right");
    EXPECT_EQ(texts(find("connectionCard"))[0],
              localization.string("onboarding.iphone_remote.connected"));
    EXPECT_EQ(texts(find("buttonCard"))[0],
              localization.string("onboarding.remote.button_received"));

    newCalls();
    QTest::mouseClick(find<QAbstractButton>("installButton"), Qt::LeftButton);
    // The address is the one open() puts into the services, so this also shows that the window
    // takes it from there.
    EXPECT_EQ(newCalls(), std::vector<std::string>{"open https://beta.farvox.example/phone"});
}

// The invitation comes a moment after the step opens, changes with a restart and goes on expiry:
// the panel follows each through the model's change signal alone.
TEST_F(OnboardingStepsTest, ThePhonePanelFollowsTheInvitationAsItComesChangesAndGoes) {
    open(OnboardingStep::remote, OnboardingControlMethod::iPhoneApp);
    // Leaves out refreshNow(), which redraw() would call. A panel that missed the model's signal
    // would stay as it was and fail here.
    const auto settle = [this] {
        scheduler.runUntilIdle();
        QCoreApplication::processEvents();
    };
    EXPECT_FALSE(shows("qrCodeTile"));
    for (const char* link : {kInvitation, kRenewedInvitation}) {
        model.setInvitation(link);
        settle();
        ASSERT_TRUE(shows("qrCodeTile")) << link;
        EXPECT_EQ(decode(find<QRCodeTile>("qrCodeTile")->image()), std::string(link) + "\n");
    }
    // No invitation at all, as after expiry: the old code must not stay on the screen, and the
    // plain phone symbol comes back.
    model.setInvitation(std::nullopt);
    settle();
    EXPECT_FALSE(shows("qrCodeTile"));
    EXPECT_EQ(find<SymbolView>("phoneSymbol")->symbol(), "iphone.gen3");
}

TEST_F(OnboardingStepsTest, VoiceTestFollowsTheAttemptAndItsEditor) {
    settings.setOnboardingVoiceTool(OnboardingVoiceTool::doubao);
    // The device is both present in the model and chosen in the settings, since the lines below
    // name it.
    model.setAudio({onboarding::testing::kHalvex}, true);
    settings.setSelectedAudioDeviceUID(onboarding::testing::kHalvex.uid);
    open(OnboardingStep::voiceTest, OnboardingControlMethod::physicalRemote);
    const std::string tool = localization.string("onboarding.voice_tool.doubao.title");
    // The tool and the device are joined by a middle dot with two spaces on either side.
    EXPECT_EQ(find<QLabel>("targetLine")->text().toStdString(), tool + "  \u00b7  Halvex 2ch");
    // The text names the output device, the tool and the monitor of that device, in this order of
    // arguments.
    EXPECT_EQ(find<QLabel>("microphoneConfirmationDetail")->text().toStdString(),
              localization.format("onboarding.voice_test.microphone_confirmation.detail",
                                  {"Halvex 2ch", tool, "Monitor of Halvex 2ch"}));
    EXPECT_EQ(find<QLabel>("voiceTestStatus")->text().toStdString(),
              localization.string("onboarding.voice_test.waiting_voice"));
    EXPECT_TRUE(shows("transcriptPlaceholder"));
    // The editor asked for the focus when it came on screen.
    EXPECT_EQ(window->focusWidget(), find("transcriptEditor"));

    QTest::mouseClick(find<QCheckBox>("microphoneConfirmationCheckbox"), Qt::LeftButton);
    EXPECT_TRUE(window->controller().externalToolMicrophoneConfirmed());

    // A session that has begun and brought sound moves the status from waiting for the voice to
    // waiting for the text.
    model.beginSession(UsageEventSource::bluetoothRemote);
    model.receiveSamples();
    redraw();
    EXPECT_EQ(find<QLabel>("voiceTestStatus")->text().toStdString(),
              localization.string("onboarding.voice_test.waiting_text"));
    EXPECT_EQ(find<SymbolView>("voiceTestStatusSymbol")->symbol(), "waveform.circle.fill");

    // Whitespace hides the placeholder.
    QInputMethodEvent commit;
    // Sent as committed input-method text, a way for text to reach the editor without key presses.
    commit.setCommitString(QStringLiteral(" "));
    QCoreApplication::sendEvent(find("transcriptEditor"), &commit);
    redraw();
    // The transcript keeps the blank untrimmed, so the placeholder goes by whether there is any
    // text, not by whether there is a word.
    EXPECT_EQ(window->controller().transcript(), " ");
    EXPECT_FALSE(shows("transcriptPlaceholder"));
}

// A refused permission shows the recovery card; Copy puts the report on the clipboard and logs.
// Where the desktop does not say who pressed a key, the voice test says what it cannot check;
// where it does, the step has no such note.
TEST_F(OnboardingStepsTest, TheVoiceTestSaysWhenItCannotTellTypedKeysFromTheTools) {
    settings.setOnboardingVoiceTool(OnboardingVoiceTool::other);
    // Held by the test while the services keep a bare pointer, so it has to live as long as the
    // windows opened with it.
    const auto unknownOrigins = makeUnknownKeyPressOriginProbe();
    for (const auto chosen :
         {foundation::AppLanguage::english, foundation::AppLanguage::simplifiedChinese}) {
        localization.setLanguage(chosen);
        services.keyPressOrigins = unknownOrigins.get();
        open(OnboardingStep::voiceTest, OnboardingControlMethod::iPhoneApp);
        ASSERT_TRUE(shows("keyOriginNote"));
        const auto note = find<QLabel>("keyOriginNote")->text().toStdString();
        EXPECT_EQ(note, localization.string("onboarding.voice_test.key_origin_unknown"));
        // Guards against both sides of the comparison above being the bare key.
        EXPECT_NE(note, "onboarding.voice_test.key_origin_unknown");
    }
    window.reset();
    ScriptedOrigins telling;
    services.keyPressOrigins = &telling;
    open(OnboardingStep::voiceTest, OnboardingControlMethod::iPhoneApp);
    // Compared with null rather than asked through shows(): the note must not be built at all, not
    // merely hidden.
    EXPECT_EQ(find("keyOriginNote"), nullptr);
    services.keyPressOrigins = nullptr;
}

TEST_F(OnboardingStepsTest, AForcedFailureShowsTheCardAndCopiesTheReport) {
    permissions.publish({desktop::PermissionState::granted, desktop::PermissionState::granted,
                         desktop::PermissionState::denied});
    open(OnboardingStep::permissions, OnboardingControlMethod::physicalRemote);
    waitOut();
    ASSERT_TRUE(shows("recoveryCard"));
    const auto reason = foundation::FirstUseFailureReason::accessibilityPermissionDenied;
    // Only labels are read here, so the list holds title and detail; the action is a button and is
    // checked on its own.
    EXPECT_EQ(texts(find("recoveryCard")),
              (std::vector<std::string>{localization.string(recoveryTitleKey(reason)),
                                        localization.string(recoveryDetailKey(reason))}));
    EXPECT_EQ(find<QAbstractButton>("recoveryAction")->text().toStdString(),
              localization.string(recoveryActionKey(reason)));

    QApplication::clipboard()->setText(QStringLiteral("before"));
    // Takes the log lines written so far, so the comparison after the click sees only what copying
    // adds.
    newLines();
    QTest::mouseClick(find<QAbstractButton>("copyDiagnostics"), Qt::LeftButton);
    const auto copied = QApplication::clipboard()->text().toStdString();
    // The line breaks on both sides make sure that the schema has a line to itself in the report.
    EXPECT_NE(copied.find("\ndiagnostic_schema=3\n"), std::string::npos) << copied;
    EXPECT_NE(copied.find("failure=permission.accessibility_denied"), std::string::npos);
    // The log gets a single short line with the step and the failure; the report itself goes to
    // the clipboard only.
    EXPECT_EQ(newLines(),
              (std::vector<std::string>{"ONBOARDING DIAGNOSTICS copied step=permissions "
                                        "failure=permission.accessibility_denied"}));

    // The failure mended: the card goes.
    permissions.publish({desktop::PermissionState::granted, desktop::PermissionState::granted,
                         desktop::PermissionState::granted});
    // The granted permission is noticed at the next reading, so the clock has to move first.
    scheduler.advance(std::chrono::seconds(1));
    redraw();
    EXPECT_FALSE(shows("recoveryCard"));
}

}  // namespace
}  // namespace farvox::onboarding::view

namespace farvox::onboarding::view {
namespace {

// The states the screenshots never reach (a session waiting with its code, an invitation, a
// dictated text), drawn in both languages and kept for people to look at:
// build/<preset>/screenshots/onboarding-states/<language>/.
TEST_F(OnboardingStepsTest, StatesDrawInBothLanguages) {
    // Set for the whole application, since the windows below are not given a palette of their own.
    QApplication::setPalette(ui::lightScreenshotPalette());
    for (const auto& [language, name] :
         {std::pair{foundation::AppLanguage::english, "en"},
          std::pair{foundation::AppLanguage::simplifiedChinese, "zh-Hans"}}) {
        // A store for this language alone: it answers with the fixed language and ignores changes.
        // It lives for one turn of the loop, and the window refers to it. The initializer in the
        // capture is there because C++17 does not let a lambda capture a structured binding by its
        // name.
        foundation::LocalizationStore store(foundation::LanguageSetting{
            [language = language] { return language; }, [](foundation::AppLanguage) {}});
        const auto folder =
            std::filesystem::path(FARVOX_BINARY_DIR) / "screenshots/onboarding-states" / name;
        std::filesystem::create_directories(folder);
        // Opens a new window on the given step, runs the script, redraws, checks the labels for
        // bare keys and saves the picture. The script runs after the window is shown, so its
        // changes reach an open step. The model and the settings carry over from picture to
        // picture, so whatever a script sets stays until it is changed.
        const auto draw = [&](OnboardingStep step, OnboardingControlMethod method,
                              const std::function<void()>& script, const char* file,
                              QSize size = QSize(1020, 772)) {
            settings.setOnboardingControlMethod(method);
            settings.setOnboardingStep(step);
            auto desktop = this->desktop();
            desktop.clipboard = &pasteboardClipboard;
            // Done by hand before emplace(), so the old window is gone before anything of the new
            // one is prepared.
            window.reset();
            window.emplace(OnboardingWindowParts{
                model, settings, store, desktop, scheduler, logger, services, {}});
            window->setAttribute(Qt::WA_DontShowOnScreen, true);
            window->resize(size);
            window->show();
            script();
            redraw();
            // A text changed in place takes its wrapped height on the next turn.
            redraw();
            // Hidden labels are checked too, so a missing translation is found even where the
            // picture would not show it.
            for (const auto* label : window->findChildren<QLabel*>()) {
                EXPECT_FALSE(label->text().startsWith("onboarding."))
                    << file << ": " << label->text().toStdString();
            }
            // The file is overwritten on each run, and a picture that cannot be saved fails the
            // test.
            EXPECT_TRUE(
                window->grab().toImage().save(QString::fromStdString((folder / file).string())));
        };
        draw(
            OnboardingStep::remote, OnboardingControlMethod::webRemote,
            [&] {
                model.setWebState({Kind::waitingForPhone, kJoinLink, "AB12", {}});
            },
            "web-waiting.png");
        draw(
            OnboardingStep::remote, OnboardingControlMethod::webRemote,
            [&] {
                model.setWebState({Kind::connected, {}, {}, "Pixel 8"});
                // The press completes the second card as well, so the picture shows the step with
                // both parts done.
                model.publishMobilePress(UsageEventSource::webRemote, RemoteButton::ok);
            },
            "web-connected.png");
        draw(
            OnboardingStep::remote, OnboardingControlMethod::iPhoneApp,
            [&] { model.setInvitation(kInvitation); }, "phone-invitation.png");
        draw(
            OnboardingStep::remote, OnboardingControlMethod::iPhoneApp,
            [&] {
                model.setInvitation(kInvitation);
                model.setPhoneAwaitingApproval(true);
            },
            "phone-awaiting-approval.png");
        // Must be taken back, or the next picture would still show the phone waiting for approval.
        model.setPhoneAwaitingApproval(false);
        // On a laptop's screen with its panel.
        draw(
            OnboardingStep::remote, OnboardingControlMethod::iPhoneApp,
            [&] { model.setInvitation(kInvitation); }, "phone-invitation-1366x736.png",
            QSize(1366, 736));
        model.relay = foundation::WebRelayAvailability::notSet;
        draw(
            OnboardingStep::remote, OnboardingControlMethod::webRemote,
            [&] {
                model.setWebState({Kind::unavailable, {}, {}, {}});
            },
            "web-no-relay.png");
        draw(
            OnboardingStep::controlMethod, OnboardingControlMethod::webRemote, [] {},
            "control-method-no-relay.png");
        model.relay = foundation::WebRelayAvailability::environmentRefused;
        draw(
            OnboardingStep::remote, OnboardingControlMethod::webRemote,
            [&] {
                model.setWebState({Kind::unavailable, {}, {}, {}});
            },
            "web-relay-refused.png");
        draw(
            OnboardingStep::controlMethod, OnboardingControlMethod::unselected, [] {},
            "control-method-relay-refused.png");
        // Set back before the other pictures, which are not about a missing relay.
        model.relay = foundation::WebRelayAvailability::configured;
        // Bluetooth is unavailable here, which does not hold up a phone user; the picture shows
        // how the step looks then.
        permissions.publish({desktop::PermissionState::unavailable,
                             desktop::PermissionState::granted, desktop::PermissionState::granted});
        draw(
            OnboardingStep::permissions, OnboardingControlMethod::iPhoneApp, [] {},
            "permissions-without-bluetooth.png");
        permissions.publish({desktop::PermissionState::granted, desktop::PermissionState::granted,
                             desktop::PermissionState::granted});
        draw(
            OnboardingStep::voiceTest, OnboardingControlMethod::physicalRemote,
            [&] {
                // Plays a whole attempt in order: the device appears and is chosen, the session
                // begins, sound arrives, the text comes while the session runs, and the session
                // ends.
                model.setAudio({onboarding::testing::kHalvex}, true);
                settings.setSelectedAudioDeviceUID(onboarding::testing::kHalvex.uid);
                model.beginSession(UsageEventSource::bluetoothRemote);
                model.receiveSamples();
                // Marked as written by a program, not typed by the user, as a voice tool would do
                // it.
                window->controller().updateTranscript("Hello from the remote",
                                                      TranscriptEditOrigin::program);
                model.endSession();
            },
            "voice-test.png");
        // A slow tool: the step waits for it and blames nobody; after the long wait it says what
        // is wrong, the status, the side panel and the card alike.
        model.setDelivery(onboarding::testing::deliveredSession(7),
                          onboarding::testing::playedObservation(6400));
        // A phone session that brings sound and ends without any text, which is the start of both
        // pictures below. How long the clock then runs decides which of the two states is drawn.
        const auto phoneSpoke = [&] {
            model.setAudio({onboarding::testing::kHalvex}, true);
            settings.setSelectedAudioDeviceUID(onboarding::testing::kHalvex.uid);
            model.beginSession(UsageEventSource::nearbyPhone);
            model.receiveSamples();
            model.endSession();
        };
        draw(
            OnboardingStep::voiceTest, OnboardingControlMethod::iPhoneApp,
            [&] {
                phoneSpoke();
                // Five seconds are still within the wait, so no failure is named yet.
                scheduler.advance(std::chrono::seconds(5));
            },
            "voice-test-waiting-for-the-tool.png");
        draw(
            OnboardingStep::voiceTest, OnboardingControlMethod::iPhoneApp,
            [&] {
                phoneSpoke();
                // Twenty-one seconds are past the wait for the text, with the same session as
                // before.
                scheduler.advance(std::chrono::seconds(21));
            },
            "voice-test-no-text.png");
        // Cards come when a wait ran out, never as a step opens.
        draw(
            OnboardingStep::remote, OnboardingControlMethod::iPhoneApp,
            [&] { model.setInvitation(kInvitation); }, "phone-opened.png");
        draw(
            OnboardingStep::remote, OnboardingControlMethod::iPhoneApp,
            [&] {
                model.setInvitation(kInvitation);
                // The same thirty seconds as in waitOut(), so the card for a phone that has not
                // connected is in the picture.
                scheduler.advance(std::chrono::seconds(30));
            },
            "phone-not-scanned-after-a-while.png");
        // The controls step is drawn for a phone that is already there, and the flag is taken back
        // right after.
        model.setPhoneConnected(true);
        draw(
            OnboardingStep::controls, OnboardingControlMethod::iPhoneApp, [] {},
            "controls-opened.png");
        model.setPhoneConnected(false);
        const auto unknownOrigins = makeUnknownKeyPressOriginProbe();
        services.keyPressOrigins = unknownOrigins.get();
        draw(
            OnboardingStep::voiceTest, OnboardingControlMethod::iPhoneApp, [] {},
            "voice-test-key-origin-unknown-1366x736.png", QSize(1366, 736));
        // The window still points to the store and the probe, which both end with this turn of the
        // loop, so it has to go first.
        window.reset();
        services.keyPressOrigins = nullptr;
        // The model serves the next language too; without this its pictures would start with the
        // session and the invitation of this one.
        model.setWebState({});
        model.setInvitation(std::nullopt);
    }
}

}  // namespace
}  // namespace farvox::onboarding::view
