// The tray's status rows with the real core model: a scripted remote is searched for, connects
// and streams voice, and the rows follow in both languages.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/model/tests/ModelTestSupport.h"
#include "app/model/tests/ScriptedRemote.h"
#include "app/remote/AtvvProtocol.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/tests/Fakes.h"

namespace farvox::shell {
namespace {

namespace atvv = remote::atvv;

using model::testing::kRemoteId;
using model::testing::selectScriptedRemote;

// A voice remote with the voice service and a battery at 90 %.
std::shared_ptr<remote::ScriptedPeripheral> addRemote(remote::ScriptedBluetoothWorld& world) {
    auto peripheral = model::testing::addRemote(world, kRemoteId);
    peripheral->values[atvv::batteryLevelUuid()] = {90};
    return peripheral;
}

// Joins the core model from the base fixture to an AppDelegate whose surroundings are fakes. A
// test changes the scripted world or a fake, lets the pending work run, and reads the outcome from
// statusItem, which holds the rows and the icon last handed to it. The members are declared in
// dependency order, since later ones are built from earlier ones and are destroyed before them.
class TrayStatusTest : public model::testing::ModelTest {
  protected:
    // The settings are written first because makeModel() and finishLaunching() work from them. The
    // remote in particular has to be selected before the model exists, so that the model starts
    // out with a remote to look for.
    void SetUp() override {
        testsupport::testApplication();
        // Set up before: the launch starts the model and opens no window.
        defaults.setInteger("onboarding.migrationVersion", 1);
        defaults.setInteger("onboarding.installStateMigrationVersion", 1);
        settings.completeOnboarding();
        settings.setOpenMainWindowAtLaunch(false);
        selectScriptedRemote(settings);
        makeModel();
        // The harness has to exist before the delegate, because its parts are the last argument
        // the delegate is given.
        settingsWindow = std::make_unique<testing::SettingsWindowHarness>(
            *model, localization, permissions, information, pages, scheduler);
        // The parts are filled by position, so their order here has to match the struct. Both
        // *model and *updates are dereferenced, which is why makeModel() comes earlier. The
        // version pair is the same as the one given to the update controller below.
        delegate = std::make_unique<AppDelegate>(AppDelegate::Parts{*model,
                                                                    information,
                                                                    *updates,
                                                                    localization,
                                                                    platform,
                                                                    permissions,
                                                                    statusItem,
                                                                    lifecycle,
                                                                    signals,
                                                                    scheduler,
                                                                    logger,
                                                                    defaults,
                                                                    nullptr,
                                                                    {"1.5.0", "2"},
                                                                    "/state/Farvox/runtime.log",
                                                                    [] {},
                                                                    settingsWindow->parts});
    }
    void TearDown() override {
        // The delegate is torn down and destroyed here, while the model, the settings window and
        // the fakes it was given are still alive.
        delegate->tearDown();
        delegate.reset();
    }

    // The three status rows of the tray's menu in each language.
    std::vector<std::vector<std::string>> rowsInBothLanguages() {
        // The first index is the language, 0 for English and 1 for Chinese, and the second is the
        // row: 0 for the remote, 1 for audio, 2 for the buttons. So rows[1][0] is the remote's row
        // in Chinese. The store is left in Chinese on return, which does no harm here because the
        // next call begins by selecting English.
        std::vector<std::vector<std::string>> both;
        for (const auto language :
             {foundation::AppLanguage::english, foundation::AppLanguage::simplifiedChinese}) {
            localization.setLanguage(language);
            // The rows are read after the pending work has run, so that they are in the language
            // just set.
            run();
            const auto& menu = statusItem.rows;
            // The titles are copied out because the next language replaces the rows. With fewer
            // than three rows, at() throws and the test fails instead of reading past the end.
            both.push_back({menu.at(0).title, menu.at(1).title, menu.at(2).title});
        }
        return both;
    }

    // The language is read from and written to the same settings the model uses, so setLanguage()
    // in a test takes the real path through them. The fixed system language list keeps the result
    // independent of the machine the test runs on.
    foundation::LocalizationStore localization{
        foundation::LanguageSetting{
            [this] { return settings.applicationLanguage(); },
            [this](foundation::AppLanguage l) { settings.setApplicationLanguage(l); }},
        foundation::StringTableBundle::builtIn(),
        [] { return std::vector<std::string>{"en_US.UTF-8"}; }};
    // The fetch function returns an empty handle and drops its callback, so no answer from a
    // server ever reaches the store.
    UpdateInformationStore information{
        [](const std::string&, auto) -> qtplatform::CancellableHandle { return nullptr; },
        "github.com"};
    testing::FakeFeeds feeds;
    std::vector<std::string> updaterCalls;
    // The initialiser uses the members above and the base fixture's settings, scheduler and
    // logger, so it has to stay below the feeds and the call list. The last value is empty: no
    // stable feed address is configured, and these tests don't ask for one.
    std::unique_ptr<UpdateController> updates =
        std::make_unique<UpdateController>(UpdateController::Dependencies{
            settings,
            information,
            feeds,
            scheduler,
            logger,
            [this](UpdaterDelegate&) {
                return std::make_unique<testing::FakeUpdater>(updaterCalls);
            },
            [this] { return localization.locale(); },
            {"1.5.0", "2"},
            [] { return Environment{}; },
            std::nullopt});
    testing::FakePlatform platform;
    testing::FakeStatusItem statusItem;
    testing::FakeLifecycle lifecycle;
    testing::FakeSignals signals;
    testing::FakeSettingsPageFactory pages;
    std::unique_ptr<testing::SettingsWindowHarness> settingsWindow;
    std::unique_ptr<AppDelegate> delegate;
};

// Each stage changes one thing and checks the rows that should stay put along with the one that
// should move. The buttons row therefore keeps the same text through searching and connecting.
TEST_F(TrayStatusTest, RowsFollowTheRemoteFromSearchingToVoiceInBothLanguages) {
    delegate->finishLaunching();
    run();
    ASSERT_TRUE(model->isStarted());
    const std::string buttonsOffEn = "Custom button mapping is off.";
    const std::string buttonsOffZh = "自定义按键映射已关闭。";
    auto rows = rowsInBothLanguages();
    EXPECT_EQ(rows[0][0], "Looking for the remote…");
    EXPECT_EQ(rows[1][0], "正在查找遥控器…");
    EXPECT_EQ(rows[0][2], buttonsOffEn);
    EXPECT_EQ(rows[1][2], buttonsOffZh);
    // The idle audio texts are remembered instead of spelled out. What matters later is that
    // connecting leaves them alone and that they come back once the voice stops.
    const auto audioRows = std::vector<std::string>{rows[0][1], rows[1][1]};

    // The remote turns up and connects.
    auto remote = addRemote(world);
    // Adding the remote changes just the scripted world. This call makes the model look again, and
    // the time advanced afterwards lets the connection's delayed steps finish.
    model->startMissingBluetoothBridges();
    run();
    advance(5);
    ASSERT_TRUE(model->isConnected().value());
    rows = rowsInBothLanguages();
    EXPECT_EQ(rows[0], (std::vector<std::string>{"Remote connected", audioRows[0], buttonsOffEn}));
    EXPECT_EQ(rows[1], (std::vector<std::string>{"遥控器已连接", audioRows[1], buttonsOffZh}));
    // A connection alone doesn't light the icon. It turns active with the voice stream further
    // down.
    EXPECT_FALSE(statusItem.icon.active);

    // Its voice key streams voice.
    remote->notify(atvv::controlUuid(), {atvv::kStartSearch});
    // The search notification goes out ahead of the audio start, and both are sent before the
    // pending work runs, so the model gets them in that order.
    remote->notify(atvv::controlUuid(), {atvv::kAudioStart, 0x00, 0x02, 0x07});
    run();
    ASSERT_TRUE(model->isStreaming());
    rows = rowsInBothLanguages();
    EXPECT_EQ(rows[0][1], "Voice input active");
    EXPECT_EQ(rows[1][1], "语音输入中");
    EXPECT_TRUE(statusItem.icon.active);

    // And stops.
    remote->notify(atvv::controlUuid(), {atvv::kAudioStop});
    run();
    // Time moves on before the check, so the test accepts an end of streaming that takes a delayed
    // step.
    advance(2);
    EXPECT_FALSE(model->isStreaming());
    rows = rowsInBothLanguages();
    EXPECT_EQ((std::vector<std::string>{rows[0][1], rows[1][1]}), audioRows);
    EXPECT_FALSE(statusItem.icon.active);
}

// With the real core model, a phone user's rows follow the phone from off to connected and
// "Connect Phone" switches it on; a web user's follow the web remote's session. Both languages.
TEST_F(TrayStatusTest, APhoneUsersRowsFollowThePhoneInBothLanguages) {
    // The control method is chosen before launch. The scripted remote from SetUp() is still
    // selected, yet the first row has to speak of the phone.
    settings.setOnboardingControlMethod(foundation::OnboardingControlMethod::iPhoneApp);
    delegate->finishLaunching();
    run();
    ASSERT_TRUE(model->isStarted());
    // Gives, for each language, the first title and the number of rows ahead of the first
    // separator, written as text so that both fit one list. {"Phone not connected", "2"} means
    // that title plus one more row. At least one row has to precede the separator, because front()
    // needs an element.
    const auto firstRows = [this] {
        std::vector<std::vector<std::string>> both;
        for (const auto language :
             {foundation::AppLanguage::english, foundation::AppLanguage::simplifiedChinese}) {
            localization.setLanguage(language);
            run();
            std::vector<std::string> rows;
            for (const auto& row : statusItem.rows) {
                if (row.kind == MenuRow::Kind::separator) {
                    break;
                }
                rows.push_back(row.title);
            }
            both.push_back({rows.front(), std::to_string(rows.size())});
        }
        // English is restored because the command's title is compared in English afterwards.
        localization.setLanguage(foundation::AppLanguage::english);
        run();
        return both;
    };
    using Rows = std::vector<std::vector<std::string>>;
    EXPECT_EQ(firstRows(), (Rows{{"Phone not connected", "2"}, {"手机未连接", "2"}}));

    // The iterator points into the live rows, so it is used up before the next run(), which may
    // rebuild them.
    const auto connect =
        std::find_if(statusItem.rows.begin(), statusItem.rows.end(),
                     [](const MenuRow& row) { return row.command == MenuCommand::connectPhone; });
    ASSERT_NE(connect, statusItem.rows.end());
    EXPECT_EQ(connect->title, "Connect Phone");
    // Calls the handler installed on the status item, as choosing the row in the menu would.
    statusItem.onCommand(*connect);
    run();
    EXPECT_TRUE(model->isPhoneRemoteConnectionEnabled().value());
    EXPECT_EQ(firstRows(),
              (Rows{{"Waiting for the phone to connect", "2"}, {"正在等待手机连接", "2"}}));

    phoneRemote.callbacks.onConnectionStateChange(true);
    run();
    EXPECT_EQ(firstRows(), (Rows{{"Phone connected", "2"}, {"手机已连接", "2"}}));
    // Once the phone is connected, the menu offers neither connecting nor reconnecting.
    EXPECT_EQ(std::count_if(statusItem.rows.begin(), statusItem.rows.end(),
                            [](const MenuRow& row) {
                                return row.command == MenuCommand::connectPhone ||
                                       row.command == MenuCommand::reconnect;
                            }),
              0);

    // A web user's first row is the web remote's session.
    settings.setOnboardingControlMethod(foundation::OnboardingControlMethod::webRemote);
    run();
    // The session's device name stays out of the row, which reads the same as for a connected
    // phone.
    webRemote.stateHandler(transports::WebRemoteSessionState::Connected{"Pixel"});
    run();
    EXPECT_EQ(firstRows(), (Rows{{"Phone connected", "2"}, {"手机已连接", "2"}}));
}

}  // namespace
}  // namespace farvox::shell
