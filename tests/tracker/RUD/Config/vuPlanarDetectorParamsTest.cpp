// Planar detector parameters: defaults to the bit, copy and comparison.

#include <gtest/gtest.h>

#include <cmath>

#include "tracker/RUD/Config/vuPlanarDetectorParams.h"

namespace {

TEST(PlanarDetectorParams, AngleLimitsAreTheFloatsNextToTwoPiAndPi) {
  const vucPlanarDetectorParams params;
  const float twoPi = static_cast<float>(2.0 * M_PI);
  const float pi = static_cast<float>(M_PI);
  // The float of 2 pi is about 6.2831855 and its lower neighbour 6.2831850; the float of pi is
  // about 3.1415927 and its upper neighbour 3.1415930. The comparison is exact, so a default of
  // plain 2 pi or pi would fail.
  EXPECT_EQ(params.max_theta, std::nextafter(twoPi, 0.0f));
  EXPECT_EQ(params.max_phi, std::nextafter(pi, 4.0f));
  EXPECT_EQ(params.match_score_threshold, 0.03f);
  EXPECT_EQ(params.Method, VU_PLANAR_USE_ONLY_KEYFRAME);
  EXPECT_EQ(params.ModelImageWidth, 320u);
  EXPECT_TRUE(params.shareable);
}

TEST(PlanarDetectorParams, ACopyIsEqualAndEveryFieldCounts) {
  const vucPlanarDetectorParams defaults;
  vucPlanarDetectorParams copy;
  // A name set beforehand shows that the assignment overwrites old content as well as copying the
  // rest.
  copy.objectName = "poster";
  copy = defaults;
  EXPECT_TRUE(copy == defaults);

  copy.max_phi = static_cast<float>(M_PI);  // one float step
  EXPECT_FALSE(copy == defaults);
  copy = defaults;
  copy.unboundFlag = true;
  EXPECT_FALSE(copy == defaults);
  copy = defaults;
  copy.ImageName = "model.jpg";
  EXPECT_FALSE(copy == defaults);

  // Deleted through the base, as detector records are.
  vucDetecParams* record = new vucPlanarDetectorParams(defaults);
  delete record;
}

}  // namespace
