/*
 * Runs the planar detector from training to pose on synthetic views of one textured poster, whose
 * true pose is known. Record supplies the settings, Init trains a model or loads it from its cache
 * folder, Detect searches a frame, and ComputePose, called after it, gives the pose that is
 * compared with the truth. The tests share the poster and a temporary folder, so a cache written
 * by one may be loaded by another that uses the same keyframe name. Environment variables, signal
 * handlers and the working folder belong to the whole process, so tests that change them set them
 * back. The random generator is seeded before training and detection to make the runs repeatable.
 */
#include "recognition/PlanarDetection/vuPlanarTexturedRectangleDetector.h"

#include <gtest/gtest.h>
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/core/core_c.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <signal.h>
#include <unistd.h>

#include <filesystem>

#include "core/Base/vuRandom.h"
#include "core/System/vuFile.h"
#include "geometry/Geometry/vuMesh3D.h"
#include "platform/vuPlatformQuit.h"
#include "tracker/RUD/Config/vuKeyframeDesc.h"
#include "tracker/RUD/Config/vuRUDBinderRegistry.h"
#include "tracker/RUD/Config/vuRUD_KeyframeSections.h"
#include "tracker/RUD/Config/vuRUD_TargetSections.h"
#include "tracker/RUD/Config/vuTrackingModels.h"
#include "tracker/RUD/KeyframeRenders/vuKfRenderPlaneGPU.h"
#include "tests/geometry/Geometry/vuGLTestContext.h"
#include "geometry/Geometry/FptProjectionMatrix.h"
#include "recognition/PlanarDetection/vuPlanarDetectorSupport.h"
#include "recognition/PlanarDetection/vuPlanarTexturedRectangleManager.h"
#include "tests/recognition/viewsets/vuPlanarFixtures.h"
#include "tests/support/vuLogCapture.h"
#include "vuConsoleCapture.h"
#include "vuTestCamera.h"

namespace {

using namespace vuPlanarFixtures;
namespace fs = std::filesystem;

// The plane has the 4:3 shape of the 320 x 240 poster, so a poster pixel measures 0.00125 m both
// ways.
const double kW = 0.4, kH = 0.3;  // plane, metres
// Must hold the same numbers as Camera(): this matrix makes the frames and the expected corners,
// while the detector is given Camera().
const cv::Matx33d kK(400, 0, 160, 0, 400, 120, 0, 0, 1);

vusCameraParameters Camera() {
  return vuTest::Pinhole(320, 240, 400, 400, 160, 120);
}

// The plane seen by the camera at (rotation vector, translation): frame and truth.
struct View {
  cv::Matx33d R;
  cv::Vec3d T;
  cv::Mat frame;
  // Projects a plane point to pixels by dividing by its depth. Seen head-on from 0.6 m, the corner
  // (0.2, 0.15) falls at x = 160 + 400 * 0.2 / 0.6 = 293.3 and y = 120 - 400 * 0.15 / 0.6 = 20.
  cv::Point2d Corner(double x, double y) const {
    const cv::Vec3d c = kK * (R * cv::Vec3d(x, y, 0) + T);
    return {c[0] / c[2], c[1] / c[2]};
  }
};

class PlanarDetector : public ::testing::Test {
 protected:
  // Runs once for the whole suite. The process id in the folder name keeps test runs started side
  // by side from sharing caches.
  static void SetUpTestSuite() {
    root = ::testing::TempDir() + "vu_planar_detector_" + std::to_string(::getpid());
    fs::create_directories(root + "/base");
    fs::create_directories(root + "/ai");
    poster = new cv::Mat(TexturedImage(320, 240, 23));
  }
  static void TearDownTestSuite() {
    fs::remove_all(root);
    delete poster;
    poster = nullptr;
  }
  // A keyframe record of the poster with small, fast training settings.
  static std::unique_ptr<vucPlanarDetectorRecord> Record(int32_t method, bool withImage = true) {
    auto r = std::make_unique<vucPlanarDetectorRecord>();
    r->Keyframe = "img\\poster.png";
    r->Method = method;
    r->planeWidth = kW;
    r->planeHeight = kH;
    // The record gets its own copy, so nothing done to it can reach the poster the other tests
    // use.
    if (withImage) r->keyframeImage = std::make_unique<cv::Mat>(poster->clone());
    r->views_number = 80;
    r->min_view_rate = 0.1;
    r->sample_number_for_refining = 400;
    r->tree_number = 10;
    r->max_keypoint_number = 200;
    r->patch_size = 24;
    return r;
  }
  // The model image pixel (u, v) is the plane point ((u - w/2) W/w, -(v - h/2) H/h).
  static View MakeView(const cv::Vec3d& rotation, const cv::Vec3d& T, uint32_t seed) {
    cv::Mat R;
    cv::Rodrigues(rotation, R);
    // Turned from the head-on pose diag(1, -1, -1): the plane's +y is up in the image.
    return ViewAt(cv::Matx33d(R) * cv::Matx33d(1, 0, 0, 0, -1, 0, 0, 0, -1), T, seed);
  }
  // Takes the rotation as it is, with no head-on turn added, for callers that already have a
  // complete camera pose.
  static View ViewAt(const cv::Matx33d& R, const cv::Vec3d& T, uint32_t seed) {
    View v;
    v.R = R;
    v.T = T;
    // Poster pixel (0, 0) goes to (-0.2, 0.15), the top left corner of the plane, and (320, 240)
    // to (0.2, -0.15).
    const cv::Matx33d fromPixels(kW / 320, 0, -kW / 2, 0, -kH / 240, kH / 2, 0, 0, 1);
    // Points of the plane have z = 0, so the third column of R drops out and the translation takes
    // its place, giving a 3 x 3 homography.
    const cv::Matx33d planeToImage = kK * cv::Matx33d(v.R(0, 0), v.R(0, 1), T[0], v.R(1, 0), v.R(1, 1),
                                                      T[1], v.R(2, 0), v.R(2, 1), T[2]);
    ViewDegradation d;
    v.frame = RenderView(*poster, planeToImage * fromPixels, cv::Size(320, 240), cv::Mat(), d, seed);
    return v;
  }
  static std::string root;
  // A plain pointer, so the image is made and freed by the suite's set-up and tear-down and not
  // during static construction and destruction.
  static cv::Mat* poster;
};
std::string PlanarDetector::root;
cv::Mat* PlanarDetector::poster = nullptr;

TEST_F(PlanarDetector, FirstInitTrainsAndSavesTheSecondLoads) {
  const vusCameraParameters camera = Camera();
  const std::string folder = root + "/ai/poster.png_model.jpg.classifier";
  {
    // The inner scope destroys this first detector before the second is built, so the second must
    // get its model from disk.
    vuSrand(4);
    auto record = Record(VU_PLANAR_USE_ONLY_IMAGE);
    vucPlanarTexturedRectangleDetector d;
    EXPECT_EQ(d.GetKind(), VU_DETECTOR_KIND_PLANAR);
    ASSERT_TRUE(d.Init(0, record.get(), root + "/ai", root + "/base", &camera));
    EXPECT_TRUE(d.IsInitialised());
    EXPECT_EQ(d.GetName(), "poster.png");
    EXPECT_EQ(d.GetModelImageName(), root + "/ai/poster.png_model.jpg");
    EXPECT_TRUE(fs::is_directory(folder));
    const vucMesh3D* mesh = d.GenerateMesh();  // plane 0.4 x 0.3: 2 x 2 cells
    ASSERT_NE(mesh, nullptr);
    // Two triangles for each of the 4 cells.
    EXPECT_EQ(mesh->GetNbTriangles(), 8u);
  }
  const auto written = fs::last_write_time(folder + "/original_image.bmp");
  // Without a keyframe image only the cache can give a model.
  auto record = Record(VU_PLANAR_USE_ONLY_IMAGE, false);
  vucPlanarTexturedRectangleDetector d;
  ASSERT_TRUE(d.Init(1, record.get(), root + "/ai", root + "/base", &camera));
  // An unchanged file time shows that the model was loaded and not trained and saved once more.
  EXPECT_EQ(fs::last_write_time(folder + "/original_image.bmp"), written);

  // Nothing cached under another keyframe name and no image: refused, no handle.
  auto missing = Record(VU_PLANAR_USE_ONLY_IMAGE, false);
  missing->Keyframe = "img\\absent.png";
  vucPlanarTexturedRectangleDetector refused;
  {
    vuConsoleCapture console;
    vuLogCapture log;
    EXPECT_FALSE(refused.Init(2, missing.get(), root + "/ai", root + "/base", &camera));
    // On standard error as it stands (no line end), nowhere else.
    EXPECT_EQ(console.Error(), "Unable to load the model image ");
    EXPECT_EQ(console.Out(), "");
    EXPECT_FALSE(log.Contains("Unable to load the model image ")) << log.Text();
  }
  // A refused Init leaves no model, and ComputePose must then return false without writing to its
  // outputs, which are null here.
  EXPECT_EQ(refused.GetHandle(), -1);
  EXPECT_FALSE(refused.ComputePose(nullptr, nullptr));

  // A program asked to end trains on: the model is kept and its cache written.
  struct sigaction previous[2];
  // With a null new action, sigaction only reads the current handler, kept here so that it can be
  // put back.
  sigaction(SIGINT, nullptr, &previous[0]);
  sigaction(SIGTERM, nullptr, &previous[1]);
  PlatformInstallQuitSignals();
  // raise returns after the handler has run, so the request is already pending when Init starts.
  raise(SIGINT);
  ASSERT_TRUE(PlatformQuitRequested());
  auto stopped = Record(VU_PLANAR_USE_ONLY_IMAGE);
  // A keyframe name of its own, so that there is no cache to load and Init has to train.
  stopped->Keyframe = "img\\stopped.png";
  vucPlanarTexturedRectangleDetector quitting;
  bool trained = false;
  {
    vuConsoleCapture console;
    trained = quitting.Init(3, stopped.get(), root + "/ai", root + "/base", &camera);
    EXPECT_EQ(console.Error(), "");
  }
  // The request is cleared and the old handlers restored before the result is judged, so that
  // later tests do not start with a quit pending.
  PlatformClearQuitRequest();
  sigaction(SIGINT, &previous[0], nullptr);
  sigaction(SIGTERM, &previous[1], nullptr);
  EXPECT_TRUE(trained);
  EXPECT_GE(quitting.GetHandle(), 0);
  EXPECT_TRUE(vucPlanarTexturedRectangleManager::isCached(quitting.GetModelImageName()));
}

TEST_F(PlanarDetector, TheEnvironmentTurnsRobustRecognitionOn) {
  // Plain unless VU_ROBUST_RECOGNITION is 1; the cache says how it was trained.
  const vusCameraParameters camera = Camera();
  const struct {
    const char* value;  ///< null: unset
    const char* name;
    const char* kind;
  } cases[] = {{nullptr, "unset", " plain\n"}, {"0", "zero", " plain\n"}, {"1", "one", " robust\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.value)
      setenv("VU_ROBUST_RECOGNITION", c.value, 1);
    else
      unsetenv("VU_ROBUST_RECOGNITION");
    // The null test comes first because a std::string must not be built from a null pointer.
    EXPECT_EQ(PlanarRobustRecognitionRequested(), c.value && std::string(c.value) == "1");
    vuSrand(4);
    auto record = Record(VU_PLANAR_USE_ONLY_IMAGE);
    // Each case has its own keyframe name and so its own cache folder, for example
    // kind_one.png_model.jpg.classifier. With a shared name, a later case could meet the cache of
    // an earlier one.
    record->Keyframe = std::string("img\\kind_") + c.name + ".png";
    vucPlanarTexturedRectangleDetector d;
    ASSERT_TRUE(d.Init(0, record.get(), root + "/ai", root + "/base", &camera));
    std::string digest;
    ReadWholeFile((root + "/ai/kind_" + c.name + ".png_model.jpg.classifier/model_digest.txt").c_str(),
                  digest, "rb");
    // Guards the subtraction below: the sizes are unsigned, so a digest shorter than the ending
    // would wrap to a huge offset and make substr throw.
    ASSERT_GT(digest.size(), std::string(c.kind).size());
    EXPECT_EQ(digest.substr(digest.size() - std::string(c.kind).size()), c.kind);
  }
  // Later tests in this process expect plain training again.
  unsetenv("VU_ROBUST_RECOGNITION");
}

TEST_F(PlanarDetector, TheEnvironmentTurnsTheDetectionChecksOff) {
  // Checked unless VU_CONFIRM_DETECTIONS is 0.
  const vusCameraParameters camera = Camera();
  const struct {
    const char* value;  ///< null: unset
    bool confirmed;
  } cases[] = {{nullptr, true}, {"1", true}, {"0", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "unset");
    if (c.value)
      setenv("VU_CONFIRM_DETECTIONS", c.value, 1);
    else
      unsetenv("VU_CONFIRM_DETECTIONS");
    EXPECT_EQ(PlanarConfirmDetectionsRequested(), c.confirmed);
    vuSrand(4);
    auto record = Record(VU_PLANAR_USE_ONLY_IMAGE);
    // All cases share this name, unlike in the robust test: the checks are a setting of the loaded
    // model, so they must follow the variable even when the model comes from the cache.
    record->Keyframe = "img\\confirm.png";
    vucPlanarTexturedRectangleDetector d;
    ASSERT_TRUE(d.Init(0, record.get(), root + "/ai", root + "/base", &camera));
    // The setting is kept per handle in the shared manager. Each GetInstance here is paired with a
    // ReleaseInstance, while the detector is still alive.
    vucPlanarTexturedRectangleManager* m = vucPlanarTexturedRectangleManager::GetInstance();
    EXPECT_EQ(m->GetConfirmDetections(d.GetHandle()), c.confirmed);
    vucPlanarTexturedRectangleManager::ReleaseInstance();
  }
  unsetenv("VU_CONFIRM_DETECTIONS");
}

TEST_F(PlanarDetector, DetectedPoseReprojectsThePlaneCorners) {
  const vusCameraParameters camera = Camera();
  vuSrand(4);
  auto record = Record(VU_PLANAR_USE_ONLY_IMAGE);
  vucPlanarTexturedRectangleDetector d;
  ASSERT_TRUE(d.Init(0, record.get(), root + "/ai", root + "/base", &camera));
  const View v = MakeView({0.3, -0.1, 0.2}, {0.01, -0.02, 0.6}, 3);
  // The header only points at the pixels of v.frame, so v has to outlive it.
  IplImage frame = cvIplImage(v.frame);
  // Seeded again because the draws made by Init depend on whether it trained or loaded its cache.
  vuSrand(9);
  ASSERT_TRUE(d.Detect(&frame, 1, nullptr));
  EXPECT_GT(d.GetDetectQuality(), 10.0);
  double R[9], T[3];
  ASSERT_TRUE(d.ComputePose(R, T));
  const cv::Matx33d Rm(R);
  // The detected pose is judged in the image, with 2 pixels allowed at each corner. The points
  // have z = 0, so this tests the first two columns of R and the translation, not the third
  // column.
  for (const cv::Point2d q : {cv::Point2d(-kW / 2, kH / 2), cv::Point2d(kW / 2, kH / 2),
                              cv::Point2d(kW / 2, -kH / 2), cv::Point2d(-kW / 2, -kH / 2)}) {
    const cv::Vec3d c = kK * (Rm * cv::Vec3d(q.x, q.y, 0) + cv::Vec3d(T));
    EXPECT_LT(cv::norm(cv::Point2d(c[0] / c[2], c[1] / c[2]) - v.Corner(q.x, q.y)), 2.0) << q;
  }
}

// With the debug keyframe on, each pose leaves a picture of it in the working
// folder; a picture that cannot be written is reported, the pose still given.
TEST_F(PlanarDetector, DebugPosePictureIsSavedOrItsFailureReported) {
  const vusCameraParameters camera = Camera();
  vuSrand(4);
  auto record = Record(VU_PLANAR_USE_ONLY_IMAGE);
  record->use_debug_keyframe = true;
  vucPlanarTexturedRectangleDetector d;
  ASSERT_TRUE(d.Init(0, record.get(), root + "/ai", root + "/base", &camera));
  const View v = MakeView({0.2, 0.1, -0.1}, {0.0, 0.01, 0.6}, 5);
  IplImage frame = cvIplImage(v.frame);
  // Relative file names depend on the working folder, which the whole process shares; it is
  // remembered here and restored before the checks.
  const fs::path previous = fs::current_path();
  const fs::path written = root + "/debug_written", blocked = root + "/debug_blocked";
  fs::create_directories(written);
  fs::create_directories(blocked);
  double R[9], T[3];

  fs::current_path(written);
  vuSrand(9);
  // The outcome goes into a variable because a failing ASSERT would leave the test at once, with
  // the working folder still changed.
  const bool firstPose = d.Detect(&frame, 7, nullptr) && d.ComputePose(R, T);
  std::vector<fs::path> pictures;
  for (const auto& f : fs::directory_iterator(written)) pictures.push_back(f.path().filename());

  // The same picture name taken by a folder: the write fails.
  fs::current_path(blocked);
  // A file cannot be written over a folder, so this makes the save fail without relying on file
  // permissions, which a privileged user would bypass.
  for (const auto& name : pictures) fs::create_directory(blocked / name);
  vuLogCapture log;
  bool secondPose = false;
  std::string error;
  {
    vuConsoleCapture console;
    // The same seed, frame and number 7 as in the first run, so that the second picture asks for
    // the same name.
    vuSrand(9);
    secondPose = d.Detect(&frame, 7, nullptr) && d.ComputePose(R, T);
    error = console.Error();
  }
  fs::current_path(previous);

  ASSERT_TRUE(firstPose);
  ASSERT_EQ(pictures.size(), 1u);
  EXPECT_EQ(pictures[0].extension(), ".bmp");
  // Reading the file back shows that it is a real picture of the frame's size and not just a file
  // name.
  EXPECT_EQ(cv::imread((written / pictures[0]).string()).size(), v.frame.size());
  EXPECT_TRUE(secondPose);
  // One line of cause on standard error, no log record.
  EXPECT_NE(error.find("Planar detector: unable to save the debug pose picture " +
                       pictures[0].string() + "\n"),
            std::string::npos)
      << error;
  EXPECT_FALSE(log.Contains("debug pose picture")) << log.Text();
}

// The model is a frontal view rendered from a keyframe photographed at a known
// pose, trained and saved under the auto-initialisation folder.
TEST_F(PlanarDetector, KeyframeMethodTrainsFromTheRenderedFrontalView) {
  const vusCameraParameters camera = Camera();
  // The half turn about x brings the camera face to face with the plane; the added 0.25 and the
  // other two angles make it an oblique photograph.
  const double pose[6] = {0.01, -0.01, 0.55, M_PI + 0.25, 0.1, 0.05};
  FptProjectionMatrix keyframePose;
  keyframePose.SetPoseEuler(pose[0], pose[1], pose[2], pose[3], pose[4], pose[5]);
  // The photograph is made from the same matrices that SetPoseEuler derives from the six numbers,
  // so picture and recorded pose agree exactly.
  const View keyframe = ViewAt(cv::Matx33d(keyframePose.R), cv::Vec3d(keyframePose.T), 11);

  auto record = Record(VU_PLANAR_USE_ONLY_KEYFRAME, false);
  record->Keyframe = "img/photographed.png";
  // The record holds the oblique photograph, not the poster; the detector has to work out the
  // frontal view from it and the pose.
  record->keyframeImage = std::make_unique<cv::Mat>(keyframe.frame.clone());
  std::copy(pose, pose + 6, record->keyframePose);
  vuSrand(4);
  vucPlanarTexturedRectangleDetector d;
  ASSERT_TRUE(d.Init(0, record.get(), root + "/ai", "", &camera));
  EXPECT_TRUE(fs::is_directory(root + "/ai/photographed.png_model.jpg.classifier"));
  const cv::Mat* model = vucPlanarTexturedRectangleManager::GetInstance()->GetPlanarModelImage(d.GetHandle());
  // The model pointer is still read after this call, which relies on the manager living on while d
  // holds its model.
  vucPlanarTexturedRectangleManager::ReleaseInstance();
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->size(), cv::Size(320, 240));  // ModelImageWidth x trunc(320 * H / W)

  // Another pose than the photograph's, so a model that was not properly straightened would put
  // the corners in the wrong place.
  const View v = MakeView({-0.2, 0.25, -0.3}, {-0.01, 0.01, 0.6}, 12);
  IplImage frame = cvIplImage(v.frame);
  vuSrand(9);
  ASSERT_TRUE(d.Detect(&frame, 1, nullptr));
  double R[9], T[3];
  ASSERT_TRUE(d.ComputePose(R, T));
  for (const cv::Point2d q : {cv::Point2d(-kW / 2, kH / 2), cv::Point2d(kW / 2, -kH / 2)}) {
    const cv::Vec3d c = kK * (cv::Matx33d(R) * cv::Vec3d(q.x, q.y, 0) + cv::Vec3d(T));
    EXPECT_LT(cv::norm(cv::Point2d(c[0] / c[2], c[1] / c[2]) - v.Corner(q.x, q.y)), 2.0) << q;
  }

  // A render that gives no picture (a model width of 0) leaves the valid cache
  // as the model; without a cache nothing is loaded.
  const auto written = fs::last_write_time(root + "/ai/photographed.png_model.jpg.classifier/forest.bin");
  // Both rounds fail to render. The first uses the name trained above and falls back on its cache;
  // the second uses a name that was never trained, so Init must fail and leave a negative handle.
  for (const bool withCache : {true, false}) {
    auto unrendered = Record(VU_PLANAR_USE_ONLY_KEYFRAME, false);
    unrendered->Keyframe = withCache ? "img/photographed.png" : "img/never_rendered.png";
    unrendered->keyframeImage = std::make_unique<cv::Mat>(keyframe.frame.clone());
    std::copy(pose, pose + 6, unrendered->keyframePose);
    unrendered->ModelImageWidth = 0;
    vucPlanarTexturedRectangleDetector again;
    vuConsoleCapture console;
    EXPECT_EQ(again.Init(1, unrendered.get(), root + "/ai", "", &camera), withCache);
    EXPECT_EQ(again.GetHandle() >= 0, withCache);
  }
  // The fallback must neither retrain nor rewrite the cache it loaded.
  EXPECT_EQ(fs::last_write_time(root + "/ai/photographed.png_model.jpg.classifier/forest.bin"), written);
}

// The cache's digest is that of the rendered frontal view: the same keyframe
// seen by the same camera renders it again, bit for bit, and loads the cache;
// another camera or another picture renders another view and trains again.
TEST_F(PlanarDetector, TheSameKeyframeLoadsItsCacheAndAnotherViewTrainsAgain) {
  const double pose[6] = {0.01, -0.01, 0.55, M_PI + 0.2, 0.05, 0.0};
  FptProjectionMatrix keyframePose;
  keyframePose.SetPoseEuler(pose[0], pose[1], pose[2], pose[3], pose[4], pose[5]);
  const cv::Mat photo = ViewAt(cv::Matx33d(keyframePose.R), cv::Vec3d(keyframePose.T), 31).frame;
  // Same pose with another seed: the geometry is unchanged and only the pixels differ, which must
  // be enough to change the digest.
  const cv::Mat otherPhoto = ViewAt(cv::Matx33d(keyframePose.R), cv::Vec3d(keyframePose.T), 32).frame;
  const std::string folder = root + "/ai/twice.png_model.jpg.classifier";
  const std::string stale = "differs from the one its cache was trained from";
  // The order matters, because each case meets the cache left by the one before. The last case
  // keeps the 420 camera of the case above it, so that the picture is the only change.
  struct Case {
    const char* what;
    const cv::Mat* photo;
    vusCameraParameters camera;
    bool trains;
  } cases[] = {
      {"the first run", &photo, Camera(), true},
      {"the same keyframe and camera again", &photo, Camera(), false},
      {"and a third time", &photo, Camera(), false},
      {"another camera", &photo, vuTest::Pinhole(320, 240, 420, 420, 160, 120), true},
      {"another picture", &otherPhoto, vuTest::Pinhole(320, 240, 420, 420, 160, 120), true},
  };
  std::string digest;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto record = Record(VU_PLANAR_USE_IMAGE_FROM_KEYFRAME, false);
    record->Keyframe = "img/twice.png";
    record->keyframeImage = std::make_unique<cv::Mat>(c.photo->clone());
    std::copy(pose, pose + 6, record->keyframePose);
    // Looked up before Init, which may write the file. The first case finds nothing, and its file
    // time is then a placeholder that is never compared.
    const bool cached = fs::exists(folder + "/forest.bin");
    const auto before = cached ? fs::last_write_time(folder + "/forest.bin") : fs::file_time_type();
    vuSrand(4);
    vucPlanarTexturedRectangleDetector d;
    vuConsoleCapture console;
    ASSERT_TRUE(d.Init(0, record.get(), root + "/ai", "", &c.camera));
    // The message is due only when a cache exists and no longer fits. The first run trains too,
    // but has nothing to call stale.
    EXPECT_EQ(console.Error().find(stale) != std::string::npos, c.trains && cached) << console.Error();
    if (cached) {
      EXPECT_EQ(fs::last_write_time(folder + "/forest.bin") != before, c.trains);
    }
    std::string now;
    ASSERT_TRUE(ReadWholeFile((folder + "/model_digest.txt").c_str(), now, "rb"));
    if (!digest.empty()) {
      // A new digest must go with a new training and an equal one with a load; the first case has
      // no earlier digest to compare with.
      EXPECT_EQ(now != digest, c.trains) << now << " after " << digest;
    }
    digest = now;
  }
}

TEST_F(PlanarDetector, OrientationAndAreaLimitsRefuseAndAccept) {
  const vusCameraParameters camera = Camera();
  // About 28 degrees of tilt, the plane over about 60% of the image.
  const View v = MakeView({0.5, 0.0, 0.1}, {0.0, 0.0, 0.6}, 5);
  // A negative limit is switched off. Head-on at 0.6 m the plane would cover 266.7 x 200 pixels,
  // 69% of the image, and the tilt brings that to about 61%: under the limit of 0.9, over that of
  // 0.2.
  const struct {
    double orientation, area;
    bool translated, accepted;
  } cases[] = {{-1, -1, true, true}, {20, -1, true, false}, {40, -1, true, true},
               {-1, 0.9, true, false}, {-1, 0.2, true, true}, {-1, -1, false, true}};
  for (const auto& c : cases) {
    vuSrand(4);
    auto record = Record(VU_PLANAR_USE_ONLY_IMAGE);
    record->orientationAngleLimit = c.orientation;
    record->projectedAreaRatioLimit = c.area;
    record->GenerateTranslatedKeyframe = c.translated;
    vucPlanarTexturedRectangleDetector d;
    ASSERT_TRUE(d.Init(0, record.get(), root + "/ai", root + "/base", &camera));
    IplImage frame = cvIplImage(v.frame);
    vuSrand(2);
    // Detection succeeds in all the cases; the refusal comes from ComputePose, where the limits
    // apply.
    ASSERT_TRUE(d.Detect(&frame, 1, nullptr));
    double R[9], T[3];
    EXPECT_EQ(d.ComputePose(R, T), c.accepted) << c.orientation << " " << c.area;
    if (c.accepted && !c.translated) {
      EXPECT_EQ(T[0], 0.0);
      EXPECT_EQ(T[1], 0.0);
      // The depth is measured and not set, so it gets a tolerance of 5%.
      EXPECT_NEAR(T[2], 0.6, 0.03);
    }
  }
}

// With useGpu the keyframe is rendered through OpenGL (offscreen here) and
// gives the CPU renderer's picture.
TEST_F(PlanarDetector, GpuRendererGivesTheCpuPicture) {
  // Declared first and so destroyed last: the OpenGL context outlives the detectors made in the
  // loop.
  vuGLTestContext gl(320, 240);
  VU_REQUIRE_GL(gl);
  const vusCameraParameters camera = Camera();
  const View v = MakeView({0.2, -0.15, 0.1}, {0.0, 0.01, 0.6}, 6);
  IplImage frame = cvIplImage(v.frame);
  cv::Mat pictures[2];
  for (int gpu = 0; gpu < 2; ++gpu) {
    vuSrand(4);
    auto record = Record(VU_PLANAR_USE_ONLY_IMAGE);
    record->useGpu = gpu != 0;
    vucPlanarTexturedRectangleDetector d;
    ASSERT_TRUE(d.Init(0, record.get(), root + "/ai", root + "/base", &camera));
    // Checks which renderer was really chosen; if the GPU round had fallen back to the CPU, the
    // pictures would agree and prove nothing.
    EXPECT_EQ(dynamic_cast<vucKfRenderPlaneGPU*>(d.GetRenderer()) != nullptr, gpu != 0);
    vuSrand(9);
    ASSERT_TRUE(d.Detect(&frame, 1, nullptr));
    double R[9], T[3];
    ASSERT_TRUE(d.ComputePose(R, T));
    d.RenderKeyframe(R, T);
    ASSERT_NE(d.GetRenderedImage(), nullptr);
    // cvarrToMat only wraps the detector's image, and the detector ends with this round, so the
    // pixels are copied.
    pictures[gpu] = cv::cvarrToMat(d.GetRenderedImage()).clone();
  }
  ASSERT_EQ(pictures[0].size(), pictures[1].size());
  // OpenGL pixel x shows the camera's image point x + 0.5: the CPU picture
  // sampled half a pixel on gives the GPU one.
  const cv::Mat halfPixel = (cv::Mat_<double>(2, 3) << 1, 0, 0.5, 0, 1, 0.5);
  cv::Mat shifted;
  // With WARP_INVERSE_MAP the matrix leads from output to source: output column 10 reads the
  // source at 10.5, the mean of columns 10 and 11.
  cv::warpAffine(pictures[0], shifted, halfPixel, pictures[0].size(),
                 cv::INTER_LINEAR | cv::WARP_INVERSE_MAP);
  // The summed absolute difference over the number of pixels: at most 2 grey levels on average,
  // which leaves room for rounding and for the border.
  EXPECT_LE(cv::norm(shifted, pictures[1], cv::NORM_L1) / pictures[0].total(), 2.0);
  EXPECT_GT(cv::mean(pictures[1])[0], 20.0);  // the poster, not an empty picture
}

// The record of the n-th auto-initialisation keyframe of a target: its
// PLANAR_DETECTOR values, the named parameters, its image and pose; a keyframe
// of twice the tracking camera's size is resized to it.
TEST_F(PlanarDetector, ParameterFactoryReadsTheAutoInitKeyframe) {
  // Held through the whole test and declared before the target, so that it is released after it.
  vucRUDBinderRegistryUse registry;
  vucTargetConfig target;
  vucKeyframeManagerConfig& keyframes = *target.GetKeyframeManager();
  keyframes.SetCamera(Camera());
  keyframes.SetMesh(*CreatePlaneMesh(kW, kH, 2, 2));
  vusKeyframeDesc desc;
  desc.name = "poster";
  // Points at the manager's own mesh, which is why SetMesh comes before this line.
  desc.mesh = &keyframes.GetMesh();
  vusCameraParameterSet doubled = Camera().current;
  doubled.width *= 2, doubled.height *= 2;
  // Focal lengths and principal point grow with the size, so the camera stays proportional to the
  // tracking one and the keyframe needs only a resize, with its pose kept.
  doubled.fx *= 2, doubled.fy *= 2, doubled.px *= 2, doubled.py *= 2;
  desc.SetCamera(doubled);
  cv::Mat big;
  cv::resize(*poster, big, cv::Size(640, 480));
  IplImage header = cvIplImage(big);
  desc.SetImage(&header);
  const double translation[3] = {0.01, 0.02, 0.5};
  desc.SetTranslation(translation);
  // Marks the keyframe as one that the factory counts.
  desc.detectorParams->IsAutoInitKeyframe = true;
  desc.detectorParams->Method = VU_PLANAR_USE_ONLY_KEYFRAME;
  desc.detectorParams->tree_number = 7;
  ASSERT_GE(keyframes.AddKeyframe(desc), 0);

  // Values come from two places: tree_number from the keyframe's own detector parameters, the
  // plane's size from this named list.
  const vusDetectorParameters named = {{"planeWidth", kW}, {"planeHeight", kH}, {"useGpu", uint8_t(0)}};
  auto params = CreatePlanarDetectorParams(target, 0, named);
  auto* record = dynamic_cast<vucPlanarDetectorRecord*>(params.get());
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->Keyframe, "poster");
  EXPECT_EQ(record->tree_number, 7);
  EXPECT_EQ(record->planeWidth, kW);
  ASSERT_TRUE(record->keyframeImage);
  EXPECT_EQ(record->keyframeImage->size(), cv::Size(320, 240));
  EXPECT_NEAR(record->keyframePose[2], 0.5, 1e-12);
  // The index counts auto-initialisation keyframes from 0; the target has just one, so index 1
  // gives null.
  EXPECT_EQ(CreatePlanarDetectorParams(target, 1, named), nullptr);
}

}  // namespace
