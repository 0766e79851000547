/*
 * Draws the statistics section from the controller's state and the stored figures. A build fills
 * the header with the period picker, then stacks the share panel, the totals or two charts, and
 * the ranking into the content. Picking a period changes nothing here directly: it goes to the
 * controller, and the selection is read back from its state on the next build. The figures come
 * ready as texts and chart points from StatisticsPresentation, so this code only lays them out.
 * The share panel and the chart factory are members and outlast the widgets of a single build.
 */
#include "app/settings/StatisticsPage.h"

#include <QButtonGroup>

#include "app/settings/StatisticsPresentation.h"
#include "app/ui/ChoiceButton.h"
#include "app/ui/GlassLook.h"
#include "app/ui/GlassPanel.h"
#include "app/ui/PageHeader.h"
#include "app/ui/StatusPill.h"
#include "app/ui/UsageStatisticCard.h"

namespace farvox::settings {

using namespace PageBuilding;
using foundation::UsageStatisticsPeriod;

namespace {

// Makes one button of the period picker. It is checked here, before the caller connects to its
// toggled signal, so building the picker does not report a choice to the controller. It has no
// parent yet; the layout it is added to gives it one.
QPushButton* periodButton(const QString& title, bool selected, const QPalette& palette) {
    auto* result = new ui::ChoiceButton(title);
    result->setFixedSize(92, 38);
    result->setChecked(selected);
    result->setCursor(Qt::PointingHandCursor);
    QFont font = result->font();
    font.setPixelSize(15);
    font.setWeight(QFont::DemiBold);
    result->setFont(font);
    const QColor accent = accentColor(palette);
    // The colours are written into the style as fixed values, so the button follows a changed
    // palette only when it is built again. The unselected border uses the #AARRGGBB form because a
    // plain name() would drop its 0.65 opacity.
    const QString style =
        selected
            ? QStringLiteral(
                  "QPushButton { color: white; background: %1; border: 1px solid "
                  "%1; border-radius: 10px; }")
                  .arg(accent.name())
            : QStringLiteral(
                  "QPushButton { color: %1; background: %2; border: 1px solid %3; "
                  "border-radius: 10px; }")
                  .arg(palette.color(QPalette::WindowText).name(),
                       palette.color(QPalette::Base).name(),
                       ui::withOpacity(palette.color(QPalette::Mid), 0.65).name(QColor::HexArgb));
    result->setStyleSheet(style);
    return result;
}

}  // namespace

StatisticsPage::StatisticsPage(SettingsController& controller, ui::Pasteboard& pasteboard,
                               ui::UsageBarChartFactory charts, QWidget* parent)
    : ScaffoldPage(parent),
      controller_(controller),
      share_(controller, pasteboard, SettingsSection::statistics),
      charts_(std::move(charts)) {
    setObjectName("statisticsPage");
}

// Reads the period once at the top and decides everything below by it: the checked button, and
// whether totals, days or weeks are shown. The widgets are made without a parent and get one
// through the layouts they are added to.
void StatisticsPage::build(QHBoxLayout* header, QVBoxLayout* content) {
    auto& d = controller_.dependencies();
    const auto& localization = d.localization;
    const auto t = [&](std::string_view key) { return q(localization.string(key)); };
    const auto period = controller_.state().selectedUsagePeriod;

    header->addWidget(new ui::PageHeader(t("statistics.page.title")));
    // This stretch pushes whatever follows to the right edge. On a wide page that is the picker
    // and the pill; on a narrow one they go into their own row, which needs its own stretch
    // further down.
    header->addStretch(1);
    // Beside the title; on a narrow page, in a row of their own above the content.
    auto* controls = header;
    if (isNarrow()) {
        controls = new QHBoxLayout;
        controls->setSpacing(14);
        content->addLayout(controls);
    } else {
        header->addSpacing(20);
    }
    auto* picker = new QHBoxLayout;
    picker->setSpacing(8);
    // One period at a time, however it is chosen.
    auto* choice = new QButtonGroup(this);
    const std::pair<UsageStatisticsPeriod, const char*> periods[] = {
        {UsageStatisticsPeriod::today, "statistics.period.today"},
        {UsageStatisticsPeriod::thisWeek, "statistics.period.this_week"},
        {UsageStatisticsPeriod::total, "statistics.period.total"}};
    for (const auto& [value, key] : periods) {
        auto* button = periodButton(t(key), value == period, palette());
        button->setObjectName(q(std::string("period.") + std::string(foundation::rawValue(value))));
        const auto chosen = value;
        choice->addButton(button);
        // toggled also fires when the keyboard or the group changes the choice, which clicked
        // would not always cover. One change gives two signals, off for the old button and on for
        // the new one; only the second is passed on, so the controller hears of it once.
        connect(button, &QPushButton::toggled, this, [this, chosen](bool on) {
            if (on) {
                controller_.selectUsagePeriod(chosen);
            }
        });
        picker->addWidget(button);
    }
    controls->addLayout(picker);
    // On a narrow page the stretch sits between picker and pill, so the picker stays left and the
    // pill goes right.
    if (isNarrow()) {
        controls->addStretch(1);
    }
    controls->addWidget(
        new ui::StatusPill(t("about.privacy.local_only"), tintColor(StatusTint::green, palette())));

    content->addWidget(share_.build());
    // Calendar and time are taken once per build, so the figures drawn together rest on the same
    // moment and time zone even if midnight passes meanwhile.
    const auto calendar = d.calendar();
    const auto now = d.clock.now();
    // The total has no series of dates to draw, so it gets two cards with finished texts in place
    // of the charts.
    if (period == UsageStatisticsPeriod::total) {
        const auto totals = StatisticsPresentation::totals(d.settings, now, calendar, localization);
        auto* panel = new ui::GlassPanel;
        panel->setObjectName("totals");
        panel->setMinimumHeight(330);
        auto* row = new QHBoxLayout;
        row->setSpacing(14);
        auto* presses = new ui::UsageStatisticCard(
            "button.programmable", t("statistics.metric.button_count"), q(totals.buttonPressCount),
            tintColor(StatusTint::blue, palette()));
        presses->setObjectName("totalPresses");
        auto* voice = new ui::UsageStatisticCard("waveform", t("statistics.metric.voice_duration"),
                                                 q(totals.voiceDuration),
                                                 tintColor(StatusTint::orange, palette()));
        voice->setObjectName("totalVoice");
        row->addWidget(presses);
        row->addWidget(voice);
        panel->contentLayout()->addLayout(row);
        panel->contentLayout()->addStretch(1);
        content->addWidget(panel);
    } else {
        const bool daily = period == UsageStatisticsPeriod::today;
        // Both charts get the same points. Each point carries the press count as well as the voice
        // duration, and the metric passed with it tells the chart which one to draw, so the bars
        // of the two charts cover the same dates.
        const auto points = daily ? StatisticsPresentation::lastSevenDaysChartPoints(
                                        d.settings, now, calendar, localization)
                                  : StatisticsPresentation::weeklyHistoryChartPoints(
                                        d.settings, now, calendar, localization);
        const QString subtitle =
            t(daily ? "statistics.chart.last_seven_days" : "statistics.chart.weekly_history");
        auto* row = new QHBoxLayout;
        row->setSpacing(14);
        auto* presses = charts_(
            {t("statistics.metric.button_count"), subtitle, "button.programmable", points,
             ui::UsageChartMetric::buttonPressCount, tintColor(StatusTint::blue, palette())},
            nullptr);
        presses->setObjectName("pressChart");
        auto* voice =
            charts_({t("statistics.metric.voice_duration"), subtitle, "waveform", points,
                     ui::UsageChartMetric::voiceDuration, tintColor(StatusTint::orange, palette())},
                    nullptr);
        voice->setObjectName("voiceChart");
        // Equal stretch shares the width between the charts, and the top alignment lets each keep
        // its own height instead of being stretched to the taller one.
        row->addWidget(presses, 1, Qt::AlignTop);
        row->addWidget(voice, 1, Qt::AlignTop);
        content->addLayout(row);
    }
    // The ranking is added for every period and is not told which one is selected, so it stays the
    // same when the picker changes.
    content->addWidget(rankingPanel(calendar));
}

// Builds the heading first and then either a note or the list, so an empty ranking still shows its
// title and description. The calendar comes from build() and supplies the time zone of the end
// times.
QWidget* StatisticsPage::rankingPanel(const foundation::UsageCalendar& calendar) {
    auto& d = controller_.dependencies();
    const auto& localization = d.localization;
    const auto t = [&](std::string_view key) { return q(localization.string(key)); };
    const QColor orange = tintColor(StatusTint::orange, palette());

    auto* panel = new ui::GlassPanel;
    panel->setObjectName("ranking");
    auto* column = panel->contentLayout();
    column->setSpacing(14);
    auto* heading = new QHBoxLayout;
    heading->setSpacing(10);
    heading->addWidget(tintedSymbol("trophy.fill", orange, 16, 32));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(text(t("statistics.voice_ranking.title"), TextStyle::headline));
    texts->addWidget(text(t("statistics.voice_ranking.description"), TextStyle::caption, true));
    heading->addLayout(texts, 1);
    column->addLayout(heading);

    const auto rows = StatisticsPresentation::rankingRows(d.settings.voiceSessionRanking(),
                                                          calendar, localization);
    // Without sessions the note takes the place of the list, and the early return leaves the list
    // out altogether.
    if (rows.empty()) {
        auto* empty = text(t("statistics.voice_ranking.empty"), TextStyle::callout, true);
        empty->setObjectName("rankingEmpty");
        empty->setAlignment(Qt::AlignCenter);
        empty->setMinimumHeight(72);
        column->addWidget(empty);
        return panel;
    }
    auto* list = new QVBoxLayout;
    list->setSpacing(0);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        auto* line = new QWidget;
        line->setObjectName("rankingRow");
        auto* layout = new QHBoxLayout(line);
        layout->setContentsMargins(0, 9, 0, 9);
        layout->setSpacing(12);
        auto* rank = sizedText(q(rows[i].rank), 13, QFont::DemiBold, !rows[i].highlighted);
        rank->setObjectName("rank");
        // The fixed width makes the durations start at the same place in each row, whether the
        // rank reads "#1" or "#10".
        rank->setFixedWidth(36);
        if (rows[i].highlighted) {
            // Changes a copy of the label's own palette, so only its text colour turns orange and
            // the other colour roles stay as they were.
            QPalette colored = rank->palette();
            colored.setColor(QPalette::WindowText, orange);
            rank->setPalette(colored);
        }
        layout->addWidget(rank);
        auto* duration = sizedText(q(rows[i].duration), 13, QFont::DemiBold);
        duration->setObjectName("duration");
        layout->addWidget(duration);
        // Takes up the free width, so the end time stands at the right edge; the spacing after it
        // keeps at least 12 pixels between the texts when the row is tight.
        layout->addStretch(1);
        layout->addSpacing(12);
        auto* ended = text(q(rows[i].endedAt), TextStyle::caption, true);
        ended->setObjectName("endedAt");
        layout->addWidget(ended);
        list->addWidget(line);
        // A divider goes between rows but not after the last one: three rows get two dividers.
        if (i + 1 < rows.size()) {
            list->addWidget(divider());
        }
    }
    column->addLayout(list);
    return panel;
}

}  // namespace farvox::settings
