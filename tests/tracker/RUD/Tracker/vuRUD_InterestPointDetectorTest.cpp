#include "tracker/RUD/Tracker/vuRUD_InterestPointDetector.h"

#include <gtest/gtest.h>

#include <opencv2/core/core_c.h>
#include <opencv2/imgproc.hpp>
#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/vuConsoleCapture.h"
#include "tests/support/vuLogCapture.h"
#include "tests/tracker/RUD/Tracker/vuMeasurementTestImages.h"
#include "tracker/RUD/Config/vuRUD_TargetSections.h"
#include "tracker/RUD/Tracker/vuRUD_FeaturePointTable.h"

namespace {

using Points = std::set<std::pair<int, int>>;

Points Collect(const vucRUD_FeaturePointTable& table) {
  Points out;
  for (int i = 0; i < table.GetCount(); ++i) out.emplace(int(table[i].u), int(table[i].v));
  return out;
}

/// The corner response of OpenCV over the region, computed here from the grey
/// levels scaled to 0..1.
cv::Mat OracleResponse(const IplImage* image, cv::Rect region, int block = 3, int aperture = 3) {
  cv::Mat grey = cv::cvarrToMat(image)(region), scaled, response;
  double lo, hi;
  cv::minMaxLoc(grey, &lo, &hi);
  grey.convertTo(scaled, CV_32F, 1.0 / (hi - lo), -lo / (hi - lo));
  cv::cornerMinEigenVal(scaled, response, block, aperture, cv::BORDER_REPLICATE);
  return response;
}

/// Every strict local maximum of the response above q, not on the border.
Points OracleMaxima(const cv::Mat& r, float q, cv::Point offset) {
  Points out;
  for (int y = 1; y < r.rows - 1; ++y)
    for (int x = 1; x < r.cols - 1; ++x) {
      const float v = r.at<float>(y, x);
      bool max = v > q;
      for (int dy = -1; dy <= 1 && max; ++dy)
        for (int dx = -1; dx <= 1 && max; ++dx)
          if ((dx || dy) && !(v > r.at<float>(y + dy, x + dx))) max = false;
      if (max) out.emplace(x + offset.x, y + offset.y);
    }
  return out;
}

vusRUD_InterestPointsRecord Record(int steps, int maxNumber, double alpha) {
  vusRUD_InterestPointsRecord r;
  r.steps = steps;
  r.interestPointsMaxNumber = maxNumber;
  r.interestPointsAlpha = alpha;
  return r;
}

TEST(vucRUD_InterestPointDetector, PointsAreTheMaximaOfTheCornerResponse) {
  const vuIplImagePtr image = MakeMeasurementFrame(7);
  vucRUD_InterestPointDetector detector;
  vucRUD_FeaturePointTable table;
  // No budget and no relative threshold: every maximum above the quality,
  // by the library's response and by the optional integer one.
  const cv::Mat response = OracleResponse(image.get(), cv::Rect(0, 0, 320, 240));
  const Points oracle = OracleMaxima(response, 0.0001f, {0, 0});
  ASSERT_GT(oracle.size(), 200u);
  for (bool integer : {false, true}) {
    ASSERT_TRUE(detector.Configure(Record(1, 10000, 0.0), 320, 240));
    detector.SetIntegerResponse(integer);
    const int n = detector.Detect(image.get(), nullptr, table, false);
    EXPECT_EQ(n, table.GetCount());
    EXPECT_EQ(Collect(table), oracle) << integer;
    for (int i = 0; i < n; ++i) EXPECT_EQ(table[i].valid, 0);
  }

  // With the defaults the strongest come first and the budget holds.
  ASSERT_TRUE(detector.Configure(Record(1, 150, 0.1), 320, 240));
  ASSERT_EQ(detector.Detect(image.get(), nullptr, table, false), 150);
  for (int i = 1; i < 150; ++i)
    EXPECT_GE(response.at<float>(int(table[i - 1].v), int(table[i - 1].u)),
              response.at<float>(int(table[i].v), int(table[i].u)));
  EXPECT_EQ(detector.Detect(image.get(), nullptr, table, true), 300);
}

// Other block and derivative sizes, over regions whose widths are no multiple
// of a vector's (edge columns and rows repeated as the library repeats them).
TEST(vucRUD_InterestPointDetector, OtherWindowsGiveTheMaximaOfTheLibraryResponse) {
  const vuIplImagePtr image = MakeMeasurementFrame(5);
  struct Case {
    int block, aperture;
    cv::Rect region;
  };
  const Case cases[] = {{5, 3, {0, 0, 320, 240}},
                        {7, 3, {37, 21, 101, 77}},
                        {3, 3, {13, 9, 203, 150}},
                        {5, 5, {40, 30, 201, 101}},
                        {3, 9, {20, 10, 250, 200}},
                        {3, -1, {0, 0, 320, 240}}};
  for (const Case& c : cases) {
    vusRUD_InterestPointsRecord record = Record(1, 10000, 0.0);
    record.windowSize = c.block;
    record.derivSize = c.aperture;
    vucRUD_InterestPointDetector detector;
    vucRUD_FeaturePointTable table;
    ASSERT_TRUE(detector.Configure(record, 320, 240));
    detector.DetectInRect(image.get(), nullptr, table, c.region.x, c.region.y,
                          c.region.x + c.region.width - 1, c.region.y + c.region.height - 1);
    const Points oracle = OracleMaxima(OracleResponse(image.get(), c.region, c.block, c.aperture),
                                       0.0001f, c.region.tl());
    EXPECT_GT(oracle.size(), 10u) << c.block;
    EXPECT_EQ(Collect(table), oracle) << c.block << " " << c.aperture;
  }
}

// Budgets that end between two maxima whose library responses differ by a
// few units of the last place: the points taken are the strongest of the
// library's own response, so the response must be the library's to the bit.
TEST(vucRUD_InterestPointDetector, TheBudgetTakesTheStrongestOfTheLibraryResponse) {
  vucRUD_InterestPointDetector detector;
  vucRUD_FeaturePointTable table;
  int checked = 0;
  for (int seed = 0; seed < 8; ++seed) {
    cv::Mat picture(120, 160, CV_8UC1);
    cv::RNG(seed).fill(picture, cv::RNG::UNIFORM, 0, 256);
    cv::GaussianBlur(picture, picture, cv::Size(0, 0), 1.0 + seed % 5);
    IplImage header = cvIplImage(picture);
    const cv::Mat response = OracleResponse(&header, cv::Rect(0, 0, 160, 120));
    std::vector<std::pair<float, std::pair<int, int>>> ranked;
    for (const auto& p : OracleMaxima(response, 0.0001f, {0, 0}))
      ranked.emplace_back(response.at<float>(p.second, p.first), p);
    std::sort(ranked.begin(), ranked.end(), std::greater<>());
    for (size_t n = 1; n < ranked.size(); ++n) {
      const float above = ranked[n - 1].first, below = ranked[n].first;
      if (!(above > below) || above - below > 1e-6f * below) continue;
      ++checked;
      ASSERT_TRUE(detector.Configure(Record(1, int(n), 0.0), 160, 120));
      ASSERT_EQ(detector.Detect(&header, nullptr, table, false), int(n));
      Points strongest;
      for (size_t i = 0; i < n; ++i) strongest.insert(ranked[i].second);
      EXPECT_EQ(Collect(table), strongest) << "seed " << seed << ", budget " << n;
    }
  }
  EXPECT_GT(checked, 10);
}

TEST(vucRUD_InterestPointDetector, CellsShareTheBudget) {
  const vuIplImagePtr image = MakeMeasurementFrame(11);
  vucRUD_InterestPointDetector detector;
  vucRUD_FeaturePointTable table;
  ASSERT_TRUE(detector.Configure(Record(2, 150, 0.0), 320, 240));
  EXPECT_DOUBLE_EQ(detector.GetCellCapacity(), 4800.0);
  EXPECT_EQ(detector.Detect(image.get(), nullptr, table, false), 148);
  int perCell[2][2] = {{0, 0}, {0, 0}};
  for (int i = 0; i < table.GetCount(); ++i)
    ++perCell[std::min(int(table[i].u) / 160, 1)][std::min(int(table[i].v) / 120, 1)];
  for (auto& column : perCell)
    for (int count : column) EXPECT_EQ(count, 37);
  // Written cell row by cell row: the first 37 points lie in the top-left cell.
  for (int i = 0; i < 37; ++i) EXPECT_TRUE(table[i].u < 160 && table[i].v < 120) << i;
}

TEST(vucRUD_InterestPointDetector, FlatOrEdgeOnlyImagesGiveNoPoint) {
  vucRUD_InterestPointDetector detector;
  vucRUD_FeaturePointTable table;
  vusRUD_InterestPointsRecord record = Record(1, 150, 0.0);
  record.interestPointsQuality = 0.0;
  ASSERT_TRUE(detector.Configure(record, 64, 48));
  cv::Mat picture(48, 64, CV_8UC1, cv::Scalar(90));
  IplImage header = cvIplImage(picture);
  EXPECT_EQ(detector.Detect(&header, nullptr, table, false), 0);
  // A vertical edge: every response equals those above and below it.
  picture.colRange(30, 64).setTo(200);
  header = cvIplImage(picture);
  EXPECT_EQ(detector.Detect(&header, nullptr, table, false), 0);
}

TEST(vucRUD_InterestPointDetector, RegionsStayInsideAndTheMaskIsReadAtImagePositions) {
  const vuIplImagePtr image = MakeMeasurementFrame(3);
  vucRUD_InterestPointDetector detector;
  vucRUD_FeaturePointTable table;
  ASSERT_TRUE(detector.Configure(Record(1, 10000, 0.0), 320, 240));

  const int n = detector.DetectInRect(image.get(), nullptr, table, 100, 50, 259, 169);
  EXPECT_EQ(image->roi, nullptr);
  ASSERT_GT(n, 20);
  const Points oracle = OracleMaxima(OracleResponse(image.get(), cv::Rect(100, 50, 160, 120)),
                                     0.0001f, {100, 50});
  EXPECT_EQ(Collect(table), oracle);
  for (const auto& p : Collect(table)) {
    EXPECT_TRUE(p.first > 100 && p.first < 259 && p.second > 50 && p.second < 169);
  }

  // A rectangle starting left of the image searches from column 0.
  detector.DetectInRect(image.get(), nullptr, table, -5, 0, 99, 99);
  const Points fromMinus = Collect(table);
  detector.DetectInRect(image.get(), nullptr, table, 0, 0, 99, 99);
  EXPECT_EQ(Collect(table), fromMinus);
  EXPECT_EQ(detector.DetectInRect(image.get(), nullptr, table, 330, 0, 400, 99), 0);

  // Mask blanking columns 100..159 of the image; the region starts at column 100.
  cv::Mat mask(240, 320, CV_8UC1, cv::Scalar(255));
  mask.colRange(100, 160).setTo(0);
  IplImage maskHeader = cvIplImage(mask);
  detector.DetectInRect(image.get(), &maskHeader, table, 100, 50, 259, 169);
  int blanked = 0, right = 0;
  for (const auto& p : Collect(table)) {
    blanked += p.first < 160;
    right += p.first >= 200;
  }
  EXPECT_EQ(blanked, 0);
  EXPECT_GT(right, 5);

  // A region reaching past the image gives nothing.
  image->roi = nullptr;
  IplROI roi{0, 250, 10, 80, 50};  // coi, x, y, width, height
  image->roi = &roi;
  EXPECT_EQ(detector.Detect(image.get(), nullptr, table, false), 0);
  image->roi = nullptr;

  // A larger mask is read at the image positions all the same.
  detector.DetectInRect(image.get(), &maskHeader, table, 100, 50, 259, 169);
  const Points masked = Collect(table);
  ASSERT_FALSE(masked.empty());
  cv::Mat large(250, 330, CV_8UC1, cv::Scalar(255));
  mask.copyTo(large(cv::Rect(0, 0, 320, 240)));
  IplImage largeHeader = cvIplImage(large);
  detector.DetectInRect(image.get(), &largeHeader, table, 100, 50, 259, 169);
  EXPECT_EQ(Collect(table), masked);

  // Only a mask smaller than the image is refused, its cause on standard error.
  for (const cv::Size& size : {cv::Size(10, 10), cv::Size(320, 239), cv::Size(319, 240)}) {
    cv::Mat small(size, CV_8UC1, cv::Scalar(255));
    IplImage smallHeader = cvIplImage(small);
    vuConsoleCapture console;
    EXPECT_EQ(detector.Detect(image.get(), &smallHeader, table, false), 0) << size;
    EXPECT_NE(console.Error().find("is smaller than the image"), std::string::npos);
  }
}

TEST(vucRUD_InterestPointDetector, OutputNeverExceedsTheTable) {
  // Sensor noise only: tens of thousands of local maxima.
  cv::Mat noise(480, 640, CV_8UC1);
  cv::RNG(5).fill(noise, cv::RNG::UNIFORM, 0, 256);
  IplImage header = cvIplImage(noise);
  vucRUD_InterestPointDetector detector;
  vucRUD_FeaturePointTable table;
  ASSERT_TRUE(detector.Configure(Record(1, 40000, 0.0), 640, 480));
  EXPECT_EQ(detector.Detect(&header, nullptr, table, true), vucRUD_FeaturePointTable::kCapacity);
}

TEST(vucRUD_InterestPointDetector, ConfigurationAndInputErrors) {
  vucRUD_InterestPointDetector detector;
  vucRUD_FeaturePointTable table;
  const vuIplImagePtr image = MakeTargetImage(64, 48, 3);
  EXPECT_EQ(detector.Detect(image.get(), nullptr, table, false), 0);  // not configured
  vusRUD_InterestPointsRecord bad = Record(0, 150, 0.1);
  EXPECT_FALSE(detector.Configure(bad, 64, 48));
  bad = Record(1, 150, 0.1);
  bad.derivSize = 4;
  EXPECT_FALSE(detector.Configure(bad, 64, 48));
  ASSERT_TRUE(detector.Configure(Record(1, 150, 0.0), 64, 48));
  // Colour input is searched on its grey conversion.
  const int colour = detector.Detect(image.get(), nullptr, table, false);
  EXPECT_GT(colour, 0);
  const Points fromColour = Collect(table);
  cv::Mat grey;
  cv::cvtColor(cv::cvarrToMat(image.get()), grey, cv::COLOR_RGB2GRAY);
  IplImage greyHeader = cvIplImage(grey);
  detector.Detect(&greyHeader, nullptr, table, false);
  EXPECT_EQ(Collect(table), fromColour);
  EXPECT_EQ(detector.Detect(nullptr, nullptr, table, false), 0);
  // More cells than pixels along a side: nothing, no division by zero.
  ASSERT_TRUE(detector.Configure(Record(100, 150, 0.0), 64, 48));
  EXPECT_EQ(detector.Detect(&greyHeader, nullptr, table, false), 0);

  // A window or aperture set alone that the corner response refuses: no point.
  const struct {
    int window, aperture;
  } unusable[] = {{0, 3}, {-3, 3}, {3, 4}, {5, 33}};
  for (const auto& c : unusable) {
    ASSERT_TRUE(detector.Configure(Record(1, 150, 0.0), 64, 48));
    detector.SetWindowSize(c.window);
    detector.SetDerivSize(c.aperture);
    EXPECT_EQ(detector.Detect(&greyHeader, nullptr, table, false), 0)
        << c.window << " " << c.aperture;
  }
}

// A refused configuration or image tells its cause on standard error, not in
// the log.
TEST(vucRUD_InterestPointDetector, RefusalsAreToldOnStandardErrorOnly) {
  vucRUD_InterestPointDetector detector;
  vucRUD_FeaturePointTable table;
  vuLogCapture log;
  vuConsoleCapture console;
  EXPECT_FALSE(detector.Configure(Record(0, 150, 0.1), 64, 48));
  ASSERT_TRUE(detector.Configure(Record(1, 150, 0.0), 64, 48));
  EXPECT_EQ(detector.Detect(nullptr, nullptr, table, false), 0);
  for (const char* cause : {"bad configuration (Steps 0", "the image is not an 8-bit image"}) {
    EXPECT_NE(console.Error().find(cause), std::string::npos) << console.Error();
    EXPECT_FALSE(log.Contains(cause)) << log.Text();
  }
}

}  // namespace
