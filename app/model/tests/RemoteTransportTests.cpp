/*
 * Checks how the model serves its phone, watch and web transports, using fakes in their place. The
 * tests call the callbacks the model installed, often from another thread, then call run() so that
 * the queued work happens on the test's own thread, and look at answers, dialogs, settings,
 * recorded calls and log lines. Phone and watch share one switch and one place for an approval
 * dialog; the web remote has its own of both. The fixture starts the model first, so a test about
 * a stopped or destroyed model has to bring that about itself.
 */
#include <thread>

#include "app/model/tests/ModelTestSupport.h"
#include "platform/core/Text.h"

namespace farvox::model::testing {
namespace {

using transports::ApprovalRequest;
using transports::RemoteVoiceStartResult;
using transports::WebRemoteSessionState;
using Decision = std::optional<bool>;

class RemoteTransportTest : public ModelTest {
  protected:
    // The language is set first because the tests compare whole English texts; a test that wants
    // another one changes it later. The final run() lets work queued by start() finish before the
    // test body begins.
    void SetUp() override {
        settings.setApplicationLanguage(foundation::AppLanguage::english);
        makeModel();
        model->start();
        run();
    }

    // Asks for approval as the transport does, on its own thread; the decision, once made.
    std::shared_ptr<Decision> requestApproval(FakeRemoteTransport& transport,
                                              ApprovalRequest request) {
        // The dialog may be answered long after this method has returned, so the callback holds
        // its own share of the decision. The optional stays empty until the callback is called.
        auto decision = std::make_shared<Decision>();
        // The join ends the thread before the locals it refers to go away. It also means that the
        // request has been handed over in full before run() works through it.
        std::thread([&] {
            transport.callbacks.onApprovalRequested(request,
                                                    [decision](bool yes) { *decision = yes; });
        }).join();
        run();
        return decision;
    }
    // The request's id, device name, code and key fingerprint, in that order. The capitals in the
    // name serve the test of how a watch is recognised.
    const ApprovalRequest watchRequest{7, "Anna's WATCH", "42", "ab12"};
};

TEST_F(RemoteTransportTest, AVoiceStartFromATransportThreadIsAnsweredOnTheMainThread) {
    std::optional<RemoteVoiceStartResult> result;
    std::thread::id answeredOn;
    std::thread([&] {
        phoneRemote.callbacks.onVoiceStartResult([&](RemoteVoiceStartResult r) {
            result = r;
            answeredOn = std::this_thread::get_id();
        });
        // The sound follows the start before the main thread has dealt with either. All 320
        // samples must still be counted after run(), so the start has to be handled first.
        phoneRemote.callbacks.onAudio(transports::AudioSamples(320, 5));
    }).join();
    // Still empty: the transport thread is not kept waiting and gets no answer of its own.
    EXPECT_FALSE(result);

    run();
    EXPECT_EQ(result, RemoteVoiceStartResult::started);
    EXPECT_EQ(answeredOn, std::this_thread::get_id());
    EXPECT_EQ(model->mobileVoiceAudioSignalMetrics().sampleCount, 320u);

    // The watch and the web are other sources: busy while the phone runs.
    bool webStarted = true;
    watchRemote.callbacks.onVoiceStartResult([&](RemoteVoiceStartResult r) { result = r; });
    webRemote.callbacks.onVoiceStart([&](bool started) { webStarted = started; });
    run();
    EXPECT_EQ(result, RemoteVoiceStartResult::busy);
    EXPECT_FALSE(webStarted);

    phoneRemote.callbacks.onVoiceStop();
    // 320 samples in 20 ms are 16,000 a second. With 0.02 s of sound and 0.75 s after it, 0.77 s
    // must pass before the stop is logged; a longer batch above would need a longer wait here.
    advance(0.77);  // the queued batch (20 ms) and 0.75 s
    EXPECT_TRUE(logged("MOBILE VOICE stopped source=iphone"));
}

TEST_F(RemoteTransportTest, CallbacksAfterTheModelIsGoneAnswerTheNeutralValue) {
    // The fingerprint stays trusted in the settings, so the false at the end of this test comes
    // from the missing model and not from missing trust.
    settings.trustPhoneIdentityFingerprint("ab12");
    EXPECT_TRUE(phoneRemote.callbacks.isIdentityTrusted("ab12"));
    model.reset();

    std::optional<RemoteVoiceStartResult> result;
    // Starts as true, so that false can only come from the callback.
    bool webStarted = true;
    Decision decision;
    watchRemote.callbacks.onVoiceStartResult([&](RemoteVoiceStartResult r) { result = r; });
    webRemote.callbacks.onVoiceStart([&](bool started) { webStarted = started; });
    webRemote.callbacks.onApprovalRequested({1, "Phone", "1234", {}},
                                            [&](bool yes) { decision = yes; });
    // Sound has no answer to give back; the call just has to do nothing when the model is gone.
    phoneRemote.callbacks.onAudio(transports::AudioSamples(10, 1));
    run();
    EXPECT_EQ(result, RemoteVoiceStartResult::unavailable);
    EXPECT_FALSE(webStarted);
    EXPECT_EQ(decision, false);
    EXPECT_FALSE(phoneRemote.callbacks.isIdentityTrusted("ab12"));
}

TEST_F(RemoteTransportTest, OneSwitchRunsThePhoneAndTheWatch) {
    model->enablePhoneRemote();
    // Switching on twice must start the transports once and log once; the same holds for switching
    // off below.
    model->enablePhoneRemote();
    EXPECT_TRUE(model->isPhoneRemoteConnectionEnabled().value());
    phoneRemote.callbacks.onConnectionStateChange(true);
    watchRemote.callbacks.onConnectionStateChange(true);
    run();
    EXPECT_TRUE(model->isPhoneRemoteConnected().value());
    EXPECT_TRUE(model->isWatchRemoteConnected().value());

    model->disablePhoneRemote();
    model->disablePhoneRemote();
    // Neither transport reported a lost connection, and run() was not called: switching off clears
    // both flags by itself and at once.
    EXPECT_FALSE(model->isPhoneRemoteConnected().value());
    EXPECT_FALSE(model->isWatchRemoteConnected().value());
    EXPECT_EQ(phoneRemote.calls, (Strings{"start", "stop"}));
    EXPECT_EQ(watchRemote.calls, (Strings{"start", "stop"}));
    EXPECT_EQ(linesStartingWith("PHONE REMOTE"),
              (Strings{"PHONE REMOTE enabled_by_user", "PHONE REMOTE disabled_by_user"}));
}

// A phone remote that cannot let a phone in for want of its cryptography leaves the model saying
// that the installation is broken.
TEST_F(RemoteTransportTest, APhoneRemoteWithoutItsCryptographyIsReported) {
    model->enablePhoneRemote();
    EXPECT_FALSE(model->isPhoneRemoteInstallationBroken().value());
    phoneRemote.callbacks.onCryptoUnavailable();
    run();
    EXPECT_TRUE(model->isPhoneRemoteInstallationBroken().value());
}

TEST_F(RemoteTransportTest, NothingIsSwitchedOnBeforeTheModelStarts) {
    model->stop();
    // Drops what start() and stop() recorded, so that the empty lists below speak of the two
    // enable calls alone.
    phoneRemote.calls.clear();
    webRemote.calls.clear();
    model->enablePhoneRemote();
    model->enableWebRemote();
    EXPECT_FALSE(model->isPhoneRemoteConnectionEnabled().value());
    EXPECT_TRUE(model->webRemoteState().is<WebRemoteSessionState::Disabled>());
    EXPECT_TRUE(phoneRemote.calls.empty());
    EXPECT_TRUE(webRemote.calls.empty());
}

TEST_F(RemoteTransportTest, TheWebRemoteStartsWithItsRelayAndTheCurrentTitles) {
    // Each entry pairs the announced state with the one the model still holds at that moment,
    // which makes the order of announcing and storing visible.
    Strings states;
    auto subscription = model->webRemoteStateChanged.connect([&](const WebRemoteSessionState& s) {
        // Announced before it is stored.
        states.push_back(std::string(transports::webRemoteStateName(s)) + " after " +
                         std::string(transports::webRemoteStateName(model->webRemoteState())));
    });
    // A refused address leaves it unavailable and the reason reaches the pages.
    const auto configured = relay;
    // The model asks for the relay again on each use, so replacing it here takes effect without a
    // new model.
    relay = {std::nullopt, foundation::WebRelayAvailability::environmentRefused};
    EXPECT_EQ(model->webRemoteRelayAvailability(),
              foundation::WebRelayAvailability::environmentRefused);
    model->enableWebRemote();
    relay = configured;
    EXPECT_EQ(model->webRemoteRelayAvailability(), foundation::WebRelayAvailability::configured);
    model->enableWebRemote();
    webRemote.stateHandler(WebRemoteSessionState::Connected{"Pixel"});
    model->disableWebRemote();

    // There is no entry for disabling. disableWebRemote() stops the transport but does not
    // announce a state itself, and the fake reports none, so Connected is both the last entry and
    // the state still held below.
    EXPECT_EQ(states, (Strings{"unavailable after disabled", "connecting after unavailable",
                               "connected after connecting"}));
    EXPECT_EQ(*model->webRemoteState().as<WebRemoteSessionState::Connected>(),
              WebRemoteSessionState::Connected{"Pixel"});
    // A single start: the attempt with the refused address never reached the transport.
    EXPECT_EQ(webRemote.calls, (Strings{"web_start wss://relay.example/ws Desk 1.4.0", "stop"}));
    EXPECT_EQ(linesStartingWith("WEB REMOTE"),
              (Strings{"WEB REMOTE unavailable_missing_configuration", "WEB REMOTE enabled_by_user",
                       "WEB REMOTE disabled_by_user"}));
}

TEST_F(RemoteTransportTest, APhoneOrWatchRequestIsRefusedAtOnceWhileSwitchedOff) {
    const auto decision = requestApproval(watchRemote, watchRequest);
    // An empty optional is not equal to false, so this demands that a refusal was given.
    // EXPECT_FALSE(*decision), used elsewhere, asks the opposite: that there is no answer yet.
    EXPECT_EQ(*decision, false);
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(RemoteTransportTest, ThePhoneDialogDecidesByItsButton) {
    // Button 0 allows, 1 denies and 2 stops waiting; nullopt is a dialog closed without a button.
    // Stopping refuses the request like a denial but also switches the remote off.
    struct Case {
        std::optional<int> button;
        bool admitted;
        bool trusted;
        bool stillEnabled;
    };
    for (const Case c : {Case{0, true, true, true}, Case{1, false, false, true},
                         Case{std::nullopt, false, false, true}, Case{2, false, false, false}}) {
        SCOPED_TRACE(c.button.value_or(-1));
        // Trust given in the first round would otherwise still be there in the next ones and make
        // their checks of c.trusted fail.
        settings.setTrustedPhoneIdentityFingerprints({});
        model->enablePhoneRemote();
        // A device name with "watch" in it, in any case, reads as a watch.
        const auto decision = requestApproval(phoneRemote, watchRequest);
        ASSERT_FALSE(*decision);
        dialogs.answer(dialogs.lastDialog(), c.button);
        EXPECT_EQ(*decision, c.admitted);
        EXPECT_EQ(settings.trustedPhoneIdentityFingerprints().contains("ab12"), c.trusted);
        EXPECT_EQ(phoneRemote.callbacks.isIdentityTrusted("ab12"), c.trusted);
        EXPECT_EQ(model->isPhoneRemoteConnectionEnabled().value(), c.stillEnabled);
    }
    // Name and transport decide different parts of the text. The name makes it speak of an Apple
    // Watch, while the promise of trust is given because the request came through the phone
    // transport with a fingerprint. The code 42 is spaced for display and whole in the accessible
    // text.
    EXPECT_EQ(dialogs.shown.back(),
              (ApprovalDialogContent{
                  "Allow “Anna's WATCH” to connect to Farvox?",
                  "This Apple Watch will talk to Farvox and send button presses and microphone "
                  "sound in place of the physical remote. Check that the 2-digit code shown on "
                  "the Apple Watch matches the one below. Once allowed, it becomes a trusted "
                  "device and connects again without asking.",
                  "4 2",
                  "Verification code 42",
                  304,
                  {"Allow Connection", "Deny", "Stop Waiting"}}));
}

TEST_F(RemoteTransportTest, AWatchIsNeverTrustedOnTheKeyItNames) {
    // The same fingerprint is trusted when the phone transport asks; the watch transport must get
    // false even for a stored one.
    settings.trustPhoneIdentityFingerprint("ab12");
    EXPECT_FALSE(watchRemote.callbacks.isIdentityTrusted("ab12"));
    model->enablePhoneRemote();
    const auto decision = requestApproval(watchRemote, {7, "Anna's Watch", "42", "cd34"});
    dialogs.answer(dialogs.lastDialog(), 0);
    EXPECT_EQ(*decision, true);
    // The watch was let in with cd34, yet the stored set is unchanged: approval counts for this
    // connection alone.
    EXPECT_EQ(settings.trustedPhoneIdentityFingerprints(), std::set<std::string>{"ab12"});
    // Nor is it promised.
    EXPECT_TRUE(dialogs.shown.back().informativeText.ends_with(
        "matches the one below. This approval is not kept: Farvox asks again the next time it "
        "connects."));
}

// The dialog promises trust exactly when allowing will give it: to a phone that proved an
// identity, and to no phone without one.
TEST_F(RemoteTransportTest, OnlyAPhoneThatProvedItsIdentityIsPromisedTrust) {
    struct Case {
        std::optional<std::string> fingerprint;
        std::string closing;
        bool trusted;
    };
    const Case cases[] = {
        {"ef56", "Once allowed, it becomes a trusted device and connects again without asking.",
         true},
        {std::nullopt, "This approval is not kept: Farvox asks again the next time it connects.",
         false},
    };
    model->enablePhoneRemote();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.closing);
        settings.setTrustedPhoneIdentityFingerprints({});
        // The code is text, so the leading zero of 07 survives; as a number it would be shown as
        // one digit.
        const auto decision =
            requestApproval(phoneRemote, {11, "Lin's iPhone", "07", c.fingerprint});
        const auto& content = dialogs.shown.back();
        EXPECT_EQ(content.messageText, "Allow “Lin's iPhone” to connect to Farvox?");
        EXPECT_EQ(content.informativeText,
                  "This iPhone will talk to Farvox and send button presses and microphone sound "
                  "in place of the physical remote. Check that the 2-digit code shown on the "
                  "iPhone matches the one below. " +
                      c.closing);
        dialogs.answer(dialogs.lastDialog(), 0);
        EXPECT_EQ(*decision, true);
        // The set was emptied at the top of the round, so a filled one means that this very
        // approval stored the fingerprint.
        EXPECT_EQ(!settings.trustedPhoneIdentityFingerprints().empty(), c.trusted);
    }
}

TEST_F(RemoteTransportTest, ApprovalTextsComeInChineseToo) {
    // The model is already running, so the texts have to be made when a request arrives and not
    // when the model is created.
    settings.setApplicationLanguage(foundation::AppLanguage::simplifiedChinese);
    model->enablePhoneRemote();
    requestApproval(phoneRemote, {3, "Lin's iPhone", "07", std::nullopt});
    // enableWebRemote() was not called, yet this request is shown: the switch that refuses phone
    // and watch requests does not hold back the web's. It also opens beside the phone dialog
    // instead of replacing it.
    requestApproval(webRemote, {4, "手机浏览器", "1234", std::nullopt});

    ASSERT_EQ(dialogs.shown.size(), 2u);
    EXPECT_EQ(dialogs.shown[0],
              (ApprovalDialogContent{"允许“Lin's iPhone”连接 Farvox？",
                                     "这台 iPhone 将与 Farvox 通信，代替实体遥控器发送按键和麦克风"
                                     "声音。请确认 iPhone 上显示的 2 位校验码与下方一致。本次允许"
                                     "不会保存，下次连接时 Farvox 会再次询问。",
                                     "0 7",
                                     "校验码 07",
                                     304,
                                     {"允许连接", "拒绝", "取消等待"}}));
    // The web dialog differs in more than its wording: four digits are spaced out, the code is 300
    // wide instead of 304, and there is no third button for giving up waiting.
    EXPECT_EQ(dialogs.shown[1],
              (ApprovalDialogContent{"允许“手机浏览器”连接网页版？",
                                     "手机浏览器将通过一次性会话控制 Farvox。请确认手机上显示的 "
                                     "4 位校验码与下方一致。本次允许不会保存为长期受信任设备。",
                                     "1 2 3 4",
                                     "校验码 1234",
                                     300,
                                     {"允许连接", "拒绝"}}));
}

TEST_F(RemoteTransportTest, ACancellationClosesOnlyTheDialogOfItsOwnRequest) {
    model->enablePhoneRemote();
    const auto first = requestApproval(phoneRemote, {7, "iPhone", "11", "aa"});
    const auto web = requestApproval(webRemote, {8, "Browser", "2222", std::nullopt});
    // Another device's request (and the web's own identity space) leaves the dialog open.
    phoneRemote.callbacks.onApprovalCancelled(8);
    // Both ids exist, but with the other transport. A model that compared ids without their
    // transport would close both dialogs here.
    webRemote.callbacks.onApprovalCancelled(7);
    run();
    EXPECT_FALSE(*first);
    EXPECT_FALSE(*web);
    EXPECT_EQ(dialogs.open.size(), 2u);

    // A second phone request replaces the first: the first is refused.
    const auto second = requestApproval(watchRemote, {9, "Watch", "33", "bb"});
    EXPECT_EQ(*first, false);
    // The late cancellation of a request already replaced must not close its successor: the web's
    // and the watch's dialogs both stay open.
    phoneRemote.callbacks.onApprovalCancelled(7);
    run();
    EXPECT_EQ(dialogs.open.size(), 2u);
    watchRemote.callbacks.onApprovalCancelled(9);
    run();
    EXPECT_EQ(*second, false);
    EXPECT_EQ(dialogs.open.size(), 1u);

    // Dialogs are numbered in the order they were shown: phone, web, watch. The last one is the
    // watch's, so the one before it is the web's.
    dialogs.answer(dialogs.lastDialog() - 1, 0);
    EXPECT_EQ(*web, true);
    // A web session is never trusted.
    EXPECT_TRUE(settings.trustedPhoneIdentityFingerprints().empty());
}

// A request that its transport voided before the main queue came to it is never shown: a peer
// that connects and goes again and again leaves no window behind.
TEST_F(RemoteTransportTest, ARequestVoidedBeforeItIsShownOpensNoDialog) {
    model->enablePhoneRemote();
    std::vector<std::shared_ptr<Decision>> decisions;
    // Five requests and their cancellations are all handed over before run() is called. The
    // cancellation thus has to reach a request that is still queued, not a dialog that is already
    // open.
    std::thread([&] {
        for (transports::ApprovalRequestId id = 20; id < 25; ++id) {
            auto decision = std::make_shared<Decision>();
            decisions.push_back(decision);
            phoneRemote.callbacks.onApprovalRequested({id, "Flood", "11", std::nullopt},
                                                      [decision](bool yes) { *decision = yes; });
            phoneRemote.callbacks.onApprovalCancelled(id);
        }
    }).join();
    run();
    EXPECT_TRUE(dialogs.shown.empty());
    for (const auto& decision : decisions) {
        // A voided request is still answered, so its transport is not left waiting.
        EXPECT_EQ(*decision, false);
    }

    // The next phone, still waiting, is asked about.
    const auto waiting = requestApproval(phoneRemote, {25, "Anna's iPhone", "42", std::nullopt});
    ASSERT_EQ(dialogs.shown.size(), 1u);
    dialogs.answer(dialogs.lastDialog(), 0);
    EXPECT_EQ(*waiting, true);
}

TEST_F(RemoteTransportTest, SwitchingOffClosesThePhoneDialog) {
    model->enablePhoneRemote();
    const auto decision = requestApproval(phoneRemote, {7, "iPhone", "11", "aa"});
    // The open request is refused along with the switch; no button is pressed and the transport
    // does not cancel.
    model->disablePhoneRemote();
    run();
    EXPECT_EQ(*decision, false);
    EXPECT_TRUE(dialogs.open.empty());
}

TEST_F(RemoteTransportTest, ButtonTitlesArePushedToEveryTransport) {
    using foundation::ButtonAction;
    using foundation::RemoteButton;
    const core::Uuid appID = *core::Uuid::parse("AAAAAAAA-2222-4333-8444-555555555555");
    // Starting from the defaults keeps the expected list short: a button still bound to its
    // default gets no title, so just the changed ones appear in it.
    auto bindings = foundation::AppSettings::defaultButtonBindings();
    bindings[RemoteButton::ok] = ButtonAction::returnKey;  // its default: no title
    bindings[RemoteButton::up] = ButtonAction::customShortcut;
    bindings[RemoteButton::down] = ButtonAction::customShortcut;  // without a shortcut
    bindings[RemoteButton::left] = ButtonAction::openCustomApplication;
    bindings[RemoteButton::right] = ButtonAction::openCustomApplication;  // unknown profile
    bindings[RemoteButton::power] = ButtonAction::customShortcut;
    bindings.erase(RemoteButton::tv);  // disabled
    const foundation::ButtonShortcuts shortcuts{
        // Named as the keys posted, and shortened to ten characters like every title.
        {RemoteButton::up, {40, 0x120000, "K"}},
        {RemoteButton::power, {54, 0x100000, "Right Command"}},
    };
    const foundation::ButtonApplicationProfileIDs profileIDs{
        {RemoteButton::left, appID},
        {RemoteButton::right, *core::Uuid::parse("BBBBBBBB-2222-4333-8444-555555555555")}};
    foundation::CustomApplicationProfile family;
    family.id = appID;
    family.displayName = "👩‍👩‍👧‍👦 Family Photos";
    const foundation::LocalizationStore english(settings);

    model->updateRemoteButtonTitles(bindings, shortcuts, profileIDs, {family}, english);

    // Where details are missing the name of the action stands in: down has no shortcut and right
    // names a profile that is not passed in. In the left title the family counts as one character,
    // so the first nine are the family, a space, six letters and a space; that last space is
    // dropped before the ellipsis.
    const transports::ButtonTitles expected{
        {"down", "Custom Sh…"},  {"left", "👩‍👩‍👧‍👦 Family…"},
        {"power", "Right Sup…"}, {"right", "Open Cust…"},
        {"tv", "No Action"},     {"up", "Shift+Ctr…"},
    };
    EXPECT_EQ(model->remoteButtonTitles(), expected);
    std::string line = "titles";
    for (const auto& [button, title] : expected) {
        line += " " + button + "=" + title;
    }
    // The whole call list is compared, so the titles must be pushed exactly once to each
    // transport, started or not.
    EXPECT_EQ(phoneRemote.calls, Strings{line});
    EXPECT_EQ(watchRemote.calls, Strings{line});
    EXPECT_EQ(webRemote.calls, Strings{line});
    model->enableWebRemote();
    // A start carries the titles too, so a page that connects later does not depend on an earlier
    // push.
    EXPECT_EQ(webRemote.startTitles, expected);
}

// The peers show ten characters: a longer title keeps nine and ends with an ellipsis, so a cut
// combination never reads as another one; characters are never split.
TEST(RemoteButtonTitle, KeepsTenCharactersAndMarksWhatItCuts) {
    // Characters are counted as a reader sees them. The accented e and the flag are two code
    // points each but count as one, so nine whole ones remain before the ellipsis.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"Ctrl+C", "Ctrl+C"},
        {"", ""},
        {"Shift+F10X", "Shift+F10X"},      // exactly ten
        {"Shift+Ctrl+K", "Shift+Ctr…"},    // a different combination when cut at ten
        {"Terminal Window", "Terminal…"},  // no space before the ellipsis
        {"音量加大快捷键设置一下", "音量加大快捷键设置…"},  // eleven characters of three bytes
        {"十个汉字正好是十个字", "十个汉字正好是十个字"},
        {"LibreOffice Writer", "LibreOffi…"},
        {"e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301",
         "e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301…"},
        {"🇨🇳🇨🇳🇨🇳🇨🇳🇨🇳🇨🇳🇨🇳🇨🇳🇨🇳🇨🇳🇨🇳", "🇨🇳🇨🇳🇨🇳🇨🇳🇨🇳🇨🇳🇨🇳🇨🇳🇨🇳…"},
    };
    for (const auto& [title, sent] : cases) {
        EXPECT_EQ(model::remoteButtonTitle(title), sent) << title;
        // Nine kept characters and the ellipsis make ten, the most a title may have. The limit is
        // on characters, not bytes: a Chinese title within it takes about thirty bytes.
        EXPECT_LE(core::graphemeCount(model::remoteButtonTitle(title)), 10u) << title;
    }
}

TEST_F(RemoteTransportTest, StoppingTheModelStopsTheTransportsAndGivesUpAPendingRestart) {
    model->enablePhoneRemote();
    model->enableWebRemote();
    output.configure("Halvex2ch_UID");
    std::optional<RemoteVoiceStartResult> restart;
    model->handleMobileVoiceStart(MobileVoiceSource::nearbyWatch, [](RemoteVoiceStartResult) {});
    model->handleMobileVoiceAudio(std::vector<std::int16_t>(320, 9),
                                  MobileVoiceSource::nearbyWatch);
    model->handleMobileVoiceStop(MobileVoiceSource::nearbyWatch);
    // The first recording has been stopped but its sound is not finished, so this second start has
    // to wait: it is neither begun nor refused yet.
    model->handleMobileVoiceStart(MobileVoiceSource::nearbyWatch,
                                  [&](RemoteVoiceStartResult r) { restart = r; });
    ASSERT_FALSE(restart);

    model->stop();
    // The waiting start gets its answer from stop(); without it the watch would never hear back.
    EXPECT_EQ(restart, RemoteVoiceStartResult::unavailable);
    EXPECT_EQ(phoneRemote.calls, (Strings{"start", "stop"}));
    EXPECT_EQ(watchRemote.calls, (Strings{"start", "stop"}));
    EXPECT_EQ(webRemote.calls.back(), "stop");
    EXPECT_FALSE(model->isPhoneRemoteConnectionEnabled().value());
    // Stopping the model returns the state to disabled, whereas disableWebRemote() in the earlier
    // test left Connected standing.
    EXPECT_TRUE(model->webRemoteState().is<WebRemoteSessionState::Disabled>());
    // Longer than the 0.77 s after which the same amount of sound logged its stop above, so a stop
    // still pending would have shown up by now.
    advance(1.0);
    EXPECT_FALSE(logged("MOBILE VOICE stopped source=watch"));
}

// A transport's button callbacks reach the model's button paths on the main thread: the phone and
// the watch as the nearby phone, the page as the web remote; the answer comes back through done.
TEST_F(RemoteTransportTest, ButtonsFromEachTransportRunTheirActionAndAnswer) {
    using foundation::ButtonAction;
    using foundation::ButtonTrigger;
    using foundation::RemoteButton;
    using foundation::UsageEventSource;
    settings.setButtonAction(ButtonAction::returnKey, RemoteButton::ok, ButtonTrigger::singleClick);
    // The transport is held by pointer so that each round uses the fixture's own fake, whose
    // callbacks the model has installed.
    struct Case {
        FakeRemoteTransport* transport;
        UsageEventSource source;
    };
    for (const Case& c : {Case{&phoneRemote, UsageEventSource::nearbyPhone},
                          Case{&watchRemote, UsageEventSource::nearbyPhone},
                          Case{&webRemote, UsageEventSource::webRemote}}) {
        SCOPED_TRACE(static_cast<int>(c.source));
        poster.clearLog();
        std::optional<bool> commandDone;
        std::thread([&] {
            c.transport->callbacks.onCommand(RemoteButton::ok,
                                             [&](bool handled) { commandDone = handled; });
        }).join();
        EXPECT_FALSE(commandDone);
        run();
        EXPECT_EQ(commandDone, true);
        // One run of the action leaves two entries in the log. The count is the same for a command
        // and for a button press, so neither path runs it twice.
        EXPECT_EQ(poster.log().size(), 2U);
        ASSERT_TRUE(model->lastMobileRemoteButtonObservation().value());
        EXPECT_EQ(model->lastMobileRemoteButtonObservation().value()->source, c.source);

        poster.clearLog();
        std::optional<bool> pressDone;
        // The press alone runs the action and is answered; no release is sent.
        c.transport->callbacks.onButtonEvent(RemoteButton::ok, transports::RemoteButtonPhase::press,
                                             [&](bool handled) { pressDone = handled; });
        run();
        EXPECT_EQ(pressDone, true);
        EXPECT_EQ(poster.log().size(), 2U);
        // The button was never released, so the reset clears the press before the next transport
        // uses the same button. Phone and watch even count as the same source.
        c.transport->callbacks.onButtonEventsReset();
        run();
    }

    // Once the model is gone a command is answered as not handled.
    auto callbacks = phoneRemote.callbacks;
    model.reset();
    // Starts empty, so the check tells a command answered as not handled from one that was dropped
    // without a word.
    std::optional<bool> lateDone;
    callbacks.onCommand(RemoteButton::ok, [&](bool handled) { lateDone = handled; });
    run();
    EXPECT_EQ(lateDone, false);
}

}  // namespace
}  // namespace farvox::model::testing
