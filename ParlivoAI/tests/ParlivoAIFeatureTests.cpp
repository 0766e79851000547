/*
 * Exercises the polishing feature end to end: texts and key preview as plain functions, then the
 * switch, the key, the terms, connection tests and voice sessions. The fixture builds a
 * ParlivoAIFeature from in-memory stores, a scratch folder, a hand-driven scheduler and a fake
 * text field. A request goes nowhere; it is recorded in requests, and a test answers by calling
 * the stored completion itself. Polishing takes a fixed order: startVoiceSession, typing into
 * field, finishVoiceSession, then advancing the scheduler until the request appears. Deferred work
 * runs when the scheduler is driven, so several final states are read after runUntilIdle.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "ParlivoAI/ParlivoAIFeature.h"
#include "app/foundation/UserDefaults.h"
#include "platform/core/ManualScheduler.h"
#include "platform/core/Text.h"
#include "platform/testsupport/ScratchFolder.h"

using namespace farvox;
using namespace farvox::ai;
using namespace std::chrono_literals;
using State = PostDictationPolishState;

namespace {

// A focused field that the test types into.
class OneField final : public PolishFieldAccess {
  public:
    std::u16string text;
    Utf16Range selection;
    std::optional<PolishApplication> frontmostApplication() override {
        return PolishApplication{9, "App", "a", false};
    }
    std::optional<std::string> focusedElement(std::int32_t) override { return "f"; }
    std::optional<std::string> role(const std::string&) override { return "text"; }
    std::optional<std::string> subrole(const std::string&) override { return ""; }
    std::optional<std::string> value(const std::string&) override { return core::fromUtf16(text); }
    std::optional<Utf16Range> selectedRange(const std::string&) override { return selection; }
    bool isSelectedRangeSettable(const std::string&) override { return true; }
    bool isSelectedTextSettable(const std::string&) override { return true; }
    // The comma operator stores the range first and then yields true, so the move of the selection
    // is reported as done.
    bool setSelectedRange(const std::string&, Utf16Range r) override { return selection = r, true; }
    // Goes through type(), so a write by the polishing code and typing by the test change text and
    // caret in the same way. It is the interface's one call that alters the text here.
    bool setSelectedText(const std::string&, const std::string& typed) override {
        type(typed);
        return true;
    }
    // Replaces the selection and leaves an empty one behind the new text, counted in UTF-16 units
    // as an editor would. With empty text and the caret at 0, typing "hi" gives "hi" and selection
    // {2, 0}; typing "Hi." over the selection {0, 2} then gives "Hi." and {3, 0}. The selection
    // must lie within text, since replace throws when the location is past the end.
    void type(const std::string& typed) {
        text.replace(selection.location, selection.length, core::toUtf16(typed));
        selection = {selection.location + core::utf16Length(typed), 0};
    }
};

// Stands for a running request. Its flag is shared with the Request record, so a test can still
// read it after the feature has destroyed the handle. The destructor cancels too, so a true flag
// means that the request was either called off or simply let go.
class Handle final : public qtplatform::Cancellable {
  public:
    explicit Handle(std::shared_ptr<bool> cancelled) : cancelled_(std::move(cancelled)) {}
    ~Handle() override { cancel(); }
    void cancel() override { *cancelled_ = true; }

  private:
    std::shared_ptr<bool> cancelled_;
};

// Members are public because the setup lambdas in the case table reach them through a
// ParlivoAIFeatureTest reference, which C++ does not allow for protected members, even from the
// derived class that TEST_F generates.
class ParlivoAIFeatureTest : public ::testing::Test {
  public:
    struct Request {
        DeepSeekPolishInput input;
        std::string key;
        DeepSeekTextPolishingClient::Completion completion;
        // Left out of the braces where a Request is pushed, so the initializer here gives each
        // record a flag of its own.
        std::shared_ptr<bool> cancelled = std::make_shared<bool>(false);
    };

    // Builds a feature on the fixture's present state. Calling it again models the next start of
    // the app: defaults, stores and files carry over, while what a feature keeps in memory does
    // not. The callbacks capture the fixture, so a feature must not outlive it.
    std::unique_ptr<ParlivoAIFeature> make(const std::string& locale = "en") {
        coordinatorsMade = 0;
        return std::make_unique<ParlivoAIFeature>(
            ParlivoAIFeature::Dependencies{
                defaults, credentials, scratch / "Farvox" / "programming-terms-v1.json",
                [this](const DeepSeekPolishInput& input, const std::string& key,
                       DeepSeekTextPolishingClient::Completion completion) {
                    requests.push_back({input, key, std::move(completion)});
                    // The handle gets the flag of the record just pushed. Since the flag is held
                    // by shared pointer, it stays valid when later requests make the vector move
                    // its elements.
                    return std::make_unique<Handle>(requests.back().cancelled);
                },
                [this](PostDictationPolishCoordinator::Hooks hooks) {
                    ++coordinatorsMade;
                    return std::make_unique<PostDictationPolishCoordinator>(
                        field, scheduler, scheduler, std::move(hooks));
                },
                [this](const std::string& text) { clipboard = text; }},
            locale);
    }

    testsupport::ScratchFolder scratch;
    foundation::MemoryUserDefaults defaults;
    InMemorySecretStore protectedStore, fallbackStore;
    // Built from the two stores above and therefore declared after them, as members are
    // initialized in the order of declaration.
    DeepSeekCredentialStore credentials{protectedStore, fallbackStore};
    core::ManualScheduler scheduler;
    OneField field;
    std::vector<Request> requests;
    int coordinatorsMade = 0;
    std::string clipboard;
};

// Where tests put the stored key, and where they look for it, in the items of either store.
const std::pair<std::string, std::string> kFeatureKeyItem{"com.quobel.Farvox.deepseek",
                                                          "deepseek-api-key"};

// Shows the choice of table by locale: letter case does not matter, "zh" is recognised before a
// hyphen as well as an underscore, and a language without a table, such as "fr", gets English. An
// unknown key yields the key itself instead of falling over to the other language.
TEST(ParlivoAIFeatureTextTest, LanguagesPickTheirTableAndMissingKeysComeBackAsThemselves) {
    struct Case {
        std::string locale, key, text;
    };
    for (const auto& c : std::vector<Case>{{"en", "settings.section.ai_polish", "AI Polishing"},
                                           {"EN-us", "settings.section.ai_polish", "AI Polishing"},
                                           {"fr", "settings.section.ai_polish", "AI Polishing"},
                                           {"zh-Hans", "settings.section.ai_polish", "AI 润色"},
                                           {"zh-Hant", "settings.section.ai_polish", "AI 润色"},
                                           {"ZH_cn", "post_dictation.term_kind.path", "路径"},
                                           {"en", "no.such.key", "no.such.key"},
                                           {"zh-Hans", "no.such.key", "no.such.key"}}) {
        EXPECT_EQ(localizedText(c.locale, c.key), c.text) << c.locale << " " << c.key;
    }
}

TEST(ParlivoAIFeatureTextTest, BothTablesHoldTheSameKeys) {
    for (const auto& key :
         {"post_dictation.status.ready", "post_dictation.status.disabled",
          "post_dictation.status.requesting", "post_dictation.term_kind.system_name"}) {
        // A missing entry comes back as its own key, so a result that differs from the key proves
        // that the entry exists. The third check would catch a Chinese entry that merely repeats
        // the English text.
        EXPECT_NE(localizedText("en", key), key);
        EXPECT_NE(localizedText("zh", key), key);
        EXPECT_NE(localizedText("zh", key), localizedText("en", key));
    }
}

TEST(ParlivoAIFeatureTextTest, KeyPreviewMasksTheMiddle) {
    const std::string bullets4 = "\u2022\u2022\u2022\u2022";
    // Eight characters are still masked completely; from nine on, the first and last four show
    // around four bullets, however many characters they replace. "sk-123456" has nine, so just the
    // "2" is hidden. Spaces count as characters: " sk-abcdefgh " keeps " sk-" in front and "fgh "
    // at the end.
    EXPECT_EQ(apiKeyPreview("12345678"), bullets4 + bullets4);
    EXPECT_EQ(apiKeyPreview(""), "");
    EXPECT_EQ(apiKeyPreview("sk-123456"), "sk-1" + bullets4 + "3456");
    EXPECT_EQ(apiKeyPreview(" sk-abcdefgh "), " sk-" + bullets4 + "fgh ");
}

TEST_F(ParlivoAIFeatureTest, FirstLaunchIsOffWithoutKeyOrTerms) {
    auto feature = make();
    EXPECT_FALSE(feature->isEnabled());
    EXPECT_FALSE(feature->isAPIKeyConfigured());
    EXPECT_EQ(feature->apiKeyPreview(), std::nullopt);
    EXPECT_TRUE(feature->programmingTerms().empty());
    EXPECT_EQ(feature->statusKey(), "post_dictation.status.ready");
    EXPECT_EQ(feature->polishState(), State::idle);
    // The status key is "ready" although the text says off: while the switch is off, the text
    // ignores the key.
    EXPECT_EQ(feature->statusText(), "AI polishing is off.");
    EXPECT_EQ(feature->sectionTitle(), "AI Polishing");
    // With the switch off, a whole voice session must pass without a coordinator being made.
    feature->startVoiceSession();
    feature->finishVoiceSession();
    EXPECT_EQ(coordinatorsMade, 0);
}

TEST_F(ParlivoAIFeatureTest, OperationsSetTheirStatusKeys) {
    struct Case {
        std::string name;
        // May be null for a case that needs no preparation; the loop checks before it calls.
        std::function<void(ParlivoAIFeatureTest&)> setUp;
        std::function<void(ParlivoAIFeature&)> operation;
        std::string key;
        State state;
    };
    const std::vector<Case> cases{
        {"switch on with a key",
         [](auto& t) { t.protectedStore.items[kFeatureKeyItem] = "sk-key"; },
         [](auto& f) { f.setEnabled(true); }, "ready", State::idle},
        {"switch on without a key", nullptr, [](auto& f) { f.setEnabled(true); }, "missing_key",
         State::failed},
        {"key saved", nullptr, [](auto& f) { f.saveAPIKey(" sk-new "); }, "key_saved", State::idle},
        {"key save failed",
         [](auto& t) {
             // A refused update is enough to fail the save; the fallback store does not turn it
             // into a success.
             t.protectedStore.updateAnswer = SecretResult{SecretStatus::other, 1, {}};
         },
         [](auto& f) { f.saveAPIKey("sk"); }, "key_save_failed", State::failed},
        {"blank key", nullptr, [](auto& f) { f.saveAPIKey("  "); }, "key_save_failed",
         State::failed},
        {"key deleted", nullptr, [](auto& f) { f.deleteAPIKey(); }, "key_deleted", State::idle},
        {"key delete failed",
         [](auto& t) {
             t.protectedStore.removeAnswer = SecretResult{SecretStatus::other, 1, {}};
         },
         [](auto& f) { f.deleteAPIKey(); }, "key_delete_failed", State::failed},
        {"test without a key", nullptr, [](auto& f) { f.testConnection(); }, "missing_key",
         State::failed},
        {"test with an unreadable key",
         [](auto& t) {
             // A key that cannot be read is reported just like one that does not exist.
             t.protectedStore.readAnswer = SecretResult{SecretStatus::other, 1, {}};
         },
         [](auto& f) { f.testConnection(); }, "missing_key", State::failed},
        {"test started", [](auto& t) { t.protectedStore.items[kFeatureKeyItem] = "sk-key"; },
         [](auto& f) { f.testConnection(); }, "testing", State::requesting},
        {"term save failed",
         [](auto& t) {
             // A plain file takes the place of the folder that should hold the terms file, so the
             // folder cannot be created and saving the term fails. The scratch folder itself must
             // exist first, or this file could not be written either.
             std::filesystem::create_directories(t.scratch.path());
             std::ofstream(t.scratch / "Farvox") << "a file where the folder should be";
         },
         [](auto& f) { f.addProgrammingTerm("x", {"y"}, ProgrammingTermKind::path); },
         "term_save_failed", State::failed},
    };
    for (const auto& c : cases) {
        // Assigning a new value keeps the same object, to which credentials is already tied, while
        // dropping the items and prepared answers of the previous case. The folder and the
        // requests are reset below; the other fixture members, defaults among them, carry over, so
        // a case that depends on those has to set them itself.
        protectedStore = InMemorySecretStore{};
        std::filesystem::remove_all(scratch / "Farvox");
        requests.clear();
        if (c.setUp) {
            c.setUp(*this);
        }
        // Made after the setup, so the feature meets the stores and files as the case wants them
        // from its first access.
        auto feature = make();
        c.operation(*feature);
        EXPECT_EQ(feature->statusKey(), "post_dictation.status." + c.key) << c.name;
        EXPECT_EQ(feature->polishState(), c.state) << c.name;
    }
}

TEST_F(ParlivoAIFeatureTest, ConnectionTestSendsTheFixedInputAndReportsItsOutcome) {
    protectedStore.items[kFeatureKeyItem] = "sk-key";
    auto feature = make();
    feature->testConnection();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].input,
              (DeepSeekPolishInput{"Far Vox", "com.quobel.Farvox", "", "", "连接测试", {}}));
    EXPECT_EQ(requests[0].key, "sk-key");
    feature->testConnection();
    EXPECT_TRUE(*requests[0].cancelled) << "a second test calls the first off";
    // A connection test puts the feature in the requesting state too, yet the panel stays hidden:
    // it belongs to voice sessions, not to that state alone.
    EXPECT_FALSE(feature->hudShouldBeVisible());
    // The outcome is applied inside the call, so no scheduler run is needed before the checks.
    requests[1].completion("ok", nullptr);
    EXPECT_EQ(feature->statusKey(), "post_dictation.status.test_succeeded");
    EXPECT_EQ(feature->polishState(), State::completed);
    // Calling the same completion again, now with an error, reaches the failure path without a
    // third request.
    requests[1].completion(std::nullopt, std::make_exception_ptr(std::runtime_error("x")));
    EXPECT_EQ(feature->statusKey(), "post_dictation.status.test_failed");
}

TEST_F(ParlivoAIFeatureTest, KeySaveAndDeleteUpdateThePreviewAndTheSwitch) {
    auto feature = make();
    EXPECT_TRUE(feature->saveAPIKey(" sk-abcdefgh "));
    EXPECT_TRUE(feature->isAPIKeyConfigured());
    // Right after saving, the preview comes from the key as typed, giving " sk-" and "fgh " around
    // the bullets, although the stored key is trimmed. A new feature reads the trimmed key and
    // shows "sk-a" and "efgh" instead.
    EXPECT_EQ(feature->apiKeyPreview(), apiKeyPreview(" sk-abcdefgh "));
    EXPECT_EQ(protectedStore.items[kFeatureKeyItem], "sk-abcdefgh");
    EXPECT_EQ(make()->apiKeyPreview(), apiKeyPreview("sk-abcdefgh"))
        << "the next start previews the stored key";
    feature->setEnabled(true);
    EXPECT_TRUE(defaults.boolForKey(ParlivoAIFeature::kEnabledDefaultsKey));
    // Deleting the key also turns the switch off and writes that to the defaults, so the next
    // start does not come up switched on without a key.
    feature->deleteAPIKey();
    EXPECT_FALSE(feature->isEnabled());
    EXPECT_FALSE(defaults.boolForKey(ParlivoAIFeature::kEnabledDefaultsKey));
    EXPECT_FALSE(feature->isAPIKeyConfigured());
    // Switching off by hand ends in the ready status once the scheduler has run. Draining it here
    // proves that the switch-off caused by a deletion does not replace the key_deleted status in
    // that way.
    scheduler.runUntilIdle();
    EXPECT_EQ(feature->statusKey(), "post_dictation.status.key_deleted")
        << "no ready status follows";
}

TEST_F(ParlivoAIFeatureTest, TheKeyStoreIsAskedOnlyWhenTheKeyIsFirstNeeded) {
    protectedStore.items[kFeatureKeyItem] = "sk-1234567890";
    // Adds up the accesses to both stores, so a count of 1 also shows that the fallback store was
    // not asked once the first store had the key.
    const auto reads = [&] { return protectedStore.calls + fallbackStore.calls; };

    // Switched off: neither the start nor a voice session asks; the settings page does, once.
    auto off = make();
    off->startVoiceSession();
    off->finishVoiceSession();
    EXPECT_EQ(reads(), 0u) << "the secret store is left alone at start";
    EXPECT_EQ(off->apiKeyPreview(), apiKeyPreview("sk-1234567890"));
    EXPECT_TRUE(off->isAPIKeyConfigured());
    off->setEnabled(true);
    EXPECT_EQ(off->statusKey(), "post_dictation.status.ready");
    EXPECT_EQ(reads(), 1u) << "the key state is read once and kept";

    // Switched on: the first voice session reads the stored key and polishes with it.
    protectedStore.calls = 0;
    auto on = make();
    EXPECT_EQ(reads(), 0u);
    on->startVoiceSession();
    EXPECT_GT(reads(), 0u);
    field.type("hi");
    on->finishVoiceSession();
    // Virtual time, long enough to pass the waits between the end of the session and the request.
    scheduler.advance(1200ms);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].key, "sk-1234567890");

    // A key kept only in the private file counts as stored too.
    protectedStore.items.clear();
    fallbackStore.items[kFeatureKeyItem] = "sk-fallback-key";
    EXPECT_EQ(make()->apiKeyPreview(), apiKeyPreview("sk-fallback-key"));
}

TEST_F(ParlivoAIFeatureTest, AVoiceSessionShowsThePanelOnlyWhileRequesting) {
    protectedStore.items[kFeatureKeyItem] = "sk-key";
    defaults.setBool(ParlivoAIFeature::kEnabledDefaultsKey, true);
    auto feature = make();
    // Aliases are trimmed and blank ones dropped, so { " x y ", " " } becomes { "x y" }. The
    // second term is switched off by its id and must be missing from the request, which leaves one
    // term.
    feature->addProgrammingTerm("x/y", {" x y ", " "}, ProgrammingTermKind::path);
    feature->addProgrammingTerm("off", {"o"}, ProgrammingTermKind::path);
    feature->setProgrammingTermEnabled(false, feature->programmingTerms()[1].id);
    std::vector<bool> hud;
    auto subscription =
        feature->hudShouldBeVisibleChanged.connect([&](bool v) { hud.push_back(v); });
    // The text has to arrive between start and finish, as dictated text would, for the session to
    // have something to polish.
    feature->startVoiceSession();
    field.type("hi");
    feature->finishVoiceSession();
    scheduler.advance(1200ms);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].input.programmingTerms.size(), 1u);
    EXPECT_EQ(requests[0].input.programmingTerms[0].spokenAliases, std::vector<std::string>{"x y"});
    EXPECT_TRUE(feature->hudShouldBeVisible());
    EXPECT_EQ(feature->statusText(), "Polishing the dictated text…");
    // Delivers the answer; writing it into the field and hiding the panel are checked after the
    // scheduler has run.
    requests[0].completion("Hi.", nullptr);
    scheduler.runUntilIdle();
    EXPECT_EQ(feature->statusKey(), "post_dictation.status.completed");
    EXPECT_FALSE(feature->hudShouldBeVisible());
    // Recording each change, not just the last value, shows that the panel appeared once and went
    // away once, without flicker or repeated signals.
    EXPECT_EQ(hud, (std::vector<bool>{true, false}));
    EXPECT_EQ(core::fromUtf16(field.text), "Hi.");
}

TEST_F(ParlivoAIFeatureTest, SwitchingOffDropsTheRunningPolishAndStopHidesThePanel) {
    protectedStore.items[kFeatureKeyItem] = "sk-key";
    defaults.setBool(ParlivoAIFeature::kEnabledDefaultsKey, true);
    auto feature = make();
    feature->startVoiceSession();
    field.type("hi");
    feature->finishVoiceSession();
    scheduler.advance(1200ms);
    ASSERT_EQ(requests.size(), 1u);
    // Cancels the request at once, while the return to the ready status is checked after the
    // scheduler has run.
    feature->setEnabled(false);
    EXPECT_TRUE(*requests[0].cancelled);
    scheduler.runUntilIdle();
    EXPECT_EQ(feature->statusKey(), "post_dictation.status.ready");
    EXPECT_EQ(feature->statusText(), "AI polishing is off.");
    EXPECT_FALSE(feature->hudShouldBeVisible());
    feature->stop();
    scheduler.runUntilIdle();
    EXPECT_EQ(feature->polishState(), State::idle);
}

TEST_F(ParlivoAIFeatureTest, TermsAndCopyEdgeCases) {
    auto feature = make();
    // A blank name, or aliases that are all blank, make the call do nothing: no term, no change of
    // status and no file on disk.
    feature->addProgrammingTerm("  ", {"a"}, ProgrammingTermKind::path);
    feature->addProgrammingTerm("a", {" ", ""}, ProgrammingTermKind::path);
    EXPECT_TRUE(feature->programmingTerms().empty());
    EXPECT_EQ(feature->statusKey(), "post_dictation.status.ready");
    const auto file = scratch / "Farvox" / "programming-terms-v1.json";
    EXPECT_FALSE(std::filesystem::exists(file));
    feature->deleteProgrammingTerm(core::Uuid::random());
    EXPECT_TRUE(std::filesystem::exists(file))
        << "deleting an unknown term still rewrites the file";
    feature->copyResult();
    EXPECT_EQ(clipboard, "");
    EXPECT_EQ(feature->statusKey(), "post_dictation.status.ready");
}

}  // namespace
