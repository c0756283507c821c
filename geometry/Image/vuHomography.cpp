/*
 * Fits plane transforms to point pairs by turning the pairs into linear equations and solving them
 * with a singular value decomposition. Each estimate method fills a system with two rows per pair,
 * hands it to SolveBySvd and copies the solution into the 3x3 values after success, so a failed
 * fit leaves the earlier transform in place. The many-pair fit needs its calls in order:
 * set_match_number, then exactly that many add_match calls, then estimate(). Each object owns a
 * small OpenCV C header pointing at its own values, which is why the copy operations are written
 * out by hand.
 */
#include "geometry/Image/vuHomography.h"

#include <opencv2/core.hpp>
#include <opencv2/core/core_c.h>
#include <opencv2/imgproc/imgproc_c.h>

#include <algorithm>
#include <cfloat>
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

/// Solves the rows x cols single-precision system A x = b (rows >= cols) by
/// singular value decomposition, the least-squares solution when rows > cols.
/// The decomposition runs on the same coefficients in double precision: the
/// library's single-precision one is off by about 1 % on systems in pixel
/// coordinates. False, x untouched, when the system has no unique solution:
/// numerically rank-deficient (a singular value within max(rows, cols) double
/// epsilons of the largest, where the decomposition would answer a least-norm
/// x that maps nothing right), fewer rows than unknowns, or non-finite.
bool SolveBySvd(const float* a, int rows, int cols, const float* b, float* x) {
  if (rows < cols) return false;
  cv::Mat A, B;
  // The wrapping headers need a non-const pointer but are just read: convertTo allocates A and B
  // as new double matrices, so the caller's arrays stay as they are.
  cv::Mat(rows, cols, CV_32F, const_cast<float*>(a)).convertTo(A, CV_64F);
  cv::Mat(rows, 1, CV_32F, const_cast<float*>(b)).convertTo(B, CV_64F);
  if (!cv::checkRange(A) || !cv::checkRange(B)) return false;
  cv::Mat singular;
  cv::SVD::compute(A, singular, cv::SVD::NO_UV);
  // Singular values come sorted from largest to smallest, so index 0 and index cols - 1 are the
  // extremes. For an 8 x 8 system the limit is 8 * 2.2e-16, about 1.8e-15 times the largest value.
  const double tolerance = std::max(rows, cols) * DBL_EPSILON * singular.at<double>(0);
  // The negated comparison also rejects a NaN, and an all-zero matrix fails because 0 > 0 is
  // false.
  if (!(singular.at<double>(cols - 1) > tolerance)) return false;
  cv::Mat X;
  if (!cv::solve(A, B, X, cv::DECOMP_SVD) || !cv::checkRange(X)) return false;
  for (int i = 0; i < cols; ++i) x[i] = static_cast<float>(X.at<double>(i));
  return true;
}

/// Both equations of one homography pair, in single precision.
void HomographyRows(float* row0, float* row1, float& b0, float& b1, float u, float v, float up,
                    float vp) {
  // With h33 fixed at 1, multiplying out the fraction for v' gives -h21 u - h22 v - h23 + h31 u v'
  // + h32 v v' = -v', which is row 0; row 1 does the same for u'. The pair (2, 3) -> (4, 5) yields
  // 0 0 0 -2 -3 -1 10 15 = -5 and 2 3 1 0 0 0 -8 -12 = 4.
  const float r0[8] = {0, 0, 0, -u, -v, -1, u * vp, v * vp};
  const float r1[8] = {u, v, 1, 0, 0, 0, -u * up, -v * up};
  std::memcpy(row0, r0, sizeof(r0));
  std::memcpy(row1, r1, sizeof(r1));
  b0 = -vp;
  b1 = up;
}

// The header stores the pointer and no values of its own, so the array must outlive it. The caller
// owns the header; deleting it leaves the values alone.
CvMat* NewHeader(float* values) {
  CvMat* header = new CvMat;
  *header = cvMat(3, 3, CV_32FC1, values);
  return header;
}

// Out-of-range indices are pulled to the nearest valid one, so element (5, -1) of a matrix is read
// as (2, 0).
inline int Clamp3(int i) { return i < 0 ? 0 : (i > 2 ? 2 : i); }

// With rows = 0 no value is read, so values may then be null; the opening and closing lines are
// still printed.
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
  // The result is dropped: when the pairs have no unique solution the object remains the identity
  // set by the delegated constructor.
  estimate(u1, v1, up1, vp1, u2, v2, up2, vp2, u3, v3, up3, vp3, u4, v4, up4, vp4);
}

// The header cannot be shared with other: it would point at the values of other and be deleted
// twice. A new one is made over this object's own array.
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

// m_header is not assigned. It already points at this object's m_values, whose address does not
// change, so c_mat() shows the new values at once.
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
  // Pair k fills rows 2k and 2k + 1, that is 16 coefficients from offset 16k; pair 3 ends at
  // offset 63, the last one of m_AA.
  for (int k = 0; k < 4; ++k)
    HomographyRows(&m_AA[16 * k], &m_AA[16 * k + 8], m_B[2 * k], m_B[2 * k + 1], pairs[k][0],
                   pairs[k][1], pairs[k][2], pairs[k][3]);
  if (!SolveBySvd(m_AA, 8, 8, m_B, m_X)) {
    LogConsoleError(kHomographySolveFailure);
    return false;
  }
  std::memcpy(m_values, m_X, sizeof(m_X));
  // The solver delivers h11 to h32; the ninth value is the 1 that HomographyRows assumed when it
  // built the equations.
  m_values[8] = 1.0f;
  return true;
}

// A further call starts over: pairs added earlier are dropped and the fill count returns to 0.
// Fewer than four pairs are accepted here, but they give fewer than 8 rows, so estimate() then
// fails.
void homography::set_match_number(int n) {
  if (n <= 0) return;
  match_number = n;
  actual_match_number = 0;
  m_AAn.assign(static_cast<size_t>(2) * n * 8, 0.0f);
  m_Bn.assign(static_cast<size_t>(2) * n, 0.0f);
  m_Xn.assign(8, 0.0f);
}

bool homography::add_match(float u, float v, float up, float vp) {
  // The number of pairs added so far is also the index of the next free pair of rows.
  const size_t k = static_cast<size_t>(actual_match_number);
  // Released or never sized: no rows to write.
  if (actual_match_number >= match_number || m_AAn.size() < 16 * (k + 1)) return false;
  HomographyRows(&m_AAn[16 * k], &m_AAn[16 * k + 8], m_Bn[2 * k], m_Bn[2 * k + 1], u, v, up, vp);
  ++actual_match_number;
  return true;
}

bool homography::estimate() {
  // The emptiness test is needed besides the comparison: a new object has both counts at 0, hence
  // equal, and a released one keeps its equal counts without any rows. The system survives a
  // solve, so estimating again is possible.
  if (actual_match_number != match_number || m_AAn.empty()) {
    LogConsoleError(kNotEnoughMatches);
    return false;
  }
  if (!SolveBySvd(m_AAn.data(), 2 * match_number, 8, m_Bn.data(), m_Xn.data())) {
    LogConsoleError(kHomographySolveFailure);
    return false;
  }
  std::memcpy(m_values, m_Xn.data(), 8 * sizeof(float));
  m_values[8] = 1.0f;
  return true;
}

// clear() alone would keep the capacity, so shrink_to_fit() asks for the memory back. The current
// transform is untouched; set_match_number must be called before pairs can be added again.
void homography::release_matrices() {
  m_AAn.clear();
  m_AAn.shrink_to_fit();
  m_Bn.clear();
  m_Bn.shrink_to_fit();
  m_Xn.clear();
  m_Xn.shrink_to_fit();
}

void homography::transform_point(double u, double v, double* up, double* vp) const {
  const float* h = m_values;
  // The denominator is not tested: a point that the homography sends to infinity gives outputs
  // that are not finite.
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
  // The counts outlive release_matrices(), so the row number comes from the count just when the
  // vector still holds data.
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

// The const_cast lets the view be built from a const object; writing through the view changes this
// homography, and the view must not outlive it.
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
    // Each output coordinate depends on its own three unknowns, hence the zero halves. The pair
    // (2, 3) -> (4, 5) yields 2 3 1 0 0 0 = 4 and 0 0 0 2 3 1 = 5.
    const float r0[6] = {pairs[i][0], pairs[i][1], 1, 0, 0, 0};
    const float r1[6] = {0, 0, 0, pairs[i][0], pairs[i][1], 1};
    std::memcpy(&m_AA[12 * i], r0, sizeof(r0));
    std::memcpy(&m_AA[12 * i + 6], r1, sizeof(r1));
    m_B[2 * i] = pairs[i][2];
    m_B[2 * i + 1] = pairs[i][3];
  }
  if (!SolveBySvd(m_AA, 6, 6, m_B, m_X)) {
    LogConsoleError(kAffinitySolveFailure);
    return false;
  }
  // Six floats fill the first two rows; the last row is not written and keeps what the constructor
  // put there, 0, 0, 1.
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
  // Solving A x + t = c + p for x gives inv(A) p + inv(A) (c - t), so the result takes an offset p
  // from the image centre c back to the point this affinity sends there. With A = 2 I, a13 = 10
  // and width 101, cx is 50 - 10 = 40 and the new a13 is 20.
  const float cx = static_cast<float>(width / 2) - a[2];
  const float cy = static_cast<float>(height / 2) - a[5];
  // Everything needed from this object has been read by now, so inverse may be this same object.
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
  // The first six values, being row-major, already form the 2x3 map, so no copy is made. The
  // library applies it to destination positions measured from the destination centre to find where
  // in the source to sample.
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
