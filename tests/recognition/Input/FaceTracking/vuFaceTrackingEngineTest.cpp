/*
 * Checks the base face tracking engine: choosing a face among detections, the list of faces
 * already taken, reading vertex numbers from a text file, turning the frame before the search, and
 * loading a cascade. ChooseFace ties the first two together, since a chosen face is added to the
 * excluded list and so cannot be chosen again with that list. The file tests share a fixture that
 * gives each its own temporary file. Problems with the index file are expected on standard error,
 * while a cascade that fails to load is expected in the log.
 */
#include "recognition/Input/FaceTracking/vuFaceTrackingEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <unistd.h>

#include "core/Error/vuStructuredException.h"
#include "tests/recognition/Input/FaceTracking/vuFaceFixtures.h"
#include "vuConsoleCapture.h"
#include "vuLogCapture.h"

namespace {

struct ChoiceCase {
  const char* name;
  // A right or bottom of -1 leaves that side unbounded.
  int32_t box[4];  // left, right, top, bottom
  int32_t minWidth;
  std::vector<vusFaceRect> excluded;
  std::vector<vusFaceRect> detections;
  int chosen;  // index into detections, -1 for none
};

TEST(FaceTrackingEngine, ChoosesTheWidestFaceInTheHeadBoxThatIsNotExcluded) {
  // The box and the excluded faces are tested against a detection's centre, edges included. A face
  // at x = 99 - 30 with width 60 has its centre at 99, outside a left edge of 100, while 300 - 30
  // puts it on the right edge, 300, and passes. The 120 wide face is centred at (200, 200), inside
  // the excluded square from 150 to 250, so the 80 wide one wins.
  const ChoiceCase cases[] = {
      {"open box takes any centre", {0, -1, 0, -1}, 20, {}, {{5000, 7000, 60, 60}}, 0},
      {"left of the box", {100, 300, 0, -1}, 20, {}, {{99 - 30, 50, 60, 60}}, -1},
      {"on the right edge", {100, 300, 0, -1}, 20, {}, {{300 - 30, 50, 60, 60}}, 0},
      {"below a bounded bottom", {0, -1, 0, 200}, 20, {}, {{0, 171, 60, 60}}, -1},
      {"wider one excluded", {0, -1, 0, -1}, 20, {{150, 150, 100, 100}},
       {{10, 10, 80, 80}, {140, 140, 120, 120}}, 0},
      {"excluded edge is inclusive", {0, -1, 0, -1}, 20, {{0, 0, 50, 50}}, {{20, 20, 60, 60}}, -1},
      {"not wider than the minimum", {0, -1, 0, -1}, 20, {}, {{0, 0, 20, 20}}, -1},
      {"equal widths keep the earlier", {0, -1, 0, -1}, 20, {},
       {{0, 0, 90, 90}, {300, 0, 90, 90}}, 0},
      {"widest wins", {0, -1, 0, -1}, 20, {}, {{0, 0, 70, 70}, {300, 0, 95, 95}, {0, 200, 80, 80}}, 1},
  };
  for (const ChoiceCase& c : cases) {
    // A new engine and a new list for each row keep a face taken in one case from affecting the
    // next.
    vucFaceTrackingEngine engine;
    engine.SetHeadBoxLeft(c.box[0]);
    engine.SetHeadBoxRight(c.box[1]);
    engine.SetHeadBoxTop(c.box[2]);
    engine.SetHeadBoxBottom(c.box[3]);
    engine.SetMinFaceWidth(c.minWidth);
    vucFaceExcludedList excluded;
    for (const vusFaceRect& r : c.excluded) excluded.Add(r);
    // Counted after the row's own exclusions are added, so the checks below see only what
    // ChooseFace adds.
    const int before = excluded.Count();
    EXPECT_EQ(engine.ChooseFace(c.detections, excluded), c.chosen >= 0) << c.name;
    if (c.chosen >= 0) {
      EXPECT_EQ(engine.GetFaceRect().x, c.detections[c.chosen].x) << c.name;
      EXPECT_EQ(engine.GetFaceRect().width, c.detections[c.chosen].width) << c.name;
      EXPECT_EQ(excluded.Count(), before + 1) << c.name;  // the face is now taken
    } else {
      EXPECT_EQ(excluded.Count(), before) << c.name;
    }
  }
}

TEST(FaceTrackingEngine, ExcludedListHoldsTenFaces) {
  vucFaceExcludedList list;
  // The squares lie 100 apart and are 50 wide, so none overlap and a hit identifies one entry.
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(list.Add({i * 100, 0, 50, 50}));
  EXPECT_FALSE(list.Add({5000, 5000, 50, 50}));
  // A refused face must leave no trace in the list.
  EXPECT_FALSE(list.Contains(5000, 5000));
  // This is the far corner of the tenth square, x 900 to 950, so the last accepted entry is stored
  // and its edge counts as inside.
  EXPECT_TRUE(list.Contains(950, 50));
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_FALSE(list.Contains(25, 25));
}

class FeatureIndexFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkstemp writes the unique name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/vu_face_index_XXXXXX";
    const int fd = mkstemp(pattern);
    ASSERT_GE(fd, 0);
    // Only the name is needed; Write opens the file again by path.
    close(fd);
    m_path = pattern;
  }
  void TearDown() override { std::remove(m_path.c_str()); }
  // The temporary stream closes at the end of the statement, so the text is complete before a
  // load, and each call replaces the earlier contents.
  void Write(const std::string& text) { std::ofstream(m_path) << text; }
  std::string m_path;
};

TEST_F(FeatureIndexFile, ReadsKeywordsInAnyOrderAndSkipsOtherWords) {
  Write("# head model indices\nRmouth 7\nLmouth 7 comment 12 13\nNose 3\nnose 99\n");
  vucFaceTrackingEngine engine;
  ASSERT_TRUE(engine.LoadFeatureIndexFile(m_path));
  EXPECT_EQ(engine.GetRightMouthVertex(), 7);
  EXPECT_EQ(engine.GetLeftMouthVertex(), 7);
  // Both corners name vertex 7, which is what makes the mouth a single point.
  EXPECT_TRUE(engine.IsSingleMouthPoint());
  EXPECT_EQ(engine.GetNoseVertex(), 3);  // keywords are case-sensitive
  EXPECT_EQ(engine.GetEyeCentreVertex(), VU_FACE_VERTEX_UNSET);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(engine.GetLeftEyeVertices()[i], VU_FACE_VERTEX_UNSET);
    EXPECT_EQ(engine.GetRightEyeVertices()[i], VU_FACE_VERTEX_UNSET);
  }
}

TEST_F(FeatureIndexFile, LaterKeywordOverwritesAndEyesTakeFour) {
  // The carriage returns must not spoil the numbers, and two keywords may share a line. The second
  // Leye replaces all four earlier values.
  Write("Leye 1 2 3 4\r\nReye 5 6 7 8\r\nCenterEye 9\r\nLeye 11 12 13 14\r\nLmouth 20 Rmouth 21\r\n");
  vucFaceTrackingEngine engine;
  ASSERT_TRUE(engine.LoadFeatureIndexFile(m_path));
  const int32_t left[4] = {11, 12, 13, 14}, right[4] = {5, 6, 7, 8};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(engine.GetLeftEyeVertices()[i], left[i]);
    EXPECT_EQ(engine.GetRightEyeVertices()[i], right[i]);
  }
  EXPECT_EQ(engine.GetEyeCentreVertex(), 9);
  EXPECT_FALSE(engine.IsSingleMouthPoint());
}

TEST_F(FeatureIndexFile, NumbersAreLeadingIntegersAndTheRestIsTheNextWord) {
  // "7Rmouth": 7 for Nose, then the keyword Rmouth; "2,3": 2, then "," ends
  // Leye's numbers; "9abc": 9.
  Write("Nose 7Rmouth 3\nLeye 1 2,3 4\nCenterEye 9abc\n");
  vucFaceTrackingEngine engine;
  vuLogCapture log;
  vuConsoleCapture console;
  ASSERT_TRUE(engine.LoadFeatureIndexFile(m_path));
  EXPECT_EQ(engine.GetNoseVertex(), 7);
  EXPECT_EQ(engine.GetRightMouthVertex(), 3);
  EXPECT_EQ(engine.GetEyeCentreVertex(), 9);
  // Once a word interrupts the numbers, later ones are not picked up: the 4 after "2,3" is lost
  // and the last two entries stay unset.
  const int32_t left[4] = {1, 2, VU_FACE_VERTEX_UNSET, VU_FACE_VERTEX_UNSET};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(engine.GetLeftEyeVertices()[i], left[i]) << i;
  // The short keyword is named on standard error, never in the log.
  EXPECT_NE(console.Error().find("'Leye'"), std::string::npos) << console.Error();
  // Nose got its one number although a keyword was glued to it, so it is not reported as short.
  EXPECT_EQ(console.Error().find("'Nose'"), std::string::npos) << console.Error();
  EXPECT_FALSE(log.Contains("'Leye'")) << log.Text();
}

TEST_F(FeatureIndexFile, MissingFileAndEmptyNameFailAShortKeywordKeepsWhatItRead) {
  vucFaceTrackingEngine engine;
  {
    // A file that does not open is named on standard error, never in the log.
    vuLogCapture log;
    vuConsoleCapture console;
    EXPECT_FALSE(engine.LoadFeatureIndexFile(m_path + ".missing"));
    const std::string error = console.Error();
    EXPECT_NE(error.find("cannot open the feature-point index file '" + m_path + ".missing'"),
              std::string::npos)
        << error;
    // One newline means one message of a single line.
    EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
    EXPECT_FALSE(log.Contains("feature-point index file")) << log.Text();
  }
  {
    // The numbers of Reye stop at "x", read as a word; "Nose 5" after it counts.
    Write("Nose 4\nReye 1 x 3 4 Nose 5 Leye 1 2\n");
    vuConsoleCapture console;
    EXPECT_TRUE(engine.LoadFeatureIndexFile(m_path));
    EXPECT_NE(console.Error().find("'Reye'"), std::string::npos);
    EXPECT_NE(console.Error().find("'Leye'"), std::string::npos);
    // The engine is reused, so 5 also shows that the later Nose replaces the 4 read first.
    EXPECT_EQ(engine.GetNoseVertex(), 5);
    const int32_t right[4] = {1, VU_FACE_VERTEX_UNSET, VU_FACE_VERTEX_UNSET, VU_FACE_VERTEX_UNSET};
    const int32_t left[4] = {1, 2, VU_FACE_VERTEX_UNSET, VU_FACE_VERTEX_UNSET};
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(engine.GetRightEyeVertices()[i], right[i]) << i;
      EXPECT_EQ(engine.GetLeftEyeVertices()[i], left[i]) << i;
    }
  }
  // An empty name raises, whereas a file that cannot be opened only returns false.
  EXPECT_THROW(engine.LoadFeatureIndexFile(""), vucStructuredException);
}

TEST(FaceTrackingEngine, TurnsTheFrameByTheRotationCode) {
  // Unequal sides expose a mix-up of width and height, and the 28 pixels get distinct values 0 to
  // 27, so a misplaced pixel cannot go unnoticed.
  const int W = 7, H = 4;
  cv::Mat frame(H, W, CV_8UC1);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) frame.at<uchar>(y, x) = static_cast<uchar>(y * W + x);
  IplImage header = IplHeader(frame);
  struct Case {
    int code;
    int width, height;  // of the searched image
  } cases[] = {{0, W, H}, {1, H, W}, {2, W, H}, {3, H, W}};
  for (const Case& c : cases) {
    vucFaceTrackingEngine engine;
    engine.SetRotationCode(c.code);
    const cv::Mat& turned = engine.SearchedImage(&header);
    ASSERT_EQ(turned.cols, c.width) << c.code;
    ASSERT_EQ(turned.rows, c.height) << c.code;
    for (int y = 0; y < H; ++y) {
      for (int x = 0; x < W; ++x) {
        // Maps a frame pixel to its place after turning: code 1 is a quarter turn clockwise, 2 a
        // half turn, 3 a quarter turn counterclockwise. The top left pixel (0, 0) goes to (3, 0),
        // (6, 3) and (0, 6) respectively.
        int tx = x, ty = y;
        if (c.code == 1) tx = H - 1 - y, ty = x;
        if (c.code == 2) tx = W - 1 - x, ty = H - 1 - y;
        if (c.code == 3) tx = y, ty = W - 1 - x;
        EXPECT_EQ(turned.at<uchar>(ty, tx), frame.at<uchar>(y, x)) << c.code;
      }
    }
  }
}

TEST(FaceTrackingEngine, UnloadableCascadeIsLoggedAndLeavesNoCascade) {
  vucFaceTrackingEngine engine;
  vuLogCapture log;
  engine.LoadFaceCascade("/nonexistent/cascade.xml");
  EXPECT_FALSE(engine.HasFaceCascade());
  EXPECT_TRUE(log.Contains("Unable to read the file '/nonexistent/cascade.xml'"));
  // The failed load must not prevent a later good one on the same engine.
  engine.LoadFaceCascade(FaceCascadeFile());
  EXPECT_TRUE(engine.HasFaceCascade());
}

}  // namespace
