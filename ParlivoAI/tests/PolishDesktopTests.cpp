// One polish from end to end on a real desktop: a Qt test window's focused line edit over AT-SPI
// (private session and accessibility bus, openbox on a private X display), the dictated text
// typed into it with XTest, and a stand-in for the chat-completions service on 127.0.0.1. The
// waits of the polish run in virtual time; the desktop and the service answer in real time.
#include <gtest/gtest.h>

#include <QApplication>
#include <functional>

#include "ParlivoAI/AccessibilityPolishFieldAccess.h"
#include "ParlivoAI/ParlivoAIFeature.h"
#include "app/foundation/UserDefaults.h"
#include "platform/core/Clock.h"
#include "platform/core/Json.h"
#include "platform/core/ManualScheduler.h"
#include "platform/linux/AtspiAccessibilityReader.h"
#include "platform/linux/EwmhWindowSystem.h"
#include "platform/linux/GioApplicationCatalog.h"
#include "platform/linux/XcbKeyEventPoster.h"
#include "platform/linux/tests/AtspiTestSession.h"
#include "platform/qt/testing/LoopbackHttpServer.h"
#include "platform/testsupport/ScratchFolder.h"
#include "platform/testsupport/qt/QtTestSupport.h"

using namespace farvox;
using namespace farvox::ai;
using namespace std::chrono_literals;
using State = PostDictationPolishState;
using qtplatform::testing::LoopbackHttpServer;

namespace {

// SetUp files the test key under this item before the feature is built. Without a key a voice
// start does not get as far as recording.
const SecretItem kDeepSeekSecretItem{"com.quobel.Farvox.deepseek", "deepseek-api-key"};

// A chat-completions answer whose message carries `refined`.
std::string refinedReply(const std::string& refined) {
    // The answer is JSON within JSON: for "World!" the content is the string
    // {"refinedText":"World!"}, quoted once more inside the body. The extra braces around the
    // message make choices an array of one object.
    const core::Json content{{"refinedText", refined}};
    const core::Json body{{"choices", {{{"message", {{"content", content.dump()}}}}}}};
    return body.dump();
}

// Joins the real desktop parts to the real HTTP client and lets a test steer the waits. A test
// sets the service's answer, opens the note, starts the voice session, types, ends the session and
// calls runPolish. Members are destroyed in reverse order, so a part must be declared before
// whatever holds a reference to it.
class PolishDesktopTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A skip or a failed ASSERT in SetUp keeps the test body from running, so the bodies may
        // use the pointers made here without testing them.
        if (!farvox::testing::X11TestDesktop::available()) {
            GTEST_SKIP() << "no DISPLAY: not a graphical test session";
        }
        auto& session = farvox::testing::AtspiTestSession::shared();
        ASSERT_EQ(session.error(), "");
        reader_ = linux_desktop::makeAtspiAccessibilityReader();
        ASSERT_TRUE(reader_->isAvailable());
        windows_ = linux_desktop::makeEwmhWindowSystem(session.display());
        applications_ = linux_desktop::makeGioApplicationCatalog(*windows_, "com.quobel.Farvox",
                                                                 session.display());
        poster_ =
            linux_desktop::makeXcbKeyEventPoster(core::SystemClock::shared(), session.display());
        ASSERT_TRUE(poster_);
        // Built here and not in the member list because reader_ and applications_ have no objects
        // to refer to until now.
        field_.emplace(*reader_, *applications_);
        protectedStore_.add(kDeepSeekSecretItem, "sk-test");
        feature_ = std::make_unique<ParlivoAIFeature>(
            ParlivoAIFeature::Dependencies{
                defaults_, credentials_, scratch_ / "programming-terms-v1.json",
                [this](const DeepSeekPolishInput& input, const std::string& key,
                       DeepSeekTextPolishingClient::Completion completion) {
                    // Runs after the coordinator has handed over its input and before the client
                    // sends it. A change made to the field here is therefore missing from the
                    // request but present when the answer comes.
                    if (duringRequest_) {
                        duringRequest_();
                    }
                    return client_.polish(input, key, std::move(completion));
                },
                [this](PostDictationPolishCoordinator::Hooks hooks) {
                    // The one manual scheduler fills both places, so a single advance moves
                    // everything the coordinator measures or waits for.
                    return std::make_unique<PostDictationPolishCoordinator>(
                        *field_, scheduler_, scheduler_, std::move(hooks));
                },
                [this](const std::string& text) { clipboard_ = text; }},
            "en");
        feature_->setEnabled(true);
    }

    // Opens the test window with its focused "Note" holding `text`, the caret at its end.
    void openNote(const QString& text) {
        window_ = farvox::testing::AtspiTestSession::shared().openWindow({"--note", text});
        const auto ready = window_->waitUntilReady();
        ASSERT_TRUE(ready) << "the test window never became active";
        pid_ = ready->pid;
        // An active window does not yet mean that the accessibility side has caught up. Polling
        // through field_ itself proves that the path the polish will use sees this process in
        // front and the expected text in focus.
        ASSERT_TRUE(farvox::testing::waitUntil(
            [&] {
                const auto front = field_->frontmostApplication();
                const auto element =
                    front && front->processId == pid_ ? field_->focusedElement(pid_) : std::nullopt;
                return element && field_->value(*element) == text.toStdString();
            },
            10s))
            << "the note never had the focus";
    }

    // Gives an empty string both for an empty note and for one that cannot be read, so compare it
    // with text that is not empty.
    std::string noteText() {
        const auto element = field_->focusedElement(pid_);
        return element ? field_->value(*element).value_or("") : "";
    }
    std::optional<Utf16Range> noteSelection() {
        const auto element = field_->focusedElement(pid_);
        return element ? field_->selectedRange(*element) : std::nullopt;
    }

    // What the dictation tool does: types into the focused field.
    void dictate(const std::vector<std::uint16_t>& keys, const std::string& expected) {
        std::vector<desktop::KeyEvent> events;
        // A press needs its release, or the key would stay down on the display and repeat.
        for (const auto key : keys) {
            events.push_back({key, true});
            events.push_back({key, false});
        }
        ASSERT_TRUE(poster_->postKeys(events));
        // The keys pass through the X server to the window, which takes real time. Waiting here
        // makes sure the whole text has landed before the test goes on to end the voice session.
        ASSERT_TRUE(farvox::testing::waitUntil([&] { return noteText() == expected; }))
            << noteText();
    }

    // Moves virtual time on in polling steps until the run has asked the service, then turns the
    // event loop until the run has ended.
    void runPolish() {
        // The bound is 100 steps of 125 ms, or 12.5 s of virtual time, which is beyond the eight
        // seconds after which a run times out. Stopping at the first requesting state keeps
        // virtual time from running on while the real service has yet to answer.
        for (int step = 0;
             step < 100 && feature_->polishState() != State::requesting &&
             feature_->polishState() != State::skipped && feature_->polishState() != State::failed;
             ++step) {
            scheduler_.advance(125ms);
        }
        // A run that was skipped or failed during the wait also leaves the loop, and it is caught
        // here with its status key in the message.
        ASSERT_EQ(feature_->statusKey(), "post_dictation.status.requesting");
        EXPECT_TRUE(feature_->hudShouldBeVisible());
        // Two things have to move: the Qt event loop carries the HTTP exchange, and runUntilIdle
        // runs the work it leaves on the scheduler, without advancing virtual time.
        ASSERT_TRUE(testsupport::waitUntil([&] {
            scheduler_.runUntilIdle();
            return feature_->polishState() != State::requesting;
        }));
        scheduler_.runUntilIdle();
    }

    // Comes first so that the application object exists before the Qt parts below are built.
    QApplication& application_ = testsupport::testApplication();
    testsupport::ScratchFolder scratch_;
    // Must stay above client_, whose initializer already asks for the base URL.
    LoopbackHttpServer server_;
    core::ManualScheduler scheduler_;
    qtplatform::QtHttpFetcher http_{scheduler_};
    std::vector<std::string> log_;
    DeepSeekTextPolishingClient client_{http_, scheduler_,
                                        [this](const std::string& line) { log_.push_back(line); },
                                        server_.baseURL() + "/chat/completions"};
    foundation::MemoryUserDefaults defaults_;
    InMemorySecretStore protectedStore_, fallbackStore_;
    DeepSeekCredentialStore credentials_{protectedStore_, fallbackStore_};
    std::unique_ptr<desktop::AccessibilityReader> reader_;
    std::unique_ptr<desktop::WindowSystem> windows_;
    std::unique_ptr<desktop::ApplicationCatalog> applications_;
    std::unique_ptr<desktop::KeyEventPoster> poster_;
    std::optional<AccessibilityPolishFieldAccess> field_;
    // Declared after the parts its callbacks reach through this, so it is gone before they are.
    std::unique_ptr<ParlivoAIFeature> feature_;
    std::unique_ptr<farvox::testing::TestWindow> window_;
    std::int32_t pid_ = 0;
    std::string clipboard_;
    // Runs as the request goes out.
    std::function<void()> duringRequest_;
};

// Evdev codes of the letters typed.
constexpr std::uint16_t kW = 17, kO = 24, kR = 19, kL = 38, kD = 32;

TEST_F(PolishDesktopTest, TheDictatedTextIsReplacedInTheFieldWithTheCaretAfterIt) {
    server_.set("/chat/completions", {200, refinedReply("World!")});
    openNote("Hello ");
    feature_->startVoiceSession();
    // Lets the voice start publish its status before it is read. The recording status asserted
    // next shows that the field was accepted as a target.
    scheduler_.runUntilIdle();
    ASSERT_EQ(feature_->statusKey(), "post_dictation.status.recording");

    dictate({kW, kO, kR, kL, kD}, "Hello world");
    feature_->finishVoiceSession();
    runPolish();

    EXPECT_EQ(feature_->statusKey(), "post_dictation.status.completed");
    EXPECT_FALSE(feature_->hudShouldBeVisible());
    // The text is polled because the window shows a write in its own time. The caret then belongs
    // at 12: six units of "Hello " and six of "World!".
    EXPECT_TRUE(farvox::testing::waitUntil([&] { return noteText() == "Hello World!"; }))
        << noteText();
    EXPECT_EQ(noteSelection(), (Utf16Range{12, 0}));
    ASSERT_EQ(server_.requestBodies().size(), 1u);
    // The content of the second message is itself a JSON text and needs a second parse. It must
    // hold the dictated "world" apart from the "Hello " that was there before it, which goes along
    // as read-only context.
    const auto body = core::parseJson(server_.requestBodies()[0]);
    const auto payload =
        core::parseJson(body->at("messages").at(1).at("content").get<std::string>());
    EXPECT_EQ(payload->at("currentDictation"), "world");
    EXPECT_EQ(payload->at("readOnlyContext").at("before"), "Hello ");
    ASSERT_EQ(log_.size(), 1u);
    // rfind with position 0 can match only at the start, so this tests the prefix of the line.
    EXPECT_EQ(log_[0].rfind("POST_DICTATION request=success", 0), 0u) << log_[0];
    EXPECT_EQ(feature_->copyableResult(), std::nullopt);
}

TEST_F(PolishDesktopTest, AServerErrorLeavesTheDictatedTextAsItWasAndSaysSo) {
    server_.set("/chat/completions", {500, "{\"error\":\"overloaded\"}"});
    openNote("Hello ");
    feature_->startVoiceSession();
    scheduler_.runUntilIdle();
    dictate({kW, kO, kR, kL, kD}, "Hello world");
    feature_->finishVoiceSession();
    runPolish();

    EXPECT_EQ(feature_->polishState(), State::failed);
    EXPECT_EQ(feature_->statusKey(), "post_dictation.status.request_failed");
    EXPECT_EQ(feature_->statusText(), "Polishing failed; the dictated text was left as it was.");
    EXPECT_FALSE(feature_->hudShouldBeVisible());
    EXPECT_EQ(noteText(), "Hello world");
    // The caret stays where typing left it, after the 11 units of "Hello world".
    EXPECT_EQ(noteSelection(), (Utf16Range{11, 0}));
    // One request in all shows that a 500 answer is not retried within this run.
    EXPECT_EQ(server_.requestBodies().size(), 1u);
    ASSERT_EQ(log_.size(), 1u);
    EXPECT_EQ(log_[0].rfind("POST_DICTATION request=failed", 0), 0u) << log_[0];
}

TEST_F(PolishDesktopTest, TypingDuringTheRequestKeepsTheFieldAsTyped) {
    server_.set("/chat/completions", {200, refinedReply("World!")});
    openNote("Hello ");
    feature_->startVoiceSession();
    scheduler_.runUntilIdle();
    dictate({kW, kO, kR, kL, kD}, "Hello world");
    constexpr std::uint16_t kSpace = 57, kA = 30;
    // dictate returns once the window shows the extra letters, so the field has surely changed
    // before the request leaves. The service still answers with a usable text, and that leaves the
    // changed field as the reason for the skip.
    duringRequest_ = [&] { dictate({kSpace, kA}, "Hello world a"); };
    feature_->finishVoiceSession();
    runPolish();

    EXPECT_EQ(feature_->polishState(), State::skipped);
    EXPECT_EQ(feature_->statusKey(), "post_dictation.status.target_changed");
    EXPECT_EQ(noteText(), "Hello world a");
    EXPECT_EQ(feature_->copyableResult(), std::nullopt) << "the polished text is dropped";
}

}  // namespace
