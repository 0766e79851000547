// The desktop portal's key poster against a stand-in RemoteDesktop portal on a bus of the test's
// own (tests/data/remote_desktop_portal_standin.py).
#include "platform/linux/PortalKeyEventPoster.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>

#include "platform/core/PrivateFiles.h"
#include "platform/linux/tests/X11TestDesktop.h"
#include "platform/qt/MainQueueScheduler.h"
#include "platform/testsupport/ScratchFolder.h"
#include "platform/testsupport/qt/PrivateBus.h"
#include "platform/testsupport/qt/QtTestSupport.h"

namespace farvox::linux_desktop {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

const QString kStandInService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kTestInterface = QStringLiteral("com.quobel.Farvox.PortalStandIn");

// Ctrl+C as the key table posts it: KEY_LEFTCTRL 29, KEY_C 46.
const std::vector<desktop::KeyEvent> kControlC{{29, true}, {46, true}, {46, false}, {29, false}};

class PortalKeyEventPosterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::ensureQtApplication();
        ASSERT_TRUE(bus_.start()) << bus_.error().toStdString();
        address_ = bus_.address().toStdString();
        // The state folder is named here but not created: the mode that the restore token test
        // reads from it is the one it got when the token was saved.
        places_ = {scratch_.path() / "state" / "Farvox", address_};
    }
    void TearDown() override {
        poster_.reset();
        testsupport::PrivateBus::stop(portal_);
    }

    // `options`: a step to refuse, "--devices=N", "--without-remote-desktop".
    void startPortal(const QStringList& options = {}) {
        QStringList arguments{QStringLiteral(
            FARVOX_SOURCE_DIR "/platform/linux/tests/data/remote_desktop_portal_standin.py")};
        arguments << options;
        portal_.setProcessChannelMode(QProcess::ForwardedChannels);
        ASSERT_TRUE(bus_.startService(portal_, "/usr/bin/python3", arguments, kStandInService))
            << "the portal stand-in did not come up";
    }

    void makePoster() {
        // The callback appends and nothing empties the list, so a test that makes a second poster
        // finds the reports of both in it.
        poster_ = makePortalKeyEventPoster(
            clock_, mainQueue_, places_,
            [this](const desktop::PostingBackend& backend) { heard_.push_back(backend); });
    }

    // Turns the event loop until the poster can post or has given up.
    desktop::PostingBackend settled() {
        // If the wait runs out, the test is marked failed and carries on, and the caller gets
        // "portal_starting" back, which then fails its own check too.
        EXPECT_TRUE(testsupport::waitUntil(
            [&] { return poster_->postingBackend().unavailableReason != "portal_starting"; }));
        return poster_->postingBackend();
    }

    QDBusMessage askStandIn(const QString& method, const QVariantList& arguments = {}) {
        auto call = QDBusMessage::createMethodCall(
            kStandInService, QStringLiteral("/org/freedesktop/portal/desktop"), kTestInterface,
            method);
        call.setArguments(arguments);
        // A blocking call does not run this thread's event loop, so nothing the poster has queued
        // there happens meanwhile. The wait ends after 10 seconds with an error message as the
        // reply.
        return bus_.bus().call(call, QDBus::Block, 10000);
    }

    QStringList calls() {
        const QDBusReply<QStringList> reply = askStandIn(QStringLiteral("Calls"));
        return reply.value();
    }

    // The poster's calls reach the stand-in in order; this one answers once it has them all.
    bool standInHasKeys(unsigned count) {
        // A successful post means the keys were sent, not that they arrived, so tests wait here
        // before they read the calls. Ctrl+C counts as 4: two presses and two releases.
        return testsupport::waitUntil([&] {
            const QDBusReply<unsigned> reply = askStandIn(QStringLiteral("KeyCount"));
            return reply.isValid() && reply.value() >= count;
        });
    }

    std::filesystem::path tokenFile() const {
        return places_.stateFolder / kPortalRestoreTokenFile;
    }

    testsupport::ScratchFolder scratch_;
    core::SystemClock clock_;
    qtplatform::MainQueueScheduler mainQueue_{clock_};
    testsupport::PrivateBus bus_;
    QProcess portal_;
    std::string address_;
    PortalPlaces places_;
    std::vector<desktop::PostingBackend> heard_;
    std::unique_ptr<desktop::KeyEventPoster> poster_;
};

TEST_F(PortalKeyEventPosterTest, StartsAKeyboardSessionThenPostsTheCombinationInOrder) {
    startPortal();
    makePoster();
    // Nothing goes out before the session has started.
    EXPECT_EQ(poster_->postingBackend(), (desktop::PostingBackend{"portal", "portal_starting"}));
    EXPECT_FALSE(poster_->postKeys(kControlC));

    EXPECT_EQ(settled(), (desktop::PostingBackend{"portal", ""}));
    ASSERT_TRUE(poster_->postKeys(kControlC));
    // Each press in the batch has its release, so nothing is held, whether or not the portal has
    // handled the keys yet.
    EXPECT_THAT(poster_->heldKeys(), IsEmpty());
    ASSERT_TRUE(standInHasKeys(4));
    // Type 1 is the keyboard and persist mode 2 asks for a grant that lasts until it is revoked.
    // The scratch folder holds no token yet, hence the dash. After a key's code, 1 is a press and
    // 0 a release.
    EXPECT_THAT(calls(),
                ElementsAre("CreateSession", "SelectDevices types=1 persist_mode=2 restore_token=-",
                            "Start", "NotifyKeyboardKeycode 29 1", "NotifyKeyboardKeycode 46 1",
                            "NotifyKeyboardKeycode 46 0", "NotifyKeyboardKeycode 29 0"));
    EXPECT_TRUE(testsupport::waitUntil([&] { return !heard_.empty(); }));
    // The starting state is not reported: the callback hears of the change to ready and nothing
    // before it.
    EXPECT_THAT(heard_, ElementsAre(desktop::PostingBackend{"portal", ""}));
}

TEST_F(PortalKeyEventPosterTest, AHeldKeyStaysHeldAndEveryEventIsRecognisedOnce) {
    startPortal();
    makePoster();
    ASSERT_TRUE(settled().canPost());
    const std::vector<desktop::KeyEvent> down{{125, true, desktop::kMacroEventMarker}};
    ASSERT_TRUE(poster_->postKeys(down));
    EXPECT_THAT(poster_->heldKeys(), ElementsAre(125));
    const auto now = clock_.monotonicNow();
    // The first question uses up the record of the posted press. The second, for the same key and
    // time, finds none, so a press by the user would not be taken for the poster's own.
    EXPECT_EQ(poster_->ownKeyEventMarker(125, true, now), desktop::kMacroEventMarker);
    EXPECT_EQ(poster_->ownKeyEventMarker(125, true, now), std::nullopt);
}

TEST_F(PortalKeyEventPosterTest, ABatchWithACodeOutsideTheKeyRangeSendsNothing) {
    startPortal();
    makePoster();
    ASSERT_TRUE(settled().canPost());
    // Code 0 is reserved, and 0x300 (768) is one above the highest key code, 0x2ff. The valid
    // press of 29 comes first in the batch, so posting up to the bad code would leave 29 held.
    for (const std::uint16_t code : {0, 0x300}) {
        const std::vector<desktop::KeyEvent> events{{29, true}, {code, true}};
        EXPECT_FALSE(poster_->postKeys(events)) << code;
    }
    EXPECT_THAT(poster_->heldKeys(), IsEmpty());
    // A later good batch is the first the portal hears.
    ASSERT_TRUE(poster_->postKeys(kControlC));
    ASSERT_TRUE(standInHasKeys(4));
    // Entries 0 to 2 are the three calls that set up the session, so the keys begin at 3.
    EXPECT_EQ(calls().at(3), "NotifyKeyboardKeycode 29 1");
}

TEST_F(PortalKeyEventPosterTest, KeepsTheRestoreTokenOwnerOnlyAndOffersItAtTheNextStart) {
    startPortal();
    makePoster();
    ASSERT_TRUE(settled().canPost());
    // The poster may be ready to post before the token is on disk, so the file gets a wait of its
    // own.
    ASSERT_TRUE(testsupport::waitUntil([&] { return std::filesystem::exists(tokenFile()); }));
    EXPECT_EQ(core::readFileBounded(tokenFile(), 100), "granted-1");
    struct stat facts {};
    ASSERT_EQ(::stat(tokenFile().c_str(), &facts), 0);
    EXPECT_EQ(facts.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(places_.stateFolder.c_str(), &facts), 0);
    EXPECT_EQ(facts.st_mode & 0777, 0700u);

    // The next start offers the grant, and keeps the portal's new token for the one after.
    poster_.reset();
    makePoster();
    ASSERT_TRUE(settled().canPost());
    EXPECT_THAT(calls(), ::testing::Contains("SelectDevices types=1 persist_mode=2 "
                                             "restore_token=granted-1"));
    // The file already exists from the first start, so the wait is for its new contents.
    EXPECT_TRUE(testsupport::waitUntil(
        [&] { return core::readFileBounded(tokenFile(), 100) == "granted-2"; }));
}

TEST_F(PortalKeyEventPosterTest, ARefusedRequestIsAFailureNotASilentSuccess) {
    for (const QString step : {"CreateSession", "SelectDevices", "Start"}) {
        SCOPED_TRACE(step.toStdString());
        startPortal({step});
        makePoster();
        EXPECT_EQ(settled(), (desktop::PostingBackend{"portal", "portal_refused"}));
        EXPECT_FALSE(poster_->postKeys(kControlC));
        EXPECT_THAT(poster_->heldKeys(), IsEmpty());
        poster_.reset();
        for (const auto& call : calls()) {
            EXPECT_FALSE(call.startsWith("Notify")) << call.toStdString();
        }
        testing::stopChild(portal_);
        ASSERT_TRUE(testing::waitUntil(
            [&] { return !bus_.bus().interface()->isServiceRegistered(kStandInService).value(); }));
    }
}

TEST_F(PortalKeyEventPosterTest, ASessionTheDesktopClosedFailsEveryLaterPost) {
    startPortal();
    makePoster();
    ASSERT_TRUE(settled().canPost());
    askStandIn(QStringLiteral("CloseSessions"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !poster_->postingBackend().canPost(); }));
    EXPECT_EQ(poster_->postingBackend().unavailableReason, "portal_session_closed");
    EXPECT_FALSE(poster_->postKeys(kControlC));
    // Two reports in all: ready, then closed.
    EXPECT_TRUE(testsupport::waitUntil([&] { return heard_.size() == 2; }));
    EXPECT_EQ(heard_.back(), (desktop::PostingBackend{"portal", "portal_session_closed"}));
}

TEST_F(PortalKeyEventPosterTest, AKeyThePortalRejectsFailsEveryLaterPost) {
    startPortal();
    makePoster();
    ASSERT_TRUE(settled().canPost());
    // The refusal is switched on once the session stands, so the setup succeeds and the keys
    // themselves are what the portal rejects.
    askStandIn(QStringLiteral("Refuse"), {QStringLiteral("NotifyKeyboardKeycode")});
    // Keys go out without waiting for the portal, so the rejection shows from the next post on.
    EXPECT_TRUE(poster_->postKeys(kControlC));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !poster_->postingBackend().canPost(); }));
    EXPECT_EQ(poster_->postingBackend().unavailableReason, "portal_error");
    EXPECT_FALSE(poster_->postKeys(kControlC));
}

// The portal is chosen only where it can give a keyboard: a portal whose desktop has no
// remote-desktop backend (sway's, Hyprland's) leaves the virtual keyboard and uinput their turn.
TEST_F(PortalKeyEventPosterTest, ThePortalIsChosenOnlyWhereItOffersARemoteDesktopKeyboard) {
    EXPECT_EQ(remoteDesktopPortalUnavailableReason(address_), "no_portal");
    // The device number is a set of bits, 1 for the keyboard and 2 for the pointer: 1 passes,
    // while 2 lacks the keyboard bit and gives "no_portal_keyboard".
    for (const auto& [name, arguments, reason] :
         std::vector<std::tuple<std::string, QStringList, std::string>>{
             {"keyboard and pointer", {}, ""},
             {"keyboard alone", {"--devices=1"}, ""},
             {"pointer alone", {"--devices=2"}, "no_portal_keyboard"},
             {"no remote desktop", {"--without-remote-desktop"}, "no_remote_desktop"},
         }) {
        SCOPED_TRACE(name);
        startPortal(arguments);
        EXPECT_EQ(remoteDesktopPortalUnavailableReason(address_), reason);
        testing::stopChild(portal_);
        ASSERT_TRUE(testing::waitUntil(
            [&] { return !bus_.bus().interface()->isServiceRegistered(kStandInService).value(); }));
    }
}

}  // namespace
}  // namespace farvox::linux_desktop
