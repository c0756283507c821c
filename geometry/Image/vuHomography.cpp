#include "geometry/Image/vuHomography.h"

#include <opencv2/core.hpp>
#include <opencv2/core/core_c.h>
#include <opencv2/imgproc/imgproc_c.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ostream>
#include <vector>

#include "core/Log/vuLogConsole.h"

namespace {

// Messages.
constexpr char kHomographySolveFailure[] = "homography::estimate: cvSolve failure\n";
constexpr char kAffinitySolveFailure[] = "affinity::estimate: cvSolve failure\n";
constexpr char kNotEnoughMatches[] =
    "error when calling estimate_linear_method: not enough given matches.\n";
// The dump of print().
constexpr char kDumpOpen[] = "%s->%s={\n";
constexpr char kDumpEntry[] = "%s[%d][%d] = %g\n";
constexpr char kDumpIndent[] = "   ";
constexpr char kDumpClose[] = "}\n";
constexpr char kDumpMatchNumber[] = "%s->match_number = %d\n";
constexpr char kDumpActualMatchNumber[] = "%s->actual_match_number = %d\n";

/// Solves the rows x cols system A x = b (rows >= cols, cols <= 8) in the
/// least-squares sense by Householder QR in double precision: as accurate as an
/// SVD on a full-rank system at a tenth of its time, with no allocation beyond
/// one copy of A. False for a (numerically) rank-deficient system or a
/// non-finite result (x untouched).
bool SolveLeastSquares(const float* a, int rows, int cols, const float* b, float* x) {
  if (cols > 8 || rows < cols) return false;
  // Column-major copy: the reflections run down columns.
  thread_local std::vector<double> storage;
  storage.resize(static_cast<size_t>(rows) * (cols + 1));
  double* A = storage.data();
  double* B = A + static_cast<size_t>(rows) * cols;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) A[c * rows + r] = a[r * cols + c];
    B[r] = b[r];
  }
  double largestColumn = 0.0;
  for (int c = 0; c < cols; ++c) {
    double sum = 0.0;
    for (int r = 0; r < rows; ++r) sum += A[c * rows + r] * A[c * rows + r];
    largestColumn = std::max(largestColumn, sum);
  }
  if (!(largestColumn > 0.0) || !std::isfinite(largestColumn)) return false;
  for (int r = 0; r < rows; ++r)
    if (!std::isfinite(B[r])) return false;
  const double tiny = std::sqrt(largestColumn) * 1e-12;
  double diagonal[8];
  for (int k = 0; k < cols; ++k) {
    double* v = A + k * rows;
    double norm = 0.0;
    for (int r = k; r < rows; ++r) norm += v[r] * v[r];
    norm = std::sqrt(norm);
    if (!(norm > tiny)) return false;
    const double alpha = v[k] > 0 ? -norm : norm;
    // v = column - alpha e_k, reflected as I - 2 v v' / (v' v).
    const double vv = 2.0 * norm * (norm + std::fabs(v[k]));
    v[k] -= alpha;
    diagonal[k] = alpha;
    auto reflect = [&](double* w) {
      double dot = 0.0;
      for (int r = k; r < rows; ++r) dot += v[r] * w[r];
      const double f = 2.0 * dot / vv;
      for (int r = k; r < rows; ++r) w[r] -= f * v[r];
    };
    for (int c = k + 1; c < cols; ++c) reflect(A + c * rows);
    reflect(B);
  }
  double solution[8];
  for (int k = cols - 1; k >= 0; --k) {
    double sum = B[k];
    for (int c = k + 1; c < cols; ++c) sum -= A[c * rows + k] * solution[c];
    solution[k] = sum / diagonal[k];
    if (!std::isfinite(solution[k])) return false;
  }
  for (int i = 0; i < cols; ++i) x[i] = static_cast<float>(solution[i]);
  return true;
}

/// Solves the square n x n system A x = b (n <= 8) by Gaussian elimination
/// with partial pivoting in double precision: the exact four-point and
/// three-point estimates run per RANSAC hypothesis, where an SVD costs ten
/// times more. False for a (numerically) singular system or a non-finite
/// result (x untouched).
bool SolveExact(const float* a, int n, const float* b, float* x) {
  double m[8][9];
  double scale = 0.0;
  for (int r = 0; r < n; ++r) {
    for (int c = 0; c < n; ++c) {
      m[r][c] = a[r * n + c];
      scale = std::max(scale, std::fabs(m[r][c]));
    }
    m[r][n] = b[r];
  }
  if (!(scale > 0.0) || !std::isfinite(scale)) return false;
  const double tiny = scale * 1e-10;
  for (int col = 0; col < n; ++col) {
    int pivot = col;
    for (int r = col + 1; r < n; ++r)
      if (std::fabs(m[r][col]) > std::fabs(m[pivot][col])) pivot = r;
    if (!(std::fabs(m[pivot][col]) > tiny)) return false;
    if (pivot != col)
      for (int c = col; c <= n; ++c) std::swap(m[pivot][c], m[col][c]);
    const double inv = 1.0 / m[col][col];
    for (int r = col + 1; r < n; ++r) {
      const double f = m[r][col] * inv;
      if (f == 0.0) continue;
      for (int c = col; c <= n; ++c) m[r][c] -= f * m[col][c];
    }
  }
  double solution[8];
  for (int r = n - 1; r >= 0; --r) {
    double sum = m[r][n];
    for (int c = r + 1; c < n; ++c) sum -= m[r][c] * solution[c];
    solution[r] = sum / m[r][r];
    if (!std::isfinite(solution[r])) return false;
  }
  for (int r = 0; r < n; ++r) x[r] = static_cast<float>(solution[r]);
  return true;
}

/// Both equations of one homography pair, in single precision.
void HomographyRows(float* row0, float* row1, float& b0, float& b1, float u, float v, float up,
                    float vp) {
  const float r0[8] = {0, 0, 0, -u, -v, -1, u * vp, v * vp};
  const float r1[8] = {u, v, 1, 0, 0, 0, -u * up, -v * up};
  std::memcpy(row0, r0, sizeof(r0));
  std::memcpy(row1, r1, sizeof(r1));
  b0 = -vp;
  b1 = up;
}

CvMat* NewHeader(float* values) {
  CvMat* header = new CvMat;
  *header = cvMat(3, 3, CV_32FC1, values);
  return header;
}

inline int Clamp3(int i) { return i < 0 ? 0 : (i > 2 ? 2 : i); }

void PrintMatrix(const char* label, const char* name, const float* values, int rows, int cols) {
  LogConsole(kDumpOpen, label, name);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c)
      LogConsole(kDumpEntry, kDumpIndent, r, c, static_cast<double>(values[r * cols + c]));
  LogConsole(kDumpClose);
}

const float kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

}  // namespace

// ---------------------------------------------------------------- homography

homography::homography() : m_header(nullptr) {
  std::memcpy(m_values, kIdentity, sizeof(m_values));
  std::memset(m_AA, 0, sizeof(m_AA));
  std::memset(m_B, 0, sizeof(m_B));
  std::memset(m_X, 0, sizeof(m_X));
  m_header = NewHeader(m_values);
}

homography::homography(float u1, float v1, float up1, float vp1, float u2, float v2, float up2,
                       float vp2, float u3, float v3, float up3, float vp3, float u4, float v4,
                       float up4, float vp4)
    : homography() {
  estimate(u1, v1, up1, vp1, u2, v2, up2, vp2, u3, v3, up3, vp3, u4, v4, up4, vp4);
}

homography::homography(const homography& other)
    : m_header(nullptr),
      m_AAn(other.m_AAn),
      m_Bn(other.m_Bn),
      m_Xn(other.m_Xn),
      match_number(other.match_number),
      actual_match_number(other.actual_match_number) {
  std::memcpy(m_values, other.m_values, sizeof(m_values));
  std::memcpy(m_AA, other.m_AA, sizeof(m_AA));
  std::memcpy(m_B, other.m_B, sizeof(m_B));
  std::memcpy(m_X, other.m_X, sizeof(m_X));
  m_header = NewHeader(m_values);
}

homography& homography::operator=(const homography& other) {
  if (this == &other) return *this;
  std::memcpy(m_values, other.m_values, sizeof(m_values));
  std::memcpy(m_AA, other.m_AA, sizeof(m_AA));
  std::memcpy(m_B, other.m_B, sizeof(m_B));
  std::memcpy(m_X, other.m_X, sizeof(m_X));
  m_AAn = other.m_AAn;
  m_Bn = other.m_Bn;
  m_Xn = other.m_Xn;
  match_number = other.match_number;
  actual_match_number = other.actual_match_number;
  return *this;
}

homography::~homography() { delete m_header; }

bool homography::estimate(float u1, float v1, float up1, float vp1, float u2, float v2,
                          float up2, float vp2, float u3, float v3, float up3, float vp3,
                          float u4, float v4, float up4, float vp4) {
  const float pairs[4][4] = {
      {u1, v1, up1, vp1}, {u2, v2, up2, vp2}, {u3, v3, up3, vp3}, {u4, v4, up4, vp4}};
  for (int k = 0; k < 4; ++k)
    HomographyRows(&m_AA[16 * k], &m_AA[16 * k + 8], m_B[2 * k], m_B[2 * k + 1], pairs[k][0],
                   pairs[k][1], pairs[k][2], pairs[k][3]);
  if (!SolveExact(m_AA, 8, m_B, m_X)) {
    LogConsoleError(kHomographySolveFailure);
    return false;
  }
  std::memcpy(m_values, m_X, sizeof(m_X));
  m_values[8] = 1.0f;
  return true;
}

void homography::set_match_number(int n) {
  if (n <= 0) return;
  match_number = n;
  actual_match_number = 0;
  m_AAn.assign(static_cast<size_t>(2) * n * 8, 0.0f);
  m_Bn.assign(static_cast<size_t>(2) * n, 0.0f);
  m_Xn.assign(8, 0.0f);
}

bool homography::add_match(float u, float v, float up, float vp) {
  if (actual_match_number >= match_number) return false;
  const size_t k = static_cast<size_t>(actual_match_number);
  HomographyRows(&m_AAn[16 * k], &m_AAn[16 * k + 8], m_Bn[2 * k], m_Bn[2 * k + 1], u, v, up, vp);
  ++actual_match_number;
  return true;
}

bool homography::estimate() {
  if (actual_match_number != match_number || match_number == 0) {
    LogConsoleError(kNotEnoughMatches);
    return false;
  }
  if (!SolveLeastSquares(m_AAn.data(), 2 * match_number, 8, m_Bn.data(), m_Xn.data())) {
    LogConsoleError(kHomographySolveFailure);
    return false;
  }
  std::memcpy(m_values, m_Xn.data(), 8 * sizeof(float));
  m_values[8] = 1.0f;
  return true;
}

void homography::release_matrices() {
  m_AAn.clear();
  m_AAn.shrink_to_fit();
  m_Bn.clear();
  m_Bn.shrink_to_fit();
  m_Xn.clear();
  m_Xn.shrink_to_fit();
  match_number = 0;
  actual_match_number = 0;
}

void homography::transform_point(double u, double v, double* up, double* vp) const {
  const float* h = m_values;
  const float inv = static_cast<float>(1.0 / (h[6] * u + h[7] * v + h[8]));
  *up = (h[0] * u + h[1] * v + h[2]) * inv;
  *vp = (h[3] * u + h[4] * v + h[5]) * inv;
}

void homography::transform_point(float u, float v, float* up, float* vp) const {
  const float* h = m_values;
  const float inv = 1.0f / (h[6] * u + h[7] * v + h[8]);
  *up = (h[0] * u + h[1] * v + h[2]) * inv;
  *vp = (h[3] * u + h[4] * v + h[5]) * inv;
}

void homography::print(const char* label) const {
  if (!label) label = "";
  PrintMatrix(label, "this", m_values, 3, 3);
  LogConsole(kDumpMatchNumber, label, match_number);
  LogConsole(kDumpActualMatchNumber, label, actual_match_number);
  PrintMatrix(label, "AA", m_AA, 8, 8);
  PrintMatrix(label, "B", m_B, 8, 1);
  PrintMatrix(label, "X", m_X, 8, 1);
  PrintMatrix(label, "AA_n", m_AAn.data(), m_AAn.empty() ? 0 : 2 * match_number, 8);
  PrintMatrix(label, "B_n", m_Bn.data(), m_Bn.empty() ? 0 : 2 * match_number, 1);
  PrintMatrix(label, "X_n", m_Xn.data(), m_Xn.empty() ? 0 : 8, 1);
}

float& homography::operator()(int row, int column) {
  return m_values[3 * Clamp3(row) + Clamp3(column)];
}

float homography::operator()(int row, int column) const {
  return m_values[3 * Clamp3(row) + Clamp3(column)];
}

cv::Mat homography::mat() const { return cv::Mat(3, 3, CV_32F, const_cast<float*>(m_values)); }

std::ostream& operator<<(std::ostream& out, const homography& h) {
  for (int r = 0; r < 3; ++r) out << h(r, 0) << "\t" << h(r, 1) << "\t" << h(r, 2) << "\n";
  return out;
}

// ---------------------------------------------------------------- affinity

affinity::affinity() : m_header(nullptr) {
  std::memcpy(m_values, kIdentity, sizeof(m_values));
  std::memset(m_AA, 0, sizeof(m_AA));
  std::memset(m_B, 0, sizeof(m_B));
  std::memset(m_X, 0, sizeof(m_X));
  m_header = NewHeader(m_values);
}

affinity::affinity(float x1, float y1, float xp1, float yp1, float x2, float y2, float xp2,
                   float yp2, float x3, float y3, float xp3, float yp3)
    : affinity() {
  estimate(x1, y1, xp1, yp1, x2, y2, xp2, yp2, x3, y3, xp3, yp3);
}

affinity::affinity(const affinity& other) : m_header(nullptr) {
  std::memcpy(m_values, other.m_values, sizeof(m_values));
  std::memcpy(m_AA, other.m_AA, sizeof(m_AA));
  std::memcpy(m_B, other.m_B, sizeof(m_B));
  std::memcpy(m_X, other.m_X, sizeof(m_X));
  m_header = NewHeader(m_values);
}

affinity& affinity::operator=(const affinity& other) {
  if (this == &other) return *this;
  std::memcpy(m_values, other.m_values, sizeof(m_values));
  std::memcpy(m_AA, other.m_AA, sizeof(m_AA));
  std::memcpy(m_B, other.m_B, sizeof(m_B));
  std::memcpy(m_X, other.m_X, sizeof(m_X));
  return *this;
}

affinity::~affinity() { delete m_header; }

bool affinity::estimate(float x1, float y1, float xp1, float yp1, float x2, float y2, float xp2,
                        float yp2, float x3, float y3, float xp3, float yp3) {
  const float pairs[3][4] = {{x1, y1, xp1, yp1}, {x2, y2, xp2, yp2}, {x3, y3, xp3, yp3}};
  for (int i = 0; i < 3; ++i) {
    const float r0[6] = {pairs[i][0], pairs[i][1], 1, 0, 0, 0};
    const float r1[6] = {0, 0, 0, pairs[i][0], pairs[i][1], 1};
    std::memcpy(&m_AA[12 * i], r0, sizeof(r0));
    std::memcpy(&m_AA[12 * i + 6], r1, sizeof(r1));
    m_B[2 * i] = pairs[i][2];
    m_B[2 * i + 1] = pairs[i][3];
  }
  if (!SolveExact(m_AA, 6, m_B, m_X)) {
    LogConsoleError(kAffinitySolveFailure);
    return false;
  }
  std::memcpy(m_values, m_X, sizeof(m_X));
  return true;
}

void affinity::transform_point(float u, float v, float* up, float* vp) const {
  *up = m_values[0] * u + m_values[1] * v + m_values[2];
  *vp = m_values[3] * u + m_values[4] * v + m_values[5];
}

void affinity::transform_point(double u, double v, double* up, double* vp) const {
  *up = m_values[0] * u + m_values[1] * v + m_values[2];
  *vp = m_values[3] * u + m_values[4] * v + m_values[5];
}

bool affinity::get_centered_inverse(int width, int height, affinity& inverse) const {
  const float* a = m_values;
  const float det = a[0] * a[4] - a[1] * a[3];
  if (det == 0.0f || !std::isfinite(det)) return false;
  const float i11 = a[4] / det, i12 = -a[1] / det, i21 = -a[3] / det, i22 = a[0] / det;
  const float cx = static_cast<float>(width / 2) - a[2];
  const float cy = static_cast<float>(height / 2) - a[5];
  float* o = inverse.m_values;
  o[0] = i11;
  o[1] = i12;
  o[2] = i11 * cx + i12 * cy;
  o[3] = i21;
  o[4] = i22;
  o[5] = i21 * cx + i22 * cy;
  o[6] = 0;
  o[7] = 0;
  o[8] = 1;
  return true;
}

void affinity::get_quadrangle_sub_pix(const IplImage* source, IplImage* destination) const {
  if (!source || !destination) return;
  CvMat map = cvMat(2, 3, CV_32FC1, const_cast<float*>(m_values));
  cvGetQuadrangleSubPix(source, destination, &map);
}

float& affinity::operator()(int row, int column) {
  return m_values[3 * Clamp3(row) + Clamp3(column)];
}

float affinity::operator()(int row, int column) const {
  return m_values[3 * Clamp3(row) + Clamp3(column)];
}

cv::Mat affinity::mat() const { return cv::Mat(3, 3, CV_32F, const_cast<float*>(m_values)); }

std::ostream& operator<<(std::ostream& out, const affinity& a) {
  for (int r = 0; r < 2; ++r) out << a(r, 0) << "\t" << a(r, 1) << "\t" << a(r, 2) << "\n";
  return out;
}
