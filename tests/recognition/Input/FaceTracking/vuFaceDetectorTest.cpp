/*
 * Drives the face detector through Init, Detect and ComputePose on drawn pictures, and checks how
 * target sections become its parameters. The fixture holds one use of the process-wide face
 * manager, whose handle count shows when detectors come and go. Detection builds up over frames:
 * regions are cleared, exclusions are added again, then Detect runs, and a face is accepted only
 * after it has held still long enough. A pose is read after such an acceptance.
 */
#include "recognition/Input/FaceTracking/vuFaceDetector.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/core/types_c.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "geometry/Geometry/vuMesh3DTextured.h"
#include "recognition/Input/FaceTracking/vuFaceManager.h"
#include "tests/recognition/Input/FaceTracking/vuFaceFixtures.h"
#include "tracker/RUD/Config/vuRUD_TargetSections.h"
#include "tracker/RUD/KeyframeRenders/vuKfRenderMesh3D.h"
#include "vuConsoleCapture.h"
#include "vuLogCapture.h"
#include "vuTestCamera.h"

namespace {

// The focal length of 800 pixels enters the depth expected in the pose test, and the principal
// point is the image centre, where that test draws its face.
vusCameraParameters Camera() {
  return vuTest::Pinhole(640, 480, 800, 800, 320, 240);
}

// The scale factor 180 is the numerator of the expected depth: focal length times 180 over the
// face width in pixels.
vucDetecParamFace Params(int32_t type, const std::string& cascade) {
  vucDetecParamFace p;
  p.engineType = type;
  p.headCascadeFile = cascade;
  p.faceScaleFactor = 180;
  p.targetName = "head";
  return p;
}

class FaceDetector : public vuFaceManagerUse {};

TEST_F(FaceDetector, InitFailsForUnknownEnginesAndUnloadableHeadModels) {
  const vusCameraParameters camera = Camera();
  {
    // The inner block ends the detector's life before the count is read again. A detector whose
    // Init failed still holds its handle until it is destroyed.
    vucFaceDetector d;
    EXPECT_EQ(d.GetKind(), VU_DETECTOR_KIND_FACE);
    vucDetecParamFace p = Params(6, FaceCascadeFile());
    EXPECT_FALSE(d.Init(0, &p, "", "", &camera));
    EXPECT_FALSE(d.IsInitialised());
    EXPECT_EQ(m->GetHandleCount(), 1u);
  }
  EXPECT_EQ(m->GetHandleCount(), 0u) << "the handle goes with the detector";

  vucFaceDetector d;
  vucDetecParamFace p = Params(2, FaceCascadeFile());
  p.headModelFile = "/nonexistent/head.wrl";
  vuLogCapture log;
  vuConsoleCapture console;
  EXPECT_FALSE(d.Init(0, &p, "", "", &camera));
  // Named on standard error only.
  EXPECT_NE(console.Error().find("head model '/nonexistent/head.wrl'"), std::string::npos) << console.Error();
  EXPECT_FALSE(log.Contains("head model")) << log.Text();
  // Missing parameters are refused on the same detector, after an Init that has already failed.
  EXPECT_FALSE(d.Init(0, nullptr, "", "", &camera));
  EXPECT_NE(console.Error().find("Init without face parameters"), std::string::npos) << console.Error();
  EXPECT_FALSE(log.Contains("Init without face parameters")) << log.Text();
}

// Init makes a mesh renderer holding a textured copy of the head model, the
// camera and the camera's image size as its output size; the detector's mesh
// is the renderer's.
TEST_F(FaceDetector, TheHeadModelLivesInAMeshRenderer) {
  // The process id keeps test programs running at the same time out of each other's folder.
  const std::string dir =
      std::filesystem::temp_directory_path() / ("vu_face_detector_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  {
    std::ofstream vertices(dir + "/head.txt"), triangles(dir + "/head.txt.tri");
    // One vertex per line here; the .tri file beside it names the corners of two triangles by
    // vertex index, from 0.
    vertices << "-30 -30 20\n30 -30 20\n0 0 0\n0 40 15\n";
    triangles << "0 1 2\n1 3 2\n";
  }
  vusCameraParameters camera = Camera();
  // The current set is half the size Camera() asks for, so the 320 x 240 output and the focal
  // length of 400 show that the renderer takes its values from this set.
  camera.current = vuTest::PinholeSet(320, 240, 400, 400, 160, 120);
  struct Case {
    std::string model;
    bool hasMesh;
  } cases[] = {{dir + "/head.txt", true}, {"", false}};
  for (const Case& c : cases) {
    vucFaceDetector d;
    vucDetecParamFace p = Params(2, "");
    p.headModelFile = c.model;
    ASSERT_TRUE(d.Init(0, &p, "", "", &camera)) << c.model;
    auto* renderer = dynamic_cast<vucKfRenderMesh3D*>(d.GetRenderer());
    ASSERT_NE(renderer, nullptr) << c.model;
    EXPECT_EQ(renderer->GetOutputWidth(), 320);
    EXPECT_EQ(renderer->GetOutputHeight(), 240);
    EXPECT_EQ(d.GetProjection(), renderer->GetProjection());
    EXPECT_DOUBLE_EQ(renderer->GetProjection()->fx, 400);
    EXPECT_DOUBLE_EQ(renderer->GetProjection()->cy, 120);
    EXPECT_EQ(d.GenerateMesh(), renderer->GetMesh());
    // An empty model name is no error: Init succeeds and the renderer exists, but its mesh is
    // null, so the vertex checks are passed over.
    if (!c.hasMesh) {
      EXPECT_EQ(d.GenerateMesh(), nullptr);
      continue;
    }
    vucMesh3DTextured* mesh = renderer->GetMesh();
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->GetNbVertices(), 4u);
    EXPECT_NE(mesh->GetTexCoords(), nullptr);
    // Vertices are packed as x, y, z, so index 3 * 3 + 1 = 10 is the y of the fourth vertex, 40 in
    // the file.
    EXPECT_EQ(mesh->GetVertices()[3 * 3 + 1], 40.0);
  }
  std::filesystem::remove_all(dir);
}

// Init accepts an empty cascade name, so a successful Init does not mean that faces can be found.
// Eight frames are more than the six after which the same picture is accepted when a cascade is
// given.
TEST_F(FaceDetector, WithoutHeadCascadeTheEngineIsNeverReady) {
  const vusCameraParameters camera = Camera();
  vucFaceDetector d;
  vucDetecParamFace p = Params(2, "");
  ASSERT_TRUE(d.Init(0, &p, "", "", &camera));
  EXPECT_TRUE(d.IsInitialised());
  EXPECT_EQ(d.GetName(), "head");
  cv::Mat picture = DrawFacePicture(640, 480, 320, 240, 120);
  IplImage header = IplHeader(picture);
  for (int i = 0; i < 8; ++i) EXPECT_FALSE(d.Detect(&header, i, nullptr));
}

TEST_F(FaceDetector, PoseOfAFaceThatHeldStill) {
  const vusCameraParameters camera = Camera();
  vucFaceDetector d;
  vucDetecParamFace p = Params(2, FaceCascadeFile());
  ASSERT_TRUE(d.Init(0, &p, "", "", &camera));
  cv::Mat picture = DrawFacePicture(640, 480, 320, 240, 120);
  IplImage header = IplHeader(picture);
  int accepted = -1;
  // Stops at the first accepted frame, so that the pose read below belongs to it; ten frames bound
  // the wait.
  for (int frame = 0; frame < 10 && accepted < 0; ++frame) {
    d.ClearExcludedRegions();  // the tracking manager does this before each frame
    if (d.Detect(&header, frame, nullptr)) accepted = frame;
  }
  EXPECT_EQ(accepted, 5) << "the sixth steady frame is accepted";
  double R[9], T[3];
  ASSERT_TRUE(d.ComputePose(R, T));
  // The engine wrote the pose into the renderer's projection record.
  ASSERT_NE(d.GetRenderer(), nullptr);
  double rendererR[9], rendererT[3];
  d.GetRenderer()->GetProjection()->GetPose(rendererR, rendererT);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(rendererT[k], T[k]) << k;
  IplROI roi = d.GetFaceRegion(640, 480);
  EXPECT_EQ(roi.coi, 0);
  // Depth follows from the region's width: a face 120 pixels wide would lie at 800 * 180 / 120 =
  // 1200.
  EXPECT_NEAR(T[2], 800.0 * 180 / roi.width, 1e-3);
  EXPECT_NEAR(roi.xOffset + roi.width / 2, 320, 15);

  // A frame without a face leaves the pose in place.
  cv::Mat blank(480, 640, CV_8UC1, cv::Scalar(100));
  IplImage blankHeader = IplHeader(blank);
  d.ClearExcludedRegions();
  EXPECT_FALSE(d.Detect(&blankHeader, 11, nullptr));
  double R2[9], T2[3];
  d.ComputePose(R2, T2);
  EXPECT_EQ(T2[2], T[2]);
  EXPECT_EQ(d.GetDetectQuality(), 0.0);
  vusFaceLandmarks landmarks;
  // 77 is a marker: it survives only if GetLandmarks leaves the caller's record unwritten.
  landmarks.x[0] = 77;
  d.GetLandmarks(landmarks);
  EXPECT_EQ(landmarks.x[0], 77) << "cascade engines give no landmarks";
  EXPECT_DOUBLE_EQ(d.GetMeshScaleX(), 1.0);
}

TEST_F(FaceDetector, ExcludedFrameRegionsCoverTheFaceInTheTurnedImage) {
  // A face upright once the frame is turned a quarter clockwise (code 1): in
  // the turned 480 x 640 image it sits at (360, 160), in the frame at (160, 119).
  cv::Mat upright = DrawFacePicture(480, 640, 360, 160, 120), picture;
  cv::rotate(upright, picture, cv::ROTATE_90_COUNTERCLOCKWISE);
  IplImage header = IplHeader(picture);
  const vusCameraParameters camera = Camera();
  vucFaceDetector d;
  vucDetecParamFace p = Params(2, FaceCascadeFile());
  p.rotationCode = 1;
  ASSERT_TRUE(d.Init(0, &p, "", "", &camera));
  // The tracked face's box in frame pixels keeps the engine off it.
  for (int frame = 0; frame < 8; ++frame) {
    d.ClearExcludedRegions();
    // The box spans 85 to 235 across and 45 to 195 down, around the face at (160, 119) in the
    // frame. The engine searches the turned image, so the box must be turned with it to cover the
    // face there.
    d.AddExcludedRegion(85, 45, 150, 150);
    EXPECT_FALSE(d.Detect(&header, frame, nullptr)) << frame;
  }
  int accepted = -1;
  for (int frame = 0; frame < 8 && accepted < 0; ++frame) {
    d.ClearExcludedRegions();
    d.AddExcludedRegion(400, 300, 150, 150);  // another face elsewhere
    if (d.Detect(&header, frame, nullptr)) accepted = frame;
  }
  // Index 5 is the sixth frame of this loop, so the eight excluded frames before it counted
  // nothing towards a steady face.
  EXPECT_EQ(accepted, 5) << "found once nothing excludes it";
}

// Sets section fields to values that can be told apart and looks for them under the parameters'
// own names, such as newInitDelay 9 arriving as stableFrameThreshold 9.
TEST_F(FaceDetector, ParametersComeFromTheTargetSections) {
  vucTargetConfig target;
  target.GetRecord().targetName = "visitor";
  target.GetTargetTracking()->GetRecord().model = "head.wrl";
  vusRUD_FaceTrackingRecord& f = target.GetFaceTracking()->GetRecord();
  f.typeAutoInit = 1;
  f.faceImageRotate = 3;
  // The record's field is unsigned; with all bits set it must arrive as -1 in the signed
  // headBox[1].
  f.faceHeadPosXMax = 0xFFFFFFFFu;
  f.minFaceSize = 40;
  f.newInitDelay = 9;
  std::unique_ptr<vucDetecParams> made = CreateFaceDetectorParams(target, 3, {});
  auto* p = dynamic_cast<vucDetecParamFace*>(made.get());
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->targetName, "visitor");
  EXPECT_EQ(p->headModelFile, "head.wrl");
  // No cascade is set above, so this name is what the parameters hold by default.
  EXPECT_EQ(p->headCascadeFile, "haarcascade_frontalface_alt2.xml");
  EXPECT_EQ(p->engineType, 1);
  EXPECT_EQ(p->rotationCode, 3);
  EXPECT_EQ(p->headBox[1], -1);
  EXPECT_EQ(p->minFaceWidth, 40);
  EXPECT_EQ(p->stableFrameThreshold, 9);
  EXPECT_STREQ(FaceDetectorSectionName, "[FACE]");
  EXPECT_NE(CreateFaceDetector(), nullptr);
}

}  // namespace
