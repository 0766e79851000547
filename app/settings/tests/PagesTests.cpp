/*
 * Shows the permissions, about and transcripts pages in a real settings view and checks what a
 * user would read and what the buttons set off. A test publishes permissions, update states or
 * settings into the fixture, lets the scheduler run, and then looks widgets up by object name on
 * the current page. Clicks travel the other way, through the page to the recorders for the model,
 * the desktop and the actions, or into the stored settings. The view does not exist until showView
 * is called, so that comes before any lookup, and each later change needs a settle before its
 * result is read.
 */
#include <gtest/gtest.h>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <filesystem>

#include "app/settings/AboutPage.h"
#include "app/settings/PermissionsPage.h"
#include "app/settings/SettingsPages.h"
#include "app/settings/SettingsView.h"
#include "app/settings/TranscriptsPage.h"
#include "app/settings/tests/SettingsTestLanguages.h"
#include "app/settings/tests/SettingsTestSupport.h"
#include "app/ui/ShareCard.h"
#include "app/ui/StatusPill.h"
#include "platform/testsupport/qt/QtTestSupport.h"

namespace farvox::settings {
namespace {

using testing::SettingsFixture;

// The hosted pages as labels with the section's raw value.
class LabelPage final : public SettingsPage {
  public:
    // The object name lets tests find the page. The label is a child of the page, so Qt deletes it
    // together with the page.
    explicit LabelPage(const QString& name) {
        setObjectName(name);
        label = new QLabel(name, this);
    }
    void retranslate() override { ++retranslations; }
    QLabel* label;
    int retranslations = 0;
};

// Stands in for the pages that the settings window takes from elsewhere, so these tests do not
// build the real ones.
class LabelHostedPages final : public HostedSettingsPages {
  public:
    std::unique_ptr<SettingsPage> makeHostedPage(SettingsSection section,
                                                 SettingsController&) override {
        // Only the pointer is passed on, so fromUtf8 reads up to the terminating zero; the raw
        // value has to be a zero-terminated string.
        return std::make_unique<LabelPage>(QString::fromUtf8(rawValue(section).data()));
    }
    // The transcripts test looks for a child with exactly this name to see that the history was
    // placed inside the page.
    std::unique_ptr<SettingsPage> makeTranscriptHistory() override {
        return std::make_unique<LabelPage>("history");
    }
    // Every section other than macros gets the second title, whether or not it is a feature
    // section.
    std::string featureSectionTitle(SettingsSection section) override {
        return section == SettingsSection::macros ? "Macros" : "AI Polish";
    }
};

// The member order matters. The application comes before anything that creates widgets, hosted and
// pasteboard come before the pages built on them, and the view is last so that it is destroyed
// first, while the controller and pages it was given still exist.
struct PageFixture : SettingsFixture {
    QApplication& application = testsupport::testApplication();
    LabelHostedPages hosted;
    ui::FakePasteboard pasteboard;
    SettingsPages pages{hosted, pasteboard};
    std::unique_ptr<SettingsController> controller = makeController();
    std::unique_ptr<SettingsView> view;

    // Replaces the controller with one that starts on the given section, builds the view on it and
    // runs the pending work, so the page is up to date on return. References to the earlier
    // controller or its state end here. Settings, permissions and model flags that the page should
    // start with are set before this call.
    SettingsView& showView(SettingsSection section) {
        controller = makeController({section, {}, {}});
        view = std::make_unique<SettingsView>(*controller, pages, scheduler, QSize(0, 0));
        // A fixed size keeps the layout, and the pictures saved below, independent of the window's
        // default size.
        view->resize(1020, 772);
        view->show();
        scheduler.runUntilIdle();
        return *view;
    }
    // Returns the first match on the current page that is visible within the view, or null. Hidden
    // widgets therefore count as absent, which is what the tests mean by "not shown". A null name
    // puts no condition on the name and searches by type alone. The view must exist, as it is used
    // unchecked.
    template <typename T = QWidget>
    T* find(const char* name) const {
        for (auto* widget : view->currentPage()->findChildren<T*>(name)) {
            // isVisibleTo asks whether the widget would show if the view did, so the answer does
            // not depend on the window really being on screen.
            if (widget->isVisibleTo(view.get())) {
                return widget;
            }
        }
        return nullptr;
    }
    // Runs the queued work, so that changes published or clicked before it have reached the
    // widgets.
    void settle() { scheduler.runUntilIdle(); }
};

// Describes the three rows in page order, each as the pill's text with the button's text in
// brackets if there is one: "Not enabled [Request]" or just "Enabled". A row that is hidden or
// absent gives "missing" instead of ending the test, so the comparison shows which one it was.
std::vector<std::string> permissionRowStates(PageFixture& fixture) {
    std::vector<std::string> states;
    for (const char* name :
         {"permission.bluetooth", "permission.inputMonitoring", "permission.accessibility"}) {
        auto* row = fixture.find(name);
        if (!row) {
            states.push_back("missing");
            continue;
        }
        // A row that is shown must have a status pill, as it is used without a check; the button
        // is optional.
        auto* pill = row->findChild<ui::StatusPill*>("status");
        auto* action = row->findChild<QPushButton*>("action");
        states.push_back(pill->text().toStdString() +
                         (action ? " [" + action->text().toStdString() + "]" : ""));
    }
    return states;
}

// Goes from nothing granted to a mixture and then through the Bluetooth states, all on one open
// page, so each publication has to update the existing rows.
TEST(PermissionsPageTest, RowsFollowTheScriptedSource) {
    PageFixture fixture;
    fixture.permissions.publish(SettingsFixture::permissionsOf(false, false, false));
    fixture.showView(SettingsSection::permissions);
    EXPECT_EQ(permissionRowStates(fixture),
              (std::vector<std::string>{"Not enabled [Open Settings]", "Not enabled [Request]",
                                        "Not enabled [Request]"}));

    // The helper takes input monitoring, accessibility and Bluetooth in that order, while the rows
    // begin with Bluetooth. So (true, false, true) reads as enabled, enabled, not enabled from top
    // to bottom.
    fixture.permissions.publish(SettingsFixture::permissionsOf(true, false, true));
    fixture.settle();
    EXPECT_EQ(permissionRowStates(fixture),
              (std::vector<std::string>{"Enabled", "Enabled", "Not enabled [Request]"}));

    // The onboarding's verdict: the voice remote (or no method yet) needs Bluetooth working.
    for (const auto& [bluetooth, row] :
         {std::pair{desktop::PermissionState::granted, "Enabled"},
          std::pair{desktop::PermissionState::denied, "Not enabled [Open Settings]"},
          std::pair{desktop::PermissionState::unavailable, "Not enabled [Open Settings]"}}) {
        // The snapshot itself lists Bluetooth first, unlike the helper's arguments. The other two
        // stay granted, so only the first row can change.
        fixture.permissions.publish(
            {bluetooth, desktop::PermissionState::granted, desktop::PermissionState::granted});
        fixture.settle();
        EXPECT_EQ(permissionRowStates(fixture),
                  (std::vector<std::string>{row, "Enabled", "Enabled"}));
        // Ties the row's text to the shared Bluetooth rule, so the page and that rule cannot drift
        // apart unnoticed.
        EXPECT_EQ(std::string(row) == "Enabled", desktop::isBluetoothAllowed(bluetooth, true));
    }
    // The badges read 1, 2, 3.
    std::vector<std::string> badges;
    for (const char* name :
         {"permission.bluetooth", "permission.inputMonitoring", "permission.accessibility"}) {
        // Takes the first label found in the row as the badge, so a label placed ahead of it in
        // the row would break this check and not the numbering.
        badges.push_back(fixture.find(name)->findChildren<QLabel*>().front()->text().toStdString());
    }
    EXPECT_EQ(badges, (std::vector<std::string>{"1", "2", "3"}));
}

// Input monitoring is the voice remote's devices: a phone or web user is not asked for it (nor
// shown the update hint for it), a remote user is. Each row says what it is for.
TEST(PermissionsPageTest, InputMonitoringConcernsOnlyTheVoiceRemote) {
    using M = foundation::OnboardingControlMethod;
    // One control method with the text of its input monitoring row and whether the update hint is
    // shown.
    struct Case {
        M method;
        std::string inputRow;
        bool hint;
    };
    // Only the method differs between the rows. With input monitoring denied for all three, the
    // remote's user gets the request button and the hint, while the other two get "Not needed" and
    // no hint.
    for (const auto& c : std::vector<Case>{{M::physicalRemote, "Not enabled [Request]", true},
                                           {M::iPhoneApp, "Not needed", false},
                                           {M::webRemote, "Not needed", false}}) {
        PageFixture fixture;
        fixture.settings.setOnboardingControlMethod(c.method);
        // The hint is shown only after a completed onboarding; without this line its absence for
        // phone and web would prove nothing.
        fixture.settings.completeOnboarding();
        fixture.permissions.publish({desktop::PermissionState::unavailable,
                                     desktop::PermissionState::denied,
                                     desktop::PermissionState::granted});
        fixture.showView(SettingsSection::permissions);
        // Index 1 is input monitoring, the second of the three rows.
        EXPECT_EQ(permissionRowStates(fixture)[1], c.inputRow) << core::rawValue(c.method);
        EXPECT_EQ(fixture.find("upgradeHint") != nullptr, c.hint) << core::rawValue(c.method);
        // Collects every label of the row and searches among them, so the description may be any
        // of them and its object name does not matter.
        std::vector<std::string> input;
        for (const auto* label :
             fixture.find("permission.inputMonitoring")->findChildren<QLabel*>()) {
            input.push_back(label->text().toStdString());
        }
        EXPECT_NE(std::find(input.begin(), input.end(),
                            fixture.localization.string("permission.input_monitoring.description")),
                  input.end());
    }
    for (const char* key :
         {"permission.bluetooth.description", "permission.input_monitoring.description"}) {
        for (const char* locale : {"en", "zh-Hans"}) {
            // Reads the language tables directly and not the page, so both languages are covered
            // without switching the window.
            const auto text = testing::localizationFor(locale)->string(key);
            EXPECT_NE(text.find(locale == std::string("en") ? "phone app" : "手机 App"),
                      std::string::npos)
                << key << " " << locale;
        }
    }
}

// The voice remote's user reads what is missing where Bluetooth does not work; a phone or web user
// is not asked for it.
TEST(PermissionsPageTest, BluetoothSaysWhatIsMissingToTheVoiceRemotesUser) {
    using M = foundation::OnboardingControlMethod;
    using P = desktop::PermissionState;
    using Why = desktop::BluetoothUnavailability;
    // Two languages, three methods and four causes make 24 combinations. The four causes share one
    // open page, so the text must also follow from one cause to the next.
    for (const auto language :
         {foundation::AppLanguage::english, foundation::AppLanguage::simplifiedChinese}) {
        for (const auto method : {M::physicalRemote, M::iPhoneApp, M::webRemote}) {
            PageFixture fixture;
            fixture.localization.setLanguage(language);
            const auto& l = fixture.localization;
            fixture.settings.setOnboardingControlMethod(method);
            fixture.settings.completeOnboarding();
            fixture.showView(SettingsSection::permissions);
            for (const auto why :
                 {Why::noSystemBus, Why::noBlueZ, Why::noAdapter, Why::poweredOff}) {
                SCOPED_TRACE(std::string(core::rawValue(method)) + " " +
                             std::string(core::rawValue(why)));
                // Input monitoring and accessibility stay granted, so nothing but Bluetooth
                // differs.
                desktop::PermissionSnapshot snapshot{P::unavailable, P::granted, P::granted};
                snapshot.bluetoothUnavailability = why;
                fixture.permissions.publish(snapshot);
                fixture.settle();
                const bool remote = method == M::physicalRemote;
                // Index 0 is Bluetooth. The voice remote's user sees the pending status with a
                // button to the settings; for the others the status says it is not needed and
                // there is no button.
                EXPECT_EQ(permissionRowStates(fixture)[0],
                          remote ? l.string("permission.status.pending") + " [" +
                                       l.string("permission.bluetooth.open_settings") + "]"
                                 : l.string("permission.status.not_needed"));
                auto* missing = fixture.find("permission.bluetooth")
                                    ->findChild<QLabel*>("bluetoothUnavailable");
                // The label has to exist exactly when the method is the physical remote. The test
                // stops here if it does not, as the following lines rest on it.
                ASSERT_EQ(missing != nullptr, remote);
                if (missing) {
                    const auto key =
                        "permission.bluetooth.unavailable." + std::string(core::rawValue(why));
                    EXPECT_EQ(missing->text().toStdString(), l.string(key));
                    // If a text were missing and the lookup gave back the key itself, the
                    // comparison above would still hold; this one would not.
                    EXPECT_NE(missing->text().toStdString(), key);
                }
            }
            // Kept for a look: the page of a user of each method without a switched-on adapter.
            const auto folder = std::filesystem::path(FARVOX_BINARY_DIR) / "app/settings/pictures";
            // Does nothing if the folder is already there, so repeated runs simply save again. The
            // picture shows the last cause of the loop, poweredOff.
            std::filesystem::create_directories(folder);
            // Language and method are part of the file name, so the six pages do not overwrite
            // each other.
            EXPECT_TRUE(fixture.view->grab().save(QString::fromStdString(
                (folder / ("permissions-" + l.locale() + "-" + std::string(core::rawValue(method)) +
                           "-bluetooth-off.png"))
                    .string())));
            // Granted, it is enabled for everyone and says nothing more.
            fixture.permissions.publish({P::granted, P::granted, P::granted});
            fixture.settle();
            EXPECT_EQ(permissionRowStates(fixture)[0], l.string("permission.status.enabled"));
            // The label from the loop has to be gone after the change to granted, not merely left
            // behind with an old text.
            EXPECT_EQ(
                fixture.find("permission.bluetooth")->findChild<QLabel*>("bluetoothUnavailable"),
                nullptr);
        }
    }
}

TEST(PermissionsPageTest, AccessibilityNamesTheBackendThatSendsKeysOrWhyNoneCan) {
    PageFixture fixture;
    // Publishes a snapshot with the given backend and returns the line the accessibility row then
    // shows. It needs the page to be open already. Its result "none" means there is no such label,
    // which is not the same as a backend named "none", whose line does exist.
    const auto lineFor = [&](desktop::PostingBackend backend) -> std::string {
        auto snapshot = SettingsFixture::permissionsOf(true, true, true);
        snapshot.syntheticInput = std::move(backend);
        fixture.permissions.publish(snapshot);
        fixture.settle();
        auto* line =
            fixture.find("permission.accessibility")->findChild<QLabel*>("syntheticInputBackend");
        return line ? line->text().toStdString() : "none";
    };
    fixture.permissions.publish(SettingsFixture::permissionsOf(true, true, true));
    fixture.showView(SettingsSection::permissions);
    // All three permissions are granted in each case, so the line depends on the backend alone.
    EXPECT_EQ(lineFor({"portal", ""}),
              "Keys are sent through the desktop's remote desktop portal.");
    EXPECT_EQ(lineFor({"virtual_keyboard", ""}),
              "Keys are sent through the compositor's virtual keyboard.");
    EXPECT_EQ(lineFor({"uinput", ""}),
              "Keys are sent through the Farvox virtual keyboard (uinput).");
    // The reasons arrive as one comma-separated text and are shown with a space after each comma:
    // "portal:no_portal,uinput:no_uinput" becomes "portal:no_portal, uinput:no_uinput".
    EXPECT_EQ(lineFor({"none", "portal:no_portal,uinput:no_uinput"}),
              "Keys cannot be sent (portal:no_portal, uinput:no_uinput).");
    // A source that names no backend shows no line.
    EXPECT_EQ(lineFor({}), "none");
}

// Where no Wayland backend sends keys, the row also says how to let one: the portal's question
// again, or the udev rule for uinput; in both languages.
TEST(PermissionsPageTest, AccessibilitySaysHowToLetABackendSendKeys) {
    PageFixture fixture;
    // Works like the helper in the test above but reads the label with the advice, and again
    // returns "none" if that label is absent.
    const auto grantFor = [&](desktop::PostingBackend backend) -> std::string {
        auto snapshot = SettingsFixture::permissionsOf(true, true, true);
        snapshot.syntheticInput = std::move(backend);
        fixture.permissions.publish(snapshot);
        fixture.settle();
        auto* line =
            fixture.find("permission.accessibility")->findChild<QLabel*>("syntheticInputGrant");
        return line ? line->text().toStdString() : "none";
    };
    fixture.permissions.publish(SettingsFixture::permissionsOf(true, true, true));
    fixture.showView(SettingsSection::permissions);
    const auto text = [&](std::string_view key) { return fixture.localization.string(key); };
    // The backend's name selects the advice here; the three reasons are only passed along with it.
    EXPECT_EQ(grantFor({"none",
                        "portal:no_portal,virtual_keyboard:no_virtual_keyboard,"
                        "uinput:no_uinput"}),
              text("permission.synthetic_input.grant.none"));
    // The portal is named but was refused, so the advice is about asking it again. With the same
    // name and no reason, as in the loop below, there is no advice.
    EXPECT_EQ(grantFor({"portal", "portal_refused"}),
              text("permission.synthetic_input.grant.portal"));
    // Backends that can send keys get no advice. The last one carries a reason and still shows
    // none, so a filled reason alone does not bring the line up.
    for (const desktop::PostingBackend& sending :
         {desktop::PostingBackend{"portal", ""}, desktop::PostingBackend{"uinput", ""},
          desktop::PostingBackend{"xtest", "no_xtest"}}) {
        EXPECT_EQ(grantFor(sending), "none") << sending.name;
    }
    // The checks above only compare the page with the language table. These look into the texts
    // themselves, so a translation that drops the names a user has to act on fails.
    for (const char* locale : {"en", "zh-Hans"}) {
        const auto localization = testing::localizationFor(locale);
        const auto none = localization->string("permission.synthetic_input.grant.none");
        EXPECT_NE(none.find("udev"), std::string::npos) << locale;
        EXPECT_NE(none.find("/dev/uinput"), std::string::npos) << locale;
        EXPECT_NE(none.find("xdg-desktop-portal"), std::string::npos) << locale;
        EXPECT_NE(localization->string("permission.synthetic_input.grant.portal").find("Farvox"),
                  std::string::npos)
            << locale;
    }
}

// Follows each button to its recorder. The lists are cleared between steps so that each comparison
// holds only the calls of its own click.
TEST(PermissionsPageTest, RequestsReachTheSourceTheDesktopAndTheHelpAtTheirAnchors) {
    PageFixture fixture;
    fixture.permissions.publish(SettingsFixture::permissionsOf(false, false, false));
    fixture.showView(SettingsSection::permissions);
    // Showing the page may already have refreshed the permissions, so the click is measured
    // against the count at this point.
    const int readings = fixture.permissions.refreshCount;

    QTest::mouseClick(fixture.find("permission.inputMonitoring")->findChild<QPushButton*>("action"),
                      Qt::LeftButton);
    EXPECT_EQ(fixture.permissions.refreshCount, readings + 1);
    // The request has to come before the settings pane is opened, and the list keeps that order.
    EXPECT_EQ(fixture.model.calls,
              (std::vector<std::string>{"requestInputMonitoringAccess",
                                        "openPrivacySettingsPane Privacy_ListenEvent"}));

    fixture.model.calls.clear();
    QTest::mouseClick(fixture.find("permission.accessibility")->findChild<QPushButton*>("action"),
                      Qt::LeftButton);
    // This request goes to the desktop and the pane to the model. They are two separate lists, so
    // the order between them is not checked.
    EXPECT_EQ(fixture.desktop.calls, std::vector<std::string>{"accessibility on"});
    EXPECT_EQ(fixture.model.calls,
              std::vector<std::string>{"openPrivacySettingsPane Privacy_Accessibility"});

    fixture.desktop.calls.clear();
    QTest::mouseClick(fixture.find("permission.bluetooth")->findChild<QPushButton*>("action"),
                      Qt::LeftButton);
    QTest::mouseClick(fixture.find<QPushButton>("revealLog"), Qt::LeftButton);
    // The Bluetooth button and the log button both end at the desktop, in the order they were
    // clicked.
    EXPECT_EQ(fixture.desktop.calls,
              (std::vector<std::string>{"bluetooth", "reveal /state/Farvox/runtime.log"}));
    // None of them changes the snapshot by itself.
    EXPECT_FALSE(fixture.controller->state().inputMonitoringGranted);
}

// The line about permissions asked again after an update shows only for a user who completed
// the onboarding before and misses Input Monitoring or Accessibility; Bluetooth plays no part.
TEST(PermissionsPageTest, UpgradeHintRule) {
    // One combination of onboarding and permissions, and whether the hint should show.
    struct Case {
        bool onboarded;
        bool input;
        bool accessibility;
        bool bluetooth;
        bool shown;
    };
    // The first row misses only Bluetooth and shows no hint. The third and fourth miss one of the
    // other two and do. The last misses everything, but its onboarding was not completed, so it
    // stays without.
    for (const auto& c : std::vector<Case>{{true, true, true, false, false},
                                           {true, true, true, true, false},
                                           {true, true, false, true, true},
                                           {true, false, true, true, true},
                                           {true, false, false, false, true},
                                           {false, true, false, true, false},
                                           {false, false, false, false, false}}) {
        PageFixture fixture;
        if (c.onboarded) {
            fixture.settings.completeOnboarding();
        }
        fixture.permissions.publish(
            SettingsFixture::permissionsOf(c.input, c.accessibility, c.bluetooth));
        fixture.showView(SettingsSection::permissions);
        // Checks the controller's rule and the visible label separately, so a page that ignores
        // the rule is noticed too.
        EXPECT_EQ(fixture.controller->showsUpgradeHint(), c.shown);
        EXPECT_EQ(fixture.find("upgradeHint") != nullptr, c.shown)
            << c.onboarded << c.input << c.accessibility << c.bluetooth;
    }
}

TEST(AboutPageTest, ShowsEachUpdateState) {
    // An update state with the texts expected for it; checkButton is only the beginning of the
    // button's text.
    struct Case {
        UpdateInformation information;
        std::string title;
        std::string detail;
        std::string checkButton;
    };
    const std::vector<Case> cases{
        {{UpdateInformation::Kind::idle, {}, {}},
         "Update information",
         "Farvox looks for updates when you open this page.",
         "Check for Updates…"},
        {{UpdateInformation::Kind::checking, {}, {}},
         "Update information",
         "Checking for updates…",
         "Check for Updates…"},
        {{UpdateInformation::Kind::upToDate, {}, {}},
         "Farvox is up to date",
         "You have the newest release.",
         "Check for Updates…"},
        {{UpdateInformation::Kind::unavailable, {}, {}},
         "Update information unavailable",
         "The release list could not be read. Try again later.",
         "Check for Updates…"},
        {{UpdateInformation::Kind::available, "2.0.0", {}},
         "What's new in 2.0.0",
         "No release notes for this update.",
         "Update to 2.0.0"},
    };
    // One page goes through all the states in turn, so each has to replace the texts of the one
    // before.
    PageFixture fixture;
    fixture.showView(SettingsSection::about);
    for (const auto& c : cases) {
        fixture.updates.set(c.information);
        fixture.settle();
        EXPECT_EQ(fixture.find<QLabel>("informationTitle")->text().toStdString(), c.title);
        EXPECT_EQ(fixture.find<QLabel>("informationDetail")->text().toStdString(), c.detail);
        auto* check = fixture.find<QPushButton>("checkForUpdates");
        // Compares only as many characters as expected, 15 for "Update to 2.0.0", so the button
        // may carry more text after that.
        EXPECT_EQ(check->text().toStdString().substr(0, c.checkButton.size()), c.checkButton);
        // Both buttons stay usable in every state, including while a check is running.
        EXPECT_TRUE(check->isEnabled());
        EXPECT_TRUE(fixture.find<QPushButton>("recheck")->isEnabled());
        EXPECT_EQ(fixture.find("checkingProgress") != nullptr,
                  c.information.kind == UpdateInformation::Kind::checking);
    }
    // Drops whatever opening the page and stepping through the states recorded. The page is still
    // in the available state, so this also shows that the button reading "Update to 2.0.0"
    // triggers the same action as "Check for Updates…".
    fixture.actions.clear();
    QTest::mouseClick(fixture.find<QPushButton>("checkForUpdates"), Qt::LeftButton);
    QTest::mouseClick(fixture.find<QPushButton>("recheck"), Qt::LeftButton);
    EXPECT_EQ(fixture.actions,
              (std::vector<std::string>{"checkForUpdates", "refreshUpdateInformation"}));

    // Release notes are numbered in list order.
    fixture.updates.set({UpdateInformation::Kind::available, "2.0.0", {"One", "Two", "Three"}});
    fixture.settle();
    std::vector<std::string> notes;
    // Goes through all matches, as find would return only the first number, but applies the same
    // visibility rule so hidden rows do not count.
    for (auto* label : fixture.view->currentPage()->findChildren<QLabel*>("noteNumber")) {
        if (label->isVisibleTo(fixture.view.get())) {
            notes.push_back(label->text().toStdString());
        }
    }
    EXPECT_EQ(notes, (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(fixture.find<QLabel>("latestVersion")->text(), "2.0.0");
    EXPECT_EQ(fixture.find<QLabel>("currentVersion")->text(), "1.4.2");
}

TEST(AboutPageTest, LongVoiceHintEndsThePageOnlyInItsTestMode) {
    for (const bool testMode : {false, true}) {
        PageFixture fixture;
        // Set before the view is made, so the page is built with the mode already decided.
        fixture.model.longVoiceTestMode = testMode;
        fixture.showView(SettingsSection::about);
        auto* hint = fixture.find<QLabel>("longVoiceTestHint");
        EXPECT_EQ(hint != nullptr, testMode);
        if (hint) {
            // The hint is in Chinese although the window's language was not changed, so its text
            // does not follow the language picker's default.
            EXPECT_EQ(hint->text(), QString::fromUtf8("测试长时间语音功能"));
        }
    }
}

TEST(AboutPageTest, ShareEntryOpensTheAboutPageWithItsCard) {
    PageFixture fixture;
    // Starts on another section, so the click on the share entry has to change the page as well as
    // open the card.
    auto& view = fixture.showView(SettingsSection::connection);
    QTest::mouseClick(view.shareEntry(), Qt::LeftButton);
    fixture.settle();
    EXPECT_EQ(view.currentPage()->objectName(), "aboutPage");
    // The card is searched by its type alone, hence the null name.
    auto* card = fixture.find<ui::ShareCard>(nullptr);
    // Stops the test when no card is shown, since the next line uses it.
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->url(), "https://farvox.quobel.com/en/?from=linux_share");
    // Closing it clears the open section.
    QTest::mouseClick(fixture.find<QPushButton>("shareToggle"), Qt::LeftButton);
    fixture.settle();
    // Closing has to clear the controller's state as well as remove the card, or the section would
    // still count as open.
    EXPECT_EQ(fixture.controller->state().expandedShareSection, std::nullopt);
    EXPECT_EQ(fixture.find<ui::ShareCard>(nullptr), nullptr);
}

// The language picker re-renders every text of the window in the chosen language.
TEST(AboutPageTest, LanguagePickerRetranslatesTheWindow) {
    PageFixture fixture;
    auto& view = fixture.showView(SettingsSection::about);
    // The row at index 2 serves as a sample of text outside the page, to show that the sidebar is
    // translated along with it.
    EXPECT_EQ(view.sidebarRows()[2]->text(), "Statistics");
    QTest::mouseClick(fixture.find<QPushButton>("language.zh-Hans"), Qt::LeftButton);
    fixture.settle();
    EXPECT_EQ(fixture.settings.applicationLanguage(), foundation::AppLanguage::simplifiedChinese);
    EXPECT_EQ(view.sidebarRows()[2]->text(), QString::fromUtf8("统计"));
    EXPECT_EQ(fixture.find<QPushButton>("export")->text(), QString::fromUtf8("导出"));
    EXPECT_TRUE(fixture.find<QPushButton>("language.zh-Hans")->isChecked());
    // Switches back too, so the change is shown to work in both directions within one window.
    QTest::mouseClick(fixture.find<QPushButton>("language.en"), Qt::LeftButton);
    fixture.settle();
    EXPECT_EQ(view.sidebarRows()[2]->text(), "Statistics");
}

// Each switch has its own owner: the dock goes through an action, login through its controller,
// and the rest straight into the settings. The page is settled between clicks so that each one
// acts on a current page.
TEST(AboutPageTest, PreferenceSwitchesWriteThroughTheirOwners) {
    PageFixture fixture;
    fixture.showView(SettingsSection::about);
    fixture.actions.clear();
    fixture.find<QCheckBox>("dockSwitch")->click();
    // A click toggles, so "dock off" also shows that the switch started out on.
    EXPECT_EQ(fixture.actions, std::vector<std::string>{"dock off"});
    fixture.settle();
    fixture.find<QCheckBox>("openWindowSwitch")->click();
    EXPECT_FALSE(fixture.settings.openMainWindowAtLaunch());
    fixture.settle();
    fixture.find<QCheckBox>("loginSwitch")->click();
    EXPECT_EQ(fixture.loginController.registrations, 1);
    fixture.settle();
    // Read after settling and looked up anew, so it shows the state the page took from the login
    // controller.
    EXPECT_TRUE(fixture.find<QCheckBox>("loginSwitch")->isChecked());
    fixture.find<QCheckBox>("prereleaseSwitch")->click();
    EXPECT_TRUE(fixture.settings.checksForPreReleaseUpdates());
    fixture.settle();
    // Gives the stored version a value other than the 0 expected after restarting, which otherwise
    // might have been there from the start.
    fixture.settings.completeOnboarding();
    QTest::mouseClick(fixture.find<QPushButton>("restartOnboarding"), Qt::LeftButton);
    EXPECT_EQ(fixture.settings.onboardingCompletedVersion(), 0);
}

TEST(TranscriptsPageTest, SwitchesBindTheTwoArchivePreferences) {
    PageFixture fixture;
    auto& view = fixture.showView(SettingsSection::transcripts);
    // The cast is not checked at run time; it holds because the view was opened on the transcripts
    // section.
    auto* page = static_cast<TranscriptsPage*>(view.currentPage());
    EXPECT_EQ(page->historySwitch()->text(), "Keep history");
    page->historySwitch()->click();
    // Compares the setting with the switch and not with a fixed value, so the test does not depend
    // on the preference's default.
    EXPECT_EQ(fixture.settings.localTranscriptHistoryEnabled(), page->historySwitch()->isChecked());
    // Remembered before the click, because the expected result is simply the opposite of it.
    const bool recording = fixture.settings.localOriginalAudioRecordingEnabled();
    page->recordingSwitch()->click();
    EXPECT_EQ(fixture.settings.localOriginalAudioRecordingEnabled(), !recording);
    // A change from elsewhere shows.
    fixture.settings.setLocalTranscriptHistoryEnabled(
        !fixture.settings.localTranscriptHistoryEnabled());
    fixture.settle();
    // Covers the other direction: the switch has to follow a setting that was changed without a
    // click.
    EXPECT_EQ(page->historySwitch()->isChecked(), fixture.settings.localTranscriptHistoryEnabled());
    // The hosted history has to sit inside the page itself, so the search starts at the page.
    EXPECT_NE(page->findChild<LabelPage*>("history"), nullptr);
}

}  // namespace
}  // namespace farvox::settings
