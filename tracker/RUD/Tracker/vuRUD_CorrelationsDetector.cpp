#include "tracker/RUD/Tracker/vuRUD_CorrelationsDetector.h"

#include <algorithm>
#include <utility>
#include <cmath>
#include <cstdint>
#include <new>
#include <typeinfo>
#include <opencv2/core/core_c.h>
#include <opencv2/core/hal/intrin.hpp>
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif

#include "core/Log/vuLog.h"
#include "core/Log/vuLogConsole.h"
#include "tracker/RUD/Config/vuRUD_TargetSections.h"
#include "tracker/RUD/Tracker/vuRUD_FeaturePointTable.h"
#include "tracker/RUD/Tracker/vuRUD_TargetSettings.h"

namespace {

// Messages.
constexpr char kBadConfiguration[] =
    "vucRUD_CorrelationsDetector: bad configuration (CorrelationWindowSize %d, MaxDisparityU %d, "
    "MaxDisparityV %d, processing size %d x %d)\n";
constexpr char kBucketAllocationFailed[] =
    "vucRUD_CorrelationsDetector: cannot allocate %d x %d buckets of %d points\n";
// The allocation failure as the console shows it, by the bucket array that failed.
constexpr char kCantAllocVariable[] = "> Can't alloc memory for variable %s\n";
constexpr char kCantAllocAsked[] = "> (Asked for %d instances of `%s').\n";
constexpr char kBucketSizesVariable[] = "(*bucketsSizes)[i]";
constexpr char kBucketSizesType[] = "int";
constexpr char kBucketSlotsVariable[] = "(*buckets)[i][j]";
constexpr char kBucketSlotsType[] = "vucRUD_FeaturePoint*";
constexpr char kUnknownState[] = "Error in FptPointMatcher::matchPoints: unknown state.\n";
constexpr char kBadImages[] =
    "vucRUD_CorrelationsDetector: the images are not 8-bit one-channel images\n";
constexpr char kMatchesTruncated[] =
    "vucRUD_CorrelationsDetector: %d mutual matches found, the match array holds %d\n";

constexpr int kDefaultDisparity = 15;
// Largest difference of window means between candidates.
constexpr double kMeanLimit = 200.0;
constexpr double kMeanLimitFrames = 5.0;

bool GreyImage(const IplImage* image) {
  return image && image->depth == IPL_DEPTH_8U && image->nChannels == 1;
}

/// (int)(value + 0.5), kept within 16 bits (a far-off projection lands outside
/// every image).
int16_t RoundToPixel(double value) {
  const double r = value + 0.5;
  if (!(r > -32768.0)) return -32768;
  if (!(r < 32767.0)) return 32767;
  return static_cast<int16_t>(static_cast<int>(r));
}

const uint8_t* Pixel(const IplImage* image, int x, int y) {
  return reinterpret_cast<const uint8_t*>(image->imageData) + static_cast<size_t>(y) *
                                                                  image->widthStep + x;
}

/// Mean and standard deviation of a window from its sums (exact integers for a
/// window of up to 2^15 pixels), divided by area.
void SetStatistics(int64_t sum, int64_t squares, int area, vucRUD_FeaturePoint& p) {
  p.patchMean = static_cast<double>(sum) / area;
  const double variance = static_cast<double>(squares) / area - p.patchMean * p.patchMean;
  p.patchDeviation = variance > 0.0 ? std::sqrt(variance) : 0.0;
}

/// Reads the side x side window at (x0, y0): the grey-level sum of each row
/// into rowSums (when not null), the rows into pixels (rows of `lanes`, zero
/// beyond the side; when not null) and one after another into packed (when
/// not null; zero from side * side to packedLength); answers the sums of the
/// levels and of their squares.
std::pair<int64_t, int64_t> ReadWindow(const IplImage* image, int x0, int y0, int side,
                                       int32_t* rowSums, int16_t* pixels, int lanes,
                                       int16_t* packed = nullptr, int packedLength = 0) {
  int64_t sum = 0, squares = 0;
#if CV_SIMD128
  // Squares summed in vector lanes (at most 2 * 255^2 a lane a chunk of eight,
  // 4 * 255^2 a row of sixteen), reduced every 16 rows: within 32 bits for
  // rows of up to 4000 pixels.
  cv::v_int32x4 squareLanes = cv::v_setzero_s32();
  // Rows of 9 to 16 pixels read 16 at a time, those past the side masked to
  // zero, where 16 bytes can be read and the stores of 16 values stay within
  // the row (pixels) or are overwritten by the next row or the zeros after the
  // last (packed).
  const uint8_t* const imageEnd = reinterpret_cast<const uint8_t*>(image->imageData) +
                                  static_cast<size_t>(image->height) * image->widthStep;
  const bool sixteen = side > 8 && side <= 16 && (!pixels || lanes == 16) &&
                       (!packed || (side - 1) * side + 16 <= packedLength);
  alignas(16) uint8_t maskBytes[16];
  for (int i = 0; i < 16; ++i) maskBytes[i] = i < side ? 0xFF : 0;
  const cv::v_uint8x16 mask = cv::v_load(maskBytes);
#endif
  for (int y = 0; y < side; ++y) {
    const uint8_t* row = Pixel(image, x0, y0 + y);
    int16_t* out = pixels ? pixels + static_cast<size_t>(y) * lanes : nullptr;
    int16_t* flat = packed ? packed + static_cast<size_t>(y) * side : nullptr;
    int32_t rowSum = 0, rowSquares = 0;
    int x = 0;
#if CV_SIMD128
    if (sixteen && row + 16 <= imageEnd) {
      cv::v_uint16x8 low, high;
      cv::v_expand(cv::v_load(row) & mask, low, high);
      const cv::v_int16x8 l = cv::v_reinterpret_as_s16(low), h = cv::v_reinterpret_as_s16(high);
      rowSum = static_cast<int32_t>(cv::v_reduce_sum(low + high));
      squareLanes += cv::v_dotprod(l, l) + cv::v_dotprod(h, h);
      if (out) {
        cv::v_store(out, l);
        cv::v_store(out + 8, h);
      }
      if (flat) {
        cv::v_store(flat, l);
        cv::v_store(flat + 8, h);
      }
      x = side;
    }
#endif
#if CV_SIMD128
    // Eight pixels at a time, never reading past the window's row.
    for (; x + 8 <= side; x += 8) {
      const cv::v_uint16x8 levels = cv::v_load_expand(row + x);
      const cv::v_int16x8 signedLevels = cv::v_reinterpret_as_s16(levels);
      rowSum += static_cast<int32_t>(cv::v_reduce_sum(levels));
      squareLanes += cv::v_dotprod(signedLevels, signedLevels);
      if (out) cv::v_store(out + x, signedLevels);
      if (flat) cv::v_store(flat + x, signedLevels);
    }
#endif
    for (; x < side; ++x) {
      rowSum += row[x];
      rowSquares += row[x] * row[x];
      if (out) out[x] = row[x];
      if (flat) flat[x] = row[x];
    }
    if (out) std::fill(out + side, out + lanes, int16_t{0});
    if (rowSums) rowSums[y] = rowSum;
    sum += rowSum;
    squares += rowSquares;
#if CV_SIMD128
    if (y % 16 == 15) {
      squares += cv::v_reduce_sum(squareLanes);
      squareLanes = cv::v_setzero_s32();
    }
#endif
  }
#if CV_SIMD128
  squares += cv::v_reduce_sum(squareLanes);
#endif
  if (packed) std::fill(packed + side * side, packed + packedLength, int16_t{0});
  return {sum, squares};
}

/// Mean and standard deviation of the side x side window at (x0, y0), the sums
/// divided by area.
void WindowStatistics(const IplImage* image, int x0, int y0, int side, int area,
                      vucRUD_FeaturePoint& p) {
  const std::pair<int64_t, int64_t> sums = ReadWindow(image, x0, y0, side, nullptr, nullptr, 0);
  SetStatistics(sums.first, sums.second, area, p);
}

/// Sum over n pixels of (b - bMean)(a - aMean), from the row's integer sums:
/// independent integer multiply-adds in place of a chain of double ones.
inline double RowCovariance(const uint8_t* a, const uint8_t* b, int n, double aMean,
                            double bMean) {
  int32_t ab = 0, sa = 0, sb = 0;
  int i = 0;
#if CV_SIMD128
  // Eight pixels at a time, never reading past the n of the row.
  for (; i + 8 <= n; i += 8) {
    const cv::v_uint16x8 va = cv::v_load_expand(a + i), vb = cv::v_load_expand(b + i);
    ab += cv::v_reduce_sum(cv::v_dotprod(cv::v_reinterpret_as_s16(va), cv::v_reinterpret_as_s16(vb)));
    sa += static_cast<int32_t>(cv::v_reduce_sum(va));
    sb += static_cast<int32_t>(cv::v_reduce_sum(vb));
  }
#endif
  for (; i < n; ++i) {
    ab += a[i] * b[i];
    sa += a[i];
    sb += b[i];
  }
  return (ab - aMean * sb) - bMean * (sa - n * aMean);
}

/// Sum over `lanes` of a[i] * b[i], lanes a multiple of 8; the values are
/// grey levels, so the sum stays within 32 bits for any window the buckets allow.
inline int32_t RowDot(const int16_t* a, const uint8_t* b, int lanes) {
#if CV_SIMD128
  cv::v_int32x4 sum = cv::v_setzero_s32();
  for (int i = 0; i < lanes; i += 8)
    sum += cv::v_dotprod(cv::v_load(a + i), cv::v_reinterpret_as_s16(cv::v_load_expand(b + i)));
  return cv::v_reduce_sum(sum);
#else
  int32_t sum = 0;
  for (int i = 0; i < lanes; ++i) sum += a[i] * b[i];
  return sum;
#endif
}

/// The same over the first n lanes only, never reading b past them.
inline int32_t RowDotShort(const int16_t* a, const uint8_t* b, int n) {
  int32_t sum = 0;
  for (int i = 0; i < n; ++i) sum += a[i] * b[i];
  return sum;
}

/// Sum of a[i] * b[i] over two packed windows of `length` values, a multiple
/// of 16; grey levels, so within 32 bits for any window prepared.
inline int32_t PackedDotOf(const int16_t* a, const int16_t* b, int length) {
#if CV_SIMD128
  cv::v_int32x4 sum = cv::v_setzero_s32();
  for (int i = 0; i < length; i += 8) sum += cv::v_dotprod(cv::v_load(a + i), cv::v_load(b + i));
  return cv::v_reduce_sum(sum);
#else
  int32_t sum = 0;
  for (int i = 0; i < length; ++i) sum += a[i] * b[i];
  return sum;
#endif
}

#if defined(__GNUC__) && defined(__x86_64__)
/// The sum of the eight 32-bit lanes.
__attribute__((target("avx2"))) inline int32_t LaneSum(__m256i v) {
  __m128i half = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  half = _mm_add_epi32(half, _mm_shuffle_epi32(half, 0x4E));
  half = _mm_add_epi32(half, _mm_shuffle_epi32(half, 0xB1));
  return _mm_cvtsi128_si32(half);
}

/// The same with 256-bit vectors, two accumulators.
__attribute__((target("avx2"))) int32_t PackedDotAvx2(const int16_t* a, const int16_t* b,
                                                      int length) {
  __m256i even = _mm256_setzero_si256(), odd = _mm256_setzero_si256();
  int i = 0;
  for (; i + 32 <= length; i += 32) {
    even = _mm256_add_epi32(
        even, _mm256_madd_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i)),
                                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i))));
    odd = _mm256_add_epi32(
        odd, _mm256_madd_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i + 16)),
                               _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i + 16))));
  }
  if (i < length)
    even = _mm256_add_epi32(
        even, _mm256_madd_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i)),
                                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i))));
  return LaneSum(_mm256_add_epi32(even, odd));
}

/// out[k] = PackedDotAvx2(a, windows + index[k] * length, length) for k below count.
__attribute__((target("avx2"))) void PackedDotsAvx2(const int16_t* a, const int16_t* windows,
                                                    const int* index, int count, int length,
                                                    int32_t* out) {
  if (length != 128) {
    for (int k = 0; k < count; ++k)
      out[k] = PackedDotAvx2(a, windows + static_cast<size_t>(index[k]) * length, length);
    return;
  }
  // Windows of up to 11 x 11: a's eight vectors held, each candidate eight
  // multiply-adds (integers: the same sums in any order).
  __m256i va[8];
  for (int v = 0; v < 8; ++v) va[v] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a) + v);
  for (int k = 0; k < count; ++k) {
    const __m256i* b =
        reinterpret_cast<const __m256i*>(windows + static_cast<size_t>(index[k]) * 128);
    __m256i even = _mm256_madd_epi16(va[0], _mm256_loadu_si256(b));
    __m256i odd = _mm256_madd_epi16(va[1], _mm256_loadu_si256(b + 1));
    for (int v = 2; v < 8; v += 2) {
      even = _mm256_add_epi32(even, _mm256_madd_epi16(va[v], _mm256_loadu_si256(b + v)));
      odd = _mm256_add_epi32(odd, _mm256_madd_epi16(va[v + 1], _mm256_loadu_si256(b + v + 1)));
    }
    out[k] = LaneSum(_mm256_add_epi32(even, odd));
  }
}

const bool kHaveAvx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
#endif

/// One first window's packed dot products with some of the second windows
/// (packed one after another): one call for all of a point's candidates.
void PackedDots(const int16_t* a, const int16_t* windows, const int* index, int count,
                int length, int32_t* out) {
#if defined(__GNUC__) && defined(__x86_64__)
  if (kHaveAvx2) return PackedDotsAvx2(a, windows, index, count, length, out);
#endif
  for (int k = 0; k < count; ++k)
    out[k] = PackedDotOf(a, windows + static_cast<size_t>(index[k]) * length, length);
}

// Slack of the whole-window rejection, as a fraction of the denominator and in
// squared grey levels: far above the rounding of the sums (about 1e-9), far
// below a denominator of windows with contrast (at least about 1).
constexpr double kScoreSlack = 1e-9;
constexpr double kSumSlack = 1e-6;
// Largest window correlated from prepared rows (its vector sums stay within 32
// bits); larger ones row by row from the images.
constexpr int kMaxPreparedWindow = 63;

/// A score above a point's best so far makes the other point its best partner.
void KeepIfBest(vucRUD_FeaturePoint& p, vucRUD_FeaturePoint& q, double s) {
  if (s > p.bestScore) {
    p.bestScore = s;
    p.bestMatch = &q;
  }
  if (s > q.bestScore) {
    q.bestScore = s;
    q.bestMatch = &p;
  }
}

}  // namespace

bool vucRUD_CorrelationsDetector::Configure(const vusRUD_CorrelationRecord& record,
                                            int processingWidth, int processingHeight) {
  ReleaseBuckets();
  int dispU = record.maxDisparityU, dispV = record.maxDisparityV;
  if (dispU <= 0) dispU = dispV = kDefaultDisparity;
  // Refused only what cannot run: a vertical disparity below 1 divides by
  // zero (or makes negative buckets), a negative window sizes the window
  // buffers negatively, and a negative bucket grid cannot be allocated.
  if (dispV < 1 || record.correlationWindowSize < 0 || processingWidth / dispU + 1 < 0 ||
      processingHeight / dispV + 1 < 0) {
    LogConsoleProgramError(kBadConfiguration, record.correlationWindowSize, record.maxDisparityU,
                           record.maxDisparityV, processingWidth, processingHeight);
    return false;
  }
  m_window = record.correlationWindowSize;
  m_area = m_window * m_window;
  m_minScore = 1.0 - record.correlationThreshold;
  m_reprojKF = record.reprojectionErrorThresholdKF;
  m_reprojPF = record.reprojectionErrorThresholdPF;
  m_width = processingWidth;
  m_height = processingHeight;
  m_dispU = dispU;
  m_dispV = dispV;
  m_columns = m_width / m_dispU + 1;
  m_rows = m_height / m_dispV + 1;
  // A bucket never holds more points than a table: wide margins give no
  // larger (or overflowing) buckets.
  m_capacity = static_cast<int>(std::min<int64_t>(static_cast<int64_t>(m_dispU) * m_dispV / 4,
                                                  vucRUD_FeaturePointTable::kCapacity));
  if (!AllocateBuckets()) return false;
  m_configured = true;
  return true;
}

bool vucRUD_CorrelationsDetector::AllocateBuckets() {
  // A grid that cannot be had leaves the matcher unconfigured rather than
  // matching into missing buckets.
  const size_t buckets = static_cast<size_t>(m_columns) * m_rows;
  for (Grid* grid : {&m_firstBuckets, &m_secondBuckets}) {
    bool counts = false;
    try {
      AllocateBucketArray(grid->counts, buckets);
      counts = true;
      AllocateBucketArray(grid->slots, buckets * m_capacity);
    } catch (const std::bad_alloc&) {
      // Every row of a column holds a count; every bucket its point slots.
      LogConsoleError(kCantAllocVariable, counts ? kBucketSlotsVariable : kBucketSizesVariable);
      LogConsoleError(kCantAllocAsked, counts ? m_capacity : m_rows,
                      counts ? kBucketSlotsType : kBucketSizesType);
      LogConsoleProgramError(kBucketAllocationFailed, m_columns, m_rows, m_capacity);
      ReleaseBuckets();
      return false;
    }
  }
  return true;
}

void vucRUD_CorrelationsDetector::AllocateBucketArray(std::vector<int>& array, size_t count) {
  array.assign(count, 0);
}

bool vucRUD_CorrelationsDetector::Configure(const vucTrackingContext& context, int targetIndex) {
  vusRUD_TargetSettings settings;
  if (!GetTargetSettings(context, targetIndex, settings)) {
    ReleaseBuckets();
    return false;
  }
  return Configure(settings.target->GetCorrelation()->GetRecord(), settings.processingWidth,
                   settings.processingHeight);
}

void vucRUD_CorrelationsDetector::ReleaseBuckets() {
  m_configured = false;
  for (Grid* grid : {&m_firstBuckets, &m_secondBuckets}) {
    std::vector<int>().swap(grid->slots);
    std::vector<int>().swap(grid->counts);
  }
}

bool vucRUD_CorrelationsDetector::InsideMargin(int x, int y, int width, int height) const {
  return m_window + 1 < x && x < width - m_window - 1 && m_window + 1 < y &&
         y < height - m_window - 1;
}

void vucRUD_CorrelationsDetector::FillBuckets(vucRUD_FeaturePointTable& table, Grid& grid) {
  std::fill(grid.counts.begin(), grid.counts.end(), 0);
  for (int i = 0; i < table.GetCount(); ++i) {
    vucRUD_FeaturePoint& p = table[i];
    if (!InsideMargin(p.intU, p.intV, m_width, m_height)) {
      p.bucketU = p.bucketV = -1;
      continue;
    }
    p.bucketU = static_cast<int16_t>(p.intU / m_dispU);
    p.bucketV = static_cast<int16_t>(p.intV / m_dispV);
    const size_t bucket = static_cast<size_t>(p.bucketU) * m_rows + p.bucketV;
    int& n = grid.counts[bucket];
    if (n < m_capacity) grid.slots[bucket * m_capacity + n++] = i;
  }
}

void vucRUD_CorrelationsDetector::PlaceSecond(vucRUD_FeaturePointTable& table, int width,
                                              int height) const {
  for (int i = 0; i < table.GetCount(); ++i) {
    vucRUD_FeaturePoint& p = table[i];
    p.intU = RoundToPixel(p.u);
    p.intV = RoundToPixel(p.v);
    p.inside = InsideMargin(p.intU, p.intV, width, height) ? 1 : 0;
  }
}

bool vucRUD_CorrelationsDetector::StartStatistics(vucRUD_FeaturePoint& p,
                                                  const IplImage* image) const {
  const int h = m_window / 2;
  p.patchMean = p.patchDeviation = 0.0;
  if (!p.inside) return false;
  // A flag set by someone else (projected placements) is checked here: no
  // window is ever read past the image.
  if (p.intU - h < 0 || p.intU + h >= image->width || p.intV - h < 0 ||
      p.intV + h >= image->height) {
    p.inside = 0;
    return false;
  }
  return true;
}

void vucRUD_CorrelationsDetector::ComputeStatistics(vucRUD_FeaturePointTable& table,
                                                    const IplImage* image) const {
  const int h = m_window / 2;
  for (int i = 0; i < table.GetCount(); ++i) {
    vucRUD_FeaturePoint& p = table[i];
    if (StartStatistics(p, image))
      WindowStatistics(image, p.intU - h, p.intV - h, 2 * h + 1, m_area, p);
  }
}

void vucRUD_CorrelationsDetector::ComputePatchStatistics(vucRUD_FeaturePointTable& table) const {
  for (int i = 0; i < table.GetCount(); ++i) {
    vucRUD_FeaturePoint& p = table[i];
    p.patchMean = p.patchDeviation = 0.0;
    if (!p.inside) continue;
    const IplImage* patch = p.GetPatch();
    if (!patch || patch->width < m_window || patch->height < m_window) {
      p.inside = 0;  // nothing to correlate
      continue;
    }
    WindowStatistics(patch, 0, 0, m_window, m_area, p);
  }
}

double vucRUD_CorrelationsDetector::Correlate(const vucRUD_FeaturePoint& p,
                                              const vucRUD_FeaturePoint& q,
                                              const IplImage* firstImage,
                                              const IplImage* secondImage) const {
  const double denominator = m_area * p.patchDeviation * q.patchDeviation;
  if (!(denominator > 0.0)) return -1.0;
  const int h = m_window / 2;
  double s = 0.0;
  for (int dy = -h; dy <= h; ++dy) {
    const uint8_t* a = Pixel(firstImage, p.intU - h, p.intV + dy);
    const uint8_t* b = Pixel(secondImage, q.intU - h, q.intV + dy);
    s += RowCovariance(a, b, 2 * h + 1, p.patchMean, q.patchMean);
    if (s < 0.0) return -1.0;
  }
  return s / denominator;
}

double vucRUD_CorrelationsDetector::CorrelatePatch(const vucRUD_FeaturePoint& p,
                                                   const vucRUD_FeaturePoint& q,
                                                   const IplImage* secondImage) const {
  const IplImage* patch = p.GetPatch();
  const double denominator = m_area * p.patchDeviation * q.patchDeviation;
  if (!patch || !(denominator > 0.0)) return -1.0;
  const int h = m_window / 2;
  double s = 0.0;
  const int n = std::min(m_window, 2 * h + 1);
  // Rows h, h + 1, h - 1, h + 2, ... of the patch: the centre decides first.
  for (int k = 0; k <= 2 * h; ++k) {
    const int offset = (k % 2 == 1) ? (k + 1) / 2 : -(k / 2);
    const int patchRow = h + offset;
    if (patchRow < 0 || patchRow >= m_window) continue;
    const uint8_t* a = Pixel(patch, 0, patchRow);
    const uint8_t* b = Pixel(secondImage, q.intU - h, q.intV + offset);
    s += RowCovariance(a, b, n, p.patchMean, q.patchMean);
    if (s < 0.0) return -1.0;
  }
  return s / denominator;
}

void vucRUD_CorrelationsDetector::PrepareRows(vucRUD_FeaturePointTable& first,
                                              const IplImage* firstImage,
                                              vucRUD_FeaturePointTable& second,
                                              const IplImage* secondImage) {
  WindowRows& w = m_windowRows;
  const int h = m_window / 2;
  // Patches: m_window rows, h, h + 1, h - 1, h + 2, ...: the centre decides
  // first. Image windows: 2h + 1 rows from the top.
  const int n = w.side = firstImage ? 2 * h + 1 : m_window;
  w.lanes = (n + 7) / 8 * 8;
  w.offsets.clear();
  for (int k = 0; k <= 2 * h; ++k) {
    const int offset = firstImage ? k - h : (k % 2 == 1) ? (k + 1) / 2 : -(k / 2);
    if (h + offset < n) w.offsets.push_back(offset);
  }
  const size_t firstCount = static_cast<size_t>(first.GetCount());
  const size_t secondCount = static_cast<size_t>(second.GetCount());
  w.packed = (n * n + 15) / 16 * 16;
  w.firstPixels.resize(firstCount * n * w.lanes);
  w.firstPacked.resize(firstCount * w.packed);
  w.secondPacked.resize(secondCount * w.packed);
  w.firstSums.resize(firstCount * (n + 1));
  w.secondSums.resize(secondCount * (n + 1));
  w.secondWide.resize(secondCount);
  for (size_t i = 0; i < firstCount; ++i) {
    vucRUD_FeaturePoint& p = first[static_cast<int>(i)];
    // Image windows get their statistics here, read with their rows.
    if (firstImage ? !StartStatistics(p, firstImage) : !p.inside) continue;
    int32_t* sums = &w.firstSums[i * (n + 1)];
    int16_t* pixels = &w.firstPixels[i * n * w.lanes];
    int16_t* packed = &w.firstPacked[i * w.packed];
    const std::pair<int64_t, int64_t> window =
        firstImage ? ReadWindow(firstImage, p.intU - h, p.intV - h, n, sums, pixels, w.lanes,
                                packed, w.packed)
                   : ReadWindow(p.GetPatch(), 0, 0, n, sums, pixels, w.lanes, packed, w.packed);
    sums[n] = static_cast<int32_t>(window.first);
    if (firstImage) SetStatistics(window.first, window.second, m_area, p);
  }
  // The second windows' statistics span 2h + 1 rows and columns: read with
  // the rows when these are as many.
  const bool statistics = n == 2 * h + 1;
  if (!statistics) ComputeStatistics(second, secondImage);
  const size_t imageBytes = static_cast<size_t>(secondImage->height) * secondImage->widthStep;
  for (size_t j = 0; j < secondCount; ++j) {
    vucRUD_FeaturePoint& q = second[static_cast<int>(j)];
    if (statistics ? !StartStatistics(q, secondImage) : !q.inside) continue;
    // The window's last row read w.lanes wide still ends inside the image's buffer.
    const size_t end = static_cast<size_t>(q.intV + n - 1 - h) * secondImage->widthStep +
                       (q.intU - h) + w.lanes;
    w.secondWide[j] = end <= imageBytes ? 1 : 0;
    int32_t* sums = &w.secondSums[j * (n + 1)];
    const std::pair<int64_t, int64_t> window =
        ReadWindow(secondImage, q.intU - h, q.intV - h, n, sums, nullptr, 0,
                   &w.secondPacked[j * w.packed], w.packed);
    sums[n] = static_cast<int32_t>(window.first);
    if (statistics) SetStatistics(window.first, window.second, m_area, q);
  }
}

double vucRUD_CorrelationsDetector::CorrelatePreparedRows(const vucRUD_FeaturePoint& p, int i,
                                                          const vucRUD_FeaturePoint& q, int j,
                                                          const IplImage* secondImage,
                                                          double denominator) const {
  const WindowRows& w = m_windowRows;
  const int h = m_window / 2, n = w.side, lanes = w.lanes;
  const int32_t* aSums = &w.firstSums[static_cast<size_t>(i) * (n + 1)];
  const int32_t* bSums = &w.secondSums[static_cast<size_t>(j) * (n + 1)];
  const double aMean = p.patchMean, bMean = w.seconds[j].mean;
  const int16_t* a = &w.firstPixels[static_cast<size_t>(i) * n * lanes];
  const uint8_t* b = Pixel(secondImage, q.intU - h, q.intV - h);
  const int step = secondImage->widthStep;
  const bool wide = w.secondWide[j] != 0;
  double s = 0.0;
  for (const int offset : w.offsets) {
    const int r = h + offset;
    const int32_t ab = wide ? RowDot(a + r * lanes, b + r * step, lanes)
                            : RowDotShort(a + r * lanes, b + r * step, n);
    s += (ab - aMean * bSums[r]) - bMean * (aSums[r] - n * aMean);
    if (s < 0.0) return -1.0;
  }
  return s / denominator;
}

void vucRUD_CorrelationsDetector::ClearBest(vucRUD_FeaturePointTable& first,
                                            vucRUD_FeaturePointTable& second) {
  for (vucRUD_FeaturePointTable* table : {&first, &second}) {
    for (int i = 0; i < table->GetCount(); ++i) {
      (*table)[i].bestScore = -2.0;
      (*table)[i].bestMatch = nullptr;
    }
  }
}

template <class Visit>
void vucRUD_CorrelationsDetector::VisitNeighbours(const vucRUD_FeaturePoint& p,
                                                  Visit visit) const {
  for (int c = p.bucketU - 1; c <= p.bucketU + 1; ++c) {
    if (c < 0 || c >= m_columns) continue;
    for (int r = p.bucketV - 1; r <= p.bucketV + 1; ++r) {
      if (r < 0 || r >= m_rows) continue;
      const size_t bucket = static_cast<size_t>(c) * m_rows + r;
      const int n = m_secondBuckets.counts[bucket];
      const int* slots = &m_secondBuckets.slots[bucket * m_capacity];
      for (int k = 0; k < n; ++k) visit(slots[k]);
    }
  }
}

template <class Score>
void vucRUD_CorrelationsDetector::Search(vucRUD_FeaturePointTable& first,
                                         vucRUD_FeaturePointTable& second, bool useBuckets,
                                         double meanLimit, Score score) {
  ClearBest(first, second);
  auto consider = [&](vucRUD_FeaturePoint& p, vucRUD_FeaturePoint& q) {
    if (!(std::fabs(p.patchMean - q.patchMean) < meanLimit)) return;
    const double s = score(p, q);
    if (s > m_minScore) KeepIfBest(p, q, s);
  };
  if (useBuckets) {
    FillBuckets(first, m_firstBuckets);
    FillBuckets(second, m_secondBuckets);
    for (int i = 0; i < first.GetCount(); ++i) {
      vucRUD_FeaturePoint& p = first[i];
      if (!p.inside || p.bucketU < 0) continue;
      VisitNeighbours(p, [&](int j) {
        if (second[j].inside) consider(p, second[j]);
      });
    }
    return;
  }
  for (int i = 0; i < first.GetCount(); ++i) {
    vucRUD_FeaturePoint& p = first[i];
    if (!p.valid || !p.inside || p.patchDeviation == 0.0) continue;
    for (int k = 0; k < second.GetCount(); ++k) {
      vucRUD_FeaturePoint& q = second[k];
      if (q.inside && q.patchDeviation != 0.0) consider(p, q);
    }
  }
}

void vucRUD_CorrelationsDetector::SearchPrepared(vucRUD_FeaturePointTable& first,
                                                 const IplImage* firstImage,
                                                 vucRUD_FeaturePointTable& second,
                                                 const IplImage* secondImage, bool useBuckets,
                                                 double meanLimit) {
  PrepareRows(first, firstImage, second, secondImage);
  ClearBest(first, second);
  // Search's visits and scores in its order, the second points' statistics
  // and best scores read from one array, and each first point's whole-window
  // dot products with all its candidates in one pass (integers: the order of
  // scoring does not change them).
  WindowRows& w = m_windowRows;
  w.seconds.resize(static_cast<size_t>(second.GetCount()));
  for (int j = 0; j < second.GetCount(); ++j) {
    const vucRUD_FeaturePoint& q = second[j];
    w.seconds[j] = SecondPoint{q.patchMean, q.patchDeviation, q.bestScore,
                               w.secondSums[static_cast<size_t>(j) * (w.side + 1) + w.side],
                               q.inside != 0};
  }
  if (useBuckets) {
    FillBuckets(first, m_firstBuckets);
    FillBuckets(second, m_secondBuckets);
  }
  // Candidates are appended without a branch: the mean test passes about one
  // in five in a frame pair, past any branch prediction.
  w.candidates.resize(std::max<size_t>(static_cast<size_t>(second.GetCount()),
                                       useBuckets ? 9 * static_cast<size_t>(m_capacity) : 0));
  w.dots.resize(w.candidates.size());
  int* candidates = w.candidates.data();
  const int n = w.side;
  for (int i = 0; i < first.GetCount(); ++i) {
    vucRUD_FeaturePoint& p = first[i];
    const double aMean = p.patchMean;
    int count = 0;
    if (useBuckets) {
      if (!p.inside || p.bucketU < 0) continue;
      VisitNeighbours(p, [&](int j) {
        const SecondPoint& q = w.seconds[j];
        candidates[count] = j;
        count += q.inside & (std::fabs(aMean - q.mean) < meanLimit);
      });
    } else {
      if (!p.valid || !p.inside || p.patchDeviation == 0.0) continue;
      for (int j = 0; j < second.GetCount(); ++j) {
        const SecondPoint& q = w.seconds[j];
        candidates[count] = j;
        count += q.inside & (q.deviation != 0.0) & (std::fabs(aMean - q.mean) < meanLimit);
      }
    }
    if (count == 0) continue;
    PackedDots(&w.firstPacked[static_cast<size_t>(i) * w.packed], w.secondPacked.data(),
               candidates, count, w.packed, w.dots.data());
    const int32_t aSum = w.firstSums[static_cast<size_t>(i) * (n + 1) + n];
    const double aCentred = aSum - static_cast<double>(n) * n * aMean;
    for (int k = 0; k < count; ++k) {
      const int j = candidates[k];
      SecondPoint& q = w.seconds[j];
      // Correlate's or CorrelatePatch's score, -1 also for one that cannot
      // pass both points' best so far (nor the minimum), which changes no
      // best partner whichever row would have stopped it: the whole window
      // first, row by row only past that.
      const double threshold = std::max(m_minScore, std::min(p.bestScore, q.best));
      const double denominator = m_area * p.patchDeviation * q.deviation;
      double s = -1.0;
      if (denominator > 0.0) {
        const double total = (w.dots[k] - aMean * q.sum) - q.mean * aCentred;
        if (threshold < -1.0 ||
            !(total < threshold * denominator - kScoreSlack * denominator - kSumSlack))
          s = CorrelatePreparedRows(p, i, second[j], j, secondImage, denominator);
      }
      if (!(s > m_minScore)) continue;
      KeepIfBest(p, second[j], s);
      q.best = second[j].bestScore;
    }
  }
}

int vucRUD_CorrelationsDetector::Select(vucRUD_FeaturePointTable& first,
                                        vucRUD_FeaturePointTable& second,
                                        vusRUD_FeatureMatch* matches, int capacity) {
  int count = 0, mutual = 0;
  for (int i = 0; i < first.GetCount(); ++i) {
    vucRUD_FeaturePoint& p = first[i];
    vucRUD_FeaturePoint* q = p.bestMatch;
    if (!q || q->bestMatch != &p) {
      p.bestMatch = nullptr;
      continue;
    }
    ++mutual;
    if (count < capacity) {
      matches[count].second = q;
      matches[count].first = &p;
      matches[count].score = p.bestScore;
      ++count;
    }
  }
  for (int i = 0; i < second.GetCount(); ++i) {
    vucRUD_FeaturePoint& q = second[i];
    if (q.bestMatch && q.bestMatch->bestMatch != &q) q.bestMatch = nullptr;
  }
  if (mutual > count) LogConsoleProgramError(kMatchesTruncated, mutual, capacity);
  return count;
}

bool vucRUD_CorrelationsDetector::matchPoints(const IplImage* firstImage,
                                              vucRUD_FeaturePointTable& first,
                                              const IplImage* secondImage,
                                              vucRUD_FeaturePointTable& second,
                                              vusRUD_FeatureMatch* matches, int capacity,
                                              int& count, int mode, bool useBuckets) {
  count = 0;
  if (!m_configured) return false;
  // The images may differ in size: every window is checked against its own.
  if (!GreyImage(firstImage) || !GreyImage(secondImage)) {
    LogConsoleProgramError("%s", kBadImages);
    return false;
  }
  const int width = firstImage->width, height = firstImage->height;
  if (mode == Mode_ImagePositions) {
    for (int i = 0; i < first.GetCount(); ++i) {
      vucRUD_FeaturePoint& p = first[i];
      p.intU = RoundToPixel(p.u);
      p.intV = RoundToPixel(p.v);
      p.inside = (InsideMargin(p.intU, p.intV, width, height) && p.valid) ? 1 : 0;
    }
  } else if (mode == Mode_ProjectedPositions) {
    for (int i = 0; i < first.GetCount(); ++i) {
      vucRUD_FeaturePoint& p = first[i];
      p.intU = RoundToPixel(p.projU);
      p.intV = RoundToPixel(p.projV);
    }
  } else {
    for (int i = 0; i < first.GetCount(); ++i) VU_LOG_INFO(kUnknownState);
  }
  PlaceSecond(second, width, height);
  const double meanLimit =
      (useBuckets && mode != Mode_ProjectedPositions) ? kMeanLimitFrames : kMeanLimit;
  // A program's matcher correlates through its own Correlate.
  if (typeid(*this) == typeid(vucRUD_CorrelationsDetector) &&
      2 * (m_window / 2) + 1 <= kMaxPreparedWindow) {
    SearchPrepared(first, firstImage, second, secondImage, useBuckets, meanLimit);
  } else {
    ComputeStatistics(first, firstImage);
    ComputeStatistics(second, secondImage);
    Search(first, second, useBuckets, meanLimit,
           [&](const vucRUD_FeaturePoint& p, const vucRUD_FeaturePoint& q) {
             return Correlate(p, q, firstImage, secondImage);
           });
  }
  count = Select(first, second, matches, capacity);
  return true;
}

bool vucRUD_CorrelationsDetector::MatchPatchesToImage(vucRUD_FeaturePointTable& first,
                                                      const IplImage* secondImage,
                                                      vucRUD_FeaturePointTable& second,
                                                      vusRUD_FeatureMatch* matches, int capacity,
                                                      int& count, bool useBuckets) {
  count = 0;
  if (!m_configured) return false;
  if (!GreyImage(secondImage)) {
    LogConsoleProgramError("%s", kBadImages);
    return false;
  }
  for (int i = 0; i < first.GetCount(); ++i) {
    vucRUD_FeaturePoint& p = first[i];
    p.intU = RoundToPixel(p.projU);
    p.intV = RoundToPixel(p.projV);
  }
  PlaceSecond(second, secondImage->width, secondImage->height);
  ComputePatchStatistics(first);
  if (m_window > kMaxPreparedWindow) {
    ComputeStatistics(second, secondImage);
    Search(first, second, useBuckets, kMeanLimit,
           [&](const vucRUD_FeaturePoint& p, const vucRUD_FeaturePoint& q) {
             return CorrelatePatch(p, q, secondImage);
           });
    count = Select(first, second, matches, capacity);
    return true;
  }
  SearchPrepared(first, nullptr, second, secondImage, useBuckets, kMeanLimit);
  count = Select(first, second, matches, capacity);
  return true;
}
