/*
 * Drives HidrawReportReader::drain over a non-blocking packet socket pair: a test writes whole
 * reports into the remote end, drains the node end and compares what the callback received. The
 * fixture records each delivery in reads together with what parseRemoteInputReport makes of it, so
 * one comparison covers result, report ID, length and usages. Recorded reads pile up over several
 * drains until a test clears them.
 */
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include "app/remote/HidrawReportReader.h"

namespace farvox::remote {
namespace {

using ::testing::ElementsAre;

// A hidraw node stand-in: a packet socket pair gives one whole report per read, as hidraw does.
class HidrawReportReaderTest : public ::testing::Test {
  protected:
    int node = -1;
    int remote = -1;

    struct Read {
        HidResult result;
        std::uint32_t reportID;
        std::size_t size;
        std::optional<UsageSet> usages;
        friend bool operator==(const Read&, const Read&) = default;
    };
    std::vector<Read> reads;

    void SetUp() override {
        int fds[2];
        // The node end must be non-blocking: once the queue is empty the read then fails with
        // EAGAIN instead of hanging the test.
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds), 0);
        node = fds[0];
        remote = fds[1];
    }
    void TearDown() override {
        ::close(node);
        // A test that closes the remote end itself sets remote to -1, so the same descriptor
        // number is not closed twice.
        if (remote >= 0) {
            ::close(remote);
        }
    }
    void send(std::vector<std::uint8_t> bytes) {
        ASSERT_EQ(::write(remote, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    HidrawReportReader::Outcome drain() {
        return HidrawReportReader::drain(node, [this](HidResult result, std::uint32_t reportID,
                                                      std::span<const std::uint8_t> bytes) {
            reads.push_back(
                {result, reportID, bytes.size(),
                 result == kHidSuccess ? parseRemoteInputReport(reportID, bytes) : std::nullopt});
        });
    }
};

TEST_F(HidrawReportReaderTest, EachReadIsOneReportWithItsIDFirst) {
    send({1, 0x52, 0, 0x50, 0, 0, 0});
    send({1, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(drain(), HidrawReportReader::Outcome::drained);
    // The length of 7 counts the ID byte. The usages compare as a set, so 0x52 sent before 0x50
    // makes no difference, and an all-zero payload parses to an empty set, not to nullopt.
    EXPECT_THAT(reads, ElementsAre(Read{0, 1, 7, UsageSet{0x50, 0x52}}, Read{0, 1, 7, UsageSet{}}));
    reads.clear();
    EXPECT_EQ(drain(), HidrawReportReader::Outcome::drained);
    EXPECT_TRUE(reads.empty());
}

TEST_F(HidrawReportReaderTest, ShortAndOversizedReadsArePassedOnForRejection) {
    send({1});
    send({2, 0x28, 0, 0, 0, 0, 0});
    send(std::vector<std::uint8_t>(200, 1));
    send({1, 0x28, 0, 0, 0, 0, 0});
    EXPECT_EQ(drain(), HidrawReportReader::Outcome::drained);
    // The 200-byte packet comes out as -EMSGSIZE with a length of kMaxReportBytes + 1. A packet
    // socket discards the rest of a packet that did not fit, so the next read starts cleanly at
    // the following report.
    EXPECT_THAT(reads, ElementsAre(Read{0, 1, 1, std::nullopt}, Read{0, 2, 7, std::nullopt},
                                   Read{-EMSGSIZE, 1, HidrawReportReader::kMaxReportBytes + 1,
                                        std::nullopt},
                                   Read{0, 1, 7, UsageSet{0x28}}));
}

TEST_F(HidrawReportReaderTest, EndOfFileEndsTheNodeAfterTheReportsBeforeIt) {
    send({1, 0x28, 0, 0, 0, 0, 0});
    ::close(remote);
    remote = -1;
    EXPECT_EQ(drain(), HidrawReportReader::Outcome::ended);
    EXPECT_THAT(reads, ElementsAre(Read{0, 1, 7, UsageSet{0x28}}));
}

TEST_F(HidrawReportReaderTest, AFailingReadEndsTheNode) {
    // The duplicate is closed at once, which leaves a descriptor number whose read fails; the
    // callback must then not run at all.
    const int closed = ::dup(node);
    ::close(closed);
    EXPECT_EQ(HidrawReportReader::drain(closed, [](auto, auto, auto) { FAIL(); }),
              HidrawReportReader::Outcome::ended);
}

}  // namespace
}  // namespace farvox::remote
