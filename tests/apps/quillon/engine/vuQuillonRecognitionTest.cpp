/*
 * Checks the results and the message texts of the forest loader, the face engines, the planar
 * detector and the pointing renderer while the variants picked by QuillonSelectRecognitionVariants
 * are in force. The fixture selects those variants and sends error reports to the list behind
 * Reports(), which tests clear before a step and then search by substring. Console output takes
 * another path: a ConsoleCapture gathers it for as long as the object lives. Two tests reset the
 * variants in their own body to show that the selection causes the behaviour.
 */
#include "apps/quillon/engine/vuQuillonRecognition.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <opencv2/core.hpp>
#include <opencv2/core/core_c.h>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/Config/vuCameraParameters.h"
#include "core/Error/vuErrorManager.h"
#include "core/Image/vuImageFile.h"
#include "core/Log/vuLogConsole.h"
#include "recognition/calib/vuCamAugmentation.h"
#include "recognition/Input/FaceTracking/vuFaceManager.h"
#include "recognition/Input/FaceTracking/vuFaceOpenCVFront.h"
#include "recognition/PlanarDetection/vuPlanarDetectorSupport.h"
#include "recognition/PlanarDetection/vuPlanarTexturedRectangleDetector.h"
#include "recognition/PlanarDetection/vuPlanarTexturedRectangleManager.h"
#include "recognition/viewsets/vuAffineImageGenerator.h"
#include "recognition/viewsets/vuImageClassificationForest.h"
#include "tests/recognition/viewsets/vuRampPatchGenerator.h"
#include "tests/support/vuLogCapture.h"
#include "tests/tracker/vuTrackerScratch.h"
#include "tracker/RUD/Config/vuPlanarDetectorParams.h"
#include "tracker/RUD/PointingDetection/vuRUD_PointingDetectionGPU.h"

namespace {

// Console texts, kept while a test captures them.
struct ConsoleCapture {
  // The installed writer keeps the address of this object's text, so the capture has to stay where
  // it was built until its destructor removes the writer; a copy or a move would leave the writer
  // pointing at the old string.
  ConsoleCapture() {
    LogSetConsoleWriter(
        [](int, const char* text, void* context) { *static_cast<std::string*>(context) += text; },
        &text);
  }
  ~ConsoleCapture() { LogSetConsoleWriter(nullptr, nullptr); }
  bool Contains(const std::string& part) const { return text.find(part) != std::string::npos; }
  std::string text;
};

// The error callback is a lambda without captures, so it has no fixture to write to and reaches
// the list through this function. The static list outlives each test, which is why the fixture
// empties it when it starts.
std::vector<std::string>& Reports() {
  static std::vector<std::string> reports;
  return reports;
}

class QuillonRecognition : public ::testing::Test {
 protected:
  // The list is cleared after the reset and before the callback is installed, so a test starts
  // with no report from the set-up or from the test before it.
  QuillonRecognition() {
    QuillonSelectRecognitionVariants();
    ErrorManagerResetForTest();
    Reports().clear();
    ErrorManagerSetCallback([](const char* text) { Reports().push_back(text); });
  }
  // The callback goes first, so whatever the reset of the variants may report no longer lands in
  // the list. The reset can be the second in a row, since a test may already have made one.
  ~QuillonRecognition() override {
    ErrorManagerSetCallback(nullptr);
    QuillonResetRecognitionVariants();
  }
  bool Reported(const std::string& text) const {
    for (const std::string& r : Reports())
      if (r.find(text) != std::string::npos) return true;
    return false;
  }
};

// A forest stream of 2 trees of depth 3 over 8 x 8 patches and 3 classes.
std::vector<uint8_t> ForestStream() {
  // The trees are random, so the bytes differ in content between runs; tests may rely on the
  // layout of the stream but not on its node values.
  image_classification_forest forest(8, 8, 3, 3, 2, nullptr);
  EXPECT_TRUE(forest.create_trees_at_random());
  std::vector<uint8_t> bytes;
  forest.save(bytes);
  return bytes;
}

// The cursor only points into bytes, so the vector must stay alive and unchanged until load
// returns.
bool LoadStream(image_classification_forest& forest, const std::vector<uint8_t>& bytes) {
  vusStreamCursor cursor;
  cursor.data = bytes.data();
  cursor.size = bytes.size();
  return forest.load(cursor);
}

// Damages one valid stream in three places, at the id, the version and the class arrays, and
// expects a report for each place. The same forest is then loaded properly and used to show that
// later failures do not disturb it.
TEST_F(QuillonRecognition, ForestLoadFailuresNameTheirCause) {
  const std::vector<uint8_t> good = ForestStream();
  ASSERT_TRUE(Reported("FOREST: BUILDING TREE # 1\n"));
  // A full tree of depth 3 has 1 + 2 + 4 = 7 nodes.
  ASSERT_TRUE(Reported("Random tree built (7 nodes).     \n"));

  std::vector<uint8_t> badId = good;
  // Index 3 still belongs to the id, as the version number starts at index 4, so only the id check
  // can refuse this copy.
  badId[3] = 'Y';
  std::vector<uint8_t> tooOld = good;
  // Only the low byte is replaced. The high byte stays 0x04 from the valid stream, which gives
  // 0x04D1 = 1233.
  tooOld[4] = 0xD1;  // 1233, little-endian
  // Three classes: weights, thresholds and rates are the last 36 bytes.
  std::vector<uint8_t> truncated(good.begin(), good.end() - 12 - 6);
  // The truncated copy loses 18 of the last 36 bytes. Each array takes 3 floats, or 12 bytes, so
  // the weights are complete and 6 bytes of the thresholds remain: the read fails in the second
  // array, after the trees and the weights were already read.
  const struct {
    const std::vector<uint8_t>* bytes;
    const char* report;
  } cases[] = {
      {&badId, "Assertion Failed -> Invalid forest file : Bad header Id!"},
      {&tooOld, "Assertion Failed -> Invalid forest file : File is too old! You need to regenerate it!"},
      {&truncated, "File I/O Failed -> Unable to load the thresholds array of the forest!"},
  };
  for (const auto& c : cases) {
    Reports().clear();
    image_classification_forest forest;
    EXPECT_FALSE(LoadStream(forest, *c.bytes)) << c.report;
    EXPECT_TRUE(Reported(c.report)) << c.report;
    // The trees precede the class arrays in the stream, so for the truncated copy this shows that
    // trees already read are dropped when a later part fails.
    EXPECT_EQ(0, forest.get_tree_number()) << c.report;
    EXPECT_TRUE(forest.get_weights().empty() && forest.get_thresholds().empty() &&
                forest.get_misclassification_rates().empty())
        << c.report;
  }
  image_classification_forest forest;
  EXPECT_TRUE(LoadStream(forest, good));
  // The cast gives the null pointer the type of the FILE* overload; the tests above use the cursor
  // overload.
  EXPECT_FALSE(forest.load(static_cast<FILE*>(nullptr)));
  EXPECT_TRUE(Reported("Parameter Check Failed -> File pointer shouldn't be NULL!"));

  // Neither an empty file nor a stream that cannot be read has an id to read.
  const std::string unreadable = testing::TempDir() + "forest_write_only.bin";
  for (const bool empty : {true, false}) {
    Reports().clear();
    // The temporary file is empty, so reading meets the end at once. The other file holds a full
    // valid stream but is open for writing only, so the read itself is refused although the bytes
    // exist.
    FILE* file = empty ? std::tmpfile() : std::fopen(unreadable.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    if (!empty) {
      ASSERT_EQ(std::fwrite(good.data(), 1, good.size(), file), good.size());
    }
    EXPECT_FALSE(forest.load(file)) << empty;
    std::fclose(file);
    EXPECT_TRUE(Reported("File I/O Failed -> Unable to load the header Id of the forest!")) << empty;
    // The failed read must end the load at the id; no second report about a data pointer may
    // follow from carrying on.
    EXPECT_FALSE(Reported("Data pointer"));
    EXPECT_EQ(forest.get_tree_number(), 2);  // the forest loaded before stays
  }
  std::remove(unreadable.c_str());
}

// A forest whose n-th allocation of a load (from 0) fails.
class ShortOfMemoryForest : public image_classification_forest {
 public:
  // Counting starts at 0, so a value equal to or above the number of allocations in a load makes
  // none of them fail.
  explicit ShortOfMemoryForest(int failing) : m_failing(failing) {}
  int allocations = 0;

 protected:
  // Each override counts first and then calls the base class, so a load that is not made to fail
  // gets its real memory.
  void allocate_tree_array(std::vector<std::unique_ptr<image_classification_tree>>& array,
                           size_t count) override {
    Step();
    image_classification_forest::allocate_tree_array(array, count);
  }
  std::unique_ptr<image_classification_tree> allocate_tree() override {
    Step();
    return image_classification_forest::allocate_tree();
  }
  void allocate_class_array(std::vector<float>& array, size_t count) override {
    Step();
    image_classification_forest::allocate_class_array(array, count);
  }

 private:
  void Step() {
    // The count rises even for the call that throws. With m_failing at 3, calls 0, 1 and 2 pass
    // and the fourth throws, leaving allocations at 4.
    if (allocations++ == m_failing) throw std::bad_alloc();
  }
  int m_failing;
};

TEST_F(QuillonRecognition, ForestAllocationFailuresNameTheirArrayAndKeepNothing) {
  const std::vector<uint8_t> good = ForestStream();
  // Allocations in order: the tree array, the two trees, then the three class arrays.
  const char* const reports[] = {
      "Allocation Failed -> Unable to allocate memory for forest's trees!",
      "Allocation Failed -> Unable to allocate memory for a forest's tree!",
      "Allocation Failed -> Unable to allocate memory for a forest's tree!",
      "Allocation Failed -> Unable to allocate memory for weights array of the forest!",
      "Allocation Failed -> Unable to allocate memory for thresholds array of the forest!",
      ("Allocation Failed -> Unable to allocate memory for misclassification_rates array of the "
       "forest!"),
  };
  // The index serves both as the allocation to fail and as the row of reports, so the table must
  // keep the order in which load allocates. The tree message stands twice because there are two
  // trees.
  for (int failing = 0; failing < 6; ++failing) {
    Reports().clear();
    ShortOfMemoryForest forest(failing);
    EXPECT_FALSE(LoadStream(forest, good)) << failing;
    // An exact count shows that load stops at the failure and asks for nothing more.
    EXPECT_EQ(failing + 1, forest.allocations);
    EXPECT_TRUE(Reported(reports[failing])) << reports[failing];
    // One failure gives one report; the clean-up must not add its own.
    EXPECT_EQ(1u, Reports().size()) << reports[failing];
    EXPECT_EQ(0, forest.get_tree_number()) << reports[failing];
    EXPECT_TRUE(forest.get_weights().empty() && forest.get_thresholds().empty() &&
                forest.get_misclassification_rates().empty())
        << reports[failing];
  }
  // One tree array, two trees and three class arrays make 6 allocations, numbered 0 to 5, so a
  // failing index of 6 is never reached.
  ShortOfMemoryForest enough(6);
  EXPECT_TRUE(LoadStream(enough, good));
  EXPECT_EQ(6, enough.allocations);
}

TEST_F(QuillonRecognition, RefiningAndTestingReportTheirProgressAndStatistics) {
  image_classification_forest forest(8, 8, 3, 3, 2, nullptr);
  ASSERT_TRUE(forest.create_trees_at_random());
  vuRampPatchGenerator generator;
  Reports().clear();
  // The last argument is the number of rounds. The progress text counts down from it, so 3 rounds
  // report 3 first and 1 last, and the closing line gives the same 3 calls.
  ASSERT_TRUE(forest.refine(&generator, false, nullptr, 3));
  for (const char* text :
       {"FOREST REFINEMENT: 3...    \r", "FOREST REFINEMENT: 1...    \r", "Reweighted refinement: \n",
        "Forest refinement done (3 calls to generate_random_examples).            \n"})
    EXPECT_TRUE(Reported(text)) << text;
  Reports().clear();
  ASSERT_TRUE(forest.test(&generator, false, nullptr, 2));
  for (const char* text :
       {"GENERATING TESTING SET: 2... \r", "Testing: \n", "CLASS    0: ", "CLASS    2: ",
        "    2 generated samples,  T = ", "Ambig: +oo\n",
        "-------------------------------------------\n", " GLOBAL ESTIMATION: "})
    EXPECT_TRUE(Reported(text)) << text;
}

// Also checks that a refused type does not leave the previous engine in place: type 3 is active
// when type 4 is tried, and GetEngine then gives null.
TEST_F(QuillonRecognition, FaceEnginesAreTheFourOpenCVOnes) {
  vucFaceManager* manager = vucFaceManager::GetInstance();
  const int32_t handle = manager->CreateFaceRecognizer();
  ASSERT_GE(handle, 0);
  for (int32_t type : {0, 1, 2, 3}) {
    EXPECT_TRUE(manager->SetTypeFaceEngine(handle, type)) << type;
    EXPECT_NE(nullptr, manager->GetEngine(handle)) << type;
  }
  for (int32_t type : {4, 5}) {
    EXPECT_FALSE(manager->SetTypeFaceEngine(handle, type)) << type;
    EXPECT_EQ(nullptr, manager->GetEngine(handle)) << "type " << type << " leaves no engine";
  }
  cv::Mat frame(120, 160, CV_8UC1, cv::Scalar(90));
  // The IplImage header shares the pixels of frame, so frame must outlive view.
  IplImage view = cvIplImage(frame);
  // The handle is still valid but has no engine since the loop above, and detection must answer
  // false rather than use a missing engine.
  EXPECT_FALSE(manager->Detect(handle, &view));
  manager->DestroyFaceRecognizer(handle);
  vucFaceManager::ReleaseInstance();
}

TEST_F(QuillonRecognition, CalibrationMatrixLinesGoToStandardOutput) {
  EXPECT_TRUE(CamAugmentationMatrixNoticesOnConsole());
  QuillonResetRecognitionVariants();
  EXPECT_FALSE(CamAugmentationMatrixNoticesOnConsole());
  // Puts back the state the fixture set up, so its destructor undoes a selection that is in force.
  QuillonSelectRecognitionVariants();
}

// Scores the same region with both engines: the frontal engine returns the sum over the matched
// corners, the learning engine their mean.
TEST_F(QuillonRecognition, FrontalEngineKeepsTheAccumulatedScore) {
  // A face-like region whose halves mirror each other: every corner matches.
  cv::Mat half(60, 40, CV_8UC1);
  cv::randu(half, 0, 255);
  cv::GaussianBlur(half, half, cv::Size(5, 5), 1.2);
  cv::Mat mirrored, region;
  cv::flip(half, mirrored, 1);
  cv::hconcat(half, mirrored, region);

  vucFaceOpenCVFront front;
  vucFaceOpenCVLearningFront learning;
  // The casts give both list entries one pointer type, which the loop needs to deduce its list.
  // Equal parameters make the two scores comparable.
  for (auto* engine : {static_cast<vucFaceOpenCVLearningFront*>(&front), &learning}) {
    engine->SetIntParam(0);
    engine->SetDoubleParam1(0.5);
    engine->SetDoubleParam2(0.01);
  }
  ConsoleCapture console;
  int matches = 0;
  const double accumulated = front.FrontalScore(region, &matches);
  // With a single match the sum and the mean would be equal, and the comparison below could not
  // tell the engines apart.
  ASSERT_GT(matches, 1);
  EXPECT_EQ(0u, console.text.find("Final Score =")) << console.text;
  EXPECT_TRUE(console.Contains(" -- Nb Obs :" + std::to_string(matches) + "\n"));
  const double mean = learning.FrontalScore(region);
  // For example, 12 matches with a mean of 0.95 must accumulate to 11.4.
  EXPECT_NEAR(accumulated, mean * matches, 1e-9);
  EXPECT_GT(mean, 0.9);
}

TEST_F(QuillonRecognition, ModelImageIsLookedForBesideTheSecondFolderFirst) {
  vuTrackerScratch scratch(false);
  std::filesystem::create_directories("data");
  std::filesystem::create_directories("media");
  const vusCameraParameters camera;
  // Runs one full Init and returns the image name it settled on. No model image exists in either
  // folder, so Init fails on both calls and the chosen name is what differs.
  auto detect = [&]() {
    vucPlanarDetectorRecord record;
    record.Keyframe = "box";
    record.Method = VU_PLANAR_USE_ONLY_KEYFRAME;
    vucPlanarTexturedRectangleDetector detector;
    vuLogCapture log(-1);
    ConsoleCapture console;
    EXPECT_FALSE(detector.Init(0, &record, "data", "media", &camera));
    EXPECT_EQ("Unable to load the model image ", console.text);
    EXPECT_FALSE(log.Contains("Unable to load the model image ")) << "standard error only";
    EXPECT_EQ(-1, detector.GetHandle()) << "no handle kept after a failed load";
    return detector.GetModelImageName();
  };
  EXPECT_EQ("data/box_model.jpg", detect());
  // A complete cache folder beside the second folder's model image is taken first.
  const std::filesystem::path cache = "media/box_model.jpg.classifier";
  // Only the cache folder is made; the image beside it stays absent, so the cache alone must turn
  // the choice from data to media.
  std::filesystem::create_directories(cache);
  for (const char* file : {"parameters.bin", "original_image.bmp", "corners.txt",
                           "keypoints.bin", "forest.bin"})
    std::ofstream(cache / file) << "";
  // The empty files count only if their names are those isCached looks for. Otherwise the folder
  // is no cache and the last expectation would have nothing to test.
  if (!vucPlanarTexturedRectangleManager::isCached("media/box_model.jpg"))
    GTEST_SKIP() << "the cache folder holds other file names";
  EXPECT_EQ("media/box_model.jpg", detect());
}

TEST_F(QuillonRecognition, RegionOfInterestFileIsNamedOnTheConsole) {
  vuTrackerScratch scratch(false);
  cv::Mat model(96, 96, CV_8UC1);
  cv::randu(model, 0, 255);
  cv::GaussianBlur(model, model, cv::Size(5, 5), 1.5);
  IplImage view = cvIplImage(model);
  ASSERT_TRUE(SaveImage(&view, "box_model.jpg", 0));
  ASSERT_TRUE(SaveImage(&view, "bare_model.jpg", 0));
  // Four corners as x y pairs, from 8 8 round to 8 88: a square of 80 pixels a side inside the 96
  // x 96 model.
  std::ofstream("box_model.jpg.roi") << "8 8 88 8 88 88 8 88\n";
  vucPlanarTexturedRectangleManager* manager = vucPlanarTexturedRectangleManager::GetInstance();
  // Trains a recogniser on the named image and returns what was printed meanwhile. The result of
  // the training is ignored, since only the console text matters here.
  auto train = [&](const std::string& name) {
    const int32_t h = manager->CreatePlanarRecognizer(0, false);
    manager->SetViewsNumber(h, 4);
    manager->SetSampleNumberForRefining(h, 20);
    manager->SetPatchSize(h, 16);
    ConsoleCapture console;
    vuLogCapture quiet(-1);
    manager->loadFromCacheOrBuild(h, true, false, nullptr, name, nullptr, 16, 40, 3, 2, 1, nullptr,
                                  nullptr);
    manager->DestroyPlanarRecognizer(h);
    // The text is copied into the return value before console is destroyed, so the caller gets it
    // whole.
    return console.text;
  };
  EXPECT_NE(std::string::npos, train("box_model.jpg").find("Reading ROI from file box_model.jpg.roi.\n"));
  EXPECT_EQ(std::string::npos, train("bare_model.jpg").find("Reading ROI"));
  // A ".roi" entry that exists but does not open (a socket) names nothing.
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The address was zeroed, and at most its size less one is copied, so the path stays terminated.
  std::strncpy(address.sun_path, "bare_model.jpg.roi", sizeof(address.sun_path) - 1);
  // Binding creates the directory entry under the relative name, next to the image. The entry then
  // exists, but opening it as a file fails.
  ASSERT_EQ(bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
  EXPECT_EQ(std::string::npos, train("bare_model.jpg").find("Reading ROI"));
  close(sock);
  vucPlanarTexturedRectangleManager::ReleaseInstance();
}

TEST_F(QuillonRecognition, PointingRendersAreTimed) {
  EXPECT_TRUE(vucRUD_PointingDetectionGPU::IsRenderTimeReported());
  QuillonResetRecognitionVariants();
  EXPECT_FALSE(vucRUD_PointingDetectionGPU::IsRenderTimeReported());
}

}  // namespace
