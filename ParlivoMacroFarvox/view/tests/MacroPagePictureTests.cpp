// Pictures of the macro page in both languages, kept in build/<preset>/screenshots/macro-page
// for people to look at, and checked for what they must show.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QLabel>
#include <QScrollArea>
#include <set>

#include "ParlivoMacroFarvox/MacroStrings.h"
#include "ParlivoMacroFarvox/view/tests/MacroViewTestSupport.h"

namespace farvox::macrofarvox::view {
namespace {

using macro::MacroAction;
using testing::pageMacro;
using testing::pageStep;
using testing::ShownPage;

// How many different colours a picture has: a page that drew nothing has one or two.
std::size_t colourCount(const QImage& image) {
    // Every third pixel in both directions is enough: for an image of 1180 by 900 that is 394
    // times 300, or 118,200 samples in place of 1,062,000. A set counts a repeated colour once,
    // and a null image gives zero.
    std::set<QRgb> colours;
    for (int y = 0; y < image.height(); y += 3) {
        for (int x = 0; x < image.width(); x += 3) {
            colours.insert(image.pixel(x, y));
        }
    }
    return colours.size();
}

// The checks are EXPECTs, so the picture is still written when it has too few colours and can be
// looked at afterwards. Exactly 20 sampled colours fail; 21 pass.
QImage keep(QWidget& widget, const QString& name) {
    const QImage image = widget.grab().toImage();
    EXPECT_FALSE(image.isNull());
    EXPECT_TRUE(image.save(testing::pagePicturePath(name), "PNG"));
    EXPECT_GT(colourCount(image), 20u) << name.toStdString();
    return image;
}

// The step ids double as the endings of widget names, so "open" is found as "macroStepCard.open".
// The keys and identifiers in the parameters point at entries that fillEngine() puts in place, and
// the two have to be changed together.
std::vector<macro::MacroStep> everyKindOfStep() {
    return {
        pageStep("open", MacroAction::openApplication, {.bundleIdentifier = "com.apple.Safari"}),
        pageStep("url", MacroAction::openURL, {.urlString = "https://example.com/inbox"}),
        pageStep("wait", MacroAction::waitForApplication,
                 {.bundleIdentifier = "com.apple.Safari",
                  .state = macro::ApplicationWaitState::frontmostWindow}),
        pageStep("keys", MacroAction::sendKeyboardShortcut,
                 {.shortcutProfileKey = "shortcut.mail"}),
        pageStep("shortcut", MacroAction::runShortcut,
                 {.shortcutIdentifier = "com.x.notes", .shortcutName = "Notes"}),
        pageStep("nested", MacroAction::runMacro,
                 {.nestedMacroID = "local.other", .nestedMacroName = "Other"}),
        pageStep("focus", MacroAction::focusLearnedTarget,
                 {.bundleIdentifier = "com.apple.Safari", .localProfileKey = "focus.mail"}),
        pageStep("system", MacroAction::builtInAction,
                 {.builtInAction = macro::BuiltInAction::playPause}),
    };
}

// Called before show(), so that the model starts with the macros and everything their steps refer
// to already there.
void fillEngine(ShownPage& shown) {
    auto& engine = shown.page.engine;
    engine.store(pageMacro("local.mail", "1.0.0", "Mail", everyKindOfStep()));
    engine.store(pageMacro("local.other", "1.0.0", "Other",
                           {pageStep("o1", MacroAction::openURL, {.urlString = "https://a"})}));
    shown.page.applications.installed = {
        {"com.apple.Safari", "Safari"}, {"com.openai.codex", "Codex"}, {"dev.zed.Zed", "Zed"}};
    const auto now = shown.page.scheduler.now();
    // The keys step refers to "shortcut.mail" and is the fourth step of "Mail", hence "Mail - 4".
    // Its command modifier with K is what the page later shows as "Ctrl+K". No step in these
    // macros uses the second entry.
    engine.recordedShortcuts = {
        {"shortcut.mail", "Mail - 4", 40, "K", {macro::KeyboardModifier::command}, now, now},
        {"shortcut.other",
         "Other - 1",
         1,
         "S",
         {macro::KeyboardModifier::command, macro::KeyboardModifier::shift},
         now,
         now}};
    // The target of the focus step, joined to it by the id "focus.mail". That step is the seventh,
    // hence "Mail - 7".
    macro::LearnedFocusProfile focus;
    focus.id = "focus.mail";
    focus.displayName = "Mail - 7";
    focus.bundleIdentifier = "com.apple.Safari";
    engine.learnedProfiles = {focus};
    // Two entries with different words in their names, so that the search for "NOTE" has one to
    // keep and one to drop.
    engine.listedShortcuts = {{"com.x.notes", "Notes"}, {"com.x.mail", "Mail summary"}};
}

// The parameter is the locale identifier, which also ends each picture's file name, so the
// languages do not overwrite each other's pictures.
class MacroPagePictureTest : public ::testing::TestWithParam<const char*> {};

TEST_P(MacroPagePictureTest, EmptyLibraryShowsTheIntroduction) {
    const std::string locale = GetParam();
    ShownPage shown;
    shown.show(locale);
    ASSERT_NE(shown.find("macroOnboarding"), nullptr);
    // The save button is looked up and then asked, so with an empty library it has to exist and be
    // hidden, not be missing.
    EXPECT_FALSE(shown.find("macroSaveButton")->isVisible());
    EXPECT_EQ(shown.find<QLabel>("macroPageTitle")->text().toStdString(),
              macroLocalizedString("macro.page.title", locale));
    keep(*shown.view, QString("empty-library-%1").arg(locale.c_str()));
}

TEST_P(MacroPagePictureTest, EveryStepKindAndTheOpenPickers) {
    const std::string locale = GetParam();
    ShownPage shown;
    fillEngine(shown);
    shown.show(locale);
    // A grabbed picture holds only what lies within the view, so the height goes from the usual
    // 900 to 2300 to make room for the cards. settle() lets the new layout take effect before the
    // picture is taken.
    shown.view->resize(1180, 2300);
    shown.settle();
    for (const char* id :
         {"open", "url", "wait", "keys", "shortcut", "nested", "focus", "system"}) {
        EXPECT_NE(shown.find(QString("macroStepCard.") + id), nullptr) << id;
    }
    EXPECT_EQ(shown.find<QLabel>("macroShortcutText.keys")->text(), "Ctrl+K");
    keep(*shown.view, QString("step-kinds-%1").arg(locale.c_str()));

    auto& model = *shown.page.model;
    // The pickers are opened through the model, each by the id of its step, and nothing is looked
    // up until settle() has let the page redraw.
    model.setApplicationPickerExpanded("open", true);
    model.setSystemShortcutPickerExpanded("shortcut", true);
    model.setNestedMacroPickerExpanded("nested", true);
    model.setSystemShortcutSearchText("shortcut", "NOTE");
    shown.settle();
    EXPECT_NE(shown.find("macroPreset.open.safari"), nullptr);
    // The open step already names com.apple.Safari, so its preset must be marked as the current
    // choice.
    EXPECT_TRUE(shown.find("macroPreset.open.safari")->property("chosen").toBool());
    // The search ignores case: "NOTE" keeps "Notes", while "Mail summary" has no row at all.
    EXPECT_NE(shown.find("macroSystemShortcutRow.shortcut.com.x.notes"), nullptr);
    EXPECT_EQ(shown.find("macroSystemShortcutRow.shortcut.com.x.mail"), nullptr);
    // The nested picker never offers the macro itself.
    EXPECT_NE(shown.find("macroNestedRow.nested.local.other"), nullptr);
    EXPECT_EQ(shown.find("macroNestedRow.nested.local.mail"), nullptr);
    keep(*shown.view, QString("open-pickers-%1").arg(locale.c_str()));
}

// With none of the applications it knows installed, the open picker says why it is empty and
// where applications are looked for, in the page's language.
TEST_P(MacroPagePictureTest, AnEmptyApplicationPickerSaysWhy) {
    const std::string locale = GetParam();
    ShownPage shown;
    shown.page.engine.store(pageMacro("local.mail", "1.0.0", "Mail",
                                      {pageStep("open", MacroAction::openApplication, {})}));
    shown.page.applications.installed = {};
    shown.show(locale);
    auto& model = *shown.page.model;
    model.setApplicationPickerExpanded("open", true);
    shown.settle();
    // Looked up after settle(), and good only until the next one, which carries out deferred
    // deletions. The later checks search by name again for that reason.
    const auto* none = shown.find<QLabel>("macroApplicationNoneFound.open");
    ASSERT_NE(none, nullptr);
    EXPECT_TRUE(none->isVisible());
    EXPECT_EQ(none->text().toStdString(),
              macroLocalizedString("macro.application.none_found", locale));
    EXPECT_THAT(none->text().toStdString(), ::testing::HasSubstr("/usr/share/applications"));
    EXPECT_EQ(shown.find("macroPreset.open.safari"), nullptr);
    keep(*shown.view, QString("empty-application-picker-%1").arg(locale.c_str()));

    // One installed: the list shows it and no longer explains itself.
    shown.page.applications.installed = {{"com.apple.Safari", "Safari"}};
    // Writing to the installed list does not by itself redraw the picker. Closing and opening it
    // again makes the model take up the new list.
    model.setApplicationPickerExpanded("open", false);
    model.setApplicationPickerExpanded("open", true);
    shown.settle();
    EXPECT_EQ(shown.find("macroApplicationNoneFound.open"), nullptr);
    EXPECT_NE(shown.find("macroPreset.open.safari"), nullptr);
}

TEST_P(MacroPagePictureTest, TheBindingCardOnEitherSideOfTheRemote) {
    const std::string locale = GetParam();
    ShownPage shown;
    fillEngine(shown);
    // The key joins the button and the trigger with a slash. It is set before show(), so the page
    // finds the title when it first draws.
    shown.page.hostTitles["ok/singleClick"] = "Enter";
    shown.show(locale);
    struct Case {
        FarvoxMacroButton button;
        const char* name;
        bool trailing;
    };
    // One page serves both cases in turn. The menu button expects the card's "trailing" property
    // to be true and the ok button expects false, and the case's name goes into the picture's file
    // name.
    for (const auto& testCase : {Case{FarvoxMacroButton::menu, "binding-left", true},
                                 Case{FarvoxMacroButton::ok, "binding-right", false}}) {
        // tickBinding() takes a trigger but no button, so the button has to be selected first for
        // the tick to land on it.
        shown.page.model->setSelectedBindingButton(testCase.button);
        shown.page.model->tickBinding(FarvoxMacroTrigger::singleClick, true);
        shown.settle();
        auto* card = shown.find("macroBindingCard");
        ASSERT_NE(card, nullptr);
        EXPECT_EQ(shown.find("macroBindingButtonCard")->property("trailing").toBool(),
                  testCase.trailing);
        EXPECT_NE(shown.find("macroBindingChange.singleClick"), nullptr);
        keep(*shown.find("macroLeftColumn"), QString("%1-%2").arg(testCase.name, locale.c_str()));
    }
}

// Without the Shortcuts tool, as on Linux: a stored Shortcut step keeps its card and says why it
// cannot run here, and the add-step grid has no Shortcut step. At 1366 × 736 less the sidebar.
TEST_P(MacroPagePictureTest, AStoredShortcutStepWithoutTheShortcutsTool) {
    const std::string locale = GetParam();
    ShownPage shown;
    // Set before show(), so the first drawing of the cards and of the add-step grid already goes
    // without the tool.
    shown.page.engine.shortcutsToolInstalled = false;
    shown.page.engine.store(pageMacro(
        "local.mail", "1.0.0", "Mail",
        {pageStep("shortcut", MacroAction::runShortcut,
                  {.shortcutIdentifier = "com.x.notes", .shortcutName = "Notes"}),
         pageStep("url", MacroAction::openURL, {.urlString = "https://example.com/inbox"})}));
    shown.show(locale);
    // 1366 less 109 for the sidebar leaves a view 1257 wide.
    shown.view->resize(1366 - 109, 736);
    shown.settle();
    ASSERT_NE(shown.find("macroStepCard.shortcut"), nullptr);
    EXPECT_EQ(shown.find<QLabel>("macroSystemShortcutTitle.shortcut")->text(), "Notes");
    const auto* note = shown.find<QLabel>("macroSystemShortcutNote.shortcut");
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->text().toStdString(),
              macroLocalizedString("macro.system_shortcut.not_runnable_here", locale));
    // The test button and the picker toggle must be absent, not merely hidden or disabled.
    EXPECT_EQ(shown.find("macroSystemShortcutTest.shortcut"), nullptr);
    EXPECT_EQ(shown.find("macroSystemShortcutToggle.shortcut"), nullptr);
    EXPECT_EQ(shown.find("macroAddStep.runShortcut"), nullptr);
    // The macro step still being offered shows that the grid was drawn, so the missing Shortcut
    // entry is not just an empty grid.
    EXPECT_NE(shown.find("macroAddStep.runMacro"), nullptr);
    keep(*shown.view, QString("shortcut-step-linux-%1").arg(locale.c_str()));
    keep(*shown.find("macroStepCard.shortcut"),
         QString("shortcut-step-linux-card-%1").arg(locale.c_str()));

    // A run that reached the step says where it stopped and why.
    shown.page.engine.setStatus("macro.status.shortcut_step_not_on_linux");
    shown.settle();
    const auto* status = shown.find<QLabel>("macroStatusLine");
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->text().toStdString(),
              macroLocalizedString("macro.status.shortcut_step_not_on_linux", locale));
    keep(*shown.view, QString("shortcut-step-linux-stopped-%1").arg(locale.c_str()));
}

INSTANTIATE_TEST_SUITE_P(Languages, MacroPagePictureTest, ::testing::Values("en", "zh-Hans"),
                         [](const auto& info) {
                             // Test names in googletest may hold only letters, digits and
                             // underscores, so the hyphen in "zh-Hans" has to go.
                             return std::string(info.param) == "en" ? "en" : "zhHans";
                         });

}  // namespace
}  // namespace farvox::macrofarvox::view
