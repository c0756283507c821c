/*
 * Checks that assigning one feature point to another copies the fields and gives the target its
 * own patch image, resized to the source's.
 */
#include "tracker/RUD/Tracker/vuRUD_FeaturePoint.h"

#include <gtest/gtest.h>

#include <opencv2/core/core_c.h>

namespace {

TEST(vucRUD_FeaturePoint, AssignCopiesFieldsAndPatchIntoItsOwn) {
  vucRUD_FeaturePoint a, b;
  a.valid = 1;
  a.u = 3.5;
  a.bestScore = 0.75;
  a.normal[1] = 2.0;
  ASSERT_NE(a.EnsurePatch(5, 4), nullptr);
  cvSet(a.GetPatch(), cvScalarAll(9));
  ASSERT_NE(b.EnsurePatch(2, 2), nullptr);
  b.Assign(a);
  EXPECT_EQ(b.valid, 1);
  EXPECT_EQ(b.u, 3.5);
  EXPECT_EQ(b.bestScore, 0.75);
  EXPECT_EQ(b.normal[1], 2.0);
  ASSERT_NE(b.GetPatch(), nullptr);
  EXPECT_NE(b.GetPatch(), a.GetPatch());
  EXPECT_EQ(b.GetPatch()->width, 5);
  // cvGet2D takes row before column, so (3, 4) is the last pixel of the 5 by 4 patch.
  EXPECT_EQ(cvGet2D(b.GetPatch(), 3, 4).val[0], 9.0);

  // A source without a patch leaves the target's own.
  vucRUD_FeaturePoint none;
  b.Assign(none);
  ASSERT_NE(b.GetPatch(), nullptr);
  EXPECT_EQ(b.valid, 0);
}

}  // namespace
