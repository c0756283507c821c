#include "tracker/RUD/Tracker/vuRUD_MoveDetector.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "tests/support/vuConsoleCapture.h"
#include "tests/support/vuLogCapture.h"
#include "tracker/RUD/Tracker/vuRUD_FeaturePointTable.h"

namespace {

/// A 6 x 5 grid of valid points 20 px apart from (100, 80), moved by (dx, dy),
/// each with sub-pixel detection jitter.
void Grid(vucRUD_FeaturePointTable& table, double dx = 0.0, double dy = 0.0, unsigned seed = 1) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> jitter(-0.2, 0.2);
  table.SetCount(30);
  for (int i = 0; i < 30; ++i) {
    table[i].valid = 1;
    table[i].u = 100 + 20 * (i % 6) + dx + jitter(rng);
    table[i].v = 80 + 20 * (i / 6) + dy + jitter(rng);
  }
}

TEST(vucRUD_MoveDetector, BecomesReadyAfterItsFrames) {
  struct Case {
    int nbFrames, updatesAfterSeeding;
  } cases[] = {{10, 9}, {3, 2}};
  for (const Case& c : cases) {
    vucRUD_MoveDetector detector;
    detector.Configure(c.nbFrames, 1.5f, 2, 0.1f, 1000);
    EXPECT_EQ(detector.GetMinPoints(), 4);
    vucRUD_FeaturePointTable table;
    Grid(table);
    detector.Update(table);
    EXPECT_EQ(detector.GetFrames(), 1);
    EXPECT_EQ(detector.GetFixedPointCount(), 30);
    for (int i = 1; i <= c.updatesAfterSeeding; ++i) {
      EXPECT_FALSE(detector.IsReady()) << c.nbFrames << " after " << i;
      Grid(table, 0, 0, i + 1);
      detector.Update(table);
    }
    EXPECT_TRUE(detector.IsReady()) << c.nbFrames;
    // The learned area is that of the grid, 100 x 80.
    EXPECT_NEAR(detector.GetReferenceArea(), 8000.0f, 120.0f);
  }

  // The count is past 1 after the seeding frame: one frame never completes.
  vucRUD_MoveDetector single;
  single.Configure(1, 1.5f, 2, 0.1f, 1000);
  vucRUD_FeaturePointTable table;
  for (int i = 0; i < 20; ++i) {
    Grid(table, 0, 0, i + 1);
    single.Update(table);
  }
  EXPECT_FALSE(single.IsReady());
  EXPECT_EQ(single.GetFrames(), 20);
}

TEST(vucRUD_MoveDetector, FixedPointsSurviveWithinTheirRadius) {
  struct Case {
    double shift;
    int frames;  // after the step
  } cases[] = {{1.4, 2}, {1.5, 1}};  // 1.96 < 2.25 survives; 2.25 dies and reseeds
  for (const Case& c : cases) {
    vucRUD_MoveDetector detector;
    detector.Configure(10, 1.5f, 20, 0.1f, 1000);
    vucRUD_FeaturePointTable table;
    Grid(table);
    table.SetCount(32);
    table[30].valid = 1;  // a lone point
    table[30].u = 300.0;
    table[30].v = 220.0;
    table[31].valid = 0;  // never a fixed point
    table[31].u = 10.0;
    table[31].v = 10.0;
    detector.Update(table);
    table[30].u += c.shift;
    for (int i = 0; i < 30; ++i) table[i].u += c.shift;
    detector.Update(table);
    EXPECT_EQ(detector.GetFrames(), c.frames) << c.shift;
    EXPECT_EQ(detector.GetFixedPointCount(), 31) << c.shift;
  }
}

TEST(vucRUD_MoveDetector, StillTestNeedsTheFixedPointsOverTheLearnedArea) {
  vucRUD_MoveDetector detector;
  detector.Configure(3, 1.5f, 6, 0.1f, 1000);
  vucRUD_FeaturePointTable table;
  vucRUD_FeaturePointTable empty;
  EXPECT_EQ(detector.GetStillPoints(table), nullptr);
  for (unsigned i = 1; i <= 3; ++i) {
    Grid(table, 0, 0, i);
    detector.Update(table);
  }
  ASSERT_TRUE(detector.IsReady());

  Grid(table, 0.3, -0.3, 9);
  EXPECT_TRUE(detector.IsStill(table));
  const auto still = detector.GetStillPoints(table);
  ASSERT_NE(still, nullptr);
  EXPECT_EQ(still->GetCount(), 30);
  EXPECT_EQ((*still)[0].valid, 0);
  EXPECT_EQ(detector.GetStillPoints(empty), nullptr);

  // Only the top-left corner of the grid is seen again: too small an area.
  vucRUD_FeaturePointTable corner;
  corner.SetCount(6);
  for (int i = 0; i < 6; ++i) corner[i].Assign(table[(i % 3) + 6 * (i / 3)]);
  EXPECT_FALSE(detector.IsStill(corner));
  EXPECT_FALSE(detector.IsReady());
  EXPECT_EQ(detector.GetFrames(), 0);

  // Learn again; a moved camera is not still, and an empty frame restarts too.
  for (unsigned i = 1; i <= 3; ++i) {
    Grid(table, 0, 0, i);
    detector.Update(table);
  }
  ASSERT_TRUE(detector.IsReady());
  Grid(table, 5.0, 0.0);
  EXPECT_FALSE(detector.IsStill(table));
  for (unsigned i = 1; i <= 3; ++i) {
    Grid(table, 0, 0, i);
    detector.Update(table);
  }
  ASSERT_TRUE(detector.IsReady());
  EXPECT_FALSE(detector.IsStill(empty));
  EXPECT_FALSE(detector.IsReady());
}

TEST(vucRUD_MoveDetector, OrientedBoxAndCoveredArea) {
  // A 20 x 10 rectangle turned by 30 degrees, its corners and edge midpoints.
  const float c = std::cos(0.5235988f), s = std::sin(0.5235988f);
  const float local[8][2] = {{-10, -5}, {10, -5}, {10, 5}, {-10, 5},
                             {0, -5},   {0, 5},   {-10, 0}, {10, 0}};
  float turned[16];
  for (int i = 0; i < 8; ++i) {
    turned[2 * i] = 100 + c * local[i][0] - s * local[i][1];
    turned[2 * i + 1] = 50 + s * local[i][0] + c * local[i][1];
  }
  float h1, h2;
  vucRUD_MoveDetector::OrientedBoxHalfExtents(turned, 8, h1, h2);
  EXPECT_NEAR(h1, 10.0f, 1e-3f);
  EXPECT_NEAR(h2, 5.0f, 1e-3f);
  EXPECT_NEAR(vucRUD_MoveDetector::CoveredArea(turned, 8), 200.0f, 1e-2f);

  // Nearly along the axes (a thousandth of a radian): the box keeps its size.
  // Axis vectors left at their unnormalised length (1 / sin of the angle)
  // would make the product about a thousand times the covered area.
  const float cn = std::cos(0.001f), sn = std::sin(0.001f);
  float nearly[16];
  for (int i = 0; i < 8; ++i) {
    nearly[2 * i] = 100 + cn * local[i][0] - sn * local[i][1];
    nearly[2 * i + 1] = 50 + sn * local[i][0] + cn * local[i][1];
  }
  vucRUD_MoveDetector::OrientedBoxHalfExtents(nearly, 8, h1, h2);
  EXPECT_NEAR(h1 * h2, 50.0f, 0.5f);

  // No covariance: the box lies along the coordinate axes.
  const float axis[8] = {0, 0, 8, 0, 0, 4, 8, 4};
  vucRUD_MoveDetector::OrientedBoxHalfExtents(axis, 4, h1, h2);
  EXPECT_FLOAT_EQ(h1 * h2, 8.0f);
  EXPECT_EQ(vucRUD_MoveDetector::CoveredArea(axis, 0), FLT_MAX);

  // Points on a circle, then its centre: the centre's cavity is bounded by
  // every edge of the polygon, which fits 151 edges for 100 points but not
  // for 200 (the area then fails).
  for (const int count : {100, 200}) {
    std::vector<float> ring;
    for (int i = 0; i < count; ++i) {
      const double angle = 2 * M_PI * i / count;
      ring.push_back(static_cast<float>(300 + 100 * std::cos(angle)));
      ring.push_back(static_cast<float>(200 + 100 * std::sin(angle)));
    }
    ring.push_back(300);
    ring.push_back(200);
    const float polygon = static_cast<float>(count * 100 * 100 * std::sin(2 * M_PI / count) / 2);
    if (count <= 150)
      EXPECT_NEAR(vucRUD_MoveDetector::CoveredArea(ring.data(), count + 1), polygon, 1.0f) << count;
    else
      EXPECT_EQ(vucRUD_MoveDetector::CoveredArea(ring.data(), count + 1), FLT_MAX) << count;
  }

  // MaxFeatures 0 is taken: the detector seeds no fixed point and never
  // becomes ready. A negative count has no arrays, its cause on standard error.
  struct Case {
    int maxFeatures;
    int frames;  ///< after the updates
    const char* cause;
  };
  for (const Case& c : {Case{0, 1, nullptr}, Case{-2, 0, "MaxFeatures -2 leaves no room"}}) {
    vuLogCapture log;
    vuConsoleCapture console;
    vucRUD_MoveDetector unusable;
    unusable.Configure(3, 1.5f, 6, 0.1f, c.maxFeatures);
    vucRUD_FeaturePointTable table;
    Grid(table);
    for (int i = 0; i < 5; ++i) unusable.Update(table);
    EXPECT_FALSE(unusable.IsReady());
    EXPECT_EQ(unusable.GetFrames(), c.frames) << c.maxFeatures;
    EXPECT_EQ(unusable.GetFixedPointCount(), 0);
    EXPECT_FALSE(unusable.IsStill(table));
    EXPECT_TRUE(log.Records().empty()) << log.Text();
    if (c.cause) {
      EXPECT_NE(console.Error().find(c.cause), std::string::npos) << console.Error();
    } else {
      EXPECT_EQ(console.Error(), "");
    }
  }
}

}  // namespace
