/*
 * Splits, composes and inverts rigid transforms, recovers a pose from a plane homography, and
 * links rotations and projections to their derivatives. Elements pass through vuMatGet and
 * vuMatSet, which lets 32-bit and 64-bit matrices mix while the arithmetic runs in double.
 * Functions whose output may be one of their inputs finish computing in local fixed-size matrices
 * before they write. ProjectWithDerivatives expects the derivative matrices made by
 * RotationMatrixFromVector or RotationVectorFromMatrix; those of
 * RotationVectorWithConversionJacobian describe the opposite direction and do not fit there.
 */
#include "recognition/calib/vuRigidTransforms.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

#include <cmath>

namespace {

// An output of the given size: reused when it has it and a float type, else 64-bit.
void PrepareOutput(cv::Mat& m, int rows, int columns) {
  if (m.rows == rows && m.cols == columns && (m.type() == CV_32F || m.type() == CV_64F)) return;
  // Creating the matrix discards its old contents, so callers must have read any input that shares
  // it.
  m.create(rows, columns, CV_64F);
}

// Only the first three rows are read, and the last one comes from the identity.
cv::Matx44d To4x4(const cv::Mat& M) {
  cv::Matx44d F = cv::Matx44d::eye();
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) F(r, c) = vuMatGet(M, r, c);
  return F;
}

void From4x4(const cv::Matx44d& F, cv::Mat& M) {
  PrepareOutput(M, 3, 4);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) vuMatSet(M, r, c, F(r, c));
}

}  // namespace

// Every type except CV_32F is read as double, so an integer matrix must not be passed.
double vuMatGet(const cv::Mat& m, int row, int column) {
  return m.type() == CV_32F ? static_cast<double>(m.at<float>(row, column)) : m.at<double>(row, column);
}

void vuMatSet(cv::Mat& m, int row, int column, double value) {
  if (m.type() == CV_32F)
    m.at<float>(row, column) = static_cast<float>(value);
  else
    m.at<double>(row, column) = value;
}

// c is merely the negated fourth column, not the centre -R^T t: a column (1, 2, 3) gives (-1, -2,
// -3).
void SplitTransform(const cv::Mat& M, cv::Mat* R, cv::Mat* c) {
  if (R) {
    PrepareOutput(*R, 3, 3);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) vuMatSet(*R, i, j, vuMatGet(M, i, j));
  }
  if (c) {
    PrepareOutput(*c, 3, 1);
    for (int i = 0; i < 3; ++i) vuMatSet(*c, i, 0, -vuMatGet(M, i, 3));
  }
}

void ComposeTransformFromParts(cv::Mat& M, const cv::Mat& R, const cv::Mat& c) {
  PrepareOutput(M, 3, 4);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) vuMatSet(M, i, j, vuMatGet(R, i, j));
    // c may be a row or a column.
    const double ci = c.rows == 1 ? vuMatGet(c, 0, i) : vuMatGet(c, i, 0);
    vuMatSet(M, i, 3, -ci);
  }
}

void ExpandTo4x4(const cv::Mat& M, cv::Mat& F) {
  const cv::Matx44d f = To4x4(M);
  PrepareOutput(F, 4, 4);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) vuMatSet(F, r, c, f(r, c));
}

// The last row is dropped without dividing by it, so F has to end in 0 0 0 1. That row of f stays
// unset because From4x4 never reads it.
void ReduceTo3x4(const cv::Mat& F, cv::Mat& M) {
  cv::Matx44d f;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) f(r, c) = vuMatGet(F, r, c);
  From4x4(f, M);
}

void ComposeTransforms(const cv::Mat& A, const cv::Mat& B, cv::Mat& out) {
  // The product is complete before From4x4 touches out, which is what allows out to be A or B.
  From4x4(To4x4(A) * To4x4(B), out);
}

// The transpose is the inverse only for an orthonormal left block; scale or shear would not be
// undone. A quarter turn about z with t = (1, 0, 0) inverts to a translation of (0, 1, 0).
void InvertTransform(const cv::Mat& M, cv::Mat& out) {
  cv::Matx33d R;
  cv::Vec3d t;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) R(r, c) = vuMatGet(M, r, c);
    t[r] = vuMatGet(M, r, 3);
  }
  const cv::Matx33d Rt = R.t();
  const cv::Vec3d ti = -(Rt * t);
  PrepareOutput(out, 3, 4);
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) vuMatSet(out, r, c, Rt(r, c));
    vuMatSet(out, r, 3, ti[r]);
  }
}

void NormalizeHomogeneous(cv::Mat& v) {
  if (v.empty()) return;
  if (v.rows >= 2) {
    // The divisor is saved first because the loop also overwrites the element it came from: (4, 6,
    // 2) becomes (2, 3, 1).
    const double d = vuMatGet(v, v.rows - 1, 0);
    if (d == 0) return;
    for (int r = 0; r < v.rows; ++r) vuMatSet(v, r, 0, vuMatGet(v, r, 0) / d);
  } else {
    const double d = vuMatGet(v, 0, v.cols - 1);
    if (d == 0) return;
    for (int c = 0; c < v.cols; ++c) vuMatSet(v, 0, c, vuMatGet(v, 0, c) / d);
  }
}

// For points with z = 0 the third rotation column drops out, so Kinv H equals [r1 r2 t] up to
// scale. The scale is taken as positive, so H must carry the sign that gives Kinv h3 a positive
// third element for a plane in front of the camera.
bool PoseFromPlaneHomography(const cv::Mat& Kinv, const cv::Mat& H, cv::Mat& pose) {
  cv::Matx33d kinv, h;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      kinv(r, c) = vuMatGet(Kinv, r, c);
      h(r, c) = vuMatGet(H, r, c);
    }
  cv::Vec3d column[3];
  for (int c = 0; c < 3; ++c) column[c] = kinv * cv::Vec3d(h(0, c), h(1, c), h(2, c));
  const double norm = cv::norm(column[0]);
  if (norm == 0) return false;
  const double lambda = 1 / norm;
  // Taking r3 as the cross product keeps the determinant of Q from being negative, so the
  // orthogonal matrix found below is a rotation and not a reflection.
  const cv::Vec3d r1 = lambda * column[0], r2 = lambda * column[1], r3 = r1.cross(r2);
  const cv::Vec3d t = lambda * column[2];
  cv::Matx33d Q;
  for (int r = 0; r < 3; ++r) {
    Q(r, 0) = r1[r];
    Q(r, 1) = r2[r];
    Q(r, 2) = r3[r];
  }
  // The nearest orthogonal matrix to Q (U V' of its SVD), by the Newton
  // iteration of the polar decomposition, X <- (X + X^-T) / 2: Q is nearly a
  // rotation, so a handful of 3 x 3 inverses reach double precision.
  cv::Matx33d R = Q;
  bool converged = false;
  for (int k = 0; k < 30 && !converged; ++k) {
    const double det = cv::determinant(R);
    // The negated comparison also catches NaN. Nearly parallel r1 and r2 make Q almost singular,
    // and its inverse would be useless.
    if (!(std::fabs(det) > 1e-12) || !std::isfinite(det)) break;
    const cv::Matx33d next = 0.5 * (R + R.inv().t());
    // The L1 norm sums nine absolute changes, so the limit allows about 1e-15 per element.
    converged = cv::norm(next - R, cv::NORM_L1) < 1e-15 * 9;
    R = next;
  }
  if (!converged) {
    cv::Mat W, U, Vt;
    // The fallback restarts from Q, since an interrupted iteration may have left R far from it.
    cv::SVD::compute(cv::Mat(Q), W, U, Vt);
    R = cv::Matx33d(cv::Mat(U * Vt));
  }
  pose = cv::Mat(3, 4, CV_64F);
  cv::Mat(R).copyTo(pose(cv::Rect(0, 0, 3, 3)));
  for (int r = 0; r < 3; ++r) pose.at<double>(r, 3) = t[r];
  return true;
}

void RotationMatrixFromVector(const double r[3], double R[9], cv::Mat& dRdr) {
  cv::Mat vector = (cv::Mat_<double>(3, 1) << r[0], r[1], r[2]);
  cv::Mat matrix, jacobian;
  cv::Rodrigues(vector, matrix, jacobian);  // jacobian: 3x9, row k = dR/dr_k
  for (int i = 0; i < 9; ++i) R[i] = matrix.at<double>(i / 3, i % 3);
  jacobian.convertTo(dRdr, CV_64F);
}

// OpenCV's Rodrigues first replaces its input by the nearest rotation, so small numerical drift in
// R is tolerated.
void RotationVectorFromMatrix(const cv::Mat& R, double r[3], cv::Mat& dRdr) {
  cv::Mat matrix(3, 3, CV_64F);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) matrix.at<double>(i, j) = vuMatGet(R, i, j);
  cv::Mat vector;
  cv::Rodrigues(matrix, vector);
  for (int k = 0; k < 3; ++k) r[k] = vector.at<double>(k, 0);
  // Derivatives of R at r: what the projection needs, whichever way R was given.
  double unused[9];
  RotationMatrixFromVector(r, unused, dRdr);
}

void RotationVectorWithConversionJacobian(const cv::Mat& R, double r[3], cv::Mat& drdR) {
  cv::Mat matrix(3, 3, CV_64F);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) matrix.at<double>(i, j) = vuMatGet(R, i, j);
  cv::Mat vector, jacobian;
  cv::Rodrigues(matrix, vector, jacobian);  // jacobian: 9x3, (element i, component k)
  for (int k = 0; k < 3; ++k) r[k] = vector.at<double>(k, 0);
  // Transposed so that each row belongs to one vector component, like the other 3x9 matrices here.
  cv::Mat(jacobian.t()).convertTo(drdR, CV_64F);
}

// Applies the chain rule: each parameter's effect is expressed as a shift of the camera-space
// point, then du and dv turn that shift into pixels.
void ProjectWithDerivatives(double fx, double fy, double cx, double cy, const double Rc[9],
                            const double tc[3], const cv::Mat& Jc, const double Ro[9],
                            const double to[3], const cv::Mat& Jo, const double X[3],
                            double derivatives[24], double uv[2]) {
  const cv::Matx33d rc(Rc), ro(Ro);
  const cv::Vec3d x(X[0], X[1], X[2]);
  const cv::Vec3d xo = ro * x + cv::Vec3d(to[0], to[1], to[2]);
  const cv::Vec3d xc = rc * xo + cv::Vec3d(tc[0], tc[1], tc[2]);
  const double d = xc[2];
  // Equals fx * x / d + cx: with fx = 800, cx = 320, x = 1 and d = 4 it gives (800 + 1280) / 4 =
  // 520.
  const double u = (fx * xc[0] + cx * d) / d;
  const double v = (fy * xc[1] + cy * d) / d;
  uv[0] = u;
  uv[1] = v;

  // Quotient rule, where a depth change also alters the divisor. In the example above, a unit
  // shift in depth gives 320 / 4 - 520 / 4 = -50.
  auto du = [&](const cv::Vec3d& delta) { return (fx * delta[0] + cx * delta[2]) / d - u * delta[2] / d; };
  auto dv = [&](const cv::Vec3d& delta) { return (fy * delta[1] + cy * delta[2]) / d - v * delta[2] / d; };
  auto rotationRow = [](const cv::Mat& J, int k) {
    cv::Matx33d m;
    for (int i = 0; i < 9; ++i) m(i / 3, i % 3) = vuMatGet(J, k, i);
    return m;
  };
  for (int k = 0; k < 3; ++k) {
    const cv::Vec3d cameraRotation = rotationRow(Jc, k) * xo;
    const cv::Vec3d cameraTranslation(k == 0, k == 1, k == 2);
    // Object changes happen before the camera transform, so they are rotated by rc; the camera's
    // own changes are already in camera space.
    const cv::Vec3d objectRotation = rc * (rotationRow(Jo, k) * x);
    const cv::Vec3d objectTranslation(rc(0, k), rc(1, k), rc(2, k));
    const cv::Vec3d deltas[4] = {cameraRotation, cameraTranslation, objectRotation, objectTranslation};
    for (int g = 0; g < 4; ++g) {
      // Group g and component k select the slot: object rotation (g = 2) about component 1 lands
      // at 7 for u and 19 for v.
      derivatives[3 * g + k] = du(deltas[g]);
      derivatives[12 + 3 * g + k] = dv(deltas[g]);
    }
  }
}
