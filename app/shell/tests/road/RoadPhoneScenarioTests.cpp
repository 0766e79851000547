// The voice road from the phone remote, with the real Farvox program: a loopback phone (the
// test's own side of the wire protocol, let in as a trusted identity) streams the phrase, and
// the record says it came from the phone.
//
// Registered with ctest only when the build has FARVOX_ROAD_SCENARIO on: the program switches
// its phone remote on only from the connection page, which it does not have yet.
#include <gtest/gtest.h>

#include "app/shell/tests/road/RoadScenarioTest.h"

namespace farvox::road {
namespace {

TEST_F(RoadScenarioTest, ThePhraseSpokenIntoThePhoneLandsInTheHistory) {
    const std::string phrase = "close the door";
    const auto port = road().listeningPort();
    ASSERT_NE(port, 0) << journal();
    ASSERT_EQ(phone_.pair(port), "") << journal();
    ASSERT_TRUE(road().waitForLog("PHONE REMOTE trusted_identity_approved")) << journal();

    const auto from = road().logLines().size();
    EXPECT_EQ(phone_.speak(said(phrase)), "");
    EXPECT_EQ(road().desktop.dictation->waitForLine("heard"), "heard: " + phrase) << journal();
    EXPECT_EQ(road().desktop.window->waitForLine("text: " + phrase), "text: " + phrase);
    ASSERT_TRUE(road().waitForLog("TRANSCRIPT CAPTURE saved", from)) << journal();

    const auto record = road().newestRecord();
    ASSERT_TRUE(record.is_object()) << journal();
    EXPECT_EQ(record.value("text", ""), phrase);
    EXPECT_EQ(record.value("bundleIdentifier", ""), kWindowIdentity);
    EXPECT_EQ(record.value("source", ""), "nearby_phone");
}

}  // namespace
}  // namespace farvox::road
