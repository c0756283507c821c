#include <gtest/gtest.h>

#include "core/Base/vuRandom.h"

namespace {

TEST(vuRandom, ClassicSequence) {
  // First draws of the classic generator after seeding with 1 and with 42.
  vuSrand(1);
  EXPECT_EQ(vuRand(), 41);
  EXPECT_EQ(vuRand(), 18467);
  EXPECT_EQ(vuRand(), 6334);
  vuSrand(42);
  const int first = vuRand();
  vuSrand(42);
  EXPECT_EQ(vuRand(), first);
  for (int i = 0; i < 10000; ++i) {
    const int r = vuRand();
    ASSERT_GE(r, 0);
    ASSERT_LE(r, VU_RAND_MAX);
  }
}

}  // namespace
