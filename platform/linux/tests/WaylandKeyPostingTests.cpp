// Which key poster a Wayland session gets: the first candidate that opens, else one that fails
// every post and names why.
#include "platform/linux/WaylandKeyPosting.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "platform/core/ManualScheduler.h"

namespace farvox::linux_desktop {
namespace {

using ::testing::ElementsAre;

// Checks two decisions without a Wayland session: whether the environment describes one, and which
// candidate supplies the key poster. The environment is a map behind a lookup function and the
// candidates are closures with fixed outcomes, so nothing depends on the machine. Candidates are
// opened in list order until one yields a poster; if none does, the result is a poster that
// refuses its work and carries the collected reasons.
TEST(WaylandKeyPosting, TheSessionIsWaylandByItsTypeOrItsDisplay) {
    // Either variable is enough: in the third case the session type says x11, but the Wayland
    // display still decides.
    const std::vector<std::pair<std::map<std::string, std::string>, bool>> cases{
        {{{"XDG_SESSION_TYPE", "wayland"}}, true},
        {{{"WAYLAND_DISPLAY", "wayland-0"}}, true},
        {{{"XDG_SESSION_TYPE", "x11"}, {"WAYLAND_DISPLAY", "wayland-1"}}, true},
        {{{"XDG_SESSION_TYPE", "x11"}, {"DISPLAY", ":0"}}, false},
        {{{"WAYLAND_DISPLAY", ""}}, false},
        {{}, false},
    };
    for (const auto& [variables, wayland] : cases) {
        const auto lookup = [&](const char* name) -> std::optional<std::string> {
            const auto found = variables.find(name);
            return found == variables.end() ? std::nullopt : std::optional(found->second);
        };
        EXPECT_EQ(isWaylandSession(lookup), wayland) << variables.size();
    }
}

TEST(WaylandKeyPosting, TakesTheFirstCandidateThatOpensAndTriesNoFurther) {
    core::ManualScheduler clock;
    std::vector<std::string> tried;
    const auto unavailable = [&](std::string name, std::string reason) {
        // The name and reason are copied into the closure because they end with this call, while
        // tried is shared by reference to record the order.
        return KeyPosterCandidate{name, [&tried, name, reason] {
                                      tried.push_back(name);
                                      return KeyPosterOpening{nullptr, reason};
                                  }};
    };
    const auto poster = chooseKeyEventPoster(
        {unavailable("portal", "no_portal"),
         {"uinput",
          [&] {
              tried.push_back("uinput");
              // The chosen poster is itself an unavailable one; its reason "chosen" serves as a
              // label to recognise it by.
              return KeyPosterOpening{makeUnavailableKeyEventPoster("chosen"), ""};
          }},
         unavailable("later", "never")});
    EXPECT_THAT(tried, ElementsAre("portal", "uinput"));
    EXPECT_EQ(poster->postingBackend().unavailableReason, "chosen");
}

TEST(WaylandKeyPosting, WithNoCandidateLeftEveryPostFailsAndEachReasonIsNamed) {
    const auto poster =
        chooseKeyEventPoster({{"portal",
                               [] {
                                   return KeyPosterOpening{nullptr, "no_portal"};
                               }},
                              {"uinput", [] {
                                   return KeyPosterOpening{nullptr, "uinput_not_writable"};
                               }}});
    // Each failure is written as name:reason and joined by commas in the order tried.
    EXPECT_EQ(poster->postingBackend(),
              (desktop::PostingBackend{"none", "portal:no_portal,uinput:uinput_not_writable"}));
    const std::vector<desktop::KeyEvent> events{{30, true}, {30, false}};
    EXPECT_FALSE(poster->postKeys(events));
    EXPECT_FALSE(poster->click({1, 1}));
    EXPECT_EQ(chooseKeyEventPoster({})->postingBackend().unavailableReason, "no_backend");
}

}  // namespace
}  // namespace farvox::linux_desktop
