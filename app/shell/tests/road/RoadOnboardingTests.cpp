// The first run walked as a user walks it, with the real program on a laptop-sized road desktop
// (1366×768, 32-pixel panel), no settings and no virtual microphone, the onboarding driven over
// the accessibility bus from the welcome step to "All set". The phone reads the invitation from
// the code shown; the voice remote connects through the BlueZ stand-in and its buttons come
// through RoadHidNode. At every step the framed window and the main button lie inside the
// available area, and no card blames the user before something failed.
#include <linux/input-event-codes.h>
#include <xcb/xcb.h>

#include <QImage>
#include <fstream>
#include <map>

#include "app/shell/tests/road/RoadHidNode.h"
#include "app/shell/tests/road/RoadScenarioTest.h"
#include "app/shell/tests/road/RoadScreenReader.h"

namespace farvox::road {
namespace {

const std::string kCreateVirtualMicrophone = "Create Halvex 2ch";
const std::string kMicrophoneConfirmation =
    "My dictation tool uses \u201cMonitor of Halvex 2ch\u201d as its microphone";
const std::string kTranscriptField = "The dictated text appears here";
const std::string kVirtualMicrophone = "Halvex 2ch";
const std::string kWaitingForTheTool =
    "Waiting for the dictation tool to type \u2014 some take a few seconds\u2026";
const std::string kKeepVirtualMicrophone =
    "Also keep it for later logins (in your own sound settings)";
const std::string kMicrophoneWarning = "Check the dictation tool's microphone";
const std::string kVerdict = "The text arrived.";
const std::string kPhoneNotConnected = "The phone app is not connected";
const std::string kPhoneWaiting = "Waiting for the iPhone";
const std::string kPhoneAwaitingAnswer = "The iPhone waits for your answer";

// A label that only this step shows, the step's name for the pictures, its main button, and what
// a screen reader says as the page turns to it (its title, which takes the focus; the voice
// test's field, which takes it there).
struct Step {
    const char* name;
    const char* label;
    const char* button;
    const char* spoken;
};

const Step kWelcome{"welcome", "Welcome to Farvox", "Start", "Welcome to Farvox"};
const Step kVoiceTool{"voice-tool", "Which tool types your voice?", "Continue",
                      "Which tool types your voice?"};
const Step kRemoteAvailability{"remote-availability", "Do you have a voice remote?", "Continue",
                               "Do you have a voice remote?"};
const Step kControlMethod{"control-method", "How will you control Farvox?", "Continue",
                          "How will you control Farvox?"};
const Step kPermissions{"permissions", "Allow access", "Continue", "Allow access"};
const Step kPhone{"phone", "Connect the iPhone app", "Continue", "Connect the iPhone app"};
const Step kRemote{"remote", "Connect the voice remote", "Continue", "Connect the voice remote"};
const Step kAudio{"audio", "Choose the audio device", "Continue", "Choose the audio device"};
const Step kVoiceTest{"voice-test", "Press the voice key and say a short sentence.", "Continue",
                      "The dictated text appears here"};
const Step kControls{"controls", "Try the buttons", "Continue", "Try the buttons"};
const Step kComplete{"complete", "All set", "Open Farvox", "All set"};
// The main window is titled after the step it shows: "All set – Farvox".
const std::string kWindowTitle = "Farvox";

bool isMainWindowTitle(const std::string& title) {
    return title == kWindowTitle || title.ends_with(" \u2013 " + kWindowTitle);
}

// Controls of the steps as a screen reader finds them (a choice is a radio button).
struct StepControl {
    const Step* step;
    AccessibleRole role;
    std::string name;
    const char* action;
};

const std::vector<StepControl> kStepControls{
    {&kWelcome, AccessibleRole::pushButton, "Start", "Press"},
    {&kVoiceTool, AccessibleRole::radioButton, "Another tool", "Toggle"},
    {&kVoiceTool, AccessibleRole::radioButton, "Doubao Input Method", "Toggle"},
    {&kVoiceTool, AccessibleRole::pushButton, "Back", "Press"},
    {&kRemoteAvailability, AccessibleRole::radioButton, "I have no remote", "Toggle"},
    {&kControlMethod, AccessibleRole::radioButton, "Phone app", "Toggle"},
    {&kPermissions, AccessibleRole::pushButton, "Accessibility", "Press"},
    {&kPermissions, AccessibleRole::pushButton, "Bluetooth", "Press"},
    {&kAudio, AccessibleRole::pushButton, kCreateVirtualMicrophone, "Press"},
    {&kAudio, AccessibleRole::checkBox, kKeepVirtualMicrophone, "Toggle"},
    {&kVoiceTest, AccessibleRole::checkBox, kMicrophoneConfirmation, "Toggle"},
    {&kComplete, AccessibleRole::pushButton, "Open Farvox", "Press"},
};

class RoadOnboardingTest : public ::testing::TestWithParam<DesktopKind> {
  protected:
    void SetUp() override {
        if (const auto missing = missingRoadFacilities(GetParam()); !missing.empty()) {
            GTEST_SKIP() << missing;
        }
        testsupport::testApplication();
        road_.emplace(GetParam(), screen_);
    }

    RoadScenario& road() { return *road_; }
    std::int64_t pid() { return road().farvox->pid(); }

    // Waits until `step` shows; checks that its main button lies inside the screen's available
    // area and keeps a picture of the screen.
    void reach(const Step& step) {
        const std::string label = step.label;
        if (!road().accessibility.waitFor(
                pid(), AccessibleRole::label,
                [&](const std::string& name) { return name == label; }, std::chrono::seconds(30))) {
            FAIL() << "the step \"" << step.name << "\" never showed (" << programState() << ")\n"
                   << journal();
        }
        ++stepNumber_;
        keepPicture(step.name);
        if (turned_) {
            // The page turned with the keyboard: the screen reader reads the new page, and the
            // window is named after it.
            expectSaid(step.spoken, step.name);
            expectTitled(step);
        }
        const auto button =
            road().accessibility.waitFor(pid(), AccessibleRole::pushButton, step.button);
        ASSERT_TRUE(button.has_value()) << "no button \"" << step.button << "\" on " << step.name;
        expectInsideAvailableArea(*button, step.name);
        expectWindowInsideAvailableArea(step.name);
        expectNamedControls(step);
    }

    // Every control has a name and an action; those of the table are there.
    void expectNamedControls(const Step& step) {
        auto& bus = road().accessibility;
        for (const auto& control : bus.all(pid(), isControlRole)) {
            EXPECT_FALSE(control.name.empty())
                << "a control (role " << control.role << ") on " << step.name << " has no name";
            // What cannot be used now offers nothing to do (read again around the actions: a
            // control may come to be usable meanwhile).
            const bool enabled = (control.states & (1u << kStateSensitive)) != 0;
            const bool offers = !bus.actionNames(control).empty();
            if (enabled == ((bus.states(control) & (1u << kStateSensitive)) != 0)) {
                EXPECT_EQ(offers, enabled) << "\"" << control.name << "\" on " << step.name;
            }
        }
        for (const auto& control : kStepControls) {
            if (control.step != &step) {
                continue;
            }
            const auto found = bus.waitFor(pid(), control.role, control.name);
            ASSERT_TRUE(found.has_value()) << "no \"" << control.name << "\" on " << step.name;
            const auto actions = bus.actionNames(*found);
            EXPECT_TRUE(!actions.empty() && actions.front() == control.action)
                << "\"" << control.name << "\" offers " << (actions.empty() ? "" : actions[0])
                << " on " << step.name;
        }
    }

    // The main window as the desktop frames it (X11: its title bar and borders from
    // _NET_FRAME_EXTENTS) lies wholly inside the available area.
    void expectWindowInsideAvailableArea(const char* step) {
        const auto area = road().desktop.availableArea();
        ASSERT_TRUE(area.has_value()) << "the desktop does not say where windows may go";
        std::optional<RoadWindow> window;
        ASSERT_TRUE(testsupport::waitUntil([&] {
            for (const auto& shown : road().desktop.windowsOf(pid())) {
                if (isMainWindowTitle(shown.title) && shown.frame[2] > 0) {
                    window = shown;
                }
            }
            return window.has_value();
        })) << "no window titled "
            << kWindowTitle << " on " << step;
        const auto& frame = window->frame;
        EXPECT_TRUE(liesInside(frame, *area))
            << "on " << step << " the window's frame lies at " << frame[0] << "," << frame[1] << " "
            << frame[2] << "×" << frame[3] << ", outside the available area " << (*area)[0] << ","
            << (*area)[1] << " " << (*area)[2] << "×" << (*area)[3];
    }

    bool canLeave(const Step& step, std::chrono::milliseconds limit) {
        return testsupport::waitUntil(
            [&] {
                const auto button =
                    road().accessibility.findNow(pid(), AccessibleRole::pushButton, step.button);
                return button && road().accessibility.isEnabled(*button);
            },
            limit);
    }

    // Presses the step's main button once the step lets the user go on, and waits until the
    // step is gone.
    void leave(const Step& step) {
        ASSERT_TRUE(canLeave(step, std::chrono::seconds(30)))
            << "\"" << step.button << "\" stayed disabled on " << step.name << " ("
            << programState() << ")\n"
            << journal();
        if (reader_) {
            heard_ = reader_->mark();
        }
        turned_ = true;
        ASSERT_NO_FATAL_FAILURE(activate(step.button, AccessibleRole::pushButton, KEY_ENTER));
        ASSERT_TRUE(testsupport::waitUntil([&] {
            return !road().accessibility.findNow(pid(), AccessibleRole::label, step.label);
        })) << "still on "
            << step.name << " (" << programState() << ")\n"
            << journal();
    }

    // With Orca running: it said `text` since the page last turned.
    void expectSaid(const std::string& text, const std::string& when) {
        if (reader_) {
            EXPECT_TRUE(reader_->waitToSay(text, heard_))
                << "on " << when << " Orca did not say \"" << text << "\"\n"
                << reader_->saidSince(heard_);
        }
    }

    // The window is titled after the page, so its name says it too.
    void expectTitled(const Step& step) {
        if (std::string(step.spoken) != step.label) {
            return;  // the title is not one of the step's labels
        }
        const std::string title = std::string(step.label) + " \u2013 " + kWindowTitle;
        EXPECT_TRUE(testsupport::waitUntil([&] {
            for (const auto& shown : road().desktop.windowsOf(pid())) {
                if (shown.title == title) {
                    return true;
                }
            }
            return false;
        })) << "no window titled \""
            << title << "\"";
    }

    // Presses a choice card of `step` by its title, once: the card stays while the step
    // refreshes, so the press takes.
    void choose(const Step& step, const std::string& title) {
        ASSERT_NO_FATAL_FAILURE(activate(title, AccessibleRole::radioButton));
        ASSERT_TRUE(canLeave(step, std::chrono::seconds(10)))
            << "choosing \"" << title << "\" did not let the user go on from " << step.name;
    }

    // By its action over the accessibility bus, or, with the keyboard alone, Tab to it and `key`.
    void activate(const std::string& name, AccessibleRole role, std::uint16_t key = KEY_SPACE) {
        if (!keys_) {
            ASSERT_EQ(road().accessibility.press(pid(), name, role), "")
                << name << " (" << programState() << ")";
            return;
        }
        ASSERT_TRUE(road().accessibility.waitFor(pid(), role, name).has_value())
            << "no \"" << name << "\" showing (" << programState() << ")";
        if (!road().accessibility.focused(pid())) {
            // Nothing of the window has the keyboard: Tab gives it to its first control, and
            // where another window has the keyboard the user clicks into the program's first.
            tap(KEY_TAB);
        }
        if (!testsupport::waitUntil([&] { return road().accessibility.focused(pid()).has_value(); },
                                    std::chrono::seconds(2))) {
            ASSERT_TRUE(road().desktop.activateWindowOf(pid()));
            ASSERT_TRUE(testsupport::waitUntil([&] {
                return road().accessibility.focused(pid()).has_value();
            })) << "the program's window never took the keyboard\n"
                << journal();
        }
        ASSERT_TRUE(tabTo(
            road().accessibility, pid(), [this] { tap(KEY_TAB); }, name))
            << "Tab never reached \"" << name << "\"\n"
            << journal();
        tap(key);
    }

    void tap(std::uint16_t key) {
        keys_->key(key, true);
        keys_->key(key, false);
    }

    std::string programState() {
        auto& process = road().farvox->process();
        if (process.state() != QProcess::NotRunning) {
            return "Farvox runs";
        }
        return process.exitStatus() == QProcess::CrashExit
                   ? "Farvox crashed"
                   : "Farvox ended with " + std::to_string(process.exitCode());
    }

    void expectInsideAvailableArea(const AccessibleElement& element, const char* step) {
        const auto area = road().desktop.availableArea();
        ASSERT_TRUE(area.has_value()) << "the desktop does not say where windows may go";
        const auto& screen = road().desktop.screen();
        // The panel is there: the desktop keeps its rows from the windows.
        EXPECT_EQ((*area)[3], screen.height - screen.panel) << step;
        std::optional<AccessibleExtents> box;
        if (const auto window = road().desktop.windowPlace(pid())) {
            // Wayland keeps the window's place to the compositor: the element in its window,
            // moved by where the compositor put the window.
            box = road().accessibility.extents(element, AccessibleFrame::window);
            if (box) {
                box->x += (*window)[0];
                box->y += (*window)[1];
            }
        } else {
            box = road().accessibility.extents(element, AccessibleFrame::screen);
        }
        ASSERT_TRUE(box.has_value()) << step;
        EXPECT_TRUE(box->width > 0 && box->height > 0 && box->x >= (*area)[0] &&
                    box->y >= (*area)[1] && box->x + box->width <= (*area)[0] + (*area)[2] &&
                    box->y + box->height <= (*area)[1] + (*area)[3])
            << "the main button of " << step << " lies at " << box->x << "," << box->y << " "
            << box->width << "×" << box->height << ", outside the available area " << (*area)[0]
            << "," << (*area)[1] << " " << (*area)[2] << "×" << (*area)[3];
    }

    // The screen as it is now, kept beside the test's other files.
    std::filesystem::path keepPicture(const std::string& step) {
        const auto folder = std::filesystem::path(FARVOX_BINARY_DIR) / "screenshots" /
                            pictureFolder_ / desktopName(GetParam());
        std::filesystem::create_directories(folder);
        const auto file = folder / (std::to_string(stepNumber_) + "-" + step + ".png");
        road().desktop.savePicture(file);
        return file;
    }

    // Where elements are measured: in their window where the compositor keeps the window's
    // place to itself (Wayland), else on the screen.
    AccessibleFrame elementFrame() {
        return road().desktop.windowPlace(pid()) ? AccessibleFrame::window
                                                 : AccessibleFrame::screen;
    }

    std::string placeOf(const AccessibleElement& element) {
        const auto box = road().accessibility.extents(element, elementFrame());
        return box ? std::to_string(box->x) + "," + std::to_string(box->y) + " " +
                         std::to_string(box->width) + "×" + std::to_string(box->height)
                   : std::string("no extents");
    }

    // `element` lies wholly in the part of the window the user sees without scrolling: inside
    // the window and above the footer with the main button of `step`.
    bool inView(const AccessibleElement& element, const Step& step) {
        const auto box = road().accessibility.extents(element, elementFrame());
        const auto button =
            road().accessibility.findNow(pid(), AccessibleRole::pushButton, step.button);
        const auto footer =
            button ? road().accessibility.extents(*button, elementFrame()) : std::nullopt;
        return box && footer && box->width > 0 && box->height > 0 &&
               box->y + box->height <= footer->y;
    }

    void passAudio() {
        ASSERT_NO_FATAL_FAILURE(reach(kAudio));
        if (!road().accessibility.findNow(pid(), AccessibleRole::radioButton, kVirtualMicrophone)) {
            ASSERT_NO_FATAL_FAILURE(activate(kCreateVirtualMicrophone, AccessibleRole::pushButton));
        }
        ASSERT_TRUE(
            road().accessibility.waitFor(pid(), AccessibleRole::radioButton, kVirtualMicrophone))
            << "the audio step does not list " << kVirtualMicrophone << "\n"
            << journal();
        ASSERT_NO_FATAL_FAILURE(choose(kAudio, kVirtualMicrophone));
        ASSERT_NO_FATAL_FAILURE(leave(kAudio));
    }

    // The steps before the remote's: the dictation tool, whether there is a remote, the
    // permissions.
    void passFirstSteps(bool remote) {
        ASSERT_NO_FATAL_FAILURE(reach(kWelcome));
        ASSERT_NO_FATAL_FAILURE(leave(kWelcome));
        ASSERT_NO_FATAL_FAILURE(reach(kVoiceTool));
        ASSERT_NO_FATAL_FAILURE(choose(kVoiceTool, "Another tool"));
        // What to set up in the tool shows below the choices, and is said.
        expectSaid("Set your tool to start dictation with the dictation key", "another tool");
        ASSERT_NO_FATAL_FAILURE(leave(kVoiceTool));
        ASSERT_NO_FATAL_FAILURE(reach(kRemoteAvailability));
        ASSERT_NO_FATAL_FAILURE(
            choose(kRemoteAvailability, remote ? "I have a voice remote" : "I have no remote"));
        ASSERT_NO_FATAL_FAILURE(leave(kRemoteAvailability));
        if (!remote) {
            ASSERT_NO_FATAL_FAILURE(reach(kControlMethod));
            ASSERT_NO_FATAL_FAILURE(choose(kControlMethod, "Phone app"));
            ASSERT_NO_FATAL_FAILURE(leave(kControlMethod));
        }
        ASSERT_NO_FATAL_FAILURE(reach(kPermissions));
        ASSERT_NO_FATAL_FAILURE(leave(kPermissions));
    }

    // `speak` holds the voice key and says the phrase. A slow tool is waited for: the step says
    // so, and shows no card, until the text comes.
    void passVoiceTest(const std::function<void(const std::string&)>& speak) {
        ASSERT_NO_FATAL_FAILURE(reach(kVoiceTest));
        EXPECT_FALSE(road().accessibility.findNow(pid(), AccessibleRole::pushButton, "Test again"))
            << "the voice test opens with a card";
        // The microphone question is a plain question until something failed.
        EXPECT_FALSE(road().accessibility.findNow(pid(), AccessibleRole::label, kMicrophoneWarning))
            << "the voice test opens with a warning";
        // The user confirms that the tool listens to the virtual microphone's other side.
        ASSERT_NO_FATAL_FAILURE(activate(kMicrophoneConfirmation, AccessibleRole::checkBox));
        if (keys_) {
            // Back into the field the tool types into.
            ASSERT_TRUE(tabTo(
                road().accessibility, pid(), [this] { tap(KEY_TAB); }, kTranscriptField))
                << "Tab never reached the voice test's field\n"
                << journal();
        }
        const std::string phrase = "open the window";
        speak(phrase);
        if (road().desktop.dictationTypesAfter.count() > 0) {
            ASSERT_TRUE(
                road().accessibility.waitFor(pid(), AccessibleRole::label, kWaitingForTheTool))
                << "the step does not say that it waits for the tool\n"
                << journal();
            keepPicture("voice-test-waiting-for-the-tool");
            expectSaid(kWaitingForTheTool, "the voice test's wait");
            // Until the tool types, nothing on the step blames anyone.
            std::vector<std::string> blamed;
            const bool typed = testsupport::waitUntil(
                [&] {
                    for (const std::string& card :
                         {std::string("The dictation tool typed nothing"),
                          std::string("The text field lost focus"), std::string("Test again"),
                          kMicrophoneWarning}) {
                        if (road().accessibility.findNow(pid(), AccessibleRole::any, card)) {
                            blamed.emplace_back(card);
                        }
                    }
                    const auto& lines = road().desktop.dictation->lines();
                    return std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
                        return line.starts_with("typed");
                    });
                },
                road().desktop.dictationTypesAfter + std::chrono::seconds(30));
            ASSERT_TRUE(typed) << journal();
            EXPECT_EQ(blamed, std::vector<std::string>{}) << journal();
        }
        ASSERT_EQ(road().desktop.dictation->waitForLine("typed"), "typed: " + phrase) << journal();
        ASSERT_TRUE(road().waitForLog("ONBOARDING VOICE_ATTEMPT terminal")) << journal();
        EXPECT_TRUE(road().waitForLog("result=passed")) << journal();
        // The picture once the step lets the user go on: the typed text is on the screen.
        ASSERT_TRUE(canLeave(kVoiceTest, std::chrono::seconds(30))) << journal();
        expectSaid("The text arrived.", "the voice test's verdict");
        // The verdict shows without scrolling, below the field the text filled, and nothing
        // warns after the test passed.
        const auto verdict = road().accessibility.waitFor(pid(), AccessibleRole::label, kVerdict);
        ASSERT_TRUE(verdict.has_value()) << "no verdict\n" << journal();
        EXPECT_TRUE(testsupport::waitUntil([&] { return inView(*verdict, kVoiceTest); }))
            << "the verdict lies out of view: " << placeOf(*verdict) << ", the footer's button " <<
            [&] {
                const auto button = road().accessibility.findNow(pid(), AccessibleRole::pushButton,
                                                                 kVoiceTest.button);
                return button ? placeOf(*button) : std::string("none");
            }()
            << "\n"
            << journal();
        EXPECT_FALSE(road().accessibility.findNow(pid(), AccessibleRole::label, kMicrophoneWarning))
            << "a warning after the test passed";
        keepPicture("voice-test-passed");
        ASSERT_NO_FATAL_FAILURE(leave(kVoiceTest));
    }

    void finish() {
        ASSERT_NO_FATAL_FAILURE(reach(kComplete));
        ASSERT_NO_FATAL_FAILURE(leave(kComplete));
        EXPECT_TRUE(road().farvox->running());
        if (reader_) {
            // The settings take the window with the focus on a control, which is read.
            std::optional<AccessibleElement> focused;
            ASSERT_TRUE(testsupport::waitUntil([&] {
                focused = road().accessibility.focused(pid());
                return focused.has_value();
            })) << "the settings opened with the focus on nothing\n"
                << reader_->saidSince(heard_);
            EXPECT_FALSE(focused->name.empty());
            expectSaid(focused->name, "the settings window");
        }
    }

    void walkAsPhoneUser() {
        ASSERT_NO_FATAL_FAILURE(passFirstSteps(false));

        // The phone scans the code the step shows, connects with the invitation in it, and the user
        // allows it after comparing the codes.
        ASSERT_NO_FATAL_FAILURE(reach(kPhone));
        EXPECT_FALSE(road().accessibility.findNow(pid(), AccessibleRole::label,
                                                  "The phone app is not connected"))
            << "the step blames the phone before it could scan\n"
            << journal();
        const auto code = road().accessibility.waitFor(
            pid(), AccessibleRole::any,
            [](const std::string& name) { return name.starts_with("parlivo://connect?"); });
        ASSERT_TRUE(code.has_value()) << "the step shows no code\n" << journal();
        keepPicture("phone-code");
        if (reader_) {
            // The link the code holds, copied from the keyboard.
            ASSERT_NO_FATAL_FAILURE(activate("Copy Link", AccessibleRole::pushButton));
            expectSaid("Link copied", "the copy of the invitation");
        }
        const auto invitation = RoadInvitation::parse(code->name);
        ASSERT_TRUE(invitation.has_value()) << code->name;
        ASSERT_EQ(phone_.beginPairing(*invitation), "") << journal();
        ASSERT_TRUE(road().accessibility.waitFor(pid(), AccessibleRole::label,
                                                 "Verification code " + phone_.pairingCode()))
            << "no approval dialog with the code " << phone_.pairingCode() << "\n"
            << journal();
        // The prompt floats over the onboarding as its dialog; the onboarding keeps the screen.
        EXPECT_EQ(road().desktop.checkDialogOver(
                      pid(), std::string(kPhone.label) + " \u2013 " + kWindowTitle),
                  "");
        keepPicture("phone-approval");
        if (approvalLeftOpen_.count() > 0) {
            // The user reads the prompt at leisure: the phone is connected and waits for the
            // answer, the step says so, and nothing behind the prompt tells the user to scan
            // again or that the phone is still awaited.
            EXPECT_TRUE(
                road().accessibility.waitFor(pid(), AccessibleRole::label, kPhoneAwaitingAnswer))
                << "the step does not say that the phone waits for the user's answer\n"
                << journal();
            const auto start = std::chrono::steady_clock::now();
            std::string untrue;
            testsupport::waitUntil(
                [&] {
                    for (const auto& text : {kPhoneNotConnected, kPhoneWaiting}) {
                        if (road().accessibility.findNow(pid(), AccessibleRole::label, text)) {
                            untrue = text;
                        }
                    }
                    return !untrue.empty();
                },
                approvalLeftOpen_);
            EXPECT_EQ(untrue, "") << "behind the open prompt after "
                                  << std::chrono::duration_cast<std::chrono::seconds>(
                                         std::chrono::steady_clock::now() - start)
                                         .count()
                                  << " s\n"
                                  << journal();
            EXPECT_TRUE(
                road().accessibility.findNow(pid(), AccessibleRole::label, kPhoneAwaitingAnswer))
                << "after " << approvalLeftOpen_.count() << " s the step no longer says that the "
                << "phone waits for the user's answer\n"
                << journal();
            keepPicture("phone-approval-left-open");
        }
        ASSERT_EQ(road().press("Allow Connection"), "") << journal();
        ASSERT_EQ(phone_.finishPairing(), "") << journal();
        // The step's status and the Connection checklist say so.
        expectSaid("iPhone connected", "the phone's connection");
        expectSaid("Phone app connected", "the Connection checklist");
        // The step watches the phone's buttons: its "ok" is seen, not posted as Return into the
        // onboarding's own window (where it could press the step's button).
        const auto beforeOk = road().logLines().size();
        phone_.press("ok");
        EXPECT_TRUE(
            road().waitForLog("PHONE REMOTE button=ok path=onboarding_observation", beforeOk))
            << journal();
        EXPECT_TRUE(road().accessibility.findNow(pid(), AccessibleRole::label, kPhone.label));
        ASSERT_NO_FATAL_FAILURE(leave(kPhone));

        ASSERT_NO_FATAL_FAILURE(passAudio());
        ASSERT_NO_FATAL_FAILURE(passVoiceTest([&](const std::string& phrase) {
            EXPECT_EQ(phone_.speak(speak(phrase, road().desktop.folder())), "");
        }));

        ASSERT_NO_FATAL_FAILURE(reach(kControls));
        EXPECT_FALSE(
            road().accessibility.findNow(pid(), AccessibleRole::label, "Fewer than three buttons"))
            << journal();
        for (const char* button : {"up", "down", "home"}) {
            phone_.press(button);
        }
        expectSaid("The buttons work.", "three buttons");
        ASSERT_NO_FATAL_FAILURE(leave(kControls));
        ASSERT_NO_FATAL_FAILURE(finish());
    }

    std::string journal() {
        std::string text = "--- runtime log\n" + road().runtimeLog() + "--- dictation tool\n";
        for (const auto& line : road().desktop.dictation->lines()) {
            text += line + "\n";
        }
        return text + road().desktop.dictation->standardError();
    }

    // A screen reader reading the program's whole window over and over from now on, listening to
    // its events (accessibility_reader.py).
    HelperProcess& startScreenReader() {
        return road().desktop.helpers.start(
            QStringLiteral("/usr/bin/python3"),
            {QStringLiteral(FARVOX_ROAD_TOOLS_DIR "/accessibility_reader.py"),
             QString::number(pid())});
    }

    // For five quiet seconds `controls` stay the same objects while `pressAndCheck` acts every
    // 0.7 s, so presses fall on every part of the step's one-second refresh.
    void holdStill(const std::vector<std::pair<std::string, AccessibleRole>>& controls,
                   const std::function<void(int press)>& pressAndCheck) {
        std::map<std::string, QString> paths;
        for (const auto& [name, role] : controls) {
            const auto found = road().accessibility.waitFor(pid(), role, name);
            ASSERT_TRUE(found.has_value()) << "no \"" << name << "\" showing";
            paths[name] = found->path;
        }
        std::vector<std::string> replaced;
        const auto start = std::chrono::steady_clock::now();
        for (int press = 0; std::chrono::steady_clock::now() - start < std::chrono::seconds(5);
             ++press) {
            const auto next = start + std::chrono::milliseconds(700) * (press + 1);
            testsupport::waitUntil(
                [&] {
                    for (const auto& [name, role] : controls) {
                        const auto now = road().accessibility.findNow(pid(), role, name);
                        if (!now || now->path != paths[name]) {
                            replaced.push_back(name);
                        }
                    }
                    return std::chrono::steady_clock::now() >= next;
                },
                std::chrono::seconds(5));
            ASSERT_NO_FATAL_FAILURE(pressAndCheck(press));
        }
        EXPECT_TRUE(replaced.empty()) << "\"" << (replaced.empty() ? "" : replaced.front())
                                      << "\" became another object " << replaced.size() << " times";
    }

    std::optional<RoadScenario> road_;
    // Orca, once started: what it says of the walk, since `heard_` (the last page turn).
    std::optional<RoadScreenReader> reader_;
    std::size_t heard_ = 0;
    bool turned_ = false;
    RoadPhonePeer phone_;
    int stepNumber_ = 0;
    std::string pictureFolder_ = "road-onboarding";
    RoadScreen screen_ = kLaptopScreen;
    // How long the phone user leaves the approval prompt open before answering.
    std::chrono::seconds approvalLeftOpen_{0};
    // The road's keyboard, while the user walks with it alone.
    std::unique_ptr<RoadKeyboard> keys_;
};

TEST_P(RoadOnboardingTest, APhoneUserReachesAllSet) {
    // A dictation tool with a slow recogniser: the text comes 8 s after the key went up.
    road().desktop.dictationTypesAfter = std::chrono::seconds(8);
    // The user leaves the phone's approval open longer than the step waits for a phone.
    approvalLeftOpen_ = std::chrono::seconds(45);
    ASSERT_EQ(road().startFirstRun(false), "");
    ASSERT_NO_FATAL_FAILURE(walkAsPhoneUser());

    // The phone stays connected after "All set", and its buttons act again: the user can dictate
    // at once.
    const auto afterOnboarding = road().logLines().size();
    phone_.press("up");
    EXPECT_TRUE(road().waitForLog("PHONE REMOTE button=up trigger=singleClick", afterOnboarding))
        << journal();
    EXPECT_FALSE(road().waitForLog("PHONE REMOTE button=up path=onboarding_observation",
                                   afterOnboarding, std::chrono::milliseconds(0)));

    // The Buttons page speaks to the phone user: the phone's buttons do what is set there, no
    // voice remote's Bluetooth or reconnection is shown, and "Custom buttons" (a voice remote's)
    // asks for nothing the phone does not need.
    ASSERT_EQ(road().openMainWindow(), "") << journal();
    ASSERT_EQ(road().accessibility.press(pid(), "Buttons", AccessibleRole::radioButton), "")
        << journal();
    const std::string phoneButtons =
        "The buttons of the phone app and the web remote do what is set here. \u201cCustom "
        "buttons\u201d is for a voice remote.";
    ASSERT_TRUE(road().accessibility.waitFor(pid(), AccessibleRole::label, phoneButtons))
        << "the Buttons page does not speak of the phone\n"
        << journal();
    for (const char* remoteOnly : {"Reconnect Remote", "Bluetooth is off",
                                   "The remote's buttons work as the system handles them."}) {
        EXPECT_FALSE(road().accessibility.findNow(pid(), AccessibleRole::any, remoteOnly))
            << "\"" << remoteOnly << "\" on a phone user's Buttons page";
    }
    keepPicture("buttons-page-phone-user");
    ASSERT_EQ(road().accessibility.press(pid(), "Custom buttons", AccessibleRole::checkBox), "")
        << journal();
    EXPECT_FALSE(testsupport::waitUntil(
        [&] {
            return road()
                .accessibility
                .findNow(pid(), AccessibleRole::label, "Custom buttons need two permissions")
                .has_value();
        },
        std::chrono::seconds(3)))
        << "ticking Custom buttons asked the phone user for the remote's rule\n"
        << journal();
    const auto custom =
        road().accessibility.findNow(pid(), AccessibleRole::checkBox, "Custom buttons");
    ASSERT_TRUE(custom.has_value());
    EXPECT_TRUE(road().accessibility.isChecked(*custom));
}

// At half a laptop screen (683×736 free, as a tiling desktop gives a window beside another) the
// phone step's code is read by a QR reader from the screen as it shows, without scrolling.
class RoadOnboardingHalfScreenTest : public RoadOnboardingTest {
  public:
    RoadOnboardingHalfScreenTest() { screen_ = kHalfLaptopScreen; }
};

TEST_P(RoadOnboardingHalfScreenTest, ThePhoneStepsCodeReadsFromTheScreenWithoutScrolling) {
    pictureFolder_ = "road-onboarding-half-screen";
    ASSERT_EQ(road().startFirstRun(false), "");
    ASSERT_NO_FATAL_FAILURE(passFirstSteps(false));
    ASSERT_NO_FATAL_FAILURE(reach(kPhone));
    const auto code = road().accessibility.waitFor(
        pid(), AccessibleRole::any,
        [](const std::string& name) { return name.starts_with("parlivo://connect?"); });
    ASSERT_TRUE(code.has_value()) << "the step shows no code\n" << journal();
    road().desktop.putTestWindowAside();
    std::string read;
    // The picture of the screen as it shows, read once the step has settled.
    testsupport::waitUntil(
        [&] {
            read = readQRCode(keepPicture("phone-code"));
            return read == code->name;
        },
        std::chrono::seconds(10));
    EXPECT_EQ(read, code->name) << "the code on the screen does not read as the invitation";
}

INSTANTIATE_TEST_SUITE_P(Desktops, RoadOnboardingHalfScreenTest,
                         ::testing::Values(DesktopKind::x11, DesktopKind::wayland),
                         [](const auto& info) { return desktopName(info.param); });

// A voice remote user: the remote connects through the BlueZ stand-in, its buttons come through
// its hidraw node, and its voice key holds the dictation key down while it speaks.
TEST_P(RoadOnboardingTest, AVoiceRemoteUserReachesAllSet) {
    using foundation::RemoteButton;
    pictureFolder_ = "road-onboarding-voice-remote";
    RoadHidNode remoteKeys(road().desktop.folder() / "hidraw200");
    ASSERT_EQ(remoteKeys.error(), "");
    road().amendProgramEnvironment = [&](QProcessEnvironment& environment) {
        remoteKeys.addTo(environment);
    };
    ASSERT_EQ(road().startFirstRun(true), "");
    ASSERT_NO_FATAL_FAILURE(passFirstSteps(true));

    // The remote connects over Bluetooth; the step waits for a button, and one press is enough.
    ASSERT_NO_FATAL_FAILURE(reach(kRemote));
    ASSERT_TRUE(road().waitForLog("BLE READY")) << journal();
    ASSERT_TRUE(road().accessibility.waitFor(pid(), AccessibleRole::label, "Remote connected"))
        << journal();
    // The step waits for a button; it blames nobody for one not having come yet.
    const std::string noButton = "No button has arrived";
    EXPECT_FALSE(canLeave(kRemote, std::chrono::milliseconds(0)));
    EXPECT_FALSE(road().accessibility.findNow(pid(), AccessibleRole::label, noButton))
        << "the step opens with a card\n"
        << journal();
    keepPicture("remote-no-button");
    ASSERT_TRUE(testsupport::waitUntil([&] { return remoteKeys.openCount() > 0; }))
        << "the program never opened the remote's HID node\n"
        << journal();
    ASSERT_TRUE(remoteKeys.click(RemoteButton::up)) << journal();
    // It came through the remote's hidraw node.
    EXPECT_TRUE(road().waitForLog("HID CONNECTED")) << journal();
    ASSERT_TRUE(testsupport::waitUntil([&] {
        return !road().accessibility.findNow(pid(), AccessibleRole::label, noButton);
    })) << "a button press did not clear \""
        << noButton << "\"\n"
        << journal();
    ASSERT_TRUE(road().accessibility.waitFor(pid(), AccessibleRole::label, "Button received"))
        << journal();
    keepPicture("remote-button-received");
    ASSERT_NO_FATAL_FAILURE(leave(kRemote));

    ASSERT_NO_FATAL_FAILURE(passAudio());
    ASSERT_NO_FATAL_FAILURE(passVoiceTest([&](const std::string& phrase) {
        EXPECT_TRUE(road().bluetooth.speak(speak(phrase, road().desktop.folder())));
    }));

    // Three different buttons; none of them leaves the step by itself.
    ASSERT_NO_FATAL_FAILURE(reach(kControls));
    for (const auto button : {RemoteButton::up, RemoteButton::down, RemoteButton::right}) {
        EXPECT_FALSE(canLeave(kControls, std::chrono::milliseconds(0)));
        ASSERT_TRUE(remoteKeys.click(button)) << journal();
    }
    ASSERT_TRUE(canLeave(kControls, std::chrono::seconds(30))) << journal();
    keepPicture("controls-tried");
    ASSERT_NO_FATAL_FAILURE(leave(kControls));
    ASSERT_NO_FATAL_FAILURE(finish());
}

// A screen reader reads the whole window again and again, and follows its events, while the
// phone user walks to "All set" and steps change under it: the program never ends under it.
TEST_P(RoadOnboardingTest, AScreenReaderReadingAlongNeverEndsTheProgram) {
    pictureFolder_ = "road-onboarding-screen-reader";
    ASSERT_EQ(road().startFirstRun(false), "");
    auto& reader = startScreenReader();
    ASSERT_FALSE(reader.waitForLine("walk ", std::chrono::seconds(60)).empty())
        << "the screen reader never read the window: " << reader.standardError();
    ASSERT_NO_FATAL_FAILURE(walkAsPhoneUser());
    EXPECT_EQ(programState(), "Farvox runs");
    reader.process().closeWriteChannel();
    const auto done = reader.waitForLine("done walks=", std::chrono::seconds(60));
    ASSERT_FALSE(done.empty()) << reader.standardError();
    // It read all along.
    EXPECT_GE(std::stoi(done.substr(std::string("done walks=").size())), 5) << done;
}

// The dictation-tool and permission steps keep the same accessible objects through their
// refreshes each second, and a press at any moment takes effect at once.
TEST_P(RoadOnboardingTest, TheStepsKeepTheirWidgetsAndTakeEveryPress) {
    pictureFolder_ = "road-onboarding-presses";
    // The desktop's opener of links, standing in: it notes the pages it is asked to open.
    const auto opener = road().desktop.folder() / "opener";
    const auto opened = opener / "opened";
    std::filesystem::create_directories(opener);
    {
        std::ofstream script(opener / "xdg-open");
        script << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << opened.string() << "'\n";
    }
    std::filesystem::permissions(opener / "xdg-open", std::filesystem::perms::owner_all);
    road().amendProgramEnvironment = [&](QProcessEnvironment& environment) {
        environment.insert(QStringLiteral("PATH"), QString::fromStdString(opener.string()) +
                                                       QStringLiteral(":") +
                                                       environment.value(QStringLiteral("PATH")));
    };
    const auto openedCount = [&] {
        std::ifstream in(opened);
        return static_cast<int>(
            std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n'));
    };
    ASSERT_EQ(road().startFirstRun(false), "");
    ASSERT_NO_FATAL_FAILURE(reach(kWelcome));
    ASSERT_NO_FATAL_FAILURE(leave(kWelcome));

    ASSERT_NO_FATAL_FAILURE(reach(kVoiceTool));
    const std::vector<std::string> tools{"Another tool", "Doubao Input Method"};
    ASSERT_NO_FATAL_FAILURE(
        holdStill({{tools[0], AccessibleRole::radioButton},
                   {tools[1], AccessibleRole::radioButton},
                   {kVoiceTool.button, AccessibleRole::pushButton}},
                  [&](int press) {
                      const auto& name = tools[static_cast<std::size_t>(press % 2)];
                      const auto card =
                          road().accessibility.findNow(pid(), AccessibleRole::radioButton, name);
                      ASSERT_TRUE(card.has_value()) << name;
                      ASSERT_EQ(road().accessibility.act(*card), "");
                      EXPECT_TRUE(testsupport::waitUntil(
                          [&] { return road().accessibility.isChecked(*card); },
                          std::chrono::milliseconds(1500)))
                          << "press " << press << " on \"" << name << "\" did not take\n"
                          << journal();
                  }));
    ASSERT_NO_FATAL_FAILURE(choose(kVoiceTool, tools[0]));
    ASSERT_NO_FATAL_FAILURE(leave(kVoiceTool));
    ASSERT_NO_FATAL_FAILURE(reach(kRemoteAvailability));
    ASSERT_NO_FATAL_FAILURE(choose(kRemoteAvailability, "I have no remote"));
    ASSERT_NO_FATAL_FAILURE(leave(kRemoteAvailability));
    ASSERT_NO_FATAL_FAILURE(reach(kControlMethod));
    ASSERT_NO_FATAL_FAILURE(choose(kControlMethod, "Phone app"));
    ASSERT_NO_FATAL_FAILURE(leave(kControlMethod));

    ASSERT_NO_FATAL_FAILURE(reach(kPermissions));
    ASSERT_NO_FATAL_FAILURE(holdStill(
        {{"Accessibility", AccessibleRole::pushButton}, {"Bluetooth", AccessibleRole::pushButton}},
        [&](int press) {
            const int before = openedCount();
            ASSERT_EQ(road().accessibility.press(pid(), "Accessibility"), "");
            EXPECT_TRUE(testsupport::waitUntil([&] { return openedCount() == before + 1; },
                                               std::chrono::seconds(3)))
                << "press " << press << " on the Accessibility row opened nothing\n"
                << journal();
        }));
    EXPECT_EQ(programState(), "Farvox runs");
}

// The phone user walks from the welcome step to "All set" with the keyboard alone: Tab to a
// control, Space to choose or tick it, Return to go on.
TEST_P(RoadOnboardingTest, EveryStepGoesOnWithTheKeyboardAlone) {
    pictureFolder_ = "road-onboarding-keyboard";
    ASSERT_EQ(road().startFirstRun(false), "");
    keys_ = openRoadKeyboard(GetParam());
    ASSERT_TRUE(keys_ && keys_->connected());
    ASSERT_NO_FATAL_FAILURE(walkAsPhoneUser());
}

// The dictation-tool and permission steps redraw each second while they show; left alone, they
// tell a screen reader of no object that is already gone when it asks about it.
TEST_P(RoadOnboardingTest, ALeftAloneStepTellsOfNoObjectAlreadyGone) {
    pictureFolder_ = "road-onboarding-left-alone";
    ASSERT_EQ(road().startFirstRun(false), "");
    auto& events = road().desktop.helpers.start(
        QStringLiteral("/usr/bin/python3"),
        {QStringLiteral(FARVOX_ROAD_TOOLS_DIR "/accessibility_events.py"), QString::number(pid())});
    ASSERT_FALSE(events.waitForLine("ready", std::chrono::seconds(30)).empty())
        << events.standardError();
    const auto leftAlone = [&](const Step& step) {
        ASSERT_NO_FATAL_FAILURE(reach(step));
        // The page turn's own events come first; then five quiet seconds, five of the step's
        // redraws.
        testsupport::waitUntil([] { return false; }, std::chrono::milliseconds(1500));
        const auto from = events.lines().size();
        testsupport::waitUntil([] { return false; }, std::chrono::seconds(5));
        std::vector<std::string> gone;
        const auto& lines = events.lines();
        for (std::size_t i = from; i < lines.size(); ++i) {
            if (lines[i].starts_with("gone ")) {
                gone.push_back(lines[i]);
            }
        }
        EXPECT_EQ(gone.size(), 0u) << step.name << ": " << (gone.empty() ? "" : gone.front());
    };
    ASSERT_NO_FATAL_FAILURE(reach(kWelcome));
    ASSERT_NO_FATAL_FAILURE(leave(kWelcome));
    ASSERT_NO_FATAL_FAILURE(leftAlone(kVoiceTool));
    ASSERT_NO_FATAL_FAILURE(choose(kVoiceTool, "Another tool"));
    ASSERT_NO_FATAL_FAILURE(leave(kVoiceTool));
    ASSERT_NO_FATAL_FAILURE(reach(kRemoteAvailability));
    ASSERT_NO_FATAL_FAILURE(choose(kRemoteAvailability, "I have no remote"));
    ASSERT_NO_FATAL_FAILURE(leave(kRemoteAvailability));
    ASSERT_NO_FATAL_FAILURE(reach(kControlMethod));
    ASSERT_NO_FATAL_FAILURE(choose(kControlMethod, "Phone app"));
    ASSERT_NO_FATAL_FAILURE(leave(kControlMethod));
    ASSERT_NO_FATAL_FAILURE(leftAlone(kPermissions));
    events.process().closeWriteChannel();
    const auto done = events.waitForLine("done ");
    // The listener heard the program all along (the choices, the page turns).
    EXPECT_TRUE(done.starts_with("done events=") && !done.starts_with("done events=0 "))
        << done << events.standardError();
}

// Orca runs on the road's desktop beside the program: the focus that Tab moves is read aloud,
// by name and role, and nothing it is given to speak is unreadable.
TEST_P(RoadOnboardingTest, AScreenReaderReadsTheFocusAsTabMovesIt) {
    pictureFolder_ = "road-onboarding-orca";
    ASSERT_EQ(road().startFirstRun(false), "");
    keys_ = openRoadKeyboard(GetParam());
    ASSERT_TRUE(keys_ && keys_->connected());
    ASSERT_NO_FATAL_FAILURE(reach(kWelcome));
    auto& reader = reader_.emplace();
    ASSERT_EQ(reader.start(road().desktop), "");
    const auto mark = reader.mark();
    ASSERT_TRUE(tabTo(
        road().accessibility, pid(), [this] { tap(KEY_TAB); }, "Start"))
        << "Tab never reached \"Start\"\n"
        << reader.saidSince(mark);
    EXPECT_TRUE(reader.waitToSay("Start push button", mark))
        << reader.saidSince(mark) << reader.logTail();
    EXPECT_EQ(reader.unreadable(), std::vector<std::string>{});
}

// A blind phone user walks from the welcome step to "All set" and into the settings with the
// keyboard alone while Orca reads: every page turn is read (its title, which has the focus), and
// so is every status that changes while a step shows (the instruction for another tool, the
// phone's connection and the Connection checklist, the voice test's wait and verdict, the
// buttons that work, the settings' focus at the end).
TEST_P(RoadOnboardingTest, AScreenReaderUserHearsEveryPageAndChange) {
    pictureFolder_ = "road-onboarding-orca-walk";
    road().desktop.dictationTypesAfter = std::chrono::seconds(4);
    ASSERT_EQ(road().startFirstRun(false), "");
    keys_ = openRoadKeyboard(GetParam());
    ASSERT_TRUE(keys_ && keys_->connected());
    ASSERT_NO_FATAL_FAILURE(reach(kWelcome));
    ASSERT_EQ(reader_.emplace().start(road().desktop), "");
    ASSERT_NO_FATAL_FAILURE(walkAsPhoneUser());
    // The settings window that the end opens names its page anew, which Orca 43 cannot read.
    EXPECT_EQ(reader_->unreadableBesidesFrameNames(), std::vector<std::string>{})
        << reader_->saidSince(0);
}

INSTANTIATE_TEST_SUITE_P(Desktops, RoadOnboardingTest,
                         ::testing::Values(DesktopKind::x11, DesktopKind::wayland),
                         [](const auto& info) { return desktopName(info.param); });

}  // namespace
}  // namespace farvox::road
