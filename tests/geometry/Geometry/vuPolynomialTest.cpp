#include "geometry/Geometry/vuPolynomial.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

std::vector<double> Sorted(std::initializer_list<double> v) {
  std::vector<double> out(v);
  std::sort(out.begin(), out.end());
  return out;
}

TEST(SolveQuadratic, CountsAndRoots) {
  double x0 = 9, x1 = 9;
  EXPECT_EQ(SolveQuadratic(1, 0, 1, x0, x1), 0);
  EXPECT_EQ(x0, 9);  // untouched without roots
  EXPECT_EQ(SolveQuadratic(1, -4, 4, x0, x1), 1);  // double root: both written
  EXPECT_EQ(x0, 2.0);
  EXPECT_EQ(x1, 2.0);
  EXPECT_EQ(SolveQuadratic(2, -2, -12, x0, x1), 2);
  EXPECT_DOUBLE_EQ(x0, 3.0);  // (-b + sqrt) first
  EXPECT_DOUBLE_EQ(x1, -2.0);
}

TEST(SolveCubic, Branches) {
  double x0, x1, x2 = 5;
  // a = 0 hands over to the quadratic and zeroes x2.
  EXPECT_EQ(SolveCubic(0, 1, -3, 2, x0, x1, x2), 2);
  EXPECT_EQ(x2, 0.0);
  EXPECT_EQ(Sorted({x0, x1}), Sorted({1.0, 2.0}));
  // a = b = 0: linear.
  EXPECT_EQ(SolveCubic(0, 0, 2, -3, x0, x1, x2), 1);
  EXPECT_DOUBLE_EQ(x0, 1.5);
  EXPECT_EQ(SolveCubic(0, 0, 0, 1, x0, x1, x2), 0);
  // Q = 0, R < 0: x^3 + 8 = 0 has the real root -2, not a NaN.
  EXPECT_EQ(SolveCubic(1, 0, 0, 8, x0, x1, x2), 1);
  EXPECT_NEAR(x0, -2.0, 1e-15);
  // Q = R = 0: triple root.
  EXPECT_EQ(SolveCubic(1, -3, 3, -1, x0, x1, x2), 3);
  EXPECT_DOUBLE_EQ(x0, 1.0);
  EXPECT_DOUBLE_EQ(x2, 1.0);
  // Three real roots, the largest first.
  EXPECT_EQ(SolveCubic(2, -4, -22, 24, x0, x1, x2), 3);  // 2(x-1)(x+3)(x-4)
  EXPECT_NEAR(x0, 4.0, 1e-12);
  std::vector<double> roots = Sorted({x0, x1, x2});
  EXPECT_NEAR(roots[0], -3.0, 1e-12);
  EXPECT_NEAR(roots[1], 1.0, 1e-12);
  // One real root.
  EXPECT_EQ(SolveCubic(1, 0, 1, -2, x0, x1, x2), 1);  // (x-1)(x^2+x+2)
  EXPECT_NEAR(x0, 1.0, 1e-12);
}

TEST(SolveQuartic, Branches) {
  double x[4];
  x[3] = 7;
  EXPECT_EQ(SolveQuartic(0, 1, -6, 11, -6, x[0], x[1], x[2], x[3]), 3);
  EXPECT_EQ(x[3], 0.0);
  EXPECT_EQ(Sorted({x[0], x[1], x[2]})[2], 3.0);

  // (x-1)(x+2)(x-3)(x+4) = x^4 + 2x^3 - 13x^2 - 14x + 24
  ASSERT_EQ(SolveQuartic(1, 2, -13, -14, 24, x[0], x[1], x[2], x[3]), 4);
  std::vector<double> r(x, x + 4);
  std::sort(r.begin(), r.end());
  const double expected[4] = {-4, -2, 1, 3};
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(r[i], expected[i], 1e-9);

  // (x^2 + 1)(x - 2)(x + 5): two real roots, written first.
  ASSERT_EQ(SolveQuartic(1, 3, -9, 3, -10, x[0], x[1], x[2], x[3]), 2);
  EXPECT_NEAR(std::min(x[0], x[1]), -5.0, 1e-9);
  EXPECT_NEAR(std::max(x[0], x[1]), 2.0, 1e-9);

  // x^4 + 1 has no real root.
  EXPECT_EQ(SolveQuartic(1, 0, 0, 0, 1, x[0], x[1], x[2], x[3]), 0);
  // Biquadratic (x^2-1)(x^2-4): the resolvent branch with R = 0.
  ASSERT_EQ(SolveQuartic(1, 0, -5, 0, 4, x[0], x[1], x[2], x[3]), 4);
  r.assign(x, x + 4);
  std::sort(r.begin(), r.end());
  const double biq[4] = {-2, -1, 1, 2};
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(r[i], biq[i], 1e-9);
}

}  // namespace
