#include "tracker/RUD/Tracker/vuRansacFitP3P.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

#include "core/Base/vuRandom.h"
#include "tests/geometry/vuPoseTestData.h"

namespace {

using vuPoseTestData::Camera;
using vuPoseTestData::Pose;

struct Fixture {
  Camera camera;
  Pose truth;
  std::vector<vusPointMatch> matches;
  vucRansacFitP3P model;

  Fixture(int count, int inliers, double sigma, unsigned seed) {
    std::mt19937 rng(seed);
    truth = vuPoseTestData::RandomPose(rng);
    matches = vuPoseTestData::Matches(rng, camera, truth, count, inliers, sigma);
    // Shuffle so that inliers are not the first records.
    std::shuffle(matches.begin(), matches.end(), rng);
    model.SetCamera(camera.fx, camera.fy, camera.cx, camera.cy);
    model.SetData(matches.data(), count);
    model.SetDistanceThreshold(4.0);  // 2 px
  }

  std::set<int> TrueInliers() const {
    std::set<int> out;
    for (int i = 0; i < int(matches.size()); ++i) {
      const double X[3] = {matches[i].X, matches[i].Y, matches[i].Z};
      double u, v;
      vuPoseTestData::Project(camera, truth, X, u, v);
      if ((u - matches[i].u) * (u - matches[i].u) + (v - matches[i].v) * (v - matches[i].v) < 4.0)
        out.insert(i);
    }
    return out;
  }
};

TEST(vucRansacFitP3P, FindsTheTrueInliersAmongGrossOutliers) {
  for (unsigned seed : {1u, 2u, 3u}) {
    Fixture f(200, 140, 0.0, seed);
    vuSrand(1234);
    const int best = f.model.Run();
    const std::set<int> truth = f.TrueInliers();
    ASSERT_EQ(truth.size(), 140u);
    EXPECT_EQ(best, 140) << "seed " << seed;
    std::set<int> found(f.model.GetBestInliers(), f.model.GetBestInliers() + best);
    EXPECT_EQ(found, truth) << "seed " << seed;
    for (int i = 0; i < 200; ++i)
      EXPECT_EQ(f.matches[i].flag, truth.count(i) ? 1 : 0) << "record " << i;

    double R[9], t[3];
    f.model.GetBestPose(R, t);
    EXPECT_LT(vuPoseTestData::PoseDistance(R, t, f.truth.R, f.truth.t), 1e-9);
  }
}

TEST(vucRansacFitP3P, NoisyInliersGiveAClosePose) {
  Fixture f(300, 210, 0.5, 9);
  vuSrand(99);
  const int best = f.model.Run();
  EXPECT_GE(best, 200);
  double R[9], t[3];
  f.model.GetBestPose(R, t);
  EXPECT_LT(vuPoseTestData::PoseDistance(R, t, f.truth.R, f.truth.t), 0.05);
}

TEST(vucRansacFitP3P, TenThousandMatchesStayInBounds) {
  Fixture f(10000, 7000, 0.0, 4);
  vuSrand(7);
  EXPECT_EQ(f.model.Run(), 7000);
  int flagged = 0;
  for (const vusPointMatch& m : f.matches) flagged += m.flag;
  EXPECT_EQ(flagged, 7000);
}

TEST(vucRansacFitP3P, DegenerateSamples) {
  Fixture f(4, 4, 0.0, 5);
  vuSrand(1);
  EXPECT_EQ(f.model.Run(), 4);
  EXPECT_FALSE(f.model.IsDegenerate());

  struct Case {
    const char* name;
    vusPointMatch m[4];
  } cases[] = {
      {"collinear model points",
       {{1, 100, 50, 0, 0, 0}, {1, 130, 40, 0.1, 0.1, 0.1}, {1, 90, 90, 0.3, 0.3, 0.3},
        {1, 60, 20, 1, 0, 0}}},
      {"collinear image points",
       {{1, 100, 50, 0, 0, 0}, {1, 110, 60, 1, 0, 0}, {1, 90, 90, 0, 1, 0},
        {1, 130, 80, 0, 0, 1}}},
  };
  for (Case& c : cases) {
    f.model.SetData(c.m, 4);
    f.model.SetMaxTrials(0);
    f.model.Run();  // the one sample holds all four records
    EXPECT_TRUE(f.model.IsDegenerate()) << c.name;
  }
}

}  // namespace
