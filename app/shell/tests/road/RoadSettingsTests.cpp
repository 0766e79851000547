// The settings window of the real program as a screen reader and the keyboard reach it: named
// controls with actions that do what a click does, and Tab and Space alone.
#include <gtest/gtest.h>

#include <linux/input-event-codes.h>

#include <set>

#include "ParlivoMCPKit/ParlivoMCPAuthorizationStore.h"
#include "ParlivoMCPKit/ParlivoMCPPaths.h"
#include "app/shell/tests/road/RoadScenarioTest.h"
#include "app/shell/tests/road/RoadScreenReader.h"

namespace farvox::road {
namespace {

// The sidebar's rows that name a page of the settings window itself.
const std::vector<std::string> kSections{"Connection",  "Buttons",     "Statistics",
                                         "Transcripts", "Permissions", "About"};

// Controls of the pages as a screen reader finds them, and the action it offers for each.
struct PageControl {
    const char* section;
    AccessibleRole role;
    const char* name;
    const char* action;
};

const PageControl kControls[] = {
    {"Buttons", AccessibleRole::pushButton, "Up Button", "Press"},
    {"Buttons", AccessibleRole::pushButton, "Up Button \u00B7 Single Press", "Press"},
    {"Buttons", AccessibleRole::pushButton, "Volume Down Button \u00B7 Long Press", "Press"},
    {"Transcripts", AccessibleRole::checkBox, "Allow Agent Access", "Toggle"},
    {"About", AccessibleRole::radioButton, "English", "Toggle"},
    {"Statistics", AccessibleRole::radioButton, "Today", "Toggle"},
};

// What `reader` said so far that contains `text`.
std::vector<std::string> saidWith(RoadScreenReader& reader, const std::string& text) {
    std::vector<std::string> found;
    for (const auto& utterance : reader.spoken()) {
        if (utterance.find(text) != std::string::npos) {
            found.push_back(utterance);
        }
    }
    return found;
}

class RoadSettingsTest : public RoadScenarioOnDesktop {
  protected:
    std::int64_t pid() { return road().farvox->pid(); }
    RoadAccessibility& bus() { return road().accessibility; }

    // The sidebar's rows, checked or not.
    std::vector<AccessibleElement> rows() {
        const std::set<std::string> names(kSections.begin(), kSections.end());
        std::vector<AccessibleElement> found;
        for (auto& row : bus().all(pid(), [](std::uint32_t role) {
                 return role == static_cast<std::uint32_t>(AccessibleRole::radioButton);
             })) {
            if (names.contains(row.name)) {
                found.push_back(row);
            }
        }
        return found;
    }

    // Whether `section`'s row is the one checked row.
    bool shows(const std::string& section) {
        int checked = 0;
        bool its = false;
        for (const auto& row : rows()) {
            if ((row.states & (1u << kStateChecked)) != 0) {
                ++checked;
                its = row.name == section;
            }
        }
        return checked == 1 && its;
    }

    // Chooses `section` with its row's action, as a screen reader does.
    void open(const std::string& section) {
        ASSERT_EQ(bus().press(pid(), section, AccessibleRole::radioButton), "") << section;
        ASSERT_TRUE(testsupport::waitUntil([&] { return shows(section); }))
            << "the row \"" << section << "\" did not open its page alone\n"
            << journal();
    }

    void tap(std::uint16_t key) {
        keyboard_->key(key, true);
        keyboard_->key(key, false);
    }

    // Presses Tab until the element named `name` has the focus; whether it came to have it.
    bool tabTo(const std::string& name) {
        return road::tabTo(
            bus(), pid(), [this] { tap(KEY_TAB); }, name);
    }

    // The road's keyboard, with the settings window taking its keys: where another window has the
    // keyboard, the user clicks into the settings window first.
    void takeTheKeyboard() {
        keyboard_ = openRoadKeyboard(GetParam());
        ASSERT_TRUE(keyboard_ && keyboard_->connected());
        if (!bus().focused(pid())) {
            ASSERT_TRUE(road().desktop.activateWindowOf(pid()));
            ASSERT_TRUE(testsupport::waitUntil([&] { return bus().focused(pid()).has_value(); }))
                << "the settings window has the focus on nothing\n"
                << journal();
        }
    }

    std::unique_ptr<RoadKeyboard> keyboard_;
};

TEST_P(RoadSettingsTest, ThePagesAreNamedActOnAScreenReadersActionsAndWalkWithTheKeyboard) {
    ASSERT_EQ(road().openMainWindow(), "") << journal();
    ASSERT_TRUE(testsupport::waitUntil([&] { return rows().size() == kSections.size(); },
                                       std::chrono::seconds(30)))
        << "the sidebar does not show its rows\n"
        << journal();

    // Every page: its row alone is checked, and every control on it has a name and an action.
    for (const auto& section : kSections) {
        ASSERT_NO_FATAL_FAILURE(open(section));
        for (const auto& control : bus().all(pid(), isControlRole)) {
            EXPECT_FALSE(control.name.empty())
                << "a control (role " << control.role << ") on " << section << " has no name";
            // What cannot be used now offers nothing to do (read again around the actions: a
            // control may come to be usable meanwhile).
            const bool enabled = (control.states & (1u << kStateSensitive)) != 0;
            const bool offers = !bus().actionNames(control).empty();
            if (enabled == ((bus().states(control) & (1u << kStateSensitive)) != 0)) {
                EXPECT_EQ(offers, enabled) << "\"" << control.name << "\" on " << section;
            }
        }
        for (const auto& control : kControls) {
            if (control.section != section) {
                continue;
            }
            const auto found = bus().waitFor(pid(), control.role, control.name);
            ASSERT_TRUE(found.has_value()) << "no \"" << control.name << "\" on " << section;
            const auto actions = bus().actionNames(*found);
            EXPECT_FALSE(actions.empty() || actions.front() != control.action)
                << "\"" << control.name << "\" offers " << (actions.empty() ? "" : actions[0]);
        }
    }

    // The switch's Toggle switches agent access on: the store says so and the clients show.
    ASSERT_NO_FATAL_FAILURE(open("Transcripts"));
    ASSERT_EQ(bus().press(pid(), "Allow Agent Access", AccessibleRole::checkBox), "");
    core::SystemClock clock;
    mcpkit::ParlivoMCPAuthorizationStore store(mcpkit::ParlivoMCPPaths::defaults(), clock);
    EXPECT_TRUE(testsupport::waitUntil([&] { return store.isEnabled(); }))
        << "the Toggle action did not switch agent access on\n"
        << journal();
    EXPECT_TRUE(bus().waitFor(pid(), AccessibleRole::pushButton, "Connect").has_value())
        << journal();

    // A press of the remote's picture, found by its name, opens that press's editor.
    ASSERT_NO_FATAL_FAILURE(open("Buttons"));
    ASSERT_EQ(bus().press(pid(), "Up Button"), "");
    ASSERT_EQ(bus().press(pid(), "Up Button \u00B7 Single Press"), "");
    EXPECT_TRUE(bus().waitFor(pid(), AccessibleRole::pushButton, "Close").has_value())
        << "the press's editor did not open\n"
        << journal();
    EXPECT_TRUE(bus().waitFor(pid(), AccessibleRole::checkBox, "Disable").has_value()) << journal();

    // The keyboard alone: Tab to a row, Space opens its page; Tab to the switch, Space switches
    // agent access off again.
    ASSERT_NO_FATAL_FAILURE(takeTheKeyboard());
    ASSERT_TRUE(tabTo("Transcripts")) << "Tab never reached the sidebar's row\n" << journal();
    tap(KEY_SPACE);
    ASSERT_TRUE(testsupport::waitUntil([&] { return shows("Transcripts"); })) << journal();
    ASSERT_TRUE(tabTo("Allow Agent Access")) << "Tab never reached the switch\n" << journal();
    tap(KEY_SPACE);
    EXPECT_TRUE(testsupport::waitUntil([&] { return !store.isEnabled(); }))
        << "Space on the switch did not switch agent access off\n"
        << journal();
    EXPECT_TRUE(road().farvox->running());
}

// A button's press set by the keyboard alone with Orca running, as a screen reader's user does:
// the page that comes is named; Return on the press opens its editor with the focus on the chosen
// action (a checked radio button); the focus stays in the editor through Custom Shortcut, Record
// and the recording; the prompt and the outcome are said; Esc cancels a recording and then gives
// the focus back to the press, which tells what it now does.
TEST_P(RoadSettingsTest, TheButtonEditorIsWalkedByTheKeyboardAlone) {
    ASSERT_EQ(road().openMainWindow(), "") << journal();
    ASSERT_TRUE(testsupport::waitUntil([&] { return rows().size() == kSections.size(); },
                                       std::chrono::seconds(30)))
        << journal();
    ASSERT_NO_FATAL_FAILURE(takeTheKeyboard());
    RoadScreenReader reader;
    ASSERT_EQ(reader.start(road().desktop), "");
    const auto focusedIs = [&](const std::string& name, AccessibleRole role) {
        return testsupport::waitUntil([&] {
            const auto focused = bus().focused(pid());
            return focused && focused->name == name &&
                   (role == AccessibleRole::any ||
                    focused->role == static_cast<std::uint32_t>(role));
        });
    };
    const auto focusedName = [&] {
        const auto focused = bus().focused(pid());
        return focused ? focused->name : std::string("<nothing>");
    };
    const auto hears = [&](const std::string& text, std::size_t mark) {
        const bool heard = reader.waitToSay(text, mark).has_value();
        EXPECT_TRUE(heard) << "Orca did not say \"" << text << "\"\n"
                           << reader.saidSince(mark) << reader.logTail();
        return heard;
    };

    ASSERT_TRUE(tabTo("Buttons")) << journal();
    const auto unreadableBefore = reader.unreadable().size();
    auto mark = reader.mark();
    tap(KEY_SPACE);
    ASSERT_TRUE(testsupport::waitUntil([&] { return shows("Buttons"); })) << journal();
    // The focus comes into the page with it: its first control is read.
    hears("Custom buttons check box", mark);
    const std::string press = "Up Button \u00B7 Single Press";
    ASSERT_TRUE(tabTo(press)) << "Tab never reached the press\n" << journal();
    mark = reader.mark();
    tap(KEY_ENTER);
    ASSERT_TRUE(focusedIs("Up Arrow", AccessibleRole::radioButton))
        << "the editor opened with the focus on " << focusedName() << "\n"
        << journal();
    EXPECT_TRUE(bus().isChecked(*bus().focused(pid()))) << "the chosen action reads as unchecked";
    hears("Up Arrow", mark);

    ASSERT_TRUE(tabTo("Custom Shortcut")) << "the focus left the editor on its way\n" << journal();
    mark = reader.mark();
    tap(KEY_SPACE);
    ASSERT_TRUE(focusedIs("Custom Shortcut", AccessibleRole::radioButton))
        << "choosing moved the focus to " << focusedName() << "\n"
        << journal();
    EXPECT_TRUE(testsupport::waitUntil([&] { return bus().isChecked(*bus().focused(pid())); }));
    EXPECT_TRUE(reader.staysSilentAbout("Connection", mark, std::chrono::seconds(1)))
        << "the focus went by the sidebar\n"
        << reader.saidSince(mark);

    // The focus stays on the recording's controls while it runs (on X11 its keyboard grab takes
    // the keyboard, not the focus).
    ASSERT_TRUE(tabTo("Record")) << journal();
    mark = reader.mark();
    tap(KEY_SPACE);
    ASSERT_TRUE(focusedIs("Cancel", AccessibleRole::pushButton))
        << "Record moved the focus to " << focusedName() << "\n"
        << journal();
    EXPECT_TRUE(
        bus().waitFor(pid(), AccessibleRole::notification, "Press the shortcut now").has_value())
        << journal();
    hears("Press the shortcut now", mark);

    mark = reader.mark();
    keyboard_->key(KEY_LEFTCTRL, true);
    tap(KEY_K);
    keyboard_->key(KEY_LEFTCTRL, false);
    ASSERT_TRUE(focusedIs("Record Again", AccessibleRole::pushButton))
        << "the recording's end moved the focus to " << focusedName() << "\n"
        << journal();
    hears("Shortcut recorded", mark);

    // Esc while recording cancels it; Esc in the editor closes it and gives the focus back.
    mark = reader.mark();
    tap(KEY_SPACE);
    ASSERT_TRUE(focusedIs("Cancel", AccessibleRole::pushButton)) << journal();
    hears("Press the shortcut now", mark);
    tap(KEY_ESC);
    ASSERT_TRUE(focusedIs("Record Again", AccessibleRole::pushButton))
        << "Esc did not end the recording: the focus is on " << focusedName() << "\n"
        << journal();
    mark = reader.mark();
    tap(KEY_ESC);
    ASSERT_TRUE(focusedIs(press, AccessibleRole::pushButton))
        << "Esc gave the focus to " << focusedName() << "\n"
        << journal();
    const auto cell = bus().focused(pid());
    ASSERT_TRUE(cell.has_value());
    EXPECT_EQ(bus().description(*cell), "Ctrl+K") << "Esc was recorded as the shortcut";
    hears(press, mark);
    // Nothing of the walk was unreadable but the window's new name for the page.
    EXPECT_EQ(reader.unreadableBesidesFrameNames(unreadableBefore), std::vector<std::string>{});
    EXPECT_EQ(saidWith(reader, "layered pane"), std::vector<std::string>{});
    EXPECT_TRUE(road().farvox->running());
}

// A phone's button pressed while the settings window is in front (the volume key goes to the
// window, and the press is counted and the page drawn again) leaves the focus on the control deep
// in a page that the keyboard took it to, and the screen reader hears of no move and reads
// nothing it cannot speak. (The arrows move the focus as the keyboard's own arrows do.)
TEST_P(RoadSettingsTest, APhonePressLeavesTheFocusWhereItWas) {
    ASSERT_NO_FATAL_FAILURE(pairPhone());
    ASSERT_TRUE(testsupport::waitUntil([&] { return rows().size() == kSections.size(); },
                                       std::chrono::seconds(30)))
        << journal();
    ASSERT_NO_FATAL_FAILURE(takeTheKeyboard());
    RoadScreenReader reader;
    ASSERT_EQ(reader.start(road().desktop), "");
    const auto focusedName = [&] {
        const auto focused = bus().focused(pid());
        return focused ? focused->name : std::string("<nothing>");
    };
    // A control far down each page that a press redraws.
    const std::pair<std::string, std::string> places[] = {
        {"Connection", "Virtual Microphones"},
        {"Buttons", "Volume Down Button \u00B7 Long Press"},
    };
    for (const auto& [section, control] : places) {
        SCOPED_TRACE(control);
        ASSERT_TRUE(tabTo(section)) << journal();
        tap(KEY_SPACE);
        ASSERT_TRUE(testsupport::waitUntil([&] { return shows(section); })) << journal();
        ASSERT_TRUE(tabTo(control)) << "Tab never reached the control\n" << journal();
        const auto unreadableBefore = reader.unreadable().size();
        for (int press = 0; press < 3; ++press) {
            SCOPED_TRACE(press);
            const auto from = road().logLines().size();
            const auto mark = reader.mark();
            phone_.press("volume_up");
            ASSERT_TRUE(road().waitForLog("PHONE REMOTE button=volume_up", from)) << journal();
            // The redraws the press brings come within moments. A page drawn anew hands the focus
            // to the control drawn in its place, through nothing for a moment, never through
            // another control.
            std::string elsewhere;
            EXPECT_FALSE(testsupport::waitUntil(
                [&] {
                    elsewhere = focusedName();
                    return elsewhere != control && elsewhere != "<nothing>";
                },
                std::chrono::seconds(2)))
                << "the press moved the focus to " << elsewhere << "\n"
                << journal();
            EXPECT_TRUE(testsupport::waitUntil([&] { return focusedName() == control; }))
                << "the focus ended on " << focusedName();
            EXPECT_TRUE(reader.staysSilentAbout("radio button", mark, std::chrono::seconds(1)))
                << reader.saidSince(mark);
        }
        // Nothing the presses brought was unreadable (the focused control renamed under it).
        EXPECT_EQ(reader.unreadableBesidesFrameNames(unreadableBefore), std::vector<std::string>{});
    }
    // The focus came into the window through its page, not through an unnamed pane.
    EXPECT_EQ(saidWith(reader, "layered pane"), std::vector<std::string>{});
    EXPECT_TRUE(road().farvox->running());
}

INSTANTIATE_TEST_SUITE_P(Desktops, RoadSettingsTest,
                         ::testing::Values(DesktopKind::x11, DesktopKind::wayland),
                         [](const auto& info) { return desktopName(info.param); });

// A phone user on a laptop's screen and on half of it (683×736 free, as a tiling desktop gives a
// window beside another) switches the phone remote on in the Connection page: a QR reader reads
// the invitation from the screen as the page shows it, without scrolling, and the phone connects
// with what it read. The user chose the phone app on the first run, or chose nothing (settings
// made before the choice, or a voice remote's user connecting a phone too).
struct ConnectionPageCase {
    DesktopKind kind;
    RoadScreen screen;
    foundation::OnboardingControlMethod method;
};

class RoadConnectionPageTest : public RoadScenarioTest,
                               public ::testing::WithParamInterface<ConnectionPageCase> {
  protected:
    DesktopKind kind() const override { return GetParam().kind; }
    RoadScreen screen() const override { return GetParam().screen; }
    void seed(foundation::AppSettings& settings) override {
        settings.setOnboardingControlMethod(GetParam().method);
    }
};

TEST_P(RoadConnectionPageTest, APhoneUsersCodeReadsFromTheScreenWithoutScrolling) {
    const auto pid = road().farvox->pid();
    // The phone switch is not kept between runs: the user switches it on each time.
    ASSERT_NO_FATAL_FAILURE(switchPhoneRemoteOn());
    ASSERT_TRUE(road().accessibility.waitFor(pid, AccessibleRole::any,
                                             "QR code for connecting the phone app"))
        << "the page shows no code\n"
        << journal();
    road().desktop.putTestWindowAside();

    const auto folder = std::filesystem::path(FARVOX_BINARY_DIR) / "screenshots/road-settings" /
                        desktopName(kind());
    std::filesystem::create_directories(folder);
    const auto picture = folder / ("connection-" + std::string(core::rawValue(GetParam().method)) +
                                   "-" + std::to_string(screen().width) + ".png");
    std::string read;
    // The picture of the screen as it shows, read once the page has settled.
    testsupport::waitUntil(
        [&] {
            road().desktop.savePicture(picture);
            read = readQRCode(picture);
            return !read.empty();
        },
        std::chrono::seconds(10));
    const auto invitation = RoadInvitation::parse(read);
    ASSERT_TRUE(invitation.has_value())
        << "a QR reader reads \"" << read << "\" on the screen (" << picture << ")";
    ASSERT_EQ(phone_.beginPairing(*invitation), "") << journal();
    EXPECT_TRUE(road().accessibility.waitFor(pid, AccessibleRole::label,
                                             "Verification code " + phone_.pairingCode()))
        << "the phone did not connect with the code read from the screen\n"
        << journal();
}

INSTANTIATE_TEST_SUITE_P(Screens, RoadConnectionPageTest, ::testing::ValuesIn([] {
                             std::vector<ConnectionPageCase> cases;
                             for (const auto kind : {DesktopKind::x11, DesktopKind::wayland}) {
                                 for (const auto& screen : {kLaptopScreen, kHalfLaptopScreen}) {
                                     for (const auto method :
                                          {foundation::OnboardingControlMethod::iPhoneApp,
                                           foundation::OnboardingControlMethod::unselected}) {
                                         cases.push_back({kind, screen, method});
                                     }
                                 }
                             }
                             return cases;
                         }()),
                         [](const auto& info) {
                             return desktopName(info.param.kind) + "_" +
                                    std::to_string(info.param.screen.width) +
                                    (info.param.method ==
                                             foundation::OnboardingControlMethod::iPhoneApp
                                         ? "_PhoneChosen"
                                         : "_NoneChosen");
                         });

}  // namespace
}  // namespace farvox::road
