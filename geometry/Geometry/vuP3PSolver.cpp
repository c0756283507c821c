/*
 * Recovers a camera pose from pixels and model points. Pixels become unit viewing rays,
 * SolveForLengths finds how far along the rays the three points lie, and Align turns each
 * resulting set of camera-frame points into a rotation and translation. PickCandidate then uses
 * the fourth correspondence, which takes no part in the fit, to choose among the results. The
 * derived intrinsics must be filled beforehand, as Set does: the rays use the reciprocals, the
 * reprojection uses fx, fy, cx and cy.
 */
#include "geometry/Geometry/vuP3PSolver.h"

#include <cmath>

#include "geometry/Geometry/vuJacobi.h"
#include "geometry/Geometry/vuPolynomial.h"

// Keeps the derived fields in step with the four parameters; fx_ and fy_ must not be zero. With fx
// = 500 and cx = 320, cxOverFx is 0.64, so u = 820 later becomes 820 / 500 - 0.64 = 1.
void vusCameraIntrinsics::Set(double fx_, double fy_, double cx_, double cy_) {
  fx = fx_;
  fy = fy_;
  cx = cx_;
  cy = cy_;
  invFx = 1.0 / fx_;
  invFy = 1.0 / fy_;
  cxOverFx = cx_ / fx_;
  cyOverFy = cy_ / fy_;
}

bool Matrix4dEigenJacobi(double a[16], double eigenvalues[4], double eigenvectors[16]) {
  return vuJacobi::Run<4>(a, eigenvalues, eigenvectors) < 50;
}

// Divides the unknown lengths by the third, x = l0 / l2 and y = l1 / l2, so the law of cosines on
// the three point pairs reduces to a quartic in x. y then follows from x, and the scale l2 comes
// last from distances[2]. Points 0 and 1 must differ, since their squared distance is a divisor.
int vucP3PSolver::SolveForLengths(double lengths[4][3], const double distances[3],
                                  const double cosines[3]) {
  const double p = 2.0 * cosines[0], q = 2.0 * cosines[1], r = 2.0 * cosines[2];
  const double inv_d22 = 1.0 / (distances[2] * distances[2]);
  // Squared distance ratios: doubling the model's size leaves a, b and the quartic unchanged.
  const double a = inv_d22 * (distances[0] * distances[0]);
  const double b = inv_d22 * (distances[1] * distances[1]);

  const double a2 = a * a, b2 = b * b, p2 = p * p, q2 = q * q, r2 = r * r;
  const double pr = p * r, pqr = q * pr;

  if (p2 + q2 + r2 - pqr - 1.0 == 0.0) return 0;

  const double ab = a * b, a_2 = 2.0 * a;
  const double A4 = a2 + b2 - a_2 - 2.0 * b + 1.0 + ab * (2.0 - r2);
  // A zero leading coefficient ends the search here, so SolveQuartic does not take its cubic path.
  if (A4 == 0.0) return 0;
  const double A3 = q * (r2 * ab - 2.0 * (ab + a2 + 1.0 - b) + 4.0 * a) + pr * (b - b2 + ab);
  const double A2 = q2 + b2 * (r2 + p2 - 2.0) - b * (p2 + pqr) - ab * (r2 + pqr) +
                    (a2 - a_2) * (2.0 + q2) + 2.0;
  const double A1 = pr * (ab - b2 + b) + q * ((p2 - 2.0) * b + 2.0 * (ab - a2) + 4.0 * a - 2.0);
  const double A0 = 1.0 + 2.0 * (b - a - ab) + b2 - b * p2 + a2;

  const double b0base = p2 * (a - 1.0 + b) + r2 * (a - 1.0 - b) + pqr - a * pqr;
  const double b0 = b * b0base * b0base;
  // b0 divides b1 below to give y. It is b times a square, so it cannot be negative and y takes
  // the sign of b1.
  if (b0 == 0.0) return 0;

  double roots[4];
  const int rootCount = SolveQuartic(A4, A3, A2, A1, A0, roots[0], roots[1], roots[2], roots[3]);
  if (rootCount <= 0) return 0;

  // Coefficients of the cubic in x inside b1. They depend on the inputs alone, so they are
  // computed once, outside the loop over the roots.
  const double r3 = r2 * r, r3q = r3 * q, p3 = p2 * p;
  const double G = a2 + b2 + 2.0 * (ab - a - b) + 1.0;
  const double e3 = r3 * (a2 + b2 + ab * (2.0 - r2) - a_2 - 2.0 * b + 1.0);
  const double e2 = r3q * (4.0 * a + 2.0 * (b - a2) + ab * (r2 - 2.0) - 2.0) +
                    r2 * p * (G + r2 * (b - b2));
  const double e1 = r3 * (2.0 + (a2 - a_2 + 1.0) * q2 + (b2 - ab) * r2 - 4.0 * a +
                          2.0 * (a2 - b2)) +
                    p2 * r * G + r2 * p * q * (4.0 * a + 2.0 * (b - ab - a2) - 2.0 - b * r2);
  const double e0 = 2.0 * r3q * (ab + 2.0 * a - b - a2 - 1.0) +
                    r2 * p * (2.0 + b * r2 + 2.0 * (a2 - b2) + q2 * (1.0 + a2 - a_2) - 4.0 * a) +
                    2.0 * p2 * r * q * (b + 2.0 * a - a2 - ab - 1.0) + p3 * G;

  int count = 0;
  for (int i = 0; i < rootCount; ++i) {
    const double x = roots[i];
    // x and y are ratios of two distances, so a root that makes either one zero or negative is
    // dropped.
    if (x <= 0.0) continue;
    const double x2 = x * x;
    const double F = (1.0 - a - b) * x2 + (q * a - q) * x + 1.0 - a + b;
    const double b1 = F * (((e3 * x + e2) * x + e1) * x + e0);
    if (b1 <= 0.0) continue;
    const double y = b1 / b0;
    // Squared distance between points 0 and 1 in units of l2. With x = y = 1, r = 0 and
    // distances[2] = 2, w is 2 and Z is 1.414.
    const double w = x2 + y * y - x * y * r;
    if (w <= 0.0) continue;
    const double Z = distances[2] / std::sqrt(w);
    // Accepted triples are packed at the front, so count can end below rootCount.
    lengths[count][0] = x * Z;
    lengths[count][1] = y * Z;
    lengths[count][2] = Z;
    ++count;
  }
  return count;
}

// Fits by unit quaternion: the rotation comes from the centred points through the dominant
// eigenvector of a 4x4 matrix, and the translation then follows from the centroids.
bool vucP3PSolver::Align(const double M[3][3], double X0, double Y0, double Z0, double X1,
                         double Y1, double Z1, double X2, double Y2, double Z2, double R[9],
                         double t[3]) {
  const double P[3][3] = {{X0, Y0, Z0}, {X1, Y1, Z1}, {X2, Y2, Z2}};
  double C[3], D[3];
  for (int i = 0; i < 3; ++i) {
    C[i] = (P[0][i] + P[1][i] + P[2][i]) / 3.0;
    D[i] = (M[0][i] + M[1][i] + M[2][i]) / 3.0;
  }
  // Cross-covariance: i indexes model coordinates, j camera coordinates.
  double s[3][3];
  // The mean of the products less the product of the means equals the covariance of the centred
  // points, so no point is shifted beforehand.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      s[i][j] = (P[0][i] * M[0][j] + P[1][i] * M[1][j] + P[2][i] * M[2][j]) / 3.0 - D[j] * C[i];

  // The eigenvector of this symmetric matrix's largest eigenvalue is the rotation quaternion, q0
  // being the scalar part. If M is P merely shifted, s is symmetric, N[1], N[2] and N[3] vanish,
  // and the quaternion (+-1, 0, 0, 0) gives the identity.
  double N[16];
  N[0] = s[0][0] + s[1][1] + s[2][2];
  N[5] = s[0][0] - s[1][1] - s[2][2];
  N[10] = s[1][1] - s[2][2] - s[0][0];
  N[15] = s[2][2] - s[0][0] - s[1][1];
  N[1] = N[4] = s[1][2] - s[2][1];
  N[2] = N[8] = s[2][0] - s[0][2];
  N[3] = N[12] = s[0][1] - s[1][0];
  N[6] = N[9] = s[1][0] + s[0][1];
  N[7] = N[13] = s[2][0] + s[0][2];
  N[11] = N[14] = s[2][1] + s[1][2];

  double values[4], vectors[16];
  // The convergence flag is dropped: the last estimates are used either way.
  Matrix4dEigenJacobi(N, values, vectors);
  int best = 0;
  for (int k = 1; k < 4; ++k)
    if (values[k] > values[best]) best = k;
  // Eigenvectors are columns, hence the stride of 4.
  const double q0 = vectors[best], q1 = vectors[4 + best], q2 = vectors[8 + best],
               q3 = vectors[12 + best];

  const double q00 = q0 * q0, q11 = q1 * q1, q22 = q2 * q2, q33 = q3 * q3;
  // The terms are products of two quaternion components, so q and -q give the same R and the
  // eigenvector's sign does not matter.
  R[0] = q00 + q11 - q22 - q33;
  R[1] = 2.0 * (q1 * q2 - q0 * q3);
  R[2] = 2.0 * (q1 * q3 + q0 * q2);
  R[3] = 2.0 * (q1 * q2 + q0 * q3);
  R[4] = q00 + q22 - q11 - q33;
  R[5] = 2.0 * (q2 * q3 - q0 * q1);
  R[6] = 2.0 * (q1 * q3 - q0 * q2);
  R[7] = 2.0 * (q2 * q3 + q0 * q1);
  R[8] = q00 + q33 - q11 - q22;

  // Makes R C + t equal D, carrying the model centroid onto the camera one, so R must be complete
  // first.
  for (int i = 0; i < 3; ++i) t[i] = D[i] - (R[3 * i] * C[0] + R[3 * i + 1] * C[1] + R[3 * i + 2] * C[2]);
  return true;
}

// Writes the first n entries of R and t and leaves the rest alone, so read no further than the
// returned count.
int vucP3PSolver::ComputeCandidatePoses(double R[4][9], double t[4][3], double u0, double v0,
                                        double X0, double Y0, double Z0, double u1, double v1,
                                        double X1, double Y1, double Z1, double u2, double v2,
                                        double X2, double Y2, double Z2) const {
  const vusCameraIntrinsics& k = m_intrinsics;
  double bearing[3][3];
  const double uv[3][2] = {{u0, v0}, {u1, v1}, {u2, v2}};
  for (int i = 0; i < 3; ++i) {
    const double x = uv[i][0] * k.invFx - k.cxOverFx;
    const double y = uv[i][1] * k.invFy - k.cyOverFy;
    // Unit length makes the dot products below true cosines and lets a solved length be the
    // distance along the ray.
    const double m = 1.0 / std::sqrt(x * x + y * y + 1.0);
    bearing[i][0] = x * m;
    bearing[i][1] = y * m;
    bearing[i][2] = m;
  }
  auto dist = [](double ax, double ay, double az, double bx, double by, double bz) {
    return std::sqrt((ax - bx) * (ax - bx) + (ay - by) * (ay - by) + (az - bz) * (az - bz));
  };
  auto dot = [](const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
  // Entry i belongs to the point pair that leaves out point i, here and in cosines;
  // SolveForLengths relies on that shared order.
  const double distances[3] = {dist(X1, Y1, Z1, X2, Y2, Z2), dist(X0, Y0, Z0, X2, Y2, Z2),
                               dist(X0, Y0, Z0, X1, Y1, Z1)};
  const double cosines[3] = {dot(bearing[1], bearing[2]), dot(bearing[0], bearing[2]),
                             dot(bearing[0], bearing[1])};

  double lengths[4][3];
  const int n = SolveForLengths(lengths, distances, cosines);
  for (int i = 0; i < n; ++i) {
    double M[3][3];
    for (int j = 0; j < 3; ++j)
      for (int c = 0; c < 3; ++c) M[j][c] = lengths[i][j] * bearing[j][c];
    Align(M, X0, Y0, Z0, X1, Y1, Z1, X2, Y2, Z2, R[i], t[i]);
  }
  return n;
}

namespace {
// Index of the candidate that reprojects (u3, v3, X3, Y3, Z3) closest, or -1.
int PickCandidate(const vusCameraIntrinsics& k, const double R[4][9], const double t[4][3], int n,
                  double u3, double v3, double X3, double Y3, double Z3) {
  // Stays -1 for n = 0, which ComputePoses turns into false.
  int best = -1;
  double bestError = 0.0;
  for (int i = 0; i < n; ++i) {
    const double* r = R[i];
    const double xc = r[0] * X3 + r[1] * Y3 + r[2] * Z3 + t[i][0];
    const double yc = r[3] * X3 + r[4] * Y3 + r[5] * Z3 + t[i][1];
    const double zc = r[6] * X3 + r[7] * Y3 + r[8] * Z3 + t[i][2];
    const double du = k.fx * xc / zc + k.cx - u3;
    const double dv = k.fy * yc / zc + k.cy - v3;
    // The squared pixel error is enough, because candidates are just compared: errors 4, 1 and 1
    // pick index 1.
    const double error = du * du + dv * dv;
    if (best < 0 || error < bestError) {
      best = i;
      bestError = error;
    }
  }
  return best;
}
}  // namespace

bool vucP3PSolver::ComputePoses(double R[9], double t[3], double u0, double v0, double X0,
                                double Y0, double Z0, double u1, double v1, double X1, double Y1,
                                double Z1, double u2, double v2, double X2, double Y2, double Z2,
                                double u3, double v3, double X3, double Y3, double Z3) const {
  double Rs[4][9], ts[4][3];
  const int n = ComputeCandidatePoses(Rs, ts, u0, v0, X0, Y0, Z0, u1, v1, X1, Y1, Z1, u2, v2, X2,
                                      Y2, Z2);
  const int best = PickCandidate(m_intrinsics, Rs, ts, n, u3, v3, X3, Y3, Z3);
  if (best < 0) return false;
  for (int i = 0; i < 9; ++i) R[i] = Rs[best][i];
  for (int i = 0; i < 3; ++i) t[i] = ts[best][i];
  return true;
}

bool vucP3PSolver::ComputePosesFloat(float R[9], float t[3], double u0, double v0, double X0,
                                     double Y0, double Z0, double u1, double v1, double X1,
                                     double Y1, double Z1, double u2, double v2, double X2,
                                     double Y2, double Z2, double u3, double v3, double X3,
                                     double Y3, double Z3) const {
  // Works in doubles and narrows at the end, so a failure leaves the float outputs unwritten too.
  double Rd[9], td[3];
  if (!ComputePoses(Rd, td, u0, v0, X0, Y0, Z0, u1, v1, X1, Y1, Z1, u2, v2, X2, Y2, Z2, u3, v3, X3,
                    Y3, Z3))
    return false;
  for (int i = 0; i < 9; ++i) R[i] = static_cast<float>(Rd[i]);
  for (int i = 0; i < 3; ++i) t[i] = static_cast<float>(td[i]);
  return true;
}
