// The bundled sample start directory samples/planar_target: its movie played
// through the capture graph shows the target where its ground truth says, and
// its tracking configuration agrees with that ground truth.

#include <gtest/gtest.h>

#include <tinyxml.h>

#include <opencv2/imgcodecs.hpp>

#include <cctype>
#include <filesystem>
#include <sstream>

#include "tests/tools/sequences/vuSequenceChecks.h"
#include "tests/video/Input/vuRUD_InputPlayback.h"
#include "tools/sequences/vuSequenceFiles.h"

namespace {

// Reads poses.txt into `truth` before each test and holds the rest of the folder against that
// record: the files present, the values in tracker.xml, the keyframe picture and the decoded
// movie. Text and Numbers fetch the XML values; a missing key comes back as an empty string, which
// then fails the comparison, the size check or the number conversion. Pictures are judged by
// TargetAgreement, which warps target.jpg onto the true corners and correlates it with the grey
// picture. The tests only read the folder, so their order does not matter.
const std::string kSample = std::string(VU_SAMPLES_DIR) + "/planar_target/";

/// Text of the element at a path of key names below the root, or "". Key
/// elements are written upper-cased.
std::string Text(TiXmlHandle root, std::initializer_list<const char*> path) {
  TiXmlHandle h = root;
  for (std::string name : path) {
    // The inner cast matters because toupper is undefined for negative char values. "TargetType"
    // is looked up as "TARGETTYPE".
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // FirstChild on an empty handle gives another empty handle, so a key missing anywhere on the
    // path needs no check here.
    h = h.FirstChild(name.c_str());
  }
  const TiXmlElement* e = h.ToElement();
  return e && e->GetText() ? e->GetText() : "";
}

std::vector<double> Numbers(const std::string& text) {
  std::istringstream in(text);
  std::vector<double> values;
  // Stops at the end or at the first token that is not a number: "1 0 x 2" gives {1, 0}. Callers
  // therefore check the size before indexing.
  for (double v; in >> v;) values.push_back(v);
  return values;
}

class PlanarTargetSample : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    // A fatal failure in SetUp keeps the test body from running, so no test works on a truth that
    // failed to load.
    ASSERT_TRUE(ReadSequenceTruth(kSample + "poses.txt", truth, error)) << error;
  }
  vusSequenceTruth truth;
};

TEST_F(PlanarTargetSample, IsSmallAndComplete) {
  namespace fs = std::filesystem;
  uintmax_t bytes = 0;
  for (const auto& entry : fs::directory_iterator(kSample))
    if (entry.is_regular_file()) bytes += entry.file_size();
  // The limit is 614400 bytes, summed over the files directly in the folder; subfolders are not
  // entered.
  EXPECT_LT(bytes, 600u * 1024u);
  for (const char* name : {"tracker.xml", "sequence.mp4", "target.jpg", "keyframe_0.jpg"})
    EXPECT_TRUE(fs::is_regular_file(kSample + name)) << name;
  EXPECT_EQ(truth.frames.size(), 150u);
  EXPECT_EQ(truth.scene, vueSequenceScene::Planar);
}

TEST_F(PlanarTargetSample, ConfigurationAgreesWithTheGroundTruth) {
  TiXmlDocument document;
  ASSERT_TRUE(document.LoadFile((kSample + "tracker.xml").c_str())) << document.ErrorDesc();
  // Handles only point at nodes that `document` owns, so it must outlive each of them.
  TiXmlHandle root = TiXmlHandle(&document).FirstChild("VU").FirstChild("MiradorRUD");
  TiXmlHandle target = root.FirstChild("MULTI_TARGET").FirstChild("TARGET");
  EXPECT_EQ(Text(target, {"TARGET_TRACKING", "TargetType"}), "PLANAR_AUTOINIT_TARGET");
  // std::stod throws on an empty string, so a missing key fails the test by exception instead of
  // comparing as 0.
  EXPECT_DOUBLE_EQ(std::stod(Text(target, {"TARGET_TRACKING", "PlaneWidth"})), truth.width);
  EXPECT_DOUBLE_EQ(std::stod(Text(target, {"TARGET_TRACKING", "PlaneHeight"})), truth.height);
  EXPECT_EQ(Text(target, {"AUTO_INITIALIZATION", "UseObjectDetectionForAutoInit"}), "true");
  EXPECT_EQ(std::stoi(Text(root, {"PREPROCESSING", "ProcessingWidth"})), truth.camera.width);
  EXPECT_EQ(std::stoi(Text(root, {"PREPROCESSING", "ProcessingHeight"})), truth.camera.height);

  TiXmlHandle keyframe = target.FirstChild("KEYFRAMEMANAGER").FirstChild("KEYFRAME");
  const std::vector<double> rotation = Numbers(Text(keyframe, {"POSEROT"}));
  const std::vector<double> translation = Numbers(Text(keyframe, {"POSETRANS"}));
  ASSERT_EQ(rotation.size(), 9u);
  ASSERT_EQ(translation.size(), 3u);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(rotation[i], truth.frames[0].pose.R[i], 1e-8);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(translation[i], truth.frames[0].pose.T[i], 1e-7);
  const vusSequenceCamera& c = truth.camera;
  const std::vector<double> camera = {
      std::stod(Text(keyframe, {"CAMERAMLT", "MaxX"})), std::stod(Text(keyframe, {"CAMERAMLT", "MaxY"})),
      std::stod(Text(keyframe, {"CAMERAMLT", "FX"})), std::stod(Text(keyframe, {"CAMERAMLT", "FY"})),
      std::stod(Text(keyframe, {"CAMERAMLT", "PX"})), std::stod(Text(keyframe, {"CAMERAMLT", "PY"}))};
  // Must keep the order of `camera` above, since the two are compared by index: MaxX with the
  // width, PX with cx.
  const std::vector<double> expected = {double(c.width), double(c.height), c.fx, c.fy, c.cx, c.cy};
  for (size_t i = 0; i < camera.size(); ++i) EXPECT_NEAR(camera[i], expected[i], 1e-6) << i;
  EXPECT_EQ(Text(keyframe, {"PLANAR_DETECTOR", "IsAutoInitKeyframe"}), "true");
  EXPECT_FALSE(Text(keyframe, {"PLANAR_DETECTOR", "tree_number"}).empty());

  // The keyframe picture shows the target at the keyframe pose.
  const cv::Mat picture = cv::imread(kSample + Text(keyframe, {"IMAGE"}), cv::IMREAD_GRAYSCALE);
  ASSERT_FALSE(picture.empty());
  // TargetAgreement needs a colour target and a grey picture, hence the different imread flags.
  // Its -1 for too small a quadrilateral fails this limit too.
  EXPECT_GT(vuTest::TargetAgreement(cv::imread(kSample + "target.jpg"), truth.frames[0].corners,
                                    picture),
            0.95);
}

TEST_F(PlanarTargetSample, MovieShowsTheTargetAtItsPosesFromStartToEnd) {
  vuTest::InputPlayback playback(kSample + "sequence.mp4", truth.camera.width,
                                 truth.camera.height);
  ASSERT_TRUE(playback.IsOpen());
  // Each Next() is paired with the next truth frame by order alone, so the counts must match
  // before the loop starts.
  ASSERT_EQ(playback.FrameCount(), static_cast<int64_t>(truth.frames.size()));
  const cv::Mat target = cv::imread(kSample + "target.jpg");
  for (const vusSequenceTruthFrame& f : truth.frames) {
    const cv::Mat frame = playback.Next();
    ASSERT_FALSE(frame.empty()) << "frame " << f.index;
    EXPECT_GT(vuTest::TargetAgreement(target, f.corners, frame), 0.8) << "frame " << f.index;
  }
}

}  // namespace
