// The input-source backend on IBus, against a stand-in for the IBus daemon on a bus of the
// test's own (its Fcitx 5 side is tested with the input-source monitor in app/voice).
#include "platform/linux/DbusInputSourceService.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QProcess>

#include "platform/linux/tests/X11TestDesktop.h"
#include "platform/testsupport/qt/PrivateBus.h"

namespace farvox::linux_desktop {
namespace {

using ::testing::ElementsAre;

// The identifier under which the service reports the engine that the daemon calls "wetype";
// SetUp() supplies the mapping.
const std::string kWeType = "com.tencent.inputmethod.wetype.pinyin";

class IbusInputSourceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::ensureQtApplication();
        ASSERT_TRUE(bus_.start()) << bus_.error().toStdString();
        address_ = bus_.address().toStdString();
        ASSERT_TRUE(bus_.startMock(
            ibus_,
            {QStringLiteral("--template"),
             QStringLiteral(FARVOX_SOURCE_DIR "/platform/linux/tests/data/ibus_daemon_standin.py"),
             QStringLiteral("--parameters"),
             QStringLiteral(R"({"active": ["xkb:us::eng", "pinyin", "wetype"],)"
                            R"( "installed": ["xkb:us::eng", "pinyin", "wetype", "anthy"]})")},
            QStringLiteral("org.freedesktop.IBus")))
            << "the IBus stand-in did not come up";
        // No Fcitx 5 on the session bus: the service falls back to IBus.
        sources_ = makeDbusInputSourceService(
            [] {
                // Maps the identifier to the daemon's engine name. Both addresses passed after it
                // are the private bus, so the service does not meet the desktop's real daemons.
                return std::map<std::string, std::string>{{kWeType, "wetype"}};
            },
            {address_, address_});
    }
    void TearDown() override {
        // The service goes first, while the daemon it talks to is still running.
        sources_.reset();
        testsupport::PrivateBus::stop(ibus_);
    }

    // A call to the stand-in's main object; true when it answered without an error.
    bool callStandIn(const QString& interface, const QString& method, const QVariantList& arguments,
                     QVariant* answer = nullptr) {
        auto message = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.IBus"),
                                                      QStringLiteral("/org/freedesktop/IBus"),
                                                      interface, method);
        message.setArguments(arguments);
        const auto reply = bus_.bus().call(message, QDBus::Block, 10000);
        // Unwraps a D-Bus variant, the form in which Properties.Get returns its value. Callers
        // interested only in success pass no `answer`.
        if (answer && !reply.arguments().isEmpty()) {
            *answer = reply.arguments().first().value<QDBusVariant>().variant();
        }
        return reply.type() == QDBusMessage::ReplyMessage;
    }
    // Reads the daemon's own list, in its engine names and not the service's identifiers. A failed
    // read gives an empty list, which matches no expected list in these tests.
    QStringList preloadedEngines() {
        QVariant preloaded;
        callStandIn(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                    {QStringLiteral("org.freedesktop.IBus"), QStringLiteral("PreloadEngines")},
                    &preloaded);
        return preloaded.toStringList();
    }

    // Declared first and so destroyed last, after the process and the service that use it.
    testsupport::PrivateBus bus_;
    QProcess ibus_;
    std::string address_;
    std::unique_ptr<desktop::InputSourceService> sources_;
};

TEST_F(IbusInputSourceTest, ListsReadsAndSelectsEngines) {
    // The argument widens the list from enabled to installed engines, which adds only "anthy". The
    // daemon's "wetype" comes back under its mapped identifier in both lists.
    EXPECT_THAT(sources_->inputSourceIDs(false), ElementsAre("xkb:us::eng", "pinyin", kWeType));
    EXPECT_THAT(sources_->inputSourceIDs(true),
                ElementsAre("xkb:us::eng", "pinyin", kWeType, "anthy"));
    EXPECT_EQ(sources_->currentInputSourceID(), "xkb:us::eng");
    // Selecting takes the same identifier that listing returned, so the mapping has to work in
    // both directions.
    EXPECT_TRUE(sources_->selectInputSource(kWeType));
    EXPECT_EQ(sources_->currentInputSourceID(), kWeType);
    EXPECT_FALSE(sources_->selectInputSource("anthy"));  // installed, not enabled
    EXPECT_TRUE(sources_->selectInputSource("pinyin"));
    EXPECT_EQ(sources_->currentInputSourceID(), "pinyin");
}

TEST_F(IbusInputSourceTest, EnablingPreloadsTheEngineWithTheActiveOnesAndNeverSelects) {
    // Written in the daemon's names, hence "wetype" here where the cases below say `kWeType`.
    const QStringList active = {"xkb:us::eng", "pinyin", "wetype"};
    struct Case {
        const char* name;
        std::string identifier;
        bool refusing;
        bool enabled;
        QStringList preloaded;
    };
    const std::vector<Case> cases = {
        {"an installed engine", "anthy", false, true, active + QStringList{"anthy"}},
        {"an engine enabled already", "pinyin", false, true, active},
        {"a named engine under its identifier", kWeType, false, true, active},
        {"an engine that is not installed", "hangul", false, false, active},
        {"an installed engine under another case", "Anthy", false, false, active},
        {"an enabled engine under another case", "PINYIN", false, false, active},
        {"an installed engine the daemon refuses", "anthy", true, false, active},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts the list back to three engines, since the cases share one daemon. Otherwise "anthy"
        // would still be enabled from the first case when the last one expects its refusal.
        ASSERT_TRUE(
            callStandIn(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"),
                        {QStringLiteral("org.freedesktop.IBus"), QStringLiteral("PreloadEngines"),
                         QVariant::fromValue(QDBusVariant(active))}));
        // The case before may have ended on another engine; the check that enabling selects
        // nothing needs a known start.
        ASSERT_TRUE(sources_->selectInputSource("xkb:us::eng"));
        // Set in each round, also to false, so that no case depends on the order of the table.
        ASSERT_TRUE(callStandIn(QStringLiteral("org.freedesktop.DBus.Mock"),
                                QStringLiteral("SetRefusingPreload"), {c.refusing}));

        EXPECT_EQ(sources_->enableInputSource(c.identifier), c.enabled);
        EXPECT_EQ(preloadedEngines(), c.preloaded);
        EXPECT_EQ(sources_->currentInputSourceID(), "xkb:us::eng");  // enabling selects nothing
        // Selecting works exactly for the engines that ended up enabled; a failed selection has to
        // leave the current engine in place, as the next line checks.
        EXPECT_EQ(sources_->selectInputSource(c.identifier), c.enabled);
        EXPECT_EQ(sources_->currentInputSourceID(), c.enabled ? c.identifier : "xkb:us::eng");
    }
}

}  // namespace
}  // namespace farvox::linux_desktop
