/*
 * Checks how error details become single-token log fields and that MemoryLogger stores messages
 * unchanged and in order.
 */
#include "platform/core/Logger.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/MemoryLogger.h"

using namespace farvox::core;

TEST(LoggerFieldsTest, ErrorLogFieldsAndFieldSanitising) {
    EXPECT_EQ(errorLogFields("NSPOSIXErrorDomain", 2, "error"),
              "error_domain=NSPOSIXErrorDomain error_code=2");
    EXPECT_EQ(errorLogFields("", -3, ""), "unknown_domain=unknown unknown_code=-3");
    // The third argument is the key prefix and is sanitised like the values.
    EXPECT_EQ(errorLogFields("my domain", 1, "read error"),
              "read_error_domain=my_domain read_error_code=1");
    EXPECT_EQ(sanitizeLogField("1.2 beta"), "1.2_beta");
    // One underscore replaces one character, not one byte: the two characters take five bytes.
    EXPECT_EQ(sanitizeLogField("caf\u00e9\u4e2d"), "caf__");
    EXPECT_EQ(sanitizeLogField(""), "unknown");
}

TEST(MemoryLoggerTest, KeepsMessagesInOrder) {
    farvox::core::MemoryLogger logger;
    Logger& base = logger;
    base.log("one");
    base.log("two\nlines");
    EXPECT_EQ(logger.messages(), (std::vector<std::string>{"one", "two\nlines"}));
    logger.clear();
    EXPECT_TRUE(logger.messages().empty());
}
