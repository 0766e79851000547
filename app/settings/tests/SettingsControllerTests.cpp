/*
 * Drives the settings controller through SettingsFixture, whose fakes stand for the model,
 * permissions, app activation, login item and settings, and checks the resulting state and
 * recorded calls. Events enter either as controller calls or by publishing and notifying on the
 * fakes. Refreshing permissions only counts the request, so a test publishes the new reading
 * itself and can look at the state in between. The first two tests cover the section list and the
 * naming of shortcut targets without a controller.
 */
#include <gtest/gtest.h>

#include "app/settings/tests/SettingsTestSupport.h"

namespace farvox::settings {
namespace {

using testing::SettingsFixture;

TEST(SettingsSectionTest, SidebarListsEverySectionOnceInItsOwnOrder) {
    EXPECT_EQ(kSidebarOrder,
              (std::array{SettingsSection::mapping, SettingsSection::macros,
                          SettingsSection::statistics, SettingsSection::transcripts,
                          SettingsSection::connection, SettingsSection::privateFeature,
                          SettingsSection::permissions, SettingsSection::about}));
    EXPECT_EQ(sectionTitleKey(SettingsSection::mapping), "settings.section.buttons");
    // These two sections have an empty title key, unlike mapping, whose key also differs from its
    // enumerator's name.
    EXPECT_EQ(sectionTitleKey(SettingsSection::privateFeature), "");
    EXPECT_EQ(sectionTitleKey(SettingsSection::macros), "");
    EXPECT_EQ(settingsSectionFromRawValue("permissions"), SettingsSection::permissions);
    // The match is exact: a different case, a missing letter, a leading space or an empty text
    // gives no section.
    for (const auto* text : {"Permissions", "permission", " permissions", ""}) {
        EXPECT_EQ(settingsSectionFromRawValue(text), std::nullopt) << text;
    }
}

TEST(ShortcutEditingTargetTest, IsNamedByButtonAndPressKind) {
    EXPECT_EQ((ShortcutEditingTarget{foundation::RemoteButton::volumeUp,
                                     foundation::ButtonTrigger::longPress}
                   .id()),
              "volume_up-longPress");
}

TEST(SettingsControllerTest, StartsFromTheDefaultsWithTheGivenSection) {
    // Declared before the controller, so it is destroyed after it; the other tests keep this order
    // too.
    SettingsFixture fixture;
    auto controller = fixture.makeController({SettingsSection::permissions, {}, {}});
    SettingsState expected;
    expected.selectedSection = SettingsSection::permissions;
    // Comparing the whole state also catches a change in a field that the step should have left
    // alone.
    EXPECT_EQ(controller->state(), expected);

    controller->selectSection(SettingsSection::statistics);
    expected.selectedSection = SettingsSection::statistics;
    EXPECT_EQ(controller->state(), expected);
}

TEST(SettingsControllerTest, MacroEditorFlagGoesOffOnAppearLeavingMacrosAndDisappear) {
    SettingsFixture fixture;
    auto controller = fixture.makeController({SettingsSection::macros, {}, {}});
    // Set directly on the model, so that onAppear has a leftover flag to clear.
    fixture.model.macroEditorActive = true;
    controller->onAppear();
    EXPECT_FALSE(fixture.model.macroEditorActive);

    // Only the macro page's callback sets it while macros stays selected.
    controller->reportMacroBindingEditorActivity(true);
    // Selecting the section that is already open is not leaving it, so the flag must survive.
    controller->selectSection(SettingsSection::macros);
    EXPECT_TRUE(fixture.model.macroEditorActive);
    controller->reportMacroBindingEditorActivity(false);
    EXPECT_FALSE(fixture.model.macroEditorActive);
    // Switched on again, since the check after leaving macros would otherwise pass without
    // anything being cleared.
    controller->reportMacroBindingEditorActivity(true);

    controller->selectSection(SettingsSection::mapping);
    EXPECT_FALSE(fixture.model.macroEditorActive);

    controller->selectSection(SettingsSection::macros);
    controller->reportMacroBindingEditorActivity(true);
    controller->onDisappear();
    EXPECT_FALSE(fixture.model.macroEditorActive);
}

TEST(SettingsControllerTest, PermissionSnapshotFollowsTheSource) {
    SettingsFixture fixture;
    // Published before the controller exists, so the first checks show that it takes over the
    // current reading when it is built. The arguments are input monitoring, accessibility and
    // Bluetooth, in that order.
    fixture.permissions.publish(SettingsFixture::permissionsOf(true, false, false));
    auto controller = fixture.makeController();
    EXPECT_TRUE(controller->state().inputMonitoringGranted);
    EXPECT_FALSE(controller->state().accessibilityGranted);
    EXPECT_EQ(controller->state().bluetoothAuthorization, desktop::PermissionState::denied);

    controller->onAppear();
    // The count covers construction as well, so building the controller and onAppear together ask
    // for one refresh.
    EXPECT_EQ(fixture.permissions.refreshCount, 1);
    fixture.permissions.publish(SettingsFixture::permissionsOf(true, true, true));
    EXPECT_TRUE(controller->state().accessibilityGranted);
    EXPECT_EQ(controller->state().bluetoothAuthorization, desktop::PermissionState::granted);
}

// Switching button mapping on without both permissions waits for them; only an activation (or
// the reading it asked for) with both granted ends the wait, with one refresh of the voice
// trigger.
TEST(SettingsControllerTest, PendingMappingEnableEndsOnlyAtAnActivationWithBothPermissions) {
    SettingsFixture fixture;
    fixture.permissions.publish(SettingsFixture::permissionsOf(false, false));
    auto controller = fixture.makeController();
    controller->onAppear();
    controller->beginWaitingForMappingPermissions();

    fixture.permissions.publish(SettingsFixture::permissionsOf(false, true));
    // At this moment input monitoring is still missing, so the activation cannot end the wait; it
    // leaves the controller expecting one fresh reading.
    fixture.activation.becameActive.notify();
    EXPECT_TRUE(controller->state().isWaitingForMappingPermissions);
    EXPECT_TRUE(fixture.model.refreshVoiceTriggerCalls.empty());

    // The reading that activation asked for still lacks input monitoring.
    fixture.permissions.publish(SettingsFixture::permissionsOf(false, true, false));
    EXPECT_TRUE(controller->state().isWaitingForMappingPermissions);

    // Granted while away; nothing happens before the user comes back.
    fixture.permissions.publish(SettingsFixture::permissionsOf(true, true));
    // The previous publish used up the reading that the activation asked for. This one grants both
    // permissions, yet it counts as a change in the background and must not end the wait.
    EXPECT_TRUE(controller->state().isWaitingForMappingPermissions);
    EXPECT_TRUE(fixture.model.refreshVoiceTriggerCalls.empty());

    // Both permissions are already in the snapshot, so this activation ends the wait at once,
    // without another publish.
    fixture.activation.becameActive.notify();
    EXPECT_FALSE(controller->state().isWaitingForMappingPermissions);
    EXPECT_EQ(fixture.model.refreshVoiceTriggerCalls, std::vector<bool>{true});

    // No wait is left, so a further activation must not refresh the voice trigger a second time.
    fixture.activation.becameActive.notify();
    EXPECT_EQ(fixture.model.refreshVoiceTriggerCalls.size(), 1u);
}

TEST(SettingsControllerTest, PendingMappingEnableEndsWhenTheActivationsReadingArrives) {
    SettingsFixture fixture;
    fixture.permissions.publish(SettingsFixture::permissionsOf(false, true));
    auto controller = fixture.makeController();
    controller->beginWaitingForMappingPermissions();
    fixture.activation.becameActive.notify();
    EXPECT_TRUE(controller->state().isWaitingForMappingPermissions);
    // The first reading after the activation brings the missing permission, so it ends the wait
    // without a second activation. The same grant arriving after that reading would have to wait
    // for the next one.
    fixture.permissions.publish(SettingsFixture::permissionsOf(true, true));
    EXPECT_FALSE(controller->state().isWaitingForMappingPermissions);
    EXPECT_EQ(fixture.model.refreshVoiceTriggerCalls, std::vector<bool>{true});
}

TEST(SettingsControllerTest, ActivationRefreshesTheLoginItemWithItsFailureCleared) {
    SettingsFixture fixture;
    auto controller = fixture.makeController();
    // Changed behind the back of loginItems, whose status can show it only once the activation
    // makes it read the platform again.
    fixture.loginController.current = foundation::LoginItemPlatformStatus::enabled;
    fixture.activation.becameActive.notify();
    EXPECT_EQ(fixture.loginItems.status(), foundation::LoginItemRegistrationStatus::enabled);
    EXPECT_EQ(fixture.permissions.refreshCount, 1);
}

TEST(SettingsControllerTest, ShareEntryOpensAboutWithItsCardAndTheCardsCloseEachOther) {
    SettingsFixture fixture;
    auto controller = fixture.makeController();
    controller->openShareFromSidebar();
    EXPECT_EQ(controller->state().selectedSection, SettingsSection::about);
    // One optional holds the open card, so opening another replaces it, and toggling the open one
    // empties it.
    EXPECT_EQ(controller->state().expandedShareSection, SettingsSection::about);

    controller->toggleShareSection(SettingsSection::statistics);
    EXPECT_EQ(controller->state().expandedShareSection, SettingsSection::statistics);
    controller->toggleShareSection(SettingsSection::statistics);
    EXPECT_EQ(controller->state().expandedShareSection, std::nullopt);
}

TEST(SettingsControllerTest, ShareLinkFollowsTheInterfaceLanguage) {
    SettingsFixture fixture;
    auto controller = fixture.makeController();
    EXPECT_EQ(controller->shareURL(), "https://farvox.quobel.com/en/?from=linux_share");
    // The controller stays the same, so the link has to be worked out from the language at each
    // call, not kept from construction.
    fixture.localization.setLanguage(foundation::AppLanguage::simplifiedChinese);
    EXPECT_EQ(controller->shareURL(), "https://farvox.quobel.com/?from=linux_share");
}

// Each visit of the about page refreshes the update information silently, unless pre-release
// checks are on.
TEST(SettingsControllerTest, AboutVisitsRefreshOncePerVisitOnlyWithPreReleaseChecksOff) {
    SettingsFixture fixture;
    auto controller = fixture.makeController({SettingsSection::about, {}, {}});
    // Appearing with about already selected counts as a visit, so the first refresh comes without
    // any change of section.
    controller->onAppear();
    EXPECT_EQ(fixture.actions, std::vector<std::string>{"refreshUpdateInformation"});
    controller->selectSection(SettingsSection::about);
    EXPECT_EQ(fixture.actions.size(), 1u);
    controller->selectSection(SettingsSection::statistics);
    // Opening the share card from the sidebar enters about from statistics, so it counts as the
    // second visit.
    controller->openShareFromSidebar();
    EXPECT_EQ(fixture.actions.size(), 2u);

    fixture.settings.setChecksForPreReleaseUpdates(true);
    // Leaves about first; otherwise the next selection would be no new visit, and the unchanged
    // count would prove nothing about the pre-release setting.
    controller->selectSection(SettingsSection::permissions);
    controller->selectSection(SettingsSection::about);
    EXPECT_EQ(fixture.actions.size(), 2u);
}

}  // namespace
}  // namespace farvox::settings
