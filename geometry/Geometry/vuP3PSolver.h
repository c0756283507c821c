#pragma once
// Pose of a calibrated pinhole camera from three 2D/3D correspondences, the
// fourth choosing among the up to four solutions.
// A pose (R row-major 3x3, t) carries a model point P into the camera frame,
// Pc = R P + t; the camera looks along +Z; pixel u = fx Xc/Zc + cx, v = fy Yc/Zc + cy.
// Everything works on the stack; nothing allocates.

/// fx, fy, cx, cy in pixels and the derived 1/fx, 1/fy, cx/fx, cy/fy.
struct vusCameraIntrinsics {
  double fx = 0.0, fy = 0.0, cx = 0.0, cy = 0.0;
  double invFx = 0.0, invFy = 0.0, cxOverFx = 0.0, cyOverFy = 0.0;

  void Set(double fx, double fy, double cx, double cy);
};

class vucP3PSolver {
 public:
  vucP3PSolver() = default;
  explicit vucP3PSolver(const vusCameraIntrinsics& intrinsics) : m_intrinsics(intrinsics) {}

  const vusCameraIntrinsics& Intrinsics() const { return m_intrinsics; }

  /// Solves with correspondences 0-2 and keeps the candidate that reprojects
  /// correspondence 3 best (the first one on a tie). False when there is no
  /// candidate; R and t are then untouched.
  bool ComputePoses(double R[9], double t[3], double u0, double v0, double X0, double Y0, double Z0,
                    double u1, double v1, double X1, double Y1, double Z1, double u2, double v2,
                    double X2, double Y2, double Z2, double u3, double v3, double X3, double Y3,
                    double Z3) const;
  /// ComputePoses with a single-precision result.
  bool ComputePosesFloat(float R[9], float t[3], double u0, double v0, double X0, double Y0,
                         double Z0, double u1, double v1, double X1, double Y1, double Z1,
                         double u2, double v2, double X2, double Y2, double Z2, double u3,
                         double v3, double X3, double Y3, double Z3) const;
  /// Up to four candidate poses from three correspondences; returns their number.
  int ComputeCandidatePoses(double R[4][9], double t[4][3], double u0, double v0, double X0,
                            double Y0, double Z0, double u1, double v1, double X1, double Y1,
                            double Z1, double u2, double v2, double X2, double Y2,
                            double Z2) const;
  /// Distances camera centre -> the three points from the model distances
  /// (d0 = |P1P2|, d1 = |P0P2|, d2 = |P0P1|) and the bearing cosines (c0 = b1.b2,
  /// c1 = b0.b2, c2 = b0.b1); returns the number of triples (0 to 4).
  static int SolveForLengths(double lengths[4][3], const double distances[3],
                             const double cosines[3]);
  /// Absolute orientation of camera points M (one per row) onto model points:
  /// R, t with M_k = R P_k + t in the least-squares sense. Always true.
  static bool Align(const double M[3][3], double X0, double Y0, double Z0, double X1, double Y1,
                    double Z1, double X2, double Y2, double Z2, double R[9], double t[3]);

 private:
  vusCameraIntrinsics m_intrinsics;
};

/// Eigen-decomposition of a symmetric 4x4 (row-major, overwritten): eigenvalues
/// unsorted, eigenvector k in column k. False when 50 sweeps did not converge
/// (the outputs then hold the last estimates).
bool Matrix4dEigenJacobi(double a[16], double eigenvalues[4], double eigenvectors[16]);
