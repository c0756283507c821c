#include "recognition/PlanarDetection/vuPlanarTexturedRectangleManager.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

#include "core/Base/vuRandom.h"
#include "core/Config/vuCameraParameters.h"
#include "tests/recognition/viewsets/vuPlanarFixtures.h"
#include "tests/support/vuConsoleCapture.h"
#include "tests/support/vuLogCapture.h"
#include "vuTestCamera.h"

namespace {

using namespace vuPlanarFixtures;
using Manager = vucPlanarTexturedRectangleManager;

const int32_t kCorners[8] = {10, 10, 189, 10, 189, 139, 10, 139};

vusCameraParameters Camera320() {
  // the views of the fixtures are made with these intrinsics
  return vuTest::Pinhole(320, 240, 500.0, 500.0, 160, 120);
}

// One small model trained once for the suite and kept in a cache folder.
class PlanarManager : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder = ::testing::TempDir() + "vu_planar_manager_" + std::to_string(::getpid());
    std::filesystem::create_directories(folder);
    model = new cv::Mat(TexturedImage(200, 150, 17));
    cacheName = folder + "/poster.png_model.jpg";
    Manager m;
    const int32_t h = m.CreatePlanarRecognizer(0, false);
    ASSERT_TRUE(Train(m, h, cacheName, true));
  }
  static void TearDownTestSuite() {
    std::filesystem::remove_all(folder);
    delete model;
    model = nullptr;
  }
  static bool Train(Manager& m, int32_t h, const std::string& name, bool save, uint32_t seed = 5) {
    vuSrand(seed);
    m.SetViewsNumber(h, 80);
    m.SetMinViewRate(h, 0.1);
    m.SetSampleNumberForRefining(h, 400);
    m.SetPatchSize(h, 24);
    return m.loadFromCacheOrBuild(h, true, save, model, name, nullptr, 24, 200, 3, 10, 3, kCorners,
                                  nullptr);
  }
  // A camera-like view of the model: its centre near the frame's, tilted.
  static cv::Mat View(const cv::Matx33d& H, uint32_t seed) {
    ViewDegradation d;
    return RenderView(*model, H, cv::Size(320, 240), cv::Mat(), d, seed);
  }
  static cv::Mat* model;
  static std::string folder, cacheName;
};
cv::Mat* PlanarManager::model = nullptr;
std::string PlanarManager::folder, PlanarManager::cacheName;

TEST(vucPlanarTexturedRectangleManager, HandlesAreReusedAndTheLastDestroyFreesEverything) {
  Manager m;
  EXPECT_EQ(m.CreatePlanarRecognizer(1, true), 0);
  EXPECT_EQ(m.CreatePlanarRecognizer(1, true), 1);
  EXPECT_EQ(m.CreatePlanarRecognizer(1, false), 2);
  EXPECT_EQ(m.GetCapacity(), 4);
  m.DestroyPlanarRecognizer(1);
  EXPECT_FALSE(m.IsValidHandle(1));
  EXPECT_EQ(m.CreatePlanarRecognizer(1, true), 1);
  for (int32_t h : {0, 2, 1}) m.DestroyPlanarRecognizer(h);
  EXPECT_EQ(m.GetEntryCount(), 0);
  EXPECT_EQ(m.GetCapacity(), 0);
  for (int pool = 0; pool < Manager::kPoolCount; ++pool)
    EXPECT_EQ(m.GetPoolCount(Manager::Pool(pool)), 0);
  EXPECT_EQ(m.CreatePlanarRecognizer(3, false), 0);
  // An unknown handle is refused, not followed.
  m.DestroyPlanarRecognizer(7);
  EXPECT_EQ(m.GetEntryCount(), 1);
  EXPECT_FALSE(m.loadFromCache(-1, "x"));
  // Named on standard error only, a line each, with the operation's name;
  // SetPatchSize's text has no colon.
  vuLogCapture log;
  vuConsoleCapture console;
  m.SetTreeNumber(7, 3);
  m.SetPatchSize(7, 3);
  EXPECT_EQ(m.GetDetectQuality(7), 0u);
  const std::string errors = console.Error();
  for (const char* line : {"SetTreeNumber: invalid handle!\n", "SetPatchSize invalid handle!\n",
                           "GetDetectQuality: invalid handle!\n"})
    EXPECT_NE(errors.find(line), std::string::npos) << errors;
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 3) << errors;
  EXPECT_EQ(errors.find("SetPatchSize:"), std::string::npos) << errors;
  EXPECT_FALSE(log.Contains("invalid handle")) << log.Text();
}

TEST(vucPlanarTexturedRectangleManager, RecognizersAreSharedWithinAGroupWhenAllowed) {
  Manager m;
  const int32_t a = m.CreatePlanarRecognizer(5, true), b = m.CreatePlanarRecognizer(5, true);
  const int32_t alone = m.CreatePlanarRecognizer(5, false), other = m.CreatePlanarRecognizer(6, true);
  const auto at = [&](int32_t h) { return m.GetPoolPosition(h, Manager::kRecognizerPool); };
  EXPECT_EQ(at(a), at(b));
  EXPECT_NE(at(alone), at(a));
  EXPECT_NE(at(other), at(a));
  EXPECT_EQ(m.GetPoolCount(Manager::kRecognizerPool), 3);
  EXPECT_EQ(m.GetBits(a), Manager::kCreated | Manager::kRecognizer);
  m.DestroyPlanarRecognizer(a);
  EXPECT_EQ(m.GetPoolCount(Manager::kRecognizerPool), 3);  // b still uses it
  m.DestroyPlanarRecognizer(b);
  EXPECT_EQ(m.GetPoolCount(Manager::kRecognizerPool), 2);
  // The entries moved by the removal still find their recognisers.
  EXPECT_LT(at(alone), 2);
  EXPECT_LT(at(other), 2);
  EXPECT_NE(at(alone), at(other));
}

TEST(vucPlanarTexturedRectangleManager, CamerasAreSharedByExactGeometry) {
  Manager m;
  const int32_t a = m.CreatePlanarRecognizer(0, false), b = m.CreatePlanarRecognizer(1, false);
  vusCameraParameters camera = Camera320();
  m.SetCamera(a, camera);
  m.SetCamera(b, camera);
  EXPECT_EQ(m.GetPoolCount(Manager::kCameraPool), 1);
  camera.current.fx = std::nextafter(camera.current.fx, 1000.0);  // one bit apart
  m.SetCamera(b, camera);
  EXPECT_EQ(m.GetPoolCount(Manager::kCameraPool), 2);
  EXPECT_NE(m.GetPoolPosition(a, Manager::kCameraPool), m.GetPoolPosition(b, Manager::kCameraPool));
  // Back to the first geometry: b's own entry goes, b joins a's.
  m.SetCamera(b, Camera320());
  EXPECT_EQ(m.GetPoolCount(Manager::kCameraPool), 1);
  EXPECT_TRUE(m.GetBits(b) & Manager::kCamera);
}

TEST_F(PlanarManager, ModelsAreSharedByCacheFolderAndSplitByTrainingParameters) {
  Manager m;
  const int32_t a = m.CreatePlanarRecognizer(0, false), b = m.CreatePlanarRecognizer(1, false);
  ASSERT_TRUE(Manager::isCached(cacheName));
  EXPECT_FALSE(Manager::isCached(folder + "/absent"));
  ASSERT_TRUE(m.loadFromCache(a, cacheName));
  ASSERT_TRUE(m.loadFromCache(b, cacheName));
  EXPECT_EQ(m.GetPoolCount(Manager::kModelPool), 1);
  EXPECT_EQ(m.GetPoolPosition(a, Manager::kModelPool), m.GetPoolPosition(b, Manager::kModelPool));
  const uint32_t trained = Manager::kModel | Manager::kTrained;
  EXPECT_EQ(m.GetBits(a) & trained, trained);
  const cv::Mat* image = m.GetPlanarModelImage(a);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image, m.GetPlanarModelImage(b));
  EXPECT_EQ(image->size(), model->size());

  // A training parameter on a shared model: a new, untrained entry; b keeps its model.
  m.SetTreeNumber(a, 9);
  EXPECT_EQ(m.GetPoolCount(Manager::kModelPool), 2);
  EXPECT_EQ(m.GetBits(a) & Manager::kTrained, 0u);
  EXPECT_EQ(m.GetPlanarModelImage(a), nullptr);
  EXPECT_EQ(m.GetPlanarModelImage(b), image);
  // Loading again: back to the shared entry; a's own is dropped.
  ASSERT_TRUE(m.loadFromCache(a, cacheName));
  EXPECT_EQ(m.GetPoolCount(Manager::kModelPool), 1);
  m.DestroyPlanarRecognizer(a);
  EXPECT_EQ(m.GetPlanarModelImage(b), image);
  // Alone on the entry, the tree count changes it in place.
  m.SetTreeNumber(b, 9);
  EXPECT_EQ(m.GetPoolCount(Manager::kModelPool), 1);
  EXPECT_EQ(m.GetBits(b) & Manager::kTrained, 0u);

  EXPECT_FALSE(m.loadFromCache(b, folder + "/absent"));
  EXPECT_FALSE(m.loadFromCacheOrBuild(b, false, false, nullptr, folder + "/absent", nullptr, 24, 120,
                                      3, 6, 3, nullptr, nullptr));
}

TEST_F(PlanarManager, ACacheServesOnlyTheViewItWasTrainedFrom) {
  // The cache named after a keyframe serves the same rendered view; another
  // view under that name trains again (and rewrites the cache).
  const std::string name = folder + "/changing.png_model.jpg";
  auto build = [&](const cv::Mat& view, bool robust) {
    Manager m;
    const int32_t h = m.CreatePlanarRecognizer(0, false);
    vuSrand(5);
    m.SetRobustRecognition(h, robust);
    m.SetViewsNumber(h, 80);
    m.SetSampleNumberForRefining(h, 200);
    m.SetPatchSize(h, 24);
    if (!m.loadFromCacheOrBuild(h, false, true, &view, name, nullptr, 24, 200, 3, 6, 3, nullptr,
                                nullptr))
      return cv::Mat();
    return m.GetPlanarModelImage(h)->clone();
  };
  const cv::Mat other = TexturedImage(200, 150, 23);
  EXPECT_FALSE(planar_object_recognizer::CacheMatches(name, *model, false));  // no cache yet
  ASSERT_FALSE(build(*model, false).empty());
  EXPECT_TRUE(planar_object_recognizer::CacheMatches(name, *model, false));
  // A cache trained plainly does not answer for a robust training, nor the other way.
  EXPECT_FALSE(planar_object_recognizer::CacheMatches(name, *model, true));
  vuLogCapture log;
  vuConsoleCapture console;
  const cv::Mat retrained = build(other, false);
  EXPECT_TRUE(ModelImagesEqual(&retrained, &other));
  // Named on standard error only.
  EXPECT_NE(console.Error().find("differs from the one its cache was trained from"), std::string::npos)
      << console.Error();
  EXPECT_FALSE(log.Contains("differs from the one its cache was trained from")) << log.Text();
  EXPECT_TRUE(planar_object_recognizer::CacheMatches(name, other, false));
  {
    // What the cache of the first picture, loaded as it stands, makes of the
    // second: its old picture as the model, and a view of the new one not found.
    Manager m;
    const int32_t stale = m.CreatePlanarRecognizer(0, false), fresh = m.CreatePlanarRecognizer(1, false);
    const std::string firstName = folder + "/first.png_model.jpg";
    m.SetPatchSize(stale, 24);
    m.SetPatchSize(fresh, 24);
    vuSrand(5);
    ASSERT_TRUE(m.loadFromCacheOrBuild(stale, true, true, model, firstName, nullptr, 24, 200, 3, 6, 3,
                                       nullptr, nullptr));
    m.DestroyPlanarRecognizer(stale);
    const int32_t loaded = m.CreatePlanarRecognizer(0, false);
    m.SetPatchSize(loaded, 24);
    ASSERT_TRUE(m.loadFromCache(loaded, firstName));
    EXPECT_TRUE(ModelImagesEqual(m.GetPlanarModelImage(loaded), model));
    ASSERT_TRUE(m.loadFromCache(fresh, name));  // trained from `other`
    const cv::Matx33d H = ViewHomography(other.size(), 0.3, -0.2, 0.5, 1.0, 160, 120);
    const cv::Mat frame = RenderView(other, H, cv::Size(320, 240), cv::Mat(), ViewDegradation(), 6);
    vuSrand(2);
    EXPECT_FALSE(m.Detect(loaded, frame, -1, nullptr));
    vuSrand(2);
    EXPECT_TRUE(m.Detect(fresh, frame, -1, nullptr));
  }
  const cv::Mat loaded = build(other, false);
  EXPECT_TRUE(ModelImagesEqual(&loaded, &other));
  const size_t said = console.Error().size();
  ASSERT_FALSE(build(other, true).empty());
  EXPECT_NE(console.Error().find("differs from the one its cache was trained from", said), std::string::npos)
      << console.Error();
  EXPECT_TRUE(planar_object_recognizer::CacheMatches(name, other, true));
  EXPECT_FALSE(planar_object_recognizer::CacheMatches(name, other, false));
}

// A trained handle still looks for its training image and region first.
TEST_F(PlanarManager, ATrainedHandleReadsItsTrainingImageAndRegionAgain) {
  const std::string name = folder + "/roi_poster.bmp";
  ASSERT_TRUE(cv::imwrite(name, *model));
  std::ofstream(name + ".roi") << "10 10 189 10 189 139 10 139\n";
  Manager m;
  const int32_t h = m.CreatePlanarRecognizer(0, false);
  vuSrand(5);
  m.SetViewsNumber(h, 40);
  m.SetSampleNumberForRefining(h, 100);
  m.SetPatchSize(h, 24);
  auto build = [&] {
    return m.loadFromCacheOrBuild(h, true, false, nullptr, name, nullptr, 24, 120, 3, 6, 3,
                                  nullptr, nullptr);
  };
  ASSERT_TRUE(build());
  const cv::Mat* trained = m.GetPlanarModelImage(h);
  vuLogCapture log;
  EXPECT_TRUE(build());
  EXPECT_TRUE(log.Contains("Reading ROI from file " + name + ".roi")) << log.Text();
  EXPECT_EQ(m.GetPlanarModelImage(h), trained) << "the model is kept, not trained again";
}

TEST_F(PlanarManager, AnEqualTrainingKeyTrainsOnce) {
  Manager m;
  const int32_t a = m.CreatePlanarRecognizer(0, false), b = m.CreatePlanarRecognizer(0, false);
  ASSERT_TRUE(Train(m, a, "", false));
  ASSERT_TRUE(Train(m, b, "", false, 99));  // another seed would train another forest
  EXPECT_EQ(m.GetPoolPosition(a, Manager::kModelPool), m.GetPoolPosition(b, Manager::kModelPool));
  EXPECT_EQ(m.GetPlanarModelImage(a), m.GetPlanarModelImage(b));
  // Saving the shared model writes a loadable cache folder.
  const std::string saved = folder + "/saved";
  ASSERT_TRUE(m.Save(a, saved + ".classifier", 3));
  EXPECT_TRUE(Manager::isCached(saved));
}

TEST_F(PlanarManager, FramesAreComputedOncePerFrameNumberAndDetected) {
  Manager m;
  const int32_t a = m.CreatePlanarRecognizer(4, false), b = m.CreatePlanarRecognizer(4, false);
  for (int32_t h : {a, b}) {
    m.SetPatchSize(h, 24);
    ASSERT_TRUE(m.loadFromCache(h, cacheName));
    m.SetCamera(h, Camera320());
  }
  EXPECT_EQ(m.GetPoolPosition(a, Manager::kFramePool), m.GetPoolPosition(b, Manager::kFramePool));
  const cv::Matx33d H = ViewHomography(model->size(), 0.6, 0.3, 1.0, 1.1, 160, 120);
  const cv::Mat frame = View(H, 4);
  vuSrand(1);
  EXPECT_TRUE(m.Detect(a, frame, 1, nullptr));
  EXPECT_TRUE(m.Detect(b, frame, 1, nullptr));
  EXPECT_EQ(m.GetFramePreparations(a), 1);
  EXPECT_GT(m.GetDetectQuality(b), 10u);
  EXPECT_TRUE(m.Detect(b, frame, 2, nullptr));
  EXPECT_EQ(m.GetFramePreparations(a), 2);
  // Frame number -1 uses the handle's own data, outside the shared entry.
  EXPECT_TRUE(m.Detect(a, frame, -1, nullptr));
  EXPECT_EQ(m.GetFramePreparations(a), 2);

  // The pose maps model pixels onto the frame where the view put them.
  ASSERT_TRUE(m.Detect(a, frame, 3, nullptr));
  double A[9], b3[3], C[9], t[3];
  ASSERT_TRUE(m.ComputePose(a, A, b3, C, t));
  const cv::Matx33d Am(A), Cm(C);
  for (const cv::Point2d corner : {cv::Point2d(10, 10), cv::Point2d(189, 10), cv::Point2d(189, 139),
                                   cv::Point2d(10, 139)}) {
    const cv::Vec3d world = Am * cv::Vec3d(corner.x, corner.y, 0) + cv::Vec3d(b3);
    const cv::Vec3d c = Cm * world + cv::Vec3d(t);
    const cv::Point2d projected(500.0 * c[0] / c[2] + 160, 500.0 * c[1] / c[2] + 120);
    const cv::Point2d truth = Apply(H, corner.x, corner.y);
    EXPECT_LT(cv::norm(projected - truth), 2.0) << corner;
  }
  // A flat frame: no detection, no pose.
  const cv::Mat flat(240, 320, CV_8U, cv::Scalar(90));
  EXPECT_FALSE(m.Detect(a, flat, 4, nullptr));
  EXPECT_FALSE(m.ComputePose(a, A, b3, C, t));
}

// Two handles on one frame entry whose recognisers share the frame data.
class SharedFrame : public PlanarManager {
 protected:
  void SetUp() override {
    a = m.CreatePlanarRecognizer(6, false);
    b = m.CreatePlanarRecognizer(6, false);
    for (int32_t h : {a, b}) {
      m.SetPatchSize(h, 24);
      ASSERT_TRUE(m.loadFromCache(h, cacheName));
      m.SetCamera(h, Camera320());
    }
    frame = View(ViewHomography(model->size(), 0.3, -0.2, 0.5, 1.0, 160, 120), 6);
    vuSrand(2);
    ASSERT_TRUE(m.Detect(a, frame, 1, nullptr));  // b now shares a's data
  }
  Manager m;
  int32_t a = -1, b = -1;
  cv::Mat frame;
};

// An unnumbered frame replaces the shared data: the numbered frame it held is
// prepared again rather than detected in the other picture.
TEST_F(SharedFrame, AnUnnumberedFrameRetiresTheSharedFrameNumber) {
  const cv::Mat flat(240, 320, CV_8U, cv::Scalar(90));
  EXPECT_FALSE(m.Detect(a, flat, -1, nullptr));
  EXPECT_EQ(m.GetFramePreparations(b), 1);
  EXPECT_TRUE(m.Detect(b, frame, 1, nullptr));
  EXPECT_EQ(m.GetFramePreparations(b), 2);
  EXPECT_GT(m.GetDetectQuality(b), 10u);
}

// A handle that joins the frame entry after its data was taken over keeps
// that data (joining destroys nothing) and detects in it: the frame is not
// prepared again.
TEST_F(SharedFrame, ALateJoinerAdoptsTheFrameDataKeptByTheEntry) {
  const int32_t c = m.CreatePlanarRecognizer(6, false);
  m.SetPatchSize(c, 24);
  ASSERT_TRUE(m.loadFromCache(c, cacheName));
  m.SetCamera(c, Camera320());
  EXPECT_EQ(m.GetPoolPosition(c, Manager::kFramePool), m.GetPoolPosition(a, Manager::kFramePool));
  EXPECT_TRUE(m.Detect(c, frame, 1, nullptr));
  EXPECT_GT(m.GetDetectQuality(c), 10u);
  EXPECT_EQ(m.GetFramePreparations(a), 1);
}

// A camera entry updated in place holds the new geometry alone: the pose is
// estimated with it, not with the camera it had first.
TEST_F(PlanarManager, ACameraUpdatedInPlaceEstimatesWithTheNewGeometry) {
  Manager m;
  const int32_t h = m.CreatePlanarRecognizer(0, false);
  m.SetPatchSize(h, 24);
  ASSERT_TRUE(m.loadFromCache(h, cacheName));
  m.SetCamera(h, vuTest::Pinhole(320, 240, 300.0, 300.0, 150, 110));
  m.SetCamera(h, Camera320());
  EXPECT_EQ(m.GetPoolCount(Manager::kCameraPool), 1);
  const cv::Matx33d H = ViewHomography(model->size(), 0.6, 0.3, 1.0, 1.1, 160, 120);
  const cv::Mat frame = View(H, 4);
  vuSrand(1);
  ASSERT_TRUE(m.Detect(h, frame, 1, nullptr));
  double A[9], b[3], C[9], t[3];
  ASSERT_TRUE(m.ComputePose(h, A, b, C, t));
  const cv::Matx33d Am(A), Cm(C);
  for (const cv::Point2d corner : {cv::Point2d(10, 10), cv::Point2d(189, 139)}) {
    const cv::Vec3d c = Cm * (Am * cv::Vec3d(corner.x, corner.y, 0) + cv::Vec3d(b)) + cv::Vec3d(t);
    const cv::Point2d projected(500.0 * c[0] / c[2] + 160, 500.0 * c[1] / c[2] + 120);
    EXPECT_LT(cv::norm(projected - Apply(H, corner.x, corner.y)), 2.0) << corner;
  }
}

// One thread detects unnumbered frames while another detects numbered ones on
// the same shared data. Clean under ThreadSanitizer.
TEST_F(SharedFrame, UnnumberedAndNumberedDetectionsOnTwoThreads) {
  std::atomic<int> unnumbered{0}, numbered{0};
  std::thread one([&] {
    for (int i = 0; i < 5; ++i)
      if (m.Detect(a, frame, -1, nullptr)) ++unnumbered;
  });
  std::thread two([&] {
    for (int f = 2; f < 7; ++f)
      if (m.Detect(b, frame, f, nullptr)) ++numbered;
  });
  one.join();
  two.join();
  EXPECT_EQ(unnumbered.load(), 5);
  EXPECT_EQ(numbered.load(), 5);
}

TEST_F(PlanarManager, InstanceLivesFromFirstUseToLastRelease) {
  Manager* first = Manager::GetInstance();
  Manager* second = Manager::GetInstance();
  EXPECT_EQ(first, second);
  first->CreatePlanarRecognizer(0, true);
  Manager::ReleaseInstance();
  EXPECT_EQ(second->GetEntryCount(), 1);
  Manager::ReleaseInstance();
  Manager* third = Manager::GetInstance();
  EXPECT_EQ(third->GetEntryCount(), 0);
  Manager::ReleaseInstance();
}

// Two tracking threads, each with its own group, sharing the manager, the
// model and the camera entry. Clean under ThreadSanitizer.
TEST_F(PlanarManager, TwoTrackingThreadsShareTheManager) {
  const cv::Matx33d H = ViewHomography(model->size(), -0.2, 0.2, 0.3, 1.0, 160, 120);
  const cv::Mat frame = View(H, 8);
  std::atomic<int> poses{0};
  auto track = [&](int group) {
    Manager* m = Manager::GetInstance();
    const int32_t h = m->CreatePlanarRecognizer(group, true);
    m->SetPatchSize(h, 24);
    if (!m->loadFromCache(h, cacheName)) {
      Manager::ReleaseInstance();
      return;
    }
    m->SetCamera(h, Camera320());
    double A[9], b[3], C[9], t[3];
    for (int f = 0; f < 6; ++f)
      if (m->Detect(h, frame, f, nullptr) && m->ComputePose(h, A, b, C, t)) ++poses;
    m->DestroyPlanarRecognizer(h);
    Manager::ReleaseInstance();
  };
  std::thread one(track, 1), two(track, 2);
  one.join();
  two.join();
  EXPECT_GT(poses.load(), 6);
}

}  // namespace
