// The voice test's editor on the test session's X display: a key posted through XTest (as a
// dictation tool or xdotool posts it) and an input method's commit both reach the editor, and
// neither counts as the user typing.
#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <QInputMethodEvent>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdlib>
#include <memory>
#include <vector>

#include "app/onboarding/view/OnboardingTranscriptEditor.h"
#include "platform/core/ManualScheduler.h"
#include "platform/testsupport/qt/QtTestSupport.h"

namespace farvox::onboarding::view {
namespace {

// The X keycode of the "a" key (its input-event code 30, plus 8).
constexpr std::uint8_t kKeycodeA = 38;

// Presses and releases one key through XTest on its own connection.
void postKeyThroughXTest(std::uint8_t keycode) {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(connection), 0);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_test_fake_input(connection, XCB_KEY_PRESS, keycode, XCB_CURRENT_TIME, root, 0, 0, 0);
    xcb_test_fake_input(connection, XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME, root, 0, 0, 0);
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    xcb_disconnect(connection);
}

struct Edit {
    std::string text;
    TranscriptEditOrigin origin;
    friend bool operator==(const Edit&, const Edit&) = default;
};

TEST(TranscriptEditorOnX11, PostedKeysAndInputMethodCommitsAreNotTyping) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        GTEST_SKIP() << "no DISPLAY: not a graphical test session";
    }
    testsupport::testApplication();
    const auto probe = makeXInputKeyPressOriginProbe();
    ASSERT_NE(probe, nullptr);

    core::ManualScheduler queue;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* editor = new OnboardingTranscriptEditor(queue, probe.get(), &window);
    layout->addWidget(editor);
    std::vector<Edit> edits;
    editor->setTextHandler([&](const std::string& text, TranscriptEditOrigin origin) {
        edits.push_back({text, origin});
    });
    editor->update({"", 1, true});
    window.show();
    window.activateWindow();
    ASSERT_TRUE(testsupport::waitUntil([&] { return window.isActiveWindow(); }));
    ASSERT_EQ(window.focusWidget(), editor);

    postKeyThroughXTest(kKeycodeA);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !edits.empty(); }));
    EXPECT_EQ(probe->originOfKeyPress(kKeycodeA), KeyPressOrigin::posted);

    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("你好"));
    QCoreApplication::sendEvent(editor, &commit);

    EXPECT_EQ(edits, (std::vector<Edit>{{"a", TranscriptEditOrigin::program},
                                        {"a你好", TranscriptEditOrigin::program}}));
}

}  // namespace
}  // namespace farvox::onboarding::view
