/*
 * Checks exception messages, catching through the base class, and the report of a failed system
 * call. That report takes its code from errno, which is therefore set right before each call, and
 * each log capture has its own scope to see only its own records.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "core/Base/vuException.h"
#include "core/Log/vuLog.h"
#include "vuLogCapture.h"

namespace {

TEST(vucException, MessageAndCopies) {
  EXPECT_STREQ(vucException("").what(), "");
  EXPECT_STREQ(vucException(static_cast<const char*>(nullptr)).what(), "");
  EXPECT_STREQ(vucException(std::string("boom")).what(), "boom");

  vucException_PlanifiedExit original;
  bool asExit = false, asBase = false;
  try {
    throw vucException_PlanifiedExit(original);
  } catch (const vucException_PlanifiedExit& e) {
    asExit = true;
    try {
      // Thrown while the first exception is still being handled; the handler for the base type
      // must receive it.
      throw vucException_PlanifiedExit(e);  // rethrown as a copy, as the wrappers do
    } catch (const vucException& base) {
      asBase = std::string(base.what()).empty();
    }
  }
  EXPECT_TRUE(asExit);
  EXPECT_TRUE(asBase);
}

TEST(vucException, SystemErrorReport) {
  {
    vuLogCapture capture;
    errno = ENOENT;
    EXPECT_EQ(VU_SYSTEM_ERROR("open"), -2);
    ASSERT_EQ(capture.Records().size(), 1u);
    EXPECT_EQ(capture.Records()[0].level, vucLogLevel_Error);
    EXPECT_EQ(capture.Records()[0].message,
              "system call failed: open [" + std::to_string(ENOENT) + ":" +
                  FormatSystemError(ENOENT) + "]");
  }
  {
    vuLogCapture capture(vucLogLevel_Warning);  // error level masked
    errno = EACCES;
    // The result is -2 whether or not the log level lets the record through.
    EXPECT_EQ(VU_SYSTEM_ERROR("open"), -2);
    EXPECT_TRUE(capture.Records().empty());
  }
}

TEST(vucException, FormatSystemError) {
  EXPECT_EQ(FormatSystemError(ENOENT), "No such file or directory");
  // A number unknown to the system gives an empty text, not the C library's "Unknown error"
  // wording.
  EXPECT_EQ(FormatSystemError(987654), "");
}

}  // namespace
