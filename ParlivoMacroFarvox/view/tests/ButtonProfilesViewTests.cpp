// The button-profile page's widgets over the real controller on a scratch store: the badge rule,
// clicks and typing through QTest, offscreen pictures of every state in both languages, and a
// recording on a private Xvfb.
#include "ParlivoMacroFarvox/view/ButtonProfilesView.h"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "ParlivoMacroFarvox/MacroStrings.h"
#include "ParlivoMacroFarvox/tests/EngineTestSupport.h"
#include "app/automation/KeyTable.h"
#include "app/ui/ShortcutCaptureView.h"
#include "app/ui/XcbKeyboardGrab.h"
#include "platform/linux/X11KeymapFollower.h"
#include "platform/linux/XcbKeyEventPoster.h"
#include "platform/linux/tests/X11TestDesktop.h"
#include "platform/testsupport/qt/QtTestSupport.h"

namespace farvox::macrofarvox::view {
namespace {

using B = FarvoxMacroButton;
using Step = FarvoxButtonProfileEditorStep;
// Drives the page by widget object names and then reads the result back from the page model, so
// the tests cover the path from click or key to stored data. Page joins a scratch engine, a
// scripted file panel, the model and the shown view; its find and click settle the engine before
// or after they act, so a test sees the state that follows its last step. The badge tests need no
// page and check the width rule first as plain arithmetic and then on a real row. The picture test
// changes the model directly, and the recording test replaces the keyboard with posted X events.
const auto kRemote = *core::Uuid::parse("11111111-2222-4333-8444-555555555555");

// A file panel that answers what the test put in.
struct ScriptedDialogs final : ui::FileDialogs {
    // Stays empty until a test sets it, and an empty answer reaches the page as no file chosen.
    std::optional<std::filesystem::path> answer;
    std::vector<ui::FileDialogRequest> requests;
    // Gives no file and leaves requests alone, so the requests a test counts are for opening only.
    std::optional<std::filesystem::path> chooseSaveFile(const ui::FileDialogRequest&) override {
        return std::nullopt;
    }
    // The request is noted before the answer goes back, so it is kept even when no file is chosen.
    std::optional<std::filesystem::path> chooseOpenFile(const ui::FileDialogRequest& r) override {
        requests.push_back(r);
        return answer;
    }
};

// Two small sections stand in for the host's actions. Their identifiers show up in widget names:
// basicKeys is the chip profile.chip.basicKeys that the click test presses.
std::vector<FarvoxHostActionSection> sections() {
    // The identifier fills both the first and the third field, with the shown name between them.
    const auto action = [](std::string id, std::string name) {
        return FarvoxHostActionDescriptor{{id, name, id}, std::nullopt, "keyboard", true};
    };
    return {{"basicKeys",
             "Basic Keys",
             {action("disabled", "No Action"), action("escape", "Escape"),
              action("returnKey", "Return")}},
            {"applications", "Applications", {action("openCodex", "Codex")}}};
}

// Member order matters: members are destroyed in reverse, so the view goes first, while the
// dialogs it points to and the engine its model was built on still exist.
struct Page {
    macrofarvox::testing::Engine engine;
    ScriptedDialogs dialogs;
    std::unique_ptr<ButtonProfilesView> view;

    // Without a capture desktop the page is built with none; only the recording test passes one.
    // The macros and applications are put in before loaded() is called, so they are there when the
    // engine reports itself loaded.
    explicit Page(std::optional<MacroCaptureDesktop> capture = std::nullopt) {
        // Qt needs its application object before the first widget is made, so this comes ahead of
        // the view.
        testsupport::testApplication();
        engine.store(macrofarvox::testing::macroDefinition("local.mail", "1.0.0", "Mail", {}, 1));
        engine.store(macrofarvox::testing::macroDefinition("local.notes", "1.0.0", "Notes", {}, 3));
        engine.catalog.install("codex", "Codex");
        engine.catalog.install("zed", "Zed");
        engine.loaded();
        auto model = std::make_unique<ButtonProfilePageModel>(ButtonProfilePageModel::Inputs{
            .controller = *engine.controller,
            .selectedRemoteProfileID = kRemote,
            .hostActionSections = sections(),
            .onBindingEditorActivityChanged = {},
            .applications = engine.catalog,
        });
        // The model moves into the view here, so from now on tests reach it through model().
        view = std::make_unique<ButtonProfilesView>(
            std::move(model),
            ButtonProfilesView::Desktop{engine.scheduler, &dialogs, std::move(capture)});
        view->resize(1100, 760);
        view->show();
        view->activateWindow();
        // Typing and focus checks need an active window. This is EXPECT because gtest's fatal
        // assertions cannot be used in a constructor; if the window never becomes active, the
        // failure is reported and construction goes on.
        EXPECT_TRUE(QTest::qWaitForWindowActive(view.get()));
        settle();
    }
    ButtonProfilePageModel& model() { return view->model(); }
    void settle() { engine.settle(); }
    // Settles first, so the lookup sees the widgets as they are after pending work. The result is
    // null when no child has both that name and that type, so asking for the wrong type looks the
    // same as a missing widget. Look a widget up again after a change rather than keeping an old
    // pointer.
    template <typename W = QWidget>
    W* find(const QString& name) {
        settle();
        return view->findChild<W*>(name);
    }
    // Sends a mouse press and release to the middle of the button, so a disabled button ignores it
    // and no failure is reported here. The ASSERT only leaves this helper: after a missing button
    // the calling test still runs on.
    void click(const QString& name) {
        auto* b = find<QPushButton>(name);
        ASSERT_NE(b, nullptr) << name.toStdString();
        QTest::mouseClick(b, Qt::LeftButton);
        settle();
    }
};

TEST(BadgeForm, PillsOnlyWhenAllFitOtherwiseAllSymbols) {
    struct Case {
        std::vector<int> widths;
        int offered;
        BadgeForm expected;
    };
    // Each pill needs its width plus 5, and the row 2 more. One pill of 50 needs 50 + 5 + 2 = 57,
    // and three of 50, 40 and 60 need 150 + 15 + 2 = 167; one pixel less turns the whole row to
    // symbols. With no badges 2 is enough for pills, while 0 is not.
    const Case cases[] = {
        {{}, 0, BadgeForm::symbols},           {{}, 2, BadgeForm::pills},
        {{50}, 57, BadgeForm::pills},          {{50}, 56, BadgeForm::symbols},
        {{50, 40, 60}, 167, BadgeForm::pills}, {{50, 40, 60}, 166, BadgeForm::symbols},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(badgeForm(c.widths, c.offered), c.expected) << c.offered;
    }
}

// A card with all three badges draws pills when wide and symbols when narrow, in both languages.
TEST(BadgeForm, ANarrowCardDrawsSymbolsAndAWideOnePills) {
    testsupport::testApplication();
    for (const char* locale : {"en", "zh-Hans"}) {
        std::vector<ProfileBadgeRow::Badge> badges;
        for (const char* key :
             {"profile.badge.viewing", "profile.badge.active", "profile.badge.default"}) {
            // badges.empty() is read before the push, so the last field is true for the first
            // badge and false for the other two.
            badges.push_back({QString::fromStdString(macroLocalizedString(key, locale)), Qt::blue,
                              "eye.fill", badges.empty()});
        }
        ProfileBadgeRow row(badges);
        // Builds the same sum as the table above, 2 plus 5 for each badge, but from the measured
        // text widths.
        int ideal = 2;
        for (const auto& badge : badges) {
            ideal += row.pillWidth(badge.text) + 5;
        }
        row.resize(ideal, 22);
        EXPECT_EQ(row.form(), BadgeForm::pills) << locale;
        // One pixel under the exact fit must already switch the form.
        row.resize(ideal - 1, 22);
        EXPECT_EQ(row.form(), BadgeForm::symbols) << locale;
        // 250 - 24 leaves 226. Whether the pills fit there depends on the font and the language,
        // so the expected form is worked out from ideal instead of being fixed.
        row.resize(250 - 24, 22);
        EXPECT_EQ(row.form(), ideal <= 226 ? BadgeForm::pills : BadgeForm::symbols) << locale;
    }
}

// Takes a new profile through switching, buttons and review and saves it, checking at each step
// what lets Next go on.
TEST(ButtonProfilesView, ModeAndTileClicksNameTypingAndNavigation) {
    Page p;
    p.click("profile.create");
    ASSERT_TRUE(p.model().draft());
    auto* next = p.find<QPushButton>("profile.editor.next");
    EXPECT_FALSE(next->isEnabled()) << "no name yet";

    // Return on the disabled Next does nothing.
    auto* name = p.find<QLineEdit>("profile.editor.name");
    name->setFocus();
    QTest::keyClick(name, Qt::Key_Return);
    p.settle();
    EXPECT_EQ(p.model().editorStep(), Step::switching);

    QTest::keyClicks(p.find<QLineEdit>("profile.editor.name"), "Work");
    EXPECT_EQ(p.model().draft()->name, "Work");
    EXPECT_EQ(p.find<QLabel>("profile.editor.name_counter")->text(), "4 of 20 characters");
    const auto name2 = p.find<QLineEdit>("profile.editor.name");
    EXPECT_EQ(p.view->focusWidget(), name2) << "typing keeps the field";
    // The name stops at 20 characters: the 4 of Work leave room for 16 letters, a to p, and q to z
    // are dropped. Draft, field and counter must agree on that.
    QTest::keyClicks(name2, "abcdefghijklmnopqrstuvwxyz");
    EXPECT_EQ(p.model().draft()->name, "Workabcdefghijklmnop");
    EXPECT_EQ(p.find<QLineEdit>("profile.editor.name")->text(), "Workabcdefghijklmnop");
    EXPECT_EQ(p.find<QLabel>("profile.editor.name_counter")->text(), "20 of 20 characters");

    p.click("profile.mode.automatic");
    EXPECT_EQ(p.model().draft()->mode, FarvoxButtonProfileMode::automatic);
    // The name is filled in by now, so it is the lack of a chosen application that holds Next back
    // in automatic mode.
    EXPECT_FALSE(p.find<QPushButton>("profile.editor.next")->isEnabled());
    p.click("profile.tile.com.openai.codex");
    EXPECT_TRUE(p.model().isApplicationSelected("com.openai.codex"));
    EXPECT_TRUE(p.find<QPushButton>("profile.editor.next")->isEnabled());
    // A second click on the same tile takes the application out again, which leaves automatic mode
    // with none. Manual mode needs none, so the later click on Next works.
    p.click("profile.tile.com.openai.codex");
    EXPECT_FALSE(p.model().isApplicationSelected("com.openai.codex"));
    p.click("profile.mode.manual");
    EXPECT_EQ(p.model().draft()->mode, FarvoxButtonProfileMode::manual);

    p.click("profile.editor.next");
    EXPECT_EQ(p.model().editorStep(), Step::buttons);
    p.click("profile.remote.ok");
    EXPECT_EQ(p.model().selectedButton(), B::ok);
    p.click("profile.chip.basicKeys");
    p.click("profile.binding.row");  // the first listed action, Escape
    EXPECT_EQ(p.model().configuredCount(), 1u);
    p.click("profile.editor.previous");
    EXPECT_EQ(p.model().editorStep(), Step::switching);
    // Two clicks are needed because the editor went back to the first step: one leads to the
    // buttons, the next to the review.
    p.click("profile.editor.next");
    p.click("profile.editor.next");
    EXPECT_EQ(p.model().editorStep(), Step::review);
    // Return on the enabled Save saves.
    QTest::keyClick(p.view.get(), Qt::Key_Return);
    p.settle();
    EXPECT_FALSE(p.model().draft());
    // One profile was listed before, and the saved one makes two.
    EXPECT_EQ(p.model().listedProfiles().size(), 2u);
}

TEST(ButtonProfilesView, ChooseOtherUsesTheFilePanelOnDesktopFiles) {
    Page p;
    p.click("profile.create");
    p.click("profile.mode.automatic");
    const auto file = p.engine.folder.path() / "org.gnome.TextEditor.desktop";
    // The stream is a temporary that closes at the end of the statement, so the content is on disk
    // before the panel hands out the path.
    std::ofstream(file) << "[Desktop Entry]\nName=Text\n";
    p.dialogs.answer = file;
    p.click("profile.rules.choose_other");
    ASSERT_EQ(p.dialogs.requests.size(), 1u);
    EXPECT_EQ(p.dialogs.requests[0].namePatterns, std::vector<std::string>{"*.desktop"});
    // The identifier is the file name without .desktop; the Name entry, Text, plays no part in it.
    EXPECT_TRUE(p.model().isApplicationSelected("org.gnome.TextEditor"));
    const auto own = p.engine.folder.path() / "com.quobel.Farvox.desktop";
    std::ofstream(own) << "[Desktop Entry]\nName=Us\n";
    p.dialogs.answer = own;
    p.click("profile.rules.choose_other");
    // The application's own desktop file is not taken as a rule, so the count stays at the one
    // entry chosen before.
    EXPECT_EQ(p.model().draft()->applicationBundleIdentifiers.size(), 1u);
}

// Pictures of every state in both languages, each checked for its texts and for being drawn.
TEST(ButtonProfilesView, OffscreenPicturesInBothLanguages) {
    const auto folder =
        std::filesystem::path(FARVOX_BINARY_DIR) / "screenshots" / "button-profiles";
    std::filesystem::create_directories(folder);
    for (const std::string locale : {"en", "zh-Hans"}) {
        // Each language gets a new page, so profiles and the failed write of the first round do
        // not carry over to the second.
        Page p;
        auto& m = p.model();
        m.setLocaleIdentifier(locale);
        // Rebuilds the view because the model was changed directly and not through a widget. Its
        // ASSERT only leaves the lambda, so one empty picture does not stop the remaining ones.
        const auto shot = [&](const std::string& name, const char* key) {
            p.view->rebuild();
            p.settle();
            const auto image = p.view->grab().toImage();
            ASSERT_FALSE(image.isNull());
            QSet<QRgb> colours;
            // Looks at each seventh pixel both ways, which is quick and still enough to tell a
            // drawn page from a plain fill: more than 8 different colours must turn up.
            for (int y = 0; y < image.height(); y += 7) {
                for (int x = 0; x < image.width(); x += 7) {
                    colours.insert(image.pixel(x, y));
                }
            }
            EXPECT_GT(colours.size(), 8) << name;
            // The state's own text is on screen in the page's language.
            const auto expected = QString::fromStdString(macroLocalizedString(key, locale));
            bool found = false;
            for (auto* l : p.view->findChildren<QLabel*>()) {
                // Only visible widgets count, so a text left in a hidden label cannot pass for the
                // state on screen. The match is by part, as a label may hold more than the
                // expected text.
                found = found || (l->isVisible() && l->text().contains(expected));
            }
            for (auto* b : p.view->findChildren<QAbstractButton*>()) {
                found = found || (b->isVisible() && b->text().contains(expected));
            }
            EXPECT_TRUE(found) << name << " " << locale << " lacks " << key;
            image.save(QString::fromStdString((folder / (name + "-" + locale + ".png")).string()));
        };
        // A copy taken before Work exists, so the same profile can be selected again once
        // automatic switching is on.
        const auto first = m.listedProfiles()[0];
        shot("library", "profile.library.title");
        shot("overview-manual", "profile.mode.manual_hint");
        const auto work = *p.engine.controller->createButtonProfile("Work", kRemote);
        // Gives Work an application rule while automatic switching is still off, which is what
        // shows it as paused. Turning switching on changes the hint for Work, and the first
        // profile then shows as the fallback.
        ASSERT_TRUE(p.engine.controller->setApplicationProfileRule("com.openai.codex", work.id,
                                                                   kRemote, true));
        m.selectProfile(work.id);
        shot("overview-paused", "profile.mode.paused_hint");
        m.enableAutomaticSwitching();
        shot("overview-automatic", "profile.mode.automatic_hint");
        m.selectProfile(first.id);
        shot("overview-default-fallback", "profile.mode.default_fallback_hint");

        m.editProfile(work);
        shot("editor-switching-automatic", "profile.editor.apps_title");
        m.selectSwitchingMode(FarvoxButtonProfileMode::manual);
        shot("editor-switching-manual", "profile.editor.activate_after_save");
        m.advanceEditor();
        m.selectButton(B::ok);
        m.selectActionSection("macro");
        m.setCurrentBinding(FarvoxButtonProfileBinding::macro({"local.mail", "1.0.0"}));
        shot("editor-buttons-macros", "profile.editor.physical_button_hint");
        m.selectActionSection("saved-shortcuts");
        m.startShortcutRecording();
        shot("editor-buttons-recording", "profile.shortcut.waiting");
        // Ends the recording before another button is selected, so the tv picture does not show a
        // capture under way.
        m.cancelShortcutRecording();
        m.selectButton(B::tv);
        shot("editor-buttons-tv", "profile.global_control.description");
        m.advanceEditor();
        shot("editor-review", "profile.editor.review_title");
        // Set just before the last advance, which saves from the review step; earlier it would
        // have hit the writes the other pictures depend on.
        p.engine.failWrites = true;
        m.advanceEditor();
        shot("editor-review-failed", "profile.status.save_failed");
    }
}

// Under Xvfb: a recorded key becomes a fresh "shortcut." record with the default name, bound to
// the button and press kind of the capture; leaving the buttons step gives the keyboard back.
TEST(ButtonProfilesView, RecordingUnderXvfbBindsAFreshShortcutAndLeavingEndsTheGrab) {
    testsupport::testApplication();
    if (!farvox::testing::X11TestDesktop::available()) {
        GTEST_SKIP() << "no DISPLAY: not a graphical test session";
    }
    std::optional<farvox::testing::X11TestDesktop> x11;
    // Opened only after the check for a display, which is why it sits in an optional.
    x11.emplace();
    ASSERT_EQ(x11->error(), "");
    // A window outside the page that counts the key presses it receives; the last check uses it to
    // tell whether the keyboard is free again.
    auto& window = x11->openWindow();
    ASSERT_TRUE(window.waitUntilReady());
    automation::KeyTable table;
    // Work on this queue runs when the test drains it, so the waits below call runUntilIdle on
    // each pass; without that the grab's work would never come through.
    core::ManualScheduler grabQueue;
    // The first poster belongs to the grab, the second plays the person typing.
    auto executor = linux_desktop::makeXcbKeyEventPoster(grabQueue, x11->display());
    auto keyboard = linux_desktop::makeXcbKeyEventPoster(grabQueue, x11->display());
    auto keymap = linux_desktop::makeX11KeymapFollower(x11->display());
    ASSERT_TRUE(executor && keyboard && keymap);

    // Declared after the table, queue and keymap that makeGrab holds by reference, so the page is
    // destroyed before them.
    Page p(MacroCaptureDesktop{
        .makeGrab =
            [&] {
                return ui::makeXcbKeyboardGrab(table, {std::ref(*executor)}, grabQueue, *keymap,
                                               x11->display());
            },
        .accessibilityTrusted = [] { return true; },
        .mainQueue = grabQueue,
    });
    p.click("profile.create");
    QTest::keyClicks(p.find<QLineEdit>("profile.editor.name"), "Work");
    p.click("profile.editor.next");
    // The button and press kind chosen before recording decide where the shortcut is bound, here
    // back with a long press.
    p.click("profile.remote.back");
    p.click("profile.trigger.longPress");
    p.click("profile.shortcut.record");
    auto* capture = dynamic_cast<ui::ShortcutCaptureView*>(p.view->captureView());
    ASSERT_NE(capture, nullptr);
    ASSERT_TRUE(capture->isCapturing());
    // Next is held back while keys are being recorded, although the draft already has a name.
    EXPECT_FALSE(p.find<QPushButton>("profile.editor.next")->isEnabled());

    // A key no stored code posts (the mute key) is named as such, and the recording goes on.
    std::vector<desktop::KeyEvent> mute{{KEY_MUTE, true, desktop::kApplicationEventMarker},
                                        {KEY_MUTE, false, desktop::kApplicationEventMarker}};
    ASSERT_TRUE(keyboard->postKeys(mute));
    EXPECT_TRUE(testsupport::waitUntil([&] {
        grabQueue.runUntilIdle();
        p.settle();
        const auto* waiting = p.find<QLabel>("profile.shortcut.waiting");
        return waiting && waiting->text().contains("can't press that key back");
    }));
    ASSERT_TRUE(capture->isCapturing());

    // Control goes down first and up last, so K is pressed while it is held.
    std::vector<desktop::KeyEvent> keys{{KEY_LEFTCTRL, true, desktop::kApplicationEventMarker},
                                        {KEY_K, true, desktop::kApplicationEventMarker},
                                        {KEY_K, false, desktop::kApplicationEventMarker},
                                        {KEY_LEFTCTRL, false, desktop::kApplicationEventMarker}};
    ASSERT_TRUE(keyboard->postKeys(keys));
    // Fatal, because the lines below read the first shortcut and look up a binding that must
    // exist.
    ASSERT_TRUE(testsupport::waitUntil([&] {
        grabQueue.runUntilIdle();
        p.settle();
        return !p.model().draft()->bindings.empty();
    }));
    ASSERT_EQ(p.engine.controller->shortcuts().size(), 1u);
    const auto stored = p.engine.controller->shortcuts()[0];
    EXPECT_EQ(stored.id.rfind("shortcut.", 0), 0u);
    // The prefix "shortcut." has 9 characters and a UUID written with hyphens has 36, which makes
    // 45.
    EXPECT_EQ(stored.id.size(), 45u);
    EXPECT_EQ(stored.displayName, "Shortcut 1");
    // KEY_K is 37 in the Linux input codes, so the stored 40 shows that the code is translated
    // before it is kept.
    EXPECT_EQ(stored.keyCode, 40);
    EXPECT_EQ(p.model().draft()->bindings.at({B::back, FarvoxMacroTrigger::longPress}),
              FarvoxButtonProfileBinding::shortcut(stored.id));
    EXPECT_EQ(p.model().shortcutCaptureStatusKey(), "profile.shortcut.saved");
    EXPECT_FALSE(capture->isCapturing()) << "the capture ends the recording";

    // A second recording, then leaving the step: the grab ends and keys reach the window again.
    p.click("profile.shortcut.record");
    ASSERT_TRUE(capture->isCapturing());
    p.click("profile.editor.previous");
    EXPECT_FALSE(capture->isCapturing());
    std::vector<desktop::KeyEvent> c{{KEY_C, true, desktop::kApplicationEventMarker},
                                     {KEY_C, false, desktop::kApplicationEventMarker}};
    ASSERT_TRUE(keyboard->postKeys(c));
    // Exactly one press: C arrives, and the mute, Control and K presses sent during the recording
    // never reached this window.
    EXPECT_EQ(window.waitForCount("key press", 1).size(), 1u);
}

}  // namespace
}  // namespace farvox::macrofarvox::view
