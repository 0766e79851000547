/*
 * Drives the settings page as a user would and checks both the widgets and the feature behind
 * them. Tests find widgets by object name, fill in drafts and click; the page passes the action to
 * the feature, and the feature's published changes reach the widgets once the scheduler has run.
 * That is why most clicks are followed by settle() before anything is read. Connection tests leave
 * their completions in a list for the test to answer. Two plain functions, for the status symbol
 * and for splitting aliases, are tested without a page.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>

#include "ParlivoAI/ParlivoAIFeature.h"
#include "ParlivoAI/ParlivoAISettingsView.h"
#include "app/foundation/UserDefaults.h"
#include "app/ui/PageHeader.h"
#include "app/ui/StatusPill.h"
#include "platform/core/ManualScheduler.h"
#include "platform/testsupport/ScratchFolder.h"
#include "platform/testsupport/qt/QtTestSupport.h"

using namespace farvox;
using namespace farvox::ai;
using State = PostDictationPolishState;
using Strings = std::vector<std::string>;

namespace {

// No focused field anywhere: the page's tests never run a polish.
class NoField final : public PolishFieldAccess {
  public:
    std::optional<PolishApplication> frontmostApplication() override { return std::nullopt; }
    std::optional<std::string> focusedElement(std::int32_t) override { return std::nullopt; }
    std::optional<std::string> role(const std::string&) override { return std::nullopt; }
    std::optional<std::string> subrole(const std::string&) override { return std::nullopt; }
    std::optional<std::string> value(const std::string&) override { return std::nullopt; }
    std::optional<Utf16Range> selectedRange(const std::string&) override { return std::nullopt; }
    bool isSelectedRangeSettable(const std::string&) override { return false; }
    bool isSelectedTextSettable(const std::string&) override { return false; }
    bool setSelectedRange(const std::string&, Utf16Range) override { return false; }
    bool setSelectedText(const std::string&, const std::string&) override { return false; }
};

// Cancelling has no effect, because nothing is being sent: a request stays open until a test calls
// its stored completion.
class NoTransfer final : public qtplatform::Cancellable {
  public:
    void cancel() override {}
};

const std::pair<std::string, std::string> kSettingsKeyItem{"com.quobel.Farvox.deepseek",
                                                           "deepseek-api-key"};

class ParlivoAISettingsViewTest : public ::testing::Test {
  public:
    // Replaces both feature and page; a second call acts like a restart, with defaults, stores and
    // the terms file kept. The old page goes first because it refers to the old feature, which the
    // next assignment destroys.
    void makePage(const std::string& locale = "en") {
        page.reset();
        feature = std::make_unique<ParlivoAIFeature>(
            ParlivoAIFeature::Dependencies{
                defaults, credentials, scratch / "Farvox" / "programming-terms-v1.json",
                [this](const DeepSeekPolishInput&, const std::string&,
                       DeepSeekTextPolishingClient::Completion completion) {
                    completions.push_back(std::move(completion));
                    return std::make_unique<NoTransfer>();
                },
                [this](PostDictationPolishCoordinator::Hooks hooks) {
                    return std::make_unique<PostDictationPolishCoordinator>(
                        noField, scheduler, scheduler, std::move(hooks));
                },
                [this](const std::string& text) { clipboard = text; }},
            locale);
        page = std::make_unique<ParlivoAISettingsView>(*feature, scheduler);
        page->resize(900, 1100);
    }

    // Finds a widget of the page by type and object name. The widget must exist, as the result is
    // dereferenced. EXPECT is used because gtest's ASSERT macros work only in functions returning
    // void.
    template <typename T>
    T& child(const char* name) {
        auto* found = page->findChild<T*>(QString::fromLatin1(name));
        EXPECT_TRUE(found) << name;
        return *found;
    }
    QPushButton& button(const char* name) { return child<QPushButton>(name); }
    QLineEdit& field(const char* name) { return child<QLineEdit>(name); }
    // Replaces the whole draft. Tests read the buttons right after this without settle(), so the
    // page has to check its drafts directly when the text changes. QLineEdit emits textChanged for
    // setText but not textEdited, so a page listening to the latter alone would miss these drafts.
    void type(const char* name, const std::string& text) {
        field(name).setText(QString::fromStdString(text));
    }
    // Qt ignores click() on a disabled button, so a click that should have an effect is best
    // preceded by a check that the button is enabled.
    void click(const char* name) { button(name).click(); }
    // Runs what the feature and the page have queued. It does not run Qt's own event loop, which
    // the rendering test has to do separately.
    void settle() { scheduler.runUntilIdle(); }
    // Collects the canonical texts of the rows on the page. It reads the fullText property instead
    // of text(), so it says nothing about what a label actually displays.
    Strings termRows() {
        Strings rows;
        for (auto* label : page->findChildren<QLabel*>("aiTermCanonical")) {
            rows.push_back(label->property("fullText").toString().toStdString());
        }
        return rows;
    }

    QApplication& application = testsupport::testApplication();
    testsupport::ScratchFolder scratch;
    foundation::MemoryUserDefaults defaults;
    InMemorySecretStore protectedStore, fallbackStore;
    DeepSeekCredentialStore credentials{protectedStore, fallbackStore};
    core::ManualScheduler scheduler;
    NoField noField;
    std::vector<DeepSeekTextPolishingClient::Completion> completions;
    std::string clipboard;
    // Declared before page, so that at the end of a test the page is destroyed first, while the
    // feature it refers to still exists.
    std::unique_ptr<ParlivoAIFeature> feature;
    std::unique_ptr<ParlivoAISettingsView> page;
};

TEST(ParlivoAISettingsLogicTest, StatusSymbolFollowsTheSwitchThenTheState) {
    struct Case {
        bool enabled;
        State state;
        StatusSymbol symbol;
    };
    // With the switch off the symbol is the pause sign, even for requesting and failed; with it
    // on, each state has a pair of its own. Waiting for text and waiting for stability share the
    // orange tint and differ by symbol.
    for (const auto& c :
         std::vector<Case>{{false, State::requesting, {"pause.circle", Tint::secondary}},
                           {false, State::failed, {"pause.circle", Tint::secondary}},
                           {true, State::idle, {"checkmark.circle", Tint::blue}},
                           {true, State::waitingForText, {"text.cursor", Tint::orange}},
                           {true, State::waitingForStability, {"timer", Tint::orange}},
                           {true, State::requesting, {"sparkles", Tint::purple}},
                           {true, State::completed, {"checkmark.circle.fill", Tint::green}},
                           {true, State::skipped, {"forward.end.circle", Tint::orange}},
                           {true, State::failed, {"exclamationmark.triangle", Tint::red}}}) {
        EXPECT_EQ(statusSymbol(c.enabled, c.state), c.symbol) << int(c.state) << c.enabled;
    }
}

TEST(ParlivoAISettingsLogicTest, AliasDraftSplitsAtCommasFullWidthCommasAndLineFeeds) {
    struct Case {
        std::string draft;
        Strings pieces;
    };
    // Splitting neither trims nor drops pieces: "a, b" keeps the space in " b", "a,,b" has a blank
    // piece in the middle, and an empty draft yields one blank piece. Trimming and dropping blanks
    // is left to the feature when the term is added.
    for (const auto& c : std::vector<Case>{{"a, b\uFF0Cc\nd", {"a", " b", "c", "d"}},
                                           {"a,,b", {"a", "", "b"}},
                                           {"only one", {"only one"}},
                                           {"", {""}},
                                           {"斜杠，下划线", {"斜杠", "下划线"}}}) {
        EXPECT_EQ(splitAliasDraft(c.draft), c.pieces) << c.draft;
    }
    // Spaces, tabs and line feeds alone do not count as content, which is what keeps buttons
    // disabled for a blank draft.
    EXPECT_FALSE(hasContent(" \n\t "));
    EXPECT_TRUE(hasContent(" k "));
}

TEST_F(ParlivoAISettingsViewTest, FreshPageShowsEmptyDraftsAndTheFeaturesState) {
    makePage();
    EXPECT_EQ(field("aiKeyField").text(), "");
    EXPECT_EQ(field("aiKeyField").placeholderText(), "Paste your DeepSeek API key");
    EXPECT_EQ(field("aiCanonicalField").text(), "");
    EXPECT_EQ(field("aiAliasesField").text(), "");
    EXPECT_EQ(page->termKind(), ProgrammingTermKind::projectName);
    EXPECT_EQ(child<ui::StatusPill>("aiKeyBadge").text(), "No key");
    EXPECT_EQ(child<QLabel>("aiPageTitle").text(), "AI Polishing");
    // The title stays above the scrolling content, as on every settings page.
    EXPECT_NE(qobject_cast<ui::PageHeader*>(&child<QLabel>("aiPageTitle")), nullptr);
    // Being found on the page is not enough: a title inside the scroll area would scroll out of
    // sight, so its ancestry is checked too.
    EXPECT_FALSE(
        child<QScrollArea>("aiSettingsScroll").isAncestorOf(&child<QLabel>("aiPageTitle")));
    EXPECT_TRUE(termRows().empty());

    // The key is stored before the new page is made, because a feature keeps the key state once it
    // has read it.
    protectedStore.items[kSettingsKeyItem] = "sk-1234567890";
    makePage();
    // The stored key appears masked as the placeholder, so the field's text stays free for a new
    // draft. Of the 13 characters in "sk-1234567890", the first and last four remain and "23456"
    // is hidden.
    EXPECT_EQ(field("aiKeyField").placeholderText(), "sk-1\u2022\u2022\u2022\u20227890");
    EXPECT_EQ(child<ui::StatusPill>("aiKeyBadge").text(), "Key stored");
    EXPECT_EQ(child<ui::StatusPill>("aiKeyBadge").tint(), tintColour(Tint::green, *page));
}

TEST_F(ParlivoAISettingsViewTest, SwitchedOffShowsPauseAndTheDisabledTextWhateverTheState) {
    protectedStore.items[kSettingsKeyItem] = "sk-key";
    makePage();
    // The connection test works while polishing is switched off, which makes it a handy way to get
    // a busy state without a voice session.
    click("aiTestKey");  // requesting, while the switch is off
    settle();
    EXPECT_EQ(feature->polishState(), State::requesting);
    EXPECT_EQ(child<SymbolView>("aiStatusSymbol").symbol(), "pause.circle");
    EXPECT_EQ(child<SymbolView>("aiStatusSymbol").tint(), Tint::secondary);
    EXPECT_EQ(child<ui::StatusPill>("aiEnabledBadge").text(), "Off");
    EXPECT_EQ(child<QLabel>("aiStatusText").text(), "AI polishing is off.");

    // Switching on puts the feature back to idle although the test request is still unanswered,
    // hence the checkmark and the ready text instead of the purple sparkles.
    child<QAbstractButton>("aiEnabledSwitch").click();
    settle();
    EXPECT_TRUE(feature->isEnabled());
    EXPECT_TRUE(child<QAbstractButton>("aiEnabledSwitch").isChecked());
    EXPECT_EQ(child<ui::StatusPill>("aiEnabledBadge").text(), "On");
    EXPECT_EQ(child<ui::StatusPill>("aiEnabledBadge").tint(), tintColour(Tint::green, *page));
    EXPECT_EQ(child<SymbolView>("aiStatusSymbol").symbol(), "checkmark.circle");
    EXPECT_EQ(child<QLabel>("aiStatusText").text(), "Ready to polish your next dictation.");
}

TEST_F(ParlivoAISettingsViewTest, KeyButtonsFollowTheDraftTheKeyAndTheState) {
    makePage();
    EXPECT_FALSE(button("aiSaveKey").isEnabled());
    EXPECT_FALSE(button("aiDeleteKey").isEnabled());
    EXPECT_FALSE(button("aiTestKey").isEnabled());
    // Checks that a draft of white space alone does not enable saving.
    type("aiKeyField", " \n  ");
    EXPECT_FALSE(button("aiSaveKey").isEnabled());

    type("aiKeyField", "  sk-secret-value  ");
    EXPECT_EQ(field("aiKeyField").echoMode(), QLineEdit::Password);
    // The echo mode should mask what is displayed; searching the display text proves that no
    // readable part of the draft shows.
    EXPECT_EQ(field("aiKeyField").displayText().toStdString().find("secret"), std::string::npos);
    ASSERT_TRUE(button("aiSaveKey").isEnabled());
    click("aiSaveKey");
    settle();
    // The store receives the key without its surrounding spaces, while the field is emptied for
    // the next draft.
    EXPECT_EQ(protectedStore.items[kSettingsKeyItem], "sk-secret-value");
    EXPECT_EQ(field("aiKeyField").text(), "");
    // The new preview, made from the key as typed.
    EXPECT_EQ(field("aiKeyField").placeholderText(), "  sk\u2022\u2022\u2022\u2022ue  ");
    EXPECT_TRUE(button("aiDeleteKey").isEnabled());
    EXPECT_TRUE(button("aiTestKey").isEnabled());

    click("aiTestKey");
    settle();
    EXPECT_FALSE(button("aiTestKey").isEnabled()) << "disabled while requesting";
    ASSERT_EQ(completions.size(), 1u);
    // Answers the open request with a text and no error, which ends the requesting state and frees
    // the button again.
    completions[0]("fine", nullptr);
    settle();
    EXPECT_TRUE(button("aiTestKey").isEnabled());

    // Refuses both ways of writing, updating an existing item and adding a new one. Removal is
    // left working, so the deletion further down can succeed.
    protectedStore.updateAnswer = SecretResult{SecretStatus::other, 1, {}};
    protectedStore.addAnswer = SecretResult{SecretStatus::other, 1, {}};
    type("aiKeyField", "sk-refused");
    click("aiSaveKey");
    settle();
    EXPECT_EQ(field("aiKeyField").text(), "sk-refused") << "a failed save keeps the draft";
    // The switch is off, so the visible text does not mention the failure; only the status key
    // does.
    EXPECT_EQ(child<QLabel>("aiStatusText").text(), "AI polishing is off.");
    EXPECT_EQ(feature->statusKey(), "post_dictation.status.key_save_failed");

    click("aiDeleteKey");
    settle();
    // Delete and Test depend on whether a key is stored, so both go dark after the deletion, and
    // the placeholder returns to the invitation to paste a key.
    EXPECT_FALSE(button("aiDeleteKey").isEnabled());
    EXPECT_FALSE(button("aiTestKey").isEnabled());
    EXPECT_EQ(field("aiKeyField").placeholderText(), "Paste your DeepSeek API key");
}

TEST_F(ParlivoAISettingsViewTest, TermsAreAddedWithTheChosenKindAndTheDraftsEmptied) {
    makePage();
    type("aiCanonicalField", "farvox-cli");
    // Adding needs content in both fields. The checks cover missing aliases, blank aliases and
    // finally a blank canonical text beside good aliases, so each condition is seen to block on
    // its own.
    EXPECT_FALSE(button("aiAddTerm").isEnabled()) << "no aliases";
    type("aiAliasesField", " \n ");
    EXPECT_FALSE(button("aiAddTerm").isEnabled()) << "blank aliases";
    // Uses all three separators at once: a comma, a full-width comma and a line feed. Splitting
    // leaves a space before "farvox cli", which is gone from the stored alias.
    type("aiAliasesField", "far vox c l i, farvox cli\uFF0Cfv\nfc");
    type("aiCanonicalField", "  ");
    EXPECT_FALSE(button("aiAddTerm").isEnabled()) << "blank canonical text";

    click("aiKind.command");
    EXPECT_EQ(page->termKind(), ProgrammingTermKind::command);
    type("aiCanonicalField", "farvox-cli");
    ASSERT_TRUE(button("aiAddTerm").isEnabled());
    click("aiAddTerm");
    settle();
    ASSERT_EQ(feature->programmingTerms().size(), 1u);
    // Refers into the feature's own list, so it is used only until the next change of the terms;
    // later checks ask the feature again.
    const auto& term = feature->programmingTerms()[0];
    EXPECT_EQ(term.kind, ProgrammingTermKind::command);
    EXPECT_EQ(term.spokenAliases, (Strings{"far vox c l i", "farvox cli", "fv", "fc"}));
    EXPECT_EQ(field("aiCanonicalField").text(), "");
    EXPECT_EQ(field("aiAliasesField").text(), "");
    // The chosen kind survives the adding while both drafts are emptied, so several terms of one
    // kind can be entered in a row.
    EXPECT_EQ(page->termKind(), ProgrammingTermKind::command);
    EXPECT_EQ(termRows(), Strings{"farvox-cli"});
    EXPECT_EQ(page->findChild<QLabel*>("aiTermAliases")->property("fullText").toString(),
              "far vox c l i / farvox cli / fv / fc");

    // The row's switch shows what the feature publishes: the click alone changes nothing.
    auto& toggle = child<QAbstractButton>("aiTermSwitch");
    EXPECT_TRUE(toggle.isChecked());
    // A checkable Qt button flips itself when clicked. Here the row must still show the old value
    // until the feature has stored and published the new one, so a change that never arrives could
    // not leave the switch showing something untrue.
    toggle.click();
    EXPECT_TRUE(toggle.isChecked());
    settle();
    EXPECT_FALSE(feature->programmingTerms()[0].isEnabled);
    // Looked up again instead of using toggle, so the check holds whether or not the row was
    // rebuilt for the published terms.
    EXPECT_FALSE(child<QAbstractButton>("aiTermSwitch").isChecked());

    // Removal is checked on both sides: the feature's list is empty, and so are the rows on the
    // page.
    click("aiTermDelete");
    settle();
    EXPECT_TRUE(feature->programmingTerms().empty());
    EXPECT_TRUE(termRows().empty());
}

TEST_F(ParlivoAISettingsViewTest, CopyWaitsForAResult) {
    makePage();
    // A new feature has no polished text yet, so there is nothing for the button to copy.
    EXPECT_FALSE(button("aiCopyResult").isEnabled());
}

TEST_F(ParlivoAISettingsViewTest, TextsFollowTheFeaturesLanguage) {
    makePage();
    // Changes the language of a page that already exists. Title, buttons and the kind choices have
    // to be rewritten in place after settle(), with no new page made.
    feature->updateLocaleIdentifier("zh-Hans");
    settle();
    EXPECT_EQ(child<QLabel>("aiPageTitle").text(), "AI 润色");
    EXPECT_EQ(button("aiSaveKey").text(), "保存");
    EXPECT_EQ(button("aiKind.projectName").text().toStdString(),
              localizedText("zh-Hans", "post_dictation.term_kind.project_name"));
}

TEST_F(ParlivoAISettingsViewTest, RendersInBothLanguages) {
    protectedStore.items[kSettingsKeyItem] = "sk-1234567890abcdef";
    for (const std::string locale : {"en", "zh-Hans"}) {
        makePage(locale);
        feature->setEnabled(true);
        // Both passes share the scratch folder, so the second feature finds the terms saved by the
        // first. Without this check they would be added twice and the pages would differ in more
        // than language.
        if (feature->programmingTerms().empty()) {
            feature->addProgrammingTerm("farvox-cli", {"far vox c l i", "farvox cli"},
                                        ProgrammingTermKind::command);
            feature->addProgrammingTerm("main", {"main branch", "主分支"},
                                        ProgrammingTermKind::branch);
            // Leaves one term on and one off, so that the picture shows both kinds of row.
            feature->setProgrammingTermEnabled(false, feature->programmingTerms()[1].id);
        }
        // Brings the switch, the status and the term rows up to date before the page is laid out
        // and drawn.
        settle();
        page->resize(960, 1180);
        // Laid out as on screen: the layouts settle in the event loop once the page is shown.
        page->setAttribute(Qt::WA_DontShowOnScreen);
        page->show();
        // Runs Qt's event loop, where layout takes place; the manual scheduler has no part in
        // that.
        QApplication::processEvents();
        // Grabbed at the screen's resolution, which the controls measured their texts with.
        const QImage image = page->grab().toImage();
        // One picture per language is kept in the build tree. The folder must exist beforehand,
        // because saving does not create it.
        const auto path =
            std::string(FARVOX_BINARY_DIR) + "/ParlivoAI/settings-page-" + locale + ".png";
        ASSERT_TRUE(image.save(QString::fromStdString(path))) << path;
        const std::string title = locale == "en" ? "AI Polishing" : "AI 润色";
        EXPECT_EQ(child<QLabel>("aiPageTitle").text().toStdString(), title);
        for (auto* label : page->findChildren<QLabel*>()) {
            // The searched piece covers most of the masked middle of the key. The preview shows
            // just "sk-1" and "cdef", so the piece can appear in a label only if the key is
            // written out unmasked.
            EXPECT_EQ(label->text().toStdString().find("567890abc"), std::string::npos)
                << "the key is never shown";
        }
    }
}

}  // namespace
