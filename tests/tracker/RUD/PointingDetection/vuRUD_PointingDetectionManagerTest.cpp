/*
 * Drives the pointing detection manager with synthetic camera frames of a printed page whose
 * buttons can be covered by a drawn hand. A frame passes through a pose test, then the detection
 * of a covered area, and its raw index goes into a filter over recent frames that decides the
 * reported area, with -1 meaning none. Both the pose test and the filter keep state between calls,
 * so the order and number of updates in these tests matter. Other cases cover configuration, area
 * lookups and where messages are written.
 */
#include "tracker/RUD/PointingDetection/vuRUD_PointingDetectionManager.h"

#include <gtest/gtest.h>

#include "tests/tracker/RUD/PointingDetection/vuPointingFixtures.h"
#include "tracker/RUD/Config/vuRUD_KeyframeSections.h"
#include "tracker/RUD/Config/vuRUD_TargetSections.h"
#include "tracker/RUD/Config/vuTrackingContext.h"
#include "tracker/RUD/Config/vuTrackingModels.h"
#include "geometry/Geometry/vuMesh3D.h"
#include "tracker/RUD/PointingDetection/vuRUD_PointingDetection.h"
#include "vuLogCapture.h"
#include "vuConsoleCapture.h"
#include "tests/tracker/RUD/DebugView/vuRecordingImageWindows.h"
#include "tracker/RUD/Tracker/vuTrackerNotices.h"

namespace {

using namespace vuPointingFixture;

// Builds a settings record from, in order, the on/off switch, the filter's window length, the run
// length that decides for an index, the run length that decides for -1, and the count that wins by
// majority. Fields not set here, such as the debug mode, keep the record's own defaults.
vusRUD_PointingDetectionRecord Section(bool enabled, int buffer, int consecutive, int negative,
                                       int majority) {
  vusRUD_PointingDetectionRecord r;
  r.usePointingDetection = enabled;
  r.ptDetFilterBufferSize = buffer;
  r.ptDetFilterNbOfSameIdxConsecutive = consecutive;
  r.ptDetfilterNbOfNegative = negative;
  r.ptDetFilterNbOfSameIdxMin = majority;
  r.areaSearchMode = VU_SEARCH_FROM_DECLAR_ORDER;
  return r;
}

TEST(PointingDetectionManager, FilterDecidesByRunsThenByMajority) {
  struct Case {
    const char* name;
    int buffer, consecutive, negative, majority;
    std::vector<int32_t> raws;  // fed oldest first
    int32_t expected;
  };
  // Repeats a whole block, so {3, 5} taken 15 times gives 30 alternating values with no run at
  // all.
  auto repeat = [](std::vector<int32_t> block, int times) {
    std::vector<int32_t> all;
    for (int i = 0; i < times; ++i) all.insert(all.end(), block.begin(), block.end());
    return all;
  };
  // Three blocks of eight give 24 values with 21 threes, and six more threes make 27 of 30. The
  // fives cut the longest run to seven, below the eight asked for, so only the majority of 22 can
  // decide for 3.
  std::vector<int32_t> mostlyThree = repeat({3, 3, 3, 3, 3, 3, 3, 5}, 3);
  for (int i = 0; i < 6; ++i) mostlyThree.push_back(3);
  // A run of length n takes n + 1 equal values: with n = 8, nine threes are reported and eight are
  // not. A window of 8 can therefore show a run of six but not of seven, where the result falls to
  // the majority count. That count is inclusive, as eight fours meet a majority of 8.
  const Case cases[] = {
      {"eight alike, run of six suffices", 8, 6, 1, 30, repeat({4}, 8), 4},
      {"eight alike, run of seven cannot be seen", 8, 7, 1, 30, repeat({4}, 8), -1},
      {"eight alike, majority", 8, 7, 1, 8, repeat({4}, 8), 4},
      {"newest two -1", 5, 8, 1, 22, {-1, 3, 3, -1, -1}, -1},
      {"defaults: nine in a row", 30, 8, 1, 22, repeat({3}, 9), 3},
      {"defaults: eight in a row after -1", 30, 8, 1, 22, repeat({3}, 8), -1},
      {"defaults: 27 of 30 without a long run", 30, 8, 1, 22, mostlyThree, 3},
      {"defaults: half and half", 30, 8, 1, 22, repeat({3, 5}, 15), -1},
      {"index beyond the counters is not counted", 30, 8, 1, 22, repeat({45, 44}, 15), -1},
  };
  for (const Case& c : cases) {
    // A new manager for each case, since the filter remembers earlier values. The filter settings
    // take effect even though detection is switched off and there are no keyframes.
    vucRUD_PointingDetectionManager m;
    m.Configure(Section(false, c.buffer, c.consecutive, c.negative, c.majority), 300, 200, {},
                CameraSet());
    int32_t out = -2;
    for (int32_t raw : c.raws) out = m.FilterIndex(raw);
    EXPECT_EQ(out, c.expected) << c.name;
  }
}

TEST(PointingDetectionManager, DisabledOrUnconfiguredDoesNothing) {
  const cv::Mat print = PrintTexture(600, 400);
  cv::Mat frame = CameraFrame(print, Pose());
  IplImage header = cvIplImage(frame);
  vucRUD_PointingDetectionManager fresh;
  fresh.Update(0, true, Pose(), &header);
  EXPECT_EQ(fresh.GetPointedArea(), -1);
  EXPECT_EQ(fresh.GetCurrentPage(), -1);
  vusKeyframeDesc kf = FrontalKeyframe(print);
  // The keyframe is a valid page, so the page count of 0 comes from the disabled section alone.
  fresh.Configure(Section(false, 30, 8, 1, 22), kPlaneWidth, kPlaneHeight, {&kf}, CameraSet());
  EXPECT_EQ(fresh.GetPageCount(), 0);
  fresh.Update(0, true, Pose(), &header);
  EXPECT_EQ(fresh.GetCurrentPage(), -1);
}

TEST(PointingDetectionManager, ConfiguresFromTheTargetOfATrackingContext) {
  const cv::Mat print = PrintTexture(600, 400);
  vucTrackingContext context;
  auto target = std::make_unique<vucTargetConfig>();
  target->GetTargetTracking()->GetRecord().targetType = VU_TARGET_PLANAR;
  target->GetTargetTracking()->GetRecord().planeWidth = kPlaneWidth;
  target->GetTargetTracking()->GetRecord().planeHeight = kPlaneHeight;
  target->GetPointingDetection()->GetRecord() = Section(true, 30, 8, 1, 22);
  vucKeyframeManagerConfig* keyframes = target->GetKeyframeManager();
  keyframes->SetCameraRecord(ProcessCameraParameters());  // targets share the process camera
  // The mesh is set first because both keyframes below point at the copy held by the keyframe
  // manager.
  keyframes->SetMesh(*CreatePlaneMesh(kPlaneWidth, kPlaneHeight, 2, 2));
  vusKeyframeDesc plain = FrontalKeyframe(print);
  plain.mesh = &keyframes->GetMesh();
  plain.pointing->IsPointingDetectionKeyframe = false;
  vusKeyframeDesc page = FrontalKeyframe(print);
  page.name = "buttons";
  page.mesh = &keyframes->GetMesh();
  ASSERT_EQ(keyframes->AddKeyframe(plain), 0);
  // Keyframe and page numbers differ: this is keyframe 1 of the target, but page 0 of the pointing
  // manager, because the plain keyframe is skipped.
  ASSERT_EQ(keyframes->AddKeyframe(page), 1);
  ASSERT_EQ(context.AddTarget(target.release()), 0);

  vucRUD_PointingDetectionManager m;
  m.Configure(context, 0);
  ASSERT_EQ(m.GetPageCount(), 1);  // only the pointing keyframe is a page
  EXPECT_EQ(m.GetAreaCount(0), 3);
  EXPECT_EQ(m.GetAreaObjectString(0, 2), "next");
  ASSERT_NE(m.GetReferenceImage(0), nullptr);
  // Pixel positions are the zone's fraction of the reference image, truncated to int: 0.40 of 640
  // pixels is 256.
  EXPECT_EQ(m.GetAreaX(0, 1), static_cast<int>(m.GetReferenceImage(0)->width * kZones[1].u));

  vuLogCapture log;
  vuConsoleCapture console;
  // The context holds only target 0. A failed Configure also has to drop the earlier successful
  // setup, leaving the manager disabled.
  m.Configure(context, 4);
  // Nothing in the log: the cause on standard error.
  EXPECT_NE(console.Error().find("has no target 4"), std::string::npos) << console.Error();
  EXPECT_FALSE(log.Contains("has no target 4")) << log.Text();
  EXPECT_FALSE(m.IsEnabled());
}

TEST(PointingDetectionManager, CoveredButtonBecomesThePointedAreaAfterFiltering) {
  const cv::Mat print = PrintTexture(600, 400);
  vusKeyframeDesc kf = FrontalKeyframe(print);
  vucRUD_PointingDetectionManager m;
  // With a run length of 2, three equal raw indices in a row are needed before an area is
  // reported.
  vusRUD_PointingDetectionRecord section = Section(true, 6, 2, 1, 5);
  section.ptDetDebugMode = true;
  // Must exist before Configure, which opens the debug window.
  vuRecordingImageWindows windows;
  m.Configure(section, kPlaneWidth, kPlaneHeight, {&kf}, CameraSet());
  const vuRecordingImageWindows::Window& debugWindow = windows.windows["Current Rendered Image"];
  EXPECT_TRUE(debugWindow.open) << "the debug images' window";
  ASSERT_EQ(m.GetPageCount(), 1);
  ASSERT_EQ(m.GetAreaCount(0), 3);
  EXPECT_EQ(m.GetAreaObjectString(0, 1), "stop");

  const FptProjectionMatrix pose = Pose();
  cv::Mat frame = CameraFrame(print, pose);
  // The hand is placed with the same pose that drew the frame and that Update receives; a
  // different one would put it off the button.
  CoverZone(frame, print, pose, 1);
  IplImage header = cvIplImage(frame);
  vuLogCapture log;
  // The first pose test measures the origin's move from pixel (0, 0): too far.
  m.Update(0, true, pose, &header);
  EXPECT_EQ(m.GetPointedArea(), -1);
  std::vector<int32_t> areas;
  m.GetActivatedAreas(areas);
  EXPECT_TRUE(areas.empty());
  EXPECT_TRUE(log.Contains("PtDet Object def : Nothing."));
  // The pose no longer moves, so these three frames reach detection and supply the three equal
  // indices the filter needs. They also account for the three debug images, as the first frame
  // stopped at the pose test.
  for (int i = 0; i < 3; ++i) m.Update(0, true, pose, &header);
  EXPECT_EQ(m.GetPointedArea(), 1);
  EXPECT_EQ(m.GetCurrentPage(), 0);
  m.GetActivatedAreas(areas);
  EXPECT_EQ(areas, std::vector<int32_t>{1});
  EXPECT_TRUE(log.Contains("PtDet Object def : stop."));
  ASSERT_NE(m.GetDebugImage(0), nullptr);
  EXPECT_EQ(debugWindow.shows, 3) << "each detection's debug image";
  EXPECT_EQ(debugWindow.last.cols, m.GetDebugImage(0)->width);
  {
    // Deleting the detectors leaves the page of the last frame; it has no areas now.
    vucRUD_PointingDetectionManager cleared;
    cleared.Configure(Section(true, 30, 8, 1, 22), kPlaneWidth, kPlaneHeight, {&kf}, CameraSet());
    // Four frames are too few for this filter to report an area, yet the current page is already
    // known: the page does not wait for the filter.
    for (int i = 0; i < 4; ++i) cleared.Update(0, true, pose, &header);
    ASSERT_EQ(cleared.GetCurrentPage(), 0);
    cleared.ClearDetectors();
    EXPECT_EQ(cleared.GetCurrentPage(), 0);
    std::vector<int32_t> none;
    cleared.GetActivatedAreas(none);
    EXPECT_TRUE(none.empty());
  }

  // Lost tracking: two -1 in a row end the pointing.
  m.Update(0, false, pose, &header);
  m.Update(0, false, pose, &header);
  EXPECT_EQ(m.GetPointedArea(), -1);
  EXPECT_EQ(m.GetCurrentPage(), -1);
  // An unknown page is no pointing either.
  m.Update(3, true, pose, &header);
  m.Update(3, true, pose, &header);
  EXPECT_EQ(m.GetPointedArea(), -1);
}

// The programs that print the tracker's notices on the standard output get
// the debug lines there, in one line a frame.
TEST(PointingDetectionManager, DebugLinesGoToTheStandardOutputWhereTheProgramPrintsNotices) {
  const cv::Mat print = PrintTexture(600, 400);
  vusKeyframeDesc kf = FrontalKeyframe(print);
  // The switch is on only while the manager is constructed. Configure and Update run after it is
  // off again and still print to standard output, so the destination is fixed at construction.
  SetTrackerNoticesOnStandardOutput(true);
  vucRUD_PointingDetectionManager m;
  SetTrackerNoticesOnStandardOutput(false);
  vusRUD_PointingDetectionRecord section = Section(true, 6, 2, 1, 5);
  section.ptDetDebugMode = true;
  // Captured from before Configure, since the first expected line is printed there and the whole
  // output is compared.
  vuConsoleCapture console;
  vuLogCapture log;
  m.Configure(section, kPlaneWidth, kPlaneHeight, {&kf}, CameraSet());
  const FptProjectionMatrix pose = Pose();
  cv::Mat frame = CameraFrame(print, pose);
  IplImage header = cvIplImage(frame);
  // A single update, which the pose test turns down as in the previous test: the line names page 0
  // but object -1.
  m.Update(0, true, pose, &header);
  EXPECT_EQ(console.Out(),
            "ptDet debug mode enabled\n"
            "Planar Page   id : 0  PtDet Object id : -1  PtDet Object def: nothing\n");
  EXPECT_FALSE(log.Contains("ptDet debug mode enabled"));
  EXPECT_FALSE(log.Contains("PtDet Object"));
}

TEST(PointingDetectionManager, PoseMustBeCloseFrontalAndSteady) {
  const cv::Mat print = PrintTexture(120, 80);
  vusKeyframeDesc kf = FrontalKeyframe(print);
  // A page without zones still counts as a page, so index 0 stays valid for the pose checks.
  kf.pointing->zones.clear();
  vucRUD_PointingDetectionManager m;
  m.Configure(Section(true, 30, 8, 1, 22), kPlaneWidth, kPlaneHeight, {&kf}, CameraSet());
  const struct {
    const char* name;
    FptProjectionMatrix pose;
    bool suitable;
  } cases[] = {
      {"facing the plane", Pose(M_PI - 0.2, 0.3, 0.0, 0, 0, 600), true},
      {"beyond MaxZThreshold", Pose(M_PI - 0.2, 0.3, 0.0, 0, 0, 10001), false},
      {"first angle under the yaw limit", Pose(2.0, 0.3, 0.0, 0, 0, 600), false},
      {"second angle over the pitch limit", Pose(M_PI, 1.0, 0.0, 0, 0, 600), false},
  };
  for (const auto& c : cases) {
    // The result is ignored; the call only stores this pose's origin, so that the jump from the
    // previous case does not count as movement in the check that follows.
    m.IsPoseSuitable(c.pose, 0);  // same origin twice: no move
    EXPECT_EQ(m.IsPoseSuitable(c.pose, 0), c.suitable) << c.name;
  }
  // A move of the origin by more than MaxMoveThreshold pixels.
  m.IsPoseSuitable(Pose(M_PI, 0, 0, 0, 0, 600), 0);
  // 25 units at a distance of 600 with a focal length of 800 is 25 * 800 / 600 = 33.3 pixels. The
  // rejected pose still becomes the new reference, which is why the same pose passes on the next
  // call.
  EXPECT_FALSE(m.IsPoseSuitable(Pose(M_PI, 0, 0, 25, 0, 600), 0));  // 33 px
  EXPECT_TRUE(m.IsPoseSuitable(Pose(M_PI, 0, 0, 25, 0, 600), 0));
  m.SetMaxMoveThreshold(0, 40);
  // Moves back by the same 33 pixels, now within the limit of 40.
  EXPECT_TRUE(m.IsPoseSuitable(Pose(M_PI, 0, 0, 0, 0, 600), 0));
  EXPECT_FALSE(m.IsPoseSuitable(Pose(M_PI, 0, 0, 0, 0, 600), 1)) << "no such page";
}

TEST(PointingDetectionManager, ZonesGroupsAndAreaLookups) {
  const cv::Mat print = PrintTexture(600, 400);
  vusKeyframeDesc kf = FrontalKeyframe(print);
  kf.pointing->zones[2]->locU = 0.5f;
  // A list with a gap that leaves one area out, one with a bad piece and an empty piece, and one
  // naming an area the page with three zones does not have.
  const char* groupTexts[] = {"0,2", "1,x,2,,0", "7"};
  for (const char* text : groupTexts) {
    auto g = std::make_unique<vusPointingGroup>();
    g->groupString = text;
    kf.pointing->groups.push_back(std::move(g));
  }
  vucRUD_PointingDetectionManager m;
  vuLogCapture log;
  vuConsoleCapture console;
  m.Configure(Section(true, 30, 8, 1, 22), kPlaneWidth, kPlaneHeight, {&kf}, CameraSet());
  EXPECT_EQ(m.GetAreaX(0, 2), 320);  // 0.5 of the 640-pixel reference
  EXPECT_NE(console.Error().find("'x' is not an area index"), std::string::npos);
  EXPECT_FALSE(log.Contains("'x' is not an area index"));
  EXPECT_NE(console.Error().find("names area 7"), std::string::npos);
  EXPECT_FALSE(log.Contains("names area 7"));
  // Pieces up to the first empty one; one that is not a number reads as 0.
  ASSERT_NE(m.GetDetector(0), nullptr);
  // In the second text x reads as 0 and the empty piece ends the list, so the last 0 is never
  // reached. The third group loses its unknown area 7 but stays as an empty entry, so groups keep
  // their positions.
  const std::vector<std::vector<int32_t>> groups = {{0, 2}, {1, 0, 2}, {}};
  EXPECT_EQ(m.GetDetector(0)->GetGroups(), groups);

  const int x = m.GetAreaX(0, 0), y = m.GetAreaY(0, 0);
  const int w = m.GetAreaWidth(0, 0), h = m.GetAreaHeight(0, 0);
  EXPECT_EQ(m.FindAreaAt(0, x + 1, y + 1), 0);
  EXPECT_EQ(m.FindAreaAt(0, x, y + 1), -1) << "left edge is outside";
  EXPECT_EQ(m.FindAreaAt(0, x + 1, y), -1) << "top edge is outside";
  // Half a pixel inside the right and bottom edges still belongs to the area.
  EXPECT_EQ(m.FindAreaAt(0, x + w - 0.5, y + h - 0.5), 0);
  EXPECT_EQ(m.FindAreaAt(1, x + 1, y + 1), -1);
  // An unknown area answers 0, which is also a possible position, so only the message tells the
  // two apart.
  EXPECT_EQ(m.GetAreaX(0, 9), 0);
  EXPECT_NE(console.Error().find("has no area 9"), std::string::npos);
  EXPECT_FALSE(log.Contains("has no area 9"));

  // Area parameters apply on UpdateArea: no quality, no points.
  m.SetAreaIpQuality(0, 1, 0.0);
  m.UpdateArea(0, 1);
  EXPECT_NE(console.Error().find("gets no points"), std::string::npos);
  EXPECT_FALSE(log.Contains("gets no points"));
}

TEST(PointingDetectionManager, MoreThanThirtyAreasAreFiltered) {
  const cv::Mat print = PrintTexture(600, 400);
  vusKeyframeDesc kf = FrontalKeyframe(print);
  kf.pointing->zones.clear();
  // Eight columns and five rows. The steps of 0.1 and 0.2 exceed the zone size of 0.08 by 0.15, so
  // zones do not overlap, and the last one ends at 0.79 by 0.96, inside the print.
  for (int i = 0; i < 40; ++i) {
    auto z = std::make_unique<vusPointingZone>();
    z->locU = 0.1f * (i % 8) + 0.01f;
    z->locV = 0.2f * (i / 8) + 0.01f;
    z->width = 0.08f;
    z->height = 0.15f;
    kf.pointing->zones.push_back(std::move(z));
  }
  vucRUD_PointingDetectionManager m;
  // Run lengths of 40 cannot occur in a window of 30, which leaves the majority as the only way to
  // a decision.
  m.Configure(Section(true, 30, 40, 40, 22), kPlaneWidth, kPlaneHeight, {&kf}, CameraSet());
  ASSERT_EQ(m.GetAreaCount(0), 40);
  int32_t out = -2;
  // Index 12 comes at i = 0, 4, ..., 28, eight times, and 35 fills the other 22 places, exactly
  // the majority required.
  for (int i = 0; i < 30; ++i) out = m.FilterIndex(i % 4 == 0 ? 12 : 35);
  EXPECT_EQ(out, 35);
}

}  // namespace
