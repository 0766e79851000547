#include "app/shell/ShellOnboardingModel.h"

#include <gtest/gtest.h>

namespace farvox::shell {
namespace {

using Kind = onboarding::OnboardingWebRemoteState::Kind;
using S = transports::WebRemoteSessionState;

TEST(ShellOnboardingModel, TellsTheOnboardingEveryWebSessionState) {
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

}  // namespace
}  // namespace farvox::shell
