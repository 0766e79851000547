#include <gtest/gtest.h>

#include <QLabel>

#include "app/shell/MainWindow.h"

#include "app/shell/StandInSettingsPageFactory.h"
#include "app/shell/tests/Fakes.h"
#include "app/ui/GlassPanel.h"
#include "app/ui/PageHeader.h"
#include "app/ui/ShareCard.h"
#include "app/ui/StatusPill.h"
#include "app/ui/WindowDragArea.h"
#include "platform/fake/FakePermissionSource.h"

using namespace farvox;
using namespace farvox::shell;
using namespace farvox::shell::testing;

namespace {

struct PageTexts {
    QString title;
    QString text;
};

// The page must hold labels named "title" and "text"; both lookups are dereferenced without a
// check.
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
    // The privateFeature and mapping rows show that the title is a localized text and not the
    // section's own name.
    for (const auto& [section, title] :
         std::vector<Case>{{SettingsSection::connection, "Connection"},
                           {SettingsSection::privateFeature, "AI Polish"},
                           {SettingsSection::mapping, "Buttons"},
                           {SettingsSection::about, "About"}}) {
        const auto page = factory.makePage(section);
        const auto texts = textsOf(*page);
        EXPECT_EQ(texts.title.toStdString(), title);
        // The title is repeated inside the sentence, so for mapping the text ends with "It will
        // show the Buttons settings."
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
    // Changing the store comes before retranslate, which then reads the texts in the new language.
    h.localization->setLanguage(foundation::AppLanguage::simplifiedChinese);
    page->retranslate();
    EXPECT_EQ(textsOf(*page).title.toStdString(), "转写记录");
    EXPECT_EQ(textsOf(*page).text.toStdString(), "此页面尚未构建，将来在这里显示“转写记录”设置。");
}

// The stand-ins are built from the settings kit: a page header, then a panel with a pill saying
// the page is not built yet; the about page adds the share card of the current language's web
// page, made anew when the language changes the link.
TEST(StandInSettingsPageFactory, PagesAreBuiltFromTheSettingsKit) {
    ShellHarness h;
    h.makeSettings();
    h.settings->setApplicationLanguage(foundation::AppLanguage::english);
    StandInSettingsPageFactory factory(*h.localization);
    const auto page = factory.makePage(SettingsSection::statistics);
    // Found by name as a plain label and then cast, which proves that the title is the page header
    // itself and not some other label.
    ASSERT_NE(qobject_cast<ui::PageHeader*>(page->findChild<QLabel*>("title")), nullptr);
    const auto* panel = page->findChild<ui::GlassPanel*>();
    ASSERT_NE(panel, nullptr);
    // Searched from the panel rather than the page, so a pill elsewhere on the page would not
    // count.
    const auto* pill = panel->findChild<ui::StatusPill*>();
    ASSERT_NE(pill, nullptr);
    EXPECT_EQ(pill->text().toStdString(), "Not built yet");
    EXPECT_NE(panel->findChild<QLabel*>("text"), nullptr);
    // The share card belongs to the about page alone, so another section must not have one.
    EXPECT_EQ(page->findChild<ui::ShareCard*>(), nullptr);

    const auto about = factory.makePage(SettingsSection::about);
    const auto* card = about->findChild<ui::ShareCard*>();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->url(), "https://farvox.quobel.com/en/?from=linux_share");
    h.localization->setLanguage(foundation::AppLanguage::simplifiedChinese);
    about->retranslate();
    // Exactly one card may remain. The old one has to be gone when retranslate returns: no events
    // run in between, so a card merely marked with deleteLater would still be found here.
    const auto cards = about->findChildren<ui::ShareCard*>();
    ASSERT_EQ(cards.size(), 1);
    EXPECT_EQ(cards.front()->url(), "https://farvox.quobel.com/?from=linux_share");
    // The card made anew has no copy result yet, neither success nor failure.
    EXPECT_EQ(cards.front()->copySucceeded(), std::nullopt);
}

TEST(StandInSettingsPageFactory, TheSidebarCanDragTheWindow) {
    ShellHarness h;
    h.makeSettings();
    FakeCoreModel model(*h.settings);
    fake::FakePermissionSource permissions;
    // The stub never delivers an answer, so the view is built without update information.
    UpdateInformationStore information(
        [](const std::string&, auto) -> qtplatform::CancellableHandle { return nullptr; },
        "github.com");
    // The content of the pages does not matter here, so the simple fake factory is enough.
    FakeSettingsPageFactory pages;
    SettingsWindowHarness window(model, *h.localization, permissions, information, pages,
                                 h.scheduler);
    // The harness supplies the parts for the controller, while the view is built directly so that
    // its children can be searched.
    const auto controller = window.parts.makeController({}, {SettingsSection::connection, {}, {}});
    SettingsView view(*controller, pages, h.scheduler, QSize(0, 0));
    // Only the presence of the drag area is checked; no drag is carried out.
    EXPECT_NE(view.findChild<ui::WindowDragArea*>(), nullptr);
}
