/*
 * Checks what the onboarding is told about the web remote and the phone remote. One test runs a
 * table of session states through the static mapping. The other builds an adapter over the test
 * model, publishes invitations through the phone remote's callback, runs the queued work and then
 * reads the change signal and the URL.
 */
#include "app/shell/ShellOnboardingModel.h"

#include <gtest/gtest.h>

#include "app/model/tests/ModelTestSupport.h"

namespace farvox::shell {
namespace {

using Kind = onboarding::OnboardingWebRemoteState::Kind;
using S = transports::WebRemoteSessionState;

TEST(ShellOnboardingModel, TellsTheOnboardingEveryWebSessionState) {
    // Values a state lacks become empty strings, and the failure text is not passed on: Failed
    // with "no network" gives only the kind failed.
    const std::pair<S, onboarding::OnboardingWebRemoteState> table[] = {
        {S{S::WaitingForPhone{"https://relay.invalid/j/1", "AB12", std::nullopt}},
         {Kind::waitingForPhone, "https://relay.invalid/j/1", "AB12", ""}},
        {S{S::AwaitingApproval{"https://relay.invalid/j/1", "AB12", "Pixel"}},
         {Kind::awaitingApproval, "https://relay.invalid/j/1", "AB12", "Pixel"}},
        {S{S::Connected{"Pixel"}}, {Kind::connected, "", "", "Pixel"}},
        {S{S::Failed{"no network"}}, {Kind::failed, "", "", ""}},
        {S{S::Disabled{}}, {Kind::disabled, "", "", ""}},
        {S{S::Unavailable{}}, {Kind::unavailable, "", "", ""}},
        {S{S::Connecting{}}, {Kind::connecting, "", "", ""}},
    };
    for (const auto& [state, expected] : table) {
        EXPECT_EQ(ShellOnboardingModel::webRemoteState(state), expected);
    }
}

// A suite name of its own is needed because GoogleTest does not allow TEST and TEST_F in the same
// suite.
class ShellOnboardingModelTest : public model::testing::ModelTest {};

// The invitation comes a moment after the phone remote is switched on, changes with each restart
// and goes at expiry: each is announced to the onboarding.
TEST_F(ShellOnboardingModelTest, AnnouncesThePhoneInvitationAsItComesChangesAndGoes) {
    // The adapter takes a reference to the model, so the model has to be made first.
    makeModel();
    ShellOnboardingModel adapter(*model, routing, &output, nullptr, scheduler, scheduler, logger,
                                 voice::SoundServerPlaces{});
    int announced = 0;
    const auto subscription = adapter.changed.connect([&] { ++announced; });
    const auto invitation = [this](const char* id, std::uint16_t port) {
        return transports::PhoneRemoteInvitation::make(
            "listener", id, "token", {"192.168.1.20"}, port,
            scheduler.now() + transports::PhoneRemoteInvitation::validityDuration);
    };
    // The three values are an arrival, a change of id and port, and a removal, in that order.
    const std::optional<transports::PhoneRemoteInvitation> published[] = {
        invitation("first", 53317), invitation("after-restart", 40411), std::nullopt};
    for (const auto& value : published) {
        // Compared with the count before each step instead of a fixed number, so a change
        // announced more than once still passes.
        const int before = announced;
        phoneRemote.callbacks.onInvitationChange(value);
        run();
        EXPECT_GT(announced, before);
        EXPECT_EQ(adapter.phoneRemoteInvitationURL(),
                  value ? std::optional(value->url()) : std::nullopt);
    }
}

}  // namespace
}  // namespace farvox::shell
