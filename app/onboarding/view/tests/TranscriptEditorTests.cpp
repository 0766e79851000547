// The voice test's editor on the offscreen platform: focus requests, focus snapshots and what
// counts as typing, with the main queue in virtual time.
#include "app/onboarding/view/OnboardingTranscriptEditor.h"

#include <gtest/gtest.h>

#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>
#include <memory>
#include <vector>

#include "platform/core/ManualScheduler.h"
#include "platform/testsupport/qt/QtTestSupport.h"

namespace farvox::onboarding::view {
namespace {

class ScriptedOrigin final : public KeyPressOriginProbe {
  public:
    KeyPressOrigin originOfKeyPress(std::uint32_t) override {
        ++asked;
        return origin;
    }
    KeyPressOrigin origin = KeyPressOrigin::keyboard;
    int asked = 0;
};

struct Edit {
    std::string text;
    TranscriptEditOrigin origin;
    friend bool operator==(const Edit&, const Edit&) = default;
};

TranscriptFocus focus(bool mounted, bool key, bool responder) {
    return {mounted, key, responder};
}

class TranscriptEditorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testsupport::testApplication();
        window_ = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window_.get());
        other_ = new QLineEdit(window_.get());
        layout->addWidget(other_);
        editor_ = new OnboardingTranscriptEditor(queue_, &origin_, window_.get());
        layout->addWidget(editor_);
        editor_->setFocusHandler([this](const TranscriptFocus& f) { snapshots_.push_back(f); });
        editor_->setTextHandler([this](const std::string& text, TranscriptEditOrigin origin) {
            edits_.push_back({text, origin});
        });
    }

    void showAndActivate(QWidget& window) {
        window.show();
        window.activateWindow();
        ASSERT_TRUE(testsupport::waitUntil([&] { return window.isActiveWindow(); }));
    }

    // The snapshots delivered by the main queue since the last call.
    std::vector<TranscriptFocus> delivered() {
        queue_.runUntilIdle();
        return std::exchange(snapshots_, {});
    }

    core::ManualScheduler queue_;
    ScriptedOrigin origin_;
    std::unique_ptr<QWidget> window_;
    QLineEdit* other_ = nullptr;
    OnboardingTranscriptEditor* editor_ = nullptr;
    std::vector<TranscriptFocus> snapshots_;
    std::vector<Edit> edits_;
};

TEST_F(TranscriptEditorTest, EachFocusRequestTakesTheFocusOnce) {
    // A request made before the editor is on screen waits for it.
    editor_->update({"", 1, true});
    showAndActivate(*window_);
    EXPECT_EQ(window_->focusWidget(), editor_);

    // The user moves on; the same request never takes the focus back, a new one does.
    other_->setFocus();
    editor_->update({"", 1, true});
    EXPECT_EQ(window_->focusWidget(), other_);
    editor_->update({"", 2, true});
    EXPECT_EQ(window_->focusWidget(), editor_);

    // While inactive a request waits; it is applied at the first update that finds it active.
    other_->setFocus();
    editor_->update({"", 3, false});
    EXPECT_EQ(window_->focusWidget(), other_);
    editor_->update({"", 3, true});
    EXPECT_EQ(window_->focusWidget(), editor_);
}

TEST_F(TranscriptEditorTest, ReportsEachChangeOfItsOwnWindowOnALaterTurnOnly) {
    // The first snapshot always goes out: not on screen yet.
    EXPECT_EQ(delivered(), (std::vector{focus(false, false, false)}));

    editor_->update({"", 1, true});
    showAndActivate(*window_);
    EXPECT_TRUE(snapshots_.empty()) << "delivered inside the change";
    EXPECT_EQ(delivered().back(), focus(true, true, true));

    QWidget first;
    QWidget second;
    showAndActivate(first);
    EXPECT_EQ(delivered(), (std::vector{focus(true, false, true)}));

    // Other windows changing among themselves are none of the editor's business.
    showAndActivate(second);
    showAndActivate(first);
    EXPECT_EQ(delivered(), std::vector<TranscriptFocus>{});

    showAndActivate(*window_);
    EXPECT_EQ(delivered(), (std::vector{focus(true, true, true)}));
    other_->setFocus();
    EXPECT_EQ(delivered(), (std::vector{focus(true, true, false)}));
    // Nothing changed, nothing reported.
    editor_->update({"", 1, true});
    EXPECT_EQ(delivered(), std::vector<TranscriptFocus>{});

    window_->hide();
    EXPECT_EQ(delivered(), (std::vector{focus(false, false, false)}));
}

TEST_F(TranscriptEditorTest, NothingArrivesOnceTheEditorIsGone) {
    editor_->update({"", 1, true});
    showAndActivate(*window_);
    queue_.runUntilIdle();
    snapshots_.clear();
    QPointer<OnboardingTranscriptEditor> editor = editor_;
    other_->setFocus();  // queues a report
    delete editor_;
    EXPECT_TRUE(editor.isNull());
    queue_.runUntilIdle();
    EXPECT_TRUE(snapshots_.empty());
}

TEST_F(TranscriptEditorTest, OnlyTheKeyboardsKeysCountAsTyping) {
    editor_->update({"", 1, true});
    showAndActivate(*window_);

    QTest::keyClicks(editor_, "a");
    origin_.origin = KeyPressOrigin::posted;
    QTest::keyClicks(editor_, "b");
    // Where the desktop does not say, the editor does not guess.
    origin_.origin = KeyPressOrigin::unknown;
    QTest::keyClicks(editor_, "d");
    EXPECT_EQ(origin_.asked, 3);

    // An input method's commit, then a key press sent by the program itself.
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("你好"));
    QCoreApplication::sendEvent(editor_, &commit);
    origin_.origin = KeyPressOrigin::keyboard;
    QKeyEvent sent(QEvent::KeyPress, Qt::Key_C, Qt::NoModifier, QStringLiteral("c"));
    QCoreApplication::sendEvent(editor_, &sent);

    // The host's own text is not reported back.
    editor_->update({"from the host", 1, true});
    EXPECT_EQ(editor_->toPlainText(), QStringLiteral("from the host"));

    using O = TranscriptEditOrigin;
    EXPECT_EQ(edits_, (std::vector<Edit>{{"a", O::keyboard},
                                         {"ab", O::program},
                                         {"abd", O::unknown},
                                         {"abd你好", O::program},
                                         {"abd你好c", O::program}}));
}

}  // namespace
}  // namespace farvox::onboarding::view
