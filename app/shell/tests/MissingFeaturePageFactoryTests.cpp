/*
 * Makes placeholder pages and reads their labels back through Qt's object names, first in English
 * and then after a switch to Chinese. The switch takes two steps in a fixed order: the
 * localization gets the new language, then the page is told to retranslate itself. A last test
 * builds the settings view over fakes and looks for the area that drags the window.
 */
#include <gtest/gtest.h>

#include <QLabel>

#include "app/shell/MainWindow.h"

#include "app/shell/MissingFeaturePageFactory.h"
#include "app/shell/tests/Fakes.h"
#include "app/ui/GlassPanel.h"
#include "app/ui/PageHeader.h"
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

// The page must have labels with the object names "title" and "text". findChild searches at any
// depth and gives null for a name it does not find.
PageTexts textsOf(const SettingsPage& page) {
    return {page.findChild<QLabel*>("title")->text(), page.findChild<QLabel*>("text")->text()};
}

}  // namespace

// Each page names its section and says the feature is not available in this build, in the
// current language; a retranslated page follows a change of language.
TEST(MissingFeaturePageFactory, EachPageNamesItsSectionAndSaysTheFeatureIsNotInThisBuild) {
    ShellHarness h;
    h.makeSettings();
    h.settings->setApplicationLanguage(foundation::AppLanguage::english);
    MissingFeaturePageFactory factory(*h.localization);
    struct Case {
        SettingsSection section;
        const char* title;
        const char* text;
    };
    for (const auto& c : std::vector<Case>{
             {SettingsSection::privateFeature, "AI Polish",
              "AI Polish is not available in this build."},
             {SettingsSection::macros, "Macros", "Macros is not available in this build."},
         }) {
        const auto page = factory.makePage(c.section);
        EXPECT_EQ(page->objectName().toStdString(),
                  "settingsPage." + std::string(rawValue(c.section)));
        const auto texts = textsOf(*page);
        EXPECT_EQ(texts.title.toStdString(), c.title);
        EXPECT_EQ(texts.text.toStdString(), c.text);
        // Searching inside the glass panel, not the whole page, also proves that the pill sits in
        // the panel.
        const auto* pill = page->findChild<ui::GlassPanel*>()->findChild<ui::StatusPill*>();
        ASSERT_NE(pill, nullptr);
        EXPECT_EQ(pill->text().toStdString(), "Not available");
    }
    const auto page = factory.makePage(SettingsSection::privateFeature);
    // The title label must itself be a PageHeader; the cast gives null for a plain QLabel.
    ASSERT_NE(qobject_cast<ui::PageHeader*>(page->findChild<QLabel*>("title")), nullptr);
    // The page was made in English, so retranslate() has to replace texts that are already in its
    // labels.
    h.localization->setLanguage(foundation::AppLanguage::simplifiedChinese);
    page->retranslate();
    EXPECT_EQ(textsOf(*page).title.toStdString(),
              h.localization->string("settings.section.privateFeature"));
    EXPECT_EQ(textsOf(*page).text.toStdString(),
              "此版本不提供“" + h.localization->string("settings.section.privateFeature") + "”。");
    EXPECT_EQ(page->findChild<ui::StatusPill*>()->text().toStdString(), "不可用");
}

TEST(MissingFeaturePageFactory, TheSidebarCanDragTheWindow) {
    ShellHarness h;
    h.makeSettings();
    // Locals are destroyed in reverse order, so the view, the controller and the window harness go
    // before the fakes handed to them. Keep the fakes declared first.
    FakeCoreModel model(*h.settings);
    fake::FakePermissionSource permissions;
    // The fetch function returns no handle and never calls its completion, so no update
    // information arrives and nothing goes out to the network.
    UpdateInformationStore information(
        [](const std::string&, auto) -> qtplatform::CancellableHandle { return nullptr; },
        "github.com");
    FakeSettingsPageFactory pages;
    SettingsWindowHarness window(model, *h.localization, permissions, information, pages,
                                 h.scheduler);
    const auto controller = window.parts.makeController({}, {SettingsSection::connection, {}, {}});
    SettingsView view(*controller, pages, h.scheduler, QSize(0, 0));
    EXPECT_NE(view.findChild<ui::WindowDragArea*>(), nullptr);
}
