/*
 * Finds real roots by stepping down in degree: the quartic takes a root of its resolvent cubic,
 * and the quartic and cubic pass a zero leading coefficient to the next lower solver. Unused
 * outputs may stay unwritten, so callers must go by the returned count.
 */
#include "geometry/Geometry/vuPolynomial.h"

#include <cmath>

namespace {
constexpr double kPi = 3.14159265358979323846;
}

int SolveQuadratic(double a, double b, double c, double& x0, double& x1) {
  const double delta = b * b - 4.0 * a * c;
  if (delta < 0.0) return 0;
  const double inv2a = 0.5 / a;
  if (delta == 0.0) {
    x0 = x1 = -b * inv2a;
    return 1;
  }
  const double root = std::sqrt(delta);
  x0 = (-b + root) * inv2a;
  x1 = (-b - root) * inv2a;
  return 2;
}

int SolveCubic(double a, double b, double c, double d, double& x0, double& x1, double& x2) {
  if (a == 0.0) {
    if (b != 0.0) {
      // b is known to be non-zero here, which SolveQuadratic needs for its division.
      x2 = 0.0;
      return SolveQuadratic(b, c, d, x0, x1);
    }
    if (c == 0.0) return 0;
    x0 = -d / c;
    return 1;
  }
  const double B = b / a, C = c / a, D = d / a;
  // Shifting x by B / 3 removes the square term. For x^3 - 6x^2 + 11x - 6, Q = -1/3 and R = 0, so
  // disc < 0 and the cosines give 3, 1 and 2.
  const double Q = (3.0 * C - B * B) / 9.0;
  const double R = (9.0 * B * C - 27.0 * D - 2.0 * B * B * B) / 54.0;
  const double shift = B / 3.0;
  if (Q == 0.0) {
    if (R == 0.0) {
      x0 = x1 = x2 = -shift;
      return 3;
    }
    x0 = std::cbrt(2.0 * R) - shift;
    return 1;
  }
  const double disc = Q * Q * Q + R * R;
  if (disc <= 0.0) {
    // Rounding can put the ratio a hair outside [-1, 1] near a double root.
    double ratio = R / std::sqrt(-Q * Q * Q);
    if (ratio > 1.0) ratio = 1.0;
    if (ratio < -1.0) ratio = -1.0;
    const double theta = std::acos(ratio);
    const double m = 2.0 * std::sqrt(-Q);
    x0 = m * std::cos(theta / 3.0) - shift;
    x1 = m * std::cos((theta + 2.0 * kPi) / 3.0) - shift;
    x2 = m * std::cos((theta + 4.0 * kPi) / 3.0) - shift;
    return 3;
  }
  const double sign = (R > 0.0) ? 1.0 : (R < 0.0 ? -1.0 : 0.0);
  // Adding two non-negative values avoids cancellation; Bc then follows from A * Bc = -Q.
  const double A = std::cbrt(std::fabs(R) + std::sqrt(disc)) * sign;
  const double Bc = (A == 0.0) ? 0.0 : -Q / A;
  x0 = A + Bc - shift;
  return 1;
}

int SolveQuartic(double a, double b, double c, double d, double e, double& x0, double& x1,
                 double& x2, double& x3) {
  if (a == 0.0) {
    x3 = 0.0;
    return SolveCubic(b, c, d, e, x0, x1, x2);
  }
  b /= a;
  c /= a;
  d /= a;
  e /= a;
  double y, y1, y2;
  // For x^4 - 5x^2 + 4 the largest resolvent root is y = 4, so R = 3 and D2 = E2 = 1, giving 2, 1,
  // -1 and -2.
  if (SolveCubic(1.0, -c, d * b - 4.0 * e, 4.0 * c * e - d * d - b * b * e, y, y1, y2) == 0)
    return 0;
  const double R2 = 0.25 * b * b - c + y;
  if (R2 < 0.0) return 0;
  const double R = std::sqrt(R2);
  double D2, E2;
  // V divides by R, so a tiny R takes a form without it.
  if (R < 1e-11) {
    const double T = y * y - 4.0 * e;
    if (T < 0.0) {
      D2 = E2 = -1.0;
    } else {
      const double sqrtT = std::sqrt(T);
      D2 = 0.75 * b * b - 2.0 * c + 2.0 * sqrtT;
      E2 = D2 - 4.0 * sqrtT;
    }
  } else {
    const double U = 0.75 * b * b - 2.0 * c - R2;
    const double V = (4.0 * b * c - 8.0 * d - b * b * b) / (4.0 * R);
    D2 = U + V;
    E2 = U - V;
  }
  int count = 0;
  if (D2 >= 0.0) {
    const double D = std::sqrt(D2);
    x0 = 0.5 * R + 0.5 * D - 0.25 * b;
    x1 = x0 - D;
    count = 2;
  }
  if (E2 >= 0.0) {
    const double E = std::sqrt(E2);
    const double z = -0.5 * R + 0.5 * E - 0.25 * b;
    // The second pair takes the first outputs when the first pair is not real.
    if (count == 0) {
      x0 = z;
      x1 = z - E;
    } else {
      x2 = z;
      x3 = z - E;
    }
    count += 2;
  }
  return count;
}
