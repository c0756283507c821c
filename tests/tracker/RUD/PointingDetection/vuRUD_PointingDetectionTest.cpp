/*
 * Checks the detection of covered buttons on a printed plane, by CPU and by GPU, against rendered
 * camera frames. MakeDetector sets a detector up on a keyframe and lays the fixture's zones over
 * its reference picture. A test then renders the print at a pose, covers zones at that same pose,
 * runs Process and reads the states back through Activated. The AreaDescriptor fixture leaves out
 * camera and rectification: it calls Init on a reference image, which fixes the points, and then
 * Detect or LocalizePoint on altered images of it. Results belong to the last frame processed, so
 * the order of calls within a test matters.
 */
#include "tracker/RUD/PointingDetection/vuRUD_PointingDetection.h"

#include <gtest/gtest.h>

#include "tests/tracker/RUD/PointingDetection/vuPointingFixtures.h"
#include "tests/geometry/Geometry/vuGLTestContext.h"
#include "tracker/RUD/PointingDetection/vuRUD_PointingDetectionCPU.h"
#include "tracker/RUD/PointingDetection/vuRUD_PointingDetectionGPU.h"
#include "vuConsoleCapture.h"
#include "vuLogCapture.h"

namespace {

using namespace vuPointingFixture;

// A detector set up on a keyframe, with the three buttons as areas.
enum class Rectify { Cpu, CpuNeighbourhoods, Gpu };

// Zones are stored as fractions of the reference picture, whose size is known only after Setup, so
// Setup must come before GetReferenceSize and that before AddArea. The products are truncated: at
// a height of 426, a zone starting at 0.55 begins at row int(234.3) = 234.
std::unique_ptr<vucRUD_PointingDetection> MakeDetector(const vusKeyframeDesc& kf, Rectify how) {
  std::unique_ptr<vucRUD_PointingDetection> d;
  if (how == Rectify::Gpu)
    d = std::make_unique<vucRUD_PointingDetectionGPU>();
  else
    d = std::make_unique<vucRUD_PointingDetectionCPU>(how == Rectify::CpuNeighbourhoods);
  d->Setup(kf, kPlaneWidth, kPlaneHeight, CameraSet());
  double W = 0, H = 0;
  d->GetReferenceSize(W, H);
  // Starting from an empty list makes the index of an area equal to the index of its zone in
  // kZones, which the tests rely on when they compare indices.
  d->ClearAreas();
  for (const Zone& z : kZones)
    d->AddArea(int(W * z.u), int(H * z.v), int(W * z.w), int(H * z.h), 9, 13, 0.6, 0.6, 13, 0.01,
               7, 0.6, z.name);
  return d;
}

// Lists the indices in ascending order, so a result can be compared directly with a literal such
// as {1, 2}. It reads the states the last detection left and runs none itself.
std::vector<int> Activated(const vucRUD_PointingDetection& d) {
  std::vector<int> on;
  for (int i = 0; i < d.GetAreaCount(); ++i)
    if (d.IsActivated(i)) on.push_back(i);
  return on;
}

// One detector per setup sees the clear frame and then the three covered ones. A state left over
// from an earlier frame would therefore show up as a second activated area.
TEST(PointingDetection, CoveringAButtonActivatesItAndOnlyIt) {
  // The GPU detector draws into the current context, as on a tracking thread;
  // its framebuffer holds the largest picture rendered (the reference view).
  vuGLTestContext gl(640, 480);
  VU_REQUIRE_GL(gl);
  const cv::Mat print = PrintTexture(600, 400);
  const FptProjectionMatrix pose = Pose();
  struct Setup {
    const char* name;
    vusKeyframeDesc keyframe;
    Rectify how;
  } setups[] = {
      {"frontal picture, whole frame rectified", FrontalKeyframe(print), Rectify::Cpu},
      {"frontal picture, button neighbourhoods only", FrontalKeyframe(print),
       Rectify::CpuNeighbourhoods},
      {"keyframe taken at a pose", PosedKeyframe(print, Pose(M_PI - 0.05, -0.08, 0.0, 0, 0, 650)),
       Rectify::CpuNeighbourhoods},
      {"frontal picture rectified on the GPU", FrontalKeyframe(print), Rectify::Gpu},
      {"keyframe taken at a pose, on the GPU",
       PosedKeyframe(print, Pose(M_PI - 0.05, -0.08, 0.0, 0, 0, 650)), Rectify::Gpu},
  };
  for (Setup& s : setups) {
    auto d = MakeDetector(s.keyframe, s.how);
    double W = 0, H = 0;
    d->GetReferenceSize(W, H);
    EXPECT_EQ(W, 640) << s.name;  // the keyframe camera's width
    // With an aspect of 3:2, as the 600 x 400 print has, 640 x 2 / 3 = 426.67, cut to 426.
    EXPECT_EQ(H, 426) << s.name;  // with the plane's aspect
    // An area without points never activates, so the clear-frame check below would pass for the
    // wrong reason if the points were missing.
    for (int i = 0; i < 3; ++i) EXPECT_GE(d->GetArea(i)->GetPointCount(), 10) << s.name;

    cv::Mat clear = CameraFrame(print, pose);
    // The header shares the pixels of the matrix and copies nothing, so the matrix has to stay
    // alive and keep its buffer while the header is in use.
    IplImage header = cvIplImage(clear);
    EXPECT_EQ(d->Process(&header, pose, VU_PTDET_SEARCH_FROM_DECLAR_ORDER), -1) << s.name;
    EXPECT_TRUE(Activated(*d).empty()) << s.name;

    for (int z = 0; z < 3; ++z) {
      cv::Mat covered = CameraFrame(print, pose);
      CoverZone(covered, print, pose, z);
      IplImage h = cvIplImage(covered);
      EXPECT_EQ(d->Process(&h, pose, VU_PTDET_SEARCH_FROM_DECLAR_ORDER), z) << s.name;
      // The return value alone is not enough: in declaration order the first activated area wins,
      // so with z = 0 a wrongly activated area 2 would still give 0.
      EXPECT_EQ(Activated(*d), std::vector<int>{z}) << s.name;
    }
  }
}

// Keeps one frame with areas 1 and 2 covered throughout, so that changes in the results come from
// the search mode or the groups alone.
TEST(PointingDetection, SearchModesChooseAmongActivatedAreas) {
  const cv::Mat print = PrintTexture(600, 400);
  const FptProjectionMatrix pose = Pose();
  auto d = MakeDetector(FrontalKeyframe(print), Rectify::CpuNeighbourhoods);
  cv::Mat frame = CameraFrame(print, pose);
  CoverZone(frame, print, pose, 1);  // locV 0.55
  CoverZone(frame, print, pose, 2);  // locV 0.15
  IplImage header = cvIplImage(frame);
  // An unknown mode affects only the choice: the areas are still tested and keep their states.
  // SelectArea can then choose among them below without another frame.
  d->Process(&header, pose, 99);
  ASSERT_EQ(Activated(*d), (std::vector<int>{1, 2}));
  EXPECT_EQ(d->GetSelectedArea(), -1) << "unknown mode";
  // With both areas activated, the downside search expects the smaller locV (0.15, area 2) and the
  // upside search the larger (0.55, area 1). Mode 3 is as unknown as 99 and gives -1.
  const struct {
    int32_t mode;
    int expected;
  } cases[] = {{VU_PTDET_SEARCH_FROM_DOWNSIDE, 2},
               {VU_PTDET_SEARCH_FROM_UPSIDE, 1},
               {VU_PTDET_SEARCH_FROM_DECLAR_ORDER, 1},
               {3, -1}};
  for (const auto& c : cases) EXPECT_EQ(d->SelectArea(c.mode), c.expected) << c.mode;

  // A group of areas 0 and 2 leaves area 1 untested; entries that name no area are dropped.
  vuLogCapture log;
  vuConsoleCapture console;
  // With three areas the valid indices are 0 to 2, so 7 and -1 are dropped and the first group
  // becomes {0, 2}.
  d->SetGroups({{0, 2, 7, -1}, {1}});
  EXPECT_NE(console.Error().find("names area 7"), std::string::npos) << console.Error();
  EXPECT_FALSE(log.Contains("names area 7")) << log.Text();
  d->SelectGroup(0);
  d->Process(&header, pose, VU_PTDET_SEARCH_FROM_DECLAR_ORDER);
  // Area 1 is still covered and was activated by the Process before. Its absence shows that an
  // area left untested also loses its old state.
  EXPECT_EQ(Activated(*d), std::vector<int>{2});
  d->SelectGroup(5);  // no such group: the selection stays
  d->Process(&header, pose, VU_PTDET_SEARCH_FROM_DECLAR_ORDER);
  EXPECT_EQ(Activated(*d), std::vector<int>{2});
  // Replacing the groups keeps the selection: the list that holds it again applies it.
  d->SelectGroup(1);
  // Selection 1 has no entry in a list of one group, so no group applies and all areas are tested,
  // giving {1, 2}. The two-group list set next has an entry 1 again and narrows the test to area
  // 1.
  d->SetGroups({{0}});
  d->Process(&header, pose, VU_PTDET_SEARCH_FROM_DECLAR_ORDER);
  EXPECT_EQ(Activated(*d), (std::vector<int>{1, 2}));
  d->SetGroups({{0, 2}, {1}});
  d->Process(&header, pose, VU_PTDET_SEARCH_FROM_DECLAR_ORDER);
  EXPECT_EQ(Activated(*d), std::vector<int>{1});
  d->ClearGroupSelection();
  d->Process(&header, pose, VU_PTDET_SEARCH_FROM_DECLAR_ORDER);
  EXPECT_EQ(Activated(*d), (std::vector<int>{1, 2}));
  // Clearing the areas leaves the last selection as it was.
  EXPECT_EQ(d->SelectArea(VU_PTDET_SEARCH_FROM_DOWNSIDE), 2);
  d->ClearAreas();
  EXPECT_EQ(d->GetAreaCount(), 0);
  // The kept index 2 no longer names an area, so after ClearAreas a caller has to check it against
  // GetAreaCount before passing it to GetArea.
  EXPECT_EQ(d->GetSelectedArea(), 2);
}

// Pins the exact border of the part that is rectified per area: columns from u - 7 up to, but not
// including, u + width + 6, and rows likewise. That is 13 more than the area's own size in each
// direction.
TEST(PointingDetection, NeighbourhoodsReachTheMarginBeforeAndTheLargerWindowPast) {
  // Windows 9 and 13: margin 7 before the area, 13 - 7 = 6 past its end.
  const cv::Mat print = PrintTexture(600, 400);
  const FptProjectionMatrix pose = Pose();
  auto d = MakeDetector(FrontalKeyframe(print), Rectify::CpuNeighbourhoods);
  const vucRUD_AreaDescriptor& area = *d->GetArea(0);
  ASSERT_EQ(area.GetMargin(), 7);
  ASSERT_EQ(area.GetMaxWindow(), 13);
  const IplImage* current = nullptr;
  // Two uniform frames of different grey mark what is rewritten: a pixel reads 200 only if the
  // second frame reached it, while one outside the neighbourhoods does not take the new value.
  for (const double grey : {50.0, 200.0}) {
    cv::Mat frame(kFrameHeight, kFrameWidth, CV_8U, cv::Scalar(grey));
    IplImage header = cvIplImage(frame);
    current = d->Detect(&header, pose);
  }
  // The picture is read after the loop, when both frames are gone, so it has to lie in memory that
  // the detector holds.
  ASSERT_NE(current, nullptr);
  const cv::Mat rectified = cv::cvarrToMat(current);
  const int u = area.GetLocU(), v = area.GetLocV();
  // Probing along the middle of the area keeps the other coordinate well inside the neighbourhood,
  // so only the border under test decides the result.
  const int midU = u + area.GetWidth() / 2, midV = v + area.GetHeight() / 2;
  const int endU = u + area.GetWidth(), endV = v + area.GetHeight();
  const struct {
    int offset;  // before the start (negative) or past the end
    bool refreshed;
  } cases[] = {{-8, false}, {-7, true}, {5, true}, {6, false}};
  for (const auto& c : cases) {
    // The end is exclusive: endU is the first column past the area, so offset 5 is the sixth
    // column past it, the last one refreshed.
    const int column = c.offset < 0 ? u + c.offset : endU + c.offset;
    const int row = c.offset < 0 ? v + c.offset : endV + c.offset;
    EXPECT_EQ(rectified.at<uint8_t>(midV, column) == 200, c.refreshed) << "column " << c.offset;
    EXPECT_EQ(rectified.at<uint8_t>(row, midU) == 200, c.refreshed) << "row " << c.offset;
  }
}

TEST(PointingDetection, AreasOutOfViewAreSkipped) {
  const cv::Mat print = PrintTexture(600, 400);
  // Close up and shifted: the left button leaves the camera image.
  const FptProjectionMatrix pose = Pose(M_PI, 0.0, 0.0, -60.0, 0.0, 420.0);
  auto d = MakeDetector(FrontalKeyframe(print), Rectify::CpuNeighbourhoods);
  cv::Mat frame = CameraFrame(print, pose);
  // The button out of view is covered too, so it could activate if it were tested. The empty
  // result then shows that it was skipped.
  CoverZone(frame, print, pose, 0);
  IplImage header = cvIplImage(frame);
  d->Process(&header, pose, VU_PTDET_SEARCH_FROM_DECLAR_ORDER);
  EXPECT_TRUE(d->GetArea(0)->IsOutOfView(pose, kPlaneWidth, kPlaneHeight, 640, 480));
  EXPECT_TRUE(Activated(*d).empty());
}

TEST(PointingDetection, DebugImageShowsAreasInTheirState) {
  const cv::Mat print = PrintTexture(600, 400);
  const FptProjectionMatrix pose = Pose();
  auto d = MakeDetector(FrontalKeyframe(print), Rectify::Cpu);
  // There is no picture until DrawDebugImage has run. It is called after Process below because the
  // colours show the states of that frame.
  EXPECT_EQ(d->GetDebugImage(), nullptr);
  cv::Mat frame = CameraFrame(print, pose);
  CoverZone(frame, print, pose, 1);
  IplImage header = cvIplImage(frame);
  d->Process(&header, pose, 0);
  d->DrawDebugImage();
  ASSERT_NE(d->GetDebugImage(), nullptr);
  const cv::Mat debug = cv::cvarrToMat(d->GetDebugImage());
  ASSERT_EQ(debug.channels(), 3);
  // Top edges (points drawn over them aside): the covered button red, the others blue.
  for (int i = 0; i < 3; ++i) {
    const vucRUD_AreaDescriptor& a = *d->GetArea(i);
    // The channels are in blue, green, red order, so (0, 0, 255) is red.
    const cv::Vec3b expected = i == 1 ? cv::Vec3b(0, 0, 255) : cv::Vec3b(255, 0, 0);
    int matching = 0;
    for (int x = a.GetLocU(); x <= a.GetLocU() + a.GetWidth(); ++x)
      matching += debug.at<cv::Vec3b>(a.GetLocV(), x) == expected;
    // Leaves room for points drawn over the edge: for a width of 100, more than 75 of the 101
    // pixels visited must have the colour.
    EXPECT_GT(matching, a.GetWidth() * 3 / 4) << i;
  }
}

// Area descriptor alone, on a reference image and shifted copies of it.
class AreaDescriptor : public ::testing::Test {
 protected:
  void SetUp() override {
    m_reference = PrintTexture(200, 150, 3);
    // The header points into m_reference, so a test that alters the image has to work on a clone.
    m_header = cvIplImage(m_reference);
  }
  vusAreaParameters Parameters(int u, int v, int w, int h) {
    vusAreaParameters p;
    p.locU = u;
    p.locV = v;
    p.width = w;
    p.height = h;
    p.objectString = "area";
    return p;
  }
  cv::Mat m_reference;
  IplImage m_header;
};

// Without texture there is nothing to track. An area with no points stays off rather than counting
// as one whose points are all lost.
TEST_F(AreaDescriptor, UniformPrintHasNoPointsAndNeverActivates) {
  cv::Mat plain(150, 200, CV_8UC1, cv::Scalar(140));
  IplImage header = cvIplImage(plain);
  vucRUD_AreaDescriptor area;
  area.Init(Parameters(40, 40, 60, 60), &header);
  EXPECT_EQ(area.GetPointCount(), 0);
  EXPECT_FALSE(area.Detect(&header));
}

TEST_F(AreaDescriptor, PointsKeepTheMarginAndSearchTriesOffsetsMinusSixToPlusFive) {
  vucRUD_AreaDescriptor area;
  area.Init(Parameters(0, 0, 200, 150), &m_header);
  ASSERT_GT(area.GetPointCount(), 20);
  EXPECT_EQ(area.GetMargin(), 7);
  for (int i = 0; i < area.GetPointCount(); ++i) {
    const vusAreaPoint& p = area.GetReferencePoint(i);
    // The bounds are strict: with the area spanning the whole 200 pixels, x runs from 8 to 192.
    EXPECT_GT(p.x, 7);
    EXPECT_LT(p.x, 200 - 7);
    EXPECT_GT(p.y, 7);
    EXPECT_LT(p.y, 150 - 7);
  }
  struct Case {
    int shift;
    bool reachable;
  } cases[] = {{5, true}, {-6, true}, {6, false}};
  for (const Case& c : cases) {
    cv::Mat moved(m_reference.size(), CV_8UC1, cv::Scalar(0));
    // Moves the content right by c.shift. Whole-pixel shifts with nearest-neighbour sampling keep
    // the grey values unchanged, so a point within reach has an exact match.
    const cv::Mat m = (cv::Mat_<double>(2, 3) << 1, 0, c.shift, 0, 1, 0);
    cv::warpAffine(m_reference, moved, m, moved.size(), cv::INTER_NEAREST, cv::BORDER_REPLICATE);
    IplImage header = cvIplImage(moved);
    int exact = 0, found = 0;
    for (int i = 0; i < area.GetPointCount(); ++i) {
      const vusAreaPoint& p = area.GetReferencePoint(i);
      if (p.x + c.shift < 20 || p.x + c.shift > 180) continue;  // away from the image border
      if (!area.LocalizePoint(i, &header)) continue;
      ++found;
      if (area.GetCurrentPoint(i).x == p.x + c.shift && area.GetCurrentPoint(i).y == p.y) ++exact;
    }
    // Within reach, each point found must sit at its shifted place. At a shift of 6 a point may
    // still match some similar spot, so only exact hits are ruled out and the number found is left
    // open.
    if (c.reachable) {
      EXPECT_GT(found, 10) << c.shift;
      EXPECT_EQ(exact, found) << c.shift;
    } else {
      EXPECT_EQ(exact, 0) << c.shift;
    }
  }
}

TEST_F(AreaDescriptor, ConfirmedFractionBelowTheThresholdActivates) {
  vucRUD_AreaDescriptor area;
  vusAreaParameters p = Parameters(20, 20, 160, 110);
  area.Init(p, &m_header);
  ASSERT_GT(area.GetPointCount(), 10);
  EXPECT_FALSE(area.Detect(&m_header));
  for (int i = 0; i < area.GetPointCount(); ++i) EXPECT_TRUE(area.IsConfirmed(i));
  // Cover the left half: the points there are lost, and their centroid lies there.
  cv::Mat covered = m_reference.clone();
  covered(cv::Rect(0, 0, 100, 150)).setTo(170);
  IplImage header = cvIplImage(covered);
  int right = 0;
  // The cover ends at x = 100, and points just right of it may have part of their window covered.
  // Only those beyond 110 are counted as surely confirmed.
  for (int i = 0; i < area.GetPointCount(); ++i) right += area.GetReferencePoint(i).x > 110;
  const double fraction = double(right) / area.GetPointCount();
  // If the fraction were 0.5, a threshold of 0.45 keeps the area off and one of 0.65 activates it.
  // The upper step is wider because points between 100 and 110 may be confirmed as well, raising
  // the real fraction.
  area.SetDetectionThreshold(fraction - 0.05);
  area.Init(area.GetParameters(), &m_header);
  EXPECT_FALSE(area.Detect(&header)) << "more than the threshold still confirmed";
  EXPECT_LT(area.GetLostCentroidX(), 100.0);
  area.SetDetectionThreshold(fraction + 0.15);
  area.Init(area.GetParameters(), &m_header);
  EXPECT_TRUE(area.Detect(&header));
}

TEST_F(AreaDescriptor, CornerAtExactlyTheImageWidthIsInView) {
  vucRUD_AreaDescriptor area;
  area.Init(Parameters(100, 0, 100, 50), &m_header);
  // Plane as wide as the reference (200 units), camera mapping u = X + 100.
  FptProjectionMatrix p;
  p.fx = p.fy = 1.0;
  p.cx = 100.0;
  p.cy = 75.0;
  // At depth 1 and focal length 1, the area's right edge at X = 200 - 100 = 100 lands on u = 100 +
  // 100 = 200. R negates y, so the plane's edge Y = 75 lands on v = -75 + 75 = 0, and only the
  // right side is at the limit.
  const double R[9] = {1, 0, 0, 0, -1, 0, 0, 0, 1}, T[3] = {0, 0, 1};
  p.SetPose(R, T);
  EXPECT_FALSE(area.IsOutOfView(p, 200.0, 150.0, 200, 150));  // right corner at u = 200
  EXPECT_TRUE(area.IsOutOfView(p, 200.0, 150.0, 199, 150));
}

// A negative search area tries no candidate: every point is lost, so the area
// fires whenever it is looked at.
TEST_F(AreaDescriptor, NegativeSearchAreaTriesNoCandidate) {
  vusAreaParameters p = Parameters(20, 20, 160, 110);
  p.searchAreaSize = -4;
  vucRUD_AreaDescriptor area;
  area.Init(p, &m_header);
  // Tells this case from an area without points, which would not fire.
  ASSERT_GT(area.GetPointCount(), 10);
  for (int i = 0; i < area.GetPointCount(); ++i) EXPECT_FALSE(area.LocalizePoint(i, &m_header));
  EXPECT_TRUE(area.Detect(&m_header));  // the reference itself, nothing covered
}

// A four-channel keyframe is read with channel 0 as red, as a three-channel one.
TEST(PointingDetection, FourChannelKeyframeIsGreyWithChannelZeroRed) {
  for (int channels : {3, 4}) {
    // Only channel 0 differs from zero among the colours, so the grey value shows which weight it
    // was given. The fourth value is used by the four-channel image alone.
    cv::Mat colour(400, 600, CV_8UC(channels), cv::Scalar(200, 0, 0, 255));
    vusKeyframeDesc kf = FrontalKeyframe(PrintTexture(600, 400));
    IplImage header = cvIplImage(colour);
    kf.SetImage(&header);
    vucRUD_PointingDetectionCPU detector(false);
    detector.Setup(kf, kPlaneWidth, kPlaneHeight, CameraSet());
    const IplImage* reference = detector.GetReferenceImage();
    ASSERT_NE(reference, nullptr) << channels;
    const cv::Mat grey = cv::cvarrToMat(reference);
    // 0.299 x 200 (red), not 0.114 x 200 (blue).
    EXPECT_NEAR(grey.at<uint8_t>(grey.rows / 2, grey.cols / 2), 60, 1) << channels;
  }
}

TEST_F(AreaDescriptor, UnusableParametersGiveNoPoints) {
  struct Case {
    const char* name;
    void (*change)(vusAreaParameters&);
  } cases[] = {
      {"zero window", [](vusAreaParameters& p) { p.corrWinSizeLoc = 0; }},
      {"no quality", [](vusAreaParameters& p) { p.ipQuality = 0.0; }},
      {"outside the image", [](vusAreaParameters& p) { p.locU = 500; }},
  };
  for (const Case& c : cases) {
    vusAreaParameters p = Parameters(20, 20, 100, 100);
    // Each case spoils a single field of otherwise usable parameters, so the missing points can be
    // put down to that field.
    c.change(p);
    vuLogCapture log;
    // The captures have to exist before Init, which is the call that reports the cause.
    vuConsoleCapture console;
    vucRUD_AreaDescriptor area;
    area.Init(p, &m_header);
    EXPECT_EQ(area.GetPointCount(), 0) << c.name;
    // Told on standard error only.
    EXPECT_NE(console.Error().find("gets no points"), std::string::npos) << c.name;
    EXPECT_FALSE(log.Contains("gets no points")) << c.name;
    EXPECT_FALSE(area.Detect(&m_header)) << c.name;
  }
}

// A rectified frame of another size than the reference is not tested; a
// keyframe that gives no reference size sets nothing up. Both causes go to
// standard error only.
TEST_F(AreaDescriptor, OtherSizesAreToldOnStandardErrorOnly) {
  vucRUD_AreaDescriptor area;
  area.Init(Parameters(20, 20, 100, 100), &m_header);
  // With points present, the refusal below must come from the size and not from an empty area.
  ASSERT_GT(area.GetPointCount(), 0);
  cv::Mat smaller = m_reference(cv::Rect(0, 0, 100, 75)).clone();
  IplImage small = cvIplImage(smaller);
  vuLogCapture log;
  vuConsoleCapture console;
  EXPECT_FALSE(area.Detect(&small));
  vucRUD_PointingDetectionCPU detector(false);
  // A plane width of zero leaves no aspect to derive a reference size from.
  detector.Setup(FrontalKeyframe(PrintTexture(600, 400)), 0.0, kPlaneHeight, CameraSet());
  for (const char* cause : {"the rectified frame is 100 x 75", "gives no reference size"}) {
    EXPECT_NE(console.Error().find(cause), std::string::npos) << console.Error();
    EXPECT_FALSE(log.Contains(cause)) << log.Text();
  }
}

}  // namespace
