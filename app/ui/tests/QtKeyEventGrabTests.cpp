// The grab of a Wayland session over our own window's key events, fed offscreen with the key
// events the platform hands a window: native scan codes (input-event code plus 8) and modifiers.
#include "app/ui/QtKeyEventGrab.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QWindow>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/ui/ShortcutCaptureMonitor.h"
#include "app/ui/tests/TypedCombinations.h"
#include "platform/core/ManualScheduler.h"
#include "platform/fake/FakeKeyEventPoster.h"
#include "platform/linux/WaylandKeymapFollower.h"
#include "platform/testsupport/qt/QtTestSupport.h"

namespace farvox::ui {

void PrintTo(const CapturedKeyEvent& event, std::ostream* out) {
    *out << "{type " << int(event.type) << ", key code "
         << (event.keyCode ? std::to_string(*event.keyCode) : "none") << ", flags 0x" << std::hex
         << event.modifierFlags << std::dec << ", repeat " << event.autorepeat << ", mark "
         << event.marker << ", \"" << event.charactersIgnoringModifiers << "\"}";
}

namespace {

using capturetest::Capture;
using ::testing::ElementsAre;

constexpr std::uint32_t scanCode(std::uint16_t evdevCode) {
    return evdevCode + 8u;
}

// A field that notes the native scan codes of the key events that reach it.
class Field final : public QLineEdit {
  public:
    using QLineEdit::QLineEdit;
    std::vector<std::string> seen;

  protected:
    void keyPressEvent(QKeyEvent* event) override {
        seen.push_back("press " + std::to_string(event->nativeScanCode()));
        QLineEdit::keyPressEvent(event);
    }
    void keyReleaseEvent(QKeyEvent* event) override {
        seen.push_back("release " + std::to_string(event->nativeScanCode()));
        QLineEdit::keyReleaseEvent(event);
    }
};

class QtKeyEventGrabTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testsupport::testApplication();
        window_ = std::make_unique<QWidget>();
        field_ = new Field(window_.get());
        window_->show();
        QApplication::setActiveWindow(window_.get());
        field_->setFocus();
        ASSERT_NE(window_->windowHandle(), nullptr);
        // The keyboard focus, which the compositor would give the window before its first key.
        ASSERT_TRUE(testsupport::waitUntil([this] {
            QCoreApplication::processEvents();
            return QGuiApplication::focusWindow() == window_->windowHandle();
        }));
    }

    std::unique_ptr<KeyboardGrab> makeGrab() {
        return makeQtKeyEventGrab(table_, {std::ref(ourPoster_)}, queue_, *keymap_);
    }

    // A key event as the platform hands it to the window, which passes it to its focus widget.
    void send(QEvent::Type type, std::uint32_t nativeScanCode,
              Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {},
              bool autorepeat = false) {
        QKeyEvent event(type, Qt::Key_unknown, modifiers, nativeScanCode, 0, 0, text, autorepeat);
        QCoreApplication::sendEvent(window_->windowHandle(), &event);
    }
    void type(std::uint32_t nativeScanCode, const QString& text) {
        send(QEvent::KeyPress, nativeScanCode, Qt::NoModifier, text);
        send(QEvent::KeyRelease, nativeScanCode, Qt::NoModifier, text);
    }

    core::ManualScheduler queue_;
    automation::KeyTable table_;
    // No compositor there: the keymap of the XKB_DEFAULT_* variables (the default one here).
    std::unique_ptr<desktop::KeymapFollower> keymap_ =
        linux_desktop::makeWaylandKeymapFollower("/nonexistent/wayland-0");
    fake::FakeKeyEventPoster ourPoster_{queue_};
    std::unique_ptr<QWidget> window_;
    Field* field_ = nullptr;
};

TEST_F(QtKeyEventGrabTest, ReadsEachKeyPressIntoTheStoredFormAsTheXGrabDoes) {
    struct Case {
        const char* name;
        std::uint32_t nativeScanCode;
        Qt::KeyboardModifiers modifiers;
        bool autorepeat;
        CapturedKeyEvent expected;
    };
    const auto keyDown = CapturedEventType::keyDown;
    const std::vector<Case> cases = {
        {"Ctrl+C",
         scanCode(KEY_C),
         Qt::ControlModifier,
         false,
         {keyDown, 8, 0x100000, false, kNoEventMarker, "c"}},
        {"Shift+Ctrl+Z",
         scanCode(KEY_Z),
         Qt::ShiftModifier | Qt::ControlModifier,
         false,
         {keyDown, 6, 0x120000, false, kNoEventMarker, "z"}},
        {"Super+L",
         scanCode(KEY_L),
         Qt::MetaModifier,
         false,
         {keyDown, 37, 0x40000, false, kNoEventMarker, "l"}},
        {"Alt+Tab",
         scanCode(KEY_TAB),
         Qt::AltModifier,
         false,
         {keyDown, 48, 0x100000, false, kNoEventMarker, ""}},
        {"F18, the dictation key",
         scanCode(KEY_F18),
         Qt::NoModifier,
         false,
         {keyDown, 79, 0, false, kNoEventMarker, ""}},
        // What the key types without Shift, as the X grab names it.
        {"Shift+1",
         scanCode(KEY_1),
         Qt::ShiftModifier,
         false,
         {keyDown, 18, 0x20000, false, kNoEventMarker, "1"}},
        {"a repeat",
         scanCode(KEY_A),
         Qt::NoModifier,
         true,
         {keyDown, 0, 0, true, kNoEventMarker, "a"}},
        {"Ctrl alone",
         scanCode(KEY_LEFTCTRL),
         Qt::ControlModifier,
         false,
         {CapturedEventType::other, 59, 0x40000, false, kNoEventMarker, ""}},
        {"a key the table does not know",
         scanCode(KEY_PROG1),
         Qt::NoModifier,
         false,
         {keyDown, std::nullopt, 0, false, kNoEventMarker, ""}},
        {"a key without a scan code",
         0,
         Qt::NoModifier,
         false,
         {keyDown, std::nullopt, 0, false, kNoEventMarker, ""}},
    };
    auto grab = makeGrab();
    std::vector<CapturedKeyEvent> seen;
    ASSERT_TRUE(grab->start(
        [&](const CapturedKeyEvent& event) {
            seen.push_back(event);
            return false;
        },
        {}));
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        seen.clear();
        send(QEvent::KeyPress, testCase.nativeScanCode, testCase.modifiers, {},
             testCase.autorepeat);
        send(QEvent::KeyRelease, testCase.nativeScanCode, testCase.modifiers, {},
             testCase.autorepeat);
        EXPECT_THAT(seen, ElementsAre(testCase.expected));
    }
}

// A keyboard with a keymap of its own (a typing tool's virtual keyboard numbers its keys from the
// first keycode up) records the key its keymap names, not the key at that place on the usual one.
TEST_F(QtKeyEventGrabTest, RecordsTheKeyTheKeymapOfTheTypingKeyboardNames) {
    struct Case {
        const char* name;
        std::uint32_t nativeScanCode;
        std::uint32_t keysym;
        Qt::KeyboardModifiers modifiers;
        CapturedKeyEvent expected;
    };
    const auto keyDown = CapturedEventType::keyDown;
    const std::vector<Case> cases = {
        {"Ctrl+Alt+T typed at Esc's keycode",
         scanCode(KEY_ESC),
         0x74,  // t
         Qt::ControlModifier | Qt::AltModifier,
         {keyDown, 17, 0x180000, false, kNoEventMarker, "t"}},
        {"Shift+Ctrl+K typed at the next keycode",
         scanCode(KEY_1),
         0x4b,  // K
         Qt::ShiftModifier | Qt::ControlModifier,
         {keyDown, 40, 0x120000, false, kNoEventMarker, "k"}},
        // The usual keymap has the keysym on that key: what the key types without Shift.
        {"Shift+1 read as !",
         scanCode(KEY_1),
         0x21,  // exclam
         Qt::ShiftModifier,
         {keyDown, 18, 0x20000, false, kNoEventMarker, "1"}},
    };
    auto grab = makeGrab();
    std::vector<CapturedKeyEvent> seen;
    ASSERT_TRUE(grab->start(
        [&](const CapturedKeyEvent& event) {
            seen.push_back(event);
            return true;
        },
        {}));
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        seen.clear();
        for (const auto type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent event(type, Qt::Key_unknown, testCase.modifiers, testCase.nativeScanCode,
                            testCase.keysym, 0);
            QCoreApplication::sendEvent(window_->windowHandle(), &event);
        }
        EXPECT_THAT(seen, ElementsAre(testCase.expected));
    }
}

TEST_F(QtKeyEventGrabTest, APressOfAKeyStillDownIsARepeat) {
    auto grab = makeGrab();
    std::vector<bool> repeats;
    ASSERT_TRUE(grab->start(
        [&](const CapturedKeyEvent& event) {
            repeats.push_back(event.autorepeat);
            return false;
        },
        {}));
    send(QEvent::KeyPress, scanCode(KEY_B));
    send(QEvent::KeyPress, scanCode(KEY_B));
    send(QEvent::KeyRelease, scanCode(KEY_B));
    send(QEvent::KeyPress, scanCode(KEY_B));
    EXPECT_THAT(repeats, ElementsAre(false, true, false));
}

// A swallowed press keeps its release from the window too; a passed one reaches it whole; once
// stopped the grab sees nothing.
TEST_F(QtKeyEventGrabTest, TheHandlersAnswerDecidesWhatTheWindowGets) {
    auto grab = makeGrab();
    int calls = 0;
    ASSERT_TRUE(grab->start(
        [&](const CapturedKeyEvent& event) {
            ++calls;
            return event.keyCode == 0;  // A
        },
        {}));
    type(scanCode(KEY_A), "a");
    type(scanCode(KEY_B), "b");
    // No shortcut of the window may act on a key before the grab has had it.
    QKeyEvent shortcut(QEvent::ShortcutOverride, Qt::Key_C, Qt::ControlModifier, "c");
    shortcut.ignore();
    QCoreApplication::sendEvent(field_, &shortcut);
    EXPECT_TRUE(shortcut.isAccepted());

    grab->stop();
    type(scanCode(KEY_A), "a");
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(field_->text(), "ba");
    EXPECT_THAT(field_->seen, ElementsAre("press 56", "release 56", "press 38", "release 38"));
}

// Our own keys come back through the compositor like the user's; the ledger of the poster that
// posted them tells them apart, and the settings capture lets the application's pass.
TEST_F(QtKeyEventGrabTest, OurOwnPostedKeysPassACaptureAndTheUsersAreTaken) {
    std::vector<Capture> captures;
    ShortcutCaptureMonitor monitor(
        makeGrab(),
        [&](std::uint16_t keyCode, std::uint64_t flags, std::string label) {
            captures.push_back({keyCode, flags, std::move(label)});
        },
        [] { return true; }, queue_);
    ASSERT_EQ(monitor.start(), std::nullopt);

    const std::vector<desktop::KeyEvent> ours{{KEY_M, true, kApplicationEventMarker},
                                              {KEY_M, false, kApplicationEventMarker}};
    ASSERT_TRUE(ourPoster_.postKeys(ours));
    type(scanCode(KEY_M), "m");
    // Posted by a macro step: in the settings a key like the user's.
    const std::vector<desktop::KeyEvent> macro{{KEY_N, true, kMacroEventMarker},
                                               {KEY_N, false, kMacroEventMarker}};
    ASSERT_TRUE(ourPoster_.postKeys(macro));
    type(scanCode(KEY_N), "n");
    type(scanCode(KEY_B), "b");
    queue_.runUntilIdle();

    EXPECT_EQ(field_->text(), "m");
    EXPECT_THAT(captures, ElementsAre(Capture{45, 0, "N"}));
    monitor.stop();
    EXPECT_THAT(captures, ElementsAre(Capture{45, 0, "N"}));
}

// A compositor that never answers holds up no key press: the grab waits on nothing and reads the
// keys with the keymap it has.
TEST(QtKeyEventGrabStalledCompositor, ReadsEveryKeyPressAtOnce) {
    testsupport::testApplication();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const auto path = folder.filePath("wayland-stalled").toStdString();
    // A socket that takes connections and never answers.
    const int listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listening, 8), 0);

    // Were anything to wait on the compositor, it would wait for ever: the watchdog ends the test.
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        if (!finished.wait_for(lock, std::chrono::seconds(30), [&] { return done; })) {
            std::fprintf(stderr, "the grab waited on a compositor that never answers\n");
            std::_Exit(1);
        }
    });

    core::ManualScheduler queue;
    const automation::KeyTable table;
    const auto keymap = linux_desktop::makeWaylandKeymapFollower(path);
    QWidget window;
    window.show();
    QApplication::setActiveWindow(&window);
    auto grab = makeQtKeyEventGrab(table, {}, queue, *keymap);
    std::vector<CapturedKeyEvent> seen;
    const bool started = grab->start(
        [&](const CapturedKeyEvent& event) {
            seen.push_back(event);
            return true;
        },
        {});
    for (const std::uint16_t key : {KEY_C, KEY_Z}) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::ControlModifier, scanCode(key), 0,
                        0);
        QCoreApplication::sendEvent(window.windowHandle(), &press);
    }
    grab.reset();
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    finished.notify_all();
    watchdog.join();
    ::close(listening);

    ASSERT_TRUE(started);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].keyCode, 8);
    EXPECT_EQ(seen[1].keyCode, 6);
}

}  // namespace
}  // namespace farvox::ui
