#include "tracker/RUD/KeyframeRenders/vuKfRenderPlaneCPU.h"

#include <opencv2/core/core_c.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <climits>
#include <cstdint>
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif

#include "core/Config/vuCameraParameters.h"
#include "geometry/Geometry/vuRotation.h"

namespace {

void RegionOffset(const IplImage* image, double& ox, double& oy) {
  ox = (image && image->roi) ? image->roi->xOffset : 0.0;
  oy = (image && image->roi) ? image->roi->yOffset : 0.0;
}

bool HasPixels(const IplImage* image) {
  if (!image) return false;
  if (!image->roi) return image->width > 0 && image->height > 0;
  return image->roi->width > 0 && image->roi->height > 0;
}

void Map(const double H[9], double x, double y, double& outX, double& outY) {
  const double u = H[0] * x + H[1] * y + H[2];
  const double v = H[3] * x + H[4] * y + H[5];
  const double w = H[6] * x + H[7] * y + H[8];
  outX = u / w;
  outY = v / w;
}

/// Inverse by cofactors over the determinant, whatever the determinant: a
/// singular matrix gives non-finite elements.
void CofactorInverse(double out[9], const double m[9]) {
  const double c00 = m[4] * m[8] - m[5] * m[7];
  const double c01 = m[5] * m[6] - m[3] * m[8];
  const double c02 = m[3] * m[7] - m[4] * m[6];
  const double inv = 1.0 / (m[0] * c00 + m[1] * c01 + m[2] * c02);
  const double r[9] = {c00 * inv,
                       (m[2] * m[7] - m[1] * m[8]) * inv,
                       (m[1] * m[5] - m[2] * m[4]) * inv,
                       c01 * inv,
                       (m[0] * m[8] - m[2] * m[6]) * inv,
                       (m[2] * m[3] - m[0] * m[5]) * inv,
                       c02 * inv,
                       (m[1] * m[6] - m[0] * m[7]) * inv,
                       (m[0] * m[4] - m[1] * m[3]) * inv};
  for (int i = 0; i < 9; ++i) out[i] = r[i];
}

/// Hr Hk^-1 of the two projections with the given region offsets.
void PlaneToPlane(const FptProjectionMatrix& keyframe, double okx, double oky,
                  const FptProjectionMatrix& render, double orx, double ory, double M[9]) {
  double Hk[9], Hr[9], HkInv[9];
  KfPlaneHomography(keyframe, okx, oky, Hk);
  KfPlaneHomography(render, orx, ory, Hr);
  CofactorInverse(HkInv, Hk);
  Matrix3dMultiply(M, Hr, HkInv);
}

/// Outputs up to this many pixels are sampled here rather than by the library.
constexpr int kDirectPixels = 32 * 32;
constexpr int kBits = 5, kSteps = 1 << kBits;  // INTER_BITS, INTER_TAB_SIZE

/// Source position of output pixel x of a row (X0, Y0, W0: the inverse
/// matrix's row terms) in 1/32 pixel steps, rounded as the library rounds.
inline void SourcePosition(const double M[9], double X0, double Y0, double W0, int x, int& X,
                           int& Y) {
  double W = W0 + M[6] * x;
  W = W != 0.0 ? kSteps / W : 0.0;
  const double fX = std::max(double(INT_MIN), std::min(double(INT_MAX), (X0 + M[0] * x) * W));
  const double fY = std::max(double(INT_MIN), std::min(double(INT_MAX), (Y0 + M[3] * x) * W));
  X = cvRound(fX);
  Y = cvRound(fY);
}

#if defined(__GNUC__) && defined(__x86_64__)
/// SourcePosition for x = 0 .. n - 1 (n a multiple of 4), four at a time: the
/// same operations in the same order and rounding (no fused multiply-add),
/// so the same bits.
__attribute__((target("avx2"))) void SourcePositionsAvx2(const double M[9], double X0, double Y0,
                                                         double W0, int n, int* X, int* Y) {
  const __m256d m0 = _mm256_set1_pd(M[0]), m3 = _mm256_set1_pd(M[3]), m6 = _mm256_set1_pd(M[6]);
  const __m256d x0 = _mm256_set1_pd(X0), y0 = _mm256_set1_pd(Y0), w0 = _mm256_set1_pd(W0);
  const __m256d steps = _mm256_set1_pd(kSteps), zero = _mm256_setzero_pd();
  const __m256d low = _mm256_set1_pd(double(INT_MIN)), high = _mm256_set1_pd(double(INT_MAX));
  const __m256d four = _mm256_set1_pd(4.0);
  __m256d xs = _mm256_set_pd(3.0, 2.0, 1.0, 0.0);
  for (int x = 0; x < n; x += 4, xs = _mm256_add_pd(xs, four)) {
    __m256d W = _mm256_add_pd(w0, _mm256_mul_pd(m6, xs));
    // W != 0 (true for NaN as in C): 32 / W, else 0.
    W = _mm256_and_pd(_mm256_cmp_pd(W, zero, _CMP_NEQ_UQ), _mm256_div_pd(steps, W));
    // min(v, INT_MAX) answers INT_MAX for NaN, as std::min(INT_MAX, v) does.
    const __m256d fX = _mm256_max_pd(
        _mm256_min_pd(_mm256_mul_pd(_mm256_add_pd(x0, _mm256_mul_pd(m0, xs)), W), high), low);
    const __m256d fY = _mm256_max_pd(
        _mm256_min_pd(_mm256_mul_pd(_mm256_add_pd(y0, _mm256_mul_pd(m3, xs)), W), high), low);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(X + x), _mm256_cvtpd_epi32(fX));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Y + x), _mm256_cvtpd_epi32(fY));
  }
}

/// The bilinear step below for n outputs of a row, eight at a time (the four
/// neighbours read as two 32-bit words: every offset + step + 4 within the
/// source); answers how many were written.
__attribute__((target("avx2"))) int BilinearAvx2(const uint8_t* S, size_t step, const int* offsets,
                                                 const uint16_t* fractions, int n, uint8_t* D) {
  const __m256i byte = _mm256_set1_epi32(0xFF), steps = _mm256_set1_epi32(kSteps);
  const __m256i fraction = _mm256_set1_epi32(kSteps - 1), half = _mm256_set1_epi32(1 << 14);
  const int* top = reinterpret_cast<const int*>(S);
  const int* bottom = reinterpret_cast<const int*>(S + step);
  int x = 0;
  for (; x + 8 <= n; x += 8) {
    const __m256i at = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(offsets + x));
    const __m256i upper = _mm256_i32gather_epi32(top, at, 1);
    const __m256i lower = _mm256_i32gather_epi32(bottom, at, 1);
    const __m256i f =
        _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(fractions + x)));
    const __m256i tx = _mm256_and_si256(f, fraction), ty = _mm256_srli_epi32(f, kBits);
    const __m256i sx = _mm256_sub_epi32(steps, tx), sy = _mm256_sub_epi32(steps, ty);
    const __m256i row0 =
        _mm256_add_epi32(_mm256_mullo_epi32(_mm256_and_si256(upper, byte), sx),
                         _mm256_mullo_epi32(_mm256_and_si256(_mm256_srli_epi32(upper, 8), byte), tx));
    const __m256i row1 =
        _mm256_add_epi32(_mm256_mullo_epi32(_mm256_and_si256(lower, byte), sx),
                         _mm256_mullo_epi32(_mm256_and_si256(_mm256_srli_epi32(lower, 8), byte), tx));
    const __m256i sum =
        _mm256_add_epi32(_mm256_mullo_epi32(row0, sy), _mm256_mullo_epi32(row1, ty));
    const __m256i out = _mm256_srai_epi32(_mm256_add_epi32(_mm256_slli_epi32(sum, kBits), half), 15);
    const __m128i words =
        _mm_packs_epi32(_mm256_castsi256_si128(out), _mm256_extracti128_si256(out, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(D + x), _mm_packus_epi16(words, words));
  }
  return x;
}

const bool kHaveAvx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
#endif

}  // namespace

// The library's steps: the inverse of the single-precision matrix in double,
// the source position in 1/32 pixel steps, bilinear weights in 15-bit fixed
// point. Spares a call's set-up (and a thread pool's dispatch) per patch.
bool KfWarpSmallInside(const cv::Mat& source, cv::Mat& destination, const float forward[9]) {
  const int width = destination.cols, height = destination.rows;
  if (source.type() != CV_8UC1 || destination.type() != CV_8UC1 ||
      width * height > kDirectPixels || width < 1 || height < 1)
    return false;
  double M[9];
  for (int i = 0; i < 9; ++i) M[i] = forward[i];
  cv::Mat inverse(3, 3, CV_64F, M);
  cv::invert(inverse, inverse);
  int offsets[kDirectPixels];
  uint16_t fractions[kDirectPixels];
  const int lastX = source.cols - 1, lastY = source.rows - 1;
  const size_t step = source.step;
  int farthest = 0;  // largest offset
  // A row's positions in 1/32 pixel, room for a last group of four.
  int rowX[kDirectPixels + 3], rowY[kDirectPixels + 3];
  for (int y = 0, i = 0; y < height; ++y) {
    const double X0 = M[1] * y + M[2], Y0 = M[4] * y + M[5], W0 = M[7] * y + M[8];
    int x = 0;
#if defined(__GNUC__) && defined(__x86_64__)
    if (kHaveAvx2) {
      // Up to three positions past the row's end are computed and not read.
      x = width;
      SourcePositionsAvx2(M, X0, Y0, W0, (width + 3) & ~3, rowX, rowY);
    }
#endif
    for (; x < width; ++x) SourcePosition(M, X0, Y0, W0, x, rowX[x], rowY[x]);
    for (x = 0; x < width; ++x, ++i) {
      const int X = rowX[x], Y = rowY[x];
      const int sx = X >> kBits, sy = Y >> kBits;
      if (sx < 0 || sy < 0 || sx >= lastX || sy >= lastY) return false;
      offsets[i] = static_cast<int>(sy * step) + sx;
      farthest = std::max(farthest, offsets[i]);
      fractions[i] = static_cast<uint16_t>(((Y & (kSteps - 1)) << kBits) | (X & (kSteps - 1)));
    }
  }
  const uint8_t* S = source.ptr<uint8_t>();
#if defined(__GNUC__) && defined(__x86_64__)
  // Four bytes from the farthest offset, one row down, still in the source.
  const bool words = kHaveAvx2 && static_cast<size_t>(farthest) + step + 4 <=
                                      static_cast<size_t>(lastY) * step + source.cols;
#endif
  for (int y = 0, i = 0; y < height; ++y) {
    uint8_t* D = destination.ptr<uint8_t>(y);
    int x = 0;
#if defined(__GNUC__) && defined(__x86_64__)
    if (words) {
      x = BilinearAvx2(S, step, offsets + i, fractions + i, width, D);
      i += x;
    }
#endif
    for (; x < width; ++x, ++i) {
      const int tx = fractions[i] & (kSteps - 1), ty = fractions[i] >> kBits;
      const uint8_t* p = S + offsets[i];
      // Weights (1 - ty, ty) x (1 - tx, tx) in units of 2^-15.
      const int sum = (p[0] * (kSteps - tx) + p[1] * tx) * (kSteps - ty) +
                      (p[step] * (kSteps - tx) + p[step + 1] * tx) * ty;
      D[x] = static_cast<uint8_t>((sum * kSteps + (1 << 14)) >> 15);
    }
  }
  return true;
}

void KfPlaneInducedHomography(const FptProjectionMatrix& k, const FptProjectionMatrix& r,
                              const double normal[3], double d, double H[9]) {
  double Rrel[9], RkT[9];
  Matrix3dCopy(RkT, k.R);
  Matrix3dTranspose(RkT);
  Matrix3dMultiply(Rrel, r.R, RkT);
  double trel[3];
  Matrix3dMulVector(trel, Rrel, k.T);
  for (int i = 0; i < 3; ++i) trel[i] = r.T[i] - trel[i];
  double n[3];
  Matrix3dMulVector(n, k.R, normal);
  const double s = 1.0 / (d - (n[0] * k.T[0] + n[1] * k.T[1] + n[2] * k.T[2]));
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) H[3 * i + j] = Rrel[3 * i + j] - s * trel[i] * n[j];
}

vucKfRenderPlaneCPU::vucKfRenderPlaneCPU() = default;
vucKfRenderPlaneCPU::~vucKfRenderPlaneCPU() = default;

void vucKfRenderPlaneCPU::Prepare() {
  // Only the first output is made here: once made, a new output size takes
  // effect at the next SetKeyframeImage.
  if (!(m_flags & kKeyframeImageSet) || (m_flags & kOutputCreated) || !m_keyframeImage) return;
  EnsureOutputImage(m_keyframeImage->nChannels, m_keyframeImage->depth);
}

void vucKfRenderPlaneCPU::Warp(const double M[9], bool fill) {
  if (!HasPixels(m_keyframeImage) || !HasPixels(m_output)) return;
  // A degenerate pose (M33 = 0, a singular plane homography) warps through
  // non-finite values: no source pixel is inside, so fill gives 0.
  double m[9];
  for (int i = 0; i < 9; ++i) m[i] = M[i] / M[8];
  // Single precision, as the warp's matrix has always been.
  float single[9];
  for (int i = 0; i < 9; ++i) single[i] = static_cast<float>(m[i]);
  const cv::Mat matrix(3, 3, CV_32F, single);
  const cv::Mat source = cv::cvarrToMat(m_keyframeImage);
  cv::Mat destination = cv::cvarrToMat(m_output);
  if (KfWarpSmallInside(source, destination, single)) return;
  cv::warpPerspective(source, destination, matrix, destination.size(), cv::INTER_LINEAR,
                      fill ? cv::BORDER_CONSTANT : cv::BORDER_TRANSPARENT, cv::Scalar::all(0));
}

void vucKfRenderPlaneCPU::Render(bool fill) {
  Prepare();
  if (!m_keyframeImage || !m_output) return;
  double okx, oky, orx, ory;
  RegionOffset(m_keyframeImage, okx, oky);
  RegionOffset(m_output, orx, ory);
  double M[9];
  PlaneToPlane(m_keyframeProjection, okx, oky, m_projection, orx, ory, M);
  Warp(M, fill);
}

void vucKfRenderPlaneCPU::SetPlaneSize(double planeWidth, double planeHeight) {
  vucKfRenderPlane::SetPlaneSize(planeWidth, planeHeight);
}

void vucKfRenderPlaneCPU::SetFrontalKeyframe(const IplImage* image, double planeWidth,
                                             double planeHeight) {
  if (!image) return;
  vusCameraParameters camera;
  KfFrontalCamera(camera, image->width, image->height, planeWidth, planeHeight);
  SetKeyframeCamera(camera);
  double R[9], T[3];
  KfFrontalPose(R, T);
  SetKeyframePose(R, T);
  SetPlaneSize(planeWidth, planeHeight);
  // The camera already has the image's size: no rescaling.
  m_flags &= ~kKeyframeCameraKnown;
  SetKeyframeImage(image);
  m_flags |= kKeyframeCameraKnown;
}

void vucKfRenderPlaneCPU::ComputeHomography() {
  PlaneToPlane(m_keyframeProjection, 0.0, 0.0, m_projection, 0.0, 0.0, m_H);
}

void vucKfRenderPlaneCPU::ComputeHomographies() {
  ComputeHomography();
  CofactorInverse(m_Hinv, m_H);
}

void vucKfRenderPlaneCPU::MapRenderedToKeyframe(const double in[2], double out[2]) {
  Map(m_Hinv, in[0], in[1], out[0], out[1]);
}

void vucKfRenderPlaneCPU::MapRenderedToKeyframe(double x, double y, double& outX, double& outY) {
  Map(m_Hinv, x, y, outX, outY);
}

void vucKfRenderPlaneCPU::MapKeyframeToRendered(const double in[2], double out[2]) {
  Map(m_H, in[0], in[1], out[0], out[1]);
}

void vucKfRenderPlaneCPU::MapKeyframeToRendered(double x, double y, double& outX, double& outY) {
  Map(m_H, x, y, outX, outY);
}

void vucKfRenderPlaneCPU::RenderPlane(double a, double b, double c, double d, bool recompute,
                                      bool fill) {
  Prepare();
  if (!m_keyframeImage || !m_output) return;
  const FptProjectionMatrix& k = m_keyframeProjection;
  const FptProjectionMatrix& r = m_projection;
  if (recompute) {
    const double normal[3] = {a, b, c};
    KfPlaneInducedHomography(k, r, normal, d, m_H);
  }
  double okx, oky, orx, ory;
  RegionOffset(m_keyframeImage, okx, oky);
  RegionOffset(m_output, orx, ory);
  const double AkInv[9] = {1.0 / k.fx, 0.0, (okx - k.cx) / k.fx,
                           0.0, 1.0 / k.fy, (oky - k.cy) / k.fy,
                           0.0, 0.0, 1.0};
  const double Ar[9] = {r.fx, 0.0, r.cx - orx, 0.0, r.fy, r.cy - ory, 0.0, 0.0, 1.0};
  double M[9];
  Matrix3dMultiply(M, m_H, AkInv);
  Matrix3dMultiply(M, Ar, M);
  Warp(M, fill);
}
