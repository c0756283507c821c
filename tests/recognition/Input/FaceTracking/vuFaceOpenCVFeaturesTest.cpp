/*
 * Checks the OpenCV feature engine in three stages: loading its cascades, the static helpers that
 * turn raw detections into points, and the fit of a head mesh to such points. The helpers get
 * made-up rectangles and the fit gets its points through SetFeaturePoints, so neither needs an
 * image. The fit test loads the vertex index file, sets the points and then calls FitMesh, reading
 * the results back from the projection matrix, the mesh and the stable count.
 */
#include "recognition/Input/FaceTracking/vuFaceOpenCVFeatures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>

#include "core/Error/vuStructuredException.h"
#include "geometry/Geometry/FptProjectionMatrix.h"
#include "geometry/Geometry/vuMesh3D.h"
#include "recognition/Input/FaceTracking/vuFaceManager.h"
#include "tests/recognition/Input/FaceTracking/vuFaceFixtures.h"

namespace {

const std::string kCascades = "/usr/share/opencv4/haarcascades/";

TEST(FaceOpenCVFeatures, NeverReadyAndUnloadableCascadesRaise) {
  vucFaceOpenCVFeatures engine;
  engine.LoadFaceCascade(kCascades + "haarcascade_frontalface_alt2.xml");
  engine.LoadREyeCascade(kCascades + "haarcascade_righteye_2splits.xml");
  engine.LoadLEyeCascade(kCascades + "haarcascade_lefteye_2splits.xml");
  engine.LoadMouthCascade(kCascades + "haarcascade_smile.xml");
  EXPECT_TRUE(engine.HasFaceCascade());
  EXPECT_TRUE(engine.HasFeatureCascades());
  EXPECT_FALSE(engine.IsReady());
  // HasFeatureCascades is already true with no nose cascade loaded, so it does not vouch for the
  // nose. A nose file that cannot be loaded raises an exception.
  EXPECT_THROW(engine.LoadNoseCascade(kCascades + "no_such_nose.xml"), vucStructuredException);

  vucFaceManager* manager = vucFaceManager::GetInstance();
  const int32_t handle = manager->CreateFaceRecognizer();
  ASSERT_TRUE(manager->SetTypeFaceEngine(handle, 3));
  EXPECT_NE(dynamic_cast<vucFaceOpenCVFeatures*>(manager->GetEngine(handle)), nullptr);
  manager->DestroyFaceRecognizer(handle);
  vucFaceManager::ReleaseInstance();
}

TEST(FaceOpenCVFeatures, RollFromTheEyeLine) {
  const vusFacePoint right{100, 100};
  // The eyes are 100 px apart across and 10 px in height, so the line is sqrt(10100) long and the
  // angle about 0.0997 rad. Image y grows downwards: a second eye higher in the picture gives a
  // positive roll.
  const double expected = std::acos(100 / std::sqrt(10100.0));
  EXPECT_EQ(vucFaceOpenCVFeatures::EyeRoll(right, {200, 100}), 0.0);
  EXPECT_DOUBLE_EQ(vucFaceOpenCVFeatures::EyeRoll(right, {200, 90}), expected);
  EXPECT_DOUBLE_EQ(vucFaceOpenCVFeatures::EyeRoll(right, {200, 110}), -expected);
  // With the second eye on the other side the cosine still uses the distance 100, not -100, and
  // only the sign flips; otherwise the result would be near pi.
  EXPECT_DOUBLE_EQ(vucFaceOpenCVFeatures::EyeRoll(right, {0, 90}), -expected);
}

TEST(FaceOpenCVFeatures, ChoosesAmongFeatureDetections) {
  const vusFaceRect region{50, 60, 100, 100};
  vusFacePoint eye{1, 2};
  EXPECT_FALSE(vucFaceOpenCVFeatures::ChooseEye({}, region, eye));
  EXPECT_TRUE(vucFaceOpenCVFeatures::ChooseEye({{0, 0, 20, 10}, {30, 30, 20, 10}}, region, eye));
  EXPECT_EQ(eye.x, 50 + 40);  // the last detection's centre
  EXPECT_EQ(eye.y, 60 + 35);
  // The second lies strictly inside the first: found, point kept.
  EXPECT_TRUE(vucFaceOpenCVFeatures::ChooseEye({{0, 0, 40, 40}, {5, 5, 10, 10}}, region, eye));
  // 90 is left from the previous call. Taking the first detection would give 50 + 20 = 70, the
  // second 50 + 10 = 60.
  EXPECT_EQ(eye.x, 90);

  vusFacePoint mouth;
  // The expected point comes from the middle entry, the lowest and widest of the three, so neither
  // first nor last wins by position in the list.
  EXPECT_TRUE(vucFaceOpenCVFeatures::ChooseMouth({{10, 10, 20, 10}, {10, 40, 30, 10}, {0, 20, 10, 10}},
                                                 region, mouth));
  EXPECT_EQ(mouth.x, 50 + 25);
  EXPECT_EQ(mouth.y, 60 + 45 - 5);

  vusFacePoint nose{7, 7};
  EXPECT_FALSE(vucFaceOpenCVFeatures::ChooseNose({}, region, nose));
  // The centres are (15, 15), (47, 49) and (85, 50); the one nearest the region's middle (50, 50)
  // is expected.
  EXPECT_TRUE(vucFaceOpenCVFeatures::ChooseNose({{10, 10, 10, 10}, {42, 44, 10, 10}, {80, 45, 10, 10}},
                                                region, nose));
  EXPECT_EQ(nose.x, 50 + 47);
  EXPECT_EQ(nose.y, 60 + 49);
}

// A head model with eyes (four vertices each), mouth corners and nose, and
// feature points where a face 600 mm away would show them.
TEST(FaceOpenCVFeatures, FitPlacesAndStretchesTheHead) {
  const char* path = "vu_features_index.txt";
  {
    // The inner scope closes the stream, so the text is on disk before the engine reads it.
    std::ofstream out(path);
    out << "Reye 0 1 2 3\nLeye 4 5 6 7\nRmouth 8\nLmouth 9\nNose 10\n";
  }
  vucFaceOpenCVFeatures engine;
  ASSERT_TRUE(engine.SetFeatureIndexFile(path));
  std::remove(path);
  vucMesh3D mesh(11, 1, 0);
  // Each group of four eye vertices averages to an eye centre, (-32, 30) and (32, 30), matching
  // the 64 px between the eye points set below.
  const double vertices[11][3] = {{-35, 30, 0}, {-29, 30, 0}, {-32, 33, 0}, {-32, 27, 0},
                                  {29, 30, 0},  {35, 30, 0},  {32, 33, 0},  {32, 27, 0},
                                  {-25, -40, 0}, {25, -40, 0}, {0, 0, 25}};
  for (int i = 0; i < 11; ++i)
    for (int k = 0; k < 3; ++k) mesh.GetVertices()[3 * i + k] = vertices[i][k];
  FptProjectionMatrix projection = VgaCamera(600);
  engine.SetFeaturePoints({352, 210}, {288, 212}, {320, 282}, {320, 240});
  // A threshold far above the number of fits here keeps the pose from being accepted, so FitMesh
  // answers false and the count can be followed.
  engine.SetStableFrameThreshold(100);
  EXPECT_FALSE(engine.FitMesh(&projection, &mesh));
  double x, y, z, ax, ay, az;
  projection.GetPositionEuler(x, y, z, ax, ay, az);
  EXPECT_TRUE(std::isfinite(x) && std::isfinite(y) && std::isfinite(z));
  EXPECT_GT(z, 400);
  EXPECT_LT(z, 800);
  // The mesh carries the stretch (the engine answers the base's scale 1.0);
  // a second fit undoes it first.
  EXPECT_DOUBLE_EQ(engine.GetMeshScaleX(), 1.0);
  EXPECT_GT(mesh.GetVertices()[3 * 9], 25 * 0.5);
  EXPECT_LT(mesh.GetVertices()[3 * 9], 25 * 2.0);
  EXPECT_EQ(engine.GetStableCount(), 1);
  engine.FitMesh(&projection, &mesh);
  EXPECT_EQ(engine.GetStableCount(), 2);
  // An eye that jumps by 20 pixels breaks the stable run.
  engine.SetFeaturePoints({372, 210}, {288, 212}, {320, 282}, {320, 240});
  engine.FitMesh(&projection, &mesh);
  EXPECT_EQ(engine.GetStableCount(), 0);
}

}  // namespace
