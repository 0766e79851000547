/*
 * Checks the host actions a button profile can bind, from the list of sections up to the settings
 * page that edits the profiles. The first test builds sections straight from a localization store,
 * a list of application ids and a flag. The second hands such sections to a page model over an
 * object graph and follows one binding from draft to execution, and the third drives the editor
 * through its widgets. Both graph tests wait for the controller's content before they touch
 * profiles, and both watch the feature's binding-editor flag, which is on while a press is
 * captured instead of run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "ParlivoMacroFarvox/ButtonProfilePageModel.h"
#include "app/shell/ObjectGraph.h"
#include "app/shell/SettingsPageFactory.h"
#include "app/shell/ShellHostActions.h"

#include <QLineEdit>
#include <QPushButton>
#include "platform/core/MemoryLogger.h"
#include "platform/testsupport/qt/QtTestSupport.h"

using namespace farvox;
using namespace farvox::shell;

namespace {

// Keeps the section's order, so a test can ask which action comes first as well as compare the
// whole list.
std::vector<std::string> ids(const macrofarvox::FarvoxHostActionSection& section) {
    std::vector<std::string> out;
    for (const auto& action : section.actions) {
        out.push_back(action.reference.id);
    }
    return out;
}

// False means that no section holds the id, which is what the absence checks need; an empty list
// of sections gives false too.
bool offers(const std::vector<macrofarvox::FarvoxHostActionSection>& sections,
            const std::string& id) {
    return std::any_of(sections.begin(), sections.end(), [&](const auto& section) {
        const auto list = ids(section);
        return std::find(list.begin(), list.end(), id) != list.end();
    });
}

}  // namespace

// One section per action group with its group text, the picker's actions with "disabled" and
// without the two custom actions a profile cannot describe; an action is named by its raw value
// and titled in the user's language.
TEST(ShellHostActions, OneSectionPerGroupWithThePickersActions) {
    using foundation::AppLanguage;
    // The setting's reader returns the captured language and its writer drops what it is given, so
    // the language read is the one the store was made for.
    const auto store = [](AppLanguage language) {
        return std::make_unique<foundation::LocalizationStore>(
            foundation::LanguageSetting{[language] { return language; }, [](AppLanguage) {}});
    };
    // Held by a named pointer because `english` refers to the store and is used until the end of
    // the test.
    const auto englishStore = store(AppLanguage::english);
    const auto& english = *englishStore;
    // The narrow case: one application id and the flag off. The wider call further down changes
    // both inputs.
    const auto sections = hostActionSections(english, {"com.quobel.Farvox"}, false);
    std::vector<std::pair<std::string, std::string>> titles;
    for (const auto& section : sections) {
        titles.emplace_back(section.id, section.title);
    }
    // The order is compared along with the texts, and the indexes below rely on it: 0 is
    // basicKeys, 2 is custom and 3 is applications.
    EXPECT_EQ(titles, (std::vector<std::pair<std::string, std::string>>{
                          {"basicKeys", "Basic Keys"},
                          {"systemAndMedia", "System and Media"},
                          {"custom", "Custom"},
                          {"applications", "Applications"}}));
    EXPECT_EQ(ids(sections[0]).front(), "disabled");
    EXPECT_EQ(sections[0].actions.front().reference.displayName, "No Action");
    EXPECT_EQ(ids(sections[2]), std::vector<std::string>{"focusInput"});
    EXPECT_EQ(ids(sections[3]), std::vector<std::string>{"openFarvox"});
    for (const auto& section : sections) {
        for (const auto& action : section.actions) {
            // The payload repeats the raw id, so a reference names the same action whichever of
            // the two is read.
            EXPECT_EQ(action.reference.payload, action.reference.id);
            EXPECT_TRUE(action.isAvailable);
        }
    }
    EXPECT_FALSE(offers(sections, "customShortcut"));
    EXPECT_FALSE(offers(sections, "openCustomApplication"));
    EXPECT_FALSE(offers(sections, "toggleLongRecording"));
    EXPECT_FALSE(offers(sections, "openCodex"));

    // Both inputs differ from the first call, and the two lookups that failed above now succeed.
    const auto wider = hostActionSections(english, {"com.openai.codex"}, true);
    EXPECT_TRUE(offers(wider, "toggleLongRecording"));
    EXPECT_TRUE(offers(wider, "openCodex"));
    const auto escape = std::find_if(wider[0].actions.begin(), wider[0].actions.end(),
                                     [](const auto& a) { return a.reference.id == "escape"; });
    // Must end the test on failure, because the iterator is dereferenced next.
    ASSERT_NE(escape, wider[0].actions.end());
    EXPECT_EQ(escape->reference.displayName, "Escape");

    // The store and the sections are temporaries that last until the comparison is done. With no
    // application ids at all, the first section is still there.
    EXPECT_EQ(hostActionSections(*store(AppLanguage::simplifiedChinese), {}, false)[0].title,
              "基本按键");
}

// Through the real model and macro engine: while the profile page waits on its buttons step a
// press of the remote chooses the button and runs nothing; once saved, the press runs the bound
// host action along the mapping's path.
TEST(ShellHostActions, ThePagesButtonsStepTakesPressesAndASavedHostBindingRuns) {
    farvox::testsupport::testApplication();
    const auto graph = ObjectGraph::makeScreenshotRenderer({});
    auto& feature = graph->macro->feature();
    auto& controller = feature.controller();
    // The content is not there as soon as the graph is built. Creating a profile relies on it, so
    // the test stops here if it does not arrive.
    ASSERT_TRUE(farvox::testsupport::waitUntil([&] { return controller.hasLoadedContent(); }));
    // A cast to a reference throws when the graph has another kind of logger, so the message
    // checks below cannot run against the wrong type.
    auto& logger = dynamic_cast<core::MemoryLogger&>(*graph->logger);
    auto& settings = *graph->settings;
    // The profile id comes from the fingerprint that is also passed with the press below, so the
    // press and the page concern the same remote.
    const auto remote = settings.remoteProfileID(std::string("fingerprint-a"));
    settings.selectRemoteProfile(remote);

    // The activity callback ties the page to the feature. The test never sets the flag itself, so
    // each value it reads later has come from the page through this callback.
    macrofarvox::ButtonProfilePageModel page({
        .controller = controller,
        .selectedRemoteProfileID = remote,
        .hostActionSections = hostActionSections(*graph->localization, {"com.openai.codex"}, false),
        .onBindingEditorActivityChanged =
            [&feature](bool active) { feature.setButtonProfileBindingEditorActive(active); },
        .applications = *graph->inertApplications,
    });
    page.appear();
    page.createProfile();
    page.setDraftName("Work");
    // Goes from the name step to the buttons step, which turns the capture flag on. The draft is
    // named before this step is taken.
    page.advanceEditor();
    ASSERT_TRUE(feature.isButtonProfileBindingEditorActive());

    // The whole message list is compared below, so lines logged during the setup have to go first.
    logger.clear();
    const auto answer =
        graph->model->handleHIDButtonPress(remote, "fingerprint-a", foundation::RemoteButton::back);
    // An empty answer ends the test because it is dereferenced next. An answer with performAction
    // false means the press was dealt with and its mapped action must not run.
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->performAction);
    // The captured press may reach the page after the call has returned, hence the wait rather
    // than a direct check.
    EXPECT_TRUE(farvox::testsupport::waitUntil(
        [&] { return page.selectedButton() == foundation::RemoteButton::back; }));
    EXPECT_EQ(logger.messages(),
              std::vector<std::string>{"HID BUTTON button=back path=binding_editor_capture"});

    // Replaces the button the press has chosen, so the binding below goes to ok and not to back.
    page.selectButton(foundation::RemoteButton::ok);
    page.selectActionSection("applications");
    const auto actions = page.filteredHostActions();
    const auto codex = std::find_if(actions.begin(), actions.end(),
                                    [](const auto& a) { return a.reference.id == "openCodex"; });
    ASSERT_NE(codex, actions.end());
    page.setCurrentBinding(macrofarvox::FarvoxButtonProfileBinding::host(codex->reference));
    // Two steps lead from the buttons step to the saved profile.
    page.advanceEditor();
    page.advanceEditor();
    // A saved profile leaves no draft behind. If one remains, the failure text is printed and the
    // test ends, since the presses below need the saved binding.
    ASSERT_FALSE(page.draft()) << page.saveFailureText().value_or("");
    EXPECT_FALSE(feature.isButtonProfileBindingEditorActive());

    logger.clear();
    // The result says that a binding was found and taken, not that the application opened: it is
    // true although the log reports the application as unavailable.
    EXPECT_TRUE(graph->model->executeBoundMacro(remote, foundation::RemoteButton::ok,
                                                foundation::ButtonTrigger::singleClick));
    EXPECT_EQ(logger.messages(),
              std::vector<std::string>{"APP ACTION unavailable bundle=com.openai.codex"});
    EXPECT_FALSE(graph->model->executeBoundMacro(remote, foundation::RemoteButton::up,
                                                 foundation::ButtonTrigger::singleClick))
        << "a press the profile does not bind keeps its mapped action";
}

// The macros section opens on the macro page; its switch shows the button profiles of the
// window's selected remote, made afresh each time, and the editor's activity reaches the
// feature.
TEST(ShellHostActions, TheMacrosSectionSwitchesToTheButtonProfiles) {
    // Qt needs its application object before the first widget is constructed, and this test builds
    // and shows a real page.
    farvox::testsupport::testApplication();
    const auto graph = ObjectGraph::makeScreenshotRenderer([](foundation::AppSettings& s) {
        s.setApplicationLanguage(foundation::AppLanguage::english);
    });
    auto& feature = graph->macro->feature();
    ASSERT_TRUE(
        farvox::testsupport::waitUntil([&] { return feature.controller().hasLoadedContent(); }));
    const auto remote = graph->settings->remoteProfileID(std::string("fingerprint-a"));
    // Selected before the page is made, because the profiles shown are those of the window's
    // selected remote.
    graph->settings->selectRemoteProfile(remote);
    auto page = graph->settingsPages->makePage(SettingsSection::macros);
    page->resize(1100, 760);
    page->show();
    auto* macros = page->findChild<QPushButton*>("settingsPage.macros.showMacros");
    auto* profiles = page->findChild<QPushButton*>("settingsPage.macros.showProfiles");
    ASSERT_TRUE(macros && profiles);
    EXPECT_EQ(macros->text().toStdString(), feature.actionSequencesSectionTitle());
    EXPECT_EQ(profiles->text().toStdString(), feature.buttonProfilesSectionTitle());
    EXPECT_TRUE(macros->isChecked());
    // The profile page is not built ahead of time; no widget of that name exists before the switch
    // is clicked.
    EXPECT_EQ(page->findChild<QWidget*>("profile.page"), nullptr);

    profiles->click();
    auto* first = page->findChild<QWidget*>("profile.page");
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(feature.controller().buttonProfiles(remote).front().remoteProfileID, remote)
        << "the page prepared the selected remote's profiles when it appeared";
    auto* create = page->findChild<QPushButton*>("profile.create");
    ASSERT_NE(create, nullptr);
    create->click();
    // A new draft starts on the name step, where presses are not captured yet.
    EXPECT_FALSE(feature.isButtonProfileBindingEditorActive());
    QLineEdit* name = nullptr;
    // The predicate also stores what it finds, so `name` is set once the wait succeeds.
    ASSERT_TRUE(farvox::testsupport::waitUntil(
        [&] { return (name = page->findChild<QLineEdit*>("profile.editor.name")) != nullptr; }));
    // QLineEdit emits textEdited for a user's typing but not for setText, so the signal is emitted
    // directly to stand for typing.
    Q_EMIT name->textEdited("Work");
    QPushButton* next = nullptr;
    // Looks the button up again on each poll, so a button replaced in the meantime leaves no stale
    // pointer. It must also be enabled, since clicking a disabled button does nothing.
    ASSERT_TRUE(farvox::testsupport::waitUntil([&] {
        next = page->findChild<QPushButton*>("profile.editor.next");
        return next != nullptr && next->isEnabled();
    }));
    next->click();
    EXPECT_TRUE(feature.isButtonProfileBindingEditorActive()) << "the buttons step takes presses";

    // Leaves the editor with its draft unsaved. The flag has to go off with the page, or presses
    // would still be captured with no page to show them.
    macros->click();
    EXPECT_EQ(page->findChild<QWidget*>("profile.page"), nullptr);
    EXPECT_FALSE(feature.isButtonProfileBindingEditorActive());
    profiles->click();
    EXPECT_NE(page->findChild<QWidget*>("profile.page"), nullptr);
}
