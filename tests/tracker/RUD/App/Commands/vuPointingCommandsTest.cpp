#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "geometry/Geometry/vuMesh3D.h"
#include "tests/tracker/RUD/App/Commands/vuCommandAppFixture.h"
#include "tests/tracker/RUD/PointingDetection/vuPointingFixtures.h"
#include "tracker/RUD/Config/vuRUD_KeyframeSections.h"
#include "tracker/RUD/Config/vuRUD_TargetSections.h"
#include "tracker/RUD/Config/vuTrackingModels.h"
#include "tracker/RUD/PointingDetection/vuRUD_PointingDetection.h"
#include "tracker/RUD/PointingDetection/vuRUD_PointingDetectionManager.h"
#include "tests/support/vuConsoleCapture.h"
#include "tracker/RUD/App/Commands/vuDebugViewCommands.h"

namespace {

using namespace vuPointingFixture;

// Target 0: keyframe 0 plain, keyframes 1 and 2 pointing (ranks 0 and 1),
// each page with the three buttons of the print.
class PointingCommands : public vuCommandAppFixture {
 protected:
  void StartWithPages() {
    Start({VU_TARGET_PLANAR, VU_TARGET_PLANAR}, [this](vucTargetConfig& t) {
      if (t.GetRecord().targetName != "Target0") return;
      t.GetTargetTracking()->GetRecord().planeWidth = kPlaneWidth;
      t.GetTargetTracking()->GetRecord().planeHeight = kPlaneHeight;
      vucKeyframeManagerConfig* keyframes = t.GetKeyframeManager();
      keyframes->SetCameraRecord(ProcessCameraParameters());
      keyframes->SetMesh(*CreatePlaneMesh(kPlaneWidth, kPlaneHeight, 2, 2));
      for (const char* name : {"plain", "buttons", "more"}) {
        vusKeyframeDesc kf = FrontalKeyframe(print);
        kf.name = name;
        kf.mesh = &keyframes->GetMesh();
        kf.pointing->IsPointingDetectionKeyframe = std::string(name) != "plain";
        ASSERT_GE(keyframes->AddKeyframe(kf), 0);
      }
    });
  }
  int32_t Zones(int32_t rank) {
    return static_cast<int32_t>(
        Target(0).GetKeyframeManager()->GetPointingKeyframe(rank)->pointing->zones.size());
  }
  std::string ZoneText(int32_t rank, int32_t zone) {
    const std::string fields = ";0;" + std::to_string(rank) + ";" + std::to_string(zone);
    return Get("GetPosXZonePointingDetection" + fields) + " " +
           Get("GetPosYZonePointingDetection" + fields) + " " +
           Get("GetWidthZonePointingDetection" + fields) + " " +
           Get("GetHeightZonePointingDetection" + fields);
  }

  const cv::Mat print = PrintTexture(600, 400);
};

TEST_F(PointingCommands, ZonesAreReadByRankAmongThePointingKeyframes) {
  StartWithPages();
  EXPECT_EQ("3", Get("GetNbZonePointingDetection;0;0"));
  EXPECT_EQ("0.400000 0.550000 0.240000 0.320000", ZoneText(0, 1));
  EXPECT_EQ("0.700000 0.150000 0.220000 0.320000", ZoneText(1, 2));
  // Rank 2 (only two pointing keyframes), other targets, zones and indices: no answer.
  for (const char* command :
       {"GetNbZonePointingDetection;0;2", "GetNbZonePointingDetection;0;-1",
        "GetNbZonePointingDetection;1;0", "GetNbZonePointingDetection;2;0",
        "GetPosXZonePointingDetection;0;0;3", "GetHeightZonePointingDetection;0;0;-1",
        "GetWidthZonePointingDetection;-1;0;0", "GetPosYZonePointingDetection;0;x;0"})
    EXPECT_EQ("", Get(command)) << command;
}

TEST_F(PointingCommands, DrawnZoneIsNormalisedClippedAndAdded) {
  StartWithPages();
  struct Case {
    double x0, y0, x1, y1;
    const char* zone;  // added zone as "u v w h", null when nothing is added
  };
  const Case cases[] = {
      {0.5, 0.5, 0.2, 0.9, "0.200000 0.500000 0.300000 0.400000"},   // dragged up-left
      {0.9, 0.1, 1.3, 0.3, "0.900000 0.100000 0.100000 0.200000"},   // cut at the right edge
      {-0.1, 0.2, 0.3, 0.5, "0.000000 0.200000 0.300000 0.300000"},  // started left of the image
      {0.3, 0.7, 0.6, 1.2, "0.300000 0.700000 0.300000 0.300000"},   // cut at the bottom
      {0.5, 0.5, 0.506, 0.9, nullptr},                               // too narrow
      {0.5, 0.5, 0.7, 0.495, nullptr},                               // too low
      {1.5, 0.5, 1.7, 0.7, nullptr},                                 // wholly right of the image
      {0.2, -0.6, 0.4, -0.1, nullptr},                               // wholly above it
  };
  for (const Case& c : cases) {
    const int32_t before = Zones(1);
    Set("SetDrawCurrentZonePointing;true;" + std::to_string(c.x0) + ";" + std::to_string(c.y0));
    Set("DrawCurrentZonePointing;" + std::to_string(c.x1) + ";" + std::to_string(c.y1));
    const bool reconfigured = Reconfigures("AddZonePointingDetection;0;1");
    const std::string at = std::to_string(c.x0) + "," + std::to_string(c.y0);
    EXPECT_EQ(c.zone != nullptr, reconfigured) << at;
    if (!c.zone) {
      EXPECT_EQ(before, Zones(1)) << at;
      continue;
    }
    ASSERT_EQ(before + 1, Zones(1)) << at;
    EXPECT_EQ(c.zone, ZoneText(1, before)) << at;
    const vusPointingZone& added =
        *Target(0).GetKeyframeManager()->GetPointingKeyframe(1)->pointing->zones.back();
    EXPECT_EQ(9, added.corrWinSizeLoc);
    EXPECT_EQ(13, added.corrWinSizeDec);
    EXPECT_DOUBLE_EQ(0.6, added.detectionThreshold);
    EXPECT_EQ("", added.objectString);
  }
  EXPECT_EQ(3, Zones(0));  // rank 0 untouched

  // The drawn zone keeps its normalised start and size, but not the edge cuts.
  Set("SetDrawCurrentZonePointing;TRUE;-0.1;0.5");
  Set("DrawCurrentZonePointing;-0.4;0.2");
  Set("AddZonePointingDetection;0;0");
  const vusPointingZoneDrawing& drawn = app.GetPointingZoneDrawing();
  EXPECT_TRUE(drawn.show);
  EXPECT_DOUBLE_EQ(0.0, drawn.x);
  EXPECT_NEAR(0.2, drawn.y, 1e-12);
  EXPECT_NEAR(-0.1, drawn.width, 1e-12);  // 0.3 less the part left of the image
  EXPECT_NEAR(0.3, drawn.height, 1e-12);
  EXPECT_EQ(3, Zones(0));  // so little is left that nothing was added
}

TEST_F(PointingCommands, AddingToAMissingTargetOrRankChangesNothing) {
  StartWithPages();
  Set("SetDrawCurrentZonePointing;true;0.1;0.1");
  Set("DrawCurrentZonePointing;0.5;0.5");
  for (const char* command : {"AddZonePointingDetection;0;2", "AddZonePointingDetection;0;-1",
                              "AddZonePointingDetection;1;0", "AddZonePointingDetection;-1;0",
                              "AddZonePointingDetection;5;0", "AddZonePointingDetection;0;"})
    EXPECT_FALSE(Reconfigures(command)) << command;
  EXPECT_EQ(3, Zones(0));
  EXPECT_EQ(3, Zones(1));
  // The drawn zone was not normalised by a refused command either.
  EXPECT_DOUBLE_EQ(0.4, app.GetPointingZoneDrawing().width);
}

TEST_F(PointingCommands, DeleteRemovesOneZoneAndMoveChangesNone) {
  StartWithPages();
  Set("MoveZonePointing;0.5;0.5;0;0;1");
  EXPECT_EQ("0.400000 0.550000 0.240000 0.320000", ZoneText(0, 1));
  for (const char* command :
       {"DeleteZonePointing;0;0;3", "DeleteZonePointing;0;0;-1", "DeleteZonePointing;0;2;0",
        "DeleteZonePointing;1;0;0", "DeleteZonePointing;0;0;"})
    EXPECT_FALSE(Reconfigures(command)) << command;
  EXPECT_EQ(3, Zones(0));

  EXPECT_TRUE(Reconfigures("DeleteZonePointing;0;0;1"));
  ASSERT_EQ(2, Zones(0));
  EXPECT_EQ("0.700000 0.150000 0.220000 0.320000", ZoneText(0, 1));  // "next" moved down
  EXPECT_EQ(3, Zones(1));
}

}  // namespace

namespace {

// The running detectors of object 0: its pointing detection renders each page
// frontally, as wide as the keyframe camera (640) and as high as the plane's
// proportions make it (200 * 640 / 300).
class RunningPointingCommands : public PointingCommands {
 protected:
  void SetUp() override {
    StartWithPages();
    Target(0).GetPointingDetection()->GetRecord().usePointingDetection = true;
    ReconfigureObject(app, 0);
    ASSERT_NE(nullptr, app.GetTrackingManager()->GetObject(0)->GetPointingDetection());
  }
  static std::string Click(double u, double v, int32_t rank) {
    return "IsClickOnPointingZone;" + std::to_string(u) + ";" + std::to_string(v) + ";0;" +
           std::to_string(rank);
  }
  static constexpr int32_t kImageWidth = 640;
  static constexpr int32_t kImageHeight = 426;
};

TEST_F(RunningPointingCommands, ImageSizesByRankForTheWidthAndByKeyframeForTheHeight) {
  EXPECT_EQ(std::to_string(kImageWidth), Get("GetWidthImageRenderForPointing;0;0"));
  EXPECT_EQ(std::to_string(kImageWidth), Get("GetWidthImageRenderForPointing;0;1"));
  EXPECT_EQ(std::to_string(kImageHeight), Get("GetHeightImageRenderForPointing;0;1"));
  EXPECT_EQ(std::to_string(kImageHeight), Get("GetHeightImageRenderForPointing;0;2"));
  for (const char* command :
       {"GetHeightImageRenderForPointing;0;0",  // keyframe 0 is no pointing keyframe
        "GetHeightImageRenderForPointing;0;3", "GetWidthImageRenderForPointing;0;2",
        "GetWidthImageRenderForPointing;0;-1", "GetWidthImageRenderForPointing;1;0",
        "GetWidthImageRenderForPointing;-1;0"})
    EXPECT_EQ("", Get(command)) << command;
}

TEST_F(RunningPointingCommands, ClickIsScaledByTheImageOfItsRankAndFollowsZoneChanges) {
  // Button centres as fractions of the page: both coordinates scale by the
  // image of rank 0, although keyframe 0 has no image at all.
  for (int32_t z = 0; z < 3; ++z)
    EXPECT_EQ(std::to_string(z),
              Get(Click(kZones[z].u + kZones[z].w / 2, kZones[z].v + kZones[z].h / 2, 0)))
        << z;
  EXPECT_EQ("-1", Get(Click(0.5, 0.5, 0)));  // between the buttons
  EXPECT_EQ("-1", Get(Click(0.5, 0.02, 1)));

  // A zone added or deleted is seen by the running detector at once.
  Set("SetDrawCurrentZonePointing;true;0.1;0.9");
  Set("DrawCurrentZonePointing;0.3;0.7");
  Set("AddZonePointingDetection;0;0");
  EXPECT_EQ("3", Get(Click(0.2, 0.8, 0)));
  EXPECT_EQ("-1", Get(Click(0.2, 0.8, 1)));
  Set("DeleteZonePointing;0;0;0");
  EXPECT_EQ("-1", Get(Click(0.2, 0.26, 0)));
  EXPECT_EQ("2", Get(Click(0.2, 0.8, 0)));

  for (const char* command :
       {"IsClickOnPointingZone;0.2;0.26;0;2", "IsClickOnPointingZone;0.2;0.26;1;0",
        "IsClickOnPointingZone;x;0.26;0;0"})
    EXPECT_EQ("", Get(command)) << command;
}

TEST_F(RunningPointingCommands, GroupSelectionNeedsADetectorOfThatRank) {
  log.Clear();
  vuConsoleCapture console;
  Set("setPointingGroup;1;menu");
  Set("setPointingGroup;1;");
  EXPECT_EQ(0, Count("command ignored"));
  EXPECT_EQ("", console.Error());
  Set("setPointingGroup;2;menu");
  Set("setPointingGroup;-1;");
  // The refusals' causes on standard error only.
  const std::string errors = console.Error();
  for (const char* cause : {"no pointing detector 2", "no pointing detector -1"})
    EXPECT_NE(std::string::npos, errors.find(cause)) << errors;
  EXPECT_EQ(0, Count("command ignored"));
  EXPECT_EQ("1", Get(Click(kZones[1].u + 0.01f, kZones[1].v + 0.01f, 1)));
}

// Refusals of a missing target, pointing keyframe, zone or pointing image:
// no answer, their causes on standard error only.
TEST_F(RunningPointingCommands, RefusalsAreToldOnStandardErrorOnly) {
  log.Clear();
  vuConsoleCapture console;
  for (const char* command :
       {"GetNbZonePointingDetection;0;5", "GetPosXZonePointingDetection;0;0;9",
        "GetWidthImageRenderForPointing;0;2", "GetNbZonePointingDetection;7;0"})
    EXPECT_EQ("", Get(command)) << command;
  const std::string errors = console.Error();
  for (const char* cause :
       {"GetNbZonePointingDetection: target 0 has no pointing keyframe 5, command ignored",
        "GetPosXZonePointingDetection: pointing keyframe 0 of target 0 has no zone 9",
        "GetWidthImageRenderForPointing: object 0 has no pointing image 2",
        "GetNbZonePointingDetection: no target 7, command ignored"})
    EXPECT_NE(std::string::npos, errors.find(cause)) << cause << "\n" << errors;
  EXPECT_EQ(0, Count("command ignored")) << log.Text();
}

// The application's pointing operations that no command reaches: the zone
// being drawn, the zones and settings of a target (the object watches what
// they change at once) and a page's zone count.
TEST_F(RunningPointingCommands, OperationsNoCommandReaches) {
  app.SetCurrentZone(0.1, 0.2, 0.3, -0.4);
  app.SetCurrentZoneShow(true);
  double x = 0, y = 0, w = 0, h = 0;
  app.GetCurrentZone(x, y, w, h);
  EXPECT_EQ((std::vector<double>{0.1, 0.2, 0.3, -0.4}), (std::vector<double>{x, y, w, h}));
  EXPECT_EQ("True", app.GetCurrentZoneShow());
  app.SetCurrentZoneShow(false);
  EXPECT_EQ("False", app.GetCurrentZoneShow());

  EXPECT_EQ(3, app.GetPointingZoneCount(0, 1));
  for (const auto& missing : {std::make_pair(0, 2), std::make_pair(0, -1), std::make_pair(1, 0),
                              std::make_pair(5, 0)})
    EXPECT_EQ(-1, app.GetPointingZoneCount(missing.first, missing.second)) << missing.first;

  const vusPointingZone* zone = app.GetPointingZone(0, 0, 0);
  ASSERT_NE(nullptr, zone);
  EXPECT_FLOAT_EQ(kZones[0].u, zone->locU);
  EXPECT_EQ(nullptr, app.GetPointingZone(0, 0, 3));
  EXPECT_EQ(nullptr, app.GetPointingZone(0, 2, 0));
  vusPointingZone moved = *zone;
  moved.locU = 0.1f;
  moved.locV = 0.7f;
  moved.width = 0.2f;
  moved.height = 0.2f;
  EXPECT_EQ("-1", Get(Click(0.2, 0.8, 0)));
  ASSERT_TRUE(app.SetPointingZone(0, 0, 0, moved));
  EXPECT_EQ("0", Get(Click(0.2, 0.8, 0)));
  EXPECT_FALSE(app.SetPointingZone(0, 0, 3, moved));

  const vusRUD_PointingDetectionRecord* settings = app.GetPointingDetectionSettings(0);
  ASSERT_NE(nullptr, settings);
  EXPECT_TRUE(settings->usePointingDetection);
  EXPECT_EQ(nullptr, app.GetPointingDetectionSettings(4));
  vusRUD_PointingDetectionRecord off = *settings;
  off.usePointingDetection = false;
  ASSERT_TRUE(app.SetPointingDetectionSettings(0, off));
  EXPECT_FALSE(Target(0).GetPointingDetection()->GetRecord().usePointingDetection);
  EXPECT_EQ(nullptr, app.GetTrackingManager()->GetObject(0)->GetPointingDetection());
  EXPECT_FALSE(app.SetPointingDetectionSettings(4, off));
}

// Object 0's detectors marked as not yet made are made again by the next
// frame's update, from the target's configuration as it stands then.
TEST_F(RunningPointingCommands, RearmedDetectorsAreMadeOnTheNextFrame) {
  vucRUD_PointingDetectionManager* pointing =
      app.GetTrackingManager()->GetObject(0)->GetPointingDetection();
  ASSERT_TRUE(pointing->AreDetectorsMade());
  ASSERT_EQ(2, pointing->GetPageCount());
  Target(0).GetKeyframeManager()->GetKeyframeDesc(2)->pointing->IsPointingDetectionKeyframe =
      false;
  RearmPointingDetectors(app);
  EXPECT_FALSE(pointing->AreDetectorsMade());
  EXPECT_EQ(2, pointing->GetPageCount());  // until the next frame
  cv::Mat frame(480, 640, CV_8UC1, cv::Scalar(60));
  IplImage header = cvIplImage(frame);
  pointing->Update(0, false, Pose(), &header);
  EXPECT_TRUE(pointing->AreDetectorsMade());
  EXPECT_EQ(1, pointing->GetPageCount());
}

// A page whose keyframe gives no reference image still has its detector, and
// the command reaches it.
TEST_F(RunningPointingCommands, ADetectorWithoutReferenceImageTakesTheCommand) {
  vusKeyframeDesc* page = Target(0).GetKeyframeManager()->GetPointingKeyframe(1);
  page->camera.width = 0;  // no reference can be rendered
  auto group = std::make_unique<vusPointingGroup>();
  group->groupString = "0,1";
  page->pointing->groups.push_back(std::move(group));
  ReconfigureObject(app, 0);
  vucRUD_PointingDetectionManager* pointing =
      app.GetTrackingManager()->GetObject(0)->GetPointingDetection();
  ASSERT_EQ(2, pointing->GetPageCount());
  auto* detector = const_cast<vucRUD_PointingDetection*>(pointing->GetDetector(1));
  ASSERT_EQ(nullptr, detector->GetReferenceImage());
  detector->SelectGroup(0);
  ASSERT_TRUE(detector->IsGroupSelected());
  Set("setPointingGroup;1;");
  EXPECT_FALSE(detector->IsGroupSelected());
}

}  // namespace
