/*
 * Builds the AI feature in its screenshot form, checks key storage and a language change on it,
 * then passes that same feature to the page factory to see its page carry the new language.
 */
#include <gtest/gtest.h>

#include <QLabel>

#include "app/shell/ShellAIFeature.h"
#include "app/shell/ShellSettingsPageFactory.h"
#include "app/shell/tests/Fakes.h"
#include "platform/testsupport/ScratchFolder.h"

using namespace farvox;
using namespace farvox::shell;
using namespace farvox::shell::testing;

TEST(ShellAIFeature, ScreenshotsKeepKeysInMemoryAndTheAISectionShowsTheFeaturesPage) {
    ShellHarness h;
    h.makeSettings();
    testsupport::ScratchFolder scratch;
    auto ai = ShellAIFeature::forScreenshots(h.defaults, core::SystemClock::shared(),
                                             scratch.path(), "en");
    EXPECT_TRUE(ai->feature().saveAPIKey("sk-screenshot"));
    EXPECT_TRUE(ai->feature().isAPIKeyConfigured());
    // The key already reads as configured, so a missing folder here shows that saving it did not
    // create one.
    EXPECT_FALSE(std::filesystem::exists(scratch.path() / "Far Vox")) << "no key file";

    AIFeature& seam = *ai;
    // Built with "en", so the Chinese titles below can only come from this switch.
    seam.updateLocaleIdentifier("zh-Hans");
    EXPECT_EQ(ai->feature().sectionTitle(), "AI 润色");
    EXPECT_FALSE(seam.hudShouldBeVisible());

    history::FakeTranscriptHistoryModel model;
    ShellSettingsPageFactory factory(
        *h.localization,
        ShellSettingsPageFactory::History{model, *h.settings, h.scheduler, h.logger},
        ShellSettingsPageFactory::AIPolish{ai->feature(), ai->mainQueue()});
    // Declared last, so it is destroyed before the factory, model and feature behind it.
    const auto page = factory.makePage(SettingsSection::privateFeature);
    EXPECT_EQ(page->objectName(), "settingsPage.privateFeature");
    ASSERT_NE(page->findChild<QWidget*>("aiSettingsPage"), nullptr);
    EXPECT_EQ(page->findChild<QLabel*>("aiPageTitle")->text(), "AI 润色");
    seam.stop();
}
