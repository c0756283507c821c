#pragma once
// Fits up to five shape parameters of a model, seen through a fixed camera,
// so that a few model points land on given image points: a scale along x and
// y and an offset along x, y and z (P = (p0 x + p2, p1 y + p3, z + p4), then
// C = R P + T, u = fx Cx/Cz + cx, v = fy Cy/Cz + cy). Gauss-Newton on the
// squared reprojection error, one step per Iterate call, driven by the caller.
//
// Iterate returns -E after a step (E the error before it) and the final error
// (>= 0) when the run finishes. A run that finished before its first step
// starts again at the next call; after a step a finished run is not
// restarted (its work matrices are gone): Iterate answers its error.

#include <cstdint>
#include <vector>

/// Column-major matrix: m[column][row].
using vuColMatrix = std::vector<std::vector<double>>;

vuColMatrix ColMatrixAlloc(int rows, int columns);
/// B := A^T (A has the given columns and rows).
void ColMatrixTranspose(const vuColMatrix& A, vuColMatrix& B, int columns, int rows);
/// Q := V P, P being rows x columns and V rowsV x rows.
void ColMatrixMultiply(const vuColMatrix& P, const vuColMatrix& V, vuColMatrix& Q, int columns,
                       int rows, int rowsV);
/// Inverts the n x n matrix in place (Gauss-Jordan, full pivoting); 0 as soon as
/// a pivot is exactly zero (A then partly changed), else the product of the pivots.
double ColMatrixInvert(vuColMatrix& A, int n);

class vucViewCorrelation {
 public:
  vucViewCorrelation() = default;

  /// 0 means 20.
  void SetMaxIterations(int32_t iterations);
  /// 0: two free parameters, 1: four, 2: five; other values change nothing.
  void SetModel(int32_t model);
  void SetFirstEstimate(double p0, double p1, double p2, double p3, double p4);
  void SetCorrespondenceCount(int32_t n);
  /// Ignored outside 0 .. n - 1.
  void SetCorrespondence(int32_t i, double X, double Y, double Z, double u, double v);
  void SetCamera(double fx, double fy, double cx, double cy, const float rotation[9],
                 const float translation[3]);
  double Iterate();
  /// The face engines' run: one Iterate; when its absolute value is below the
  /// limit, more as long as the run goes on and each absolute value falls.
  void IterateWhileImproving(double limit);
  /// Best parameters while a run goes on below the maximum; else the current ones.
  void GetResult(double result[5]) const;
  void Release();

  bool IsRunning() const { return m_running; }
  int32_t GetIterationCount() const { return m_iteration; }
  int32_t GetFreeParameterCount() const { return m_free; }
  int32_t GetMaxIterations() const { return m_maxIterations; }

 private:
  double Residuals(vuColMatrix* r) const;
  void Project(int i, const double p[5], double& u, double& v) const;
  double Finish();

  double m_fx = 0, m_fy = 0, m_cx = 0, m_cy = 0;
  double m_R[9] = {};
  double m_T[3] = {};
  bool m_cameraSet = false;
  int32_t m_free = 5;
  double m_params[5] = {};
  bool m_firstEstimate = false;
  double m_best[5] = {};
  double m_bestError = 0;
  int32_t m_count = 0;
  std::vector<float> m_model;  // 3 per point
  std::vector<float> m_image;  // 2 per point
  std::vector<uint8_t> m_defined;
  int32_t m_maxIterations = 20;
  bool m_running = false;
  vuColMatrix m_residual, m_jacobian, m_step;
  double m_previousError = 0;
  int32_t m_iteration = 0;
};
