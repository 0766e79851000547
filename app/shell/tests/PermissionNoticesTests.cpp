// The permission requests of the remote's buttons as the desktop's notifications, in both
// languages.
#include "app/shell/PermissionNotices.h"

#include <gtest/gtest.h>

#include "app/foundation/LocalizationStore.h"
#include "platform/fake/FakeUserNotifications.h"

namespace farvox::shell {
namespace {

using remote::MissingPermission;
using Notification = fake::FakeUserNotifications::Notification;

// Runs the requests through a new PermissionNotices and returns what it posted. Each call starts
// with no memory of earlier requests, so one call's "already told" cannot silence the next. The
// key lookup refers to the local store, which is declared first and so outlives the notices.
std::vector<Notification> noticesIn(foundation::AppLanguage language,
                                    const std::vector<MissingPermission>& requests) {
    // The language setting always answers with the given language and ignores writes. The system
    // list stays English, so Chinese texts can only come from the setting.
    foundation::LocalizationStore localization{
        foundation::LanguageSetting{[language] { return language; },
                                    [](foundation::AppLanguage) {}},
        foundation::StringTableBundle::builtIn(),
        [] { return std::vector<std::string>{"en_US.UTF-8"}; }};
    fake::FakeUserNotifications notifications;
    PermissionNotices notices(notifications,
                              [&](std::string_view key) { return localization.string(key); });
    for (const auto permission : requests) {
        notices.request(permission);
    }
    return notifications.posted;
}

// Four requests for two permissions give two notices, in the order the permissions were first
// asked for.
TEST(PermissionNotices, EachMissingPermissionIsNamedOnceWithHowToGiveIt) {
    const auto posted =
        noticesIn(foundation::AppLanguage::english,
                  {MissingPermission::inputMonitoring, MissingPermission::accessibility,
                   MissingPermission::inputMonitoring, MissingPermission::accessibility});
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0].title, "Farvox cannot read the remote's buttons");
    // The body must name the device paths and the rules file, which are what the user needs to
    // grant access.
    for (const auto* part : {"/dev/input", "/dev/hidraw", "70-farvox-remote.rules"}) {
        EXPECT_NE(posted[0].body.find(part), std::string::npos) << part;
    }
    EXPECT_EQ(posted[1].title, "Farvox cannot control other applications");
    for (const auto* part : {"AT-SPI", "toolkit-accessibility true", "X11"}) {
        EXPECT_NE(posted[1].body.find(part), std::string::npos) << part;
    }
}

TEST(PermissionNotices, TheNoticesFollowTheApplicationLanguage) {
    // Accessibility comes first here, the reverse of the test above, so index 0 is the
    // accessibility notice in both results.
    const std::vector<MissingPermission> both{MissingPermission::accessibility,
                                              MissingPermission::inputMonitoring};
    const auto english = noticesIn(foundation::AppLanguage::english, both);
    const auto chinese = noticesIn(foundation::AppLanguage::simplifiedChinese, both);
    ASSERT_EQ(chinese.size(), 2u);
    EXPECT_EQ(chinese[0].title, "Farvox 无法控制其他应用");
    EXPECT_EQ(chinese[1].title, "Farvox 无法读取遥控器按键");
    for (std::size_t i = 0; i < chinese.size(); ++i) {
        // Differing bodies show that the text below the title is translated too; technical names
        // such as AT-SPI stay as they are.
        EXPECT_NE(chinese[i].body, english[i].body);
        EXPECT_NE(chinese[i].body.find(i == 0 ? "AT-SPI" : "/dev/hidraw"), std::string::npos);
    }
}

}  // namespace
}  // namespace farvox::shell
