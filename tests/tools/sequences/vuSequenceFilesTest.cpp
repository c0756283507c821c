/*
 * Writes short sequences into scratch folders and reads them back: the poses with
 * ReadSequenceTruth, the movie with InputPlayback, the target picture with imread. The scene that
 * produced a sequence also serves as the reference, since it can render a picture again by number
 * and MakeSequenceTruth recomputes its corners. Further tests give the reader malformed pose files
 * and the movie writer unusable paths and pictures, where a refusal must come back as false. Each
 * test owns a ScratchFolder, so its files go when it ends.
 */
#include "tools/sequences/vuSequenceFiles.h"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <filesystem>
#include <fstream>

#include "tests/tools/sequences/vuSequenceChecks.h"
#include "tests/video/Input/vuRUD_InputPlayback.h"
#include "tests/video/Video/vuMovieTestClip.h"

namespace {

// The picture size is not set here, so the 320 x 240 the movie test expects has to match the size
// used without a setting.
vusSequenceSettings ShortPlanar() {
  vusSequenceSettings s;
  s.frames = 40;
  s.motion = vueSequenceMotion::Fast;  // every picture differs clearly from the next
  return s;
}

// Both pictures must have the same size: the template then fits at one position, 320 - 320 + 1 = 1
// across and likewise down, and the result is a single float. The means are subtracted, so an even
// change of brightness does not lower it.
double Correlation(const cv::Mat& a, const cv::Mat& b) {
  cv::Mat r;
  cv::matchTemplate(a, b, r, cv::TM_CCOEFF_NORMED);
  return r.at<float>(0, 0);
}

TEST(SequenceFiles, MovieThroughTheCaptureGraphShowsEveryPictureWithItsPose) {
  vuTest::ScratchFolder scratch;
  const vucSequenceScene scene(ShortPlanar());
  vusSequenceOutput output;
  output.folder = scratch.File("fast");
  output.movie = "fast.mp4";
  std::string error;
  ASSERT_TRUE(WriteSequence(scene, output, error)) << error;

  vusSequenceTruth truth;
  ASSERT_TRUE(ReadSequenceTruth(output.folder + "/poses.txt", truth, error)) << error;
  ASSERT_EQ(truth.frames.size(), 40u);
  EXPECT_EQ(truth.camera.width, 320);
  EXPECT_NEAR(truth.camera.fx, scene.GetCamera().fx, 1e-6);
  // Recomputed in memory, so the loop below measures what the trip through poses.txt costs: at
  // most 1e-6 pixel a corner.
  const vusSequenceTruth made = MakeSequenceTruth(scene, 25.0);
  for (size_t k = 0; k < truth.frames.size(); ++k)
    for (int i = 0; i < 4; ++i)
      ASSERT_NEAR(cv::norm(truth.frames[k].corners[i] - made.frames[k].corners[i]), 0.0, 1e-6);

  vuTest::InputPlayback playback(output.folder + "/fast.mp4", 320, 240);
  ASSERT_TRUE(playback.IsOpen());
  EXPECT_EQ(playback.FrameCount(), 40);
  const cv::Mat target = cv::imread(output.folder + "/target.png");
  ASSERT_FALSE(target.empty());
  for (int k = 0; k < 40; ++k) {
    const cv::Mat frame = playback.Next();
    ASSERT_FALSE(frame.empty()) << "picture " << k;
    ASSERT_EQ(frame.size(), cv::Size(320, 240));
    // The picture k, in order, upright...
    cv::Mat expected, before, after;
    cv::cvtColor(scene.Render(k), expected, cv::COLOR_BGR2GRAY);
    // For k = 0 this asks for picture -1, and the next line asks for picture 40 when k = 39, so
    // Render has to accept one step beyond either end.
    cv::cvtColor(scene.Render(k - 1), before, cv::COLOR_BGR2GRAY);
    cv::cvtColor(scene.Render(k + 1), after, cv::COLOR_BGR2GRAY);
    const double same = Correlation(frame, expected);
    EXPECT_GT(same, 0.95) << "picture " << k;
    // A high correlation alone could hide a shift by one picture; beating both neighbours shows
    // that the order is exact.
    EXPECT_GT(same, Correlation(frame, before)) << "picture " << k;
    EXPECT_GT(same, Correlation(frame, after)) << "picture " << k;
    // ...with the target where its ground truth puts it.
    EXPECT_GT(vuTest::TargetAgreement(target, truth.frames[k].corners, frame), 0.8)
        << "picture " << k;
  }
  // After 40 pictures the playback must report the end, not repeat the last one.
  EXPECT_TRUE(playback.Next().empty());
}

TEST(SequenceFiles, ImageFolderAndKeyframesOfABox) {
  vuTest::ScratchFolder scratch;
  vusSequenceSettings settings;
  settings.scene = vueSequenceScene::Box;
  settings.motion = vueSequenceMotion::Turn;
  settings.frames = 6;
  const vucSequenceScene scene(settings);
  vusSequenceOutput output;
  output.folder = scratch.File("box");
  // The first and last of six pictures, counted from 0. Names in frames/ pad the number to four
  // digits, those of the keyframes do not.
  output.keyframes = {0, 5};
  std::string error;
  ASSERT_TRUE(WriteSequence(scene, output, error)) << error;
  namespace fs = std::filesystem;
  for (const char* name : {"frames/frame_0000.png", "frames/frame_0005.png", "face_5.png",
                           "keyframe_0.png", "keyframe_5.png", "target.png", "poses.txt"})
    EXPECT_TRUE(fs::is_regular_file(output.folder + "/" + name)) << name;
  EXPECT_FALSE(fs::exists(output.folder + "/frames/frame_0006.png"));
  vusSequenceTruth truth;
  ASSERT_TRUE(ReadSequenceTruth(output.folder + "/poses.txt", truth, error)) << error;
  EXPECT_EQ(truth.scene, vueSequenceScene::Box);
  ASSERT_EQ(truth.frames.size(), 6u);
  // A box frame carries eight corners, where a planar one has four.
  EXPECT_EQ(truth.frames[5].corners.size(), 8u);
  EXPECT_DOUBLE_EQ(truth.depth, settings.boxDepth);

  // One past the last index, 5. The error text must name the number that was refused.
  output.keyframes = {6};
  EXPECT_FALSE(WriteSequence(scene, output, error));
  EXPECT_NE(error.find("keyframe 6"), std::string::npos);
}

TEST(SequenceFiles, BadTruthFilesNameTheirLine) {
  vuTest::ScratchFolder scratch;
  const std::string camera = "camera 320 240 300 300 159.5 119.5\n";
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"object planar 20 15\n", "no camera line"},
      {"camera 320 0 300 300 1 1\n", ":1: bad camera line"},
      {"# c\ncamera 320 240 300 300 159.5 119.5\nobject sphere 1\n", ":3: unknown object kind"},
      {"camera 320 240 300 300 159.5 119.5\nobject planar 20 15\nframe 0 1 0 0\n",
       ":3: bad frame line"},
      {"camera 320 240 300 300 159.5 119.5\nobject planar 2 1\n"
       "frame 1 1 0 0 0 1 0 0 0 1 0 0 5 1 1 1 2 2 3 3 4 4\n",
       ":3: frames out of order"},
      {"camera 320 240 300 300 159.5 119.5\nrate -3\n", ":2: bad rate"},
      {"camera 320 240 300 300 159.5 119.5\nspeed 3\n", ":2: unknown line"},
  };
  for (const Case& c : cases) {
    const std::string path = scratch.File("poses.txt");
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // the reader opens it. Each case overwrites the one before.
    std::ofstream(path) << c.text;
    vusSequenceTruth truth;
    std::string error;
    EXPECT_FALSE(ReadSequenceTruth(path, truth, error)) << c.text;
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
  vusSequenceTruth truth;
  std::string error;
  EXPECT_FALSE(ReadSequenceTruth(scratch.File("missing.txt"), truth, error));
  // The accepted counterpart of the cases above: it ends one line with a carriage return and has
  // no rate line, and neither may be an error.
  std::ofstream(scratch.File("ok.txt")) << camera << "object planar 2 1\r\n"
                                        << "frame 0 1 0 0 0 1 0 0 0 1 0 0 5 1 1 1 2 2 3 3 4 4\n";
  EXPECT_TRUE(ReadSequenceTruth(scratch.File("ok.txt"), truth, error)) << error;
}

TEST(SequenceFiles, MovieWriterRefusesWhatItCannotWrite) {
  vuTest::ScratchFolder scratch;
  vucSequenceMovieWriter writer;
  EXPECT_FALSE(writer.Open(scratch.File("clip.nosuchcontainer"), 64, 48, vusMovieSettings()));
  EXPECT_FALSE(writer.GetError().empty());
  // The same writer is used again after each refusal, so a failed Open must leave it ready for the
  // next.
  EXPECT_FALSE(writer.Open(scratch.File("missing/folder/clip.mp4"), 64, 48, vusMovieSettings()));
  ASSERT_TRUE(writer.Open(scratch.File("clip.mp4"), 64, 48, vusMovieSettings()));
  // cv::Mat takes rows first, so this picture is 64 x 40 and does not fit the 64 x 48 movie. The
  // refusal must not spoil the movie: the next Write and Close still succeed.
  EXPECT_FALSE(writer.Write(cv::Mat(40, 64, CV_8UC3, cv::Scalar::all(9))));
  EXPECT_TRUE(writer.Write(cv::Mat(48, 64, CV_8UC3, cv::Scalar::all(9))));
  EXPECT_TRUE(writer.Close());
}

}  // namespace
