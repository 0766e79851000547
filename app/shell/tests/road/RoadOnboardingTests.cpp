// The first run walked as a user walks it, with the real program on the road's desktop at the
// size of a common laptop screen (1366×768 with a 32-pixel panel): a fresh session with no
// settings and no virtual microphone, the onboarding window driven through its own widgets over
// the accessibility bus, from the welcome step to "All set". A phone user's phone reads the
// invitation from the code the window shows and connects with it; a voice remote user's remote
// connects through the BlueZ stand-in and its buttons arrive through the stand-in of its hidraw
// node (RoadHidNode), as a real remote's reports would. The stand-in dictation tool opens the
// microphone when the dictation key goes down and types what it heard into the voice test's
// field (XTest on X11, the compositor's virtual keyboard on Wayland). At every step the window,
// with its title bar and borders, and the step's main button must lie inside the part of the
// screen the desktop leaves to windows; the phone's approval prompt is a dialog of the window,
// floating over it on sway.
#include <xcb/xcb.h>

#include <QImage>

#include "app/shell/tests/road/RoadHidNode.h"
#include "app/shell/tests/road/RoadScenarioTest.h"

namespace farvox::road {
namespace {

// The audio step's button that creates the virtual microphone on the sound server.
const std::string kCreateVirtualMicrophone = "Create Halvex 2ch";
// The voice test's box the user ticks once the dictation tool listens to the virtual microphone.
const std::string kMicrophoneConfirmation =
    "My dictation tool uses \u201cMonitor of Halvex 2ch\u201d as its microphone";
// The virtual microphone as the audio step lists it.
const std::string kVirtualMicrophone = "Halvex 2ch";

// A label that only this step shows, the step's name for the pictures, and its main button.
struct Step {
    const char* name;
    const char* label;
    const char* button;
};

const Step kWelcome{"welcome", "Welcome to Farvox", "Start"};
const Step kVoiceTool{"voice-tool", "Which tool types your voice?", "Continue"};
const Step kRemoteAvailability{"remote-availability", "Do you have a voice remote?", "Continue"};
const Step kControlMethod{"control-method", "How will you control Farvox?", "Continue"};
const Step kPermissions{"permissions", "Allow access", "Continue"};
const Step kPhone{"phone", "Connect the iPhone app", "Continue"};
const Step kRemote{"remote", "Connect the voice remote", "Continue"};
const Step kAudio{"audio", "Choose the audio device", "Continue"};
const Step kVoiceTest{"voice-test", "Press the voice key and say a short sentence.", "Continue"};
const Step kControls{"controls", "Try the buttons", "Continue"};
const Step kComplete{"complete", "All set", "Open Farvox"};
// The main window's title.
const std::string kWindowTitle = "Farvox";

class RoadOnboardingTest : public ::testing::TestWithParam<DesktopKind> {
  protected:
    void SetUp() override {
        if (const auto missing = missingRoadFacilities(GetParam()); !missing.empty()) {
            GTEST_SKIP() << missing;
        }
        testsupport::testApplication();
        road_.emplace(GetParam(), kLaptopScreen);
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
            FAIL() << "the step \"" << step.name << "\" never showed\n" << journal();
        }
        ++stepNumber_;
        keepPicture(step.name);
        const auto button =
            road().accessibility.waitFor(pid(), AccessibleRole::pushButton, step.button);
        ASSERT_TRUE(button.has_value()) << "no button \"" << step.button << "\" on " << step.name;
        expectInsideAvailableArea(*button, step.name);
        expectWindowInsideAvailableArea(step.name);
    }

    // The main window as the desktop frames it (X11: its title bar and borders from
    // _NET_FRAME_EXTENTS) lies wholly inside the available area.
    void expectWindowInsideAvailableArea(const char* step) {
        const auto area = road().desktop.availableArea();
        ASSERT_TRUE(area.has_value()) << "the desktop does not say where windows may go";
        std::optional<RoadWindow> window;
        ASSERT_TRUE(testsupport::waitUntil([&] {
            for (const auto& shown : road().desktop.windowsOf(pid())) {
                if (shown.title == kWindowTitle && shown.frame[2] > 0) {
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

    // Whether the step's main button takes a press within `limit`.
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
            << "\"" << step.button << "\" stayed disabled on " << step.name << "\n"
            << journal();
        ASSERT_EQ(road().press(step.button), "") << step.name;
        ASSERT_TRUE(testsupport::waitUntil([&] {
            return !road().accessibility.findNow(pid(), AccessibleRole::label, step.label);
        })) << "still on "
            << step.name << "\n"
            << journal();
    }

    // Presses a choice card of `step` by its title, again (as a user clicks again) while the step
    // does not let the user go on: the step draws its cards anew as it changes.
    void choose(const Step& step, const std::string& title) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            ASSERT_EQ(road().press(title), "") << title;
            if (canLeave(step, std::chrono::seconds(5))) {
                return;
            }
        }
        FAIL() << "choosing \"" << title << "\" did not let the user go on from " << step.name;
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

    // The screen as it is now, kept beside the test's other files (X11: the root window; a
    // headless sway offers no client a copy of its screen).
    void keepPicture(const std::string& step) {
        const auto folder = std::filesystem::path(FARVOX_BINARY_DIR) / "screenshots" /
                            pictureFolder_ / desktopName(GetParam());
        std::filesystem::create_directories(folder);
        const auto file = folder / (std::to_string(stepNumber_) + "-" + step + ".png");
        if (GetParam() != DesktopKind::x11) {
            // The compositor's own screen copy (the road's sway is on WAYLAND_DISPLAY).
            core::ProcessRequest grim;
            grim.executable = "/usr/bin/grim";
            grim.arguments = {file.string()};
            grim.timeout = core::seconds(10);
            if (std::filesystem::exists(grim.executable)) {
                core::runProcess(grim);
            }
            return;
        }
        xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection) == 0) {
            const auto* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
            auto* reply = xcb_get_image_reply(
                connection,
                xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, 0,
                              screen->width_in_pixels, screen->height_in_pixels, ~0u),
                nullptr);
            if (reply != nullptr) {
                const QImage image(xcb_get_image_data(reply), screen->width_in_pixels,
                                   screen->height_in_pixels, QImage::Format_RGB32);
                image.save(QString::fromStdString(file.string()));
                std::free(reply);
            }
        }
        xcb_disconnect(connection);
    }

    // The audio step as a user passes it: creates the virtual microphone where there is none,
    // then chooses it.
    void passAudio() {
        ASSERT_NO_FATAL_FAILURE(reach(kAudio));
        if (!road().accessibility.findNow(pid(), AccessibleRole::pushButton, kVirtualMicrophone)) {
            ASSERT_EQ(road().press(kCreateVirtualMicrophone), "") << journal();
        }
        ASSERT_TRUE(
            road().accessibility.waitFor(pid(), AccessibleRole::pushButton, kVirtualMicrophone))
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

    // The voice test: `speak` has the user hold the voice key and say the phrase; the tool
    // types it into the step's field.
    void passVoiceTest(const std::function<void(const std::string&)>& speak) {
        ASSERT_NO_FATAL_FAILURE(reach(kVoiceTest));
        // The user confirms that the tool listens to the virtual microphone's other side.
        ASSERT_EQ(
            road().accessibility.press(pid(), kMicrophoneConfirmation, AccessibleRole::checkBox),
            "")
            << journal();
        const std::string phrase = "open the window";
        speak(phrase);
        ASSERT_EQ(road().desktop.dictation->waitForLine("typed"), "typed: " + phrase) << journal();
        ASSERT_TRUE(road().waitForLog("ONBOARDING VOICE_ATTEMPT terminal")) << journal();
        EXPECT_TRUE(road().waitForLog("result=passed")) << journal();
        // The picture once the step lets the user go on: the typed text is on the screen.
        ASSERT_TRUE(canLeave(kVoiceTest, std::chrono::seconds(30))) << journal();
        keepPicture("voice-test-passed");
        ASSERT_NO_FATAL_FAILURE(leave(kVoiceTest));
    }

    void finish() {
        ASSERT_NO_FATAL_FAILURE(reach(kComplete));
        ASSERT_NO_FATAL_FAILURE(leave(kComplete));
        EXPECT_TRUE(road().farvox->running());
    }

    std::string journal() {
        std::string text = "--- runtime log\n" + road().runtimeLog() + "--- dictation tool\n";
        for (const auto& line : road().desktop.dictation->lines()) {
            text += line + "\n";
        }
        return text + road().desktop.dictation->standardError();
    }

    std::optional<RoadScenario> road_;
    RoadPhonePeer phone_;
    int stepNumber_ = 0;
    std::string pictureFolder_ = "road-onboarding";
};

TEST_P(RoadOnboardingTest, APhoneUserReachesAllSet) {
    ASSERT_EQ(road().startFirstRun(false), "");
    ASSERT_NO_FATAL_FAILURE(passFirstSteps(false));

    // The phone scans the code the step shows, connects with the invitation in it, and the user
    // allows it after comparing the codes.
    ASSERT_NO_FATAL_FAILURE(reach(kPhone));
    const auto code = road().accessibility.waitFor(
        pid(), AccessibleRole::any,
        [](const std::string& name) { return name.starts_with("parlivo://connect?"); });
    ASSERT_TRUE(code.has_value()) << "the step shows no code\n" << journal();
    keepPicture("phone-code");
    const auto invitation = RoadInvitation::parse(code->name);
    ASSERT_TRUE(invitation.has_value()) << code->name;
    ASSERT_EQ(phone_.beginPairing(*invitation), "") << journal();
    ASSERT_TRUE(road().accessibility.waitFor(pid(), AccessibleRole::label,
                                             "Verification code " + phone_.pairingCode()))
        << "no approval dialog with the code " << phone_.pairingCode() << "\n"
        << journal();
    // The prompt floats over the onboarding as its dialog; the onboarding keeps the screen.
    EXPECT_EQ(road().desktop.checkDialogOver(pid(), kWindowTitle), "");
    keepPicture("phone-approval");
    ASSERT_EQ(road().press("Allow Connection"), "") << journal();
    ASSERT_EQ(phone_.finishPairing(), "") << journal();
    phone_.press("ok");
    ASSERT_NO_FATAL_FAILURE(leave(kPhone));

    ASSERT_NO_FATAL_FAILURE(passAudio());
    ASSERT_NO_FATAL_FAILURE(passVoiceTest([&](const std::string& phrase) {
        EXPECT_EQ(phone_.speak(speak(phrase, road().desktop.folder())), "");
    }));

    ASSERT_NO_FATAL_FAILURE(reach(kControls));
    for (const char* button : {"up", "down", "home"}) {
        phone_.press(button);
    }
    ASSERT_NO_FATAL_FAILURE(leave(kControls));
    ASSERT_NO_FATAL_FAILURE(finish());
}

// A user who has the voice remote: it is connected over Bluetooth (the BlueZ stand-in), its
// buttons arrive through its hidraw node (the stand-in library, whose node is a socket of the
// test), and its voice key holds the dictation key down on the desktop while it speaks.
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
    const std::string noButton = "No button has arrived";
    ASSERT_TRUE(road().accessibility.waitFor(pid(), AccessibleRole::label, noButton))
        << "the step does not say that no button has arrived\n"
        << journal();
    EXPECT_FALSE(canLeave(kRemote, std::chrono::milliseconds(0)));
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

INSTANTIATE_TEST_SUITE_P(Desktops, RoadOnboardingTest,
                         ::testing::Values(DesktopKind::x11, DesktopKind::wayland),
                         [](const auto& info) { return desktopName(info.param); });

}  // namespace
}  // namespace farvox::road
