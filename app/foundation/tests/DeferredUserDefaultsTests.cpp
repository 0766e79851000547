// The preferences file written off the caller's thread: changes gather for the delay and leave as
// one atomic write on the writer queue; flush(), an export and destruction write at once.
#include <gtest/gtest.h>

#include <chrono>

#include "app/foundation/AppSettings.h"
#include "app/foundation/tests/DefaultsBackends.h"
#include "platform/core/ManualScheduler.h"
#include "platform/core/SerialQueue.h"
#include "platform/testsupport/ScratchFolder.h"

namespace farvox::foundation {
namespace {

using namespace std::chrono_literals;

// Tests advance the clock by the store's own delay, so they keep working if the default changes,
// as long as it stays longer than the 500 ms spent in the first test.
constexpr core::Duration kDelay = FileUserDefaults::kDefaultWriteDelay;

class DeferredUserDefaultsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The folder exists before the counter watches it.
        defaults.setInteger("seed", 1);
        defaults.flush();
        // Created only after the flush, so the rewrite that stored the seed is not counted and
        // each test starts from zero.
        counter.emplace(file);
    }

    int rewrites() { return counter->take(); }

    // What a new reader of the file sees.
    std::int64_t storedInteger(std::string_view key) {
        // Reads through a fresh store on the same file, since the one under test would answer from
        // memory. A key that is not in the file yet gives 0.
        return FileUserDefaults(file, logger).integerForKey(key);
    }

    testsupport::ScratchFolder dir;
    core::MemoryLogger logger;
    std::filesystem::path file = dir / "Farvox/defaults.json";
    // Two hand-driven schedulers split a write into its two steps: the owner runs out the delay
    // and passes the text on, and the writer puts it in the file. They are declared before the
    // store, which uses them and may still write while it is destroyed.
    core::ManualScheduler owner;
    core::ManualScheduler writer;
    FileUserDefaults defaults{file, logger, {owner, writer}};
    std::optional<testing::FileReplacementCounter> counter;
};

TEST_F(DeferredUserDefaultsTest, ManyChangesAreOneWriteAfterTheDelayWithTheLastValues) {
    for (int i = 1; i <= 50; ++i) {
        defaults.setInteger("x", i);
        defaults.setObjects({{"y", std::int64_t{-i}}});
        EXPECT_EQ(defaults.integerForKey("x"), i);  // read back at once, from memory
        // Fifty rounds of 10 ms use up 500 ms of the delay. If each change started the delay
        // again, the shorter advance after the loop would not be enough.
        owner.advance(10ms);
    }
    writer.runUntilIdle();
    EXPECT_EQ(rewrites(), 0) << "nothing is written on the calling thread";
    EXPECT_EQ(storedInteger("x"), 0);

    owner.advance(kDelay - 500ms);  // the delay counts from the first change
    EXPECT_EQ(rewrites(), 0) << "the text goes to the writer queue, which has not run";
    writer.runUntilIdle();
    EXPECT_EQ(rewrites(), 1);
    EXPECT_EQ(storedInteger("x"), 50);
    EXPECT_EQ(storedInteger("y"), -50);
    EXPECT_FALSE(defaults.hasPendingWrite());

    // The next change starts a new round; so does a removal.
    defaults.removeObject("y");
    EXPECT_TRUE(defaults.hasPendingWrite());
    owner.advance(kDelay);
    writer.runUntilIdle();
    EXPECT_EQ(rewrites(), 1);
    EXPECT_FALSE(FileUserDefaults(file, logger).contains("y"));
}

TEST_F(DeferredUserDefaultsTest, FlushAndDestructionWriteAtOnceAndNothingFollows) {
    struct Case {
        const char* name;
        std::int64_t value;
        std::function<void(std::int64_t)> write;
    };
    // A second store on the same file, kept in an optional so that the case can destroy it at a
    // chosen moment.
    std::optional<FileUserDefaults> other;
    const std::vector<Case> cases{
        {"flush", 7,
         [&](std::int64_t value) {
             defaults.setInteger("x", value);
             defaults.flush();
         }},
        {"destruction", 8,
         [&](std::int64_t value) {
             other.emplace(file, logger, FileUserDefaults::DeferredWrites{owner, writer});
             other->setInteger("x", value);
             other.reset();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.write(c.value);
        EXPECT_EQ(rewrites(), 1);
        EXPECT_EQ(storedInteger("x"), c.value);
        // Lets the delay of the original change run out: the timer must find nothing left to
        // write.
        owner.advance(kDelay);
        writer.runUntilIdle();
        EXPECT_EQ(rewrites(), 0);
        defaults.flush();  // with nothing pending
        EXPECT_EQ(rewrites(), 0);
    }
}

TEST_F(DeferredUserDefaultsTest, AnOlderWriteStillQueuedNeverReplacesANewerOne) {
    defaults.setInteger("x", 1);
    // The first value has left the owner but not reached the file. The flush then writes 2
    // directly, and when the writer finally runs, its older text has to be dropped. One rewrite in
    // total shows that it was.
    owner.advance(kDelay);  // "x" = 1 waits on the writer queue
    defaults.setInteger("x", 2);
    defaults.flush();
    writer.runUntilIdle();
    EXPECT_EQ(rewrites(), 1);
    EXPECT_EQ(storedInteger("x"), 2);
}

TEST_F(DeferredUserDefaultsTest, AnExportWritesThePreferencesFirst) {
    AppSettings settings(defaults, owner);
    settings.setGainDB(7.5);
    EXPECT_EQ(settings.gainDB(), 7.5);
    EXPECT_EQ(rewrites(), 0);
    // No scheduler is advanced here, so the one rewrite can come only from the export itself.
    const auto document = settings.exportPersonalizedConfiguration();
    EXPECT_NE(document.find("7.5"), std::string::npos);
    EXPECT_EQ(rewrites(), 1);
    EXPECT_EQ(FileUserDefaults(file, logger).doubleForKey("gainDB"), 7.5);
}

TEST(DeferredUserDefaultsQueueTest, TheWriteRunsOnTheWriterQueueOnceTheDelayHasPassed) {
    testsupport::ScratchFolder dir;
    core::MemoryLogger logger;
    const auto file = dir / "Farvox/defaults.json";
    core::ManualScheduler owner;
    core::SerialQueue writer("Farvox.defaults.test");
    FileUserDefaults defaults{file, logger, {owner, writer}};
    defaults.setString("name", "first");
    defaults.setString("name", "last");
    owner.advance(kDelay);
    // With a real queue the write happens on its own time, so the test waits for the queue to
    // empty before it reads the file.
    writer.drain();
    EXPECT_EQ(FileUserDefaults(file, logger).stringForKey("name"), "last");
    EXPECT_TRUE(logger.messages().empty());
}

}  // namespace
}  // namespace farvox::foundation
