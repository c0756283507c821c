/*
 * Drives the RANSAC loop with a fake model whose consensus size is a plain function of the trial
 * number, so trial counts, the kept model and the drawn samples can be predicted without any
 * geometry. ScriptedModel overrides the hooks that Run calls and records what it sees; the tests
 * then compare those records with the getters. Tests that depend on particular draws reseed the
 * shared random generator first. The last test checks the collinearity helper on its own.
 */
#include "geometry/Minimizer/vuRansac.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <vector>

#include "core/Base/vuRandom.h"

namespace {

// A model whose consensus per trial is scripted: inliers(trial) data, listed 0, 1, 2...
class ScriptedModel : public vucRansac {
 public:
  std::function<int(int trial)> inliers = [](int) { return 0; };
  // keptTrial stays -1 until KeepBest is called, so it cannot be mistaken for trial 0.
  int fits = 0, begins = 0, ends = 0, keeps = 0, keptTrial = -1;
  std::vector<std::vector<int32_t>> samples;

  bool IsDegenerate() override { return false; }
  int Fit() override {
    samples.emplace_back(GetSample(), GetSample() + GetSampleSize());
    return ++fits;
  }
  int FindInliers(int32_t* list) override {
    // Fit has already raised fits for this trial, hence the - 1 for a zero-based number. The clamp
    // keeps the script from writing more entries than there are data.
    const int n = std::min(inliers(fits - 1), GetDataCount());
    for (int i = 0; i < n; ++i) list[i] = i;
    return n;
  }
  void KeepBest() override {
    ++keeps;
    keptTrial = fits - 1;
  }
  void BeginRun() override { ++begins; }
  void EndRun() override { ++ends; }
};

TEST(vucRansac, TooLittleDataCallsNothing) {
  ScriptedModel m;
  m.SetSampleSize(4);
  m.SetDataCount(3);
  EXPECT_EQ(m.Run(), 0);
  EXPECT_EQ(m.begins, 0);
  EXPECT_EQ(m.ends, 0);
  EXPECT_EQ(m.fits, 0);
  // Zero data is not fewer than a zero sample, so comparing the two counts alone would let this
  // case through.
  m.SetDataCount(0);
  m.SetSampleSize(0);
  EXPECT_EQ(m.Run(), 0);  // no data at all: no division by zero either
  EXPECT_EQ(m.fits, 0);
}

TEST(vucRansac, TrialCountFollowsTheInlierRatio) {
  // The consensus of the first trial fixes the estimate; later trials find nothing.
  struct Case {
    // The counts agree with log(0.01) / log(1 - ratio^4): 0.8 gives 8.7, so 9 trials, and 0.5
    // gives 71.4, so 72. A ratio of 0.3 would need about 566 and stops at the limit, as 0.0 does.
    double ratio;
    int trials;
  } cases[] = {{1.0, 1}, {0.8, 9}, {0.5, 72}, {0.3, 201}, {0.0, 201}};
  for (const Case& c : cases) {
    vuSrand(1);
    ScriptedModel m;
    m.SetSampleSize(4);
    m.SetDataCount(100);
    const int first = int(c.ratio * 100 + 0.5);
    m.inliers = [first](int trial) { return trial == 0 ? first : 0; };
    EXPECT_EQ(m.Run(), first) << c.ratio;
    EXPECT_EQ(m.fits, c.trials) << c.ratio;
    EXPECT_EQ(m.GetTrialCount(), c.trials) << c.ratio;
    EXPECT_EQ(m.begins, 1);
    EXPECT_EQ(m.ends, 1);
  }
}

TEST(vucRansac, MaxTrialsZeroMakesOneTrial) {
  ScriptedModel m;
  m.SetSampleSize(4);
  m.SetDataCount(50);
  m.SetMaxTrials(0);
  EXPECT_EQ(m.Run(), 0);
  EXPECT_EQ(m.fits, 1);
  // The run is closed even though no trial found an inlier.
  EXPECT_EQ(m.ends, 1);
}

TEST(vucRansac, ATieKeepsTheFirstModel) {
  vuSrand(3);
  ScriptedModel m;
  m.SetSampleSize(4);
  m.SetDataCount(100);
  // Trials 0 to 4 all reach 40. That ratio calls for about 178 trials, so the ties do take place,
  // and only a strictly larger consensus may replace the kept model.
  m.inliers = [](int trial) { return trial < 5 ? 40 : 0; };
  EXPECT_EQ(m.Run(), 40);
  EXPECT_EQ(m.keeps, 1);
  EXPECT_EQ(m.keptTrial, 0);
}

TEST(vucRansac, SamplesHoldDistinctIndicesInRange) {
  vuSrand(5);
  ScriptedModel m;
  m.SetSampleSize(4);
  m.SetDataCount(4);  // every sample is a permutation of all data
  m.SetMaxTrials(50);
  m.Run();
  // A limit of 50 lets 51 trials run, and with no inliers the estimate never shortens the run.
  ASSERT_EQ(m.samples.size(), 51u);
  std::set<std::vector<int32_t>> orders;
  for (auto s : m.samples) {
    // Stored before sorting, which destroys the drawn order.
    orders.insert(s);
    std::sort(s.begin(), s.end());
    EXPECT_EQ(s, (std::vector<int32_t>{0, 1, 2, 3}));
  }
  EXPECT_GT(orders.size(), 5u);  // in random orders

  ScriptedModel wide;
  wide.SetSampleSize(4);
  wide.SetDataCount(10);
  for (int i = 0; i < 200; ++i) {
    ASSERT_TRUE(wide.SelectSample());
    std::set<int32_t> seen(wide.GetSample(), wide.GetSample() + 4);
    // The set drops duplicates, so four entries mean four distinct indices.
    EXPECT_EQ(seen.size(), 4u);
    EXPECT_GE(*seen.begin(), 0);
    EXPECT_LT(*seen.rbegin(), 10);
  }
}

TEST(vucRansac, SamplesAreDrawsOfTheSharedGeneratorModuloN) {
  // Seed 1 gives 41, 18467, 6334, 26500, 19169, 15724, 11478, 29358...
  ScriptedModel m;
  m.SetSampleSize(4);
  m.SetDataCount(10);
  vuSrand(1);
  ASSERT_TRUE(m.SelectSample());
  EXPECT_EQ(std::vector<int32_t>(m.GetSample(), m.GetSample() + 4),
            (std::vector<int32_t>{1, 7, 4, 0}));

  // N = 3: 2, then 2 (taken) -> 1, then 1, 2, 1 (taken) -> 0; seven draws in all.
  m.SetSampleSize(3);
  m.SetDataCount(3);
  vuSrand(1);
  ASSERT_TRUE(m.SelectSample());
  EXPECT_EQ(std::vector<int32_t>(m.GetSample(), m.GetSample() + 3),
            (std::vector<int32_t>{2, 1, 0}));
  // The eighth value comes next only if each rejected duplicate used up exactly one draw.
  EXPECT_EQ(vuRand(), 29358);
}

TEST(vucRansac, MoreDataThanTheInitialListsFitsWithoutLoss) {
  ScriptedModel m;
  m.SetSampleSize(4);
  m.SetDataCount(10000);
  m.inliers = [](int) { return 10000; };
  EXPECT_EQ(m.Run(), 10000);
  EXPECT_EQ(m.GetBestInliers()[9999], 9999);
}

TEST(ArePointsCollinear, Threshold) {
  const double a[3] = {0, 0, 0}, b[3] = {1, 1, 1}, c[3] = {2, 2, 2};
  EXPECT_TRUE(ArePointsCollinear(a, b, c));
  const double near[3] = {2, 2, 2.000001};  // |cross|^2 ~ 2e-12
  EXPECT_TRUE(ArePointsCollinear(a, b, near));
  const double off[3] = {2, 2, 2.001};
  EXPECT_FALSE(ArePointsCollinear(a, b, off));
  // Coincident points span a zero edge, so the cross product is zero and they count as collinear.
  EXPECT_TRUE(ArePointsCollinear(a, a, off));
}

}  // namespace
