// The notice of preferences that could not be read, in both languages.
#include "app/shell/PreferencesNotice.h"

#include <gtest/gtest.h>

#include "platform/fake/FakeUserNotifications.h"

namespace farvox::shell {
namespace {

// The file name ends in a number, so the notice must give the exact path it was handed and not one
// rebuilt from the usual preferences name.
TEST(PreferencesNotice, NamesTheKeptFileInTheApplicationLanguage) {
    const std::filesystem::path kept = "/home/u/.config/Farvox/defaults.json.unreadable-2";
    // Gathers one notice per language, English at index 0 and Chinese at index 1, for comparison
    // after the loop.
    std::vector<fake::FakeUserNotifications::Notification> posted;
    for (const auto language :
         {foundation::AppLanguage::english, foundation::AppLanguage::simplifiedChinese}) {
        foundation::LocalizationStore localization{
            foundation::LanguageSetting{[language] { return language; },
                                        [](foundation::AppLanguage) {}},
            foundation::StringTableBundle::builtIn(),
            [] { return std::vector<std::string>{"en_US.UTF-8"}; }};
        fake::FakeUserNotifications notifications;
        postUnreadablePreferencesNotice(notifications, localization, kept);
        // Exactly one notice is expected, and front() below needs the list not to be empty.
        ASSERT_EQ(notifications.posted.size(), 1u);
        posted.push_back(notifications.posted.front());
    }
    EXPECT_EQ(posted[0].title, "Farvox started with default settings");
    EXPECT_EQ(posted[1].title, "Farvox 已使用默认设置启动");
    // The path must appear whole in both languages, while the text around it differs.
    for (const auto& notice : posted) {
        EXPECT_NE(notice.body.find(kept.string()), std::string::npos) << notice.body;
    }
    EXPECT_NE(posted[0].body, posted[1].body);
}

}  // namespace
}  // namespace farvox::shell
