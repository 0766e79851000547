#include <gtest/gtest.h>

#include <QLabel>

#include "app/shell/StandInSettingsPageFactory.h"
#include "app/shell/tests/Fakes.h"

using namespace farvox;
using namespace farvox::shell;
using namespace farvox::shell::testing;

namespace {

struct PageTexts {
    QString title;
    QString text;
};

PageTexts textsOf(const SettingsPage& page) {
    return {page.findChild<QLabel*>("title")->text(), page.findChild<QLabel*>("text")->text()};
}

}  // namespace

TEST(StandInSettingsPageFactory, EachPageNamesItsSectionAndSaysItIsNotBuiltYet) {
    ShellHarness h;
    h.makeSettings();
    h.settings->setApplicationLanguage(foundation::AppLanguage::english);
    StandInSettingsPageFactory factory(*h.localization);
    struct Case {
        SettingsSection section;
        const char* title;
    };
    for (const auto& [section, title] :
         std::vector<Case>{{SettingsSection::connection, "Connection"},
                           {SettingsSection::privateFeature, "AI Polish"},
                           {SettingsSection::mapping, "Buttons"},
                           {SettingsSection::about, "About"}}) {
        const auto page = factory.makePage(section);
        const auto texts = textsOf(*page);
        EXPECT_EQ(texts.title.toStdString(), title);
        EXPECT_EQ(
            texts.text.toStdString(),
            std::string("This page is not built yet. It will show the ") + title + " settings.");
    }
}

TEST(StandInSettingsPageFactory, RetranslateWritesTheTextsInTheNewLanguage) {
    ShellHarness h;
    h.makeSettings();
    h.settings->setApplicationLanguage(foundation::AppLanguage::english);
    StandInSettingsPageFactory factory(*h.localization);
    const auto page = factory.makePage(SettingsSection::transcripts);
    EXPECT_EQ(textsOf(*page).title.toStdString(), "Transcripts");
    h.localization->setLanguage(foundation::AppLanguage::simplifiedChinese);
    page->retranslate();
    EXPECT_EQ(textsOf(*page).title.toStdString(), "转写记录");
    EXPECT_EQ(textsOf(*page).text.toStdString(), "此页面尚未构建，将来在这里显示“转写记录”设置。");
}
