/*
 * Records button presses and voice sessions through the real settings, then checks the charts,
 * totals and ranking that StatisticsPresentation derives from them, in English and Chinese. A page
 * test at the end clicks the period buttons and reads the charts on screen. Input times are in UTC
 * while days and weeks are those of Berlin, one hour ahead in winter, so a bar starts at 23:00 UTC
 * of the day before. The shown days and weeks count back from the scheduler's clock.
 */
#include <gtest/gtest.h>
#include <QPushButton>
#include <QTest>

#include "app/settings/SettingsPages.h"
#include "app/settings/SettingsView.h"
#include "app/settings/StatisticsPresentation.h"
#include "app/settings/tests/SettingsTestSupport.h"
#include "app/ui/UsageBarChart.h"
#include "platform/core/Iso8601.h"
#include "platform/testsupport/qt/QtTestSupport.h"

namespace farvox::settings {
namespace {

using namespace StatisticsPresentation;
using foundation::AppLanguage;
using testing::SettingsFixture;

// The fixture's clock stands at Friday 2027-01-15 09:00 in Berlin; weeks start on Monday.
struct StatisticsFixture : SettingsFixture {
    // Zone, locale and first weekday match the calendar in SettingsFixture::dependencies(), so
    // usage is recorded by the same day and week limits that the page shows.
    foundation::UsageCalendar calendar{"Europe/Berlin", "en_US", 2};

    core::WallTime at(const char* iso) const { return *core::parseIso8601(iso); }
    // The time given is the end of the session; the length is in seconds and may have a fraction.
    void voice(const char* endedAt, double seconds) {
        settings.recordVoiceSession(std::nullopt, at(endedAt), seconds,
                                    foundation::UsageEventSource::bluetoothRemote, calendar);
    }
    void presses(const char* when, int count) {
        for (int i = 0; i < count; ++i) {
            settings.recordButtonPress(foundation::UsageControl::of(foundation::RemoteButton::ok),
                                       foundation::UsageEventSource::bluetoothRemote, at(when),
                                       calendar);
        }
    }
    void use(AppLanguage language) {
        settings.setApplicationLanguage(language);
        localization.setLanguage(language);
    }
};

std::vector<std::string> labels(const std::vector<ui::UsageChartPoint>& points) {
    std::vector<std::string> result;
    for (const auto& point : points) {
        result.push_back(point.label);
    }
    return result;
}

std::vector<std::string> durationLabels(const std::vector<ui::UsageChartPoint>& points) {
    std::vector<std::string> result;
    for (const auto& point : points) {
        result.push_back(point.voiceDurationLabel);
    }
    return result;
}

TEST(StatisticsPresentationTest, WithoutUsageEveryBarIsZeroAndTheRankingEmpty) {
    StatisticsFixture fixture;
    const auto now = fixture.scheduler.now();
    struct Case {
        AppLanguage language;
        std::vector<std::string> weekdays;
        std::vector<std::string> weeks;
        Totals totals;
    };
    // Today is Friday 15 January, so seven days reach back to Saturday the 9th. The current week
    // starts on Monday 1/11, and six weeks before that is 11/30.
    for (const auto& c :
         std::vector<Case>{{AppLanguage::english,
                            {"Sat", "Sun", "Mon", "Tue", "Wed", "Thu", "Fri"},
                            {"11/30", "12/7", "12/14", "12/21", "12/28", "1/4", "1/11"},
                            {"0", "0 s"}},
                           {AppLanguage::simplifiedChinese,
                            {"周六", "周日", "周一", "周二", "周三", "周四", "周五"},
                            {"11/30", "12/7", "12/14", "12/21", "12/28", "1/4", "1/11"},
                            {"0", "0 秒"}}}) {
        fixture.use(c.language);
        const auto daily =
            lastSevenDaysChartPoints(fixture.settings, now, fixture.calendar, fixture.localization);
        const auto weekly =
            weeklyHistoryChartPoints(fixture.settings, now, fixture.calendar, fixture.localization);
        EXPECT_EQ(labels(daily), c.weekdays);
        EXPECT_EQ(labels(weekly), c.weeks);
        for (const auto* points : {&daily, &weekly}) {
            for (const auto& point : *points) {
                EXPECT_EQ(point.buttonPressCount, 0);
                EXPECT_EQ(point.buttonPressCountLabel, "0");
                // An empty bar reads 0:00, in clock form, while the empty total below reads 0 s,
                // with its unit.
                EXPECT_EQ(point.voiceDurationLabel, "0:00");
            }
        }
        EXPECT_EQ(totals(fixture.settings, now, fixture.calendar, fixture.localization), c.totals);
        EXPECT_TRUE(rankingRows(fixture.settings.voiceSessionRanking(), fixture.calendar,
                                fixture.localization)
                        .empty());
    }
}

TEST(StatisticsPresentationTest, DailyBarsCarryTheDaysFigures) {
    StatisticsFixture fixture;
    // 07:00 UTC is 08:00 in Berlin, an hour before the fixture's clock, so these presses fall on
    // today, the last bar.
    fixture.presses("2027-01-15T07:00:00Z", 1234);
    fixture.voice("2027-01-14T12:00:00Z", 3725.4);
    fixture.voice("2027-01-09T12:00:00Z", 59.5);
    const auto daily = lastSevenDaysChartPoints(fixture.settings, fixture.scheduler.now(),
                                                fixture.calendar, fixture.localization);
    ASSERT_EQ(daily.size(), 7u);
    EXPECT_EQ(daily[6].buttonPressCount, 1234);
    EXPECT_EQ(daily[6].buttonPressCountLabel, "1,234");
    // 59.5 s rounds up to a full minute, 1:00, on Saturday the 9th; 3725.4 s rounds to 3725, which
    // is 1 h, 2 min and 5 s, on Thursday the 14th.
    EXPECT_EQ(durationLabels(daily), (std::vector<std::string>{"1:00", "0:00", "0:00", "0:00",
                                                               "0:00", "1:02:05", "0:00"}));
    EXPECT_DOUBLE_EQ(daily[5].voiceDuration, 3725.4);
    // The first bar starts at midnight in Berlin on the 9th, which is 23:00 UTC on the 8th.
    EXPECT_EQ(daily[0].date, fixture.at("2027-01-08T23:00:00Z"));
}

// Each weekly text is a whole share of the rounded total: three half seconds make 2 s, not 3.
TEST(StatisticsPresentationTest, WeeklyDurationTextsAddUpToTheRoundedTotal) {
    StatisticsFixture fixture;
    fixture.voice("2026-12-15T12:00:00Z", 0.5);
    fixture.voice("2026-12-29T12:00:00Z", 0.5);
    fixture.voice("2027-01-12T12:00:00Z", 0.5);
    const auto weekly = weeklyHistoryChartPoints(fixture.settings, fixture.scheduler.now(),
                                                 fixture.calendar, fixture.localization);
    // The total of 1.5 s rounds to 2. Rounded alone, each 0.5 would read 0:01 and the texts would
    // add up to 3, so the two whole seconds go to the first two of the equal parts and the last
    // reads 0:00.
    EXPECT_EQ(durationLabels(weekly),
              (std::vector<std::string>{"0:00", "0:00", "0:01", "0:00", "0:01", "0:00", "0:00"}));
    // The value behind the bar keeps the half second that its text leaves out.
    EXPECT_DOUBLE_EQ(weekly[6].voiceDuration, 0.5);
    EXPECT_EQ(weekly[6].date, fixture.at("2027-01-10T23:00:00Z"));
}

TEST(StatisticsPresentationTest, UsageBeforeTheShownWeeksMakesAnEarlierBarFirst) {
    StatisticsFixture fixture;
    fixture.presses("2026-10-01T12:00:00Z", 3);
    for (const auto language : {AppLanguage::english, AppLanguage::simplifiedChinese}) {
        fixture.use(language);
        const auto weekly = weeklyHistoryChartPoints(fixture.settings, fixture.scheduler.now(),
                                                     fixture.calendar, fixture.localization);
        // Seven weeks plus one bar for what came before 11/30; without such usage there are seven,
        // as in the test without usage.
        ASSERT_EQ(weekly.size(), 8u);
        EXPECT_EQ(weekly[0].label, language == AppLanguage::english ? "Earlier" : "更早");
        // The earlier bar has no first day of its own, so it takes the lowest time point, which
        // sorts ahead of the weeks.
        EXPECT_EQ(weekly[0].date, core::WallTime::min());
        EXPECT_EQ(weekly[0].buttonPressCountLabel, "3");
        EXPECT_EQ(weekly[1].label, "11/30");
    }
}

TEST(StatisticsPresentationTest, TotalsAndRankingInBothLanguages) {
    StatisticsFixture fixture;
    fixture.presses("2027-01-15T07:00:00Z", 1001);
    // The sessions sum to 4180 s, or 1 h 9 min 40 s, and a total of an hour or more drops the
    // seconds: 1 h 9 min. The longest, 4000 s, is 1:06:40, while 90.4 and 59.6 round to 1:30 and
    // 1:00. The last column of the expected rows is true for the first three places and false for
    // the fourth.
    fixture.voice("2027-01-10T20:15:00Z", 4000.0);
    fixture.voice("2027-01-11T08:05:00Z", 90.4);
    fixture.voice("2027-01-12T08:05:00Z", 59.6);
    fixture.voice("2027-01-13T08:05:00Z", 30);
    struct Case {
        AppLanguage language;
        Totals totals;
        std::vector<RankingRow> rows;
    };
    // The English times hold U+202F, a narrow no-break space, before AM and PM; a plain space
    // would not compare equal.
    for (const auto& c : std::vector<Case>{{AppLanguage::english,
                                            {"1,001", "1 h 9 min"},
                                            {{"#1", "1:06:40", "Jan 10, 2027, 9:15\u202fPM", true},
                                             {"#2", "1:30", "Jan 11, 2027, 9:05\u202fAM", true},
                                             {"#3", "1:00", "Jan 12, 2027, 9:05\u202fAM", true},
                                             {"#4", "0:30", "Jan 13, 2027, 9:05\u202fAM", false}}},
                                           {AppLanguage::simplifiedChinese,
                                            {"1,001", "1 小时 9 分钟"},
                                            {{"#1", "1:06:40", "2027年1月10日 21:15", true},
                                             {"#2", "1:30", "2027年1月11日 09:05", true},
                                             {"#3", "1:00", "2027年1月12日 09:05", true},
                                             {"#4", "0:30", "2027年1月13日 09:05", false}}}}) {
        fixture.use(c.language);
        EXPECT_EQ(totals(fixture.settings, fixture.scheduler.now(), fixture.calendar,
                         fixture.localization),
                  c.totals);
        EXPECT_EQ(rankingRows(fixture.settings.voiceSessionRanking(), fixture.calendar,
                              fixture.localization),
                  c.rows);
    }
}

// The period buttons switch the page between the daily charts, the weekly charts and the totals.
TEST(StatisticsPageTest, PeriodButtonsSwitchThePeriodView) {
    StatisticsFixture fixture;
    QApplication& application = testsupport::testApplication();
    (void)application;
    // Only the chart is real, because the test reads its content back; the other hosted pages are
    // null, and the test stays on the statistics page.
    struct Hosted final : HostedSettingsPages {
        std::unique_ptr<SettingsPage> makeHostedPage(SettingsSection,
                                                     SettingsController&) override {
            return nullptr;
        }
        std::unique_ptr<SettingsPage> makeTranscriptHistory() override { return nullptr; }
        std::string featureSectionTitle(SettingsSection) override { return "Feature"; }
        QWidget* makeUsageBarChart(ui::UsageBarChart::Content content, QWidget* parent) override {
            return new ui::UsageBarChart(std::move(content), parent);
        }
    } hosted;
    ui::FakePasteboard pasteboard;
    SettingsPages pages(hosted, pasteboard);
    auto controller = fixture.makeController({SettingsSection::statistics, {}, {}});
    SettingsView view(*controller, pages, fixture.scheduler, QSize(0, 0));
    view.resize(1020, 772);
    view.show();
    // More than one widget may bear a name, so the one not hidden within the view is taken, or
    // null if there is none. Each check looks it up again, since a click can change which one that
    // is.
    const auto visible = [&](const char* name) -> QWidget* {
        for (auto* widget : view.currentPage()->findChildren<QWidget*>(name)) {
            if (widget->isVisibleTo(&view)) {
                return widget;
            }
        }
        return nullptr;
    };
    ASSERT_NE(visible("pressChart"), nullptr);
    EXPECT_EQ(static_cast<ui::UsageBarChart*>(visible("pressChart"))->content().points.size(), 7u);
    EXPECT_NE(visible("rankingEmpty"), nullptr);

    QTest::mouseClick(static_cast<QPushButton*>(visible("period.total")), Qt::LeftButton);
    // Work that the click has queued must run before the page is looked at.
    fixture.scheduler.runUntilIdle();
    EXPECT_EQ(controller->state().selectedUsagePeriod, foundation::UsageStatisticsPeriod::total);
    EXPECT_EQ(visible("pressChart"), nullptr);
    EXPECT_NE(visible("totalPresses"), nullptr);
    EXPECT_TRUE(static_cast<QPushButton*>(visible("period.total"))->isChecked());

    QTest::mouseClick(static_cast<QPushButton*>(visible("period.thisWeek")), Qt::LeftButton);
    fixture.scheduler.runUntilIdle();
    EXPECT_EQ(controller->state().selectedUsagePeriod, foundation::UsageStatisticsPeriod::thisWeek);
    auto* weekly = static_cast<ui::UsageBarChart*>(visible("voiceChart"));
    ASSERT_NE(weekly, nullptr);
    // The first label tells which period is on show: 11/30 is a week, Sat a day.
    EXPECT_EQ(weekly->content().points.front().label, "11/30");

    QTest::mouseClick(static_cast<QPushButton*>(visible("period.today")), Qt::LeftButton);
    fixture.scheduler.runUntilIdle();
    EXPECT_EQ(
        static_cast<ui::UsageBarChart*>(visible("voiceChart"))->content().points.front().label,
        "Sat");
}

}  // namespace
}  // namespace farvox::settings
