/*
 * Clicks through the settings view with simple pages in place of the real ones, and checks that
 * sidebar, controller state and visible page agree. NamedPages gives the view a NamedPage for each
 * section and lists what it was asked for, so the tests can tell which page is current and whether
 * one was made again. Controller and localization are the real ones, built on SettingsFixture.
 */
#include <gtest/gtest.h>
#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include "app/settings/SettingsView.h"
#include "app/settings/tests/SettingsTestSupport.h"
#include "platform/testsupport/qt/QtTestSupport.h"

namespace farvox::settings {
namespace {

using testing::SettingsFixture;

// A page that shows its section's raw value.
class NamedPage final : public SettingsPage {
  public:
    explicit NamedPage(SettingsSection section) : section_(section) {
        setObjectName(QString::fromUtf8(rawValue(section).data()));
        new QLabel(objectName(), this);
    }
    void retranslate() override { ++retranslations; }
    SettingsSection section() const { return section_; }
    int retranslations = 0;

  private:
    SettingsSection section_;
};

class NamedPages final : public SettingsPageFactory {
  public:
    std::unique_ptr<SettingsPage> makePage(SettingsSection section, SettingsController&) override {
        made.push_back(section);
        return std::make_unique<NamedPage>(section);
    }
    std::string featureSectionTitle(SettingsSection section) override {
        return section == SettingsSection::macros ? "Macro feature" : "AI feature";
    }
    std::vector<SettingsSection> made;
};

// The QApplication has to exist before any widget, and the view has to go before the controller
// and the pages it was given; the order of these members ensures both.
struct ViewFixture : SettingsFixture {
    QApplication& application = testsupport::testApplication();
    NamedPages pages;
    std::unique_ptr<SettingsController> controller = makeController();
    std::unique_ptr<SettingsView> view =
        std::make_unique<SettingsView>(*controller, pages, scheduler, QSize(0, 0));
};

TEST(SettingsViewTest, SidebarShowsEightRowsInOrderWithOneSelected) {
    ViewFixture fixture;
    auto& view = *fixture.view;
    view.resize(1020, 772);
    view.show();
    std::vector<std::string> titles;
    for (auto* row : view.sidebarRows()) {
        titles.push_back(row->text().toStdString());
    }
    EXPECT_EQ(titles,
              (std::vector<std::string>{"Buttons", "Macro feature", "Statistics", "Transcripts",
                                        "Connection", "AI feature", "Permissions", "About"}));

    for (std::size_t i = 0; i < kSidebarOrder.size(); ++i) {
        QTest::mouseClick(view.sidebarRows()[i], Qt::LeftButton);
        int selected = 0;
        for (auto* row : view.sidebarRows()) {
            selected += row->isSelected() ? 1 : 0;
        }
        EXPECT_EQ(selected, 1);
        EXPECT_TRUE(view.sidebarRows()[i]->isSelected());
        EXPECT_EQ(fixture.controller->state().selectedSection, kSidebarOrder[i]);
        // The cast holds because NamedPages makes nothing but NamedPage.
        auto* page = static_cast<NamedPage*>(view.currentPage());
        EXPECT_EQ(page->section(), kSidebarOrder[i]);
        EXPECT_TRUE(page->isVisible());
    }
    // Each page is made once and kept.
    QTest::mouseClick(view.sidebarRows()[0], Qt::LeftButton);
    // Nine clicks were made by now, the last on a section already visited, yet only eight pages
    // were asked for.
    EXPECT_EQ(fixture.pages.made.size(), 8u);
}

TEST(SettingsViewTest, ShareEntryOpensTheAboutPageWithItsCard) {
    ViewFixture fixture;
    fixture.view->show();
    QTest::mouseClick(fixture.view->shareEntry(), Qt::LeftButton);
    EXPECT_EQ(static_cast<NamedPage*>(fixture.view->currentPage())->section(),
              SettingsSection::about);
    EXPECT_EQ(fixture.controller->state().expandedShareSection, SettingsSection::about);
    EXPECT_TRUE(fixture.view->sidebarRows().back()->isSelected());
}

TEST(SettingsViewTest, ShowingAndHidingTheViewClearsTheMacroEditorFlag) {
    ViewFixture fixture;
    fixture.model.macroEditorActive = true;
    fixture.view->show();
    EXPECT_FALSE(fixture.model.macroEditorActive);
    // Set again because show() has just cleared it; otherwise the check after hide() would pass
    // without hide() doing anything.
    fixture.model.macroEditorActive = true;
    fixture.view->hide();
    EXPECT_FALSE(fixture.model.macroEditorActive);
}

TEST(SettingsViewTest, LanguageChangeRetranslatesTheSidebarAndThePages) {
    ViewFixture fixture;
    fixture.view->show();
    auto* page = static_cast<NamedPage*>(fixture.view->currentPage());
    // Showing the view may already have retranslated the page, so the later count is compared with
    // this one and not with zero.
    const int before = page->retranslations;
    fixture.localization.setLanguage(foundation::AppLanguage::simplifiedChinese);
    fixture.scheduler.runUntilIdle();
    EXPECT_GT(page->retranslations, before);
    EXPECT_EQ(fixture.view->sidebarRows()[2]->text().toStdString(),
              fixture.localization.string("settings.section.statistics"));
    // The comparison with the store above would hold even if the store still spoke English, so the
    // English title is ruled out separately.
    EXPECT_NE(fixture.view->sidebarRows()[2]->text(), "Statistics");
}

}  // namespace
}  // namespace farvox::settings
