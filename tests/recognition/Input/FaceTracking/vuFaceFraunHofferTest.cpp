#include "recognition/Input/FaceTracking/vuFaceFraunHoffer.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/core/core_c.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "geometry/Geometry/FptProjectionMatrix.h"
#include "geometry/Geometry/vuMesh3D.h"
#include "platform/vuPlatformSharedLibrary.h"
#include "recognition/Input/FaceTracking/vuFaceDetector.h"
#include "recognition/Input/FaceTracking/vuFaceManager.h"
#include "tests/recognition/Input/FaceTracking/fixtures/vuFaceLibraryDouble.h"
#include "tests/recognition/Input/FaceTracking/vuFaceFixtures.h"
#include "vuConsoleCapture.h"
#include "vuLogCapture.h"
#include "vuRunProgram.h"
#include "vuTestCamera.h"

namespace {

const std::string kDoubles = VU_FACE_LIBRARY_DOUBLES;

// Test control of the stand-in library, loaded from its folder: the engine's
// load of the same file shares its state.
class FaceLibraryDouble {
 public:
  FaceLibraryDouble() {
    std::string error;
    m_handle = PlatformLoadLibrary((kDoubles + "/complete/Shore110.so").c_str(), &error);
    if (!m_handle) return;
    setFaces = reinterpret_cast<ShoreDoubleSetFacesFunction>(
        PlatformGetLibrarySymbol(m_handle, "ShoreDouble_SetFaces", &error));
    getRecord = reinterpret_cast<ShoreDoubleGetRecordFunction>(
        PlatformGetLibrarySymbol(m_handle, "ShoreDouble_GetRecord", &error));
    reset = reinterpret_cast<ShoreDoubleResetFunction>(
        PlatformGetLibrarySymbol(m_handle, "ShoreDouble_Reset", &error));
    refuseEngines = reinterpret_cast<ShoreDoubleRefuseEnginesFunction>(
        PlatformGetLibrarySymbol(m_handle, "ShoreDouble_RefuseEngines", &error));
    if (reset) reset();
  }
  ~FaceLibraryDouble() { PlatformFreeLibrary(m_handle, nullptr); }
  bool Ok() const { return setFaces && getRecord && reset && refuseEngines; }
  ShoreDoubleRecord Record() const {
    ShoreDoubleRecord r;
    getRecord(&r);
    return r;
  }

  ShoreDoubleSetFacesFunction setFaces = nullptr;
  ShoreDoubleGetRecordFunction getRecord = nullptr;
  ShoreDoubleResetFunction reset = nullptr;
  ShoreDoubleRefuseEnginesFunction refuseEngines = nullptr;

 private:
  void* m_handle = nullptr;
};

class FaceFraunHoffer : public ::testing::Test {
 protected:
  void SetUp() override { vucFaceFraunHoffer::SetLibraryFolder(kDoubles + "/complete"); }
  void TearDown() override { vucFaceFraunHoffer::SetLibraryFolder(""); }
};

ShoreDoubleFace Face(float left, float top, float right, float bottom, const char* type = "Face.Front") {
  ShoreDoubleFace f{};
  f.type = type;
  f.left = left;
  f.top = top;
  f.right = right;
  f.bottom = bottom;
  f.hasLeftEye = f.hasRightEye = f.hasNose = f.hasMouth = 1;
  const float cx = (left + right) / 2, cy = (top + bottom) / 2;
  const float points[5][2] = {{cx + 20, cy - 10}, {cx - 20, cy - 10}, {cx, cy + 5}, {cx + 15, cy + 25},
                              {cx - 15, cy + 25}};
  for (int k = 0; k < 2; ++k) {
    f.leftEye[k] = points[0][k];
    f.rightEye[k] = points[1][k];
    f.nose[k] = points[2][k];
    f.leftMouth[k] = points[3][k];
    f.rightMouth[k] = points[4][k];
  }
  return f;
}

TEST_F(FaceFraunHoffer, LoadsOnlyAnAcceptedLibrary) {
  struct Case {
    std::string folder;
    bool ready;
    const char* message;
  } cases[] = {
      {kDoubles + "/none", false, "the face library Shore110.dll cannot be loaded"},
      {kDoubles + "/incomplete", false, "lacks the function Shore_MarkerY"},
      {kDoubles + "/old", false, "has interface version 2 where 1 is needed"},
      {kDoubles + "/complete", true, nullptr},
  };
  for (const Case& c : cases) {
    vucFaceFraunHoffer::SetLibraryFolder(c.folder);
    vuLogCapture log;
    vuConsoleCapture console;
    vucFaceFraunHoffer engine;
    EXPECT_EQ(engine.IsReady(), c.ready) << c.folder;
    EXPECT_EQ(engine.HasFaceEngine(), c.ready) << c.folder;
    // The causes of a library not used reach standard error only.
    if (c.message) {
      EXPECT_NE(console.Error().find(c.message), std::string::npos) << console.Error();
      EXPECT_FALSE(log.Contains(c.message)) << log.Text();
    }
    // Without a library or a face engine no frame is ever searched.
    cv::Mat frame(48, 64, CV_8UC1, cv::Scalar(90));
    IplImage ipl = cvIplImage(frame);
    vucFaceExcludedList excluded;
    if (!c.ready) {
      EXPECT_FALSE(engine.DetectLandmarks(&ipl, excluded));
    }
  }
  // By default the bare name: the program's folder, then the system loader.
  vucFaceFraunHoffer::SetLibraryFolder("");
  EXPECT_EQ(vucFaceFraunHoffer::LibraryFile(), "Shore110.dll");
}

// With no folder set the library is found by the system loader: this test
// program, run again with the stand-in's folder on the loader's path, loads
// it (the program's own folder holds none).
TEST_F(FaceFraunHoffer, TheSystemLoaderFindsTheLibrary) {
  vucFaceFraunHoffer::SetLibraryFolder("");
  if (std::getenv("VU_FACE_LIBRARY_CHILD")) {
    vucFaceFraunHoffer engine;
    EXPECT_TRUE(engine.IsReady());
    return;
  }
  {
    vuLogCapture log;
    vucFaceFraunHoffer engine;
    EXPECT_FALSE(engine.IsReady());
  }
  char self[4096];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(length, 0);
  self[length] = '\0';
  vuTest::ProgramRun child({self, "--gtest_filter=FaceFraunHoffer.TheSystemLoaderFindsTheLibrary"},
                           {{"LD_LIBRARY_PATH", kDoubles + "/complete"}, {"VU_FACE_LIBRARY_CHILD", "1"}});
  ASSERT_TRUE(child.Started());
  const int status = child.Finish();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << child.Output() << child.Errors();
  EXPECT_NE(child.Output().find("[  PASSED  ] 1 test"), std::string::npos) << child.Output();
}

TEST_F(FaceFraunHoffer, RegistersModelsAndCreatesItsEngineThroughTheLibrary) {
  FaceLibraryDouble library;
  ASSERT_TRUE(library.Ok());
  {
    vucFaceFraunHoffer engine;
    ASSERT_TRUE(engine.IsReady());
    const ShoreDoubleRecord r = library.Record();
    EXPECT_STREQ(r.models,
                 "LE7C;Mouth16x12_2007_03_07_005300_5_S98;MT7C;Nose_2006_09_21_123828_5_S98;RE7C;");
    EXPECT_STREQ(r.callText,
                 "CreateFaceEngine(  \n0,\nfalse,\n1,\n0,\n15,\ntrue,\nfalse,\nfalse,\nfalse,\nfalse,\n"
                 "false,\ntrue,\ntrue)\n");
    EXPECT_EQ(r.enginesCreated, 1u);
  }
  EXPECT_EQ(library.Record().enginesDeleted, 1u);

  // A library that creates no engine: ready, yet no frame finds a face.
  library.refuseEngines(1);
  {
    vuLogCapture log;
    vuConsoleCapture console;
    vucFaceFraunHoffer engine;
    EXPECT_TRUE(engine.IsReady());
    EXPECT_FALSE(engine.HasFaceEngine());
    EXPECT_NE(console.Error().find("did not create its face engine"), std::string::npos)
        << console.Error();
    EXPECT_FALSE(log.Contains("did not create its face engine")) << log.Text();
    const ShoreDoubleFace face = Face(100, 100, 200, 200);
    library.setFaces(&face, 1);
    cv::Mat frame(480, 640, CV_8UC1, cv::Scalar(100));
    IplImage ipl = cvIplImage(frame);
    vucFaceExcludedList excluded;
    EXPECT_FALSE(engine.DetectLandmarks(&ipl, excluded));
    EXPECT_EQ(library.Record().processCalls, 0u);
  }
  library.refuseEngines(0);

  // Through the face manager, types 4 and 5 are ready with the library.
  vucFaceManager* manager = vucFaceManager::GetInstance();
  const int32_t handle = manager->CreateFaceRecognizer();
  for (int32_t type : {4, 5}) {
    ASSERT_TRUE(manager->SetTypeFaceEngine(handle, type));
    EXPECT_TRUE(manager->IsDetectorReady(handle)) << type;
  }
  manager->DestroyFaceRecognizer(handle);
  vucFaceManager::ReleaseInstance();
}

TEST(FaceFraunHofferText, CreateFaceEngineText) {
  const bool flags[8] = {true, false, false, false, false, false, true, true};
  EXPECT_EQ(vucFaceFraunHoffer::CreateFaceEngineText(2.5f, true, 30, 0.25f, -3, flags),
            "CreateFaceEngine(  \n2.5,\ntrue,\n30,\n0.25,\n-3,\ntrue,\nfalse,\nfalse,\nfalse,\nfalse,\n"
            "false,\ntrue,\ntrue)\n");
  struct Bad {
    float a;
    uint32_t c;
    float d;
  } bad[] = {{-0.5f, 1, 0}, {10.5f, 1, 0}, {0, 31, 0}, {0, 1, -1}};
  for (const Bad& b : bad)
    EXPECT_EQ(vucFaceFraunHoffer::CreateFaceEngineText(b.a, false, b.c, b.d, 15, flags), "") << b.a << " " << b.c;
  EXPECT_NE(vucFaceFraunHoffer::CreateFaceEngineText(10, false, 30, 0, 15, flags), "");
}

TEST_F(FaceFraunHoffer, ChoosesTheLargestFrontalFaceNotExcluded) {
  FaceLibraryDouble library;
  ASSERT_TRUE(library.Ok());
  vucFaceFraunHoffer engine;
  cv::Mat frame = DrawFacePicture(640, 480, 320, 240, 120);
  IplImage ipl = cvIplImage(frame);

  // Areas 5000 (50 x 100) and 8000 (80 x 100); the larger one is centred in an
  // excluded rectangle; a bigger profile face never counts.
  const ShoreDoubleFace faces[] = {Face(400, 300, 800, 700, "Face.Left"), Face(100, 100, 150, 200),
                                   Face(300, 100, 380, 200)};
  library.setFaces(faces, 3);
  vucFaceExcludedList excluded;
  excluded.Add({330, 140, 20, 20});
  ASSERT_TRUE(engine.DetectLandmarks(&ipl, excluded));
  EXPECT_EQ(engine.GetFaceRect().x, 100);
  EXPECT_EQ(engine.GetFaceRect().width, 50);
  EXPECT_EQ(engine.GetFaceRect().height, 100);
  EXPECT_EQ(excluded.Count(), 2);
  EXPECT_EQ(engine.GetLandmarks().leftEye.x, 145);
  EXPECT_EQ(engine.GetLandmarks().rightMouth.y, 175);
  // The image reached the library as it is, grey, row by row.
  ShoreDoubleRecord r = library.Record();
  EXPECT_EQ(r.width, 640u);
  EXPECT_EQ(r.height, 480u);
  EXPECT_EQ(r.planes, 1u);
  EXPECT_EQ(r.pixelFeed, 1);
  EXPECT_EQ(r.lineFeed, static_cast<int32_t>(frame.step[0]));
  EXPECT_EQ(r.planeFeed, 0);
  EXPECT_STREQ(r.colorSpace, "GRAYSCALE");
  EXPECT_EQ(r.pixelSum, static_cast<uint64_t>(cv::sum(frame)[0]));

  // A face lacking a landmark: no detection, the stable run ends, yet its
  // rectangle is excluded for the frame's other detectors.
  ShoreDoubleFace partial = Face(100, 100, 200, 200);
  partial.hasNose = 0;
  library.setFaces(&partial, 1);
  excluded.Clear();
  EXPECT_FALSE(engine.DetectLandmarks(&ipl, excluded));
  EXPECT_EQ(excluded.Count(), 1);
  EXPECT_EQ(engine.GetStableCount(), 0);
  // Nothing found at all.
  library.setFaces(nullptr, 0);
  EXPECT_FALSE(engine.DetectLandmarks(&ipl, excluded));
  EXPECT_EQ(excluded.Count(), 1);
  // A searched image turned a quarter: the library sees it upright.
  engine.SetRotationCode(1);
  EXPECT_FALSE(engine.DetectLandmarks(&ipl, excluded));
  r = library.Record();
  EXPECT_EQ(r.width, 480u);
  EXPECT_EQ(r.height, 640u);
  EXPECT_EQ(r.firstPixel, frame.at<uchar>(479, 0));
}

TEST_F(FaceFraunHoffer, LandmarksMapBackToTheFrame) {
  FaceLibraryDouble library;
  ASSERT_TRUE(library.Ok());
  cv::Mat frame(480, 640, CV_8UC1, cv::Scalar(100));
  IplImage ipl = cvIplImage(frame);
  ShoreDoubleFace face = Face(50, 20, 150, 120);
  face.nose[0] = 100;
  face.nose[1] = 50;
  library.setFaces(&face, 1);
  struct Case {
    int32_t code;
    int32_t x, y;
  } cases[] = {{0, 100, 50}, {1, 50, 380}, {2, 540, 430}, {3, 590, 100}};
  for (const Case& c : cases) {
    vucFaceFraunHoffer engine;
    engine.SetRotationCode(c.code);
    vucFaceExcludedList excluded;
    ASSERT_TRUE(engine.DetectLandmarks(&ipl, excluded)) << c.code;
    int32_t points[10] = {};
    engine.GetLandmarkPoints(points);
    EXPECT_EQ(points[0], c.x) << c.code;
    EXPECT_EQ(points[1], c.y) << c.code;
    if (c.code == 0) {
      // Nose, left mouth corner, right mouth corner, left eye, right eye.
      const int32_t expected[10] = {100, 50, 115, 95, 85, 95, 120, 60, 80, 60};
      for (int i = 0; i < 10; ++i) EXPECT_EQ(points[i], expected[i]) << i;
    }
  }
}

// A head model (millimetres, nose tip at the origin, eyes and mouth behind
// it) seen by a 640 x 480 camera at about 600 mm. The eye-centre vertex lies
// between the eyes, or in front of them where a single mouth point leaves
// the pose four points only (which must not lie in one plane).
struct HeadScene {
  static constexpr int kVertices = 13;
  double vertices[kVertices][3] = {
      {-36, -35, 25}, {-28, -35, 25}, {-32, -39, 25}, {-32, -31, 25},  // right eye
      {28, -35, 25},  {36, -35, 25},  {32, -39, 25},  {32, -31, 25},   // left eye
      {-25, 40, 18},  {25, 40, 18},                                    // right, left mouth corners
      {0, 0, 0},      {0, -35, 25},  {0, 40, 15}};                     // nose, eye centre, chin

  FptProjectionMatrix truth = VgaCamera(800);

  HeadScene() {
    truth.SetPoseEuler(30, -20, 600, 0.1, 0.25, 0.05);
  }
  // The eye centre 13 mm in front of the eyes, and a head looking straight
  // along the optical axis, so that the eye centre's pixel is the eyes' midpoint.
  void FourPointHead() {
    vertices[11][2] = 12;
    truth.SetPoseEuler(0, 35, 600, 0, 0, 0);
  }
  void Fill(vucMesh3D& mesh) const {
    mesh.init(kVertices, 1, 0);
    for (int i = 0; i < kVertices; ++i) mesh.SetVertex(i, vertices[i][0], vertices[i][1], vertices[i][2]);
  }
  // Where the camera sees a model point, in the searched image of the rotation code.
  void Pixel(const double* p, int32_t code, float out[2]) const {
    double u, v;
    truth.Project(u, v, p[0], p[1], p[2]);
    const double W = truth.width, H = truth.height;
    const double turned[4][2] = {{u, v}, {H - v, u}, {W - u, H - v}, {v, W - u}};
    out[0] = static_cast<float>(turned[code][0]);
    out[1] = static_cast<float>(turned[code][1]);
  }
  ShoreDoubleFace Landmarks(int32_t code) const {
    ShoreDoubleFace f = Face(0, 0, 0, 0);
    double rightEye[3] = {}, leftEye[3] = {};
    for (int i = 0; i < 4; ++i)
      for (int k = 0; k < 3; ++k) {
        rightEye[k] += vertices[i][k] / 4;
        leftEye[k] += vertices[4 + i][k] / 4;
      }
    // The library's left eye is the model's right one (the person's left).
    Pixel(rightEye, code, f.leftEye);
    Pixel(leftEye, code, f.rightEye);
    Pixel(vertices[8], code, f.leftMouth);
    Pixel(vertices[9], code, f.rightMouth);
    Pixel(vertices[10], code, f.nose);
    f.left = f.rightEye[0] - 40;
    f.right = f.leftEye[0] + 40;
    f.top = f.rightEye[1] - 60;
    f.bottom = f.leftMouth[1] + 40;
    return f;
  }
};

// Engine type, rotation code, stable-frame threshold and the index file of
// the head model (both mouth corners on the chin vertex in single-mouth mode).
bool Configure(vucFaceFraunHoffer& engine, int32_t type, int32_t code, int32_t threshold, bool singleMouth) {
  const char* path = "vu_shore_index.txt";
  {
    std::ofstream out(path);
    out << "Reye 0 1 2 3\nLeye 4 5 6 7\nNose 10\nCenterEye 11\n";
    out << (singleMouth ? "Rmouth 12\nLmouth 12\n" : "Rmouth 8\nLmouth 9\n");
  }
  engine.SetEngineType(type);
  engine.SetRotationCode(code);
  engine.SetStableFrameThreshold(threshold);
  const bool read = engine.SetFeatureIndexFile(path);
  std::remove(path);
  return read;
}

// Both engine types give the pose in the camera's frame whatever the rotation
// code: a pose left in the turned image's frame (type 5, code 3) would put a
// head at (30, -20) mm at (-20, -30), a quarter turn about the optical axis.
TEST_F(FaceFraunHoffer, PoseFromTheLandmarks) {
  FaceLibraryDouble library;
  ASSERT_TRUE(library.Ok());
  cv::Mat frame = DrawFacePicture(640, 480, 330, 220, 140);
  IplImage ipl = cvIplImage(frame);
  struct Case {
    int32_t type;
    int32_t code;
    bool singleMouth;
  } cases[] = {{4, 0, false}, {5, 0, false}, {4, 1, false}, {5, 3, false}, {4, 2, true}, {5, 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.type) + " code " + std::to_string(c.code) +
                 (c.singleMouth ? " single mouth" : ""));
    HeadScene scene;
    if (c.singleMouth) scene.FourPointHead();
    vucFaceFraunHoffer engine;
    ASSERT_TRUE(Configure(engine, c.type, c.code, 5, c.singleMouth));
    vucMesh3D mesh;
    scene.Fill(mesh);
    const ShoreDoubleFace face = scene.Landmarks(c.code);
    library.setFaces(&face, 1);
    FptProjectionMatrix projection = VgaCamera(800);

    // One frame starts the run; the sixth, the fifth stable one after it, is accepted.
    vuLogCapture log(vucLogLevel_Info | vucLogLevel_Warning);
    for (int frameIndex = 1; frameIndex <= 6; ++frameIndex) {
      vucFaceExcludedList excluded;
      ASSERT_TRUE(engine.DetectLandmarks(&ipl, excluded));
      EXPECT_EQ(engine.FitMesh(&projection, &mesh), frameIndex == 6) << frameIndex;
    }
    // The fit's own lines only: the engine logs no result of its own.
    EXPECT_TRUE(log.Contains("FINAL ERROR=")) << log.Text();
    EXPECT_FALSE(log.Contains("scaleX")) << log.Text();
    double R[9], T[3], trueR[9], trueT[3];
    projection.GetPose(R, T);
    scene.truth.GetPose(trueR, trueT);
    // Landmarks are whole pixels: the position is good to a few millimetres,
    // the turn of a head 25 mm deep to about 0.03 (a pixel of the nose).
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(T[k], trueT[k], k == 2 ? 12.0 : 3.0) << k;
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(R[k], trueR[k], 0.03) << k;
    for (double s : {engine.GetMeshScaleX(), engine.GetMeshScaleY(), engine.GetMeshScaleZ()})
      EXPECT_NEAR(s, 1.0, 0.05);
    EXPECT_NEAR(mesh.GetVertices()[3 * 9], 25 * engine.GetMeshScaleX(), 1e-9);
  }
}

// The pose found in the turned image is turned back about the optical axis,
// also where it looks along the x axis (r20 = +1 or -1, where Euler angles
// keep only the difference or sum of two of them).
TEST(FaceFraunHofferTurn, TurnsThePoseBackAboutTheOpticalAxis) {
  const auto rotation = [](double x, double y, double z, double R[9]) {
    const double Rx[9] = {1, 0, 0, 0, std::cos(x), -std::sin(x), 0, std::sin(x), std::cos(x)};
    const double Ry[9] = {std::cos(y), 0, std::sin(y), 0, 1, 0, -std::sin(y), 0, std::cos(y)};
    const double Rz[9] = {std::cos(z), -std::sin(z), 0, std::sin(z), std::cos(z), 0, 0, 0, 1};
    double RyRx[9];
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) {
        RyRx[3 * r + c] = 0;
        for (int k = 0; k < 3; ++k) RyRx[3 * r + c] += Ry[3 * r + k] * Rx[3 * k + c];
      }
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) {
        R[3 * r + c] = 0;
        for (int k = 0; k < 3; ++k) R[3 * r + c] += Rz[3 * r + k] * RyRx[3 * k + c];
      }
  };
  const double kPi = 3.14159265358979323846;
  const double angles[][3] = {{0.1, 0.25, 0.05}, {0.3, -kPi / 2, 0.2}, {0.3, kPi / 2, 0.2}};
  const double turn[4] = {0, -kPi / 2, kPi, kPi / 2};
  const float T0[3] = {30, -20, 600};
  const float turnedT[4][2] = {{30, -20}, {-20, -30}, {-30, 20}, {20, 30}};
  for (const auto& a : angles)
    for (int32_t code = 0; code <= 4; ++code) {
      double R[9], expected[9];
      rotation(a[0], a[1], a[2], R);
      rotation(a[0], a[1], a[2] + (code <= 3 ? turn[code] : 0), expected);
      float Rf[9], Tf[3] = {T0[0], T0[1], T0[2]};
      for (int i = 0; i < 9; ++i) Rf[i] = static_cast<float>(R[i]);
      vucFaceFraunHoffer::TurnPoseBack(code, Rf, Tf);
      SCOPED_TRACE("r20 " + std::to_string(R[6]) + " code " + std::to_string(code));
      for (int i = 0; i < 9; ++i) EXPECT_NEAR(Rf[i], expected[i], 1e-6) << i;
      const int row = code <= 3 ? code : 0;
      EXPECT_EQ(Tf[0], turnedT[row][0]);
      EXPECT_EQ(Tf[1], turnedT[row][1]);
      EXPECT_EQ(Tf[2], T0[2]);
    }
}

TEST_F(FaceFraunHoffer, NoPoseFailsTheFit) {
  FaceLibraryDouble library;
  ASSERT_TRUE(library.Ok());
  cv::Mat frame(480, 640, CV_8UC1, cv::Scalar(120));
  IplImage ipl = cvIplImage(frame);
  const HeadScene scene;
  struct Case {
    int32_t type;
    bool flatHead;        // every vertex in one plane: POSIT has no depth
    bool oneImagePoint;   // all landmarks on one pixel: P3P has no solution
  } cases[] = {{4, true, false}, {5, false, true}};
  for (const Case& c : cases) {
    vucFaceFraunHoffer engine;
    ASSERT_TRUE(Configure(engine, c.type, 0, 0, false));
    vucMesh3D mesh;
    scene.Fill(mesh);
    if (c.flatHead)
      for (int i = 0; i < HeadScene::kVertices; ++i) mesh.GetVertices()[3 * i + 2] = 0;
    ShoreDoubleFace face = scene.Landmarks(0);
    if (c.oneImagePoint)
      for (float* p : {face.leftEye, face.rightEye, face.nose, face.leftMouth, face.rightMouth}) {
        p[0] = 300;
        p[1] = 200;
      }
    library.setFaces(&face, 1);
    FptProjectionMatrix projection = VgaCamera(800);
    const double before[3] = {1, 2, 3};
    projection.SetPosition(before[0], before[1], before[2]);
    vucFaceExcludedList excluded;
    ASSERT_TRUE(engine.DetectLandmarks(&ipl, excluded));
    vuLogCapture log;
    vuConsoleCapture console;
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(engine.FitMesh(&projection, &mesh)) << c.type;
    EXPECT_EQ(engine.GetStableCount(), 0);
    EXPECT_NE(console.Error().find("no head pose"), std::string::npos) << console.Error();
    EXPECT_FALSE(log.Contains("no head pose")) << log.Text();
    double R[9], T[3];
    projection.GetPose(R, T);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(T[k], before[k]) << "the pose is left as it was";
  }
}

// The face detector of a face target, with engine type 5: the head model and
// index file from its parameters, the stand-in library's landmarks, the pose
// after the stable frames, the landmarks for the debug view.
TEST_F(FaceFraunHoffer, FaceDetectorRunsTheEngine) {
  FaceLibraryDouble library;
  ASSERT_TRUE(library.Ok());
  const HeadScene scene;
  const std::string dir =
      std::filesystem::temp_directory_path() / ("vu_shore_detector_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  {
    std::ofstream vertices(dir + "/head.txt"), triangles(dir + "/head.txt.tri"), index(dir + "/head.idx");
    for (const auto& v : scene.vertices) vertices << v[0] << " " << v[1] << " " << v[2] << "\n";
    triangles << "0 4 10\n8 9 10\n";
    index << "Reye 0 1 2 3\nLeye 4 5 6 7\nNose 10\nCenterEye 11\nRmouth 8\nLmouth 9\n";
  }
  vucDetecParamFace p;
  p.engineType = 5;
  p.headModelFile = dir + "/head.txt";
  p.featureIndexFile = dir + "/head.idx";
  p.targetName = "visitor";
  const vusCameraParameters camera = vuTest::Pinhole(640, 480, 800, 800, 320, 240);
  cv::Mat frame = DrawFacePicture(640, 480, 330, 220, 140);
  IplImage ipl = cvIplImage(frame);
  const ShoreDoubleFace face = scene.Landmarks(0);
  library.setFaces(&face, 1);
  {
    vucFaceDetector detector;
    ASSERT_TRUE(detector.Init(0, &p, "", "", &camera));
    int accepted = -1;
    for (int i = 0; i < 8 && accepted < 0; ++i) {
      detector.ClearExcludedRegions();
      if (detector.Detect(&ipl, i, nullptr)) accepted = i;
    }
    EXPECT_EQ(accepted, 5);
    double R[9], T[3], trueR[9], trueT[3];
    ASSERT_TRUE(detector.ComputePose(R, T));
    scene.truth.GetPose(trueR, trueT);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(T[k], trueT[k], k == 2 ? 12.0 : 3.0) << k;
    vusFaceLandmarks landmarks;
    detector.GetLandmarks(landmarks);
    EXPECT_EQ(landmarks.x[0], static_cast<int32_t>(face.nose[0]));
    EXPECT_EQ(landmarks.y[4], static_cast<int32_t>(face.rightEye[1]));
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
