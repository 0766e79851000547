/*
 * Checks the text forms of counts, durations and dates in English and Chinese against tables of
 * input and expected text. Counts, clock durations and dates are formatted from plain arguments;
 * usage durations take their words from the localization store, so that test needs the fixture.
 */
#include <gtest/gtest.h>

#include "app/settings/UsageFormatting.h"
#include "app/settings/tests/SettingsTestSupport.h"
#include "platform/core/Iso8601.h"

namespace farvox::settings {
namespace {

using namespace UsageFormatting;

TEST(UsageFormattingTest, CountsAreGroupedAsTheLocaleGroupsThem) {
    struct Case {
        std::uint64_t count;
        const char* english;
        const char* chinese;
    };
    // The largest count has 20 digits; a detour through a signed integer or a double would change
    // it.
    for (const auto& c : std::vector<Case>{
             {0, "0", "0"},
             {999, "999", "999"},
             {1234567, "1,234,567", "1,234,567"},
             {UINT64_MAX, "18,446,744,073,709,551,615", "18,446,744,073,709,551,615"}}) {
        EXPECT_EQ(formattedCount(c.count, "en"), c.english);
        EXPECT_EQ(formattedCount(c.count, "zh-Hans"), c.chinese);
    }
}

TEST(UsageFormattingTest, ClockDurationsHaveNoDayUnit) {
    // Hours simply go on: 90000 s is 25:00:00. Minutes are padded to two digits only once hours
    // are shown, and a negative length counts as zero.
    const std::vector<std::pair<std::int64_t, const char*>> cases{
        {0, "0:00"},       {59, "0:59"},
        {61, "1:01"},      {3599, "59:59"},
        {3600, "1:00:00"}, {90000, "25:00:00"},
        {-5, "0:00"},      {INT64_MAX, "2562047788015215:30:07"}};
    for (const auto& [seconds, text] : cases) {
        EXPECT_EQ(clockDurationText(seconds), text) << seconds;
    }
}

TEST(UsageFormattingTest, TotalDurationsRoundAndPickTheirUnitInBothLanguages) {
    testing::SettingsFixture fixture;
    struct Case {
        double seconds;
        const char* english;
        const char* chinese;
    };
    // Rounding comes before the choice of unit: 59.5 becomes 60 and so 1 min 0 s. From an hour up
    // the seconds are cut off, so 3659 s, or 1 h 0 min 59 s, reads 1 h 0 min.
    const std::vector<Case> cases{
        {0, "0 s", "0 秒"},
        {-3, "0 s", "0 秒"},
        {59.4, "59 s", "59 秒"},
        {59.5, "1 min 0 s", "1 分 0 秒"},
        {3599.4, "59 min 59 s", "59 分 59 秒"},
        {3600, "1 h 0 min", "1 小时 0 分钟"},
        {3659, "1 h 0 min", "1 小时 0 分钟"},
        {4'000'000 * 3600.0, "4,000,000 h 0 min", "4,000,000 小时 0 分钟"}};
    for (const auto& c : cases) {
        fixture.localization.setLanguage(foundation::AppLanguage::english);
        EXPECT_EQ(usageDurationText(c.seconds, fixture.localization), c.english) << c.seconds;
        fixture.localization.setLanguage(foundation::AppLanguage::simplifiedChinese);
        EXPECT_EQ(usageDurationText(c.seconds, fixture.localization), c.chinese) << c.seconds;
    }
}

TEST(UsageFormattingTest, DatesFollowTheLocaleAndTheTimeZone) {
    // Sunday 2026-12-13 23:30 UTC is Monday 00:30 in Berlin.
    const auto date = *core::parseIso8601("2026-12-13T23:30:00Z");
    EXPECT_EQ(skeletonDateText(date, "EEE", "en", "Europe/Berlin"), "Mon");
    EXPECT_EQ(skeletonDateText(date, "EEE", "zh-Hans", "Europe/Berlin"), "周一");
    // The same instant is still Sunday in UTC, so the zone argument decides the day.
    EXPECT_EQ(skeletonDateText(date, "EEE", "en", "UTC"), "Sun");
    EXPECT_EQ(skeletonDateText(date, "Md", "en", "Europe/Berlin"), "12/14");
    EXPECT_EQ(skeletonDateText(date, "Md", "zh-Hans", "Europe/Berlin"), "12/14");
    // The space before AM is U+202F, a narrow no-break space.
    EXPECT_EQ(dateTimeText(date, "en", "Europe/Berlin"), "Dec 14, 2026, 12:30\u202fAM");
    EXPECT_EQ(dateTimeText(date, "zh-Hans", "Europe/Berlin"), "2026年12月14日 00:30");
}

}  // namespace
}  // namespace farvox::settings
