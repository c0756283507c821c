/*
 * Checks how a row gathers its values, how TrackingRow turns recognised and tracked counts into an
 * index into the table's rows, and how WriteTimingStatistics prints the table.
 */
#include "apps/lounge/vuTimingStatistics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>

namespace {

TEST(TimingStatistics, RowsRecordAndTrackingRowsFollowTheCounts) {
  vusTimingStatistic row;
  // The smallest value comes second, so min has to move after the first record and cannot come
  // from a zero start.
  for (double v : {0.3, 0.1, 0.2}) row.Record(v);
  EXPECT_EQ(row.count, 3);
  EXPECT_DOUBLE_EQ(row.min, 0.1);
  EXPECT_DOUBLE_EQ(row.max, 0.3);
  EXPECT_NEAR(row.sum, 0.6, 1e-12);

  vusTimingStatistics table;
  EXPECT_EQ(table.rows[9].name, "do image for RUD                 ");
  struct Case {
    int32_t recognised, tracked, target;
    const char* name;
  };
  // Counts above four share the "4+" rows: 5 and 5 land where 4 and 4 do, while 5 and 3 limits
  // only the recognised count.
  const Case cases[] = {
      {0, 0, 0, "RUD when Reco not OK & RUD not OK"},
      {1, 0, 3, "RUD when Reco OK RUD not OK"},
      {1, 1, 4, "RUD when Reco OK RUD OK"},
      {2, 1, 0, "RUD when Reco OK 2X RUD OK 1X"},
      {3, 0, 0, "RUD when Reco OK 3X RUD not OK"},
      {4, 4, 0, "RUD when Reco OK 4+ RUD OK 4+"},
      {5, 5, 0, "RUD when Reco OK 4+ RUD OK 4+"},
      {5, 3, 0, "RUD when Reco OK 4+ RUD OK 3X"},
  };
  for (const Case& c : cases) {
    const int32_t r = vusTimingStatistics::TrackingRow(c.recognised, c.tracked, c.target);
    ASSERT_GE(r, 0);
    ASSERT_LT(r, VU_TIMING_ROW_COUNT);
    EXPECT_EQ(table.rows[r].name.substr(0, std::string(c.name).size()), c.name);
  }
  // The names compared above do not tell targets apart, so the exact indices for targets 3 and 4
  // are checked here.
  EXPECT_EQ(vusTimingStatistics::TrackingRow(1, 0, 3), 30);
  EXPECT_EQ(vusTimingStatistics::TrackingRow(1, 1, 4), 36);
}

// Only the rows that recorded something are written; durations in
// milliseconds, rates as they are.
TEST(TimingStatistics, TableWritesTheRowsThatRecorded) {
  vusTimingStatistics table;
  table.rows[VU_TIMING_GET_FRAME].Record(0.002);
  table.rows[VU_TIMING_GET_FRAME].Record(0.004);
  table.rows[VU_TIMING_RENDERING_FPS].Record(50);
  std::ostringstream out;
  WriteTimingStatistics(out, table);
  const std::string text = out.str();
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3) << text;
  // The columns are count, mean, minimum and maximum: 0.002 s and 0.004 s give a mean of 3.000 ms.
  EXPECT_NE(text.find(table.rows[VU_TIMING_GET_FRAME].name + "        2        3.000        2.000        4.000\n"),
            std::string::npos) << text;
  EXPECT_NE(text.find("       50.000       50.000       50.000\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("Videocapture FPS"), std::string::npos);
}

}  // namespace
