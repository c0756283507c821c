/*
 * Drives the process-wide statistics object through whole runs in a scratch working directory and
 * compares the text files left there with the expected rows. A run goes Create, then BeginFrame
 * and Record for the frames, then Destroy, which writes the finished rows still in memory, so
 * complete output can be read only after Destroy. The files land under the working directory, so
 * the scratch folder has to exist before Create. The point-list builder is tested apart from this,
 * on tables filled by hand.
 */
#include "tracker/RUD/Tracker/vuTrackerStatistics.h"

#include <gtest/gtest.h>

#include "tests/tracker/vuTrackerScratch.h"
#include "tracker/RUD/Tracker/vuRUD_FeaturePointTable.h"

namespace {

// Removes the process-wide instance even when an ASSERT leaves the test early, so the next Create
// really creates. Declared after the scratch folder, it is destroyed first, while that folder is
// still the working directory. The tests also call Destroy themselves, so a second call has to do
// nothing.
struct StatisticsGuard {
  ~StatisticsGuard() { vucTrackerStatistics::Destroy(); }
};

std::string FileOf(int category) {
  return std::string("Statistics/") + StatisticsCategoryName(category) + ".stats";
}

TEST(TrackerStatistics, CreateRegistersTheCategoriesOnceAndTheListOnlyWhenAdvanced) {
  struct Case {
    // Category 6, the point list, needs both flags; with enabled false nothing is registered, even
    // when advanced is true.
    bool enabled, advanced;
    int registered;  // categories 0 .. registered - 1
  } cases[] = {{true, false, 6}, {true, true, 7}, {false, true, 0}};
  for (const Case& c : cases) {
    // A new folder for each case, so files left by the previous case cannot satisfy the Exists
    // checks.
    vuTrackerScratch scratch;
    StatisticsGuard guard;
    bool created = false;
    vucTrackerStatistics* statistics = vucTrackerStatistics::Create(created, c.enabled, c.advanced);
    ASSERT_TRUE(created);
    ASSERT_EQ(statistics, vucTrackerStatistics::Get());
    for (int category = 0; category < vucStatisticsCategory_Count; ++category) {
      bool expected = category < c.registered;
      EXPECT_EQ(expected, statistics->IsRegistered(category)) << category;
      EXPECT_EQ(expected, scratch.Exists(FileOf(category))) << category;
    }
    // A second call finds the instance and only sets the flag again.
    EXPECT_EQ(statistics, vucTrackerStatistics::Create(created, !c.enabled, c.advanced));
    // The first call left this true, so the second call must have written false to it.
    EXPECT_FALSE(created);
    EXPECT_EQ(!c.enabled, statistics->IsEnabled());
    vucTrackerStatistics::Destroy();
    EXPECT_EQ(nullptr, vucTrackerStatistics::Get());
  }
}

// Rows are held in memory and written 400 at a time: BeginFrame of frame 400 writes rows 0 to 399,
// that of frame 800 writes rows 400 to 799. Destroy adds the finished frames 800 to 998, which
// gives 800 + 199 = 999 lines.
TEST(TrackerStatistics, ALongRunWritesBlocksOf400RowsAndTheFinishedFramesAtTheEnd) {
  vuTrackerScratch scratch;
  StatisticsGuard guard;
  bool created;
  vucTrackerStatistics* statistics = vucTrackerStatistics::Create(created, true, false);
  for (int frame = 0; frame < 1000; ++frame) {
    statistics->BeginFrame();
    statistics->Record(vucStatisticsCategory_TrackerInfo, frame % 4);
    if (frame == 400) {
      EXPECT_EQ(400u, scratch.Lines(FileOf(0)).size());
    }
    if (frame == 800) {
      EXPECT_EQ(800u, scratch.Lines(FileOf(0)).size());
    }
  }
  EXPECT_EQ(1000, statistics->GetFrameCount());
  // Frames 800 to 999 are still in memory here, so the file has not grown since frame 800.
  EXPECT_EQ(800u, scratch.Lines(FileOf(0)).size());
  vucTrackerStatistics::Destroy();
  // Every frame but the last, whose row may be partial.
  for (int category = 0; category < 6; ++category)
    EXPECT_EQ(999u, scratch.Lines(FileOf(category)).size()) << category;
  auto states = scratch.Lines(FileOf(0));
  EXPECT_EQ("0", states[0]);
  // Line n holds frame n, and 998 % 4 is 2.
  EXPECT_EQ("2", states[998]);
  // Nothing records a region: every line holds the cleared values.
  for (const std::string& line : scratch.Lines(FileOf(vucStatisticsCategory_ROI)))
    ASSERT_EQ("-1 -1 -1 -1", line);
}

// The point-list buffer row of a frame that records no list still holds the
// list of the frame 400 earlier: it must not be written again as this frame's.
TEST(TrackerStatistics, AnUnrecordedListRowIsNotAnEarlierFramesList) {
  vuTrackerScratch scratch;
  StatisticsGuard guard;
  bool created;
  vucTrackerStatistics* statistics = vucTrackerStatistics::Create(created, true, true);
  vusStatPoint point;
  point.u = 7;
  point.v = 9;
  // 402 is the smallest count that shows the problem: frame 400 reuses buffer row 400 % 400 = 0,
  // where frame 0 left its list, and frame 401 is needed to make frame 400 a finished one that
  // Destroy would write.
  for (int frame = 0; frame < 402; ++frame) {
    statistics->BeginFrame();
    if (frame == 0) statistics->Record(vucStatisticsCategory_InterestPointsList,
                                       vusStatPointList{point});
  }
  vucTrackerStatistics::Destroy();
  const auto lines = scratch.Lines(FileOf(vucStatisticsCategory_InterestPointsList));
  // One point makes one line, so a second line would be frame 0's list written again for frame
  // 400.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("7 9 ", 0), 0u) << lines[0];
}

TEST(TrackerStatistics, RowsAreWrittenInTheirLineFormats) {
  vuTrackerScratch scratch;
  StatisticsGuard guard;
  bool created;
  vucTrackerStatistics* statistics = vucTrackerStatistics::Create(created, true, true);

  // Before the first frame there is no row to fill.
  statistics->Record(vucStatisticsCategory_TrackerInfo, 7);

  statistics->BeginFrame();  // frame 0: every step records
  statistics->Record(vucStatisticsCategory_TrackerInfo, 3);
  vusStatInterestPoints points;
  points.count[0] = 120;
  points.count[1] = 98;
  points.count[2] = 240;
  statistics->Record(vucStatisticsCategory_InterestPoints, points);
  statistics->Record(vucStatisticsCategory_KeyFrame, vusStatInt4{{2, 240, 60, 41}});
  statistics->Record(vucStatisticsCategory_Correlation, vusStatInt6{{60, 41, 0, 80, 77, 0}});
  // The three poses use separate ranges (1 to 6, 10 to 15, 20 to 25), so the expected line shows
  // their order in the file: previous, after keyframe, current.
  vusStatPoses poses;
  for (int i = 0; i < 6; ++i) {
    poses.current[i] = 1.0f + i;
    poses.previous[i] = 10.0f + i;
    poses.afterKeyframe[i] = 20.0f + i;
  }
  statistics->Record(vucStatisticsCategory_Minimization, poses);
  vusStatPoint linked;
  linked.u = 10;
  linked.v = 20;
  linked.first = {true, 11, 21, 0.5f, -0.25f, 0.0f, 1};
  // The second point is left at its defaults, which shows what a point without references looks
  // like; each point gets its own line.
  statistics->Record(vucStatisticsCategory_InterestPointsList, vusStatPointList{linked, {}});
  // A row of another category's type changes nothing.
  statistics->Record(vucStatisticsCategory_TrackerInfo, points);

  statistics->BeginFrame();  // frame 1: no step records
  // Starting frame 2 is what finishes frame 1; without it frame 1 would be the last frame and its
  // cleared rows would not be written.
  statistics->BeginFrame();  // frame 2, not finished when the statistics go
  vucTrackerStatistics::Destroy();

  using Lines = std::vector<std::string>;
  EXPECT_EQ((Lines{"3", "0"}), scratch.Lines(FileOf(0)));
  EXPECT_EQ((Lines{"120 0.000000 98 0.000000 240 0.000000", "0 0.000000 0 0.000000 0 0.000000"}),
            scratch.Lines(FileOf(1)));
  // The cleared value depends on the category: -1 here and for the region, 0 for the state, the
  // counts and the correlation.
  EXPECT_EQ((Lines{"2 240 60 41", "-1 -1 -1 -1"}), scratch.Lines(FileOf(2)));
  EXPECT_EQ((Lines{"60 41 0 80 77 0", "0 0 0 0 0 0"}), scratch.Lines(FileOf(3)));
  auto minimization = scratch.Lines(FileOf(5));
  ASSERT_EQ(2u, minimization.size());
  EXPECT_EQ(
      "10.000000 11.000000 12.000000 13.000000 14.000000 15.000000 "
      "20.000000 21.000000 22.000000 23.000000 24.000000 25.000000 "
      "1.000000 2.000000 3.000000 4.000000 5.000000 6.000000",
      minimization[0]);
  // Frame 1 recorded no list: it has no lines.
  EXPECT_EQ((Lines{"10 20 1 11 21 0.500000 -0.250000 0.000000 1 0 -1 -1 -1.000000 -1.000000 "
                   "-1.000000 0",
                   "0 0 0 -1 -1 -1.000000 -1.000000 -1.000000 0 0 -1 -1 -1.000000 -1.000000 "
                   "-1.000000 0"}),
            scratch.Lines(FileOf(6)));
}

TEST(TrackerStatistics, PointListFollowsTheTableAndItsReferences) {
  // The current table's points hold raw pointers into this table, so it has to outlive the
  // building of the list.
  auto keyframe = std::make_unique<vucRUD_FeaturePointTable>();
  keyframe->SetCount(1);
  (*keyframe)[0].u = 40.9;
  (*keyframe)[0].v = 12.2;
  (*keyframe)[0].X = 0.25;
  (*keyframe)[0].Y = -0.5;
  (*keyframe)[0].Z = 0.125;
  auto current = std::make_unique<vucRUD_FeaturePointTable>();
  current->SetCount(2);
  (*current)[0].u = 10.7;
  (*current)[0].v = 20.99;
  (*current)[0].firstReference = &(*keyframe)[0];
  (*current)[0].referenceConsistent = 1;
  (*current)[0].matchConsistent = 1;  // no second reference: reads 0
  (*current)[1].secondReference = &(*keyframe)[0];
  (*current)[1].matchConsistent = 1;

  vusStatPointList list;
  BuildStatPointList(*current, list);
  ASSERT_EQ(2u, list.size());
  // Positions are cut to whole pixels, not rounded: 10.7 becomes 10 and 20.99 becomes 20.
  EXPECT_EQ(10, list[0].u);
  EXPECT_EQ(20, list[0].v);
  EXPECT_TRUE(list[0].first.present);
  EXPECT_EQ(40, list[0].first.u);
  EXPECT_EQ(12, list[0].first.v);
  // 0.25 and -0.5 have exact float values, so the coordinates can be compared for equality.
  EXPECT_EQ(0.25f, list[0].first.X);
  // The first reference takes its flag from referenceConsistent, the second from matchConsistent.
  EXPECT_EQ(1, list[0].first.consistent);
  EXPECT_FALSE(list[0].second.present);
  EXPECT_EQ(-1, list[0].second.u);
  EXPECT_EQ(0, list[0].second.consistent);
  EXPECT_FALSE(list[1].first.present);
  EXPECT_EQ(-0.5f, list[1].second.Y);
  EXPECT_EQ(1, list[1].second.consistent);
}

TEST(TrackerStatistics, WithoutTheFolderRowsAreFilledAndDropped) {
  vuTrackerScratch scratch(false);
  StatisticsGuard guard;
  bool created;
  vucTrackerStatistics* statistics = vucTrackerStatistics::Create(created, true, false);
  EXPECT_FALSE(statistics->GetRecorder(0)->HasFile());
  // 450 frames go past the 400-row block, so both the write during the run and the one in Destroy
  // happen without a file.
  for (int frame = 0; frame < 450; ++frame) {
    statistics->BeginFrame();
    statistics->Record(vucStatisticsCategory_TrackerInfo, 1);
  }
  vucTrackerStatistics::Destroy();
  EXPECT_FALSE(scratch.Exists("Statistics"));
}

}  // namespace
