/*
 * Fits two scales and three offsets of a point model so that its projections through a fixed
 * camera land on measured image points, by Gauss-Newton steps on the squared distances. Camera,
 * first estimate and correspondences come first; each call of Iterate then measures the error and
 * makes at most one step, and Finish ends the fit and drops its work matrices. Matrices are stored
 * by columns: A[c][r] is row r of column c.
 */
#include "recognition/Input/FaceTracking/vuViewCorrelation.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/Log/vuLog.h"
#include "core/Log/vuLogConsole.h"
#include "recognition/Input/FaceTracking/vuFaceTrackingEngine.h"

namespace {

const char* const kNoFirstEstimate =
    "A first estimate of the camera system must be provided before starting to iterate!\n";
const char* const kNoCorrespondences =
    "A set of correspondances 2D/3D points must be defined before starting to iterate!\n";
const char* const kUndefinedPoints =
    "All points 2D/3D coorespondance must be defined before starting to iterate!\n";
const char* const kNoCamera = "The camera must be set before starting to iterate!\n";
const char* const kStart = "start Iterating\n";
const char* const kError = "\nERROR=%f\n";
const char* const kFinalError = "\nFINAL ERROR=%f\n";

const double kBestErrorStart = 1e20;
const double kErrorLimit = 1e20;
const double kConverged = 1e-7;
const int32_t kDefaultIterations = 20;

// The fit's messages: the engine log at their level, or, in a program that
// asks for them there, standard output whatever the levels.
#define VIEW_CORRELATION_REPORT(level, ...)                          \
  do {                                                               \
    if (FaceEngineVariant().viewCorrelationOnConsole)                          \
      LogConsole(__VA_ARGS__);                                       \
    else                                                             \
      VU_LOG(level, __VA_ARGS__);                                    \
  } while (0)

}  // namespace

vuColMatrix ColMatrixAlloc(int rows, int columns) {
  return vuColMatrix(static_cast<size_t>(std::max(columns, 0)),
                     std::vector<double>(static_cast<size_t>(std::max(rows, 0)), 0.0));
}

// B is reallocated before A is read, so the two must be different matrices.
void ColMatrixTranspose(const vuColMatrix& A, vuColMatrix& B, int columns, int rows) {
  B = ColMatrixAlloc(columns, rows);
  for (int c = 0; c < columns; ++c)
    for (int r = 0; r < rows; ++r) B[r][c] = A[c][r];
}

// Q is V times P, the second argument standing on the left; columns and rows are the size of P,
// rowsV the rows of V. The sums go into a local matrix first, so Q may be P or V itself.
void ColMatrixMultiply(const vuColMatrix& P, const vuColMatrix& V, vuColMatrix& Q, int columns,
                       int rows, int rowsV) {
  vuColMatrix out = ColMatrixAlloc(rowsV, columns);
  for (int c = 0; c < columns; ++c)
    for (int r = 0; r < rowsV; ++r) {
      double sum = 0;
      for (int m = 0; m < rows; ++m) sum += V[m][r] * P[c][m];
      out[c][r] = sum;
    }
  Q = std::move(out);
}

// Gauss-Jordan elimination in place with full pivoting: each round swaps the largest remaining
// element onto the diagonal and clears the rest of its column. Returns the product of the pivots:
// a diagonal of 2 and 4 becomes 0.5 and 0.25 and answers 8. On 0 the matrix is left partly
// reduced.
double ColMatrixInvert(vuColMatrix& A, int n) {
  // A(r, c) = A[c][r].
  std::vector<int> rowOf(n), columnOf(n), used(n, 0);
  double determinant = 1.0;
  for (int i = 0; i < n; ++i) {
    double largest = -1.0;
    int prow = 0, pcol = 0;
    for (int r = 0; r < n; ++r) {
      if (used[r]) continue;
      for (int c = 0; c < n; ++c)
        if (!used[c] && std::fabs(A[c][r]) > largest) {
          largest = std::fabs(A[c][r]);
          prow = r;
          pcol = c;
        }
    }
    ++used[pcol];
    if (prow != pcol)
      for (int c = 0; c < n; ++c) std::swap(A[c][prow], A[c][pcol]);
    rowOf[i] = prow;
    columnOf[i] = pcol;
    const double pivot = A[pcol][pcol];
    if (pivot == 0.0) return 0.0;
    determinant *= pivot;
    // The pivot's cell takes the identity's 1 before the division, so the inverse grows inside A
    // without a second matrix.
    A[pcol][pcol] = 1.0;
    for (int c = 0; c < n; ++c) A[c][pcol] /= pivot;
    for (int r = 0; r < n; ++r) {
      if (r == pcol) continue;
      const double factor = A[pcol][r];
      A[pcol][r] = 0.0;
      for (int c = 0; c < n; ++c) A[c][r] -= A[c][pcol] * factor;
    }
  }
  // Row swaps of the input are column swaps of its inverse, undone here in reverse order.
  for (int i = n - 1; i >= 0; --i)
    if (rowOf[i] != columnOf[i]) std::swap(A[rowOf[i]], A[columnOf[i]]);
  return determinant;
}

void vucViewCorrelation::SetMaxIterations(int32_t iterations) {
  m_maxIterations = iterations == 0 ? kDefaultIterations : iterations;
}

// The free parameters are a prefix of the five: model 0 fits the two scales, 1 adds the x and y
// offsets, 2 the depth offset; other values change nothing. Call it before the fit starts, since
// the Jacobian is sized from m_free then.
void vucViewCorrelation::SetModel(int32_t model) {
  static const int32_t kFree[3] = {2, 4, 5};
  if (model >= 0 && model <= 2) m_free = kFree[model];
}

// Parameters beyond the free ones keep these values through the whole fit.
void vucViewCorrelation::SetFirstEstimate(double p0, double p1, double p2, double p3, double p4) {
  const double p[5] = {p0, p1, p2, p3, p4};
  std::copy(p, p + 5, m_params);
  m_firstEstimate = true;
}

void vucViewCorrelation::SetCorrespondenceCount(int32_t n) {
  m_count = std::max(n, 0);
  m_model.assign(static_cast<size_t>(m_count) * 3, 0.f);
  m_image.assign(static_cast<size_t>(m_count) * 2, 0.f);
  m_defined.assign(static_cast<size_t>(m_count), 0);
}

void vucViewCorrelation::SetCorrespondence(int32_t i, double X, double Y, double Z, double u, double v) {
  if (i < 0 || i >= m_count) return;
  m_model[3 * i] = static_cast<float>(X);
  m_model[3 * i + 1] = static_cast<float>(Y);
  m_model[3 * i + 2] = static_cast<float>(Z);
  m_image[2 * i] = static_cast<float>(u);
  m_image[2 * i + 1] = static_cast<float>(v);
  // The flags are emptied when a fit starts, so a point changed during it has no flag to set.
  if (i < static_cast<int32_t>(m_defined.size())) m_defined[i] = 1;
}

void vucViewCorrelation::SetCamera(double fx, double fy, double cx, double cy, const float rotation[9],
                                   const float translation[3]) {
  m_fx = fx;
  m_fy = fy;
  m_cx = cx;
  m_cy = cy;
  for (int i = 0; i < 9; ++i) m_R[i] = rotation[i];
  for (int i = 0; i < 3; ++i) m_T[i] = translation[i];
  m_cameraSet = true;
}

// The scales act on x and y only, before the offsets. With identity rotation, no translation and
// parameters 2, 1, 0, 0, 100, the point (10, 0, 0) moves to (20, 0, 100); fx 500 and cx 320 then
// give u = 420. A camera depth of 0 gives non-finite values, on which Iterate ends the fit.
void vucViewCorrelation::Project(int i, const double p[5], double& u, double& v) const {
  const double P[3] = {p[0] * m_model[3 * i] + p[2], p[1] * m_model[3 * i + 1] + p[3],
                       m_model[3 * i + 2] + p[4]};
  double C[3];
  for (int r = 0; r < 3; ++r) C[r] = m_R[3 * r] * P[0] + m_R[3 * r + 1] * P[1] + m_R[3 * r + 2] * P[2] + m_T[r];
  u = m_fx * C[0] / C[2] + m_cx;
  v = m_fy * C[1] / C[2] + m_cy;
}

double vucViewCorrelation::Residuals(vuColMatrix* r) const {
  double error = 0;
  for (int i = 0; i < m_count; ++i) {
    double u, v;
    Project(i, m_params, u, v);
    const double du = m_image[2 * i] - u, dv = m_image[2 * i + 1] - v;
    if (r) {
      (*r)[0][2 * i] = du;
      (*r)[0][2 * i + 1] = dv;
    }
    error += du * du + dv * dv;
  }
  return error;
}

double vucViewCorrelation::Finish() {
  const double error = Residuals(nullptr);
  VIEW_CORRELATION_REPORT(vucLogLevel_Info, kFinalError, error);
  m_residual.clear();
  m_jacobian.clear();
  m_step.clear();
  m_running = false;
  return error;
}

// After a step the result is minus the error measured before that step; a call that ends the fit
// returns the positive error of the final parameters. Without correspondences the error is 0,
// which counts as converged, so no step is made.
double vucViewCorrelation::Iterate() {
  if (!m_firstEstimate) VIEW_CORRELATION_REPORT(vucLogLevel_Warning, "%s", kNoFirstEstimate);
  if (m_count == 0) VIEW_CORRELATION_REPORT(vucLogLevel_Warning, "%s", kNoCorrespondences);
  if (m_iteration == 0 && !m_running) {
    if (!m_cameraSet) {
      // Projections through a zero camera are divisions by zero: no fit.
      VU_LOG_ERROR("%s", kNoCamera);
      return kErrorLimit;
    }
    for (uint8_t defined : m_defined)
      if (!defined) {
        VIEW_CORRELATION_REPORT(vucLogLevel_Warning, "%s", kUndefinedPoints);
        break;
      }
    m_defined.clear();
    m_residual = ColMatrixAlloc(2 * m_count, 1);
    m_jacobian = ColMatrixAlloc(2 * m_count, m_free);
    m_step = ColMatrixAlloc(m_free, 1);
    m_bestError = kBestErrorStart;
    m_previousError = 0;
    m_running = true;
    VIEW_CORRELATION_REPORT(vucLogLevel_Info, "%s", kStart);
  }
  // Reached when a fit has ended after at least one step: it is not started again.
  if (!m_running) return m_iteration >= m_maxIterations ? 0.0 : Residuals(nullptr);
  if (m_iteration >= m_maxIterations) return Finish();

  const double error = Residuals(&m_residual);
  VIEW_CORRELATION_REPORT(vucLogLevel_Info, kError, error);
  if (!std::isfinite(error) || error > kErrorLimit || error < kConverged ||
      std::fabs(error - m_previousError) < kConverged)
    return Finish();
  // Saved before the step below moves m_params, so m_best belongs to the error measured here.
  if (error < m_bestError) {
    m_bestError = error;
    std::copy(m_params, m_params + 5, m_best);
  }
  m_previousError = error;

  // Derivatives of the residuals (measured minus projected): minus those of the projection.
  for (int i = 0; i < m_count; ++i) {
    const double x = m_model[3 * i], y = m_model[3 * i + 1], z = m_model[3 * i + 2];
    const double P[3] = {m_params[0] * x + m_params[2], m_params[1] * y + m_params[3], z + m_params[4]};
    double C[3];
    for (int r = 0; r < 3; ++r)
      C[r] = m_R[3 * r] * P[0] + m_R[3 * r + 1] * P[1] + m_R[3 * r + 2] * P[2] + m_T[r];
    // dP/dp_j is a multiple of one axis: (axis, factor) per parameter.
    const int axis[5] = {0, 1, 0, 1, 2};
    const double factor[5] = {x, y, 1, 1, 1};
    for (int j = 0; j < m_free; ++j) {
      double dC[3];
      for (int r = 0; r < 3; ++r) dC[r] = m_R[3 * r + axis[j]] * factor[j];
      // Quotient rule for C[0] / C[2], where dC is the change of the camera point per unit of
      // parameter j.
      const double du = m_fx * (dC[0] * C[2] - C[0] * dC[2]) / (C[2] * C[2]);
      const double dv = m_fy * (dC[1] * C[2] - C[1] * dC[2]) / (C[2] * C[2]);
      m_jacobian[j][2 * i] = -du;
      m_jacobian[j][2 * i + 1] = -dv;
    }
  }
  const int rows = 2 * m_count, k = m_free;
  for (double& d : m_step[0]) d = 0;
  vuColMatrix Jt, JtJ, Jtr;
  ColMatrixTranspose(m_jacobian, Jt, k, rows);
  ColMatrixMultiply(m_jacobian, Jt, JtJ, k, rows, k);
  ColMatrixMultiply(m_residual, Jt, Jtr, 1, rows, k);
  if (ColMatrixInvert(JtJ, k) == 0.0) return Finish();
  ColMatrixMultiply(Jtr, JtJ, m_step, 1, k, k);
  // Subtracted because the Jacobian is that of measured minus projected, opposite in sign to the
  // projection's own.
  for (int j = 0; j < k; ++j) m_params[j] -= m_step[0][j];
  ++m_iteration;
  return -error;
}

// The absolute value removes the sign Iterate gives a step's error. A first error at or above the
// limit stops after that call; otherwise stepping goes on until the error fails to drop or the fit
// ends. A stop on a risen error leaves m_running set.
void vucViewCorrelation::IterateWhileImproving(double limit) {
  double e = std::fabs(Iterate());
  if (e >= limit) return;
  double next = 0;
  while (m_running && (next = std::fabs(Iterate())) < e) e = next;
}

// While a fit runs with iterations left, the parameters of the lowest measured error are answered,
// because the latest step has not been measured yet; otherwise the latest ones are.
void vucViewCorrelation::GetResult(double result[5]) const {
  const double* source = (m_running && m_iteration < m_maxIterations) ? m_best : m_params;
  std::copy(source, source + 5, result);
}

// Camera and parameters stay. New points need SetCorrespondenceCount first, since
// SetCorrespondence ignores every index while the count is 0.
void vucViewCorrelation::Release() {
  if (m_running) {
    m_residual.clear();
    m_jacobian.clear();
    m_step.clear();
    m_running = false;
  }
  m_model.clear();
  m_image.clear();
  m_defined.clear();
  m_count = 0;
}
