/*
 * Checks that a message number picks a text from a table and fills in its arguments, and that the
 * logging call reports through its result whether the number had a text.
 */
#include "apps/quillon/tracker/vuTrackerMessages.h"

#include <gtest/gtest.h>

#include "vuLogCapture.h"

namespace {

TEST(TrackerMessages, NumbersOfTheTableFormatWithTheirArguments) {
  EXPECT_EQ(FormatTrackerMessage(101), "Unable to open video capture\n");
  EXPECT_EQ(FormatTrackerMessage(136),
            "The parameter <GenerateTranslatedKeyframe> must be true when <FastInitialization> "
            "is Enabled.\n");
  EXPECT_EQ(FormatTrackerMessage(VU_MSG_PARAMETER_NOT_FILLED, "Target", "GLOBAL"),
            "The parameter 'Target' in section [GLOBAL] is not filled correctly\n");
  EXPECT_EQ(FormatTrackerMessage(123, 4, "kf4.kf", 350),
            "Keyframe '4 - kf4.kf' loaded. '350' Feature Points computed\n");
  // Numbers without a text give an empty string even with an argument passed; 100 and 137 sit just
  // outside the 101 and 136 used above.
  for (int number : {0, 100, 137, -1}) EXPECT_EQ(FormatTrackerMessage(number, "x"), "") << number;
}

TEST(TrackerMessages, LogsAtWarningLevel) {
  vuLogCapture log;
  EXPECT_TRUE(LogTrackerMessage(VU_MSG_CANNOT_READ_FILE, "a.tdir"));
  EXPECT_FALSE(LogTrackerMessage(100));
  // The refused number 100 leaves no record.
  ASSERT_EQ(log.Records().size(), 1u);
  EXPECT_EQ(log.Records()[0].level, vucLogLevel_Warning);
  EXPECT_TRUE(log.Contains("Unable to read the file 'a.tdir'"));
}

}  // namespace
