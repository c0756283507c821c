#include "tracker/RUD/Tracker/vuRUD_CorrelationsDetector.h"

#include <gtest/gtest.h>

#include <opencv2/core/core_c.h>
#include <opencv2/imgproc.hpp>
#include <algorithm>
#include <cmath>
#include <new>
#include <string>
#include <vector>

#include "tests/tracker/RUD/Tracker/vuMeasurementTestImages.h"
#include "tracker/RUD/Config/vuRUD_PreProcessingConfig.h"
#include "tracker/RUD/Config/vuRUD_TargetSections.h"
#include "tracker/RUD/Config/vuTrackingContext.h"
#include "tracker/RUD/Tracker/vuRUD_FeaturePointTable.h"
#include "tracker/RUD/Tracker/vuRUD_InterestPointDetector.h"
#include "vuConsoleCapture.h"
#include "vuLogCapture.h"

namespace {

vusRUD_CorrelationRecord Correlation(int window = 11) {
  vusRUD_CorrelationRecord r;
  r.correlationWindowSize = window;
  return r;
}

void Statistics(vucRUD_FeaturePoint& p, const cv::Mat& image, int window) {
  const int h = window / 2;
  cv::Scalar mean, deviation;
  cv::meanStdDev(image(cv::Rect(p.intU - h, p.intV - h, window, window)), mean, deviation);
  p.patchMean = mean[0];
  p.patchDeviation = deviation[0];
}

TEST(vucRUD_CorrelationsDetector, ConfigurationSizesTheBuckets) {
  vucRUD_CorrelationsDetector matcher;
  ASSERT_TRUE(matcher.Configure(Correlation(), 320, 240));
  EXPECT_EQ(matcher.GetBucketColumns(), 22);
  EXPECT_EQ(matcher.GetBucketRows(), 17);
  EXPECT_EQ(matcher.GetBucketCapacity(), 56);
  EXPECT_DOUBLE_EQ(matcher.GetMinScore(), 0.5);

  vusRUD_CorrelationRecord r = Correlation();
  r.maxDisparityU = 0;
  r.maxDisparityV = 8;
  ASSERT_TRUE(matcher.Configure(r, 320, 240));
  EXPECT_EQ(matcher.GetDisparityU(), 15);
  EXPECT_EQ(matcher.GetDisparityV(), 15);

  // Search margins as wide as a configuration may write them: a bucket never
  // needs room for more points than a table holds.
  r = Correlation();
  r.maxDisparityU = r.maxDisparityV = 100000;
  ASSERT_TRUE(matcher.Configure(r, 320, 240));
  EXPECT_EQ(matcher.GetBucketColumns(), 1);
  EXPECT_EQ(matcher.GetBucketCapacity(), vucRUD_FeaturePointTable::kCapacity);
}

/// A matcher whose failAt-th bucket allocation (from 1) finds no memory.
class vuStarvedCorrelationsDetector : public vucRUD_CorrelationsDetector {
 public:
  explicit vuStarvedCorrelationsDetector(int failAt) : m_failAt(failAt) {}

 protected:
  void AllocateBucketArray(std::vector<int>& array, size_t count) override {
    if (++m_calls == m_failAt) throw std::bad_alloc();
    vucRUD_CorrelationsDetector::AllocateBucketArray(array, count);
  }

 private:
  int m_failAt;
  int m_calls = 0;
};

TEST(vucRUD_CorrelationsDetector, BucketAllocationFailureIsShownAndRefused) {
  // 320 x 240 with margins of 15: 22 columns of 17 rows, 56 points a bucket.
  struct Case {
    int failAt;
    const char* lines;
  } cases[] = {
      {1, "> Can't alloc memory for variable (*bucketsSizes)[i]\n"
          "> (Asked for 17 instances of `int').\n"},
      {2, "> Can't alloc memory for variable (*buckets)[i][j]\n"
          "> (Asked for 56 instances of `vucRUD_FeaturePoint*').\n"},
      {4, "> Can't alloc memory for variable (*buckets)[i][j]\n"
          "> (Asked for 56 instances of `vucRUD_FeaturePoint*').\n"},
  };
  for (const Case& c : cases) {
    vuStarvedCorrelationsDetector matcher(c.failAt);
    vuConsoleCapture console;
    vuLogCapture log;
    EXPECT_FALSE(matcher.Configure(Correlation(), 320, 240)) << c.failAt;
    EXPECT_FALSE(matcher.IsConfigured()) << c.failAt;
    // The two lines, then the cause beside them; nothing in the log.
    const std::string errors = console.Error();
    EXPECT_EQ(errors.substr(0, std::string(c.lines).size()), c.lines) << c.failAt;
    const std::string cause = "cannot allocate 22 x 17 buckets of 56 points\n";
    EXPECT_EQ(errors.size() - errors.find(cause), cause.size()) << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 3) << errors;
    EXPECT_EQ(console.Out(), "");
    EXPECT_TRUE(log.Records().empty()) << log.Text();
  }
  vuStarvedCorrelationsDetector fed(0);
  vuConsoleCapture console;
  EXPECT_TRUE(fed.Configure(Correlation(), 320, 240));
  EXPECT_EQ(console.Error(), "");
}

// The row order a program's matcher chooses: rows from the centre unless set;
// a new configuration keeps the choice.
TEST(vucRUD_CorrelationsDetector, CorrelationRowsAreADetectorSetting) {
  vucRUD_CorrelationsDetector matcher;
  EXPECT_EQ(matcher.GetCorrelationRows(), vucRUD_CorrelationsDetector::CorrelationRows_FromCentre);
  matcher.SetCorrelationRows(vucRUD_CorrelationsDetector::CorrelationRows_FromTop);
  ASSERT_TRUE(matcher.Configure(Correlation(), 320, 240));
  EXPECT_EQ(matcher.GetCorrelationRows(), vucRUD_CorrelationsDetector::CorrelationRows_FromTop);
}

TEST(vucRUD_CorrelationsDetector, CorrelationOfWindows) {
  vucRUD_CorrelationsDetector matcher;
  ASSERT_TRUE(matcher.Configure(Correlation(3), 64, 48));
  const vuIplImagePtr frame = MakeMeasurementFrame(2);
  const cv::Mat image = cv::cvarrToMat(frame.get());
  vucRUD_FeaturePoint p, q;
  p.intU = 40;
  p.intV = 30;
  q.intU = 40;
  q.intV = 30;
  Statistics(p, image, 3);
  Statistics(q, image, 3);
  EXPECT_NEAR(matcher.Correlate(p, q, frame.get(), frame.get()), 1.0, 1e-9);

  // The first row's products are negative, the whole window's sum is not:
  // p rows 10 200 10, q rows 200 200 10.
  cv::Mat a(8, 8, CV_8UC1, cv::Scalar(10)), b(8, 8, CV_8UC1, cv::Scalar(10));
  a.row(4).setTo(200);
  b.rowRange(3, 5).setTo(200);
  IplImage ha = cvIplImage(a), hb = cvIplImage(b);
  p.intU = q.intU = 4;
  p.intV = q.intV = 4;
  Statistics(p, a, 3);
  Statistics(q, b, 3);
  cv::Mat whole;
  cv::matchTemplate(b(cv::Rect(3, 3, 3, 3)), a(cv::Rect(3, 3, 3, 3)), whole,
                    cv::TM_CCOEFF_NORMED);
  ASSERT_GT(whole.at<float>(0, 0), 0.0f);
  EXPECT_EQ(matcher.Correlate(p, q, &ha, &hb), -1.0);

  // Patch correlation takes the centre row first: the same pair scores.
  ASSERT_NE(p.EnsurePatch(3, 3), nullptr);
  cv::Mat patch = cv::cvarrToMat(p.GetPatch());
  a(cv::Rect(3, 3, 3, 3)).copyTo(patch);
  EXPECT_NEAR(matcher.CorrelatePatch(p, q, &hb), whole.at<float>(0, 0), 1e-6);
}

/// Points of two frames, detected as the tracker does.
struct ShiftFixture {
  vuIplImagePtr first, second;
  vucRUD_FeaturePointTable firstPoints, secondPoints;
  std::vector<vusRUD_FeatureMatch> matches =
      std::vector<vusRUD_FeatureMatch>(vucRUD_FeaturePointTable::kCapacity);
  vucRUD_CorrelationsDetector matcher;
  int dx, dy;

  ShiftFixture(int dx_, int dy_) : dx(dx_), dy(dy_) {
    first = MakeMeasurementFrame(21);
    second = ShiftFrame(first.get(), dx, dy);
    vusRUD_InterestPointsRecord ip;
    ip.interestPointsMaxNumber = 300;
    ip.steps = 2;
    vucRUD_InterestPointDetector detector;
    EXPECT_TRUE(detector.Configure(ip, 320, 240));
    detector.Detect(first.get(), nullptr, firstPoints, false);
    detector.Detect(second.get(), nullptr, secondPoints, false);
    for (int i = 0; i < firstPoints.GetCount(); ++i) firstPoints[i].valid = 1;
    EXPECT_TRUE(matcher.Configure(Correlation(), 320, 240));
  }

  /// Matches at exactly the shift, and first points whose window and shifted
  /// window both lie well inside the frames.
  void Score(int count, int& exact, int& wrong, int& eligible) const {
    exact = wrong = eligible = 0;
    for (int i = 0; i < count; ++i) {
      const bool same = matches[i].second->u == matches[i].first->u + dx &&
                        matches[i].second->v == matches[i].first->v + dy;
      (same ? exact : wrong) += 1;
    }
    for (int i = 0; i < firstPoints.GetCount(); ++i) {
      const double u = firstPoints[i].u, v = firstPoints[i].v;
      eligible += (u > 16 && u < 303 && v > 16 && v < 223 && u + dx > 16 && u + dx < 303 &&
                   v + dy > 16 && v + dy < 223);
    }
  }
};

TEST(vucRUD_CorrelationsDetector, ShiftedFrameMatchesAtTheShift) {
  for (bool buckets : {true, false}) {
    ShiftFixture f(4, -3);
    int count = -1;
    ASSERT_TRUE(f.matcher.matchPoints(f.first.get(), f.firstPoints, f.second.get(),
                                      f.secondPoints, f.matches.data(), int(f.matches.size()),
                                      count, FptPointMatcher::Mode_ImagePositions, buckets));
    int exact, wrong, eligible;
    f.Score(count, exact, wrong, eligible);
    ASSERT_GT(eligible, 150);
    EXPECT_GE(exact, 0.9 * eligible) << "buckets " << buckets;
    EXPECT_LE(wrong, 2) << "buckets " << buckets;
    for (int i = 0; i < count; ++i) {
      EXPECT_GT(f.matches[i].score, 0.5);
      EXPECT_EQ(f.matches[i].first->bestMatch, f.matches[i].second);
      EXPECT_EQ(f.matches[i].second->bestMatch, f.matches[i].first);
    }
  }
}

// Refused: only what the matcher cannot run with. A vertical disparity of 0
// is a division by zero; a negative window sizes the window buffers
// negatively; a processing size that makes the bucket grid negative asks for a
// grid of negative size. Any other configuration runs, if it matches nothing.
TEST(vucRUD_CorrelationsDetector, OnlyConfigurationsThatCannotRunAreRefused) {
  struct Case {
    const char* name;
    int window, dispV, width, height;
    bool runs;
  } cases[] = {{"no vertical disparity", 11, 0, 320, 240, false},
               {"negative vertical disparity", 11, -3, 320, 240, false},
               {"negative window", -5, 15, 320, 240, false},
               {"negative bucket columns", 11, 15, -40, 240, false},
               {"negative bucket rows", 11, 15, 320, -40, false},
               {"window 0", 0, 15, 320, 240, true},
               {"window wider than the frame", 400, 15, 320, 240, true},
               {"processing size 0", 11, 15, 0, 0, true},
               {"processing size below one bucket", 11, 15, -14, -14, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShiftFixture f(4, -3);
    vusRUD_CorrelationRecord r = Correlation(c.window);
    r.maxDisparityV = c.dispV;
    ASSERT_EQ(f.matcher.Configure(r, c.width, c.height), c.runs);
    EXPECT_EQ(f.matcher.IsConfigured(), c.runs);
    if (!c.runs) continue;
    for (bool buckets : {true, false}) {
      int count = -1;
      ASSERT_TRUE(f.matcher.matchPoints(f.first.get(), f.firstPoints, f.second.get(),
                                        f.secondPoints, f.matches.data(),
                                        int(f.matches.size()), count,
                                        FptPointMatcher::Mode_ImagePositions, buckets));
      EXPECT_GE(count, 0);
      for (int i = 0; i < f.firstPoints.GetCount(); ++i) {
        vucRUD_FeaturePoint& p = f.firstPoints[i];
        p.projU = p.u + f.dx;
        p.projV = p.v + f.dy;
        p.inside = 1;
        cv::Mat(11, 11, CV_8U, cv::Scalar(i % 200)).copyTo(cv::cvarrToMat(p.EnsurePatch(11, 11)));
      }
      ASSERT_TRUE(f.matcher.MatchPatchesToImage(f.firstPoints, f.second.get(), f.secondPoints,
                                                f.matches.data(), int(f.matches.size()),
                                                count, buckets));
      EXPECT_GE(count, 0);
    }
  }
}

// A refused configuration, refused images and truncated matches tell their
// cause on standard error, not in the log.
TEST(vucRUD_CorrelationsDetector, CausesAreToldOnStandardErrorOnly) {
  ShiftFixture f(4, -3);
  vuLogCapture log;
  vuConsoleCapture console;
  int count = -1;
  ASSERT_TRUE(f.matcher.matchPoints(f.first.get(), f.firstPoints, f.second.get(), f.secondPoints,
                                    f.matches.data(), 1, count,
                                    FptPointMatcher::Mode_ImagePositions, true));
  EXPECT_EQ(count, 1);
  EXPECT_FALSE(f.matcher.matchPoints(nullptr, f.firstPoints, f.second.get(), f.secondPoints,
                                     f.matches.data(), int(f.matches.size()), count,
                                     FptPointMatcher::Mode_ImagePositions, true));
  EXPECT_FALSE(f.matcher.MatchPatchesToImage(f.firstPoints, nullptr, f.secondPoints,
                                             f.matches.data(), int(f.matches.size()), count,
                                             true));
  vusRUD_CorrelationRecord bad = Correlation();
  bad.maxDisparityV = 0;
  EXPECT_FALSE(f.matcher.Configure(bad, 320, 240));
  for (const char* cause : {"mutual matches found, the match array holds 1",
                            "the images are not 8-bit one-channel images",
                            "bad configuration (CorrelationWindowSize"}) {
    EXPECT_NE(console.Error().find(cause), std::string::npos) << cause << console.Error();
    EXPECT_FALSE(log.Contains(cause)) << log.Text();
  }
}

TEST(vucRUD_CorrelationsDetector, KeyframePatchesMatchTheShiftedFrame) {
  ShiftFixture f(-5, 6);
  const cv::Mat first = cv::cvarrToMat(f.first.get());
  for (int i = 0; i < f.firstPoints.GetCount(); ++i) {
    vucRUD_FeaturePoint& p = f.firstPoints[i];
    // The keyframe's own window, and its place predicted in the current frame.
    p.projU = p.u + f.dx;
    p.projV = p.v + f.dy;
    const int x = int(p.u) - 5, y = int(p.v) - 5;
    p.inside = x >= 0 && y >= 0 && x + 11 <= 320 && y + 11 <= 240;
    if (!p.inside) continue;
    cv::Mat patch = cv::cvarrToMat(p.EnsurePatch(11, 11));
    first(cv::Rect(x, y, 11, 11)).copyTo(patch);
  }
  int count = 0;
  ASSERT_TRUE(f.matcher.MatchPatchesToImage(f.firstPoints, f.second.get(), f.secondPoints,
                                            f.matches.data(), int(f.matches.size()), count,
                                            true));
  int exact, wrong, eligible;
  f.Score(count, exact, wrong, eligible);
  EXPECT_GE(exact, 0.9 * eligible);
  EXPECT_LE(wrong, 2);
}

/// A program's matcher with its own correlation: every pair scores the same.
struct FlatMatcher : vucRUD_CorrelationsDetector {
  double Correlate(const vucRUD_FeaturePoint&, const vucRUD_FeaturePoint&, const IplImage*,
                   const IplImage*) const override {
    return 0.75;
  }
};

TEST(vucRUD_CorrelationsDetector, MatchesAreTheMutualBestOfEveryScore) {
  // Every pair scored one by one with Correlate (frame windows) or
  // CorrelatePatch (keyframe patches): each match must be the mutual best of
  // those scores, with the very same score, whatever window width (vector
  // width and beyond; even, whose image statistics span one more row and
  // column than a patch) and minimum score (below -1 too, where a window
  // stopped early still counts).
  struct Case {
    bool patches;
    int window;
    double threshold;
    int least;  // matches
  } cases[] = {{true, 11, 0.5, 60},  {true, 3, 0.5, 40},   {true, 10, 0.5, 0},
               {true, 17, 0.5, 60},  {true, 11, 1.4, 60},  {true, 7, 2.5, 60},
               {false, 11, 0.5, 60}, {false, 10, 0.5, 0},  {false, 5, 2.5, 60}};
  // An even window's statistics cover one pixel more each way than its patch,
  // so its scores are not normalised: with one compiler's rounding or another's
  // it finds a match or none. Its matches must still be the mutual best ones.
  const vuIplImagePtr first = MakeMeasurementFrame(5);
  vuIplImagePtr second = ShiftFrame(first.get(), 3, -2);
  cv::Mat view = cv::cvarrToMat(second.get());
  cv::GaussianBlur(view, view, cv::Size(3, 3), 0.8);
  vusRUD_InterestPointsRecord ip;
  ip.interestPointsMaxNumber = 200;
  vucRUD_InterestPointDetector detector;
  ASSERT_TRUE(detector.Configure(ip, 320, 240));
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.patches ? "patches" : "frames") << ", window "
                                    << c.window << ", threshold " << c.threshold);
    vucRUD_FeaturePointTable a, b;
    detector.Detect(first.get(), nullptr, a, false);
    detector.Detect(second.get(), nullptr, b, false);
    const int h = c.window / 2;
    const cv::Mat image = cv::cvarrToMat(first.get());
    for (int i = 0; i < a.GetCount(); ++i) {
      vucRUD_FeaturePoint& p = a[i];
      p.valid = 1;
      p.projU = p.u + 3 + (i % 3 - 1);  // the prediction a pixel off now and then
      p.projV = p.v - 2;
      const int x = int(p.u) - h, y = int(p.v) - h;
      p.inside = x >= 0 && y >= 0 && x + c.window <= 320 && y + c.window <= 240;
      if (p.inside) image(cv::Rect(x, y, c.window, c.window)).copyTo(
          cv::cvarrToMat(p.EnsurePatch(c.window, c.window)));
    }
    vucRUD_CorrelationsDetector matcher;
    vusRUD_CorrelationRecord r = Correlation(c.window);
    r.correlationThreshold = c.threshold;
    ASSERT_TRUE(matcher.Configure(r, 320, 240));
    std::vector<vusRUD_FeatureMatch> matches(vucRUD_FeaturePointTable::kCapacity);
    int count = 0;
    if (c.patches)
      ASSERT_TRUE(matcher.MatchPatchesToImage(a, second.get(), b, matches.data(),
                                              int(matches.size()), count, false));
    else
      ASSERT_TRUE(matcher.matchPoints(first.get(), a, second.get(), b, matches.data(),
                                      int(matches.size()), count,
                                      FptPointMatcher::Mode_ImagePositions, false));

    // The best partners from the whole table of scores, first one on a tie.
    std::vector<int> bestOfA(a.GetCount(), -1), bestOfB(b.GetCount(), -1);
    std::vector<double> scoreOfA(a.GetCount(), -2.0), scoreOfB(b.GetCount(), -2.0);
    std::vector<std::vector<double>> scores(a.GetCount(), std::vector<double>(b.GetCount()));
    for (int i = 0; i < a.GetCount(); ++i) {
      const vucRUD_FeaturePoint& p = a[i];
      if (!p.valid || !p.inside || p.patchDeviation == 0.0) continue;
      for (int j = 0; j < b.GetCount(); ++j) {
        const vucRUD_FeaturePoint& q = b[j];
        if (!q.inside || q.patchDeviation == 0.0) continue;
        if (!(std::fabs(p.patchMean - q.patchMean) < 200.0)) continue;
        const double s = scores[i][j] = c.patches
                                            ? matcher.CorrelatePatch(p, q, second.get())
                                            : matcher.Correlate(p, q, first.get(), second.get());
        if (!(s > matcher.GetMinScore())) continue;
        if (s > scoreOfA[i]) scoreOfA[i] = s, bestOfA[i] = j;
        if (s > scoreOfB[j]) scoreOfB[j] = s, bestOfB[j] = i;
      }
    }
    int expected = 0;
    for (int i = 0; i < a.GetCount(); ++i) expected += bestOfA[i] >= 0 && bestOfB[bestOfA[i]] == i;
    ASSERT_EQ(count, expected);
    EXPECT_GE(count, c.least);
    for (int m = 0; m < count; ++m) {
      const int i = int(matches[m].first - &a[0]), j = int(matches[m].second - &b[0]);
      ASSERT_EQ(bestOfA[i], j);
      EXPECT_EQ(matches[m].score, scores[i][j]);
    }

    if (c.patches || c.window % 2 == 0) continue;
    FlatMatcher flat;  // its own Correlate decides
    ASSERT_TRUE(flat.Configure(r, 320, 240));
    ASSERT_TRUE(flat.matchPoints(first.get(), a, second.get(), b, matches.data(),
                                 int(matches.size()), count, FptPointMatcher::Mode_ImagePositions,
                                 false));
    ASSERT_GT(count, 0);
    for (int m = 0; m < count; ++m) EXPECT_EQ(matches[m].score, 0.75);
  }
}

TEST(vucRUD_CorrelationsDetector, OnlyMutualBestPartnersMatch) {
  // q's pattern appears exactly at p2 and, disturbed, at p1: q prefers p2,
  // while q is p1's only candidate.
  const vuIplImagePtr frame = MakeMeasurementFrame(9);
  cv::Mat second = cv::cvarrToMat(frame.get()).clone();
  cv::Mat first(240, 320, CV_8UC1, cv::Scalar(128));
  const cv::Mat pattern = second(cv::Rect(100, 100, 11, 11));
  pattern.copyTo(first(cv::Rect(30, 30, 11, 11)));
  // Disturbed by noise of a fifth of the pattern's own contrast: it still
  // correlates well above the threshold, but below the exact copy.
  cv::Scalar mean, deviation;
  cv::meanStdDev(pattern, mean, deviation);
  cv::Mat noise(pattern.size(), CV_32F);
  cv::RNG(3).fill(noise, cv::RNG::NORMAL, 0.0, 0.2 * deviation[0]);
  cv::Mat disturbed;
  pattern.convertTo(disturbed, CV_32F);
  disturbed += noise;
  disturbed.convertTo(disturbed, CV_8U);
  disturbed.copyTo(first(cv::Rect(200, 150, 11, 11)));
  IplImage h1 = cvIplImage(first), h2 = cvIplImage(second);

  vucRUD_FeaturePointTable a, b;
  a.SetCount(2);
  a[0].u = 205;  // p1
  a[0].v = 155;
  a[1].u = 35;  // p2
  a[1].v = 35;
  a[0].valid = a[1].valid = 1;
  b.SetCount(1);
  b[0].u = 105;
  b[0].v = 105;
  vucRUD_CorrelationsDetector matcher;
  vusRUD_CorrelationRecord r = Correlation();
  r.correlationThreshold = 0.9;
  ASSERT_TRUE(matcher.Configure(r, 320, 240));
  vusRUD_FeatureMatch matches[2];
  int count = 0;
  ASSERT_TRUE(matcher.matchPoints(&h1, a, &h2, b, matches, 2, count,
                                  FptPointMatcher::Mode_ImagePositions, false));
  ASSERT_EQ(count, 1);
  EXPECT_EQ(matches[0].first, &a[1]);
  EXPECT_EQ(matches[0].second, &b[0]);
  EXPECT_NEAR(matches[0].score, 1.0, 1e-9);
  EXPECT_EQ(a[0].bestMatch, nullptr);
  EXPECT_GT(a[0].bestScore, 0.1);  // it did correlate with q

  // A uniform window never matches, even with itself.
  cv::Mat flat(240, 320, CV_8UC1, cv::Scalar(77));
  IplImage hf = cvIplImage(flat);
  a.SetCount(1);
  a[0].u = b[0].u = 50;
  a[0].v = b[0].v = 50;
  for (bool buckets : {true, false}) {
    ASSERT_TRUE(matcher.matchPoints(&hf, a, &hf, b, matches, 2, count,
                                    FptPointMatcher::Mode_ImagePositions, buckets));
    EXPECT_EQ(count, 0);
  }
}

TEST(vucRUD_CorrelationsDetector, MarginsModesAndBadInput) {
  vucRUD_CorrelationsDetector matcher;
  vusRUD_FeatureMatch matches[4];
  int count = 7;
  cv::Mat image(40, 26, CV_8UC1, cv::Scalar(0));
  IplImage h = cvIplImage(image);
  vucRUD_FeaturePointTable a, b;
  EXPECT_FALSE(matcher.matchPoints(&h, a, &h, b, matches, 4, count, 0, true));  // unconfigured
  EXPECT_EQ(count, 0);
  ASSERT_TRUE(matcher.Configure(Correlation(11), 26, 40));

  // With window 11 a point is inside from x = 13 (in a frame 26 wide).
  a.SetCount(3);
  const double xs[3] = {12.0, 12.5, 13.0};
  for (int i = 0; i < 3; ++i) {
    a[i].u = xs[i];
    a[i].v = 20.0;
    a[i].valid = 1;
  }
  ASSERT_TRUE(matcher.matchPoints(&h, a, &h, b, matches, 4, count, 0, true));
  EXPECT_EQ(a[0].inside, 0);
  EXPECT_EQ(a[1].inside, 1);  // rounds to 13
  EXPECT_EQ(a[2].inside, 1);
  a[2].valid = 0;
  ASSERT_TRUE(matcher.matchPoints(&h, a, &h, b, matches, 4, count, 0, true));
  EXPECT_EQ(a[2].inside, 0);

  // Projected placement keeps the flag but never reads past the frame.
  a[0].projU = -40000.0;
  a[0].projV = 1e12;
  a[0].inside = 1;
  ASSERT_TRUE(matcher.matchPoints(&h, a, &h, b, matches, 4, count, 2, true));
  EXPECT_EQ(a[0].intU, -32768);
  EXPECT_EQ(a[0].inside, 0);

  {
    vuLogCapture log(0xFFFF);
    ASSERT_TRUE(matcher.matchPoints(&h, a, &h, b, matches, 4, count, 1, true));
    // Once for each point left where it was.
    int told = 0;
    for (const auto& record : log.Records())
      told += record.message.find("Error in FptPointMatcher::matchPoints: unknown state.") == 0;
    EXPECT_EQ(told, a.GetCount());
  }
  // A second image of another size: its points pass the first image's margin
  // and keep their flag only where their window fits their own image.
  b.SetCount(1);
  b[0].u = 13.0;
  b[0].v = 20.0;
  for (int width : {19, 18}) {
    cv::Mat other(40, width, CV_8UC1, cv::Scalar(0));
    IplImage ho = cvIplImage(other);
    ASSERT_TRUE(matcher.matchPoints(&h, a, &ho, b, matches, 4, count, 0, true)) << width;
    EXPECT_EQ(b[0].inside, width == 19 ? 1 : 0) << width;
  }
  cv::Mat colour(40, 26, CV_8UC3, cv::Scalar::all(0));
  IplImage hc = cvIplImage(colour);
  EXPECT_FALSE(matcher.matchPoints(&h, a, &hc, b, matches, 4, count, 0, true));
  EXPECT_FALSE(matcher.matchPoints(nullptr, a, &h, b, matches, 4, count, 0, true));
}

TEST(vucRUD_CorrelationsDetector, ConfiguresFromTheTrackingContext) {
  vucTrackingContext context;
  context.GetPreProcessingConfig()->GetRecord().processingWidth = 640;
  context.GetPreProcessingConfig()->GetRecord().processingHeight = 480;
  auto* target = new vucTargetConfig();
  target->GetCorrelation()->GetRecord().maxDisparityU = 20;
  target->GetCorrelation()->GetRecord().maxDisparityV = 10;
  target->GetInterestPoints()->GetRecord().steps = 4;
  ASSERT_EQ(context.GetMultiTargetConfig()->AddTarget(target), 0);

  vucRUD_CorrelationsDetector matcher;
  ASSERT_TRUE(matcher.Configure(context, 0));
  EXPECT_EQ(matcher.GetBucketColumns(), 640 / 20 + 1);
  EXPECT_EQ(matcher.GetBucketRows(), 480 / 10 + 1);
  EXPECT_FALSE(matcher.Configure(context, 1));
  EXPECT_FALSE(matcher.IsConfigured());

  vucRUD_InterestPointDetector detector;
  ASSERT_TRUE(detector.Configure(context, 0));
  EXPECT_EQ(detector.GetSteps(), 4);
  EXPECT_DOUBLE_EQ(detector.GetCellCapacity(), 640 * 480 / 4 / 16.0);
  EXPECT_FALSE(detector.Configure(context, -1));
}

}  // namespace
